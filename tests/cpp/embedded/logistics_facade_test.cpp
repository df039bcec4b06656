/*
 * Runs the warehouse, cycle-count, transfer-order, unit-of-measure and zone-shipping facade calls
 * against one in-memory store. It checks the values each call returns or stores, checks one
 * validation refusal, and checks that the event log stays empty.
 */
#include "embedded/facade/logistics.h"

#include <gtest/gtest.h>

#include <memory>

#include "db/repos/warehouse.h"
#include "db/repos/zone_shipping_methods.h"
#include "embedded/commerce_inner.h"
#include "shared_test_support.h"

namespace veltrane::embedded {
namespace {

using veltrane::testing::dec;
using veltrane::testing::error_text;

// The facade reaches each store through the backend and announces nothing.
TEST(LogisticsFacade, PassesThroughAndPublishesNothing) {
  auto store = CommerceInner::open(":memory:");
  const db::DatabaseBackend& backend = store->backend();

  core::CreateWarehouse w;
  w.code = "W";
  w.name = "W";
  const auto warehouse = backend.warehouse().create_warehouse(w);
  core::CreateLocation l;
  l.warehouse_id = warehouse.id;
  l.code = "L";
  // The location is created through the facade, inside a warehouse made directly on the
  // repository.
  EXPECT_EQ(warehouse_create_location(backend, l).code, "L");

  core::CreateCycleCount cc;
  cc.warehouse_id = warehouse.id;
  cc.lines = {{"A", dec("3"), std::nullopt}};
  // The count expects 3 of item A; it is started on the repository before any counts are recorded.
  const auto count = cycle_counts_create(backend, cc);
  backend.warehouse().start_cycle_count(count.id);
  // Counting 2 against the expected 3 gives a variance of 2 - 3 = -1.
  EXPECT_EQ(cycle_counts_record_counts(backend, count.id, {{"A", dec("2"), std::nullopt}})
                .lines[0]
                .variance->to_string(),
            "-1");

  core::CreateTransferOrder to;
  // Both warehouse ids are new UUIDs with no warehouse rows behind them, and the facade still
  // creates the order.
  to.source_warehouse_id = base::Uuid::new_v4();
  to.destination_warehouse_id = base::Uuid::new_v4();
  to.items = {{base::Uuid::new_v4(), dec("2")}};
  const auto order = transfer_orders_create(backend, to);
  EXPECT_EQ(transfer_orders_list(backend, {}).size(), 1u);
  // Receiving the line's full quantity of 2 moves the order to received.
  EXPECT_EQ(transfer_orders_receive_line(backend, order.id, order.items[0].id, dec("2")).status,
            core::TransferOrderStatus::kReceived);

  core::CreateConversionRule rule;
  rule.rule_type = core::ConversionRuleType::kSku;
  // A SKU-type rule is refused until it has a product_id; the next lines set one and the same rule
  // is accepted.
  EXPECT_EQ(error_text([&] { units_of_measure_create_rule(backend, rule); }),
            "Validation error: SKU conversion rules require a product_id");
  rule.product_id = base::Uuid::new_v4();
  EXPECT_EQ(units_of_measure_create_rule(backend, rule).product_id, rule.product_id);

  core::CreateZoneShippingMethod method;
  method.zone_id = base::Uuid::new_v4();
  method.name = "Ground";
  method.base_rate = dec("5.00");
  const auto created = shipping_zones_create_method(backend, method);
  // The base rate keeps the scale it was written with, "5.00", when read back.
  EXPECT_EQ(backend.zone_shipping_methods().get(created.id)->base_rate.to_string(), "5.00");

  EXPECT_TRUE(store->event_bus().store()->events_since(0, 10).empty());
}

}  // namespace
}  // namespace veltrane::embedded
