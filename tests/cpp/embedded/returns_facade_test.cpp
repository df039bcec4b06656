#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/events/commerce_event.h"
#include "db/repos/returns.h"
#include "embedded/commerce_inner.h"
#include "embedded/facade/catalog.h"
#include "embedded/facade/orders.h"
#include "embedded/facade/returns.h"
#include "shared_test_support.h"

namespace veltrane::embedded {
namespace {

namespace ev = core::events;
using veltrane::testing::dec;
using veltrane::testing::error_text;

class ReturnsFacade : public ::testing::Test {
 protected:
  std::shared_ptr<CommerceInner> store_ = CommerceInner::open(":memory:");
  const db::DatabaseBackend& backend_ = store_->backend();
  EventBus& bus_ = store_->event_bus();
  core::Order order_;

  void SetUp() override {
    core::CreateCustomer c;
    c.email = "ada@example.com";
    c.first_name = "Ada";
    c.last_name = "Lovelace";
    core::CreateOrder o;
    o.customer_id = customers_create(backend_, bus_, c).id;
    core::CreateOrderItem line;
    line.product_id = base::Uuid::new_v4();
    line.sku = "SKU-1";
    line.name = "Widget";
    line.quantity = 3;
    line.unit_price = dec("19.99");
    o.items = {line};
    order_ = orders_create(backend_, bus_, o);
  }

  core::CreateReturn request(std::vector<int32_t> quantities) const {
    core::CreateReturn in;
    in.order_id = order_.id;
    in.reason = core::ReturnReason::kDefective;
    for (int32_t q : quantities) in.items.push_back({order_.items[0].id, q, std::nullopt});
    return in;
  }

  std::uint64_t mark() const { return bus_.store()->sequence(); }
};

TEST_F(ReturnsFacade, InputChecksNameTheFirstProblemAndStoreNothing) {
  const std::uint64_t before = mark();
  core::CreateReturn nil;
  EXPECT_EQ(error_text([&] { returns_create(backend_, bus_, nil); }),
            "Invalid input: order_id - cannot be nil");
  for (int32_t q : {0, -2}) {
    EXPECT_EQ(error_text([&] {
                returns_create(backend_, bus_, request({1, q}));
              }),
              "Invalid input: quantity - must be positive");
  }
  auto nil_item = request({1});
  nil_item.items[0].order_item_id = base::Uuid();
  EXPECT_EQ(error_text([&] { returns_create(backend_, bus_, nil_item); }),
            "Invalid input: order_item_id - cannot be nil");
  EXPECT_TRUE(backend_.returns().list({}).empty());
  EXPECT_EQ(mark(), before);
}

TEST_F(ReturnsFacade, ReturnRequestedCarriesTheStoredReturn) {
  auto in = request({2});
  in.idempotency_key = "key";
  const core::Return created = returns_create(backend_, bus_, in);
  const std::uint64_t after_first = mark();
  // A replayed key announces again, with the stored return.
  EXPECT_EQ(returns_create(backend_, bus_, in).id, created.id);
  const auto published = bus_.store()->events_since(after_first - 1, 10);
  ASSERT_EQ(published.size(), 2u);
  for (const auto& e : published) {
    const auto* event = e.get_if<ev::ReturnRequested>();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->return_id, created.id);
    EXPECT_EQ(event->order_id, order_.id);
    EXPECT_EQ(event->customer_id, order_.customer_id);
    EXPECT_EQ(event->reason, core::ReturnReason::kDefective);
    EXPECT_EQ(event->item_count, 1u);
    EXPECT_EQ(event->timestamp, created.created_at);
  }
}

TEST_F(ReturnsFacade, PassThroughs) {
  core::CreateInboundShipment in;
  in.supplier_id = base::Uuid::new_v4();
  in.items.push_back({base::Uuid::new_v4(), "A", dec("2")});
  const auto s = inbound_shipments_create(backend_, in);
  EXPECT_EQ(inbound_shipments_list(backend_, {}).size(), 1u);
  EXPECT_EQ(inbound_shipments_receive_line(backend_, s.id, s.items[0].id, dec("2")).status,
            core::InboundShipmentStatus::kReceived);
  core::CreateReceipt receipt;
  receipt.warehouse_id = 12345;
  EXPECT_NE(error_text([&] {
              receiving_create_receipt(backend_, receipt);
            }).find("FOREIGN KEY constraint failed"),
            std::string::npos);
}

}  // namespace
}  // namespace veltrane::embedded
