/*
 * Wraps the revenue recognition repository behind the feature check and announces contract
 * completion. Create and list call the repository after the check. Update publishes
 * RevenueContractCompleted only when its own transaction moved the contract into completed.
 * recognize_publish publishes for any completed contract it is handed, with no feature check and
 * no prior status.
 */
#include "embedded/facade/revenue_recognition.h"

#include "core/events/commerce_event.h"
#include "db/repos/revenue_recognition.h"

namespace veltrane::embedded {

namespace ev = core::events;

namespace {

// Called before each repository call in this file, so an unsupported backend is stopped before the
// repository is touched.
void require_revenue_recognition(const db::DatabaseBackend& backend) {
  backend.require(db::Feature::kRevenueRecognition);
}

// Fields are copied from the contract, but the timestamp is the clock's time at publishing, not a
// time stored on the contract.
void publish_completed(EventBus& events, const core::RevenueContract& c, const base::Clock& clock) {
  events.publish(ev::RevenueContractCompleted{.contract_id = c.id,
                                              .contract_number = c.contract_number,
                                              .transaction_price = c.transaction_price,
                                              .currency = c.currency,
                                              .timestamp = clock.now()});
}

}  // namespace

core::RevenueContract revenue_recognition_create_contract(
    const db::DatabaseBackend& backend, const core::CreateRevenueContract& input) {
  require_revenue_recognition(backend);
  return backend.revenue_recognition().create_contract(input);
}

std::vector<core::RevenueContract> revenue_recognition_list_contracts(
    const db::DatabaseBackend& backend, const core::RevenueContractFilter& filter) {
  require_revenue_recognition(backend);
  return backend.revenue_recognition().list_contracts(filter);
}

core::RevenueContract revenue_recognition_update_contract(const db::DatabaseBackend& backend,
                                                          EventBus& events, const base::Uuid& id,
                                                          const core::UpdateRevenueContract& input,
                                                          const base::Clock& clock) {
  require_revenue_recognition(backend);
  // The status before is the one the update's own transaction saw: a completion by another
  // caller in between is that caller's to announce.
  core::RevenueContractStatus before{};
  // update_contract writes the status it found before the change through the pointer into
  // `before`.
  core::RevenueContract after = backend.revenue_recognition().update_contract(id, input, &before);
  // Example: a draft contract updated to completed publishes once; a later edit to the same
  // contract finds completed already and publishes nothing.
  if (before != core::RevenueContractStatus::kCompleted &&
      after.status == core::RevenueContractStatus::kCompleted) {
    publish_completed(events, after, clock);
  }
  return after;
}

void revenue_recognition_recognize_publish(EventBus& events, const core::RevenueContract& contract,
                                           const base::Clock& clock) {
  // No earlier status is checked here, so calling this twice for one completed contract publishes
  // twice; the caller decides when a completion is new.
  if (contract.status == core::RevenueContractStatus::kCompleted) {
    publish_completed(events, contract, clock);
  }
}

}  // namespace veltrane::embedded
