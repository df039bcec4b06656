/*
 * Forwards setting an item cost to the cost-accounting repository unchanged, with no check and no
 * event.
 */
#include "db/repos/cost_accounting.h"
#include "embedded/facade/cost_accounting.h"

#include <utility>

namespace veltrane::embedded {

core::ItemCost cost_accounting_set_item_cost(const db::DatabaseBackend& backend,
                                             core::SetItemCost input) {
  return backend.cost_accounting().set_item_cost(std::move(input));
}

}  // namespace veltrane::embedded
