// Warranty model: a customer's product covered from a start date to an optional end date, with
// optional limits on the number of claims and the amount covered, and the claims filed under it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/warranty.h"

namespace veltrane::core {

struct Warranty {
  // The fields that decide whether it is in effect come first.
  WarrantyStatus status = WarrantyStatus::kActive;
  base::Timestamp start_date;
  std::optional<base::Timestamp> end_date;
  std::optional<std::int32_t> max_claims;
  std::int32_t claims_used = 0;

  base::Uuid id;
  std::string warranty_number;
  base::Uuid customer_id;
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> order_item_id;
  std::optional<base::Uuid> product_id;
  std::optional<std::string> sku;
  std::optional<std::string> serial_number;
  WarrantyType warranty_type = WarrantyType::kStandard;
  std::optional<std::string> provider;
  std::optional<std::string> coverage_description;
  base::Timestamp purchase_date;
  std::optional<std::int32_t> duration_months;
  std::optional<base::Decimal> max_coverage_amount;
  std::optional<base::Decimal> deductible;
  std::optional<std::string> terms;
  std::optional<std::string> notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;

  // Active, started, not ended (the end instant itself still counts) and with claims left.
  // The clock is read only for an active warranty.
  bool is_in_effect(const base::Clock& clock = base::default_clock()) const;
};

struct CreateWarranty {
  base::Uuid customer_id;
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> order_item_id;
  std::optional<base::Uuid> product_id;
  std::optional<std::string> sku;
  std::optional<std::string> serial_number;
  std::optional<WarrantyType> warranty_type;  // standard when absent
  std::optional<std::string> provider;
  std::optional<std::string> coverage_description;
  std::optional<base::Timestamp> purchase_date;  // now when absent
  std::optional<base::Timestamp> start_date;     // the purchase date when absent
  std::optional<base::Timestamp> end_date;       // start + 30-day months when absent
  std::optional<std::int32_t> duration_months;
  std::optional<base::Decimal> max_coverage_amount;
  std::optional<base::Decimal> deductible;
  std::optional<std::int32_t> max_claims;
  std::optional<std::string> terms;
  std::optional<std::string> notes;
};

struct UpdateWarranty {
  std::optional<WarrantyStatus> status;
  std::optional<std::string> serial_number;
  std::optional<base::Timestamp> end_date;
  std::optional<std::string> coverage_description;
  std::optional<std::string> terms;
  std::optional<std::string> notes;
};

struct WarrantyFilter {
  std::optional<base::Uuid> customer_id;
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> product_id;
  std::optional<std::string> sku;
  std::optional<std::string> serial_number;
  std::optional<WarrantyType> warranty_type;
  std::optional<WarrantyStatus> status;
  std::optional<bool> active_only;
  std::optional<std::uint32_t> limit;   // 500 when absent, at most 1000
  std::optional<std::uint32_t> offset;
};

struct WarrantyClaim {
  base::Uuid id;
  std::string claim_number;
  base::Uuid warranty_id;
  base::Uuid customer_id;
  ClaimStatus status = ClaimStatus::kSubmitted;
  ClaimResolution resolution = ClaimResolution::kNone;
  std::string issue_description;
  std::optional<std::string> issue_category;
  std::optional<base::Timestamp> issue_date;
  std::optional<std::string> contact_phone;
  std::optional<std::string> contact_email;
  std::optional<std::string> shipping_address;
  std::optional<base::Decimal> repair_cost;
  std::optional<base::Uuid> replacement_product_id;
  std::optional<base::Decimal> refund_amount;
  std::optional<std::string> denial_reason;
  std::optional<std::string> internal_notes;
  std::optional<std::string> customer_notes;
  base::Timestamp submitted_at;
  std::optional<base::Timestamp> approved_at;
  std::optional<base::Timestamp> resolved_at;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateWarrantyClaim {
  base::Uuid warranty_id;
  std::string issue_description;
  std::optional<std::string> issue_category;
  std::optional<base::Timestamp> issue_date;
  std::optional<std::string> contact_phone;
  std::optional<std::string> contact_email;
  std::optional<std::string> shipping_address;
  std::optional<std::string> customer_notes;
};

struct UpdateWarrantyClaim {
  std::optional<ClaimStatus> status;
  std::optional<ClaimResolution> resolution;
  std::optional<base::Decimal> repair_cost;
  std::optional<base::Uuid> replacement_product_id;
  std::optional<base::Decimal> refund_amount;
  std::optional<std::string> denial_reason;
  std::optional<std::string> internal_notes;
  std::optional<std::string> customer_notes;
};

struct WarrantyClaimFilter {
  std::optional<base::Uuid> warranty_id;
  std::optional<base::Uuid> customer_id;
  std::optional<ClaimStatus> status;
  std::optional<std::uint32_t> limit;   // 500 when absent, at most 1000
  std::optional<std::uint32_t> offset;
};

}  // namespace veltrane::core
