/*
 * Tests CommerceEvent::from_json, the reader for tagged-JSON commerce events, through its failure
 * messages and the values it builds. Inputs are put together with small string helpers. Failures
 * are compared as DecodeFailure::text(), which adds " at line L column C" only when the failure
 * carries a position. Envelope failures (syntax, top-level shape, the "type" tag) carry positions,
 * and failures from a kind's body decoder do not. Successful reads are compared as whole events,
 * or, in ValueForms, by finding the re-encoded member in to_json() output.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/events/commerce_event.h"
#include "test_support.h"

namespace veltrane::core::events {
namespace {

using testing::dec;
using testing::repeat;

const std::string kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kQ = "\"" + kId + "\"";  // a UUID member value
// The same instant as noon(): 1709296245 is 1709251200 (midnight of that day, UTC) plus 45045
// seconds, which is 12:30:45.
const std::string kTs = "\"2024-03-01T12:30:45Z\"";

// Dereferenced without a check, so kId must stay a valid UUID text.
base::Uuid id() {
  return *base::Uuid::parse(kId);
}
// The timestamp every successful body carries through kTs.
base::Timestamp noon() {
  return *base::Timestamp::from_unix(1709296245);
}

// An object of the given kind: "type" first, then `members` (already joined by commas).
std::string object(std::string_view tag, std::string_view members) {
  std::string text = "{\"type\":\"" + std::string(tag) + "\"";
  // With empty members no comma is added, so the object is just the type member.
  if (!members.empty()) text += "," + std::string(members);
  return text + "}";
}

// Returns "(read)" on success, so an input that should fail but decodes shows up as a mismatch.
std::string failure_text(std::string_view json_text) {
  DecodeFailure failure;
  if (CommerceEvent::from_json(json_text, &failure)) return "(read)";
  return failure.text();
}

// On failure, records a non-fatal test failure with the input and returns a placeholder event, so
// later comparisons in the same test still run.
CommerceEvent read(std::string_view json_text) {
  DecodeFailure failure;
  auto event = CommerceEvent::from_json(json_text, &failure);
  if (!event) {
    ADD_FAILURE() << failure.text() << "\n in " << json_text;
    return AgentCardReactivated{};
  }
  return *event;
}

// All five members of an order_created body. The array form takes the same values in the same
// order.
const std::string kOrderCreatedBody =
    "\"order_id\":" + kQ + ",\"customer_id\":" + kQ +
    ",\"total_amount\":\"10.50\",\"item_count\":2,\"timestamp\":" + kTs;

// Builds the expected list of tags in EventKind index order, each in backticks and joined by ", ",
// as it appears in unknown-variant messages. Indices 0 to kEventKindCount-1 are assumed to cover
// every kind.
std::string all_tags_list() {
  std::string list;
  for (std::size_t i = 0; i < kEventKindCount; ++i) {
    if (i != 0) list += ", ";
    list += "`" + std::string(event_tag(static_cast<EventKind>(i))) + "`";
  }
  return list;
}

struct FailureCase {
  std::string json;
  std::string text;  // the failure's text form
};

// Each mismatch is reported with its input so that one failing row does not hide the others.
void check_failures(const std::vector<FailureCase>& cases) {
  for (const FailureCase& c : cases) {
    EXPECT_EQ(failure_text(c.json), c.text) << "input: " << c.json;
  }
}

// The envelope: syntax, the value's shape, the tag. These failures carry a position.
TEST(EventReader, EnvelopeFailuresHavePositions) {
  const std::string valid = object("order_created", kOrderCreatedBody);
  // Tags are matched exactly, so the mixed-case Order_Created is unknown.
  const std::string unknown = "unknown variant `Order_Created`, expected one of " + all_tags_list();
  // Columns point at the last character read. In {"type":"Order_Created"} the closing quote is
  // character 23. An array is the sequence form with the tag first, so [] lacks a tag and [7]
  // fails as a tag. For the nesting row, the 28-character prefix plus 127 brackets puts the
  // failing bracket at column 155. The trailing x sits at index size+1, which is column size+2.
  check_failures({
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n ", "EOF while parsing a value at line 2 column 1"},
      {"42",
       "invalid type: integer `42`, expected internally tagged enum CommerceEvent at line 1 column "
       "2"},
      {"null",
       "invalid type: null, expected internally tagged enum CommerceEvent at line 1 column 4"},
      {"\"order_created\"",
       "invalid type: string \"order_created\", expected internally tagged enum CommerceEvent at "
       "line 1 column 15"},
      {"{}", "missing field `type` at line 1 column 2"},
      {"[]", "missing field `type` at line 1 column 2"},
      {"{\"order_id\":" + kQ + "}", "missing field `type` at line 1 column 51"},
      {"{\"type\":5}", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
      {"{\"type\":null}", "invalid type: null, expected variant identifier at line 1 column 12"},
      {"{\"type\":true}",
       "invalid type: boolean `true`, expected variant identifier at line 1 column 12"},
      {"{\"type\":-1.5}",
       "invalid type: floating point `-1.5`, expected variant identifier at line 1 column 12"},
      {"{\"type\": [\"order_created\"]}",
       "invalid type: sequence, expected variant identifier at line 1 column 9"},
      {"{\"type\":{}}", "invalid type: map, expected variant identifier at line 1 column 8"},
      {"[7]", "invalid type: integer `7`, expected variant identifier at line 1 column 2"},
      {"{\"type\":nul}", "expected ident at line 1 column 12"},
      {"{\"type\":x}", "expected value at line 1 column 9"},
      {"{\"type\":", "EOF while parsing a value at line 1 column 8"},
      {"{\"type\":\"Order_Created\"}", unknown + " at line 1 column 23"},
      {"[\"Order_Created\"]", unknown + " at line 1 column 16"},
      {"{\"type\":\"a2a_quote_requested\"}",
       "unknown variant `a2a_quote_requested`, expected one of " + all_tags_list() +
           " at line 1 column 29"},
      // An unknown tag is reported when read, before malformed JSON further on.
      {"{\"type\":\"nope\",\"a\":}",
       "unknown variant `nope`, expected one of " + all_tags_list() + " at line 1 column 14"},
      {"{\"type\":\"order_created\",\"type\":\"order_created\"}",
       "duplicate field `type` at line 1 column 31"},
      // Syntax comes before any field check, also inside members the kind ignores.
      {"{\"type\":\"order_created\",\"order_id\":" + kQ + ",}",
       "trailing comma at line 1 column 75"},
      {"{\"type\":\"order_created\",\"note\":[1,2}", "expected `,` or `]` at line 1 column 36"},
      {"{\"type\":\"order_created\",\"note\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 34"},
      {"{\"type\":\"order_created\"\n,\"note\":\"\\x\"}", "invalid escape at line 2 column 11"},
      {"{\"type\":\"order_created\",\"note\":01}", "invalid number at line 1 column 33"},
      {"{\"type\":\"order_created\",\"note\":1e999}", "number out of range at line 1 column 36"},
      {"{\"type\":\"order_created\",\"order_id\"}", "expected `:` at line 1 column 35"},
      {"{\"type\":\"order_created\" \"x\":1}", "expected `,` or `}` at line 1 column 25"},
      {"{\"type\":\"order_created\",5:1}", "key must be a string at line 1 column 25"},
      {"{\"type\":\"order_created\"", "EOF while parsing an object at line 1 column 23"},
      {"[\"order_created\"", "EOF while parsing a list at line 1 column 16"},
      {"{\"type\":\"order_cre", "EOF while parsing a string at line 1 column 18"},
      {"{\"type\":\"order_created\",\"n\":\"\\u12\"}", "invalid escape at line 1 column 34"},
      // The event's own object is the first of 127 levels.
      {"{\"type\":\"order_created\",\"n\":" + repeat("[", 127) + repeat("]", 127) + "}",
       "recursion limit exceeded at line 1 column 155"},
      {valid + " x", "trailing characters at line 1 column " + std::to_string(valid.size() + 2)},
      {valid + "\n}", "trailing characters at line 2 column 1"},
  });
}

TEST(EventReader, EnvelopeLimitsAndBlanks) {
  // 126 brackets inside the event's object make 127 levels, one below the recursion-limit row
  // above, and the array is ignored as an unknown member.
  const std::string nested = "{\"type\":\"order_created\",\"n\":" + repeat("[", 126) +
                             repeat("]", 126) + "," + kOrderCreatedBody + "}";
  EXPECT_EQ(read(nested), read(object("order_created", kOrderCreatedBody)));
  // Leading and trailing blanks, including tabs and carriage returns, are allowed around the
  // event.
  EXPECT_EQ(read(" \t\r\n" + object("order_created", kOrderCreatedBody) + "\n\n  "),
            read(object("order_created", kOrderCreatedBody)));
}

// The body: the kind's decoder. These failures carry no position, and the first failing member
// in document order wins over missing keys; trailing characters are checked only afterwards.
TEST(EventReader, BodyFailuresHaveNoPosition) {
  const std::string q = kQ;
  // Keys are case-sensitive, so Order_Id is ignored and order_id counts as missing. A duplicate
  // member is reported before the trailing characters after the object. In the sequence form, too
  // few elements reports how many were given against the field count, and too many reports the
  // field count alone. UUID positions start at 1, and an upper-case URN:UUID: prefix fails at its
  // first character.
  check_failures({
      {object("order_created", "\"order_id\":" + q +
                                   ",\"total_amount\":\"1\",\"item_count\":1,"
                                   "\"timestamp\":" +
                                   kTs),
       "missing field `customer_id`"},
      {object("order_created", "\"total_amount\":\"1\""), "missing field `order_id`"},
      {object("a2_a_purchase_paid", ""), "missing field `purchase_id`"},
      {object("order_created", "\"Order_Id\":" + q + ",\"customer_id\":" + q +
                                   ",\"total_amount\":\"1\",\"item_count\":1,\"timestamp\":" + kTs),
       "missing field `order_id`"},
      {object("order_created", "\"order_id\":" + q + ",\"order_id\":" + q),
       "duplicate field `order_id`"},
      {object("order_cancelled", "\"reason\":null,\"reason\":null"), "duplicate field `reason`"},
      {object("fixed_asset_written_off", "\"asset_id\":" + q + ",\"asset_id\":" + q),
       "duplicate field `asset_id`"},
      {object("fixed_asset_written_off", "\"asset_id\":\"nope\""),
       "UUID parsing failed: invalid character 'n' at position 1"},
      {object("a2_a_quote_requested", "\"total\":\"abc\""),
       "invalid value: string \"abc\", expected a Decimal type representing a fixed-point number"},
      {object("order_created", kOrderCreatedBody + ",\"order_id\":12") + " trailing",
       "duplicate field `order_id`"},
      {object("order_created", "\"order_id\":12"),
       "invalid type: integer `12`, expected a formatted UUID string"},
      {object("order_created", "\"order_id\":null"),
       "invalid type: null, expected a formatted UUID string"},
      {object("fixed_asset_placed_in_service", "\"asset_id\":\"URN:UUID:" + kId + "\""),
       "UUID parsing failed: invalid character 'U' at position 1"},
      // Sequence form.
      {"[\"order_cancelled\"," + q + ",null]",
       "invalid length 2, expected struct variant CommerceEvent::OrderCancelled with 3 elements"},
      {"[\"order_cancelled\"," + q + ",null," + kTs + ",1,2]",
       "invalid length 5, expected 3 elements in sequence"},
      {"[\"order_created\"]",
       "invalid length 0, expected struct variant CommerceEvent::OrderCreated with 5 elements"},
      {"[\"revenue_recognized\"," + q + ",\"1\",\"2\"]",
       "invalid length 3, expected struct variant CommerceEvent::RevenueRecognized with 4 "
       "elements"},
      {"[\"revenue_recognized\"," + q + ",\"1\",\"2\"," + kTs + ",1,2]",
       "invalid length 6, expected 4 elements in sequence"},
      {"[\"agent_card_reactivated\"," + q + "]",
       "invalid length 1, expected struct variant CommerceEvent::AgentCardReactivated with 2 "
       "elements"},
      // Elements are decoded before the count is judged.
      {"[\"revenue_recognized\",1,\"1\"]",
       "invalid type: integer `1`, expected a formatted UUID string"},
      {"[\"fx_revaluation_posted\",\"2024-01-31\",\"EUR\",\"1\"," + kTs + "]",
       "UUID parsing failed: invalid character 'T' at position 11"},
  });
}

// Each input holds only the member under test, so its value failure is reported instead of any
// missing-field failure.
TEST(EventReader, ValueFailures) {
  const std::string q = kQ;
  // A rating outside 0 to 255, or one not written as an integer, fails as u8.
  const auto delivery = [&](std::string_view rating) {
    return object("a2_a_delivery_confirmed", "\"rating\":" + std::string(rating));
  };
  const auto item_count = [&](std::string_view n) {
    return object("order_created", "\"item_count\":" + std::string(n));
  };
  const auto currency = [&](std::string_view c) {
    return object("payment_created", "\"currency\":" + std::string(c));
  };
  const auto payment_status = [&](std::string_view s) {
    return object("payment_status_changed", "\"from_status\":" + std::string(s));
  };
  // The payment status texts in their fixed order, as each unknown-variant message lists them.
  const std::string payment_texts =
      "one of `pending`, `authorized`, `paid`, `partially_paid`, `refunded`, "
      "`partially_refunded`, `failed`";
  // Integers outside 64 bits are read as floating point: 2^64 prints as 1.8446744073709552e19. -0
  // and 1e1 also count as floating point. Decimals reject 1e-29 and 1e300. Currency codes count
  // bytes, so a six-byte UTF-8 text reports 6. Enumerations take a string or a one-key map whose
  // value is null or an empty object.
  check_failures({
      // Integers.
      {delivery("256"), "invalid value: integer `256`, expected u8"},
      {delivery("-1"), "invalid value: integer `-1`, expected u8"},
      {delivery("4.5"), "invalid type: floating point `4.5`, expected u8"},
      {delivery("\"5\""), "invalid type: string \"5\", expected u8"},
      {item_count("-1"), "invalid value: integer `-1`, expected usize"},
      {item_count("3.0"), "invalid type: floating point `3.0`, expected usize"},
      {item_count("null"), "invalid type: null, expected usize"},
      {item_count("18446744073709551616"),
       "invalid type: floating point `1.8446744073709552e19`, expected usize"},
      {item_count("-0"), "invalid type: floating point `-0.0`, expected usize"},
      {item_count("1e1"), "invalid type: floating point `10.0`, expected usize"},
      {object("x402_intent_created", "\"amount\":-1"), "invalid value: integer `-1`, expected u64"},
      {object("x402_intent_created", "\"amount\":\"100\""),
       "invalid type: string \"100\", expected u64"},
      {object("loyalty_points_redeemed", "\"points\":9223372036854775808"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {object("order_item_added", "\"quantity\":2147483648"),
       "invalid value: integer `2147483648`, expected i32"},
      {object("cycle_count_completed", "\"warehouse_id\":-2147483649"),
       "invalid value: integer `-2147483649`, expected i32"},
      {object("depreciation_posted", "\"periods\":-1"),
       "invalid value: integer `-1`, expected u32"},
      {object("depreciation_posted", "\"periods\":4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {object("depreciation_posted", "\"periods\":12.0"),
       "invalid type: floating point `12.0`, expected u32"},
      {object("inventory_adjusted", "\"item_id\":\"5\""),
       "invalid type: string \"5\", expected i64"},
      {object("order_item_added", "\"item_id\":5"),
       "invalid type: integer `5`, expected a formatted UUID string"},
      // Decimals.
      {object("payment_completed", "\"amount\":null"),
       "invalid type: null, expected a Decimal type representing a fixed-point number"},
      {object("payment_completed", "\"amount\":true"),
       "invalid type: boolean `true`, expected a Decimal type representing a fixed-point number"},
      {object("payment_completed", "\"amount\":\"1e-29\""),
       "invalid value: string \"1e-29\", expected a Decimal type representing a fixed-point "
       "number"},
      {object("payment_completed", "\"amount\":1e300"),
       "invalid value: floating point `1e300`, expected a Decimal type representing a fixed-point "
       "number"},
      // Texts and lists.
      {object("store_credit_issued", "\"reason\":null"), "invalid type: null, expected a string"},
      {object("agent_card_suspended", "\"reason\":[]"),
       "invalid type: sequence, expected a string"},
      {object("customer_updated", "\"fields_changed\":null"),
       "invalid type: null, expected a sequence"},
      {object("customer_updated", "\"fields_changed\":\"a\""),
       "invalid type: string \"a\", expected a sequence"},
      {object("customer_updated", "\"fields_changed\":[\"a\",1]"),
       "invalid type: integer `1`, expected a string"},
      // Currency codes count bytes.
      {currency("\"US\""), "currency code must be exactly 3 characters, got 2"},
      {currency("\"EURO\""), "currency code must be exactly 3 characters, got 4"},
      {currency("\"\xC3\xA4\xC3\xB6\xC3\xBC\""),
       "currency code must be exactly 3 characters, got 6"},
      {currency("\"U5D\""), "currency code must contain only ASCII letters"},
      {currency("\"\xE2\x82\xAC\""), "currency code must contain only ASCII letters"},
      {currency("840"), "invalid type: integer `840`, expected a string"},
      // Dates and date-times.
      {object("order_created", "\"timestamp\":\"2024-03-01T10:00:00\""), "premature end of input"},
      {object("order_created", "\"timestamp\":\"2024-03-01T25:00:00Z\""), "input is out of range"},
      {object("order_created", "\"timestamp\":\"2024-03-01T10:00:00Zz\""), "trailing input"},
      {object("order_created", "\"timestamp\":\"2024/03/01T10:00:00Z\""),
       "input contains invalid characters"},
      {object("order_created", "\"timestamp\":1709296245"),
       "invalid type: integer `1709296245`, expected an RFC 3339 formatted date and time string"},
      {object("fixed_asset_placed_in_service", "\"in_service_date\":\"2023-02-29\""),
       "input is out of range"},
      {object("fixed_asset_placed_in_service", "\"in_service_date\":\"2024-02-29T00:00:00Z\""),
       "trailing input"},
      {object("fixed_asset_placed_in_service", "\"in_service_date\":null"),
       "invalid type: null, expected a formatted date string"},
      // Enumerations: exact texts only, from the kind's own enumeration.
      {payment_status("\"Paid\""), "unknown variant `Paid`, expected " + payment_texts},
      {payment_status("\"shipped\""), "unknown variant `shipped`, expected " + payment_texts},
      {payment_status("{}"), "invalid value: map, expected map with a single key"},
      {payment_status("{\"paid\":null,\"failed\":null}"),
       "invalid value: map, expected map with a single key"},
      {payment_status("{\"Paid\":1}"), "unknown variant `Paid`, expected " + payment_texts},
      {payment_status("{\"paid\":1}"), "invalid type: integer `1`, expected unit"},
      {payment_status("{\"paid\":{\"a\":1}}"), "invalid type: map, expected unit"},
      {payment_status("3"), "invalid type: integer `3`, expected string or map"},
      {payment_status("null"), "invalid type: null, expected string or map"},
      {object("x402_intent_created", "\"asset\":\"USDC\""),
       "unknown variant `USDC`, expected one of `usdc`, `usdt`, `vt_usd`, `vtusd`, `wvt_usd`, "
       "`wvtusd`, `dai`, `eth`"},
      {object("x402_intent_created", "\"network\":\"arc-testnet\""),
       "unknown variant `arc-testnet`, expected one of `vel_chain`, `vel_chain_testnet`, `base`, "
       "`arc`, `arc_testnet`, `base_sepolia`, `ethereum`, `ethereum_sepolia`, `arbitrum`, "
       "`optimism`"},
      {object("agent_card_verified", "\"trust_level\":\"Verified\""),
       "unknown variant `Verified`, expected one of `sandbox`, `standard`, `verified`, "
       "`enterprise`"},
      {object("return_requested", "\"reason\":\"DEFECTIVE\""),
       "unknown variant `DEFECTIVE`, expected one of `defective`, `wrong_item`, "
       "`not_as_described`, `changed_mind`, `better_price_found`, `no_longer_needed`, `damaged`, "
       "`other`"},
      {object("return_status_changed", "\"from_status\":\"abandoned\""),
       "unknown variant `abandoned`, expected one of `requested`, `approved`, `rejected`, "
       "`in_transit`, `received`, `inspecting`, `completed`, `cancelled`"},
  });
}

TEST(EventReader, LenientForms) {
  // "type" anywhere, unknown members of any shape ignored, keys matched after unescaping.
  const CommerceEvent expected = OrderCreated{id(), id(), dec("10.50"), 2, noon()};
  EXPECT_EQ(read(object("order_created", kOrderCreatedBody)), expected);
  // The tag may come last. The body is held until the tag is known.
  EXPECT_EQ(read("{" + kOrderCreatedBody + ",\"type\":\"order_created\"}"), expected);
  // Unknown members are skipped whatever their shape, including nested objects, and even when
  // their names belong to other event kinds.
  EXPECT_EQ(read(object("order_created", "\"note\":{\"deep\":[null,1e5,\"x\"]},\"rating\":\"?\"," +
                                             kOrderCreatedBody)),
            expected);
  EXPECT_EQ(read(object("order_created", "\"\\u006frder_id\":" + kQ + ",\"customer_id\":" + kQ +
                                             ",\"total_amount\":\"10.50\",\"item_count\":2,"
                                             "\"timestamp\":" +
                                             kTs)),
            expected);
  // The array form is positional: tag, then the fields in the same order as the object form.
  EXPECT_EQ(read("[\"order_created\"," + kQ + "," + kQ + ",\"10.50\",2," + kTs + "]"), expected);

  // Optional fields: absent, null, or in the array form null.
  const CommerceEvent no_reason = OrderCancelled{id(), std::nullopt, noon()};
  // A missing optional reason and an explicit null give the same event.
  EXPECT_EQ(read(object("order_cancelled", "\"order_id\":" + kQ + ",\"timestamp\":" + kTs)),
            no_reason);
  EXPECT_EQ(read(object("order_cancelled",
                        "\"order_id\":" + kQ + ",\"reason\":null,\"timestamp\":" + kTs)),
            no_reason);
  // In the array form an optional field cannot be left out, so null takes its place.
  EXPECT_EQ(read("[\"order_cancelled\"," + kQ + ",null," + kTs + "]"), no_reason);
  // Both optional fields are absent here and become nullopt.
  EXPECT_EQ(
      read(object("a2_a_delivery_confirmed", "\"purchase_id\":" + kQ + ",\"buyer_agent_id\":" + kQ +
                                                 ",\"seller_agent_id\":" + kQ +
                                                 ",\"timestamp\":" + kTs)),
      CommerceEvent(A2ADeliveryConfirmed{id(), std::nullopt, id(), id(), std::nullopt, noon()}));
}

TEST(EventReader, ValueForms) {
  // Each case puts `text` as the value of `key` in an otherwise fixed event and compares the
  // member the writer gives back.
  struct Case {
    std::string tag;
    std::string members;  // every other member
    std::string key;
    std::string text;
    // The exact JSON text expected right after the key in to_json() output.
    std::string written;
  };
  // The other required members of each kind, so only the member under test changes.
  const std::string rr =
      "\"obligation_id\":" + kQ + ",\"total_recognized\":\"0\",\"timestamp\":" + kTs;
  const std::string ts = "\"agent_id\":" + kQ;
  const std::string pc =
      "\"payment_id\":" + kQ + ",\"order_id\":" + kQ + ",\"amount\":\"1\",\"timestamp\":" + kTs;
  const std::string asset =
      "\"asset_id\":" + kQ +
      ",\"asset_number\":\"A\",\"acquisition_cost\":\"1\",\"timestamp\":" + kTs;
  const std::string psc = "\"payment_id\":" + kQ + ",\"to_status\":\"paid\",\"timestamp\":" + kTs;
  const std::string x402 = "\"intent_id\":" + kQ +
                           ",\"payer_address\":\"a\",\"payee_address\":\"b\","
                           "\"amount\":1,\"network\":\"base\",\"timestamp\":" +
                           kTs;
  // The upper-case form of kId, used to check that reading makes UUIDs lower case.
  const std::string upper = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  // Decimal strings keep their scale (12.50), and exponent strings are expanded (1.5E3 gives
  // 1500). JSON numbers go through their shortest text, so 1500.0 gives 1500. Timestamp fractions
  // are cut to nine digits, and -0130 adds 1h30. Every UUID spelling reads back as kQ. Currency
  // codes are upper-cased. The vt_usd and wvt_usd spellings are written without the underscore.
  const std::vector<Case> cases = {
      // Decimals: texts keep their scale; numbers go through their shortest text.
      {"revenue_recognized", rr, "amount", "\"12.50\"", "\"12.50\""},
      {"revenue_recognized", rr, "amount", "12.5", "\"12.5\""},
      {"revenue_recognized", rr, "amount", "12", "\"12\""},
      {"revenue_recognized", rr, "amount", "-7", "\"-7\""},
      {"revenue_recognized", rr, "amount", "\"1.25e1\"", "\"12.5\""},
      {"revenue_recognized", rr, "amount", "\"1.5E3\"", "\"1500\""},
      {"revenue_recognized", rr, "amount", "\"-0.5\"", "\"-0.5\""},
      {"revenue_recognized", rr, "amount", "0.1", "\"0.1\""},
      {"revenue_recognized", rr, "amount", "1500.0", "\"1500\""},
      {"revenue_recognized", rr, "amount", "1e3", "\"1000\""},
      {"revenue_recognized", rr, "amount", "18446744073709551615", "\"18446744073709551615\""},
      // Timestamps in any offset, converted to UTC.
      {"agent_card_reactivated", ts, "timestamp", "\"2024-05-01T10:00:00+02:00\"",
       "\"2024-05-01T08:00:00Z\""},
      {"agent_card_reactivated", ts, "timestamp", "\"2024-05-01 10:00:00Z\"",
       "\"2024-05-01T10:00:00Z\""},
      {"agent_card_reactivated", ts, "timestamp", "\"2024-03-01t10:00:00.5utc\"",
       "\"2024-03-01T10:00:00.500Z\""},
      {"agent_card_reactivated", ts, "timestamp", "\"2024-03-01T10:00:00.1234567899-0130\"",
       "\"2024-03-01T11:30:00.123456789Z\""},
      {"agent_card_reactivated", ts, "timestamp", "\" 2024 - 3 -1T 1 : 2 : 3 z \"",
       "\"2024-03-01T01:02:03Z\""},
      {"agent_card_reactivated", ts, "timestamp", "\"2024-01-01T00:30:00+01 : 00\"",
       "\"2023-12-31T23:30:00Z\""},
      {"agent_card_reactivated", ts, "timestamp", "\"2016-12-31T23:59:60.25Z\"",
       "\"2016-12-31T23:59:60.250Z\""},
      {"agent_card_reactivated", ts, "timestamp", "\"+10000-01-01T00:00:00Z\"",
       "\"+10000-01-01T00:00:00Z\""},
      // UUID text forms.
      {"agent_card_reactivated", "\"timestamp\":" + kTs, "agent_id", "\"" + upper + "\"", kQ},
      {"agent_card_reactivated", "\"timestamp\":" + kTs, "agent_id",
       "\"0f8fad5bd9cb469fa16570867728950e\"", kQ},
      {"agent_card_reactivated", "\"timestamp\":" + kTs, "agent_id", "\"{" + kId + "}\"", kQ},
      {"agent_card_reactivated", "\"timestamp\":" + kTs, "agent_id", "\"urn:uuid:" + kId + "\"",
       kQ},
      // Currency codes are raised to upper case.
      {"payment_created", pc, "currency", "\"eur\"", "\"EUR\""},
      // Dates.
      {"fixed_asset_placed_in_service", asset, "in_service_date", "\"2024-02-29\"",
       "\"2024-02-29\""},
      {"fixed_asset_placed_in_service", asset, "in_service_date", "\" 2024-2-9 \"",
       "\"2024-02-09\""},
      // Enumerations: a text, or a one-member object holding null or an empty object.
      {"payment_status_changed", psc, "from_status", "\"paid\"", "\"paid\""},
      {"payment_status_changed", psc, "from_status", "{\"paid\":null}", "\"paid\""},
      {"payment_status_changed", psc, "from_status", "{\"paid\":{}}", "\"paid\""},
      {"x402_intent_created", x402, "asset", "\"vt_usd\"", "\"vtusd\""},
      {"x402_intent_created", x402, "asset", "\"wvt_usd\"", "\"wvtusd\""},
      {"x402_intent_created", x402, "asset", "\"eth\"", "\"eth\""},
  };
  for (const Case& c : cases) {
    // The key under test is appended last, after every other member.
    const std::string input = object(c.tag, c.members + ",\"" + c.key + "\":" + c.text);
    DecodeFailure failure;
    const auto event = CommerceEvent::from_json(input, &failure);
    // Stops this test on a decode failure, since the dereferences below need an event.
    ASSERT_TRUE(event) << input << ": " << failure.text();
    // A substring search, so member order and any other members in the output do not matter.
    EXPECT_NE(event->to_json().find("\"" + c.key + "\":" + c.written), std::string::npos)
        << input << " -> " << event->to_json();
  }
}

// The extreme values of each integer type are accepted exactly, and a null rating is an absent
// one.
TEST(EventReader, IntegerRanges) {
  const auto read_rating = [](std::string_view n) {
    return read(object("a2_a_delivery_confirmed",
                       "\"purchase_id\":" + kQ + ",\"buyer_agent_id\":" + kQ +
                           ",\"seller_agent_id\":" + kQ + ",\"rating\":" + std::string(n) +
                           ",\"timestamp\":" + kTs))
        .get_if<A2ADeliveryConfirmed>()
        ->rating;
  };
  EXPECT_EQ(read_rating("0"), std::uint8_t{0});
  EXPECT_EQ(read_rating("255"), std::uint8_t{255});
  EXPECT_EQ(read_rating("null"), std::nullopt);

  const CommerceEvent added = read(object(
      "order_item_added", "\"order_id\":" + kQ + ",\"item_id\":" + kQ +
                              ",\"sku\":\"S\",\"quantity\":-2147483648,\"timestamp\":" + kTs));
  // -2147483648 is the smallest i32, one below the positive limit rejected in ValueFailures.
  EXPECT_EQ(added.get_if<OrderItemAdded>()->quantity, std::numeric_limits<std::int32_t>::min());

  const CommerceEvent redeemed = read(object(
      "loyalty_points_redeemed", "\"program_id\":" + kQ + ",\"customer_id\":" + kQ +
                                     ",\"points\":-9223372036854775808,\"timestamp\":" + kTs));
  // The i64 minimum decodes, while one past the maximum fails in ValueFailures.
  EXPECT_EQ(redeemed.get_if<LoyaltyPointsRedeemed>()->points,
            std::numeric_limits<std::int64_t>::min());
}

TEST(DecodeFailure, TextForm) {
  EXPECT_EQ((DecodeFailure{"missing field `order_id`"}).text(), "missing field `order_id`");
  EXPECT_EQ((DecodeFailure{"trailing characters", 3, 14}).text(),
            "trailing characters at line 3 column 14");
}

}  // namespace
}  // namespace veltrane::core::events
