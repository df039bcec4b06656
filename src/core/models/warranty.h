// Warranty model: the fields that decide whether it is in effect.
#pragma once

#include <cstdint>
#include <optional>

#include "base/clock.h"
#include "base/time.h"
#include "core/enums/warranty.h"

namespace veltrane::core {

struct Warranty {
  WarrantyStatus status = WarrantyStatus::kActive;
  base::Timestamp start_date;
  std::optional<base::Timestamp> end_date;
  std::optional<std::int32_t> max_claims;
  std::int32_t claims_used = 0;

  // Active, started, not ended (the end instant itself still counts) and with claims left.
  // The clock is read only for an active warranty.
  bool is_in_effect(const base::Clock& clock = base::default_clock()) const;
};

}  // namespace veltrane::core
