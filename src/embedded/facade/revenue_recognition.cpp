#include "embedded/facade/revenue_recognition.h"

#include "core/events/commerce_event.h"
#include "db/repos/revenue_recognition.h"

namespace veltrane::embedded {

namespace ev = core::events;

namespace {

void require_revenue_recognition(const db::DatabaseBackend& backend) {
  backend.require(db::Feature::kRevenueRecognition);
}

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
  auto repo = backend.revenue_recognition();
  const auto before = repo.get_contract(id);
  const bool was_open = !before || before->status != core::RevenueContractStatus::kCompleted;
  core::RevenueContract after = repo.update_contract(id, input);
  if (was_open && after.status == core::RevenueContractStatus::kCompleted) {
    publish_completed(events, after, clock);
  }
  return after;
}

void revenue_recognition_recognize_publish(EventBus& events, const core::RevenueContract& contract,
                                           const base::Clock& clock) {
  if (contract.status == core::RevenueContractStatus::kCompleted) {
    publish_completed(events, contract, clock);
  }
}

}  // namespace veltrane::embedded
