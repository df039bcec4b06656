/*
 * Tests the JSON reader from two sides: the one-shot parse that builds a Value tree, and the pull
 * Reader that a caller steps through container by container. Malformed inputs must fail with an
 * exact message, line and column, and ParseError::what() joins them as "<message> at line L column
 * C". Further tests cover the ReadOptions nesting limit, how integers and other numbers are
 * classified, escapes, repeated keys and whitespace. The last tests cover the call order the
 * Reader enforces.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace veltrane::base::json {
namespace {

// One rejected input with the message, line and column ParseError must report.
struct Malformed {
  std::string text;
  std::string message;
  std::size_t line;
  std::size_t column;
};

class MalformedTest : public ::testing::TestWithParam<Malformed> {};

// Here a successful parse is itself the failure. Each case must throw, and what() must match the
// message and position in exactly this wording.
TEST_P(MalformedTest, FailsWithExactMessageAndPosition) {
  const Malformed& c = GetParam();
  try {
    parse(c.text);
    FAIL() << "accepted: " << c.text;
  } catch (const ParseError& e) {
    EXPECT_EQ(e.message(), c.message) << c.text;
    EXPECT_EQ(e.line(), c.line) << c.text;
    EXPECT_EQ(e.column(), c.column) << c.text;
    EXPECT_EQ(std::string(e.what()), c.message + " at line " + std::to_string(c.line) +
                                         " column " + std::to_string(c.column));
  }
}

// Shared text for raw bytes below 0x20 inside a string; tab, line feed and NUL all hit it.
const std::string kControl = "control character (\\u0000-\\u001F) found while parsing a string";

INSTANTIATE_TEST_SUITE_P(
    Syntax, MalformedTest,
    ::testing::Values(
        // End of text where a value, list, object or string should go on.
        Malformed{"", "EOF while parsing a value", 1, 0},
        Malformed{"  \t", "EOF while parsing a value", 1, 3},
        Malformed{"\n", "EOF while parsing a value", 2, 0},
        Malformed{"[", "EOF while parsing a list", 1, 1},
        Malformed{"[1,", "EOF while parsing a value", 1, 3},
        Malformed{"{", "EOF while parsing an object", 1, 1},
        Malformed{"{\"a\"", "EOF while parsing an object", 1, 4},
        Malformed{"{\"a\":", "EOF while parsing a value", 1, 5},
        Malformed{"{\"a\":1,", "EOF while parsing a value", 1, 7},
        Malformed{"\"abc", "EOF while parsing a string", 1, 4},
        Malformed{"\"\\", "EOF while parsing a string", 1, 2},
        Malformed{"\"\\u12\"", "EOF while parsing a string", 1, 6},
        Malformed{"\"\\uD800", "EOF while parsing a string", 1, 7},
        Malformed{"nul", "EOF while parsing a value", 1, 3},
        // Values and literals.
        Malformed{"x", "expected value", 1, 1},
        Malformed{"+1", "expected value", 1, 1},
        Malformed{".5", "expected value", 1, 1},
        Malformed{"NaN", "expected value", 1, 1},
        Malformed{"\xEF\xBB\xBF{}", "expected value", 1, 1},
        Malformed{"[,1]", "expected value", 1, 2},
        Malformed{"nulx", "expected ident", 1, 4},
        Malformed{"trUe", "expected ident", 1, 3},
        // Structure.
        Malformed{"[1 2]", "expected `,` or `]`", 1, 4},
        Malformed{"[1}", "expected `,` or `]`", 1, 3},
        Malformed{"{\"a\":1 \"b\":2}", "expected `,` or `}`", 1, 8},
        Malformed{"{\"a\":1]", "expected `,` or `}`", 1, 7},
        Malformed{"{\"a\" 1}", "expected `:`", 1, 6},
        Malformed{"{1:2}", "key must be a string", 1, 2},
        Malformed{"{,}", "key must be a string", 1, 2},
        Malformed{"[1,]", "trailing comma", 1, 4},
        Malformed{"{\"a\":1,}", "trailing comma", 1, 8},
        Malformed{"[\n  1,\n  ]", "trailing comma", 3, 3},
        Malformed{"[1] x", "trailing characters", 1, 5},
        Malformed{"1 2", "trailing characters", 1, 3},
        Malformed{"{\"a\":1}}", "trailing characters", 1, 8},
        // Numbers.
        Malformed{"01", "invalid number", 1, 2},
        Malformed{"-01", "invalid number", 1, 3},
        Malformed{"-", "EOF while parsing a value", 1, 1},
        Malformed{"-x", "invalid number", 1, 2},
        Malformed{"-Infinity", "invalid number", 1, 2},
        Malformed{"1.", "EOF while parsing a value", 1, 2},
        Malformed{"1.x", "invalid number", 1, 3},
        Malformed{"1.e5", "invalid number", 1, 3},
        Malformed{"1e", "EOF while parsing a value", 1, 2},
        Malformed{"1e+", "EOF while parsing a value", 1, 3},
        Malformed{"1ex", "invalid number", 1, 3},
        Malformed{"1e400", "number out of range", 1, 5},
        Malformed{"-1e400", "number out of range", 1, 6},
        Malformed{"[1.7976931348623159e308]", "number out of range", 1, 23},
        Malformed{"1" + std::string(400, '0'), "number out of range", 1, 401},
        Malformed{"1e99999999999", "number out of range", 1, 12},
        // Strings.
        Malformed{"\"a\\x\"", "invalid escape", 1, 4},
        Malformed{"\"\\u12G4\"", "invalid escape", 1, 6},
        Malformed{"\"\\uDC00\"", "lone leading surrogate in hex escape", 1, 7},
        Malformed{"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape", 1, 13},
        Malformed{"\"\\uD800\"", "unexpected end of hex escape", 1, 8},
        Malformed{"\"\\uD800\\n\"", "unexpected end of hex escape", 1, 9},
        Malformed{"\"a\tb\"", kControl, 1, 3},
        Malformed{"[\"a\nb\"]", kControl, 2, 0},
        Malformed{std::string("\"\0\"", 3), kControl, 1, 2},
        // Invalid UTF-8 inside a string: a stray byte, a truncated sequence, an overlong form, an
        // encoded surrogate, a code point above U+10FFFF; outside a string it is no value.
        Malformed{"\"\xFF\"", "invalid unicode code point", 1, 2},
        Malformed{"\"\xE2\x82\"", "invalid unicode code point", 1, 4},
        Malformed{"\"\xC0\xAF\"", "invalid unicode code point", 1, 2},
        Malformed{"\"\xED\xA0\x80\"", "invalid unicode code point", 1, 3},
        Malformed{"\"\xF4\x90\x80\x80\"", "invalid unicode code point", 1, 3},
        Malformed{"\"\xE2\x82", "EOF while parsing a string", 1, 3},
        Malformed{"\xFF", "expected value", 1, 1}));

// Depth counts every open container including the outermost, and the default limit lets 127 nest.
// The 128th '[' fails at its own column, 128. In the object case each {"a": prefix is five bytes,
// so the 128th brace sits at 127 × 5 + 1.
TEST(JsonReaderTest, NestingLimitCountsTheOutermostContainer) {
  const std::string deepest = std::string(127, '[') + std::string(127, ']');
  EXPECT_NO_THROW(parse(deepest));
  try {
    parse(std::string(128, '[') + std::string(128, ']'));
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_STREQ(e.what(), "recursion limit exceeded at line 1 column 128");
  }
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  try {
    parse(objects);
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_EQ(e.message(), "recursion limit exceeded");
    EXPECT_EQ(e.column(), 127u * 5 + 1);
  }
}

// With max_depth 2 an array holding an object reads, but a third container inside fails. Scalars
// do not count, so the 1 inside the object is accepted.
TEST(JsonReaderTest, NestingLimitIsConfigurable) {
  ReadOptions two;
  two.max_depth = 2;
  EXPECT_NO_THROW(parse("[{\"a\":1}]", two));
  EXPECT_THROW(parse("[{\"a\":[]}]", two), ParseError);
}

// A 100000-deep input first stops at the default limit at column 128, long before its end. With
// the limit lifted, the full tree must survive parsing, copying, comparison, writing and
// destruction. The unterminated input then runs to end of input and reports its last byte, column
// 100000.
TEST(JsonReaderTest, HugeNestingNeverRecurses) {
  const std::string open(100000, '[');
  try {
    parse(open);
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_STREQ(e.what(), "recursion limit exceeded at line 1 column 128");
  }
  // Without a practical limit the same depth reads, copies, compares, writes and is freed.
  ReadOptions unlimited;
  // The largest size_t leaves no depth this input can reach.
  unlimited.max_depth = std::numeric_limits<std::size_t>::max();
  const std::string text = open + std::string(100000, ']');
  Value deep = parse(text, unlimited);
  Value copy = deep;
  EXPECT_EQ(copy, deep);
  EXPECT_EQ(write_compact(copy), text);
  try {
    parse(open, unlimited);
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_STREQ(e.what(), "EOF while parsing a list at line 1 column 100000");
  }
}

// Integers without fraction or exponent stay integers. Non-negative ones, 0 included, are unsigned
// up to UINT64_MAX, and negative ones are signed down to INT64_MIN.
TEST(JsonReaderTest, IntegersKeepTheirClassUpTo64Bits) {
  Value v = parse("18446744073709551615");
  ASSERT_TRUE(v.is_unsigned());
  EXPECT_EQ(v.as_unsigned(), UINT64_MAX);
  v = parse("0");
  ASSERT_TRUE(v.is_unsigned());
  EXPECT_EQ(v.as_unsigned(), 0u);
  v = parse("-9223372036854775808");
  ASSERT_TRUE(v.is_signed());
  EXPECT_EQ(v.as_signed(), INT64_MIN);
  v = parse("-1");
  ASSERT_TRUE(v.is_signed());
  EXPECT_EQ(v.as_signed(), -1);
}

// A number outside those ranges, or written with a fraction or exponent (even "5.0"), becomes a
// double. Underflow rounds to zero instead of failing, unlike overflow in the malformed cases.
// 2.4703282292062328e-324 lies just above half the smallest subnormal and rounds up to 5e-324.
TEST(JsonReaderTest, OtherNumbersAreDoubles) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"18446744073709551616", 18446744073709551616.0},
      {"-9223372036854775809", -9223372036854775809.0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"5.0", 5.0},
      {"1e1", 10.0},
      {"1E+2", 100.0},
      {"-2.5e-3", -0.0025},
      {"0.1", 0.1},
      {"2.4703282292062328e-324", 5e-324},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"1e-400", 0.0},
      {"0e99999999999", 0.0},
      {"1e-99999999999", 0.0},
  };
  for (const Case& c : cases) {
    const Value v = parse(c.text);
    ASSERT_TRUE(v.is_double()) << c.text;
    EXPECT_EQ(v.as_double(), c.value) << c.text;
  }
  // "-0" reads as a double so its sign can survive. EXPECT_EQ also accepts +0.0, hence the
  // separate signbit check.
  for (const char* text : {"-0", "-0.0", "-1e-400"}) {
    const Value v = parse(text);
    ASSERT_TRUE(v.is_double()) << text;
    EXPECT_EQ(v.as_double(), 0.0) << text;
    EXPECT_TRUE(std::signbit(v.as_double())) << text;
  }
}

TEST(JsonReaderTest, StringEscapesResolve) {
  EXPECT_EQ(parse(R"("\"\\\/\b\f\n\r\t")").as_string(), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(parse(R"("\u0041\u00e9\u20AC")").as_string(), "A\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(parse(R"("\ud83d\ude00")").as_string(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(parse(R"("\u0000")").as_string(), std::string(1, '\0'));
  // Raw UTF-8 and U+007F pass unchanged.
  EXPECT_EQ(parse("\"\x7F\xC3\xA9\xF0\x9F\x98\x80\"").as_string(), "\x7F\xC3\xA9\xF0\x9F\x98\x80");
}

// Objects are ordered member lists: repeats stay in place and find returns the last one.
// normalized() sorts the keys and keeps only the last repeat.
TEST(JsonReaderTest, RepeatedKeysAreKeptInDocumentOrder) {
  const Value v = parse(R"( {"b": 1, "a": true, "b": [2]} )");
  const Object& members = v.as_object();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key, "b");
  EXPECT_EQ(members[1].key, "a");
  EXPECT_EQ(members[2].key, "b");
  EXPECT_EQ(*v.find("b"), parse("[2]"));
  EXPECT_EQ(v.normalized(), parse(R"({"a":true,"b":[2]})"));
}

// Only the four JSON whitespace bytes are skipped; form feed before the value and vertical tab
// after it are errors.
TEST(JsonReaderTest, WhitespaceIsOnlyBlankTabLineFeedAndReturn) {
  EXPECT_EQ(parse(" \t\r\n[ 1 ,\n\t2 ] \r\n"), parse("[1,2]"));
  EXPECT_THROW(parse("\f[]"), ParseError);
  EXPECT_THROW(parse("[]\v"), ParseError);
}

// The pull interface lets record readers put their own faults at the place reading stopped.
TEST(JsonPullReaderTest, WalksAnObjectAndReportsAfterTheClosingBrace) {
  // next_key leaves the reader before that key's value, so read_value must follow each key. After
  // the last member it returns nullopt, having consumed the closing brace.
  Reader reader(R"({"type": "x", "n": [1, 2]} )");
  ASSERT_TRUE(reader.begin_object());
  auto key = reader.next_key();
  ASSERT_EQ(key, "type");
  EXPECT_EQ(reader.read_value(), Value("x"));
  key = reader.next_key();
  ASSERT_EQ(key, "n");
  EXPECT_EQ(reader.read_value(), parse("[1,2]"));
  EXPECT_EQ(reader.next_key(), std::nullopt);
  // position() is the last byte consumed, here the '}' at column 26, and fail() reports a caller's
  // own error there.
  EXPECT_EQ(reader.position().column, 26u);
  try {
    reader.fail("missing field `id`");
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_STREQ(e.what(), "missing field `id` at line 1 column 26");
  }
  // finish accepts the trailing space, since only whitespace may follow the top-level value.
  EXPECT_NO_THROW(reader.finish());
}

// begin_object and begin_array only look ahead; on a scalar they return false and leave the reader
// where it was.
TEST(JsonPullReaderTest, BeginConsumesNothingWhenTheValueIsNotThatContainer) {
  Reader reader(" 42");
  EXPECT_FALSE(reader.begin_object());
  EXPECT_FALSE(reader.begin_array());
  EXPECT_EQ(reader.peek(), '4');
  // position() is the last consumed byte, the leading space at column 1, while next_position() is
  // the byte peek() returns, column 2.
  EXPECT_EQ(reader.position().column, 1u);
  EXPECT_EQ(reader.next_position().column, 2u);
  EXPECT_EQ(reader.read_value(), Value(42));
  // Once the only value is read, peek reports end of input as nullopt.
  EXPECT_EQ(reader.peek(), std::nullopt);
}

// end_array needs the closing bracket right after the last element read. Another element, a
// trailing comma, a dangling comma at end of input and a missing bracket each fail with their own
// message and position. A dangling comma counts as trailing characters, not end of input.
TEST(JsonPullReaderTest, EndArrayRefusesSurplusElements) {
  struct Case {
    const char* text;
    const char* error;  // null when the array closes cleanly
  };
  const Case cases[] = {
      {"[1]", nullptr},
      {"[1, 2]", "trailing characters at line 1 column 5"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1,", "trailing characters at line 1 column 3"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
  };
  for (const Case& c : cases) {
    Reader reader(c.text);
    ASSERT_TRUE(reader.begin_array());
    ASSERT_TRUE(reader.next_element());
    EXPECT_EQ(reader.read_value(), Value(1));
    if (c.error == nullptr) {
      EXPECT_NO_THROW(reader.end_array()) << c.text;
      continue;
    }
    try {
      reader.end_array();
      FAIL() << c.text;
    } catch (const ParseError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

// end_object also refuses a comma, even when a real member follows, and reports it as a trailing
// comma at the comma's column, 7.
TEST(JsonPullReaderTest, EndObjectRefusesMoreMembers) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"a":1,"b":2})", "trailing comma at line 1 column 7"},
      {R"({"a":1 x)", "trailing characters at line 1 column 8"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
  };
  for (const auto& [text, error] : cases) {
    Reader reader(text);
    ASSERT_TRUE(reader.begin_object());
    ASSERT_EQ(reader.next_key(), "a");
    reader.read_value();
    try {
      reader.end_object();
      FAIL() << text;
    } catch (const ParseError& e) {
      EXPECT_STREQ(e.what(), error);
    }
  }
  Reader reader(R"({"a":1})");
  ASSERT_TRUE(reader.begin_object());
  ASSERT_EQ(reader.next_key(), "a");
  reader.read_value();
  EXPECT_NO_THROW(reader.end_object());
  EXPECT_NO_THROW(reader.finish());
}

// Containers entered with begin_array count against max_depth just like those read_value opens.
// Two opened by hand leave no room, so the third '[' at column 3 fails.
TEST(JsonPullReaderTest, ContainersOpenedByHandCountTowardsTheLimit) {
  ReadOptions two;
  two.max_depth = 2;
  Reader reader("[[[1]]]", two);
  ASSERT_TRUE(reader.begin_array());
  ASSERT_TRUE(reader.next_element());
  try {
    reader.read_value();
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_STREQ(e.what(), "recursion limit exceeded at line 1 column 3");
  }
}

// Calls that do not fit the current state throw UsageError, not ParseError: next_key with no
// object open, and next_key or end_object inside an array.
TEST(JsonPullReaderTest, OutOfOrderCallsAreUsageErrors) {
  Reader reader("[1]");
  EXPECT_THROW(reader.next_key(), UsageError);
  ASSERT_TRUE(reader.begin_array());
  EXPECT_THROW(reader.next_key(), UsageError);
  EXPECT_THROW(reader.end_object(), UsageError);
}

}  // namespace
}  // namespace veltrane::base::json
