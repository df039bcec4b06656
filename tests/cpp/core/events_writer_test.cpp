/*
 * Checks the exact JSON text the event writer produces and the tables that name event kinds and
 * their fields. Each test builds an event with the small helpers below and compares its to_json()
 * output, either in full or by searching for one member. The expected strings show the rules: a
 * "type" member comes first, then the fields in declaration order, missing optionals are written
 * as null, decimals keep their scale and sign, timestamps trim fractions, and text is escaped and
 * repaired to valid UTF-8. The helpers dereference parse results without checking, so every input
 * they get must parse.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/unicode.h"
#include "core/events/commerce_event.h"
#include "test_support.h"

namespace veltrane::core::events {
namespace {

using testing::dec;

// The expected JSON repeats this text verbatim, so the writer must print UUIDs in this same
// lowercase hyphenated form.
constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

base::Uuid id() {
  return *base::Uuid::parse(kId);
}

// nanos may exceed 999'999'999 only for a leap second, as in the 1'500'000'000 case below; the
// result is dereferenced, so the call must succeed.
base::Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return *base::Timestamp::from_unix(seconds, nanos);
}

// The "eur" passed below comes out as "EUR", so parsing accepts lowercase and the writer prints
// upper case.
CurrencyCode currency(std::string_view text) {
  return *parse_currency_code(text);
}

// 2024-03-01T12:30:45Z
constexpr std::int64_t kNoon = 1709296245;

// Integers such as item_id -42 are bare JSON numbers, while decimals are quoted strings that keep
// trailing zeros ("10.00", not "10").
TEST(EventWriter, InventoryAdjustedMembersInDeclarationOrder) {
  const CommerceEvent event = InventoryAdjusted{
      .item_id = -42,
      .sku = "SKU-1",
      .location_id = 7,
      .quantity_change = dec("-3.50"),
      .new_quantity = dec("10.00"),
      .reason = "cycle count",
      .timestamp = at(kNoon),
  };
  EXPECT_EQ(event.to_json(),
            R"({"type":"inventory_adjusted","item_id":-42,"sku":"SKU-1","location_id":7,)"
            R"("quantity_change":"-3.50","new_quantity":"10.00","reason":"cycle count",)"
            R"("timestamp":"2024-03-01T12:30:45Z"})");
}

TEST(EventWriter, SmallestAndLargestKinds) {
  EXPECT_EQ(CommerceEvent(AgentCardReactivated{id(), at(0)}).to_json(),
            std::string(R"({"type":"agent_card_reactivated","agent_id":")") + kId +
                R"(","timestamp":"1970-01-01T00:00:00Z"})");

  // amount is 2^64 - 1 and must appear as all twenty digits, so the writer cannot route it through
  // a double.
  const CommerceEvent created = X402IntentCreated{
      .intent_id = id(),
      .cart_id = std::nullopt,
      .payer_address = "0xabc",
      .payee_address = "0xdef",
      .amount = 18446744073709551615u,
      .asset = X402Asset::kVtUsd,
      .network = X402Network::kArcTestnet,
      .timestamp = at(kNoon),
  };
  EXPECT_EQ(created.to_json(),
            std::string(R"({"type":"x402_intent_created","intent_id":")") + kId +
                R"(","cart_id":null,"payer_address":"0xabc","payee_address":"0xdef",)"
                R"("amount":18446744073709551615,"asset":"vtusd","network":"arc_testnet",)"
                R"("timestamp":"2024-03-01T12:30:45Z"})");
}

// Both optionals are given together, so one call shows null members for both and the other shows
// filled values, with 255 the top of the uint8 rating.
TEST(EventWriter, OptionalFieldsAreNullNeverLeftOut) {
  const auto with = [](std::optional<base::Uuid> order, std::optional<std::uint8_t> rating) {
    return CommerceEvent(A2ADeliveryConfirmed{id(), order, id(), id(), rating, at(kNoon)})
        .to_json();
  };
  const std::string id_text = std::string("\"") + kId + "\"";
  // An absent optional still takes its place in order as null, so positions match the array form.
  EXPECT_EQ(with(std::nullopt, std::nullopt),
            R"({"type":"a2_a_delivery_confirmed","purchase_id":)" + id_text +
                R"(,"order_id":null,"buyer_agent_id":)" + id_text + R"(,"seller_agent_id":)" +
                id_text + R"(,"rating":null,"timestamp":"2024-03-01T12:30:45Z"})");
  EXPECT_EQ(with(id(), 255), R"({"type":"a2_a_delivery_confirmed","purchase_id":)" + id_text +
                                 R"(,"order_id":)" + id_text + R"(,"buyer_agent_id":)" + id_text +
                                 R"(,"seller_agent_id":)" + id_text +
                                 R"(,"rating":255,"timestamp":"2024-03-01T12:30:45Z"})");
}

TEST(EventWriter, DecimalsKeepTheirScaleAndSign) {
  struct Case {
    const char* amount;
    const char* written;
  };
  // These include negative zero at two scales, a value with 28 fractional digits, the 29-digit
  // maximum, and a negative value with scale 1; each must be written exactly as given.
  const Case cases[] = {
      {"10.50", "10.50"},
      {"0.00", "0.00"},
      {"0", "0"},
      {"-12.50", "-12.50"},
      {"0.05", "0.05"},
      {"-0.00", "-0.00"},
      {"-0", "-0"},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
      {"79228162514264337593543950335", "79228162514264337593543950335"},
      {"-7922816251426433759354395033.5", "-7922816251426433759354395033.5"},
  };
  for (const Case& c : cases) {
    const std::string json =
        CommerceEvent(RevenueRecognized{id(), dec(c.amount), dec("1"), at(0)}).to_json();
    // Only the amount member is searched, with its trailing comma, so a longer number cannot match
    // by prefix.
    EXPECT_NE(json.find(std::string(R"("amount":")") + c.written + R"(",)"), std::string::npos)
        << c.amount << " -> " << json;
  }
}

TEST(EventWriter, TimestampsAndDates) {
  struct Case {
    base::Timestamp timestamp;
    const char* written;
  };
  // The fraction is cut to 3, 6 or 9 digits, whichever is shortest and exact: 250'000'000 ns gives
  // .250, 250'001'000 gives .250001, and 100 needs all nine, .000000100. Years above 9999 get a
  // '+' and more digits, negative years a '-' and four digits, and year 0 is plain 0000.
  const Case cases[] = {
      {at(kNoon), "2024-03-01T12:30:45Z"},
      {at(kNoon, 250'000'000), "2024-03-01T12:30:45.250Z"},
      {at(kNoon, 250'001'000), "2024-03-01T12:30:45.250001Z"},
      {at(kNoon, 1), "2024-03-01T12:30:45.000000001Z"},
      {at(kNoon, 100), "2024-03-01T12:30:45.000000100Z"},
      // The leap second at the end of 2016.
      {at(1483228799, 1'500'000'000), "2016-12-31T23:59:60.500Z"},
      {*base::Timestamp::from_civil({.year = 10000, .month = 1, .day = 1}),
       "+10000-01-01T00:00:00Z"},
      {*base::Timestamp::from_civil({.year = -1, .month = 12, .day = 31, .hour = 23}),
       "-0001-12-31T23:00:00Z"},
      {*base::Timestamp::from_civil({.year = 0, .month = 1, .day = 1}), "0000-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommerceEvent(AgentCardReactivated{id(), c.timestamp}).to_json(),
              std::string(R"({"type":"agent_card_reactivated","agent_id":")") + kId +
                  R"(","timestamp":")" + c.written + "\"}");
  }

  const auto disposed = [](base::Date date) {
    return CommerceEvent(FixedAssetDisposed{id(), "FA-1", date, dec("100"), dec("-12.50"), at(0)})
        .to_json();
  };
  // The same year rules hold for dates: a leap day, -0044 and +12345.
  EXPECT_NE(disposed(*base::Date::from_ymd(2024, 2, 29)).find(R"("disposal_date":"2024-02-29")"),
            std::string::npos);
  EXPECT_NE(disposed(*base::Date::from_ymd(-44, 3, 15)).find(R"("disposal_date":"-0044-03-15")"),
            std::string::npos);
  EXPECT_NE(disposed(*base::Date::from_ymd(12345, 6, 7)).find(R"("disposal_date":"+12345-06-07")"),
            std::string::npos);
}

TEST(EventWriter, StringEscaping) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"a\"b\\c\nd\te\x01", R"(a\"b\\c\nd\te\u0001)"},
      {"\b\f\r\x1f", R"(\b\f\r\u001f)"},
      {std::string("nul\0!", 5), R"(nul\u0000!)"},
      {"a/b \x7f caf\xC3\xA9 \xF0\x9F\x8E\x89", "a/b \x7f caf\xC3\xA9 \xF0\x9F\x8E\x89"},
      // Bytes that are no UTF-8 become U+FFFD one by one.
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
  };
  for (const Case& c : cases) {
    const std::string json = CommerceEvent(OrderCancelled{id(), c.text, at(0)}).to_json();
    EXPECT_EQ(json, std::string(R"({"type":"order_cancelled","order_id":")") + kId +
                        R"(","reason":")" + c.written + R"(","timestamp":"1970-01-01T00:00:00Z"})");
    // Whatever bytes go in, the output must be valid UTF-8.
    EXPECT_TRUE(base::is_valid_utf8(json));
  }

  // Text lists become JSON arrays with each element escaped, and an empty list becomes [] rather
  // than null.
  const CommerceEvent updated = CustomerUpdated{id(), {"email", "a\"b", ""}, at(0)};
  EXPECT_NE(updated.to_json().find(R"("fields_changed":["email","a\"b",""])"), std::string::npos);
  const CommerceEvent none = ProductUpdated{id(), {}, at(0)};
  EXPECT_NE(none.to_json().find(R"("fields_changed":[])"), std::string::npos);
}

TEST(EventWriter, OtherValueForms) {
  const CommerceEvent earned =
      LoyaltyPointsEarned{id(), id(), std::numeric_limits<std::int64_t>::min(), "promo", at(0)};
  // The int64 minimum must be written whole, with its minus sign.
  EXPECT_NE(earned.to_json().find(R"("points":-9223372036854775808,)"), std::string::npos);

  const CommerceEvent fx = FxRevaluationPosted{*base::Date::from_ymd(2024, 1, 31), currency("eur"),
                                               dec("-0.10"), std::nullopt, at(0)};
  EXPECT_EQ(fx.to_json(),
            R"({"type":"fx_revaluation_posted","as_of_date":"2024-01-31","base_currency":"EUR",)"
            R"("total_unrealized_gain_loss":"-0.10","journal_entry_id":null,)"
            R"("timestamp":"1970-01-01T00:00:00Z"})");

  const CommerceEvent returned =
      ReturnRequested{id(), id(), id(), ReturnReason::kNotAsDescribed, 3, at(0)};
  EXPECT_NE(returned.to_json().find(R"("reason":"not_as_described","item_count":3,)"),
            std::string::npos);

  const CommerceEvent verified = AgentCardVerified{id(), TrustLevel::kEnterprise, "kyc", at(0)};
  EXPECT_NE(verified.to_json().find(R"("trust_level":"enterprise","verification_method":"kyc")"),
            std::string::npos);

  // serialize appends.
  std::string out = "prefix:";
  // serialize adds to whatever the string already holds instead of replacing it.
  earned.serialize(out);
  EXPECT_EQ(out, "prefix:" + earned.to_json());
}

// Only the six agent-to-agent kinds have a type name that differs from their tag: the tag has
// "a2_a_" and the type name has "a2a_".
TEST(EventWriter, TypeNameDiffersFromTagOnlyForAgentToAgentKinds) {
  for (std::size_t i = 0; i < kEventKindCount; ++i) {
    const auto kind = static_cast<EventKind>(i);
    const std::string_view tag = event_tag(kind);
    const std::string_view type_name = event_type_name(kind);
    if (tag.starts_with("a2_a_")) {
      // substr(5) drops the five characters of "a2_a_".
      EXPECT_EQ(std::string(type_name), "a2a_" + std::string(tag.substr(5)));
    } else {
      EXPECT_EQ(type_name, tag);
    }
  }
  int split = 0;
  for (std::size_t i = 0; i < kEventKindCount; ++i) {
    split += event_tag(static_cast<EventKind>(i)).starts_with("a2_a_");
  }
  EXPECT_EQ(split, 6);

  const CommerceEvent quote = A2AQuoteRequested{id(), id(), id(), dec("9.99"), 2, at(0)};
  EXPECT_EQ(quote.event_type(), "a2a_quote_requested");
  // to_json writes tag(), not event_type(), as the "type" value.
  EXPECT_EQ(quote.tag(), "a2_a_quote_requested");
  EXPECT_TRUE(quote.to_json().starts_with(R"({"type":"a2_a_quote_requested",)"));
  EXPECT_EQ(CommerceEvent(OrderCreated{id(), id(), dec("1"), 1, at(0)}).event_type(),
            "order_created");
}

TEST(EventKinds, NumbersNamesAndKeyRecognisers) {
  EXPECT_EQ(event_tag(EventKind::kOrderCreated), "order_created");
  EXPECT_EQ(event_tag(EventKind::kMonthEndCloseCompleted), "month_end_close_completed");
  // Kind numbers are fixed values, so kinds may only be added in ways that keep these numbers.
  EXPECT_EQ(static_cast<int>(EventKind::kX402IntentExpired), 60);
  EXPECT_EQ(static_cast<int>(EventKind::kA2AQuoteRequested), 65);
  EXPECT_EQ(event_kind_name(EventKind::kA2AQuoteRequested), "A2AQuoteRequested");
  EXPECT_EQ(event_kind_from_tag("x402_intent_created"), EventKind::kX402IntentCreated);
  // Lookup by tag is exact and case-sensitive, and it does not accept the type-name spelling.
  EXPECT_EQ(event_kind_from_tag("a2a_quote_requested"), std::nullopt);
  EXPECT_EQ(event_kind_from_tag("Order_Created"), std::nullopt);

  struct Case {
    EventKind kind;
    std::vector<std::string_view> keys;
  };
  const Case cases[] = {
      {EventKind::kOrderCreated,
       {"order_id", "customer_id", "total_amount", "item_count", "timestamp"}},
      {EventKind::kOrderPaymentStatusChanged,
       {"order_id", "from_status", "to_status", "timestamp"}},
      {EventKind::kX402IntentCreated,
       {"intent_id", "cart_id", "payer_address", "payee_address", "amount", "asset", "network",
        "timestamp"}},
      {EventKind::kMonthEndCloseCompleted,
       {"period_id", "period_name", "depreciation_total", "revenue_recognized_total",
        "fx_unrealized_gain_loss", "closing_entry_id", "timestamp"}},
      {EventKind::kX402IntentExpired, {"intent_id", "timestamp"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(event_field_count(c.kind), c.keys.size());
    for (std::size_t p = 0; p < c.keys.size(); ++p) {
      // recognise_event_key returns the field's position, the inverse of event_field_key.
      EXPECT_EQ(recognise_event_key(c.kind, c.keys[p]), p);
      EXPECT_EQ(event_field_key(c.kind, p), c.keys[p]);
    }
    // Near misses of a key (case, a trailing space, a prefix, a plural) and "type" itself are all
    // rejected.
    for (std::string_view other : {"", "Order_Id", "order_id ", "order", "type", "timestamps"}) {
      // An unknown key returns the field count, one past the last valid position.
      EXPECT_EQ(recognise_event_key(c.kind, other), c.keys.size()) << other;
    }
  }
}

}  // namespace
}  // namespace veltrane::core::events
