// Revenue recognition operations of the embedded facade. The domain is optional (feature 30); a
// contract that becomes completed announces itself. Callers hold the store mutex.
#pragma once

#include <vector>

#include "base/clock.h"
#include "core/models/revenue_recognition.h"
#include "db/backend.h"
#include "embedded/events/event_bus.h"

namespace veltrane::embedded {

core::RevenueContract revenue_recognition_create_contract(
    const db::DatabaseBackend& backend, const core::CreateRevenueContract& input);
std::vector<core::RevenueContract> revenue_recognition_list_contracts(
    const db::DatabaseBackend& backend, const core::RevenueContractFilter& filter);
// Updates the contract and publishes RevenueContractCompleted when this update is the one that
// completed it (the update's own transaction found it in another status).
core::RevenueContract revenue_recognition_update_contract(
    const db::DatabaseBackend& backend, EventBus& events, const base::Uuid& id,
    const core::UpdateRevenueContract& input, const base::Clock& clock = base::default_clock());
// Publishes RevenueContractCompleted when `contract` is completed.
void revenue_recognition_recognize_publish(EventBus& events, const core::RevenueContract& contract,
                                           const base::Clock& clock = base::default_clock());

}  // namespace veltrane::embedded
