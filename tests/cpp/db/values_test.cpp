/*
 * Tests the helpers that turn stored column text into typed values: timestamps, UUIDs, decimals,
 * dates, currency codes, JSON lists and enumerations. It also tests the row readers, the mapping
 * from SQLite errors to CommerceError, the paging clause, LIKE escaping, and exact decimal sums.
 * The helpers fail in two styles. The *_text, *_value and *_column readers throw SqliteError
 * conversion errors naming record and column. The *_field readers and query helpers throw
 * CommerceError database errors.
 */
#include "db/values.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "db/error_mapping.h"
#include "db/json_columns.h"
#include "shared_test_support.h"

namespace veltrane::db {
namespace {

using core::CommerceError;
using veltrane::testing::error_text;

// Returns the text of a SqliteError thrown by f, or "no failure" if none is thrown. Other
// exception types pass through.
template <class F>
std::string sqlite_failure(F&& f) {
  try {
    f();
  } catch (const SqliteError& e) {
    return e.text();
  }
  return "no failure";
}


TEST(StoredTimestamps, AcceptedFormsReadAsUtc) {
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      {"2024-01-02 03:04:05", "2024-01-02T03:04:05+00:00"},
      {"2024-01-02T03:04:05.123456", "2024-01-02T03:04:05.123456+00:00"},
      {"2024-01-02T03:04:05+02:00", "2024-01-02T01:04:05+00:00"},
      {"2024-01-02T03:04:05Z", "2024-01-02T03:04:05+00:00"},
      {"2024-01-02 03:04:05.5", "2024-01-02T03:04:05.500+00:00"},
      {"2024-01-02t03:04:05utc", "2024-01-02T03:04:05+00:00"},
      {"2024-01-02T03:04:05-0130", "2024-01-02T04:34:05+00:00"},
  };
  // The cases cover several forms. A space or T separator is accepted, and the fraction is kept,
  // with .5 written as .500. Offsets are shifted to UTC: +02:00 turns 03:04 into 01:04, and -0130
  // turns it into 04:34. Lower-case t and utc are accepted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(datetime_to_rfc3339(parse_datetime_value(c.text, "order", "created_at")), c.written);
  }
}

TEST(StoredTimestamps, RefusedFormsNameRecordAndColumn) {
  // A date with no time is refused.
  EXPECT_EQ(sqlite_failure([] { parse_datetime_value("2024-01-02", "order", "created_at"); }),
            "Conversion error from type Text at index: 0, Invalid datetime for order.created_at: "
            "'2024-01-02' - expected RFC3339 or SQLite datetime");
  EXPECT_EQ(error_text([] { parse_datetime_field("", "order", "created_at"); }),
            "Database error: Invalid datetime for order.created_at: '' - expected RFC3339 or "
            "SQLite datetime");
  // For optional timestamps, empty text and no value both read as absent.
  EXPECT_FALSE(parse_optional_datetime_value(std::string(""), "order", "shipped_at"));
  EXPECT_FALSE(parse_optional_datetime_value(std::nullopt, "order", "shipped_at"));
  // An instant whose UTC year is not four digits reads as no stored date-time.
  EXPECT_EQ(
      error_text([] { parse_datetime_field("+10000-01-01T04:00:00+00:00", "bill", "due_date"); }),
      "Database error: Invalid datetime for bill.due_date: '+10000-01-01T04:00:00+00:00' - "
      "expected RFC3339 or SQLite datetime");
}

TEST(StoredValues, IdentifiersDecimalsDatesAndCurrencies) {
  // Upper-case UUID text is read and written back in lower case.
  auto id = parse_uuid_text("6F9619FF-8B86-D011-B42D-00C04FC964FF", "customer", "id");
  EXPECT_EQ(id.to_string(), "6f9619ff-8b86-d011-b42d-00c04fc964ff");
  // Decimal text keeps its trailing zero.
  EXPECT_EQ(parse_decimal_text("10.50", "order", "total").to_string(), "10.50");
  EXPECT_EQ(parse_date_column("2024-02-29", "lot", "expiry").to_string(), "2024-02-29");
  // Currency codes are upper-cased.
  EXPECT_EQ(parse_currency_code_text("usd", "order").text(), "USD");

  std::string bad_uuid = sqlite_failure([] { parse_uuid_text("xyz", "customer", "id"); });
  // rfind with position 0 is a starts-with test, so the parser's own reason after the prefix is
  // left open.
  EXPECT_EQ(bad_uuid.rfind("Conversion error from type Text at index: 0, Invalid UUID for customer.id: 'xyz' - ", 0), 0u)
      << bad_uuid;
  std::string bad_field = error_text([] { parse_uuid_field("xyz", "customer", "id"); });
  EXPECT_EQ(bad_field.rfind("Database error: Invalid UUID for customer.id: 'xyz' - ", 0), 0u) << bad_field;
  std::string bad_decimal = sqlite_failure([] { parse_decimal_text("1,5", "order", "total"); });
  EXPECT_EQ(bad_decimal.rfind("Conversion error from type Text at index: 0, Invalid decimal for order.total: '1,5' - ", 0), 0u);
  std::string bad_date = sqlite_failure([] { parse_date_column("2024-02-30", "lot", "expiry"); });
  // 2024-02-29 is a valid leap day, but February 30 is out of range.
  EXPECT_EQ(bad_date, "Conversion error from type Text at index: 0, Invalid date for lot.expiry: "
                      "'2024-02-30' - input is out of range");
  EXPECT_EQ(sqlite_failure([] { parse_currency_code_text("US", "order"); }),
            "Conversion error from type Text at index: 0, Invalid "
            "veltrane_primitives::money::CurrencyCode for order.currency: 'US' - currency code "
            "must be exactly 3 characters, got 2");
  EXPECT_EQ(sqlite_failure([] { parse_currency_code_text("U5D", "order"); }),
            "Conversion error from type Text at index: 0, Invalid "
            "veltrane_primitives::money::CurrencyCode for order.currency: 'U5D' - currency code "
            "must contain only ASCII letters");
  // Stored codes count bytes: two euro signs are six bytes.
  EXPECT_NE(sqlite_failure([] { parse_currency_code_text("€€", "order"); }).find("got 6"),
            std::string::npos);
}

TEST(StoredValues, RowReaders) {
  auto conn = Connection::open(":memory:");
  // The row holds text gbp, text 12, and NULL.
  conn->execute_batch("CREATE TABLE t (currency, n, s); INSERT INTO t VALUES ('gbp', '12', NULL)");
  auto st = conn->prepare("SELECT currency, n, s FROM t");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(read_currency_column(st).text(), "GBP");
  EXPECT_FALSE(read_optional_text_column(st, "s"));
  // The optional integer reader refuses text 12 rather than converting it. Index 3 is past the
  // three columns.
  EXPECT_EQ(sqlite_failure([&] { read_optional_integer_at(st, 1); }),
            "Invalid column type Text at index: 1, name: n");
  EXPECT_EQ(sqlite_failure([&] { read_optional_integer_at(st, 3); }), "Invalid column index: 3");
  // The required text reader refuses NULL and unknown column names.
  EXPECT_EQ(sqlite_failure([&] { read_text_column(st, "s"); }),
            "Invalid column type Null at index: 2, name: s");
  EXPECT_EQ(sqlite_failure([&] { read_text_column(st, "zz"); }), "Invalid column name: zz");

  auto st2 = conn->prepare("SELECT 7 AS currency");
  ASSERT_TRUE(st2.step());
  EXPECT_EQ(sqlite_failure([&] { read_currency_column(st2); }),
            "Invalid column type Integer at index: 0, name: currency");
  // Three bytes that are no UTF-8: the UTF-8 check speaks before the code's rule.
  auto st3 = conn->prepare("SELECT 1 AS n, CAST(x'ffffff' AS TEXT) AS currency");
  ASSERT_TRUE(st3.step());
  EXPECT_EQ(sqlite_failure([&] { read_currency_column(st3); }),
            "Conversion error from type Text at index: 1, invalid utf-8 sequence");
}

TEST(ErrorMapping, KindsAndTexts) {
  // A missing row maps to not found.
  EXPECT_EQ(map_sqlite_error(SqliteError::no_rows()).text(), "Record not found");
  EXPECT_EQ(map_sqlite_error(SqliteError::param_count(2, 3)).text(),
            "Database error: Wrong number of parameters passed to query. Got 2, needed 3");
  // Without a message, every uniqueness code still maps to a conflict.
  for (int code :
       {SQLITE_CONSTRAINT_UNIQUE, SQLITE_CONSTRAINT_PRIMARYKEY, SQLITE_CONSTRAINT_ROWID}) {
    SCOPED_TRACE(code);
    // Unique, primary key and rowid constraint codes all map to a conflict.
    EXPECT_EQ(map_sqlite_error(SqliteError::sqlite(code, std::nullopt)).kind(),
              CommerceError::Kind::kConflict);
  }
  // Other constraint codes map to validation errors, while a read-only failure stays a database
  // error.
  EXPECT_EQ(map_sqlite_error(SqliteError::sqlite(SQLITE_CONSTRAINT_FUNCTION, std::nullopt)).kind(),
            CommerceError::Kind::kValidationError);
  EXPECT_EQ(map_sqlite_error(SqliteError::sqlite(SQLITE_CONSTRAINT_NOTNULL,
                                                 std::string("NOT NULL constraint failed: t.a")))
                .text(),
            "Validation error: NOT NULL constraint failed: t.a");
  EXPECT_EQ(map_sqlite_error(SqliteError::sqlite(SQLITE_READONLY,
                                                 std::string("attempt to write a readonly database")))
                .text(),
            "Database error: attempt to write a readonly database");
}

TEST(Paging, LimitAndOffset) {
  struct Case {
    std::optional<uint32_t> limit, offset;
    const char* expected;
  } cases[] = {
      {std::nullopt, std::nullopt, " LIMIT 500"},  {1000u, std::nullopt, " LIMIT 1000"},
      {1001u, std::nullopt, " LIMIT 1000"},        {4294967295u, std::nullopt, " LIMIT 1000"},
      {0u, std::nullopt, " LIMIT 0"},              {std::nullopt, 20u, " LIMIT 500 OFFSET 20"},
  };
  for (const auto& c : cases) {
    std::string sql;
    append_limit_offset(sql, c.limit, c.offset);
    EXPECT_EQ(sql, c.expected);
  }
  // %, _ and the backslash are each prefixed with a backslash, and non-ASCII text is left as is.
  EXPECT_EQ(escape_like_pattern("50%_a\\b café"), "50\\%\\_a\\\\b café");
}

TEST(JsonColumns, IdentifierAndTextLists) {
  auto a = *base::Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff");
  auto b = *base::Uuid::parse("00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(uuid_list_to_json({}), "[]");
  std::string two = uuid_list_to_json({a, b});
  // Two quoted 36-character UUIDs, a comma and brackets give 2 + 72 + 4 + 1 = 79 bytes.
  EXPECT_EQ(two.size(), 79u);
  EXPECT_EQ(parse_uuid_list_json(two, "promotion", "product_ids"), (std::vector{a, b}));
  // Parsing accepts upper-case UUIDs and a space after the comma.
  EXPECT_EQ(parse_uuid_list_json("[\"6F9619FF-8B86-D011-B42D-00C04FC964FF\", \"" +
                                     b.to_string() + "\"]",
                                 "promotion", "product_ids"),
            (std::vector{a, b}));
  std::string fault = sqlite_failure([] { parse_uuid_list_json("[1]", "promotion", "product_ids"); });
  // A non-string element fails. The quoted input is followed by ... even when short.
  EXPECT_NE(fault.find("Invalid JSON for promotion.product_ids: '[1]...' - "), std::string::npos) << fault;
  EXPECT_NE(fault.find("a formatted UUID string"), std::string::npos) << fault;

  std::string out;
  write_json_string_array({"line\nbreak \"q\"", "é/"}, out);
  // Newlines and quotes are escaped, é and / are kept, and the text parses back unchanged.
  EXPECT_EQ(out, "[\"line\\nbreak \\\"q\\\"\",\"é/\"]");
  EXPECT_EQ(parse_string_list_json(out, "tax_jurisdiction", "postal_codes"),
            (std::vector<std::string>{"line\nbreak \"q\"", "é/"}));
}

TEST(JsonColumns, FailuresShowAtMostFiftyBytes) {
  std::string text(80, 'x');
  // Of 80 bytes, only the first 50 are shown.
  std::string fault = sqlite_failure([&] { parse_json_value_text(text, "custom_object", "data"); });
  EXPECT_EQ(fault.rfind("Conversion error from type Text at index: 0, Invalid JSON for "
                        "custom_object.data: '" + std::string(50, 'x') + "...' - expected value at line 1 column 1", 0),
            0u)
      << fault;
  // A cut never splits a character.
  std::string accented = std::string(49, 'a') + "é" + "zzzz";
  fault = sqlite_failure([&] { parse_json_value_text(accented, "c", "d"); });
  // é takes bytes 50 and 51, so the cut falls back to 49 bytes.
  EXPECT_NE(fault.find("'" + std::string(49, 'a') + "...'"), std::string::npos) << fault;
  // Empty text reads as absent, while null reads as a present JSON null.
  EXPECT_FALSE(parse_optional_json_value(std::string(""), "c", "d"));
  auto null_value = parse_optional_json_value(std::string("null"), "c", "d");
  ASSERT_TRUE(null_value);
  EXPECT_TRUE(null_value->is_null());
}

TEST(DecimalSums, AddsStoredTextsExactly) {
  auto conn = Connection::open(":memory:");
  conn->execute_batch(
      "CREATE TABLE p (k, amount); INSERT INTO p VALUES (1, NULL), (1, ''), (1, '10.50'), (1, "
      "'0.25'), (2, 'abc'), (3, 5)");
  const SqlParam one[] = {int64_t{1}};
  // For k = 1, the NULL and the empty text are skipped, so 10.50 + 0.25 = 10.75.
  EXPECT_EQ(sum_decimal_query(*conn, "SELECT amount FROM p WHERE k = ?", one, "payment", "amount")
                .to_string(),
            "10.75");
  const SqlParam none_match[] = {int64_t{9}};
  // With no matching rows the sum is 0.
  EXPECT_EQ(sum_decimal_query(*conn, "SELECT amount FROM p WHERE k = ?", none_match, "payment", "amount")
                .to_string(),
            "0");
  const SqlParam two[] = {int64_t{2}};
  std::string fault = error_text(
      [&] { sum_decimal_query(*conn, "SELECT amount FROM p WHERE k = ?", two, "payment", "amount"); });
  // k = 2 holds abc, which fails as a decimal.
  EXPECT_EQ(fault.rfind("Database error: Invalid decimal for payment.amount: 'abc' - ", 0), 0u) << fault;
  const SqlParam three[] = {int64_t{3}};
  EXPECT_EQ(error_text([&] {
              sum_decimal_query(*conn, "SELECT amount FROM p WHERE k = ?", three, "payment", "amount");
            }),
            "Database error: Invalid column type Integer at index: 0, name: amount");
  // Bytes that are no UTF-8 fail as the text reader fails, before any decimal parsing.
  conn->execute_batch("INSERT INTO p VALUES (4, CAST(x'ff' AS TEXT))");
  const SqlParam four[] = {int64_t{4}};
  EXPECT_EQ(error_text([&] {
              sum_decimal_query(*conn, "SELECT amount FROM p WHERE k = ?", four, "payment",
                                "amount");
            }),
            "Database error: Conversion error from type Text at index: 0, invalid utf-8 sequence");
  EXPECT_EQ(error_text([&] {
              // One bound value for two placeholders is refused with both counts.
              sum_decimal_query(*conn, "SELECT amount FROM p WHERE k = ? AND amount = ?", one,
                                "payment", "amount");
            }),
            "Database error: Wrong number of parameters passed to query. Got 1, needed 2");
}

}  // namespace
}  // namespace veltrane::db

#include "core/enums/order.h"

namespace veltrane::db {
namespace {

TEST(StoredEnums, ParsedWithTheEnumerationsParser) {
  // Stored text Pending matches kPending.
  EXPECT_EQ(parse_enum_column<core::OrderStatus>("Pending", "order", "status"),
            core::OrderStatus::kPending);
  try {
    // Unknown text fails with the enumeration's type name and the stored value.
    parse_enum_column<core::OrderStatus>("lost", "order", "status");
    FAIL();
  } catch (const SqliteError& e) {
    EXPECT_EQ(e.text(),
              "Conversion error from type Text at index: 0, Invalid "
              "veltrane_core::models::order::OrderStatus for order.status: 'lost' - Matching "
              "variant not found");
  }
}

}  // namespace
}  // namespace veltrane::db
