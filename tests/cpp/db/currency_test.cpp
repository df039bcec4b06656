/*
 * Tests the exchange-rate repository against a seeded store: seeded rates, derived identity and
 * inverse rates, exact decimal conversion, upserts that each add a history row, single and batch
 * writes and deletes, filtered listing with caps, and the store currency settings row. Each test
 * gets a fresh `StoreTest` database whose rate tables start with 14 seeded rows, and a
 * controllable `clock_` that stamps writes. Raw SQL through `exec`, `count` and `text` is used
 * both to inspect stored columns and to plant triggers or corrupt values that the repository must
 * then handle.
 */
#include "db/repos/currency.h"

#include "core/enums/enum_text.h"

#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::Currency;

// Fixture sharing the seeded database and the test clock with the repository under test, so
// timestamps written by the repository can be compared with `clock_.now()`.
class CurrencyTest : public StoreTest {
 protected:
  // Built over the fixture's pool and clock; moving `clock_` before a write changes the `rate_at`,
  // `created_at` and `updated_at` the repository stores.
  CurrencyRepository repo_{db_.pool_handle(), clock_};

  // Builds a write request with only the pair and the rate; `source` is left unset, and the stored
  // source then reads "manual".
  static core::SetExchangeRate input(Currency base, Currency quote, const char* rate) {
    core::SetExchangeRate in;
    in.base_currency = base;
    in.quote_currency = quote;
    in.rate = dec(rate);
    return in;
  }
  // Refuses every history row of one quote currency, so that a write of that pair fails.
  void refuse_history_of(const char* quote) {
    // The trigger aborts the insert, so whatever repository call writes that history row fails
    // with it and shows whether the rate row is rolled back too.
    exec(std::string("CREATE TRIGGER refuse BEFORE INSERT ON exchange_rate_history WHEN "
                     "NEW.quote_currency = '") +
         quote + "' BEGIN SELECT RAISE(ABORT, 'history refused'); END");
  }
};

TEST_F(CurrencyTest, SeededRatesListedByQuote) {
  // The seed holds 14 rows, all with 32-character ids, which the delete tests below must also
  // accept.
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates WHERE source = 'seed'"), 14);
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates WHERE length(id) = 32"), 14);
  std::string quotes;
  // Ten of the seeded rows have base USD, and they come back sorted by quote currency code.
  for (const auto& r : repo_.get_rates_for(Currency::kUsd)) {
    EXPECT_EQ(r.base_currency, Currency::kUsd);
    quotes += std::string(core::enum_text(r.quote_currency)) + " ";
  }
  EXPECT_EQ(quotes, "AUD BRL CAD CHF CNY EUR GBP INR JPY MXN ");
  auto jpy = repo_.get_rate(Currency::kUsd, Currency::kJpy);
  ASSERT_TRUE(jpy);
  EXPECT_EQ(jpy->rate.to_string(), "149.50");
  EXPECT_EQ(jpy->source, "seed");
}

// A stored EUR/EUR row at rate 2 is ignored: `get_rate` answers any same-currency pair itself with
// rate 1, a nil id, source "identity" and the current clock time.
TEST_F(CurrencyTest, IdentityEvenWhenThePairIsStored) {
  repo_.set_rate(input(Currency::kEur, Currency::kEur, "2"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates WHERE base_currency = 'EUR' AND "
                  "quote_currency = 'EUR'"),
            1);
  auto r = repo_.get_rate(Currency::kEur, Currency::kEur);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->id.is_nil());
  EXPECT_EQ(r->rate.to_string(), "1");
  EXPECT_EQ(r->source, "identity");
  EXPECT_EQ(r->rate_at, clock_.now());
}

TEST_F(CurrencyTest, InverseOfTheReversedPair) {
  // `get_rate` falls back to the reversed stored pair: JPY/USD is 1 / 149.50 =
  // 0.0066889632107023411371237458, with the stored `rate_at` kept and "inverse:" prefixed to the
  // source.
  auto stored = repo_.get_rate(Currency::kUsd, Currency::kJpy);
  auto a = repo_.get_rate(Currency::kJpy, Currency::kUsd);
  auto b = repo_.get_rate(Currency::kJpy, Currency::kUsd);
  ASSERT_TRUE(a && b && stored);
  EXPECT_EQ(a->rate.to_string(), "0.0066889632107023411371237458");
  EXPECT_EQ(a->source, "inverse:seed");
  EXPECT_EQ(a->rate_at, stored->rate_at);
  EXPECT_EQ(a->base_currency, Currency::kJpy);
  // Each derived answer carries a fresh id, so two identical calls never share one, and neither
  // equals the stored row's id.
  EXPECT_NE(a->id, b->id);
  EXPECT_NE(a->id, stored->id);
  // Neither SEK/NOK nor NOK/SEK is stored, so there is nothing to invert and the result is empty.
  EXPECT_FALSE(repo_.get_rate(Currency::kSek, Currency::kNok));
}

TEST_F(CurrencyTest, ConvertsExactly) {
  // 100 USD at the seeded 0.92 gives 92.00, keeping the scale of the product; the inverse is 1 /
  // 0.92 computed to 28 decimal places.
  core::ConversionRequest req{dec("100"), Currency::kUsd, Currency::kEur};
  auto c = repo_.convert(req);
  EXPECT_EQ(c.converted_amount.to_string(), "92.00");
  EXPECT_EQ(c.rate.to_string(), "0.92");
  EXPECT_EQ(c.inverse_rate.to_string(), "1.0869565217391304347826086957");
  EXPECT_EQ(c.original_amount.to_string(), "100");
  EXPECT_EQ(c.target_currency, Currency::kEur);

  // Same-currency conversion returns the amount untouched, with its three decimal places, and both
  // rates are 1.
  auto same = repo_.convert({dec("12.345"), Currency::kGbp, Currency::kGbp});
  EXPECT_EQ(same.converted_amount.to_string(), "12.345");
  EXPECT_EQ(same.rate.to_string(), "1");
  EXPECT_EQ(same.inverse_rate.to_string(), "1");

  EXPECT_EQ(error_text([&] { repo_.convert({dec("1"), Currency::kSek, Currency::kNok}); }),
            "Validation error: No exchange rate found for SEK to NOK");
  // A rate so large that multiplying 10 by it does not fit the decimal type, so conversion reports
  // an overflow instead of a wrong amount.
  repo_.set_rate(input(Currency::kSek, Currency::kNok, "79228162514264337593543950335"));
  EXPECT_EQ(error_text([&] { repo_.convert({dec("10"), Currency::kSek, Currency::kNok}); }),
            "Validation error: Decimal overflow");
}

TEST_F(CurrencyTest, ZeroRateInvertsToZero) {
  // A zero rate does not cause a division failure: its inverse and the conversion's inverse rate
  // are both zero.
  repo_.set_rate(input(Currency::kSek, Currency::kNok, "0"));
  auto inverse = repo_.get_rate(Currency::kNok, Currency::kSek);
  ASSERT_TRUE(inverse);
  EXPECT_TRUE(inverse->rate.is_zero());
  auto c = repo_.convert({dec("50"), Currency::kSek, Currency::kNok});
  EXPECT_TRUE(c.converted_amount.is_zero());
  EXPECT_TRUE(c.inverse_rate.is_zero());
}

TEST_F(CurrencyTest, SetRateRoundsToTenPlaces) {
  // Rates are rounded to ten decimal places, with midpoints rounded away from zero (2.00000000005
  // becomes 2.0000000001 and its negative becomes -2.0000000001); a shorter value such as 0.920 is
  // kept as given, not padded.
  const std::pair<const char*, const char*> cases[] = {
      {"0.123456789012345", "0.1234567890"},
      {"2.00000000005", "2.0000000001"},
      {"-2.00000000005", "-2.0000000001"},
      {"0.920", "0.920"},
  };
  for (const auto& [given, stored] : cases) {
    auto r = repo_.set_rate(input(Currency::kSek, Currency::kNok, given));
    EXPECT_EQ(r.rate.to_string(), stored);
    // The rate row and the newest history row must both hold the rounded value, not the input.
    EXPECT_EQ(text("SELECT rate FROM exchange_rates WHERE base_currency = 'SEK'"), stored);
    EXPECT_EQ(text("SELECT rate FROM exchange_rate_history ORDER BY rowid DESC LIMIT 1"), stored);
  }
  EXPECT_EQ(text("SELECT source FROM exchange_rates WHERE base_currency = 'SEK'"), "manual");
}

// A second write to the same pair updates the row in place: the id and `created_at` are kept,
// while the rate, source, `rate_at` and `updated_at` are replaced, and a second history row is
// added.
TEST_F(CurrencyTest, SetRateUpsertsKeepingIdAndCreation) {
  auto first = repo_.set_rate(input(Currency::kSek, Currency::kNok, "1.5"));
  clock_.set(ts("2025-03-02T08:00:00Z"));
  auto in = input(Currency::kSek, Currency::kNok, "1.6");
  in.source = "ecb";
  auto second = repo_.set_rate(in);
  EXPECT_EQ(second.id, first.id);
  EXPECT_EQ(second.created_at, first.created_at);
  EXPECT_EQ(second.rate.to_string(), "1.6");
  EXPECT_EQ(second.source, "ecb");
  EXPECT_EQ(second.rate_at, ts("2025-03-02T08:00:00Z"));
  EXPECT_EQ(second.updated_at, ts("2025-03-02T08:00:00Z"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rate_history WHERE base_currency = 'SEK'"), 2);
}

TEST_F(CurrencyTest, RateNeverStoredWithoutItsHistoryRow) {
  refuse_history_of("NOK");
  // The rate and its history row are written together, so the refused history insert leaves no SEK
  // rate row behind.
  EXPECT_NE(error_text([&] { repo_.set_rate(input(Currency::kSek, Currency::kNok, "1")); }), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates WHERE base_currency = 'SEK'"), 0);
}

TEST_F(CurrencyTest, SetRatesKeepsEarlierWritesAtomicKeepsNone) {
  refuse_history_of("NOK");
  std::vector<core::SetExchangeRate> batch = {input(Currency::kSek, Currency::kDkk, "0.6"),
                                              input(Currency::kSek, Currency::kPln, "0.4"),
                                              input(Currency::kSek, Currency::kNok, "1")};
  // `set_rates` commits each item on its own, so the DKK and PLN rates survive the failed NOK
  // write; `set_rates_atomic` must leave neither rates nor history.
  EXPECT_NE(error_text([&] { repo_.set_rates(batch); }), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates WHERE base_currency = 'SEK'"), 2);
  exec("DELETE FROM exchange_rates WHERE base_currency = 'SEK'");
  exec("DELETE FROM exchange_rate_history");
  EXPECT_NE(error_text([&] { repo_.set_rates_atomic(batch); }), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates WHERE base_currency = 'SEK'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rate_history"), 0);

  batch.pop_back();
  batch.push_back(input(Currency::kSek, Currency::kDkk, "0.7"));
  // DKK is written twice in one batch; both results show 0.7, so the returned rows reflect the
  // state after the whole batch, while each write still adds its own history row (3 in all).
  auto out = repo_.set_rates_atomic(batch);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].rate.to_string(), "0.7");
  EXPECT_EQ(out[2].rate.to_string(), "0.7");
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rate_history"), 3);
}

TEST_F(CurrencyTest, DeletesMatchSeededAndNewIds) {
  // The filter fields are positional: base GBP and quote EUR select exactly one seeded row.
  auto listed = repo_.list_rates({Currency::kGbp, Currency::kEur, {}, {}, {}});
  ASSERT_EQ(listed.size(), 1u);
  repo_.delete_rate(listed[0].id);
  // After the delete the pair still resolves, but not from the seeded row.
  EXPECT_FALSE(repo_.get_rate(Currency::kGbp, Currency::kEur)->source == "seed");
  EXPECT_EQ(error_text([&] { repo_.delete_rate(listed[0].id); }), "Record not found");

  auto sek = repo_.set_rate(input(Currency::kSek, Currency::kNok, "1"));
  auto usd_eur = repo_.get_rate(Currency::kUsd, Currency::kEur)->id;
  const auto missing = base::Uuid::new_v4();
  // Partial deletion: the missing id in the middle is reported at index 1 while the other two go.
  // The count is 14 seeded, minus 1 deleted above, plus 1 for SEK, minus 2 here, giving 12.
  auto result = repo_.delete_rates({sek.id, missing, usd_eur});
  EXPECT_EQ(result.success_count, 2u);
  ASSERT_EQ(result.failed.size(), 1u);
  EXPECT_EQ(result.failed[0].index, 1u);
  EXPECT_EQ(result.failed[0].id, missing.to_string());
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates"), 12);
  // Deleting a rate leaves its history row in place.
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rate_history WHERE base_currency = 'SEK'"), 1);

  auto usd_gbp = repo_.get_rate(Currency::kUsd, Currency::kGbp)->id;
  // The same id twice makes the second delete find nothing, and the atomic call rolls back the
  // first, so the count stays at 12.
  EXPECT_EQ(error_text([&] { repo_.delete_rates_atomic({usd_gbp, usd_gbp}); }),
            "Record not found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates"), 12);
  auto usd_jpy = repo_.get_rate(Currency::kUsd, Currency::kJpy)->id;
  repo_.delete_rates_atomic({usd_gbp, usd_jpy});
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates"), 10);
}

TEST_F(CurrencyTest, ListsFilterAndCap) {
  // Listing orders by base currency and then quote: EUR rows come first, GBP/USD sits at index 3
  // and USD/MXN is last.
  auto all = repo_.list_rates({});
  ASSERT_EQ(all.size(), 14u);
  EXPECT_EQ(all.front().base_currency, Currency::kEur);
  EXPECT_EQ(all[3].base_currency, Currency::kGbp);
  EXPECT_EQ(all[3].quote_currency, Currency::kUsd);
  EXPECT_EQ(all.back().base_currency, Currency::kUsd);
  EXPECT_EQ(all.back().quote_currency, Currency::kMxn);
  clock_.set(ts("2025-03-05T00:00:00Z"));
  std::vector<core::SetExchangeRate> first, rest;
  const size_t n = core::enum_count<Currency>();
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      // Writes of every currency pair are split into a first batch of 1000 and the rest, since an
      // atomic batch may hold at most 1000 items.
      auto& into = first.size() < 1000 ? first : rest;
      into.push_back(input(static_cast<Currency>(i), static_cast<Currency>(j), "1"));
    }
  }
  repo_.set_rates_atomic(first);
  repo_.set_rates_atomic(rest);
  // Exactly n×n rows exist afterwards, so the 14 seeded pairs were updated in place rather than
  // duplicated.
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates"), static_cast<int64_t>(n * n));
  // A list returns 500 rows by default and at most 1000 even when 5000 are asked for; with the
  // fourth and fifth fields as limit and offset, base USD has n rows and skipping 2 leaves n - 2.
  EXPECT_EQ(repo_.list_rates({}).size(), 500u);
  EXPECT_EQ(repo_.list_rates({{}, {}, {}, 5000, {}}).size(), 1000u);
  EXPECT_EQ(repo_.list_rates({Currency::kUsd, {}, {}, 5000, 2}).size(), n - 2);
  EXPECT_EQ(repo_.list_rates({{}, Currency::kEur, {}, {}, {}}).size(), n);
  // Every row except the SEK-based ones is backdated, so the `since` filter keeps only the n SEK
  // rows stamped at the later clock time.
  exec("UPDATE exchange_rates SET rate_at = '2025-03-01T00:00:00+00:00' WHERE base_currency "
       "!= 'SEK'");
  core::ExchangeRateFilter since;
  since.since = ts("2025-03-04T00:00:00Z");
  EXPECT_EQ(repo_.list_rates(since).size(), n);
}

TEST_F(CurrencyTest, BatchLimit) {
  // 1001 copies of one id: the size limit is checked before any lookup, with the same message for
  // plain and atomic deletes.
  std::vector<base::Uuid> ids(1001, base::Uuid::new_v4());
  const std::string refused = "Validation error: Batch size 1001 exceeds maximum of 1000";
  EXPECT_EQ(error_text([&] { repo_.delete_rates(ids); }), refused);
  EXPECT_EQ(error_text([&] { repo_.delete_rates_atomic(ids); }), refused);
  std::vector<core::SetExchangeRate> rates(1001, input(Currency::kSek, Currency::kNok, "1"));
  EXPECT_EQ(error_text([&] { repo_.set_rates_atomic(rates); }), refused);
  // The refused atomic write left no history, so nothing in the batch was written.
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rate_history"), 0);
  rates.pop_back();
  // 1000 writes of the same pair pass the limit; each one upserts the same row.
  EXPECT_EQ(repo_.set_rates_atomic(rates).size(), 1000u);
  EXPECT_TRUE(repo_.get_rates({}).empty());
  // Pairs that cannot be resolved are dropped rather than left as gaps, so SEK/PLN vanishes and
  // the EUR/EUR identity moves to index 1.
  auto found = repo_.get_rates({{Currency::kUsd, Currency::kEur},
                                {Currency::kSek, Currency::kPln},
                                {Currency::kEur, Currency::kEur}});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].source, "identity");
}

TEST_F(CurrencyTest, SettingsDefaultsAndRoundTrip) {
  const core::StoreCurrencySettings defaults;
  // With or without the settings row, `get_settings` returns the default-constructed settings, and
  // reading does not insert the row.
  EXPECT_EQ(repo_.get_settings(), defaults);
  exec("DELETE FROM store_currency_settings");
  EXPECT_EQ(repo_.get_settings(), defaults);
  EXPECT_EQ(count("SELECT COUNT(*) FROM store_currency_settings"), 0);

  core::StoreCurrencySettings s;
  s.base_currency = Currency::kJpy;
  // Duplicate currencies are kept as given: the JSON array stores EUR twice.
  s.enabled_currencies = {Currency::kEur, Currency::kEur, Currency::kUsdc};
  s.auto_convert = false;
  s.rounding_mode = core::RoundingMode::kHalfEven;
  EXPECT_EQ(repo_.update_settings(s), s);
  EXPECT_EQ(text("SELECT enabled_currencies FROM store_currency_settings"),
            R"(["EUR","EUR","USDC"])");
  EXPECT_EQ(text("SELECT rounding_mode FROM store_currency_settings"), "half_even");
  // The update keeps the row's `created_at` and rewrites `updated_at` as a 19-character value.
  exec("UPDATE store_currency_settings SET created_at = '2020-01-01 00:00:00'");
  s.enabled_currencies.clear();
  EXPECT_EQ(repo_.update_settings(s), s);
  EXPECT_EQ(text("SELECT enabled_currencies FROM store_currency_settings"), "[]");
  EXPECT_EQ(text("SELECT created_at FROM store_currency_settings"), "2020-01-01 00:00:00");
  EXPECT_EQ(text("SELECT length(updated_at) FROM store_currency_settings"), "19");
}

TEST_F(CurrencyTest, SettingsColumnReaders) {
  // Stored rounding modes are read leniently: surrounding spaces, case, and a hyphen or missing
  // underscore are all accepted, and "BANKERS" maps to half-even.
  const std::pair<const char*, core::RoundingMode> modes[] = {
      {" Half-Even ", core::RoundingMode::kHalfEven}, {"BANKERS", core::RoundingMode::kHalfEven},
      {"halfup", core::RoundingMode::kHalfUp},         {"down", core::RoundingMode::kDown},
      {"half_down", core::RoundingMode::kHalfDown},
  };
  for (const auto& [stored, mode] : modes) {
    exec(std::string("UPDATE store_currency_settings SET rounding_mode = '") + stored + "'");
    EXPECT_EQ(repo_.get_settings().rounding_mode, mode) << stored;
  }
  // An unknown mode fails the whole read with a conversion error naming the column and value.
  exec("UPDATE store_currency_settings SET rounding_mode = 'nearest'");
  EXPECT_EQ(error_text([&] { repo_.get_settings(); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::currency::RoundingMode for "
            "store_currency_settings.rounding_mode: 'nearest' - Unknown rounding mode: nearest");
  // The base currency is read case-insensitively, and any non-zero `auto_convert` reads as true.
  exec("UPDATE store_currency_settings SET rounding_mode = 'up', base_currency = 'eur', "
       "auto_convert = 2");
  auto s = repo_.get_settings();
  EXPECT_EQ(s.base_currency, Currency::kEur);
  EXPECT_TRUE(s.auto_convert);
  // Unlike the base currency, codes inside the enabled-currencies JSON must match exactly, so
  // "eur" fails; `rfind(..., 0) == 0` checks only the message's prefix.
  exec(R"(UPDATE store_currency_settings SET enabled_currencies = '["USD","eur"]')");
  const std::string fault = error_text([&] { repo_.get_settings(); });
  EXPECT_EQ(fault.rfind("Database error: Conversion error from type Text at index: 0, Invalid "
                        "JSON for store_currency_settings.enabled_currencies: "
                        R"('["USD","eur"]...' - unknown variant `eur`)",
                        0),
            0u)
      << fault;
  // JSON that is not an array of currency codes also fails the read.
  exec(R"(UPDATE store_currency_settings SET enabled_currencies = '{"a":1}')");
  EXPECT_NE(error_text([&] { repo_.get_settings(); }), "");
}

}  // namespace
}  // namespace veltrane::db
