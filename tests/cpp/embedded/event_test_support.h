// Events for the store and bus tests.
#pragma once

#include <cstdint>
#include <string>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/events/commerce_event.h"
#include "core/money.h"
#include "shared_test_support.h"

namespace veltrane::embedded::testing {

namespace events = core::events;

using veltrane::testing::dec;

// Callers pass seconds that from_unix accepts, because its result is dereferenced without a check.
inline base::Timestamp at(std::int64_t seconds) {
  return *base::Timestamp::from_unix(seconds);
}

// item_count tells the events apart.
inline core::CommerceEvent order_created(std::uint64_t n,
                                         const base::Uuid& order = base::Uuid::new_v4()) {
  // n sets both item_count and the offset in seconds, so n = 2 gives a timestamp of 1,700,000,002.
  // The default order id and the customer id are new on each call.
  return events::OrderCreated{order, base::Uuid::new_v4(), dec("10.50"), n,
                              at(1'700'000'000 + static_cast<std::int64_t>(n))};
}

}  // namespace veltrane::embedded::testing
