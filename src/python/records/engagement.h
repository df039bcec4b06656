// Record classes of the engagement domains: gift cards and store credits with their ledgers
// (exact regime: amounts are decimal strings at their stored scale), reviews, wishlists,
// segments, loyalty programs, accounts and rewards, and subscriptions with their plans, billing
// cycles and events (float regime; their enums read as lower-cased variant names).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/gift_card.h"
#include "core/enums/loyalty.h"
#include "core/enums/review.h"
#include "core/enums/segment.h"
#include "core/enums/store_credit.h"
#include "core/enums/subscription.h"
#include "core/models/gift_card.h"
#include "core/models/loyalty.h"
#include "core/models/review.h"
#include "core/models/segment.h"
#include "core/models/store_credit.h"
#include "core/models/subscription.h"
#include "core/models/wishlist.h"
#include "core/money.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

// A default-built card is active, holds two separate Decimal balances and has every optional field
// empty, so it carries no expiry, recipient or message.
struct GiftCard {
  base::Uuid id;
  std::string code;
  base::Decimal initial_balance;
  base::Decimal current_balance;
  // The default parses "USD" and dereferences the result, so default construction relies on that
  // parse producing a value. StoreCredit, SubscriptionPlan, Subscription and BillingCycle use the
  // same default.
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  core::GiftCardStatus status = core::GiftCardStatus::kActive;
  std::optional<std::string> recipient_email;
  std::optional<std::string> sender_name;
  std::optional<std::string> message;
  std::optional<base::Timestamp> expires_at;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  // Because it is static, one class descriptor is shared by every GiftCard and must be defined
  // once outside the struct. Every record struct below has the same member.
  static ClassDef py_class;
};

// One ledger line of a gift card, linked only through gift_card_id rather than by holding the
// card. Nothing in this struct ties amount to balance_after, and a default-built line is typed
// kCharge.
struct GiftCardTransaction {
  base::Uuid id;
  base::Uuid gift_card_id;
  base::Decimal amount;
  base::Decimal balance_after;
  core::GiftCardTransactionType transaction_type = core::GiftCardTransactionType::kCharge;
  std::optional<std::string> reference_id;
  base::Timestamp created_at;
  static ClassDef py_class;
};

// Belongs to one customer through customer_id and, like GiftCard, keeps an original and a current
// Decimal balance. A default-built credit is active with reason kReturn.
struct StoreCredit {
  base::Uuid id;
  base::Uuid customer_id;
  base::Decimal original_balance;
  base::Decimal current_balance;
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  core::StoreCreditStatus status = core::StoreCreditStatus::kActive;
  core::StoreCreditReason reason = core::StoreCreditReason::kReturn;
  std::optional<std::string> reference_id;
  std::optional<std::string> note;
  std::optional<base::Timestamp> expires_at;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Ledger line of a store credit, linked through store_credit_id. A default-built line is typed
// kIssue.
struct StoreCreditTransaction {
  base::Uuid id;
  base::Uuid store_credit_id;
  base::Decimal amount;
  base::Decimal balance_after;
  core::StoreCreditTransactionType transaction_type = core::StoreCreditTransactionType::kIssue;
  std::optional<std::string> reference_id;
  base::Timestamp created_at;
  static ClassDef py_class;
};

struct Review {
  base::Uuid id;
  base::Uuid product_id;
  base::Uuid customer_id;
  // An unsigned byte, so it holds 0 to 255. The struct sets no narrower range, and a default-built
  // review has 0.
  std::uint8_t rating = 0;
  std::optional<std::string> title;
  std::optional<std::string> body;
  core::ReviewStatus status = core::ReviewStatus::kPending;
  bool verified_purchase = false;
  // Both counters are unsigned 32-bit values starting at 0, so they cannot go negative.
  std::uint32_t helpful_count = 0;
  std::uint32_t reported_count = 0;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Per-product aggregate that pairs a double average with a 64-bit review total.
struct ReviewSummary {
  base::Uuid product_id;
  double average_rating = 0.0;
  std::uint64_t total_reviews = 0;
  // The type does not fix the length of this vector of unsigned counts, and a default-built
  // summary has it empty.
  std::vector<std::uint32_t> rating_distribution;
  static ClassDef py_class;
};

// A product is named by Uuid but a variant by optional text. Quantity starts at 1, and because
// priority is an optional int, 0 is a real priority distinct from none.
struct WishlistItem {
  base::Uuid product_id;
  std::optional<std::string> variant_id;
  base::Timestamp added_at;
  std::optional<std::string> note;
  std::uint32_t quantity = 1;
  std::optional<std::int32_t> priority;
  static ClassDef py_class;
};

// Holds its items by value in a vector. A default-built wishlist is private and has no items.
struct Wishlist {
  base::Uuid id;
  base::Uuid customer_id;
  std::string name;
  bool is_public = false;
  std::vector<WishlistItem> items;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Field and value are both plain strings, and op defaults to kEq.
struct SegmentRule {
  std::string field;
  core::RuleOperator op = core::RuleOperator::kEq;
  std::string value;
  static ClassDef py_class;
};

// Rules are held by value. member_count is a stored 64-bit number, not derived from the rules
// here, and segment_type defaults to kStatic.
struct Segment {
  base::Uuid id;
  std::string name;
  std::optional<std::string> description;
  core::SegmentType segment_type = core::SegmentType::kStatic;
  std::vector<SegmentRule> rules;
  std::uint64_t member_count = 0;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct SegmentMembership {
  base::Uuid segment_id;
  base::Uuid customer_id;
  base::Timestamp joined_at;
  static ClassDef py_class;
};

// The threshold is signed 64-bit points, and a tier built without a multiplier keeps 1.0.
struct LoyaltyTier {
  std::string name;
  std::int64_t min_points = 0;
  double multiplier = 1.0;
  std::vector<std::string> perks;
  static ClassDef py_class;
};

// Owns its tiers in a vector. points_per_dollar is unsigned 32-bit and defaults to 1.
struct LoyaltyProgram {
  base::Uuid id;
  std::string name;
  std::optional<std::string> description;
  std::uint32_t points_per_dollar = 1;
  std::vector<LoyaltyTier> tiers;
  core::LoyaltyProgramStatus status = core::LoyaltyProgramStatus::kActive;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct LoyaltyAccount {
  base::Uuid id;
  base::Uuid customer_id;
  base::Uuid program_id;
  // Balances are signed 64-bit, so negative values can be represented. tier is plain text rather
  // than a reference to a LoyaltyTier.
  std::int64_t points_balance = 0;
  std::int64_t lifetime_points = 0;
  std::string tier;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct LoyaltyTransaction {
  base::Uuid id;
  base::Uuid account_id;
  // Signed, so this one field can carry point movements in either direction. The type defaults to
  // kEarn.
  std::int64_t points = 0;
  core::LoyaltyTransactionType transaction_type = core::LoyaltyTransactionType::kEarn;
  std::optional<std::string> reference_id;
  std::optional<std::string> description;
  base::Timestamp created_at;
  static ClassDef py_class;
};

struct Reward {
  base::Uuid id;
  base::Uuid program_id;
  std::string name;
  std::optional<std::string> description;
  std::int64_t points_cost = 0;
  core::RewardType reward_type = core::RewardType::kDiscount;
  // An optional Decimal, so a reward can exist with no monetary value. Rewards start active.
  std::optional<base::Decimal> value;
  bool is_active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct SubscriptionPlan {
  base::Uuid id;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  core::BillingInterval billing_interval = core::BillingInterval::kMonthly;
  // Signed 32-bit and paired with kMonthly, so a default plan has an interval of one month.
  // setup_fee is a separate Decimal, trial_days defaults to 0 and status to kDraft.
  std::int32_t billing_interval_count = 1;
  base::Decimal price;
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  base::Decimal setup_fee;
  std::int32_t trial_days = 0;
  core::PlanStatus status = core::PlanStatus::kDraft;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct Subscription {
  base::Uuid id;
  std::string subscription_number;
  base::Uuid customer_id;
  base::Uuid plan_id;
  core::SubscriptionStatus status = core::SubscriptionStatus::kPending;
  base::Timestamp current_period_start;
  base::Timestamp current_period_end;
  // The trial-end, cancellation and end times start empty, while the current period bounds are
  // always-present timestamps.
  std::optional<base::Timestamp> trial_ends_at;
  std::optional<base::Timestamp> cancelled_at;
  std::optional<base::Timestamp> ends_at;
  base::Decimal price;
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct BillingCycle {
  base::Uuid id;
  // A signed 32-bit number starting at 0. invoice_id is an optional Uuid, whereas payment_id is
  // optional text.
  std::int32_t cycle_number = 0;
  base::Uuid subscription_id;
  core::BillingCycleStatus status = core::BillingCycleStatus::kScheduled;
  base::Timestamp period_start;
  base::Timestamp period_end;
  base::Decimal total;
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  std::optional<std::string> payment_id;
  std::optional<base::Uuid> invoice_id;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct SubscriptionEvent {
  base::Uuid id;
  base::Uuid subscription_id;
  core::SubscriptionEventType event_type = core::SubscriptionEventType::kCreated;
  // Required text, unlike the optional descriptions elsewhere in this header.
  std::string description;
  base::Timestamp created_at;
  static ClassDef py_class;
};

// Each converter takes its core model by value, so a caller can move the model in and avoid
// copying its strings and vectors.
GiftCard gift_card_to_py(core::GiftCard card);
GiftCardTransaction gift_card_transaction_to_py(core::GiftCardTransaction transaction);
StoreCredit store_credit_to_py(core::StoreCredit credit);
StoreCreditTransaction store_credit_transaction_to_py(core::StoreCreditTransaction transaction);
Review review_to_py(core::Review review);
ReviewSummary review_summary_to_py(core::ReviewSummary summary);
WishlistItem wishlist_item_to_py(core::WishlistItem item);
Wishlist wishlist_to_py(core::Wishlist wishlist);
Segment segment_to_py(core::Segment segment);
SegmentMembership segment_membership_to_py(core::SegmentMembership membership);
LoyaltyProgram loyalty_program_to_py(core::LoyaltyProgram program);
LoyaltyAccount loyalty_account_to_py(core::LoyaltyAccount account);
LoyaltyTransaction loyalty_transaction_to_py(core::LoyaltyTransaction transaction);
Reward reward_to_py(core::Reward reward);
SubscriptionPlan subscription_plan_to_py(core::SubscriptionPlan plan);
Subscription subscription_to_py(core::Subscription subscription);
BillingCycle billing_cycle_to_py(core::BillingCycle cycle);
SubscriptionEvent subscription_event_to_py(core::SubscriptionEvent event);

}  // namespace veltrane::python
