/*
 * Forwards each engagement create to its repository on the backend. Gift cards, store credits,
 * reviews and rewards first call backend.require with their feature flag, while both subscription
 * calls go straight to the repository. No state is kept between calls and nothing is published.
 */
#include "embedded/facade/engagement.h"
#include "db/repos/gift_cards.h"
#include "db/repos/reviews.h"
#include "db/repos/rewards.h"
#include "db/repos/store_credits.h"
#include "db/repos/subscriptions.h"

namespace veltrane::embedded {

namespace {

// Short names for the four feature flags checked below; they only alias db::Feature values.
constexpr auto kGiftCards = db::Feature::kGiftCards;
constexpr auto kStoreCredits = db::Feature::kStoreCredits;
constexpr auto kReviews = db::Feature::kReviews;
constexpr auto kRewards = db::Feature::kRewards;

}  // namespace

core::GiftCard gift_cards_create(const db::DatabaseBackend& backend,
                                 const core::CreateGiftCard& input) {
  // The feature check comes first, so when it rejects the call the repository is never reached and
  // nothing is written.
  backend.require(kGiftCards);
  return backend.gift_cards().create(input);
}

core::StoreCredit store_credits_create(const db::DatabaseBackend& backend,
                                       const core::CreateStoreCredit& input) {
  backend.require(kStoreCredits);
  return backend.store_credits().create(input);
}

core::Review reviews_create(const db::DatabaseBackend& backend, const core::CreateReview& input) {
  backend.require(kReviews);
  return backend.reviews().create(input);
}

core::Reward loyalty_create_reward(const db::DatabaseBackend& backend,
                                   const core::CreateReward& input) {
  backend.require(kRewards);
  return backend.rewards().create(input);
}

core::SubscriptionPlan subscriptions_create_plan(const db::DatabaseBackend& backend,
                                                 const core::CreateSubscriptionPlan& input) {
  // Unlike the other domains in this file, subscriptions have no feature check before the
  // repository call.
  return backend.subscriptions().create_plan(input);
}

core::Subscription subscriptions_subscribe(const db::DatabaseBackend& backend,
                                           const core::CreateSubscription& input) {
  return backend.subscriptions().create(input);
}

}  // namespace veltrane::embedded
