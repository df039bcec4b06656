#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/uuid.h"
#include "core/errors.h"
#include "core/events/commerce_event.h"
#include "embedded/commerce_inner.h"
#include "embedded/facade/catalog.h"
#include "embedded/facade/orders.h"
#include "shared_test_support.h"

namespace veltrane::embedded {
namespace {

namespace ev = core::events;
using core::OrderStatus;

using veltrane::testing::dec;
using veltrane::testing::error_text;

class SalesFacade : public ::testing::Test {
 protected:
  std::shared_ptr<CommerceInner> store_ = CommerceInner::open(":memory:");
  const db::DatabaseBackend& backend_ = store_->backend();
  EventBus& bus_ = store_->event_bus();

  std::vector<core::CommerceEvent> events() const { return bus_.store()->events_since(0, 1000); }
  // The events published from here on.
  std::vector<core::CommerceEvent> events_after(std::uint64_t mark) const {
    return bus_.store()->events_since(mark, 1000);
  }
  std::uint64_t mark() const { return bus_.store()->sequence(); }

  core::Customer customer(const std::string& email = "ada@example.com") {
    core::CreateCustomer input;
    input.email = email;
    input.first_name = "Ada";
    input.last_name = "Lovelace";
    return customers_create(backend_, bus_, input);
  }

  core::Order order(std::optional<std::string> notes = std::nullopt) {
    core::CreateOrder input;
    input.customer_id = customer("buyer" + std::to_string(++buyers_) + "@example.com").id;
    core::CreateOrderItem line;
    line.product_id = base::Uuid::new_v4();
    line.sku = "SKU-1";
    line.name = "Widget";
    line.quantity = 3;
    line.unit_price = dec("19.99");
    input.items.push_back(line);
    line.sku = "SKU-2";
    line.quantity = 1;
    line.unit_price = dec("5");
    input.items.push_back(line);
    input.notes = std::move(notes);
    return orders_create(backend_, bus_, input);
  }

  int buyers_ = 0;
};

std::vector<std::string> tags(const std::vector<core::CommerceEvent>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.emplace_back(e.tag());
  return out;
}

TEST_F(SalesFacade, OrderCreatedCarriesTheStoredOrder) {
  const core::Order created = order();
  const auto published = events();
  ASSERT_EQ(tags(published), (std::vector<std::string>{"customer_created", "order_created"}));
  const auto* event = published[1].get_if<ev::OrderCreated>();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->order_id, created.id);
  EXPECT_EQ(event->customer_id, created.customer_id);
  EXPECT_EQ(event->total_amount, dec("64.97"));
  EXPECT_EQ(event->item_count, 2u);
  EXPECT_EQ(event->timestamp, created.created_at);
}

TEST_F(SalesFacade, AFailedCreationPublishesNothing) {
  const std::uint64_t before = mark();
  core::CreateOrder nil_customer;
  EXPECT_EQ(error_text([&] { orders_create(backend_, bus_, nil_customer); }),
            "Invalid input: order.customer_id - cannot be nil");
  core::CreateOrder unknown = nil_customer;
  unknown.customer_id = base::Uuid::new_v4();
  core::CreateOrderItem line;
  line.product_id = base::Uuid::new_v4();
  line.sku = "SKU-1";
  line.name = "Widget";
  line.quantity = 1;
  line.unit_price = dec("1");
  unknown.items.push_back(line);
  EXPECT_FALSE(error_text([&] { orders_create(backend_, bus_, unknown); }).empty());
  EXPECT_EQ(mark(), before);
}

TEST_F(SalesFacade, ShippingWalksThroughEachStatusWithoutAnAutoNumber) {
  const core::Order created = order();
  const std::uint64_t before = mark();
  const core::Order shipped = ship_order(backend_, bus_, created.id, std::nullopt);
  EXPECT_EQ(shipped.status, OrderStatus::kShipped);
  EXPECT_FALSE(shipped.tracking_number);
  const auto published = events_after(before);
  std::vector<std::pair<OrderStatus, OrderStatus>> steps;
  for (const auto& e : published) {
    const auto* changed = e.get_if<ev::OrderStatusChanged>();
    ASSERT_NE(changed, nullptr) << e.to_json();
    EXPECT_EQ(changed->order_id, created.id);
    steps.emplace_back(changed->from_status, changed->to_status);
  }
  EXPECT_EQ(steps, (std::vector<std::pair<OrderStatus, OrderStatus>>{
                       {OrderStatus::kPending, OrderStatus::kConfirmed},
                       {OrderStatus::kConfirmed, OrderStatus::kProcessing},
                       {OrderStatus::kProcessing, OrderStatus::kShipped}}));
  EXPECT_EQ(published.back().timestamp(), shipped.updated_at);
}

TEST_F(SalesFacade, ShippingKeepsTheGivenTrackingNumber) {
  const core::Order created = order();
  update_order_status(backend_, bus_, created.id, OrderStatus::kConfirmed);
  const core::Order shipped = ship_order(backend_, bus_, created.id, "TRK-9");
  EXPECT_EQ(shipped.tracking_number, "TRK-9");
}

TEST_F(SalesFacade, StatusShippedGivesAnAutoNumberOnlyWhenThereIsNone) {
  const core::Order bare = order();
  update_order_status(backend_, bus_, bare.id, OrderStatus::kConfirmed);
  update_order_status(backend_, bus_, bare.id, OrderStatus::kProcessing);
  EXPECT_EQ(update_order_status(backend_, bus_, bare.id, OrderStatus::kShipped).tracking_number,
            "AUTO-" + bare.id.to_string());

  const core::Order tracked = order();
  core::UpdateOrder tracking;
  tracking.tracking_number = "TRK-1";
  const std::uint64_t before = mark();
  apply_order_update(backend_, bus_, tracked.id, tracking);
  EXPECT_EQ(mark(), before);  // nothing but the tracking number changed
  update_order_status(backend_, bus_, tracked.id, OrderStatus::kConfirmed);
  update_order_status(backend_, bus_, tracked.id, OrderStatus::kProcessing);
  EXPECT_EQ(update_order_status(backend_, bus_, tracked.id, OrderStatus::kShipped).tracking_number,
            "TRK-1");
}

TEST_F(SalesFacade, CancellingAnnouncesTheChangeThenTheReason) {
  for (const std::optional<std::string>& notes :
       {std::optional<std::string>("gift wrap"), std::optional<std::string>()}) {
    const core::Order created = order(notes);
    const std::uint64_t before = mark();
    const core::Order cancelled =
        update_order_status(backend_, bus_, created.id, OrderStatus::kCancelled);
    const auto published = events_after(before);
    ASSERT_EQ(tags(published),
              (std::vector<std::string>{"order_status_changed", "order_cancelled"}));
    const auto* reason = published[1].get_if<ev::OrderCancelled>();
    EXPECT_EQ(reason->reason, notes);
    EXPECT_EQ(reason->timestamp, cancelled.updated_at);
  }
}

TEST_F(SalesFacade, RefundingAlsoAnnouncesThePaymentStatus) {
  const core::Order created = order();
  ship_order(backend_, bus_, created.id, std::nullopt);
  update_order_status(backend_, bus_, created.id, OrderStatus::kDelivered);
  const std::uint64_t before = mark();
  const core::Order refunded =
      update_order_status(backend_, bus_, created.id, OrderStatus::kRefunded);
  EXPECT_EQ(refunded.payment_status, core::PaymentStatus::kRefunded);
  const auto published = events_after(before);
  ASSERT_EQ(tags(published),
            (std::vector<std::string>{"order_status_changed", "order_payment_status_changed"}));
  const auto* payment = published[1].get_if<ev::OrderPaymentStatusChanged>();
  EXPECT_EQ(payment->from_status, core::PaymentStatus::kPending);
  EXPECT_EQ(payment->to_status, core::PaymentStatus::kRefunded);
}

TEST_F(SalesFacade, AnUnchangedStatusOrAnUnknownOrderPublishesNothing) {
  const core::Order created = order();
  const std::uint64_t before = mark();
  EXPECT_EQ(update_order_status(backend_, bus_, created.id, OrderStatus::kPending).status,
            OrderStatus::kPending);
  const base::Uuid unknown = base::Uuid::new_v4();
  EXPECT_EQ(
      error_text([&] { update_order_status(backend_, bus_, unknown, OrderStatus::kCancelled); }),
      core::CommerceError(core::CommerceError::OrderNotFound{unknown}).text());
  EXPECT_FALSE(error_text([&] { ship_order(backend_, bus_, unknown, std::nullopt); }).empty());
  // A refused transition stores nothing and announces nothing.
  EXPECT_EQ(
      error_text([&] { update_order_status(backend_, bus_, created.id, OrderStatus::kDelivered); }),
      "Invalid order status transition from pending to delivered");
  EXPECT_EQ(mark(), before);
}

TEST_F(SalesFacade, CustomerCreatedCarriesTheStoredCustomer) {
  const core::Customer created = customer("Ada@Example.com");
  EXPECT_EQ(error_text([&] { customer("Ada@Example.com"); }),
            "Email already exists: Ada@Example.com");
  const auto published = events();
  ASSERT_EQ(published.size(), 1u);
  const auto* event = published[0].get_if<ev::CustomerCreated>();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->customer_id, created.id);
  EXPECT_EQ(event->email, "Ada@Example.com");
  EXPECT_EQ(event->timestamp, created.created_at);
}

TEST(CustomerChecks, ReportTheFirstProblem) {
  struct Case {
    const char* email;
    const char* first;
    const char* last;
    std::optional<std::string> phone;
    const char* text;  // nullptr: passes
  };
  const Case cases[] = {
      {"   ", "Ada", "L", {}, "Invalid input: email - cannot be empty"},
      {"ada.example.com", "", "", {}, "Invalid input: email - must be a valid email address"},
      {"ada@example.com", " ", "\t", {}, "Invalid input: first_name - cannot be empty"},
      {"ada@example.com", "Ada", "\u3000", {}, "Invalid input: last_name - cannot be empty"},
      {"ada@example.com", "Ada", "L", std::string(""),
       "Invalid input: phone - cannot be empty if provided"},
      {" ada@example.com ", "Ada", "L", {}, nullptr},
  };
  for (const Case& c : cases) {
    core::CreateCustomer input;
    input.email = c.email;
    input.first_name = c.first;
    input.last_name = c.last;
    input.phone = c.phone;
    if (c.text == nullptr) {
      EXPECT_NO_THROW(check_new_customer(input)) << c.email;
    } else {
      EXPECT_EQ(error_text([&] { check_new_customer(input); }), c.text) << c.email;
    }
  }
}

TEST_F(SalesFacade, ProductCreatedCarriesTheDerivedSlug) {
  core::CreateProduct input;
  input.name = " Summer Sale -- 2025! ";
  const core::Product created = products_create(backend_, bus_, input);
  const auto published = events();
  ASSERT_EQ(published.size(), 1u);
  const auto* event = published[0].get_if<ev::ProductCreated>();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->product_id, created.id);
  EXPECT_EQ(event->name, " Summer Sale -- 2025! ");
  EXPECT_EQ(event->slug, "summer-sale-2025");
  EXPECT_EQ(event->timestamp, created.created_at);
  EXPECT_EQ(error_text([&] { products_create(backend_, bus_, input); }),
            core::CommerceError(core::CommerceError::DuplicateSlug{"summer-sale-2025"}).text());
  EXPECT_EQ(events().size(), 1u);
}

core::CreateProductVariant variant(const std::string& sku, const char* price = "1") {
  core::CreateProductVariant v;
  v.sku = sku;
  v.price = dec(price);
  return v;
}

TEST(ProductChecks, NameThenEachVariantInOrder) {
  const std::string sku_rule =
      "Invalid input: sku - must be a valid SKU (alphanumeric, hyphens, underscores)";
  struct Case {
    std::string name;
    std::vector<core::CreateProductVariant> variants;
    std::string text;  // empty: passes
  };
  core::CreateProductVariant negative_compare = variant("OK-1");
  negative_compare.compare_at_price = dec("-0.01");
  core::CreateProductVariant negative_weight = variant("OK-1");
  negative_weight.weight = dec("-1");
  core::CreateProductVariant negative_zero = variant("OK-1", "-0.00");
  negative_zero.cost = dec("0");
  const std::vector<Case> cases = {
      {"   ", {variant("bad sku")}, "Invalid input: name - cannot be empty"},
      {"Tee", {variant("OK-1"), variant("A B")}, sku_rule},
      {"Tee", {variant("")}, sku_rule},
      {"Tee", {variant("caf\u00e9")}, sku_rule},
      {"Tee", {variant(std::string(101, 'a'))}, sku_rule},
      {"Tee", {variant(std::string(100, 'a')), variant(" padded_1 ")}, ""},
      {"Tee", {variant("bad sku", "-1")}, sku_rule},
      {"Tee", {variant("OK-1", "-0.01")}, "Invalid input: price - cannot be negative"},
      {"Tee", {negative_compare}, "Invalid input: compare_at_price - cannot be negative"},
      {"Tee", {negative_weight}, "Invalid input: weight - cannot be negative"},
      {"Tee", {negative_zero}, ""},
  };
  for (const Case& c : cases) {
    core::CreateProduct input;
    input.name = c.name;
    input.variants = c.variants;
    if (c.text.empty()) {
      EXPECT_NO_THROW(check_new_product(input)) << c.name;
    } else {
      EXPECT_EQ(error_text([&] { check_new_product(input); }), c.text) << c.name;
    }
  }
}

}  // namespace
}  // namespace veltrane::embedded
