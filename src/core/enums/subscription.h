/*
 * Declares the subscription model's plan, billing interval, subscription, billing cycle and event
 * enumerations, each with an EnumTraits table of texts and an EnumInfo. The writer choice varies:
 * PlanStatus and SubscriptionEventType set kNone, while the other three use the formatting writer.
 * Every table here keeps the exact parser.
 */
#pragma once

// Enumerations of the subscription model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class PlanStatus {
  kDraft,
  kActive,
  kArchived,
};

template <>
struct EnumTraits<PlanStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Draft", "draft"},
      {"Active", "active"},
      {"Archived", "archived"},
  };
  // PlanStatus chooses no writer, unlike its neighbours BillingInterval and SubscriptionStatus,
  // which both use the formatting writer.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::subscription::PlanStatus",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class BillingInterval {
  kWeekly,
  kBiweekly,
  kMonthly,
  kBimonthly,
  kQuarterly,
  kSemiannual,
  kAnnual,
  kCustom,
};

template <>
struct EnumTraits<BillingInterval> {
  // BillingInterval's second texts use hyphens ("bi-weekly", "semi-annual") rather than
  // underscores. Annual's second text is "yearly", with "annual" third, so that row does not
  // follow the lowercased-name pattern the other tables keep.
  static constexpr EnumVariant kVariants[] = {
      {"Weekly", "weekly"},
      {"Biweekly", "bi-weekly", "bi_weekly biweekly"},
      {"Monthly", "monthly"},
      {"Bimonthly", "bi-monthly", "bi_monthly bimonthly"},
      {"Quarterly", "quarterly"},
      {"Semiannual", "semi-annual", "semi_annual semiannual"},
      {"Annual", "yearly", "annual"},
      {"Custom", "custom"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::subscription::BillingInterval",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// kTrial is declared first, so it is this enum's zero value rather than kActive or kPending.
enum class SubscriptionStatus {
  kTrial,
  kActive,
  kPaused,
  kPastDue,
  kCancelled,
  kExpired,
  kPending,
};

template <>
struct EnumTraits<SubscriptionStatus> {
  // PastDue and Cancelled each add a second spelling: "pastdue" run together, and the one-l
  // "canceled".
  static constexpr EnumVariant kVariants[] = {
      {"Trial", "trial"},
      {"Active", "active"},
      {"Paused", "paused"},
      {"PastDue", "past_due", "pastdue"},
      {"Cancelled", "cancelled", "canceled"},
      {"Expired", "expired"},
      {"Pending", "pending"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::subscription::SubscriptionStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class BillingCycleStatus {
  kScheduled,
  kProcessing,
  kPaid,
  kFailed,
  kSkipped,
  kRefunded,
  kVoided,
};

template <>
struct EnumTraits<BillingCycleStatus> {
  // Billing cycle statuses are single words, so every row has just the bare name and one lowercase
  // text.
  static constexpr EnumVariant kVariants[] = {
      {"Scheduled", "scheduled"},
      {"Processing", "processing"},
      {"Paid", "paid"},
      {"Failed", "failed"},
      {"Skipped", "skipped"},
      {"Refunded", "refunded"},
      {"Voided", "voided"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::subscription::BillingCycleStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class SubscriptionEventType {
  kCreated,
  kActivated,
  kTrialStarted,
  kTrialEnded,
  kRenewed,
  kPaymentFailed,
  kPaymentRetrySucceeded,
  kPaused,
  kResumed,
  kSkipped,
  kCancelled,
  kExpired,
  kPlanChanged,
  kItemsModified,
  kQuantityChanged,
  kAddressUpdated,
  kPaymentMethodUpdated,
  kDiscountApplied,
  kDiscountRemoved,
  kRefunded,
};

template <>
struct EnumTraits<SubscriptionEventType> {
  // Twenty rows in enumerator order. Every multi-word event has both its snake_case text and a
  // run-together spelling, such as "payment_retry_succeeded" and "paymentretrysucceeded", and
  // Cancelled adds "canceled".
  static constexpr EnumVariant kVariants[] = {
      {"Created", "created"},
      {"Activated", "activated"},
      {"TrialStarted", "trial_started", "trialstarted"},
      {"TrialEnded", "trial_ended", "trialended"},
      {"Renewed", "renewed"},
      {"PaymentFailed", "payment_failed", "paymentfailed"},
      {"PaymentRetrySucceeded", "payment_retry_succeeded", "paymentretrysucceeded"},
      {"Paused", "paused"},
      {"Resumed", "resumed"},
      {"Skipped", "skipped"},
      {"Cancelled", "cancelled", "canceled"},
      {"Expired", "expired"},
      {"PlanChanged", "plan_changed", "planchanged"},
      {"ItemsModified", "items_modified", "itemsmodified"},
      {"QuantityChanged", "quantity_changed", "quantitychanged"},
      {"AddressUpdated", "address_updated", "addressupdated"},
      {"PaymentMethodUpdated", "payment_method_updated", "paymentmethodupdated"},
      {"DiscountApplied", "discount_applied", "discountapplied"},
      {"DiscountRemoved", "discount_removed", "discountremoved"},
      {"Refunded", "refunded"},
  };
  // Despite the full set of spellings above, the event type chooses no writer, as PlanStatus does.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::subscription::SubscriptionEventType",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
