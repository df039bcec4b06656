/*
 * Checks cost_accounting_set_item_cost on one SKU. The first call creates the item cost, and a
 * later call changes only the fields it is given while keeping the row id. The change is written
 * through to the cost_accounting repository, and nothing is published on the event bus.
 */
#include "embedded/facade/cost_accounting.h"

#include <gtest/gtest.h>

#include <memory>

#include "db/repos/cost_accounting.h"
#include "embedded/commerce_inner.h"
#include "shared_test_support.h"

namespace veltrane::embedded {
namespace {

using veltrane::testing::dec;

TEST(CostAccountingFacade, SetItemCostCreatesThenChangesOnlyTheGivenCosts) {
  std::shared_ptr<CommerceInner> store = CommerceInner::open(":memory:");
  const db::DatabaseBackend& backend = store->backend();

  const auto created = cost_accounting_set_item_cost(
      backend, {.sku = "SKU-1", .standard_cost = dec("10"), .overhead_cost = dec("0.75")});
  EXPECT_EQ(created.standard_cost, dec("10"));
  // No average cost is given at creation, and the created row reports the standard cost, 10, as
  // its average.
  EXPECT_EQ(created.average_cost, dec("10"));
  EXPECT_EQ(created.overhead_cost, dec("0.75"));

  const auto changed =
      cost_accounting_set_item_cost(backend, {.sku = "SKU-1", .labor_cost = dec("2.5")});
  EXPECT_EQ(changed.id, created.id);
  EXPECT_EQ(changed.labor_cost, dec("2.5"));
  EXPECT_EQ(changed.standard_cost, dec("10"));
  EXPECT_EQ(changed.overhead_cost, dec("0.75"));
  EXPECT_EQ(backend.cost_accounting().get_item_cost("SKU-1")->labor_cost, dec("2.5"));
  EXPECT_TRUE(store->event_bus().store()->events_since(0, 10).empty());
}

}  // namespace
}  // namespace veltrane::embedded
