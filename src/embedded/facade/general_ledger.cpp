/*
 * Runs the ledger's FX revaluation and announces it only when it posted a journal entry; a
 * revaluation with nothing to adjust returns its result without an event.
 */
#include "embedded/facade/general_ledger.h"

#include "core/events/commerce_event.h"
#include "db/repos/general_ledger.h"

namespace veltrane::embedded {

namespace ev = core::events;

core::RevaluationResult revalue_and_publish(const db::DatabaseBackend& backend, EventBus& events,
                                            const base::Date& as_of,
                                            std::optional<core::Currency> base_currency,
                                            const base::Clock& clock) {
  core::RevaluationResult result = backend.general_ledger().revalue_fx(as_of, base_currency);
  // journal_entry is empty when no entry was posted, and the event needs its id, so the check must
  // come before the dereference.
  if (result.journal_entry) {
    events.publish(ev::FxRevaluationPosted{
        .as_of_date = result.as_of_date,
        .base_currency = result.base_currency,
        .total_unrealized_gain_loss = result.total_unrealized_gain_loss,
        .journal_entry_id = result.journal_entry->id,
        .timestamp = clock.now()});
  }
  return result;
}

}  // namespace veltrane::embedded
