// Cost accounting operations of the embedded facade. Costing announces nothing.
#pragma once

#include "core/models/cost_accounting.h"
#include "db/backend.h"

namespace veltrane::embedded {

// The repository's set_item_cost, with the input as given.
core::ItemCost cost_accounting_set_item_cost(const db::DatabaseBackend& backend,
                                             core::SetItemCost input);

}  // namespace veltrane::embedded
