/*
 * Defines the Python classes for gift cards, store credit, reviews, wishlists, customer segments,
 * loyalty programs, rewards and subscriptions, along with converters that turn core models into
 * these records. Each class is a FieldDef table passed to record_class, and each table decides how
 * a member reads in Python. Gift card, store credit and reward amounts read as exact decimal
 * strings, while subscription prices and billing totals read as floats. Enums read as text, or in
 * the kLowerName style for the subscription family. Converters take the core model by value, move
 * strings and nested lists into the record, and convert some integer counts to the widths the
 * records use. Nested records are rebuilt one element at a time inside their parent's converter.
 */
#include "python/records/engagement.h"

#include <utility>

#include "python/binding/classes.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

// Two enum styles are in use. kText serves most records, and kLowerName serves the subscription
// plan, subscription, billing cycle and subscription event records. Changing either alias changes
// the Python strings for every attribute that uses it.
template <class E>
using Text = form::Enum<E, EnumStyle::kText>;
template <class E>
using LowerName = form::Enum<E, EnumStyle::kLowerName>;
using Exact = form::DecimalText;
using Float = form::DecimalFloat;

// Shared docstring for exact-decimal attributes; the store credit transaction amount uses its own
// text to explain the sign.
constexpr const char kExactDoc[] = "Exact decimal string";

// Both balances read as exact decimal strings rather than floats, unlike the subscription prices
// further down.
constexpr FieldDef kGiftCardFields[] = {
    field<&GiftCard::id>("id"),
    field<&GiftCard::code>("code"),
    field<&GiftCard::initial_balance, Exact>("initial_balance", kExactDoc),
    field<&GiftCard::current_balance, Exact>("current_balance", kExactDoc),
    field<&GiftCard::currency>("currency"),
    field<&GiftCard::status, Text<core::GiftCardStatus>>("status"),
    field<&GiftCard::recipient_email>("recipient_email"),
    field<&GiftCard::sender_name>("sender_name"),
    field<&GiftCard::message>("message"),
    field<&GiftCard::expires_at>("expires_at"),
    field<&GiftCard::created_at>("created_at"),
    field<&GiftCard::updated_at>("updated_at"),
};

constexpr FieldDef kGiftCardTransactionFields[] = {
    field<&GiftCardTransaction::id>("id"),
    field<&GiftCardTransaction::gift_card_id>("gift_card_id"),
    field<&GiftCardTransaction::amount, Exact>("amount", kExactDoc),
    field<&GiftCardTransaction::balance_after, Exact>("balance_after", kExactDoc),
    field<&GiftCardTransaction::transaction_type, Text<core::GiftCardTransactionType>>(
        "transaction_type"),
    field<&GiftCardTransaction::reference_id>("reference_id"),
    field<&GiftCardTransaction::created_at>("created_at"),
};

constexpr FieldDef kStoreCreditFields[] = {
    field<&StoreCredit::id>("id"),
    field<&StoreCredit::customer_id>("customer_id"),
    field<&StoreCredit::original_balance, Exact>("original_balance", kExactDoc),
    field<&StoreCredit::current_balance, Exact>("current_balance", kExactDoc),
    field<&StoreCredit::currency>("currency"),
    field<&StoreCredit::status, Text<core::StoreCreditStatus>>("status"),
    field<&StoreCredit::reason, Text<core::StoreCreditReason>>("reason"),
    field<&StoreCredit::reference_id>("reference_id"),
    field<&StoreCredit::note>("note"),
    field<&StoreCredit::expires_at>("expires_at"),
    field<&StoreCredit::created_at>("created_at"),
    field<&StoreCredit::updated_at>("updated_at"),
};

// Only amount gets its own docstring, which states its sign convention.
constexpr FieldDef kStoreCreditTransactionFields[] = {
    field<&StoreCreditTransaction::id>("id"),
    field<&StoreCreditTransaction::store_credit_id>("store_credit_id"),
    field<&StoreCreditTransaction::amount, Exact>(
        "amount", "Exact decimal string (positive = credit, negative = debit)"),
    field<&StoreCreditTransaction::balance_after, Exact>("balance_after", kExactDoc),
    field<&StoreCreditTransaction::transaction_type, Text<core::StoreCreditTransactionType>>(
        "transaction_type"),
    field<&StoreCreditTransaction::reference_id>("reference_id"),
    field<&StoreCreditTransaction::created_at>("created_at"),
};

constexpr FieldDef kReviewFields[] = {
    field<&Review::id>("id"),
    field<&Review::product_id>("product_id"),
    field<&Review::customer_id>("customer_id"),
    field<&Review::rating>("rating"),
    field<&Review::title>("title"),
    field<&Review::body>("body"),
    field<&Review::status, Text<core::ReviewStatus>>("status"),
    field<&Review::verified_purchase>("verified_purchase"),
    field<&Review::helpful_count>("helpful_count"),
    field<&Review::reported_count>("reported_count"),
    field<&Review::created_at>("created_at"),
    field<&Review::updated_at>("updated_at"),
};

// average_rating passes through in its own type. total_reviews and rating_distribution hold the
// converted counts built by review_summary_to_py.
constexpr FieldDef kReviewSummaryFields[] = {
    field<&ReviewSummary::product_id>("product_id"),
    field<&ReviewSummary::average_rating>("average_rating"),
    field<&ReviewSummary::total_reviews>("total_reviews"),
    field<&ReviewSummary::rating_distribution>("rating_distribution",
                                               "Counts for 1..5 stars (index 0 = 1 star)"),
};

// The note attribute is filled from the core item's notes member in wishlist_item_to_py.
constexpr FieldDef kWishlistItemFields[] = {
    field<&WishlistItem::product_id>("product_id"), field<&WishlistItem::variant_id>("variant_id"),
    field<&WishlistItem::added_at>("added_at"),     field<&WishlistItem::note>("note"),
    field<&WishlistItem::quantity>("quantity"),     field<&WishlistItem::priority>("priority"),
};

// items exposes the nested WishlistItem records built one by one in wishlist_to_py.
constexpr FieldDef kWishlistFields[] = {
    field<&Wishlist::id>("id"),
    field<&Wishlist::customer_id>("customer_id"),
    field<&Wishlist::name>("name"),
    field<&Wishlist::is_public>("is_public"),
    field<&Wishlist::items>("items"),
    field<&Wishlist::created_at>("created_at"),
    field<&Wishlist::updated_at>("updated_at"),
};

// The C++ member is named op because operator is a reserved word in C++; Python still sees the
// attribute as operator.
constexpr FieldDef kSegmentRuleFields[] = {
    field<&SegmentRule::field>("field"),
    field<&SegmentRule::op, Text<core::RuleOperator>>("operator"),
    field<&SegmentRule::value>("value"),
};

constexpr FieldDef kSegmentFields[] = {
    field<&Segment::id>("id"),
    field<&Segment::name>("name"),
    field<&Segment::description>("description"),
    field<&Segment::segment_type, Text<core::SegmentType>>("segment_type"),
    field<&Segment::rules>("rules"),
    field<&Segment::member_count>("member_count"),
    field<&Segment::created_at>("created_at"),
    field<&Segment::updated_at>("updated_at"),
};

constexpr FieldDef kSegmentMembershipFields[] = {
    field<&SegmentMembership::segment_id>("segment_id"),
    field<&SegmentMembership::customer_id>("customer_id"),
    field<&SegmentMembership::joined_at>("joined_at"),
};

// min_points holds the std::int64_t value the converter produces, and multiplier is passed through
// unchanged.
constexpr FieldDef kLoyaltyTierFields[] = {
    field<&LoyaltyTier::name>("name"),
    field<&LoyaltyTier::min_points>("min_points"),
    field<&LoyaltyTier::multiplier>("multiplier"),
    field<&LoyaltyTier::perks>("perks"),
};

constexpr FieldDef kLoyaltyProgramFields[] = {
    field<&LoyaltyProgram::id>("id"),
    field<&LoyaltyProgram::name>("name"),
    field<&LoyaltyProgram::description>("description"),
    field<&LoyaltyProgram::points_per_dollar>("points_per_dollar"),
    field<&LoyaltyProgram::tiers>("tiers"),
    field<&LoyaltyProgram::status, Text<core::LoyaltyProgramStatus>>("status"),
    field<&LoyaltyProgram::created_at>("created_at"),
    field<&LoyaltyProgram::updated_at>("updated_at"),
};

constexpr FieldDef kLoyaltyAccountFields[] = {
    field<&LoyaltyAccount::id>("id"),
    field<&LoyaltyAccount::customer_id>("customer_id"),
    field<&LoyaltyAccount::program_id>("program_id"),
    field<&LoyaltyAccount::points_balance>("points_balance"),
    field<&LoyaltyAccount::lifetime_points>("lifetime_points"),
    field<&LoyaltyAccount::tier>("tier"),
    field<&LoyaltyAccount::created_at>("created_at"),
    field<&LoyaltyAccount::updated_at>("updated_at"),
};

constexpr FieldDef kLoyaltyTransactionFields[] = {
    field<&LoyaltyTransaction::id>("id"),
    field<&LoyaltyTransaction::account_id>("account_id"),
    field<&LoyaltyTransaction::points>("points"),
    field<&LoyaltyTransaction::transaction_type, Text<core::LoyaltyTransactionType>>(
        "transaction_type"),
    field<&LoyaltyTransaction::reference_id>("reference_id"),
    field<&LoyaltyTransaction::description>("description"),
    field<&LoyaltyTransaction::created_at>("created_at"),
};

// form::Optional wraps the exact-string form around an optional member, so, as the docstring says,
// a decimal string appears only when a value is set.
constexpr FieldDef kRewardFields[] = {
    field<&Reward::id>("id"),
    field<&Reward::program_id>("program_id"),
    field<&Reward::name>("name"),
    field<&Reward::description>("description"),
    field<&Reward::points_cost>("points_cost"),
    field<&Reward::reward_type, Text<core::RewardType>>("reward_type"),
    field<&Reward::value, form::Optional<Exact>>("value", "Exact decimal string, if set"),
    field<&Reward::is_active>("is_active"),
    field<&Reward::created_at>("created_at"),
    field<&Reward::updated_at>("updated_at"),
};

// price and setup_fee read as floats, not exact strings. billing_interval_count is exposed, but
// subscription_plan_to_py always fills it with 1.
constexpr FieldDef kSubscriptionPlanFields[] = {
    field<&SubscriptionPlan::id>("id"),
    field<&SubscriptionPlan::code>("code"),
    field<&SubscriptionPlan::name>("name"),
    field<&SubscriptionPlan::description>("description"),
    field<&SubscriptionPlan::billing_interval, LowerName<core::BillingInterval>>(
        "billing_interval"),
    field<&SubscriptionPlan::billing_interval_count>("billing_interval_count"),
    field<&SubscriptionPlan::price, Float>("price"),
    field<&SubscriptionPlan::currency>("currency"),
    field<&SubscriptionPlan::setup_fee, Float>("setup_fee"),
    field<&SubscriptionPlan::trial_days>("trial_days"),
    field<&SubscriptionPlan::status, LowerName<core::PlanStatus>>("status"),
    field<&SubscriptionPlan::created_at>("created_at"),
    field<&SubscriptionPlan::updated_at>("updated_at"),
};

// status uses the kLowerName style, and price reads as a float like the plan's price.
constexpr FieldDef kSubscriptionFields[] = {
    field<&Subscription::id>("id"),
    field<&Subscription::subscription_number>("subscription_number"),
    field<&Subscription::customer_id>("customer_id"),
    field<&Subscription::plan_id>("plan_id"),
    field<&Subscription::status, LowerName<core::SubscriptionStatus>>("status"),
    field<&Subscription::current_period_start>("current_period_start"),
    field<&Subscription::current_period_end>("current_period_end"),
    field<&Subscription::trial_ends_at>("trial_ends_at"),
    field<&Subscription::cancelled_at>("cancelled_at"),
    field<&Subscription::ends_at>("ends_at"),
    field<&Subscription::price, Float>("price"),
    field<&Subscription::currency>("currency"),
    field<&Subscription::created_at>("created_at"),
    field<&Subscription::updated_at>("updated_at"),
};

constexpr FieldDef kBillingCycleFields[] = {
    field<&BillingCycle::id>("id"),
    field<&BillingCycle::cycle_number>("cycle_number"),
    field<&BillingCycle::subscription_id>("subscription_id"),
    field<&BillingCycle::status, LowerName<core::BillingCycleStatus>>("status"),
    field<&BillingCycle::period_start>("period_start"),
    field<&BillingCycle::period_end>("period_end"),
    field<&BillingCycle::total, Float>("total"),
    field<&BillingCycle::currency>("currency"),
    field<&BillingCycle::payment_id>("payment_id"),
    field<&BillingCycle::invoice_id>("invoice_id"),
    field<&BillingCycle::created_at>("created_at"),
    field<&BillingCycle::updated_at>("updated_at"),
};

constexpr FieldDef kSubscriptionEventFields[] = {
    field<&SubscriptionEvent::id>("id"),
    field<&SubscriptionEvent::subscription_id>("subscription_id"),
    field<&SubscriptionEvent::event_type, LowerName<core::SubscriptionEventType>>("event_type"),
    field<&SubscriptionEvent::description>("description"),
    field<&SubscriptionEvent::created_at>("created_at"),
};

}  // namespace

// These engagement classes pass only a name, whereas the subscription family below also passes a
// docstring.
constinit ClassDef GiftCard::py_class = record_class<GiftCard, kGiftCardFields>("GiftCard");
constinit ClassDef GiftCardTransaction::py_class =
    record_class<GiftCardTransaction, kGiftCardTransactionFields>("GiftCardTransaction");
constinit ClassDef StoreCredit::py_class =
    record_class<StoreCredit, kStoreCreditFields>("StoreCredit");
constinit ClassDef StoreCreditTransaction::py_class =
    record_class<StoreCreditTransaction, kStoreCreditTransactionFields>("StoreCreditTransaction");
constinit ClassDef Review::py_class = record_class<Review, kReviewFields>("Review");
constinit ClassDef ReviewSummary::py_class =
    record_class<ReviewSummary, kReviewSummaryFields>("ReviewSummary");
constinit ClassDef WishlistItem::py_class =
    record_class<WishlistItem, kWishlistItemFields>("WishlistItem");
constinit ClassDef Wishlist::py_class = record_class<Wishlist, kWishlistFields>("Wishlist");
constinit ClassDef SegmentRule::py_class =
    record_class<SegmentRule, kSegmentRuleFields>("SegmentRule");
constinit ClassDef Segment::py_class = record_class<Segment, kSegmentFields>("Segment");
constinit ClassDef SegmentMembership::py_class =
    record_class<SegmentMembership, kSegmentMembershipFields>("SegmentMembership");
constinit ClassDef LoyaltyTier::py_class =
    record_class<LoyaltyTier, kLoyaltyTierFields>("LoyaltyTier");
constinit ClassDef LoyaltyProgram::py_class =
    record_class<LoyaltyProgram, kLoyaltyProgramFields>("LoyaltyProgram");
constinit ClassDef LoyaltyAccount::py_class =
    record_class<LoyaltyAccount, kLoyaltyAccountFields>("LoyaltyAccount");
constinit ClassDef LoyaltyTransaction::py_class =
    record_class<LoyaltyTransaction, kLoyaltyTransactionFields>("LoyaltyTransaction");
constinit ClassDef Reward::py_class = record_class<Reward, kRewardFields>("Reward");
constinit ClassDef SubscriptionPlan::py_class =
    record_class<SubscriptionPlan, kSubscriptionPlanFields>("SubscriptionPlan",
                                                            "Subscription plan data.");
constinit ClassDef Subscription::py_class =
    record_class<Subscription, kSubscriptionFields>("Subscription", "Subscription data.");
constinit ClassDef BillingCycle::py_class =
    record_class<BillingCycle, kBillingCycleFields>("BillingCycle", "Billing cycle data.");
constinit ClassDef SubscriptionEvent::py_class =
    record_class<SubscriptionEvent, kSubscriptionEventFields>("SubscriptionEvent",
                                                              "Subscription event data.");

// Uses positional aggregate initialisation, so the argument order must follow GiftCard's member
// order. Swapping two members of the same type, such as the two balances, would still compile.
GiftCard gift_card_to_py(core::GiftCard c) {
  return GiftCard{c.id,
                  std::move(c.code),
                  c.initial_balance,
                  c.current_balance,
                  c.currency,
                  c.status,
                  std::move(c.recipient_email),
                  std::move(c.sender_name),
                  std::move(c.message),
                  c.expires_at,
                  c.created_at,
                  c.updated_at};
}

// The amount and balance_after decimals are copied exactly, and only reference_id is moved.
GiftCardTransaction gift_card_transaction_to_py(core::GiftCardTransaction t) {
  return GiftCardTransaction{t.id,
                             t.gift_card_id,
                             t.amount,
                             t.balance_after,
                             t.transaction_type,
                             std::move(t.reference_id),
                             t.created_at};
}

StoreCredit store_credit_to_py(core::StoreCredit c) {
  return StoreCredit{
      c.id,         c.customer_id, c.original_balance,        c.current_balance, c.currency,
      c.status,     c.reason,      std::move(c.reference_id), std::move(c.note), c.expires_at,
      c.created_at, c.updated_at};
}

StoreCreditTransaction store_credit_transaction_to_py(core::StoreCreditTransaction t) {
  return StoreCreditTransaction{t.id,
                                t.store_credit_id,
                                t.amount,
                                t.balance_after,
                                t.transaction_type,
                                std::move(t.reference_id),
                                t.created_at};
}

// helpful_count and reported_count are converted to std::uint32_t for the record; rating and the
// other members pass through as they are.
Review review_to_py(core::Review r) {
  return Review{r.id,
                r.product_id,
                r.customer_id,
                r.rating,
                std::move(r.title),
                std::move(r.body),
                r.status,
                r.verified_purchase,
                static_cast<std::uint32_t>(r.helpful_count),
                static_cast<std::uint32_t>(r.reported_count),
                r.created_at,
                r.updated_at};
}

ReviewSummary review_summary_to_py(core::ReviewSummary s) {
  // rating_distribution starts empty in the initialiser, and total_reviews is converted to
  // std::uint64_t.
  ReviewSummary out{
      s.product_id, s.average_rating, static_cast<std::uint64_t>(s.total_reviews), {}};
  // Reserving the core size up front means the push_back calls in the loop never reallocate.
  out.rating_distribution.reserve(s.rating_distribution.size());
  // The loop keeps the core order, so index 0 still counts 1-star reviews. For example, core
  // counts {2, 0, 1, 4, 9} become the same five values as std::uint32_t.
  for (std::int32_t count : s.rating_distribution) {
    out.rating_distribution.push_back(static_cast<std::uint32_t>(count));
  }
  return out;
}

WishlistItem wishlist_item_to_py(core::WishlistItem i) {
  return WishlistItem{i.product_id, std::move(i.variant_id),
                      i.added_at,   std::move(i.notes),
                      i.quantity,   i.priority};
}

Wishlist wishlist_to_py(core::Wishlist w) {
  // items starts empty in the initialiser and is filled below, so each item passes through
  // wishlist_item_to_py.
  Wishlist out{w.id, w.customer_id, std::move(w.name), w.is_public, {}, w.created_at, w.updated_at};
  out.items.reserve(w.items.size());
  // Items are moved out of w, which this call owns, so their strings are not copied.
  for (auto& item : w.items) out.items.push_back(wishlist_item_to_py(std::move(item)));
  return out;
}

Segment segment_to_py(core::Segment s) {
  // member_count is converted to std::uint64_t, and rules starts empty to be filled by the loop
  // below.
  Segment out{s.id,
              std::move(s.name),
              std::move(s.description),
              s.segment_type,
              {},
              static_cast<std::uint64_t>(s.member_count),
              s.created_at,
              s.updated_at};
  out.rules.reserve(s.rules.size());
  for (auto& rule : s.rules) {
    // Each rule is rebuilt as a SegmentRule: field and value are moved, and op is copied.
    out.rules.push_back(SegmentRule{std::move(rule.field), rule.op, std::move(rule.value)});
  }
  return out;
}

SegmentMembership segment_membership_to_py(core::SegmentMembership m) {
  return SegmentMembership{m.segment_id, m.customer_id, m.joined_at};
}

LoyaltyProgram loyalty_program_to_py(core::LoyaltyProgram p) {
  // points_per_dollar is converted to std::uint32_t, and tiers starts empty to be filled one by
  // one below.
  LoyaltyProgram out{p.id,
                     std::move(p.name),
                     std::move(p.description),
                     static_cast<std::uint32_t>(p.points_per_dollar),
                     {},
                     p.status,
                     p.created_at,
                     p.updated_at};
  out.tiers.reserve(p.tiers.size());
  for (auto& tier : p.tiers) {
    // Each core tier becomes a LoyaltyTier, with min_points converted to std::int64_t and name and
    // perks moved.
    out.tiers.push_back(LoyaltyTier{std::move(tier.name),
                                    static_cast<std::int64_t>(tier.min_points), tier.multiplier,
                                    std::move(tier.perks)});
  }
  return out;
}

LoyaltyAccount loyalty_account_to_py(core::LoyaltyAccount a) {
  // points_balance and lifetime_points pass through with no cast, unlike the counts in the review,
  // segment and program records.
  return LoyaltyAccount{a.id,
                        a.customer_id,
                        a.program_id,
                        a.points_balance,
                        a.lifetime_points,
                        std::move(a.tier),
                        a.created_at,
                        a.updated_at};
}

LoyaltyTransaction loyalty_transaction_to_py(core::LoyaltyTransaction t) {
  return LoyaltyTransaction{t.id,
                            t.account_id,
                            t.points,
                            t.transaction_type,
                            std::move(t.reference_id),
                            std::move(t.description),
                            t.created_at};
}

Reward reward_to_py(core::Reward r) {
  // value is copied together with its optional state, so an absent core value stays absent.
  return Reward{r.id,          r.program_id,  std::move(r.name), std::move(r.description),
                r.points_cost, r.reward_type, r.value,           r.is_active,
                r.created_at,  r.updated_at};
}

SubscriptionPlan subscription_plan_to_py(core::SubscriptionPlan p) {
  // billing_interval_count is the literal 1 for every plan built here. A missing setup_fee becomes
  // a default-constructed base::Decimal, so this record's setup_fee is never absent.
  return SubscriptionPlan{p.id,
                          std::move(p.code),
                          std::move(p.name),
                          std::move(p.description),
                          p.billing_interval,
                          1,
                          p.price,
                          p.currency,
                          p.setup_fee.value_or(base::Decimal{}),
                          p.trial_days,
                          p.status,
                          p.created_at,
                          p.updated_at};
}

Subscription subscription_to_py(core::Subscription s) {
  // Only subscription_number is moved; every other member, price included, is copied as it is.
  return Subscription{s.id,
                      std::move(s.subscription_number),
                      s.customer_id,
                      s.plan_id,
                      s.status,
                      s.current_period_start,
                      s.current_period_end,
                      s.trial_ends_at,
                      s.cancelled_at,
                      s.ends_at,
                      s.price,
                      s.currency,
                      s.created_at,
                      s.updated_at};
}

BillingCycle billing_cycle_to_py(core::BillingCycle c) {
  // total is kept exact here and becomes a float only when read through the Float form in
  // kBillingCycleFields.
  return BillingCycle{
      c.id,    c.cycle_number, c.subscription_id,       c.status,     c.period_start, c.period_end,
      c.total, c.currency,     std::move(c.payment_id), c.invoice_id, c.created_at,   c.updated_at};
}

SubscriptionEvent subscription_event_to_py(core::SubscriptionEvent e) {
  // The event type stays the core enum and becomes a kLowerName string only when read; description
  // is moved.
  return SubscriptionEvent{e.id, e.subscription_id, e.event_type, std::move(e.description),
                           e.created_at};
}

}  // namespace veltrane::python
