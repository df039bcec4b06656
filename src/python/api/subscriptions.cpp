/*
 * Binds the Subscriptions Python class: each function turns Python arguments into a domain input
 * or filter, calls the store's backend, and converts what comes back with the matching *_to_py
 * converter. Plans and subscriptions are created through the embedded facade; reads, listings and
 * state changes go straight to the backend's subscriptions repository. Interval and status text is
 * matched case-insensitively by local parsers. The plan parsers refuse unknown text, while the
 * subscription and billing-cycle filters fall back to a default status. The method table at the
 * end pairs each function with its Python signature docstring and a short action text, and the
 * class definition registers that table.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "db/backend.h"
#include "db/repos/subscriptions.h"
#include "embedded/facade/engagement.h"
#include "python/api/engagement.h"
#include "python/binding/frame.h"
#include "python/records/engagement.h"
#include "python/values/amount.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Reads an ID argument with an empty name, where customer, plan and subscription IDs in create and
// filter calls pass their own name to parse_uuid_arg; used for every plain "id" argument and for
// get_events.
base::Uuid any_id(const std::string& text) {
  return parse_uuid_arg(text, "", UuidFault::kOmitted);
}

// The interval names a plan reads back with ("annual", "biweekly") and "yearly"; the stored
// spellings "bi-weekly" and "semi-annual", and intervals a plan cannot be created with, are
// refused with the caller's text.
core::BillingInterval parse_billing_interval(const std::string& text) {
  // Lowering first makes "Monthly" and "MONTHLY" match the same branch, yet the error below quotes
  // the caller's original text, e.g. "Semi-Annual" lowers to "semi-annual", matches no branch and
  // is refused as "Invalid billing interval: Semi-Annual".
  const std::string lower = base::to_lower(text);
  if (lower == "weekly") return core::BillingInterval::kWeekly;
  if (lower == "biweekly") return core::BillingInterval::kBiweekly;
  if (lower == "monthly") return core::BillingInterval::kMonthly;
  if (lower == "quarterly") return core::BillingInterval::kQuarterly;
  // Two spellings reach one interval: "Yearly" lowers to "yearly" and gives kAnnual, just as
  // "annual" does.
  if (lower == "annual" || lower == "yearly") return core::BillingInterval::kAnnual;
  throw ArgumentError("Invalid billing interval: " + text);
}

// Strict like the interval parser, but its error carries no copy of the caller's text.
core::PlanStatus plan_status(const std::string& text) {
  const std::string lower = base::to_lower(text);
  if (lower == "draft") return core::PlanStatus::kDraft;
  if (lower == "active") return core::PlanStatus::kActive;
  if (lower == "archived") return core::PlanStatus::kArchived;
  throw ArgumentError("Invalid plan status");
}

// The lenient filter: American spellings and the read-back names are understood, and any other
// text selects active subscriptions.
core::SubscriptionStatus subscription_status_filter(const std::string& text) {
  // Example: "Canceled" lowers to "canceled" and selects kCancelled; a typo such as "activ" raises
  // nothing and filters to kActive, as does "active" itself, which no branch names.
  const std::string lower = base::to_lower(text);
  if (lower == "trial" || lower == "trialing") return core::SubscriptionStatus::kTrial;
  if (lower == "paused") return core::SubscriptionStatus::kPaused;
  if (lower == "past_due" || lower == "pastdue") return core::SubscriptionStatus::kPastDue;
  if (lower == "cancelled" || lower == "canceled") return core::SubscriptionStatus::kCancelled;
  if (lower == "expired") return core::SubscriptionStatus::kExpired;
  if (lower == "pending") return core::SubscriptionStatus::kPending;
  return core::SubscriptionStatus::kActive;
}

// The lenient cycle filter: "pending" and any unknown text select scheduled cycles.
core::BillingCycleStatus cycle_status_filter(const std::string& text) {
  const std::string lower = base::to_lower(text);
  // Compares the lowered text with each listed status's own enum_text, so the accepted spellings
  // are exactly those texts; kScheduled is not in the list and is reached only by the fallback.
  for (auto status : {core::BillingCycleStatus::kProcessing, core::BillingCycleStatus::kPaid,
                      core::BillingCycleStatus::kFailed, core::BillingCycleStatus::kSkipped,
                      core::BillingCycleStatus::kRefunded, core::BillingCycleStatus::kVoided}) {
    if (lower == core::enum_text(status)) return status;
  }
  return core::BillingCycleStatus::kScheduled;
}

// Asks the store's backend for its subscriptions repository anew on every call and returns it by
// value; no repository is kept between calls.
db::SubscriptionRepository repo(const Subscriptions& api) {
  return api.store().backend().subscriptions();
}

// ---- Plans -------------------------------------------------------------------------------------

// A given interval count is kept as the plan's custom day count; plans read back a count of 1.
SubscriptionPlan create_plan(const Subscriptions& api, std::string code, std::string name,
                             Amount price, std::optional<std::string> billing_interval,
                             std::optional<std::int32_t> billing_interval_count,
                             std::optional<std::string> description,
                             std::optional<std::string> currency, std::optional<Amount> setup_fee,
                             std::optional<std::int32_t> trial_days) {
  // Arguments are converted in this order, so with several bad arguments the interval error is the
  // one raised, and nothing reaches the facade until all have converted; an omitted interval
  // leaves the default of CreateSubscriptionPlan.
  core::CreateSubscriptionPlan input;
  if (billing_interval) input.billing_interval = parse_billing_interval(*billing_interval);
  // The price arrives as a Python float and is turned into a decimal here, under the name "price"
  // for its error.
  input.price = decimal_from_py_float(price, "price");
  // Without a currency the code "USD" is parsed and dereferenced directly, which relies on
  // parse_currency_code accepting it.
  input.currency = currency ? parse_currency_arg(*currency, CurrencyRefusal::kBare)
                            : *core::parse_currency_code("USD");
  input.setup_fee = opt_decimal_from_py_float(setup_fee, "setup_fee");
  input.code = std::move(code);
  input.name = std::move(name);
  input.description = std::move(description);
  input.custom_interval_days = billing_interval_count;
  input.trial_days = trial_days;
  // Creation goes through the embedded facade with the backend, not through the repository that
  // the other plan calls use.
  return subscription_plan_to_py(embedded::subscriptions_create_plan(api.store().backend(), input));
}

// optional_to_py maps an empty repository result to an empty optional, which Python sees as None
// rather than an error.
std::optional<SubscriptionPlan> get_plan(const Subscriptions& api, std::string id) {
  return optional_to_py<SubscriptionPlan>(repo(api).get_plan(any_id(id)), &subscription_plan_to_py);
}

std::vector<SubscriptionPlan> list_plans(const Subscriptions& api,
                                         std::optional<std::string> status,
                                         std::optional<std::string> billing_interval,
                                         std::optional<std::uint32_t> limit,
                                         std::optional<std::uint32_t> offset) {
  // limit and offset are copied as given; None leaves each of them unset in the filter.
  core::SubscriptionPlanFilter filter;
  // Filters read intervals with the same strict parser as create_plan, so an unknown interval
  // raises here instead of being ignored.
  if (billing_interval) filter.billing_interval = parse_billing_interval(*billing_interval);
  if (status) filter.status = plan_status(*status);
  filter.limit = limit;
  filter.offset = offset;
  return each_to_py<SubscriptionPlan>(repo(api).list_plans(filter), &subscription_plan_to_py);
}

// Activation and archiving take only the ID; the repository's returned plan is converted back for
// Python.
SubscriptionPlan activate_plan(const Subscriptions& api, std::string id) {
  return subscription_plan_to_py(repo(api).activate_plan(any_id(id)));
}

SubscriptionPlan archive_plan(const Subscriptions& api, std::string id) {
  return subscription_plan_to_py(repo(api).archive_plan(any_id(id)));
}

// ---- Subscriptions -----------------------------------------------------------------------------

Subscription subscribe(const Subscriptions& api, std::string customer_id, std::string plan_id,
                       std::optional<bool> skip_trial, std::optional<Amount> price) {
  // Both IDs are required and are parsed with their argument names; the price override and
  // skip_trial stay empty when omitted.
  core::CreateSubscription input;
  input.customer_id = parse_uuid_arg(customer_id, "customer", UuidFault::kOmitted);
  input.plan_id = parse_uuid_arg(plan_id, "plan", UuidFault::kOmitted);
  // A given price goes through the same float-to-decimal conversion as a plan price.
  input.price = opt_decimal_from_py_float(price, "price");
  input.skip_trial = skip_trial;
  // Like create_plan, subscribing is done by the embedded facade, not by the repository.
  return subscription_to_py(embedded::subscriptions_subscribe(api.store().backend(), input));
}

std::optional<Subscription> get(const Subscriptions& api, std::string id) {
  return optional_to_py<Subscription>(repo(api).get(any_id(id)), &subscription_to_py);
}

// The number is handed to the repository as typed, with no parsing or case folding.
std::optional<Subscription> get_by_number(const Subscriptions& api, std::string number) {
  return optional_to_py<Subscription>(repo(api).get_by_number(number), &subscription_to_py);
}

std::vector<Subscription> list(const Subscriptions& api, std::optional<std::string> customer_id,
                               std::optional<std::string> plan_id,
                               std::optional<std::string> status,
                               std::optional<std::uint32_t> limit,
                               std::optional<std::uint32_t> offset) {
  // Each filter field is set only when its argument is given, so omitted arguments leave that
  // field unset.
  core::SubscriptionFilter filter;
  if (customer_id)
    filter.customer_id = parse_uuid_arg(*customer_id, "customer", UuidFault::kOmitted);
  if (plan_id) filter.plan_id = parse_uuid_arg(*plan_id, "plan", UuidFault::kOmitted);
  // Uses the lenient filter: an unknown status text selects active subscriptions instead of
  // raising.
  if (status) filter.status = subscription_status_filter(*status);
  filter.limit = limit;
  filter.offset = offset;
  return each_to_py<Subscription>(repo(api).list(filter), &subscription_to_py);
}

Subscription pause(const Subscriptions& api, std::string id, std::optional<std::string> reason) {
  // The ID is parsed before the input is built, so a malformed ID raises before the reason is
  // moved.
  const base::Uuid key = any_id(id);
  core::PauseSubscription input;
  input.reason = std::move(reason);
  return subscription_to_py(repo(api).pause(key, input));
}

Subscription resume(const Subscriptions& api, std::string id) {
  return subscription_to_py(repo(api).resume(any_id(id)));
}

Subscription cancel(const Subscriptions& api, std::string id, std::optional<bool> immediate,
                    std::optional<std::string> reason) {
  // immediate and reason are passed through as optionals; how an empty immediate is read is left
  // to the repository.
  const base::Uuid key = any_id(id);
  core::CancelSubscription input;
  input.immediate = immediate;
  input.reason = std::move(reason);
  return subscription_to_py(repo(api).cancel(key, input));
}

Subscription skip_next_cycle(const Subscriptions& api, std::string id,
                             std::optional<std::string> reason) {
  const base::Uuid key = any_id(id);
  // The reason goes to the repository as an optional string, with no input struct as pause and
  // cancel use.
  return subscription_to_py(repo(api).skip_next_cycle(key, reason));
}

// ---- Billing cycles and events -----------------------------------------------------------------

std::vector<BillingCycle> list_billing_cycles(const Subscriptions& api,
                                              std::optional<std::string> subscription_id,
                                              std::optional<std::string> status,
                                              std::optional<std::uint32_t> limit,
                                              std::optional<std::uint32_t> offset) {
  core::BillingCycleFilter filter;
  // The subscription ID filter is parsed under its own name only when given.
  if (subscription_id) {
    filter.subscription_id = parse_uuid_arg(*subscription_id, "subscription", UuidFault::kOmitted);
  }
  // The cycle status uses the lenient filter: unknown text selects scheduled cycles rather than
  // raising.
  if (status) filter.status = cycle_status_filter(*status);
  filter.limit = limit;
  filter.offset = offset;
  return each_to_py<BillingCycle>(repo(api).list_billing_cycles(filter), &billing_cycle_to_py);
}

std::optional<BillingCycle> get_billing_cycle(const Subscriptions& api, std::string id) {
  return optional_to_py<BillingCycle>(repo(api).get_billing_cycle(any_id(id)),
                                      &billing_cycle_to_py);
}

// The repository's events for one subscription are converted one by one, keeping their order.
std::vector<SubscriptionEvent> get_events(const Subscriptions& api, std::string subscription_id) {
  return each_to_py<SubscriptionEvent>(repo(api).list_events(any_id(subscription_id)),
                                       &subscription_event_to_py);
}

// Each entry's docstring starts with the Python signature and "--" before a blank line, the
// convention CPython reads as the text signature; get and get_by_number share the action text "get
// subscription".
constexpr MethodDef kSubscriptionsMethods[] = {
    api_method<&create_plan,
               "create_plan($self, code, name, price, billing_interval=None, "
               "billing_interval_count=None, description=None, currency=None, setup_fee=None, "
               "trial_days=None)\n--\n\n"
               "Create a subscription plan.",
               "create plan">(),
    api_method<&get_plan, "get_plan($self, id)\n--\n\nGet a subscription plan by ID.",
               "get plan">(),
    api_method<&list_plans,
               "list_plans($self, status=None, billing_interval=None, limit=None, "
               "offset=None)\n--\n\n"
               "List all subscription plans.",
               "list plans">(),
    api_method<&activate_plan, "activate_plan($self, id)\n--\n\nActivate a subscription plan.",
               "activate plan">(),
    api_method<&archive_plan, "archive_plan($self, id)\n--\n\nArchive a subscription plan.",
               "archive plan">(),
    api_method<&subscribe,
               "subscribe($self, customer_id, plan_id, skip_trial=None, price=None)\n--\n\n"
               "Subscribe a customer to a plan.",
               "create subscription">(),
    api_method<&get, "get($self, id)\n--\n\nGet a subscription by ID.", "get subscription">(),
    api_method<&get_by_number, "get_by_number($self, number)\n--\n\nGet a subscription by number.",
               "get subscription">(),
    api_method<&list,
               "list($self, customer_id=None, plan_id=None, status=None, limit=None, "
               "offset=None)\n--\n\n"
               "List subscriptions.",
               "list subscriptions">(),
    api_method<&pause, "pause($self, id, reason=None)\n--\n\nPause a subscription.",
               "pause subscription">(),
    api_method<&resume, "resume($self, id)\n--\n\nResume a paused subscription.",
               "resume subscription">(),
    api_method<&cancel,
               "cancel($self, id, immediate=None, reason=None)\n--\n\nCancel a subscription.",
               "cancel subscription">(),
    api_method<&skip_next_cycle,
               "skip_next_cycle($self, id, reason=None)\n--\n\nSkip the next billing cycle.",
               "skip billing cycle">(),
    api_method<&list_billing_cycles,
               "list_billing_cycles($self, subscription_id=None, status=None, limit=None, "
               "offset=None)\n--\n\n"
               "List billing cycles.",
               "list billing cycles">(),
    api_method<&get_billing_cycle, "get_billing_cycle($self, id)\n--\n\nGet a billing cycle by ID.",
               "get billing cycle">(),
    api_method<&get_events,
               "get_events($self, subscription_id)\n--\n\nGet events for a subscription.",
               "get events">(),
};

}  // namespace

// Built at compile time from the table above; constinit requires module_made_class to be usable in
// a constant expression.
constinit ClassDef Subscriptions::py_class = module_made_class<Subscriptions>(
    "Subscriptions", "Subscriptions API for subscription management.", kSubscriptionsMethods);

}  // namespace veltrane::python
