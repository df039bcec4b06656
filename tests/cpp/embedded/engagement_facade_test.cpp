/*
 * Checks that the engagement facade functions hand values through to the repositories, pass errors
 * on unchanged and publish nothing. They cover gift cards, store credits, reviews, loyalty
 * rewards, subscription plans and subscriptions. The fixture gives each test an in-memory store
 * and an exec helper that runs raw SQL on a pooled connection. That helper seeds a customer row
 * and installs a trigger that makes inserts fail. events counts what the bus store holds, so a
 * test can compare the count before and after the calls.
 */
#include "embedded/facade/engagement.h"

#include <gtest/gtest.h>

#include <memory>

#include "db/repos/gift_cards.h"
#include "db/repos/subscriptions.h"
#include "embedded/commerce_inner.h"
#include "shared_test_support.h"

namespace veltrane::embedded {
namespace {

using veltrane::testing::dec;
using veltrane::testing::error_text;

class EngagementFacadeTest : public ::testing::Test {
 protected:
  std::shared_ptr<CommerceInner> store_ = CommerceInner::open(":memory:");
  const db::DatabaseBackend& backend_ = store_->backend();

  void exec(const std::string& sql) {
    // Takes a connection from the pool for this one call; execute_batch runs the whole string,
    // which may hold several statements.
    db::get_pooled_connection(backend_.database())->execute_batch(sql);
  }
  // Reads at most 1000 events from the start of the store, which is enough for these tests.
  size_t events() { return store_->event_bus().store()->events_since(0, 1000).size(); }
};

TEST_F(EngagementFacadeTest, ValuesPassThroughAndNothingIsPublished) {
  const auto before = events();
  core::CreateGiftCard card;
  card.initial_balance = dec("25.00");
  const auto c = gift_cards_create(backend_, card);
  EXPECT_EQ(backend_.gift_cards().get(c.id)->current_balance.to_string(), "25.00");

  core::CreateStoreCredit credit;
  credit.amount = dec("5");
  // The balance keeps the input's scale: 5 stays 5, as 25.00 stayed 25.00 above.
  EXPECT_EQ(store_credits_create(backend_, credit).current_balance.to_string(), "5");

  core::CreateReview review;
  review.rating = 4;
  EXPECT_EQ(reviews_create(backend_, review).rating, 4);

  core::CreateReward reward;
  reward.name = "Mug";
  EXPECT_EQ(loyalty_create_reward(backend_, reward).name, "Mug");

  core::CreateSubscriptionPlan plan;
  plan.name = "Tea";
  plan.code = "TEA";
  plan.price = dec("9.50");
  const auto p = subscriptions_create_plan(backend_, plan);
  EXPECT_EQ(backend_.subscriptions().get_plan(p.id)->code, "TEA");

  const auto customer = base::Uuid::new_v4();
  // The subscription must point at an existing customer, so one is inserted by SQL first; the
  // second test shows the FOREIGN KEY failure without it.
  exec("INSERT INTO customers (id, email, first_name, last_name) VALUES ('" + customer.to_string() +
       "', 'a@b.c', 'A', 'B')");
  core::CreateSubscription sub;
  sub.customer_id = customer;
  // WEEKLY-MEALS is not created here, so a freshly opened store already holds that plan.
  sub.plan_id = backend_.subscriptions().get_plan_by_code("WEEKLY-MEALS")->id;
  const auto s = subscriptions_subscribe(backend_, sub);
  // A new subscription on that plan starts in trial status.
  EXPECT_EQ(backend_.subscriptions().get(s.id)->status, core::SubscriptionStatus::kTrial);
  EXPECT_EQ(events(), before);
}

TEST_F(EngagementFacadeTest, ErrorsPassThrough) {
  core::CreateGiftCard card;
  card.initial_balance = dec("-1");
  EXPECT_EQ(error_text([&] { gift_cards_create(backend_, card); }),
            "Validation error: Gift card initial balance cannot be negative");
  core::CreateStoreCredit credit;
  // The amount is left at its default, which is refused as not positive.
  EXPECT_EQ(error_text([&] { store_credits_create(backend_, credit); }),
            "Validation error: Store credit amount must be positive");
  core::CreateReview review;
  review.rating = 9;
  EXPECT_EQ(error_text([&] { reviews_create(backend_, review); }),
            "Validation error: CHECK constraint failed: rating >= 1 AND rating <= 5");
  // The trigger aborts every insert into rewards, so even a default reward fails with the
  // trigger's own text.
  exec("CREATE TRIGGER closed BEFORE INSERT ON rewards BEGIN SELECT RAISE(ABORT, 'closed'); END");
  EXPECT_EQ(error_text([&] { loyalty_create_reward(backend_, core::CreateReward{}); }),
            "Validation error: closed");
  core::CreateSubscriptionPlan plan;
  plan.name = "Coffee";
  plan.code = "MONTHLY-COFFEE";
  // MONTHLY-COFFEE already exists in a fresh store, so the plan code collides with the unique
  // constraint.
  EXPECT_EQ(error_text([&] { subscriptions_create_plan(backend_, plan); }),
            "Database error: Insert error: UNIQUE constraint failed: subscription_plans.code");
  core::CreateSubscription sub;
  // With no plan id set, the plan cannot be found and the call reports Record not found.
  EXPECT_EQ(error_text([&] { subscriptions_subscribe(backend_, sub); }), "Record not found");
  sub.plan_id = backend_.subscriptions().get_plan_by_code("WEEKLY-MEALS")->id;
  // With a real plan but no matching customer row, the insert is refused by the foreign key
  // instead.
  EXPECT_EQ(error_text([&] { subscriptions_subscribe(backend_, sub); }),
            "Database error: Insert error: FOREIGN KEY constraint failed");
}

}  // namespace
}  // namespace veltrane::embedded
