// Activity log storage: entries are inserted and read, never changed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/activity_log.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class ActivityLogRepository {
 public:
  explicit ActivityLogRepository(std::shared_ptr<ConnectionPool> pool,
                                 const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // Inserts one entry and returns it as stored.
  core::ActivityLogEntry record(const core::NewActivityLog& entry);
  std::optional<core::ActivityLogEntry> get(const base::Uuid& id);
  // Newest first; at most 1000 (500 by default).
  std::vector<core::ActivityLogEntry> list(const core::ActivityLogFilter& filter);
  // Every entry of one subject, newest first, unpaged.
  std::vector<core::ActivityLogEntry> history_for_subject(const std::string& subject_type,
                                                          const base::Uuid& subject_id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::ActivityLogEntry read_activity_log_row(const Statement& row);

}  // namespace veltrane::db
