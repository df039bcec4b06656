// Engagement operations of the embedded facade: the feature check of the domain (none for
// subscriptions) and one repository call; nothing is published. They run under the caller's
// store lock.
#pragma once

#include "core/models/gift_card.h"
#include "core/models/loyalty.h"
#include "core/models/review.h"
#include "core/models/store_credit.h"
#include "core/models/subscription.h"
#include "db/backend.h"

namespace veltrane::embedded {

core::GiftCard gift_cards_create(const db::DatabaseBackend& backend,
                                 const core::CreateGiftCard& input);
core::StoreCredit store_credits_create(const db::DatabaseBackend& backend,
                                       const core::CreateStoreCredit& input);
core::Review reviews_create(const db::DatabaseBackend& backend, const core::CreateReview& input);
core::Reward loyalty_create_reward(const db::DatabaseBackend& backend,
                                   const core::CreateReward& input);
core::SubscriptionPlan subscriptions_create_plan(const db::DatabaseBackend& backend,
                                                 const core::CreateSubscriptionPlan& input);
core::Subscription subscriptions_subscribe(const db::DatabaseBackend& backend,
                                           const core::CreateSubscription& input);

}  // namespace veltrane::embedded
