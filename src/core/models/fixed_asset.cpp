#include "core/models/fixed_asset.h"

#include "core/decimal_guard.h"

namespace veltrane::core {

base::Decimal FixedAsset::depreciable_amount() const {
  return with_decimal_errors([&] { return acquisition_cost - salvage_value; });
}

}  // namespace veltrane::core
