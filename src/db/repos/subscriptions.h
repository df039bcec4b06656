// Subscription storage: plans and their items, subscriptions with their items, billing cycles
// and the subscription audit log. Rows are read by column position, and SQLite failures become
// DatabaseError prefixed by the step that failed ("Connection error: ", "Transaction error: ",
// "Insert error: ", "Update error: ", "Commit error: "; reads carry no prefix).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/subscription.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class SubscriptionRepository {
 public:
  explicit SubscriptionRepository(std::shared_ptr<ConnectionPool> pool,
                                  const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // A draft plan and its items, written in one transaction.
  core::SubscriptionPlan create_plan(const core::CreateSubscriptionPlan& input);
  // Plan lookups by id match the id hyphenated or as 32 hex digits (the seeded form).
  std::optional<core::SubscriptionPlan> get_plan(const base::Uuid& id);
  std::optional<core::SubscriptionPlan> get_plan_by_code(const std::string& code);
  // Newest first; 500 plans unless a limit (at most 1000) is given. The search matches
  // literally; the interval filter matches every stored spelling of the interval.
  std::vector<core::SubscriptionPlan> list_plans(const core::SubscriptionPlanFilter& filter);
  core::SubscriptionPlan update_plan(const base::Uuid& id,
                                     const core::UpdateSubscriptionPlan& input);
  core::SubscriptionPlan activate_plan(const base::Uuid& id);
  core::SubscriptionPlan archive_plan(const base::Uuid& id);

  // Subscribes a customer to an active plan: the subscription, its items, its first two
  // events and billing cycle 1 in one transaction.
  core::Subscription create(const core::CreateSubscription& input);
  std::optional<core::Subscription> get(const base::Uuid& id);
  std::optional<core::Subscription> get_by_number(const std::string& number);
  std::vector<core::Subscription> list(const core::SubscriptionFilter& filter);
  core::Subscription update(const base::Uuid& id, const core::UpdateSubscription& input);

  // Each reads the subscription, tests its status, updates it and records its event in one
  // transaction.
  core::Subscription cancel(const base::Uuid& id, const core::CancelSubscription& input);
  core::Subscription pause(const base::Uuid& id, const core::PauseSubscription& input);
  core::Subscription resume(const base::Uuid& id);

  core::BillingCycle create_billing_cycle(const core::CreateBillingCycle& input);
  std::optional<core::BillingCycle> get_billing_cycle(const base::Uuid& id);
  std::vector<core::BillingCycle> list_billing_cycles(const core::BillingCycleFilter& filter);
  core::BillingCycle update_billing_cycle_status(const base::Uuid& id,
                                                 core::BillingCycleStatus status);

  core::Subscription skip_next_cycle(const base::Uuid& id,
                                     const std::optional<std::string>& reason);
  core::SubscriptionEvent record_event(const base::Uuid& subscription_id,
                                       core::SubscriptionEventType type,
                                       const std::optional<std::string>& description);
  // Newest first; events of equal time newest inserted first.
  std::vector<core::SubscriptionEvent> list_events(const base::Uuid& subscription_id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

// The length of one billing period in seconds: fixed day counts, Custom by its own count
// (30 days when it has none).
int64_t interval_length_seconds(core::BillingInterval interval, std::optional<int32_t> custom_days);

// The code of a plan named `name`: its first 20 letters, digits and spaces upper-cased,
// trimmed, spaces as hyphens, then "-" and `n` as four digits ("PLAN-" and `n` when nothing is
// kept).
std::string generate_plan_code(std::string_view name, uint32_t n);

core::SubscriptionPlan read_plan_row(const Statement& row);
core::Subscription read_subscription_row(const Statement& row);
core::BillingCycle read_billing_cycle_row(const Statement& row);

}  // namespace veltrane::db
