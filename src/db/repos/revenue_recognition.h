// Revenue recognition storage: contracts with their performance obligations, the obligations'
// schedules, and recognition, which carries its ledger entry with it.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "core/models/revenue_recognition.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class RevenueRecognitionRepository {
 public:
  explicit RevenueRecognitionRepository(std::shared_ptr<ConnectionPool> pool,
                                        const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // Born draft; the allocations must add up to the price exactly.
  core::RevenueContract create_contract(const core::CreateRevenueContract& input);
  std::optional<core::RevenueContract> get_contract(const base::Uuid& id);
  // Newest first, each with its obligations; keyset paging by cursor, else offset.
  std::vector<core::RevenueContract> list_contracts(const core::RevenueContractFilter& filter);
  // draft -> active | cancelled, active -> completed | cancelled. `status_before`, when given,
  // receives the status the update's own transaction found.
  core::RevenueContract update_contract(const base::Uuid& id,
                                        const core::UpdateRevenueContract& input,
                                        core::RevenueContractStatus* status_before = nullptr);
  std::vector<core::PerformanceObligation> list_obligations(const base::Uuid& contract_id);
  std::optional<core::PerformanceObligation> get_obligation(const base::Uuid& id);

  // Replaces the deferred entries; refused once any entry is recognized.
  core::RevenueSchedule generate_schedule(const base::Uuid& obligation_id);
  std::optional<core::RevenueSchedule> get_schedule(const base::Uuid& obligation_id);
  // What one recognition did, as its own transaction saw it, so that concurrent callers each
  // report only their own share: the schedule afterwards, the entries this call recognized with
  // their sum, and the contract when this call is the one that completed it.
  struct Recognition {
    core::RevenueSchedule schedule;
    uint64_t entries = 0;
    base::Decimal amount;
    std::optional<core::RevenueContract> completed;
  };
  // Recognizes the deferred entries starting on or before `through`, completes an active contract
  // whose obligations are all recognized and, when the active auto-posting configuration asks
  // for it, posts the amount from unearned to sales revenue dated `through`: all in one
  // transaction.
  Recognition recognize(const base::Uuid& obligation_id, const base::Date& through);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

}  // namespace veltrane::db
