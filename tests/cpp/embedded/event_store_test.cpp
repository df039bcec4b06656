/*
 * Tests InMemoryEventStore. append numbers events from 1 and sequence reports the last number
 * given. Only the newest capacity events are kept, while numbering carries on. events_since(after,
 * limit) returns held events numbered above after, oldest first, at most limit of them.
 * events_for_entity returns the events filed under an exact entity type and id text. Events are
 * told apart by the item_count that order_created sets to n, which counts reads back.
 */
#include "embedded/events/event_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "event_test_support.h"

namespace veltrane::embedded {
namespace {

using testing::at;
using testing::dec;
using testing::order_created;
namespace events = core::events;

// Each held event must be an OrderCreated; get_if gives no record for any other kind.
std::vector<std::uint64_t> counts(const std::vector<core::CommerceEvent>& held) {
  std::vector<std::uint64_t> out;
  for (const core::CommerceEvent& event : held) {
    out.push_back(event.get_if<events::OrderCreated>()->item_count);
  }
  return out;
}

TEST(InMemoryEventStore, NumbersEventsFromOne) {
  InMemoryEventStore store(10000);
  EXPECT_EQ(store.sequence(), 0u);
  EXPECT_EQ(store.append(order_created(1)), 1u);
  EXPECT_EQ(store.sequence(), 1u);
  EXPECT_EQ(store.append(order_created(2)), 2u);
  EXPECT_EQ(store.sequence(), 2u);
}

TEST(InMemoryEventStore, KeepsTheMostRecentCapacityEvents) {
  InMemoryEventStore store(10000);
  // 10001 appends into room for 10000 evict event 1 while numbering continues.
  for (std::uint64_t n = 1; n <= 10001; ++n) ASSERT_EQ(store.append(order_created(n)), n);
  EXPECT_EQ(store.size(), 10000u);
  // After the eviction the oldest held event is 2, so asking after 0 starts there, and limit 5
  // gives 2 to 6.
  EXPECT_EQ(counts(store.events_since(0, 5)), (std::vector<std::uint64_t>{2, 3, 4, 5, 6}));
  // Asking after 9998 returns only 9999 to 10001, three events despite the limit of 100.
  EXPECT_EQ(counts(store.events_since(9998, 100)),
            (std::vector<std::uint64_t>{9999, 10000, 10001}));
  // Nothing follows the latest number.
  EXPECT_TRUE(store.events_since(store.sequence(), 10).empty());
  // A limit of zero returns nothing.
  EXPECT_TRUE(store.events_since(0, 0).empty());
}

TEST(InMemoryEventStore, QueriesReturnTheEventsAsPublished) {
  struct Case {
    std::size_t capacity;
    std::uint64_t appended;
    std::uint64_t after;
    std::uint32_t limit;
    std::vector<std::uint64_t> expected;
  };
  // Capacity 3 with five appended holds 3, 4 and 5; after 3 leaves 4 and 5; limit 2 cuts to 3 and
  // 4; capacity 5 with two appended, after 1 and limit 1, gives 2.
  const Case cases[] = {
      {3, 5, 0, 10, {3, 4, 5}}, {3, 5, 3, 10, {4, 5}}, {3, 5, 0, 2, {3, 4}},
      {5, 2, 1, 1, {2}},        {0, 3, 0, 10, {3}},  // even no room keeps the latest event
  };
  for (const Case& c : cases) {
    InMemoryEventStore store(c.capacity);
    std::vector<core::CommerceEvent> published;
    for (std::uint64_t n = 1; n <= c.appended; ++n) {
      published.push_back(order_created(n));
      store.append(published.back());
    }
    const std::vector<core::CommerceEvent> got = store.events_since(c.after, c.limit);
    EXPECT_EQ(counts(got), c.expected) << c.capacity << " " << c.after << " " << c.limit;
    for (const core::CommerceEvent& event : got) {
      // The event with item_count n sits at index n - 1 of published, so each returned event must
      // equal the one appended.
      EXPECT_EQ(event, published.at(event.get_if<events::OrderCreated>()->item_count - 1));
    }
  }
}

TEST(InMemoryEventStore, FindsEventsByTheEntityTheyAreFiledUnder) {
  InMemoryEventStore store(100);
  const base::Uuid order = base::Uuid::new_v4();
  const base::Uuid other_order = base::Uuid::new_v4();
  const base::Uuid payment = base::Uuid::new_v4();
  const core::CommerceEvent created = order_created(1, order);
  const core::CommerceEvent status = events::OrderStatusChanged{
      order, core::OrderStatus::kPending, core::OrderStatus::kConfirmed, at(2)};
  const core::CommerceEvent paid = events::PaymentCreated{payment, order, dec("10.50"),
                                                          *core::parse_currency_code("USD"), at(3)};
  const core::CommerceEvent shipped =
      events::ShipmentCreated{base::Uuid::new_v4(), order, "DHL", std::nullopt, at(4)};
  const core::CommerceEvent item =
      events::OrderItemAdded{order, base::Uuid::new_v4(), "SKU-42", 3, at(5)};
  const core::CommerceEvent cancelled = events::OrderCancelled{order, "changed mind", at(6)};
  const core::CommerceEvent unrelated = order_created(7, other_order);
  const core::CommerceEvent stock = events::InventoryItemCreated{42, "SKU-42", "Widget", at(8)};
  const core::CommerceEvent negative = events::InventoryItemCreated{-7, "SKU-7", "Gadget", at(9)};
  const core::CommerceEvent low = events::LowStockAlert{"SKU-42", 1, dec("2"), dec("5"), at(10)};
  const core::CommerceEvent fx = events::FxRevaluationPosted{*base::Date::from_ymd(2024, 3, 31),
                                                             *core::parse_currency_code("EUR"),
                                                             dec("-1.25"), std::nullopt, at(11)};
  // Appended in this order, and each query returns its matches in append order.
  for (const auto& event :
       {created, status, paid, shipped, item, cancelled, unrelated, stock, negative, low, fx}) {
    store.append(event);
  }

  using Events = std::vector<core::CommerceEvent>;
  // Only the order-filed kinds are returned; paid and shipped carry the order id but are filed
  // under payment and shipment.
  EXPECT_EQ(store.events_for_entity("order", order.to_string()),
            (Events{created, status, item, cancelled}));
  EXPECT_EQ(store.events_for_entity("payment", payment.to_string()), Events{paid});
  // InventoryItemCreated is filed under its integer item id as decimal text, and the next query
  // shows a negative id gives -7.
  EXPECT_EQ(store.events_for_entity("inventory", "42"), Events{stock});
  EXPECT_EQ(store.events_for_entity("inventory", "-7"), Events{negative});
  // LowStockAlert is filed under inventory by SKU, so one entity type holds both numeric ids and
  // SKUs.
  EXPECT_EQ(store.events_for_entity("inventory", "SKU-42"), Events{low});
  // The revaluation is filed under its as-of date written in year-month-day form.
  EXPECT_EQ(store.events_for_entity("fx_revaluation", "2024-03-31"), Events{fx});
  // Compared byte for byte.
  EXPECT_TRUE(store.events_for_entity("Order", order.to_string()).empty());
  EXPECT_TRUE(store.events_for_entity("inventory", "sku-42").empty());
  // An empty id matches nothing.
  EXPECT_TRUE(store.events_for_entity("customer", "").empty());
}

}  // namespace
}  // namespace veltrane::embedded
