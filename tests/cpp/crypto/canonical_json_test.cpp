/*
 * Checks jcs_canonical_bytes, which writes a JSON value in RFC 8785 canonical form. That form
 * sorts members by UTF-16 code units, drops white space, uses a fixed escape set and prints
 * numbers as ECMAScript does. Most tests read text with base::json::parse and canonicalise the
 * result, the way callers do. Others build values in code, to reach numbers and strings that
 * reading text cannot produce. Failures split by stage: reading raises json::ParseError, while
 * canonicalising raises a Serialization CryptoError for non-finite numbers and invalid UTF-8.
 */
#include "crypto/canonical_json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "base/json_reader.h"
#include "crypto/crypto_error.h"

namespace veltrane::crypto {
namespace {

namespace json = base::json;

// The path every caller takes: read a JSON text, then canonicalise it.
std::string canonical(std::string_view text) {
  return jcs_canonical_bytes(json::parse(text));
}

// The main example covers number formatting, string escapes and key order in one document. The
// expected text is raw UTF-8 written with C escapes.
TEST(CanonicalJson, Rfc8785MainExample) {
  const std::string input = R"({
    "numbers": [333333333.33333329, 1E30, 4.50,
                2e-3, 0.000000000000000000000000001],
    "string": "\u20ac$\u000F\u000aA'\u0042\u0022\u005c\\\"\/",
    "literals": [null, true, false]
  })";
  EXPECT_EQ(canonical(input),
            "{\"literals\":[null,true,false],\"numbers\":[333333333.3333333,1e+30,4.5,0.002,1e-27],"
            "\"string\":\"\xe2\x82\xac$\\u000f\\nA'B\\\"\\\\\\\\\\\"/\"}");
}

// Keys sort by their UTF-16 code units, not by UTF-8 bytes or code points, so a key outside the
// basic plane sorts by its surrogate pair.
TEST(CanonicalJson, Rfc8785KeyOrderByUtf16Units) {
  const std::string input = R"({
    "\u20ac": "Euro Sign",
    "\r": "Carriage Return",
    "\ufb33": "Hebrew Letter Dalet With Dagesh",
    "1": "One",
    "\ud83d\ude00": "Emoji: Grinning Face",
    "\u0080": "Control",
    "\u00f6": "Latin Small Letter O With Diaeresis"
  })";
  EXPECT_EQ(canonical(input),
            "{\"\\r\":\"Carriage Return\",\"1\":\"One\",\"\xc2\x80\":\"Control\","
            "\"\xc3\xb6\":\"Latin Small Letter O With Diaeresis\",\"\xe2\x82\xac\":\"Euro Sign\","
            "\"\xf0\x9f\x98\x80\":\"Emoji: Grinning Face\","
            "\"\xef\xac\xb3\":\"Hebrew Letter Dalet With Dagesh\"}");
}

// Sorting applies at every depth, and a key sorts before any longer key it begins with. Duplicate
// keys collapse to the last value read.
TEST(CanonicalJson, KeyOrderEdges) {
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {R"({"b":1,"a":{"d":[],"c":{}}})", R"({"a":{"c":{},"d":[]},"b":1})"},
      {R"({"ab":1,"a":2,"":3})", R"({"":3,"a":2,"ab":1})"},
      // U+E000 (unit E000) after U+10000 (units D800 DC00), unlike code point order.
      {"{\"\\ue000\":1,\"\\ud800\\udc00\":2}", "{\"\xf0\x90\x80\x80\":2,\"\xee\x80\x80\":1}"},
      // U+FFFF after U+10FFFF (DBFF DFFF); U+D7FF before both.
      {"{\"\\uffff\":1,\"\\udbff\\udfff\":2,\"\\ud7ff\":3}",
       "{\"\xed\x9f\xbf\":3,\"\xf4\x8f\xbf\xbf\":2,\"\xef\xbf\xbf\":1}"},
      // Two supplementary characters with the same high surrogate: the low one decides.
      {"{\"x\\ud83d\\ude01\":1,\"x\\ud83d\\ude00\":2}",
       "{\"x\xf0\x9f\x98\x80\":2,\"x\xf0\x9f\x98\x81\":1}"},
      // A repeated key keeps the value read last, wherever it sorts.
      {R"({"b":1,"a":2,"b":3,"c":{"x":1,"x":[2]}})", R"({"a":2,"b":3,"c":{"x":[2]}})"},
      {R"({ "b" : 1, "a" : [ 1.0, -0, 1e21 ] })", R"({"a":[1,0,1e+21],"b":1})"},
      {"[]", "[]"},
      {"{}", "{}"},
      {"\"\"", "\"\""},
      {" [ [ ], { } , null ] ", "[[],{},null]"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical(c.input), c.output) << c.input;
}

// Only characters below U+0020, the quote and the backslash are escaped. The five control
// characters that have short forms use them, and the rest use a backslash-u escape with four
// lowercase hex digits. The solidus is written unescaped.
TEST(CanonicalJson, EscapeSet) {
  // U+001F, tab, U+007F and U+2028: only the first two are escaped.
  EXPECT_EQ(canonical(R"("\u001f\t\u007f\u2028")"), "\"\\u001f\\t\x7f\xe2\x80\xa8\"");
  std::string all_controls;
  for (int c = 0; c < 0x20; ++c) all_controls.push_back(static_cast<char>(c));
  // Building the value in code puts raw control bytes into the string, so the escape of each of
  // the 32 characters is pinned directly.
  EXPECT_EQ(jcs_canonical_bytes(json::Value(all_controls)),
            "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r"
            "\\u000e\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019"
            "\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f\"");
  EXPECT_EQ(canonical(R"("\"\\\/ \u00e9\u2029\ud83d\ude00")"),
            "\"\\\"\\\\/ \xc3\xa9\xe2\x80\xa9\xf0\x9f\x98\x80\"");
  // Keys are escaped the same way.
  EXPECT_EQ(canonical(R"({"a\nb":"\u0000"})"), "{\"a\\nb\":\"\\u0000\"}");
}

// Every number passes through a double first, so integers beyond 2 to the 53rd lose precision; for
// example, the uint64 maximum prints as 18446744073709552000. Plain notation is used from 1e-6 up
// to just below 1e21, and exponent form outside that range. Negative zero prints as 0.
TEST(CanonicalJson, NumbersInEcmaScriptForm) {
  const struct {
    json::Value value;
    const char* text;
  } cases[] = {
      {json::Value(0), "0"},
      {json::Value(0.0), "0"},
      {json::Value(-0.0), "0"},
      {json::Value(1.0), "1"},
      {json::Value(-5), "-5"},
      {json::Value(1e21), "1e+21"},
      {json::Value(1e20), "100000000000000000000"},
      {json::Value(123e18), "123000000000000000000"},
      {json::Value(1e-7), "1e-7"},
      {json::Value(0.000001), "0.000001"},
      {json::Value(4.5e-5), "0.000045"},
      {json::Value(1.5e300), "1.5e+300"},
      {json::Value(5e-324), "5e-324"},
      {json::Value(0.1 + 0.2), "0.30000000000000004"},
      {json::Value(1.0e2), "100"},
      {json::Value(1.5), "1.5"},
      {json::Value(123.456), "123.456"},
      {json::Value(-0.5), "-0.5"},
      // Integers go through double first.
      {json::Value(std::uint64_t{9007199254740992}), "9007199254740992"},
      {json::Value(std::uint64_t{9007199254740993}), "9007199254740992"},
      {json::Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709552000"},
      {json::Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854776000"},
  };
  for (const auto& c : cases) EXPECT_EQ(jcs_canonical_bytes(c.value), c.text) << c.text;

  // RFC 8785 appendix B, as IEEE 754 bit patterns.
  const struct {
    std::uint64_t bits;
    const char* text;
  } ieee[] = {
      {0x0000000000000001, "5e-324"},
      {0x8000000000000001, "-5e-324"},
      {0x7fefffffffffffff, "1.7976931348623157e+308"},
      {0xffefffffffffffff, "-1.7976931348623157e+308"},
      {0x4340000000000000, "9007199254740992"},
      {0xc340000000000000, "-9007199254740992"},
      {0x4430000000000000, "295147905179352830000"},
      {0x44b52d02c7e14af5, "9.999999999999997e+22"},
      {0x44b52d02c7e14af6, "1e+23"},
      {0x44b52d02c7e14af7, "1.0000000000000001e+23"},
      {0x444b1ae4d6e2ef4e, "999999999999999700000"},
      {0x444b1ae4d6e2ef4f, "999999999999999900000"},
      {0x444b1ae4d6e2ef50, "1e+21"},
      {0x3eb0c6f7a0b5ed8c, "9.999999999999997e-7"},
      {0x3eb0c6f7a0b5ed8d, "0.000001"},
      {0x41b3de4355555553, "333333333.3333332"},
      {0x41b3de4355555554, "333333333.33333325"},
      {0x41b3de4355555555, "333333333.3333333"},
      {0x41b3de4355555556, "333333333.3333334"},
      {0x41b3de4355555557, "333333333.33333343"},
      {0xbecbf647612f3696, "-0.0000033333333333333333"},
      {0x43143ff3c1cb0959, "1424953923781206.2"},
  };
  // std::bit_cast sets exact bit patterns, which reaches neighbouring doubles whose shortest
  // round-trip forms differ.
  for (const auto& c : ieee) {
    EXPECT_EQ(jcs_canonical_bytes(json::Value(std::bit_cast<double>(c.bits))), c.text) << c.text;
  }
  // As read from text: 2^53 + 1 and 2^64 - 1 as integers, 1e400 refused by the reader.
  EXPECT_EQ(canonical("[9007199254740993,18446744073709551615,-9223372036854775808,1E2,2e-3]"),
            "[9007199254740992,18446744073709552000,-9223372036854776000,100,0.002]");
}

// A non-finite number fails the whole call with an exception instead of returning the text written
// before it.
TEST(CanonicalJson, NonFiniteNumbersFailTheWholeCall) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {std::numeric_limits<double>::infinity(),
       "Serialization error: non-finite number inf cannot be canonicalized (RFC 8785 §3.2.2.3)"},
      {-std::numeric_limits<double>::infinity(),
       "Serialization error: non-finite number -inf cannot be canonicalized (RFC 8785 §3.2.2.3)"},
      {std::nan(""),
       "Serialization error: non-finite number NaN cannot be canonicalized (RFC 8785 §3.2.2.3)"},
  };
  for (const auto& c : cases) {
    // Deep inside a tree, after members that were already written.
    const json::Value tree(json::Object{{"a", json::Value(json::Array{1, "x"})},
                                        {"b", json::Value(json::Array{json::Value(c.value)})}});
    // ADD_FAILURE marks the case failed when nothing is thrown. Only CryptoError is caught, so any
    // other exception type fails the test.
    try {
      jcs_canonical_bytes(tree);
      ADD_FAILURE() << c.text;
    } catch (const CryptoError& e) {
      EXPECT_EQ(e.kind(), CryptoError::Serialization);
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
}

TEST(CanonicalJson, InvalidUtf8IsRefused) {
  // Invalid UTF-8 is refused both in string values and in keys, including a key that follows a
  // valid member.
  for (const json::Value& value :
       {json::Value(std::string("\xff")), json::Value(json::Object{{"\xc0\xaf", json::Value(1)}}),
        json::Value(json::Object{{"a", json::Value(1)}, {"\xed\xa0\x80", json::Value(2)}})}) {
    try {
      jcs_canonical_bytes(value);
      ADD_FAILURE();
    } catch (const CryptoError& e) {
      EXPECT_EQ(std::string(e.what()), "Serialization error: invalid UTF-8 in a string");
    }
  }
}

// Reading failures carry the reader's message and position; the canonicaliser never sees them.
TEST(CanonicalJson, ReaderErrorsAndNestingLimit) {
  // Reader messages give the line and column where reading stopped.
  const struct {
    std::string input;
    const char* message;
  } cases[] = {
      {"[1] x", "trailing characters at line 1 column 5"},
      {"1e400", "number out of range at line 1 column 5"},
      {"{\"a\":\n  \"\\ud800\\u0041\"}",
       "lone leading surrogate in hex escape at line 2 column 15"},
      {std::string(128, '[') + std::string(128, ']'),
       "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) {
    try {
      canonical(c.input);
      ADD_FAILURE() << c.input;
    } catch (const json::ParseError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.input;
    }
  }
  // Nesting 127 arrays deep is read and canonicalised; 128 is where the reader stops.
  EXPECT_EQ(canonical(std::string(127, '[') + std::string(127, ']')),
            std::string(127, '[') + std::string(127, ']'));
}

// Trees built in code have no depth limit; the walk does not recurse.
TEST(CanonicalJson, DeepTreesDoNotExhaustTheStack) {
  constexpr int kDepth = 200000;
  json::Value value(json::Array{});
  // Even steps wrap the value in an object with key k and odd steps in an array, so the outermost
  // wrapper is an array.
  for (int i = 0; i < kDepth; ++i) {
    if (i % 2) {
      json::Array wrapper;
      wrapper.push_back(std::move(value));
      value = json::Value(std::move(wrapper));
    } else {
      json::Object wrapper;
      wrapper.push_back(json::Member{"k", std::move(value)});
      value = json::Value(std::move(wrapper));
    }
  }
  const std::string out = jcs_canonical_bytes(value);
  // Each array wrapper adds 2 characters and each object wrapper 6, for {"k": and }, around the
  // innermost [] of 2. That gives 2 + 100000 x 2 + 100000 x 6 = 800002.
  EXPECT_EQ(out.size(), 2u + kDepth / 2 * 2 + kDepth / 2 * 6);
  // The prefix shows the outermost array, then an object, then the alternation continuing.
  EXPECT_EQ(out.substr(0, 9), "[{\"k\":[{\"");
}

}  // namespace
}  // namespace veltrane::crypto
