// General ledger operations of the embedded facade: the currency revaluation, which announces a
// posted adjustment. The ledger is always present. Callers hold the store mutex.
#pragma once

#include <optional>

#include "base/clock.h"
#include "core/enums/currency.h"
#include "core/models/general_ledger.h"
#include "db/backend.h"
#include "embedded/events/event_bus.h"

namespace veltrane::embedded {

// Revalues foreign-currency balances; publishes FxRevaluationPosted only when an entry was
// posted.
core::RevaluationResult revalue_and_publish(const db::DatabaseBackend& backend, EventBus& events,
                                            const base::Date& as_of,
                                            std::optional<core::Currency> base_currency,
                                            const base::Clock& clock = base::default_clock());

}  // namespace veltrane::embedded
