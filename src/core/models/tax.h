// Tax reference data (jurisdictions, effective-dated rates, customer exemptions, the store's
// settings), the address tax is worked out for, and the calculation's request and result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/tax.h"

namespace veltrane::core {

// `state` is the subdivision code and `country` the country code, as jurisdictions carry them.
struct TaxAddress {
  std::optional<std::string> line1;
  std::optional<std::string> line2;
  std::optional<std::string> city;
  std::optional<std::string> state;
  std::optional<std::string> postal_code;
  std::string country;
};

struct TaxJurisdiction {
  base::Uuid id;
  std::optional<base::Uuid> parent_id;
  std::string name;
  std::string code;  // "US", "US-CA", ...
  JurisdictionLevel level = JurisdictionLevel::kCountry;
  std::string country_code;
  std::optional<std::string> state_code;
  std::optional<std::string> county;
  std::optional<std::string> city;
  std::vector<std::string> postal_codes;
  bool active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct TaxRate {
  base::Uuid id;
  base::Uuid jurisdiction_id;
  TaxType tax_type = TaxType::kSalesTax;
  ProductTaxCategory product_category = ProductTaxCategory::kStandard;
  base::Decimal rate;  // a fraction: 0.0825 is 8.25 %
  std::string name;
  std::optional<std::string> description;
  bool is_compound = false;
  int32_t priority = 0;  // lower applies first
  std::optional<base::Decimal> threshold_min;
  std::optional<base::Decimal> threshold_max;
  std::optional<base::Decimal> fixed_amount;
  base::Date effective_from;
  std::optional<base::Date> effective_to;  // last day in force
  bool active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// Empty lists mean every jurisdiction and every category.
struct TaxExemption {
  base::Uuid id;
  base::Uuid customer_id;
  ExemptionType exemption_type = ExemptionType::kOther;
  std::optional<std::string> certificate_number;
  std::optional<std::string> issuing_authority;
  std::vector<base::Uuid> jurisdiction_ids;
  std::vector<ProductTaxCategory> exempt_categories;
  base::Date effective_from;
  std::optional<base::Date> expires_at;
  bool verified = false;
  std::optional<base::Timestamp> verified_at;
  std::optional<std::string> notes;
  bool active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct TaxSettings {
  base::Uuid id;  // the stored row "default" reads as the nil id
  bool enabled = true;
  TaxCalculationMethod calculation_method = TaxCalculationMethod::kExclusive;
  TaxCompoundMethod compound_method = TaxCompoundMethod::kCombined;
  bool tax_shipping = true;
  bool tax_handling = true;
  bool tax_gift_wrap = true;
  std::optional<TaxAddress> origin_address;
  ProductTaxCategory default_product_category = ProductTaxCategory::kStandard;
  std::string rounding_mode = "half_up";  // free text, read by the calculation
  int32_t decimal_places = 2;
  bool validate_addresses = false;
  std::optional<std::string> tax_provider;
  // Stored as given; never shown in any text form.
  std::optional<std::string> provider_credentials;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateTaxJurisdiction {
  std::optional<base::Uuid> parent_id;
  std::string name;
  std::string code;
  JurisdictionLevel level = JurisdictionLevel::kCountry;
  std::string country_code;
  std::optional<std::string> state_code;
  std::optional<std::string> county;
  std::optional<std::string> city;
  std::vector<std::string> postal_codes;
};

struct TaxJurisdictionFilter {
  std::optional<std::string> country_code;
  std::optional<std::string> state_code;
  std::optional<JurisdictionLevel> level;
  bool active_only = false;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

struct CreateTaxRate {
  base::Uuid jurisdiction_id;
  TaxType tax_type = TaxType::kSalesTax;
  ProductTaxCategory product_category = ProductTaxCategory::kStandard;
  base::Decimal rate;
  std::string name;
  std::optional<std::string> description;
  bool is_compound = false;
  int32_t priority = 0;
  std::optional<base::Decimal> threshold_min;
  std::optional<base::Decimal> threshold_max;
  std::optional<base::Decimal> fixed_amount;
  base::Date effective_from;
  std::optional<base::Date> effective_to;
};

struct TaxRateFilter {
  std::optional<base::Uuid> jurisdiction_id;
  std::optional<TaxType> tax_type;
  std::optional<ProductTaxCategory> product_category;
  bool active_only = false;
  std::optional<base::Date> effective_date;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

struct CreateTaxExemption {
  base::Uuid customer_id;
  ExemptionType exemption_type = ExemptionType::kOther;
  std::optional<std::string> certificate_number;
  std::optional<std::string> issuing_authority;
  std::vector<base::Uuid> jurisdiction_ids;
  std::vector<ProductTaxCategory> exempt_categories;
  base::Date effective_from;
  std::optional<base::Date> expires_at;
  std::optional<std::string> notes;
};

// ---- Calculation ---------------------------------------------------------------------------

struct TaxLineItem {
  std::string id;
  base::Decimal quantity;
  base::Decimal unit_price;
  base::Decimal discount;  // for the whole line
  ProductTaxCategory product_category = ProductTaxCategory::kStandard;
  // Descriptive only; the calculation does not read them.
  std::optional<base::Uuid> product_id;
  std::optional<std::string> sku;
  std::optional<std::string> description;
};

struct TaxCalculationRequest {
  std::vector<TaxLineItem> line_items;
  TaxAddress shipping_address;
  std::optional<TaxAddress> billing_address;  // not read by the calculation
  std::optional<base::Decimal> shipping_amount;
  std::optional<base::Date> transaction_date;  // absent: today in UTC
  std::optional<base::Uuid> customer_id;
};

struct LineTaxDetail {
  TaxType tax_type = TaxType::kSalesTax;
  std::string jurisdiction_name;
  base::Decimal rate;
  base::Decimal amount;
};

struct LineItemTaxResult {
  std::string line_item_id;
  base::Decimal taxable_amount;
  base::Decimal tax_amount;
  base::Decimal effective_rate;
  bool is_exempt = false;
  std::optional<std::string> exemption_reason;
  std::vector<LineTaxDetail> tax_details;
};

// One per (jurisdiction, tax type); name, rate and flag of the first rate that made it.
struct TaxBreakdownEntry {
  base::Uuid jurisdiction_id;
  std::string jurisdiction_name;
  TaxType tax_type = TaxType::kSalesTax;
  std::string rate_name;
  base::Decimal rate;
  base::Decimal taxable_amount;
  base::Decimal tax_amount;
  bool is_compound = false;
};

struct JurisdictionTaxSummary {
  base::Uuid jurisdiction_id;
  std::string jurisdiction_name;
  std::string jurisdiction_code;
  JurisdictionLevel level = JurisdictionLevel::kCountry;
  base::Decimal rate;  // summed over every application
  base::Decimal tax_amount;
};

struct TaxExemptionDetails {
  base::Uuid exemption_id;
  ExemptionType exemption_type = ExemptionType::kOther;
  std::optional<std::string> certificate_number;
  base::Decimal amount_exempt;
  base::Decimal tax_saved;
};

struct TaxCalculationResult {
  base::Uuid id;
  std::vector<LineItemTaxResult> line_items;
  std::vector<TaxBreakdownEntry> tax_breakdown;
  std::vector<JurisdictionTaxSummary> jurisdictions;
  base::Decimal subtotal;
  base::Decimal total_tax;
  base::Decimal shipping_tax;
  base::Decimal total;
  bool exemptions_applied = false;
  std::optional<TaxExemptionDetails> exemption_details;
  base::Timestamp calculated_at;
  bool is_estimate = true;
};

// The strategy a settings text selects (trimmed, ASCII letters lowered): "half_even",
// "half_to_even", "banker", "bankers"; "half_down"; "down", "truncate", "toward_zero"; "up",
// "away_from_zero"; "floor"; "ceil", "ceiling"; anything else rounds half away from zero.
enum class TaxRounding { kHalfUp, kHalfEven, kHalfDown, kDown, kUp, kFloor, kCeiling };
TaxRounding tax_rounding_from_text(std::string_view text);
// `value` at `places` places; a value with no more places stays as it is.
base::Decimal round_tax(const base::Decimal& value, uint32_t places, TaxRounding rounding);

}  // namespace veltrane::core
