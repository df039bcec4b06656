/*
 * Checks that the inventory facade writes through the backend and then announces what it stored on
 * the event bus. Each test opens a fresh in-memory store, drives it through the fixture helpers,
 * and reads the whole event log from sequence 0 to check which events were published and in what
 * order. A refused write must leave the log unchanged. Events that carry time take it from the
 * stored record or from an injected clock. Backorder creation is the exception and publishes
 * nothing.
 */
#include "embedded/facade/inventory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/errors.h"
#include "db/repos/inventory.h"
#include "embedded/commerce_inner.h"
#include "embedded/facade/backorders.h"
#include "shared_test_support.h"

namespace veltrane::embedded {
namespace {

namespace events = core::events;
using veltrane::testing::dec;
using veltrane::testing::error_text;

// Each test gets its own in-memory store, so the event log starts empty and event indexes count
// from the first write of the test.
class InventoryFacadeTest : public ::testing::Test {
 protected:
  std::shared_ptr<CommerceInner> store_ = CommerceInner::open(":memory:");
  const db::DatabaseBackend& backend_ = store_->backend();
  EventBus& bus_ = store_->event_bus();

  // Reads at most 1000 events from the start of the log, which covers every event these tests can
  // produce.
  std::vector<core::CommerceEvent> published() const { return bus_.store()->events_since(0, 1000); }

  // Creates an item with a fixed name derived from the SKU; passing std::nullopt leaves the
  // reorder point unset, which turns off low-stock alerts for that item.
  core::InventoryItem create(const std::string& sku, const char* on_hand,
                             std::optional<const char*> reorder_point) {
    core::CreateInventoryItem input;
    input.sku = sku;
    input.name = "Widget " + sku;
    input.initial_quantity = dec(on_hand);
    if (reorder_point) input.reorder_point = dec(*reorder_point);
    return inventory_create_item(backend_, bus_, input);
  }

  // Every adjustment uses the reason "count", and the quantity is a signed delta rather than a new
  // total.
  void adjust(const std::string& sku, const char* quantity) {
    core::AdjustInventory input;
    input.sku = sku;
    input.reason = "count";
    input.quantity = dec(quantity);
    inventory_adjust(backend_, bus_, input);
  }

  // All reservations point at the same order reference, so the tests can check that reference_type
  // and reference_id are copied into the event.
  core::Reservation reserve(const std::string& sku, const char* quantity) {
    core::ReserveInventory input;
    input.sku = sku;
    input.quantity = dec(quantity);
    input.reference_type = "order";
    input.reference_id = "ord-7";
    return inventory_reserve(backend_, bus_, input);
  }
};

TEST_F(InventoryFacadeTest, CreatingAnItemAnnouncesTheStoredItem) {
  const core::InventoryItem item = create("SKU-1", "10", "5");
  const auto all = published();
  ASSERT_EQ(all.size(), 1u);
  const auto* created = all[0].get_if<events::InventoryItemCreated>();
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->item_id, item.id);
  EXPECT_EQ(created->sku, "SKU-1");
  EXPECT_EQ(created->name, "Widget SKU-1");
  EXPECT_EQ(created->timestamp, item.created_at);
}

TEST_F(InventoryFacadeTest, AdjustmentsAnnounceTheNewStockAndAlertBelowTheReorderPoint) {
  const core::InventoryItem item = create("SKU-1", "10", "5");
  // Creation is event 0. Going from 10 to 5 publishes only InventoryAdjusted, so an alert needs
  // stock strictly below the reorder point.
  adjust("SKU-1", "-5");  // 5 is not below 5
  // 5 - 1.0 = 4 is below 5, so this adjustment publishes InventoryAdjusted followed by
  // LowStockAlert; the event keeps the delta as written ("-1.0").
  adjust("SKU-1", "-1.0");
  adjust("SKU-1", "-1");  // every further drop alerts again
  const auto all = published();
  // 1 created + 1 (first adjustment) + 2 (second, with alert) + 2 (third, with alert) = 6 events.
  ASSERT_EQ(all.size(), 6u);

  const auto* first = all[1].get_if<events::InventoryAdjusted>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->item_id, item.id);
  EXPECT_EQ(first->sku, "SKU-1");
  EXPECT_EQ(first->location_id, 1);
  EXPECT_EQ(first->quantity_change.to_string(), "-5");
  EXPECT_EQ(first->new_quantity, dec("5"));
  EXPECT_EQ(first->reason, "count");
  const auto journal = backend_.inventory().list_transactions(item.id, 10);
  // The journal holds the initial stock plus three adjustments. The -5 adjustment sits at index 2,
  // so the list runs newest first.
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(first->timestamp, journal[2].created_at);

  const auto* second = all[2].get_if<events::InventoryAdjusted>();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->quantity_change.to_string(), "-1.0");
  EXPECT_EQ(second->new_quantity, dec("4"));
  const auto* alert = all[3].get_if<events::LowStockAlert>();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->sku, "SKU-1");
  EXPECT_EQ(alert->location_id, 1);
  EXPECT_EQ(alert->current_quantity, dec("4"));
  EXPECT_EQ(alert->reorder_point, dec("5"));
  // The alert uses the same timestamp as the adjustment that caused it.
  EXPECT_EQ(alert->timestamp, second->timestamp);

  ASSERT_NE(all[4].get_if<events::InventoryAdjusted>(), nullptr);
  const auto* again = all[5].get_if<events::LowStockAlert>();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->current_quantity, dec("3"));
}

TEST_F(InventoryFacadeTest, WithoutAReorderPointNothingAlerts) {
  create("SKU-1", "2", std::nullopt);
  adjust("SKU-1", "-2");
  const auto all = published();
  ASSERT_EQ(all.size(), 2u);
  // Stock reaching 0 publishes no alert because the item has no reorder point.
  EXPECT_EQ(all[1].get_if<events::InventoryAdjusted>()->new_quantity, dec("0"));
}

TEST_F(InventoryFacadeTest, RefusedWritesAnnounceNothing) {
  // On-hand 4 is already below reorder point 5, yet creation publishes only InventoryItemCreated.
  create("SKU-1", "4", "5");
  EXPECT_EQ(error_text([&] { adjust("SKU-1", "0"); }),
            "Validation error: Adjustment quantity cannot be zero");
  EXPECT_EQ(error_text([&] { reserve("SKU-1", "0"); }),
            "Validation error: Quantity must be greater than zero");
  EXPECT_EQ(error_text([&] { adjust("NOPE", "1"); }), "Inventory item not found: NOPE");
  EXPECT_EQ(error_text([&] { create("SKU-1", "1", std::nullopt); }), "Duplicate SKU: SKU-1");
  const base::Uuid unknown = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] { inventory_release_reservation(backend_, bus_, unknown); }),
            "Inventory reservation not found: " + unknown.to_string());
  // Every refused call, including the duplicate create, left only the one creation event in the
  // log.
  EXPECT_EQ(published().size(), 1u);
}

TEST_F(InventoryFacadeTest, ReservingAnnouncesTheReservationThenTheLowStock) {
  // 4 on hand against reorder point 5 means reserving 3 leaves 1 available, which triggers the
  // alert.
  create("SKU-1", "4", "5");
  const core::Reservation r = reserve("SKU-1", "3");
  const auto all = published();
  // Created, reserved, alert: the alert follows the reservation and carries the reservation's
  // created_at.
  ASSERT_EQ(all.size(), 3u);
  const auto* reserved = all[1].get_if<events::InventoryReserved>();
  ASSERT_NE(reserved, nullptr);
  EXPECT_EQ(reserved->reservation_id, r.id);
  EXPECT_EQ(reserved->sku, "SKU-1");
  EXPECT_EQ(reserved->quantity, dec("3"));
  EXPECT_EQ(reserved->reference_type, "order");
  EXPECT_EQ(reserved->reference_id, "ord-7");
  EXPECT_EQ(reserved->timestamp, r.created_at);
  const auto* alert = all[2].get_if<events::LowStockAlert>();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->current_quantity, dec("1"));
  EXPECT_EQ(alert->timestamp, r.created_at);
}

TEST_F(InventoryFacadeTest, ConfirmAndReleaseAnnounceWithTheItemsSkuAndTheCurrentTime) {
  create("SKU-1", "10", std::nullopt);
  const core::Reservation kept = reserve("SKU-1", "2.5");
  const core::Reservation dropped = reserve("SKU-1", "1");
  // A fixed clock makes the confirm and release timestamps exact; advancing it 60 seconds
  // separates the two.
  base::FixedClock clock(*base::Timestamp::from_unix(1'800'000'000));
  inventory_confirm_reservation(backend_, bus_, kept.id, clock);
  clock.advance_seconds(60);
  inventory_release_reservation(backend_, bus_, dropped.id, clock);

  const auto all = published();
  // Created, two reservations, confirmed, released.
  ASSERT_EQ(all.size(), 5u);
  const auto* confirmed = all[3].get_if<events::InventoryReservationConfirmed>();
  ASSERT_NE(confirmed, nullptr);
  EXPECT_EQ(confirmed->reservation_id, kept.id);
  EXPECT_EQ(confirmed->sku, "SKU-1");
  EXPECT_EQ(confirmed->quantity.to_string(), "2.5");
  EXPECT_EQ(confirmed->timestamp, *base::Timestamp::from_unix(1'800'000'000));
  const auto* released = all[4].get_if<events::InventoryReservationReleased>();
  ASSERT_NE(released, nullptr);
  EXPECT_EQ(released->reservation_id, dropped.id);
  EXPECT_EQ(released->quantity, dec("1"));
  EXPECT_EQ(released->timestamp, *base::Timestamp::from_unix(1'800'000'060));
  // 10 on hand minus the confirmed 2.5 = 7.5; releasing the other reservation returns its 1 unit.
  EXPECT_EQ(backend_.inventory().get_stock("SKU-1")->total_available, dec("7.5"));
}

TEST_F(InventoryFacadeTest, AReservationActionWithoutItsRecordsAnnouncesNothing) {
  create("SKU-1", "10", std::nullopt);
  const core::Reservation r = reserve("SKU-1", "1");
  // An action on an unknown reservation id publishes nothing and does not throw.
  apply_reservation_action(backend_, bus_, base::Uuid::new_v4(), &reservation_confirmed_event);
  {
    // The item goes while its reservation stays.
    auto conn = get_pooled_connection(backend_.database());
    // Foreign keys are turned off so the item row can be deleted while its reservation row
    // survives.
    conn->execute_batch("PRAGMA foreign_keys = OFF; DELETE FROM inventory_items;");
  }
  // The confirmation is still stored, but with no item to supply the SKU, no event is published.
  inventory_confirm_reservation(backend_, bus_, r.id);
  EXPECT_EQ(backend_.inventory().get_reservation(r.id)->status,
            core::ReservationStatus::kConfirmed);
  // Only the creation and reservation events remain.
  EXPECT_EQ(published().size(), 2u);
}

// backorders_create takes only the backend and no bus, so the event sequence stays at 0.
TEST(BackorderFacade, CreatesAPendingBackorderAndAnnouncesNothing) {
  auto store = CommerceInner::open(":memory:");
  core::CreateBackorder input;
  input.order_id = base::Uuid::new_v4();
  input.customer_id = base::Uuid::new_v4();
  input.sku = "SKU-9";
  input.quantity = dec("2.5");
  const core::Backorder created = backorders_create(store->backend(), input);
  EXPECT_EQ(created.status, core::BackorderStatus::kPending);
  EXPECT_EQ(created.priority, core::BackorderPriority::kNormal);
  // A new backorder starts pending at normal priority, with its whole quantity still remaining.
  EXPECT_EQ(created.quantity_remaining, dec("2.5"));
  EXPECT_EQ(created.order_id, input.order_id);
  EXPECT_EQ(store->event_bus().store()->sequence(), 0u);
}

}  // namespace
}  // namespace veltrane::embedded
