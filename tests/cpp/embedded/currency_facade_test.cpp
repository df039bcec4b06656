/*
 * Checks that the currency facade functions hand their input to the backend, return its results
 * and publish no event. The fixture opens a fresh in-memory store for each test. rate builds a
 * SetExchangeRate from a decimal string and leaves its last member unset.
 */
#include "embedded/facade/currency.h"

#include <gtest/gtest.h>

#include <memory>

#include "embedded/commerce_inner.h"
#include "shared_test_support.h"

namespace veltrane::embedded {
namespace {

using core::Currency;
using veltrane::testing::dec;
using veltrane::testing::error_text;

class CurrencyFacadeTest : public ::testing::Test {
 protected:
  std::shared_ptr<CommerceInner> store_ = CommerceInner::open(":memory:");
  const db::DatabaseBackend& backend_ = store_->backend();

  // The value is parsed by dec, and the trailing member is std::nullopt; the stored result below
  // then reports source manual.
  static core::SetExchangeRate rate(Currency base, Currency quote, const char* value) {
    return {base, quote, dec(value), std::nullopt};
  }
};

TEST_F(CurrencyFacadeTest, PassesThroughAndPublishesNothing) {
  const auto before = store_->event_bus().store()->events_since(0, 1000).size();
  auto stored = currency_set_rate(backend_, rate(Currency::kSek, Currency::kNok, "1.23456789012"));
  // The eleven-decimal input 1.23456789012 comes back as 1.2345678901, so stored rates keep ten
  // decimal places.
  EXPECT_EQ(stored.rate.to_string(), "1.2345678901");
  EXPECT_EQ(stored.source, "manual");

  auto many = currency_set_rates(backend_, {rate(Currency::kSek, Currency::kDkk, "0.65"),
                                            rate(Currency::kSek, Currency::kNok, "1.5")});
  ASSERT_EQ(many.size(), 2u);
  // Setting SEK to NOK a second time updates the existing row, so its id matches the one from the
  // single set above.
  EXPECT_EQ(many[1].id, stored.id);

  auto converted = currency_convert(backend_, {dec("10"), Currency::kNok, Currency::kSek});
  // No NOK to SEK rate was stored, yet conversion succeeds with 1 / 1.5 = 0.666…7, the inverse of
  // the stored SEK to NOK rate; 10 times that gives the converted amount.
  EXPECT_EQ(converted.rate.to_string(), "0.6666666666666666666666666667");
  EXPECT_EQ(converted.converted_amount.to_string(), "6.6666666666666666666666666670");
  EXPECT_EQ(error_text([&] {
              currency_convert(backend_, {dec("1"), Currency::kThb, Currency::kVnd});
            }),
            "Validation error: No exchange rate found for THB to VND");
  // The count is compared with a baseline taken before the calls, so any events present after open
  // do not matter.
  EXPECT_EQ(store_->event_bus().store()->events_since(0, 1000).size(), before);
}

}  // namespace
}  // namespace veltrane::embedded
