// Price schedule storage: time-windowed per-product price lists, and the price that applies
// to a product at an instant.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "core/models/price_schedule.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class PriceScheduleRepository {
 public:
  explicit PriceScheduleRepository(std::shared_ptr<ConnectionPool> pool,
                                   const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::PriceSchedule create(core::CreatePriceSchedule input);
  std::optional<core::PriceSchedule> get(const base::Uuid& id);
  core::PriceSchedule update(const base::Uuid& id, core::UpdatePriceSchedule input);
  // Highest priority first, then newest.
  std::vector<core::PriceSchedule> list(const core::PriceScheduleFilter& filter);
  void delete_schedule(const base::Uuid& id);
  core::PriceScheduleEntry set_entry(const base::Uuid& schedule_id, const base::Uuid& product_id,
                                     const base::Decimal& price);
  void delete_entry(const base::Uuid& schedule_id, const base::Uuid& product_id);
  std::vector<core::PriceScheduleEntry> list_entries(const base::Uuid& schedule_id);
  // The entry price of the first active schedule, by priority, then newest, whose window
  // holds `at` and that has an entry for the product; none when no schedule gives one.
  std::optional<base::Decimal> resolve_price(const base::Uuid& product_id,
                                             const base::Timestamp& at);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::PriceSchedule read_price_schedule_row(const Statement& row);
core::PriceScheduleEntry read_price_schedule_entry_row(const Statement& row);

}  // namespace veltrane::db
