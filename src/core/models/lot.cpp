/*
 * Defines Lot::available_quantity: it subtracts the reserved and quarantined quantities from the
 * remaining one, inside with_decimal_errors.
 */
#include "core/models/lot.h"

#include "core/decimal_guard.h"

namespace veltrane::core {

base::Decimal Lot::available_quantity() const {
  return with_decimal_errors(
      [&] { return quantity_remaining - quantity_reserved - quantity_quarantined; });
}

}  // namespace veltrane::core
