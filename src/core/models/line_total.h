// The stored line total shared by cart and order lines (internal to the models).
#pragma once

#include <cstdint>
#include <optional>

#include "base/decimal.h"

namespace veltrane::core {

base::Decimal line_total(std::int32_t quantity, const base::Decimal& unit_price,
                         const std::optional<base::Decimal>& discount,
                         const std::optional<base::Decimal>& tax);

}  // namespace veltrane::core
