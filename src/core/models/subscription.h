// Subscription plans, subscriptions with their items, billing cycles and the audit log, and
// the model rules of their inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/json_value.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/subscription.h"
#include "core/errors.h"
#include "core/models/order.h"
#include "core/money.h"

namespace veltrane::core {

// Appends the problems of the given amounts (absent ones are not examined) after those the
// caller already collected: price, setup_fee and discount_amount must not be negative,
// discount_percent must lie in 0..1. The caller reports the first with first_field_violation.
std::vector<FieldViolation> validate_subscription_input(
    std::vector<FieldViolation> violations, const std::optional<base::Decimal>& price,
    const std::optional<base::Decimal>& setup_fee,
    const std::optional<base::Decimal>& discount_percent,
    const std::optional<base::Decimal>& discount_amount);

// A product that a plan bundles. Unlike SubscriptionItem, its unit_price may be absent.
struct SubscriptionPlanItem {
  base::Uuid id;
  base::Uuid plan_id;
  base::Uuid product_id;
  std::optional<base::Uuid> variant_id;
  std::string sku;
  std::string name;
  int32_t quantity = 1;
  // Optional bounds that sit beside the default quantity of 1; nothing in this type ties them to
  // it.
  std::optional<int32_t> min_quantity;
  std::optional<int32_t> max_quantity;
  bool is_required = true;
  std::optional<base::Decimal> unit_price;
};

struct SubscriptionPlan {
  base::Uuid id;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  PlanStatus status = PlanStatus::kDraft;
  BillingInterval billing_interval = BillingInterval::kMonthly;
  // Sits beside billing_interval; the same pairing appears on Subscription.
  std::optional<int32_t> custom_interval_days;
  base::Decimal price;
  std::optional<base::Decimal> setup_fee;
  CurrencyCode currency = *parse_currency_code("USD");
  // Defaults to 0, while trial_requires_payment_method defaults to true.
  int32_t trial_days = 0;
  bool trial_requires_payment_method = true;
  std::optional<int32_t> min_cycles;
  std::optional<int32_t> max_cycles;
  std::optional<base::Decimal> discount_percent;  // a fraction: 0.20 is twenty per cent
  // Both discounts may be set at once. validate_subscription_input only checks that each is
  // non-negative and that the percent lies in 0..1.
  std::optional<base::Decimal> discount_amount;
  std::optional<base::json::Value> metadata;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  std::vector<SubscriptionPlanItem> items;
};

struct CreateSubscriptionPlanItem {
  base::Uuid product_id;
  std::optional<base::Uuid> variant_id;
  std::string sku;
  std::string name;
  int32_t quantity = 1;
  std::optional<int32_t> min_quantity;
  std::optional<int32_t> max_quantity;
  std::optional<bool> is_required;
  std::optional<base::Decimal> unit_price;
};

// price is required but unchecked here; a negative value is only caught when passed through
// validate_subscription_input.
struct CreateSubscriptionPlan {
  std::optional<std::string> code;  // absent: generated from the name
  std::string name;
  std::optional<std::string> description;
  BillingInterval billing_interval = BillingInterval::kMonthly;
  std::optional<int32_t> custom_interval_days;
  base::Decimal price;
  std::optional<base::Decimal> setup_fee;
  // Optional here, whereas a stored plan always holds a currency (USD by default).
  std::optional<CurrencyCode> currency;
  std::optional<int32_t> trial_days;
  std::optional<bool> trial_requires_payment_method;
  std::optional<int32_t> min_cycles;
  std::optional<int32_t> max_cycles;
  std::optional<base::Decimal> discount_percent;
  std::optional<base::Decimal> discount_amount;
  std::optional<base::json::Value> metadata;
  // An absent list and an empty list are different values.
  std::optional<std::vector<CreateSubscriptionPlanItem>> items;
};

// Its price, setup_fee, discount_percent and discount_amount match the optional parameters of
// validate_subscription_input one for one.
struct UpdateSubscriptionPlan {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<PlanStatus> status;
  std::optional<base::Decimal> price;
  std::optional<base::Decimal> setup_fee;
  std::optional<int32_t> trial_days;
  std::optional<bool> trial_requires_payment_method;
  std::optional<int32_t> min_cycles;
  std::optional<int32_t> max_cycles;
  std::optional<base::Decimal> discount_percent;
  std::optional<base::Decimal> discount_amount;
  std::optional<base::json::Value> metadata;
};

struct SubscriptionPlanFilter {
  std::optional<std::string> search;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
  std::optional<PlanStatus> status;
  std::optional<BillingInterval> billing_interval;
};

// Unlike the plan item, both unit_price and line_total are always present.
struct SubscriptionItem {
  base::Uuid id;
  base::Uuid subscription_id;
  base::Uuid product_id;
  std::optional<base::Uuid> variant_id;
  std::string sku;
  std::string name;
  int32_t quantity = 1;
  base::Decimal unit_price;
  base::Decimal line_total;
};

// plan_name, billing_interval, custom_interval_days, price and currency are held on the
// subscription itself, so they are not read through plan_id.
struct Subscription {
  base::Uuid id;
  std::string subscription_number;
  base::Uuid customer_id;
  base::Uuid plan_id;
  std::string plan_name;
  // Starts as kPending, with billing_cycle_count and failed_payment_attempts at 0.
  SubscriptionStatus status = SubscriptionStatus::kPending;
  BillingInterval billing_interval = BillingInterval::kMonthly;
  std::optional<int32_t> custom_interval_days;
  base::Decimal price;
  CurrencyCode currency = *parse_currency_code("USD");
  std::optional<std::string> payment_method_id;
  base::Timestamp started_at;
  base::Timestamp current_period_start;
  base::Timestamp current_period_end;
  std::optional<base::Timestamp> next_billing_date;
  std::optional<base::Timestamp> trial_ends_at;
  std::optional<base::Timestamp> cancelled_at;
  std::optional<base::Timestamp> ends_at;
  std::optional<base::Timestamp> paused_at;
  std::optional<base::Timestamp> resume_at;
  int32_t billing_cycle_count = 0;
  int32_t failed_payment_attempts = 0;
  // Address is the type from core/models/order.h; either address may be absent.
  std::optional<Address> shipping_address;
  std::optional<Address> billing_address;
  // Same pair as on the plan; UpdateSubscription carries both, matching the discount parameters of
  // validate_subscription_input.
  std::optional<base::Decimal> discount_percent;
  std::optional<base::Decimal> discount_amount;
  std::optional<std::string> coupon_code;
  std::optional<base::json::Value> metadata;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  std::vector<SubscriptionItem> items;
};

struct CreateSubscriptionItem {
  base::Uuid product_id;
  std::optional<base::Uuid> variant_id;
  std::string sku;
  std::string name;
  int32_t quantity = 1;
  std::optional<base::Decimal> unit_price;
};

struct CreateSubscription {
  base::Uuid customer_id;
  base::Uuid plan_id;
  std::optional<std::vector<CreateSubscriptionItem>> items;  // absent: the plan's items
  std::optional<base::Decimal> price;                        // absent: the plan's price
  std::optional<base::Timestamp> start_date;                 // absent: now
  // Optional, so the request can leave it unset; a plain bool could not.
  std::optional<bool> skip_trial;
  std::optional<std::string> payment_method_id;
  std::optional<Address> shipping_address;
  std::optional<Address> billing_address;
  std::optional<std::string> coupon_code;
  std::optional<base::json::Value> metadata;
};

// Has no setup_fee, so a check through validate_subscription_input would pass nullopt for it.
struct UpdateSubscription {
  std::optional<SubscriptionStatus> status;
  std::optional<base::Decimal> price;
  std::optional<std::string> payment_method_id;
  std::optional<Address> shipping_address;
  std::optional<Address> billing_address;
  std::optional<base::Timestamp> next_billing_date;
  std::optional<base::Decimal> discount_percent;
  std::optional<base::Decimal> discount_amount;
  std::optional<std::string> coupon_code;
  std::optional<base::json::Value> metadata;
};

struct SubscriptionFilter {
  std::optional<base::Uuid> customer_id;
  std::optional<base::Uuid> plan_id;
  std::optional<SubscriptionStatus> status;
  // created_after and created_before can be combined into a window or used alone.
  std::optional<base::Timestamp> created_after;
  std::optional<base::Timestamp> created_before;
  std::optional<std::string> search;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

struct CancelSubscription {
  std::optional<bool> immediate;  // only a present true ends the subscription now
  // reason and feedback are free text, and both are optional.
  std::optional<std::string> reason;
  std::optional<std::string> feedback;
};

struct PauseSubscription {
  std::optional<std::string> reason;
  std::optional<base::Timestamp> resume_at;  // stored as given; nothing acts on it
};

// Starts as kScheduled with retry_count 0; subtotal, discount, tax and total are separate fields,
// each always present.
struct BillingCycle {
  base::Uuid id;
  base::Uuid subscription_id;
  // Defaults to 0 here, but to 1 in CreateBillingCycle.
  int32_t cycle_number = 0;
  BillingCycleStatus status = BillingCycleStatus::kScheduled;
  base::Timestamp period_start;
  base::Timestamp period_end;
  std::optional<base::Timestamp> billed_at;
  base::Decimal subtotal;
  base::Decimal discount;
  base::Decimal tax;
  base::Decimal total;
  CurrencyCode currency = *parse_currency_code("USD");
  std::optional<std::string> payment_id;
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> invoice_id;
  std::optional<std::string> failure_reason;
  int32_t retry_count = 0;
  // Present only when a retry is planned; it sits beside retry_count and failure_reason.
  std::optional<base::Timestamp> next_retry_at;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// Only the subscription, the cycle number and the period are given; status, amounts and currency
// take BillingCycle's defaults.
struct CreateBillingCycle {
  base::Uuid subscription_id;
  int32_t cycle_number = 1;
  base::Timestamp period_start;
  base::Timestamp period_end;
};

struct BillingCycleFilter {
  std::optional<base::Uuid> subscription_id;
  std::optional<BillingCycleStatus> status;
  std::optional<base::Timestamp> from_date;
  std::optional<base::Timestamp> to_date;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

// One audit entry per change. data holds optional JSON details, and triggered_by is optional text.
struct SubscriptionEvent {
  base::Uuid id;
  base::Uuid subscription_id;
  SubscriptionEventType event_type = SubscriptionEventType::kCreated;
  std::string description;
  std::optional<base::json::Value> data;
  std::optional<std::string> triggered_by;
  base::Timestamp created_at;
};

}  // namespace veltrane::core
