// Lot model: the quantities of a lot.
#pragma once

#include "base/decimal.h"

namespace veltrane::core {

struct Lot {
  base::Decimal quantity_remaining;
  base::Decimal quantity_reserved;
  base::Decimal quantity_quarantined;

  // remaining − reserved − quarantined; not clamped, so it may be negative. Overflow throws
  // ValidationError "Decimal overflow".
  base::Decimal available_quantity() const;
};

}  // namespace veltrane::core
