/*
 * Exercises the subscription repository against a test database: plan creation and generated plan
 * codes, subscribing with or without a trial, how prices and first billing-cycle amounts are
 * derived, the lifecycle operations with their per-status refusals, billing-cycle status changes,
 * search, and how stored status text is read back. Each fixture test starts with one customer row
 * and the seeded plans, and builds plans, products and subscriptions through the helpers below.
 * The repository shares the fixture's clock_, so tests can compare times exactly and move time
 * forward between calls.
 */
#include "db/repos/subscriptions.h"


#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::SubscriptionStatus;

// One day in seconds; trial, period and skip lengths are checked as multiples of it.
constexpr int64_t kDay = 86400;

class SubscriptionsTest : public StoreTest {
 protected:
  // Built with the fixture's clock_, so created_at, period starts and billed_at equal clock_.now()
  // unless a test advances the clock in between.
  SubscriptionRepository repo_{db_.pool_handle(), clock_};
  base::Uuid customer_ = base::Uuid::new_v4();

  // Every subscription needs an existing customer; UnknownCustomerLeavesNothing relies on a random
  // id failing the foreign key instead.
  void SetUp() override {
    exec("INSERT INTO customers (id, email, first_name, last_name) VALUES ('" +
         customer_.to_string() + "', 'c@example.com', 'C', 'D')");
  }

  // The new id doubles as the slug so that repeated calls never collide on it.
  base::Uuid product() {
    const auto id = base::Uuid::new_v4();
    exec("INSERT INTO products (id, name, slug) VALUES ('" + id.to_string() + "', 'P', '" +
         id.to_string() + "')");
    return id;
  }

  core::CreateSubscriptionPlan plan_input(const char* price) {
    core::CreateSubscriptionPlan in;
    in.name = "Box";
    in.price = dec(price);
    return in;
  }

  // Plans are created as drafts and subscribing to a draft is refused, so tests that subscribe
  // activate the plan first.
  core::SubscriptionPlan active_plan(core::CreateSubscriptionPlan in) {
    return repo_.activate_plan(repo_.create_plan(in).id);
  }

  core::Subscription subscribe(const base::Uuid& plan, bool skip_trial = false) {
    core::CreateSubscription in;
    in.customer_id = customer_;
    in.plan_id = plan;
    in.skip_trial = skip_trial;
    return repo_.create(in);
  }

  // Leaving unit_price empty makes the item take a share of the plan price when subscribing; see
  // UnitPriceSharesThePriceAmongPlanItems.
  core::CreateSubscriptionPlanItem item(std::optional<const char*> unit_price, int32_t qty = 1) {
    core::CreateSubscriptionPlanItem i;
    i.product_id = product();
    i.sku = "SKU";
    i.name = "Item";
    i.quantity = qty;
    if (unit_price) i.unit_price = dec(*unit_price);
    return i;
  }

  // A new subscription has exactly one cycle; a different count fails the test here before the
  // element is read.
  core::BillingCycle first_cycle(const base::Uuid& subscription) {
    core::BillingCycleFilter f;
    f.subscription_id = subscription;
    auto cycles = repo_.list_billing_cycles(f);
    EXPECT_EQ(cycles.size(), 1u);
    return cycles.at(0);
  }

  // Sums the rows of all four tables a subscription writes to, so a result of 0 shows that a
  // refused create left nothing behind.
  int64_t rows_of_subscriptions() {
    return count(
        "SELECT (SELECT COUNT(*) FROM subscriptions) + (SELECT COUNT(*) FROM "
        "subscription_items) + (SELECT COUNT(*) FROM subscription_events) + (SELECT COUNT(*) "
        "FROM billing_cycles)");
  }
};

// The expected codes show the rules: words are uppercased and joined by hyphens, the number
// becomes a four-digit suffix keeping its low digits (123456 gives 3456), and PLAN is used when no
// usable characters remain.
TEST(PlanCodeTest, GeneratedCodes) {
  struct Case {
    std::string name;
    uint32_t n;
    const char* code;
  };
  const Case cases[] = {
      {"Monthly Coffee Box", 42, "MONTHLY-COFFEE-BOX-0042"},
      {"Premium Plan \xE2\x80\x94 Gold Edition 2024", 1234, "PREMIUM-PLAN--GOLD-E-1234"},
      {"!!!", 7, "PLAN-0007"},
      {"    ", 7, "PLAN-0007"},
      {"x", 42, "X-0042"},
      {"          abcdefghijklmnopqrst", 5, "ABCDEFGHIJ-0005"},
      {"stra\xC3\x9F"
       "e",
       123456, "STRASSE-3456"},
  };
  for (const auto& c : cases) EXPECT_EQ(generate_plan_code(c.name, c.n), c.code) << c.name;
}

// MONTHLY-COFFEE is already taken by a seeded plan, so the explicit code hits the unique
// constraint; once the code is cleared, one is generated from the name "Box".
TEST_F(SubscriptionsTest, PlanCodesAreUnique) {
  auto in = plan_input("10");
  in.code = "MONTHLY-COFFEE";
  EXPECT_EQ(error_text([&] { repo_.create_plan(in); }),
            "Database error: Insert error: UNIQUE constraint failed: subscription_plans.code");
  in.code.reset();
  const auto p = repo_.create_plan(in);
  EXPECT_TRUE(matches_form(p.code, "^BOX-[0-9]{4}$")) << p.code;
  // These checks record the defaults a plan gets when the input leaves the fields unset.
  EXPECT_EQ(p.status, core::PlanStatus::kDraft);
  EXPECT_EQ(p.trial_days, 0);
  EXPECT_TRUE(p.trial_requires_payment_method);
  EXPECT_EQ(p.currency.text(), "USD");
  in.price = dec("-0.01");
  EXPECT_EQ(error_text([&] { repo_.create_plan(in); }),
            "Invalid input: price - cannot be negative");
}

// Gives the shared helper the unique column, the expected code form, the collision message and a
// lambda that creates one plan per call.
TEST_F(SubscriptionsTest, ARepeatedPlanCodeIsDrawnAgain) {
  expect_repeated_number_drawn_again(
      "subscription_plans.code", "^BOX-[0-9]{4}$",
      "Database error: Insert error: UNIQUE constraint failed: subscription_plans.code",
      [&] { return repo_.create_plan(plan_input("10")).code; });
}

// The database starts with four seeded plans; exactly one of them bills annually.
TEST_F(SubscriptionsTest, SeedPlansCanBeListedReadAndSubscribedTo) {
  EXPECT_EQ(repo_.list_plans({}).size(), 4u);
  core::SubscriptionPlanFilter annual;
  annual.billing_interval = core::BillingInterval::kAnnual;
  const auto found = repo_.list_plans(annual);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].code, "ANNUAL-PRO");
  EXPECT_EQ(found[0].discount_percent->to_string(), "0.20");

  const auto coffee = *repo_.get_plan_by_code("MONTHLY-COFFEE");
  EXPECT_EQ(repo_.get_plan(coffee.id)->code, "MONTHLY-COFFEE");
  EXPECT_EQ(repo_.activate_plan(coffee.id).status, core::PlanStatus::kActive);
  const auto sub = subscribe(coffee.id);
  EXPECT_EQ(sub.plan_id, coffee.id);
  // The subscription takes the plan's price when the input gives none.
  EXPECT_EQ(sub.price.to_string(), "29.99");
  core::SubscriptionFilter by_plan;
  by_plan.plan_id = coffee.id;
  EXPECT_EQ(repo_.list(by_plan).size(), 1u);
}

// The seeded coffee plan has a 14-day trial, so the trial, the first period and the first billing
// date all end 14 days after the start.
TEST_F(SubscriptionsTest, TrialCreation) {
  const auto coffee = *repo_.get_plan_by_code("MONTHLY-COFFEE");
  const auto start = clock_.now();
  const auto sub = subscribe(coffee.id);
  EXPECT_TRUE(matches_form(sub.subscription_number, "^SUB-[0-9]{13}-[0-9A-F]{8}$"))
      << sub.subscription_number;
  EXPECT_EQ(sub.status, SubscriptionStatus::kTrial);
  EXPECT_EQ(sub.trial_ends_at, start.checked_add_seconds(14 * kDay));
  EXPECT_EQ(sub.current_period_end, *sub.trial_ends_at);
  EXPECT_EQ(sub.next_billing_date, sub.trial_ends_at);
  EXPECT_EQ(sub.created_at, sub.started_at);
  const auto events = repo_.list_events(sub.id);
  // list_events returns the newest first, so the trial event, written after creation, comes before
  // the creation event.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event_type, core::SubscriptionEventType::kTrialStarted);
  EXPECT_EQ(events[0].description, "Trial started, ends on 2025-03-15");
  EXPECT_EQ(events[1].description, "Subscription created");
  const auto cycle = first_cycle(sub.id);
  EXPECT_EQ(cycle.cycle_number, 1);
  EXPECT_EQ(cycle.period_start, start);
  EXPECT_EQ(cycle.period_end, sub.current_period_end);
}

// With skip_trial the subscription starts active and its first period runs the plan's 30 days.
TEST_F(SubscriptionsTest, CreationWithoutTrial) {
  const auto coffee = *repo_.get_plan_by_code("MONTHLY-COFFEE");
  const auto sub = subscribe(coffee.id, true);
  EXPECT_EQ(sub.status, SubscriptionStatus::kActive);
  EXPECT_FALSE(sub.trial_ends_at);
  EXPECT_EQ(sub.current_period_end, clock_.now().checked_add_seconds(30 * kDay));
  const auto events = repo_.list_events(sub.id);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event_type, core::SubscriptionEventType::kActivated);
  EXPECT_EQ(events[0].description, "Subscription activated");

  auto draft = repo_.create_plan(plan_input("5"));
  // The draft plan is refused by status, while an unknown plan id is reported as a missing record.
  EXPECT_EQ(error_text([&] { subscribe(draft.id); }), "Validation error: Plan is not active");
  EXPECT_EQ(error_text([&] { subscribe(base::Uuid::new_v4()); }), "Record not found");
}

// A plan price of 30 is shared over the three units of the two unpriced items, giving 10 each, so
// the quantity-2 line totals 20; the item priced at 4.50 keeps its own price.
TEST_F(SubscriptionsTest, UnitPriceSharesThePriceAmongPlanItems) {
  auto in = plan_input("30");
  in.items = {item({}, 2), item({}), item("4.50")};
  const auto plan = active_plan(in);
  const auto sub = subscribe(plan.id);
  ASSERT_EQ(sub.items.size(), 3u);
  EXPECT_EQ(sub.items[0].unit_price.to_string(), "10");
  EXPECT_EQ(sub.items[0].line_total.to_string(), "20");
  EXPECT_EQ(sub.items[2].unit_price.to_string(), "4.50");

  // Here the input supplies its own price and items in place of the plan's; the test expects a
  // unit price of 3 from them.
  core::CreateSubscription own;
  own.customer_id = customer_;
  own.plan_id = plan.id;
  own.price = dec("9");
  own.items = std::vector<core::CreateSubscriptionItem>{{product(), {}, "S", "N", 1, {}}};
  const auto given = repo_.create(own);
  ASSERT_EQ(given.items.size(), 1u);
  EXPECT_EQ(given.items[0].unit_price.to_string(), "3");
}

// The unknown customer fails on insert, and the row count shows that no partial subscription,
// items, events or cycle remain.
TEST_F(SubscriptionsTest, UnknownCustomerLeavesNothing) {
  auto in = plan_input("10");
  in.items = {item({})};
  const auto plan = active_plan(in);
  core::CreateSubscription sub;
  sub.customer_id = base::Uuid::new_v4();
  sub.plan_id = plan.id;
  EXPECT_EQ(error_text([&] { repo_.create(sub); }),
            "Database error: Insert error: FOREIGN KEY constraint failed");
  EXPECT_EQ(rows_of_subscriptions(), 0);
}

// The 10% discount on 29.99 gives 2.9990 and a total of 26.9910, with no tax.
TEST_F(SubscriptionsTest, CycleAmounts) {
  auto in = plan_input("29.99");
  in.items = {item({})};
  in.discount_percent = dec("0.10");
  const auto sub = subscribe(active_plan(in).id);
  const auto cycle = first_cycle(sub.id);
  EXPECT_EQ(cycle.subtotal.to_string(), "29.99");
  EXPECT_EQ(cycle.discount.to_string(), "2.9990");
  EXPECT_EQ(cycle.tax.to_string(), "0");
  EXPECT_EQ(cycle.total.to_string(), "26.9910");
  EXPECT_EQ(cycle.status, core::BillingCycleStatus::kScheduled);

  // Without items the subtotal is 0, and the fixed 5.00 discount does not push the total below 0.
  auto bare = plan_input("15");
  bare.code = "BARE";
  bare.discount_amount = dec("5.00");
  const auto empty = first_cycle(subscribe(active_plan(bare).id).id);
  EXPECT_EQ(empty.subtotal.to_string(), "0");
  EXPECT_EQ(empty.discount.to_string(), "5.00");
  EXPECT_EQ(empty.total.to_string(), "0");
}

// Both refusals happen before anything is written: a huge trial length overflows the date, and
// doubling a very large unit price overflows the amount.
TEST_F(SubscriptionsTest, OutOfRangeIsRefusedBeforeWriting) {
  auto far = plan_input("1");
  far.trial_days = 2000000000;
  const auto far_plan = active_plan(far);
  EXPECT_EQ(error_text([&] { subscribe(far_plan.id); }),
            "Validation error: Subscription date out of range");
  auto big = plan_input("1");
  big.code = "BIG";
  big.items = {item("79228162514264337593543950335", 2)};
  const auto big_plan = active_plan(big);
  EXPECT_EQ(error_text([&] { subscribe(big_plan.id); }),
            "Validation error: Subscription amount out of range");
  EXPECT_EQ(rows_of_subscriptions(), 0);
}

// For each status the subscription is forced into that status through update, then each operation
// is tried once; an accepted operation must add exactly one event and a refused one must add none.
TEST_F(SubscriptionsTest, LifecycleRefusals) {
  const auto plan = *repo_.get_plan_by_code("MONTHLY-COFFEE");
  const auto id = subscribe(plan.id, true).id;
  struct Op {
    const char* name;
    std::function<void()> run;
  };
  const Op ops[] = {
      {"cancel", [&] { repo_.cancel(id, {}); }},
      {"pause", [&] { repo_.pause(id, {}); }},
      {"resume", [&] { repo_.resume(id); }},
      {"skip", [&] { repo_.skip_next_cycle(id, {}); }},
  };
  // Per status: which of cancel, pause, resume and skip are accepted.
  const std::pair<SubscriptionStatus, std::array<bool, 4>> table[] = {
      {SubscriptionStatus::kTrial, {true, true, false, false}},
      {SubscriptionStatus::kActive, {true, true, false, true}},
      {SubscriptionStatus::kPaused, {true, false, true, false}},
      {SubscriptionStatus::kPastDue, {true, false, false, false}},
      {SubscriptionStatus::kCancelled, {false, false, false, false}},
      {SubscriptionStatus::kExpired, {false, false, false, false}},
      {SubscriptionStatus::kPending, {true, false, false, false}},
  };
  for (const auto& [status, accepted] : table) {
    for (size_t k = 0; k < 4; ++k) {
      core::UpdateSubscription set;
      set.status = status;
      repo_.update(id, set);
      const std::string text(core::enum_text(status));
      const std::string verb = ops[k].name;
      // Skip uses one fixed message for every status; the other operations name the verb and the
      // status text.
      const std::string refusal =
          verb == "skip"
              ? "Validation error: Can only skip billing for active subscriptions"
              : "Validation error: Cannot " + verb + " subscription in " + text + " status";
      const auto events = repo_.list_events(id).size();
      const std::string got = error_text(ops[k].run);
      if (accepted[k]) {
        EXPECT_EQ(got, "") << verb << " " << text;
        EXPECT_EQ(repo_.list_events(id).size(), events + 1);
      } else {
        EXPECT_EQ(got, refusal);
        EXPECT_EQ(repo_.list_events(id).size(), events);
      }
    }
  }
}

// Two skips move the next billing date forward two 30-day periods; a given reason becomes the
// newest event's description.
TEST_F(SubscriptionsTest, LifecycleWrites) {
  const auto plan = *repo_.get_plan_by_code("MONTHLY-COFFEE");
  auto sub = subscribe(plan.id, true);
  const auto d = *sub.next_billing_date;
  repo_.skip_next_cycle(sub.id, {});
  sub = repo_.skip_next_cycle(sub.id, std::string("away"));
  EXPECT_EQ(sub.next_billing_date, d.checked_add_seconds(60 * kDay));
  EXPECT_EQ(sub.current_period_end, *sub.next_billing_date);
  EXPECT_EQ(repo_.list_events(sub.id)[0].description, "away");

  // Advancing the clock separates the resume time from the creation time, so the new period start
  // can be checked against clock_.now().
  clock_.advance_seconds(100);
  core::PauseSubscription pause;
  pause.reason = "vacation";
  sub = repo_.pause(sub.id, pause);
  EXPECT_EQ(sub.status, SubscriptionStatus::kPaused);
  // Pausing clears the next billing date, and resuming starts a new period at the current time.
  EXPECT_FALSE(sub.next_billing_date);
  EXPECT_EQ(repo_.list_events(sub.id)[0].description, "Paused: vacation");
  sub = repo_.resume(sub.id);
  EXPECT_EQ(sub.current_period_start, clock_.now());
  EXPECT_EQ(sub.next_billing_date, clock_.now().checked_add_seconds(30 * kDay));

  // An immediate cancel ends the subscription at once with status expired, and the feedback is
  // stored as JSON in the event's data column.
  core::CancelSubscription cancel;
  cancel.immediate = true;
  cancel.feedback = "too much coffee";
  sub = repo_.cancel(sub.id, cancel);
  EXPECT_EQ(sub.status, SubscriptionStatus::kExpired);
  EXPECT_EQ(sub.ends_at, clock_.now());
  const auto last = repo_.list_events(sub.id)[0];
  EXPECT_EQ(last.event_type, core::SubscriptionEventType::kCancelled);
  EXPECT_EQ(last.description, "Cancelled by customer");
  EXPECT_EQ(text("SELECT data FROM subscription_events WHERE event_type = 'cancelled'"),
            R"({"feedback":"too much coffee"})");
  EXPECT_EQ(error_text([&] { repo_.resume(base::Uuid::new_v4()); }), "Record not found");
}

// The trigger aborts only the insert of a paused event; the status change must be rolled back with
// it, leaving the subscription active with its two creation events.
TEST_F(SubscriptionsTest, LifecycleChangeIsAtomic) {
  const auto plan = *repo_.get_plan_by_code("MONTHLY-COFFEE");
  const auto sub = subscribe(plan.id, true);
  exec(
      "CREATE TRIGGER no_pause_event BEFORE INSERT ON subscription_events WHEN NEW.event_type = "
      "'paused' BEGIN SELECT RAISE(ABORT, 'no events'); END");
  EXPECT_EQ(error_text([&] { repo_.pause(sub.id, {}); }),
            "Database error: Insert error: no events");
  EXPECT_EQ(repo_.get(sub.id)->status, SubscriptionStatus::kActive);
  EXPECT_EQ(repo_.list_events(sub.id).size(), 2u);
}

// The second item points at a missing product, so the whole plan, including the first item, must
// be rolled back.
TEST_F(SubscriptionsTest, PlanCreationIsAtomic) {
  auto in = plan_input("10");
  in.code = "TWO";
  in.items = {item({}), item({})};
  in.items->at(1).product_id = base::Uuid::new_v4();  // no such product
  EXPECT_EQ(error_text([&] { repo_.create_plan(in); }),
            "Database error: Insert error: FOREIGN KEY constraint failed");
  EXPECT_FALSE(repo_.get_plan_by_code("TWO"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM subscription_plan_items"), 0);
}

// Each failed status increments retry_count and sets billed_at to the current time; processing
// leaves billed_at at the last failure time, ten seconds earlier.
TEST_F(SubscriptionsTest, CycleStatusUpdates) {
  const auto plan = *repo_.get_plan_by_code("MONTHLY-COFFEE");
  const auto cycle = first_cycle(subscribe(plan.id).id);
  clock_.advance_seconds(10);
  auto c = repo_.update_billing_cycle_status(cycle.id, core::BillingCycleStatus::kFailed);
  clock_.advance_seconds(10);
  c = repo_.update_billing_cycle_status(cycle.id, core::BillingCycleStatus::kFailed);
  EXPECT_EQ(c.retry_count, 2);
  EXPECT_EQ(c.billed_at, clock_.now());
  clock_.advance_seconds(10);
  c = repo_.update_billing_cycle_status(cycle.id, core::BillingCycleStatus::kProcessing);
  EXPECT_EQ(c.billed_at, clock_.now().checked_add_seconds(-10));
  // Paid sets billed_at again, keeps the retry count and leaves no failure reason.
  c = repo_.update_billing_cycle_status(cycle.id, core::BillingCycleStatus::kPaid);
  EXPECT_EQ(c.retry_count, 2);
  EXPECT_EQ(c.billed_at, clock_.now());
  EXPECT_FALSE(c.failure_reason);
  EXPECT_EQ(error_text([&] {
              repo_.update_billing_cycle_status(base::Uuid::new_v4(),
                                                core::BillingCycleStatus::kPaid);
            }),
            "Record not found");
}

// The percent sign and underscore are matched as plain characters, so "50%" finds only "50% off"
// and "Co_fee" finds nothing. The search ignores letter case, since "coffee" finds exactly one
// plan.
TEST_F(SubscriptionsTest, SearchesMatchLiterally) {
  auto in = plan_input("1");
  in.name = "50% off";
  repo_.create_plan(in);
  in.name = "500 club";
  repo_.create_plan(in);
  core::SubscriptionPlanFilter f;
  f.search = "50%";
  ASSERT_EQ(repo_.list_plans(f).size(), 1u);
  f.search = "Co_fee";
  EXPECT_TRUE(repo_.list_plans(f).empty());
  f.search = "coffee";
  EXPECT_EQ(repo_.list_plans(f).size(), 1u);
}

// Several spellings of a stored status are read as the same value, while an unknown spelling fails
// with a conversion error.
TEST_F(SubscriptionsTest, StoredStatusSpellings) {
  const auto plan = *repo_.get_plan_by_code("WEEKLY-MEALS");
  const auto id = subscribe(plan.id).id;
  exec("UPDATE subscriptions SET status = 'CANCELED'");
  EXPECT_EQ(repo_.get(id)->status, SubscriptionStatus::kCancelled);
  exec("UPDATE subscriptions SET status = 'PastDue'");
  EXPECT_EQ(repo_.get(id)->status, SubscriptionStatus::kPastDue);
  exec("UPDATE subscriptions SET status = 'on_hold'");
  EXPECT_EQ(error_text([&] { repo_.list({}); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::subscription::SubscriptionStatus for subscription.status: "
            "'on_hold' - Matching variant not found");
  // Cancel reports the same conversion error as get, since it also has to read the stored status.
  EXPECT_EQ(error_text([&] { repo_.cancel(id, {}); }), error_text([&] { repo_.get(id); }));
}

}  // namespace
}  // namespace veltrane::db
