// Record classes of warranties and their claims.
#pragma once

#include <optional>
#include <string>

#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/warranty.h"
#include "core/models/warranty.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct Warranty {
  base::Uuid id;
  std::string warranty_number;
  base::Uuid customer_id;
  std::optional<base::Uuid> product_id;
  std::optional<base::Uuid> order_id;
  core::WarrantyStatus status = core::WarrantyStatus::kActive;
  core::WarrantyType warranty_type = core::WarrantyType::kStandard;
  base::Timestamp start_date;
  // The timestamp text, or the empty text for a warranty that never runs out.
  std::string end_date;
  base::Timestamp created_at;
  static ClassDef py_class;
};

struct WarrantyClaim {
  base::Uuid id;
  std::string claim_number;
  base::Uuid warranty_id;
  core::ClaimStatus status = core::ClaimStatus::kSubmitted;
  std::string issue_description;
  core::ClaimResolution resolution = core::ClaimResolution::kNone;
  base::Timestamp created_at;
  static ClassDef py_class;
};

Warranty warranty_to_py(core::Warranty warranty);
WarrantyClaim warranty_claim_to_py(core::WarrantyClaim claim);

}  // namespace veltrane::python
