// Record classes of tax: jurisdictions, rates, exemptions and settings from the store, the
// calculation result class, and the three reference-table rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/tax.h"
#include "core/models/tax.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

// Country-level and active unless set otherwise; the state, county and city parts are optional,
// and postal_codes may be empty.
struct TaxJurisdiction {
  base::Uuid id;
  std::optional<base::Uuid> parent_id;
  std::string name;
  std::string code;
  core::JurisdictionLevel level = core::JurisdictionLevel::kCountry;
  std::string country_code;
  std::optional<std::string> state_code;
  std::optional<std::string> county;
  std::optional<std::string> city;
  std::vector<std::string> postal_codes;
  bool active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// The rate stays an exact base::Decimal; a default-built rate is a non-compound standard-category
// sales tax at priority 0, and active.
struct TaxRate {
  base::Uuid id;
  base::Uuid jurisdiction_id;
  core::TaxType tax_type = core::TaxType::kSalesTax;
  core::ProductTaxCategory product_category = core::ProductTaxCategory::kStandard;
  base::Decimal rate;
  std::string name;
  std::optional<std::string> description;
  bool is_compound = false;
  std::int32_t priority = 0;
  base::Date effective_from;
  std::optional<base::Date> effective_to;
  bool active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Covers the listed jurisdictions and product categories; a default-built one is of type kOther,
// unverified and active, with no expires_at.
struct TaxExemption {
  base::Uuid id;
  base::Uuid customer_id;
  core::ExemptionType exemption_type = core::ExemptionType::kOther;
  std::optional<std::string> certificate_number;
  std::optional<std::string> issuing_authority;
  std::vector<base::Uuid> jurisdiction_ids;
  std::vector<core::ProductTaxCategory> exempt_categories;
  base::Date effective_from;
  std::optional<base::Date> expires_at;
  bool verified = false;
  std::optional<std::string> notes;
  bool active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// By default tax is on, exclusive, compounded combined, charged on shipping, handling and gift
// wrap, and rounded to 2 places, with rounding_mode as empty text and no tax_provider.
struct TaxSettings {
  base::Uuid id;
  bool enabled = true;
  core::TaxCalculationMethod calculation_method = core::TaxCalculationMethod::kExclusive;
  core::TaxCompoundMethod compound_method = core::TaxCompoundMethod::kCombined;
  bool tax_shipping = true;
  bool tax_handling = true;
  bool tax_gift_wrap = true;
  core::ProductTaxCategory default_product_category = core::ProductTaxCategory::kStandard;
  std::string rounding_mode;
  std::int32_t decimal_places = 2;
  bool validate_addresses = false;
  std::optional<std::string> tax_provider;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Registered for callers that type against it; no method returns one yet.
struct TaxCalculationResult {
  // Unlike the stored records, id and calculated_at are plain text and every amount is a double; a
  // default-built result holds zeros and has both flags false.
  std::string id;
  double total_tax = 0.0;
  double subtotal = 0.0;
  double total = 0.0;
  double shipping_tax = 0.0;
  bool exemptions_applied = false;
  std::string calculated_at;
  bool is_estimate = false;
  static ClassDef py_class;
};

// state_rate is a double, and every flag defaults to false.
struct UsStateTaxInfo {
  std::string state_code;
  std::string state_name;
  double state_rate = 0.0;
  bool has_local_taxes = false;
  bool origin_based = false;
  bool tax_shipping = false;
  bool tax_clothing = false;
  bool tax_food = false;
  bool tax_digital = false;
  static ClassDef py_class;
};

// Only standard_rate is always present; the other three rates are optional.
struct EuVatInfo {
  std::string country_code;
  std::string country_name;
  double standard_rate = 0.0;
  std::optional<double> reduced_rate;
  std::optional<double> super_reduced_rate;
  std::optional<double> parking_rate;
  static ClassDef py_class;
};

// gst_rate is always present and the other three rates are optional; total_rate is stored on its
// own, so nothing here keeps it equal to their sum.
struct CanadianTaxInfo {
  std::string province_code;
  std::string province_name;
  double gst_rate = 0.0;
  std::optional<double> pst_rate;
  std::optional<double> hst_rate;
  std::optional<double> qst_rate;
  double total_rate = 0.0;
  static ClassDef py_class;
};

// Each converter takes the core model by value, so a caller that hands it over with std::move
// spares copies of its fields.
TaxJurisdiction tax_jurisdiction_to_py(core::TaxJurisdiction jurisdiction);
TaxRate tax_rate_to_py(core::TaxRate rate);
TaxExemption tax_exemption_to_py(core::TaxExemption exemption);
TaxSettings tax_settings_to_py(core::TaxSettings settings);

}  // namespace veltrane::python
