// Price schedule model: time-windowed per-product price lists ranked by priority.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/money.h"

namespace veltrane::core {

struct PriceSchedule {
  base::Uuid id;
  std::string name;
  std::optional<std::string> code;
  CurrencyCode currency = *parse_currency_code("USD");
  std::optional<base::Timestamp> starts_at;  // inclusive; none is no lower bound
  std::optional<base::Timestamp> ends_at;    // inclusive; none is no upper bound
  bool is_active = true;
  int32_t priority = 0;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct PriceScheduleEntry {
  base::Uuid price_schedule_id;
  base::Uuid product_id;
  base::Decimal price;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreatePriceSchedule {
  std::string name;
  std::optional<std::string> code;
  std::optional<CurrencyCode> currency;  // USD when absent
  std::optional<base::Timestamp> starts_at;
  std::optional<base::Timestamp> ends_at;
  int32_t priority = 0;
};

struct UpdatePriceSchedule {
  std::optional<std::string> name;
  std::optional<std::string> code;
  std::optional<base::Timestamp> starts_at;
  std::optional<base::Timestamp> ends_at;
  std::optional<bool> is_active;
  std::optional<int32_t> priority;
};

struct PriceScheduleFilter {
  std::optional<bool> is_active;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

// Whether the schedule's window holds `at`, both bounds included.
inline bool schedule_window_holds(const PriceSchedule& s, const base::Timestamp& at) {
  return (!s.starts_at || *s.starts_at <= at) && (!s.ends_at || at <= *s.ends_at);
}

}  // namespace veltrane::core
