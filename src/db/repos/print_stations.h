// Print stations and their job queues: pairing with a one-time token of which only a digest is
// kept, revocation, and one queue per station served oldest first, each job to one poll.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "core/models/print_station.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class PrintStationRepository {
 public:
  explicit PrintStationRepository(std::shared_ptr<ConnectionPool> pool,
                                  const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // The result is the only place the token ever appears.
  core::PairStationResult pair(core::PairPrintStation input);
  // Newest first, revoked ones included.
  std::vector<core::PrintStation> list_stations();
  std::optional<core::PrintStation> get_station(const base::Uuid& id);
  core::PrintStation revoke_station(const base::Uuid& id);
  // Conflict "station is revoked" for a revoked station.
  core::PrintJob enqueue_job(const base::Uuid& station_id, core::EnqueuePrintJob input);
  // One poll: stamps the station and claims its oldest queued job, if any.
  std::optional<core::PrintJob> next_job(const base::Uuid& station_id);
  // Printed or failed, whatever the job's current status.
  core::PrintJob complete_job(const base::Uuid& job_id, bool success);
  // Newest first.
  std::vector<core::PrintJob> list_jobs(const base::Uuid& station_id,
                                        const core::PrintJobFilter& filter);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::PrintStation read_print_station_row(const Statement& row);
core::PrintJob read_print_job_row(const Statement& row);

}  // namespace veltrane::db
