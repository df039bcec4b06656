#include "core/models/order.h"

#include "core/models/line_total.h"

namespace veltrane::core {

base::Decimal order_item_line_total(std::int32_t quantity, const base::Decimal& unit_price,
                                    const std::optional<base::Decimal>& discount,
                                    const std::optional<base::Decimal>& tax) {
  return line_total(quantity, unit_price, discount, tax);
}

}  // namespace veltrane::core
