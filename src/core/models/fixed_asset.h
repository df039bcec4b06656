// Fixed asset model: the fields depreciation reads.
#pragma once

#include "base/decimal.h"

namespace veltrane::core {

struct FixedAsset {
  base::Decimal acquisition_cost;
  base::Decimal salvage_value;

  // acquisition_cost − salvage_value; overflow throws ValidationError "Decimal overflow".
  base::Decimal depreciable_amount() const;
};

}  // namespace veltrane::core
