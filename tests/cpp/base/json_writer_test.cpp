/*
 * Tests the JSON writer: string escaping, the compact and indented layouts, non-finite doubles,
 * the two key orders, round trips through the reader, and the streaming Writer with its call-order
 * checks. The streaming test builds the same document a tree write produces, so both paths must
 * agree byte for byte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace veltrane::base::json {
namespace {

TEST(JsonWriterTest, EscapesExactlyQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x0b\x0e\x1f", 5), R"("\u0000\u0001\u000b\u000e\u001f")"},
      // Solidus, DEL, non-ASCII letters, U+2028 and astral characters stay as they are.
      {"a/b\x7F\xC3\xB6\xE2\x80\xA8\xF0\x9F\x98\x80",
       "\"a/b\x7F\xC3\xB6\xE2\x80\xA8\xF0\x9F\x98\x80\""},
  };
  for (const Case& c : cases) {
    // Starting from "x" checks the function appends rather than replacing the buffer.
    std::string out = "x";
    append_escaped_string(out, c.text);
    EXPECT_EQ(out, "x" + c.written);
    EXPECT_EQ(parse(c.written).as_string(), c.text);
  }
}

// Doubles keep the double form (100.0, 1e+16, -0.0), so they read back as doubles; integers print
// exactly at both 64-bit extremes.
TEST(JsonWriterTest, CompactWritesEveryKindWithoutWhitespace) {
  const Value v = parse(R"( {"n": null, "t": true, "f": false, "u": 18446744073709551615,
      "s": -9223372036854775808, "d": [100.0, 1e16, 1.5e-7, -0, 0.00012], "e": {}, "a": [],
      "x": "tab\there"} )");
  EXPECT_EQ(write_compact(v),
            R"({"n":null,"t":true,"f":false,"u":18446744073709551615,)"
            R"("s":-9223372036854775808,"d":[100.0,1e+16,1.5e-7,-0.0,0.00012],"e":{},"a":[],)"
            R"("x":"tab\there"})");
}

// Infinity and NaN have no JSON form and both become null.
TEST(JsonWriterTest, NonFiniteDoublesAreWrittenAsNull) {
  const Value v(Array{Value(std::numeric_limits<double>::infinity()), Value(std::nan(""))});
  EXPECT_EQ(write_compact(v), "[null,null]");
}

// Each level indents two spaces, keys are followed by ": ", and no newline follows the final
// brace. Empty containers stay on one line and scalars print bare.
TEST(JsonWriterTest, IndentedLayout) {
  EXPECT_EQ(write_indented(parse(R"({"events":[],"next_sequence":1})")),
            "{\n  \"events\": [],\n  \"next_sequence\": 1\n}");
  EXPECT_EQ(write_indented(parse(R"({"state":{"a":[1,{"b":null}],"c":{}}})")),
            "{\n"
            "  \"state\": {\n"
            "    \"a\": [\n"
            "      1,\n"
            "      {\n"
            "        \"b\": null\n"
            "      }\n"
            "    ],\n"
            "    \"c\": {}\n"
            "  }\n"
            "}");
  EXPECT_EQ(write_indented(parse("[]")), "[]");
  EXPECT_EQ(write_indented(parse("\"x\"")), "\"x\"");
}

// The default order writes members as stored, repeats included. kNormalized sorts by bytes and
// keeps the last repeat, matching normalized() on the tree.
TEST(JsonWriterTest, KeyOrders) {
  const Value v = parse(R"({"b":1,"a":{"d":[],"c":2,"d":3},"b":4,"B":5,"\u00e9":6})");
  EXPECT_EQ(write_compact(v), R"({"b":1,"a":{"d":[],"c":2,"d":3},"b":4,"B":5,"é":6})");
  // Byte order: upper case before lower case, non-ASCII last; the last repeat wins.
  EXPECT_EQ(write_compact(v, KeyOrder::kNormalized), R"({"B":5,"a":{"c":2,"d":3},"b":4,"é":6})");
  EXPECT_EQ(write_compact(v.normalized()), write_compact(v, KeyOrder::kNormalized));
  EXPECT_EQ(write_indented(v, KeyOrder::kNormalized),
            "{\n  \"B\": 5,\n  \"a\": {\n    \"c\": 2,\n    \"d\": 3\n  },\n  \"b\": 4,\n"
            "  \"é\": 6\n}");
}

// Both layouts must read back to an equal tree. This includes negative zero, the extremes,
// 9007199254740993 (already rounded when first read) and 2^64, which reads as a double.
TEST(JsonWriterTest, WrittenTextsReadBackToTheSameTree) {
  const Value v = parse(R"([{"k":"\u0001\"\\/é😀","k":[[], {}, [null]]}, -0, 0.1, 5e-324,
      1.7976931348623157e308, 9007199254740993, -1, 18446744073709551616, 1e300, true])");
  for (const std::string& text : {write_compact(v), write_indented(v)}) {
    const Value back = parse(text);
    EXPECT_EQ(back, v) << text;
    // The sign of the negative zero element is checked on its own.
    EXPECT_TRUE(std::signbit(back.as_array()[1].as_double()));
  }
}

// The Writer inserts commas, colons and indentation itself, and value() writes a whole tree in
// place with its own key order.
TEST(JsonWriterTest, StreamingWriterMatchesTheTreeWriter) {
  std::string out;
  Writer w(out, Layout::kIndented);
  w.begin_object();
  w.key("id");
  w.string_value("a\"b");
  w.key("list");
  w.begin_array();
  w.unsigned_value(1);
  w.signed_value(-2);
  w.double_value(2.5);
  w.bool_value(false);
  w.null_value();
  w.end_array();
  w.key("tree");
  w.value(parse(R"({"z":1,"y":2,"z":3})"), KeyOrder::kNormalized);
  w.end_object();
  EXPECT_EQ(out, write_indented(parse(R"({"id":"a\"b","list":[1,-2,2.5,false,null],
                                          "tree":{"y":2,"z":3}})")));
}

// A key is accepted only directly inside an object, and a value there only after a key. Each end
// call must match the innermost open container. Refused calls write nothing, so the finished
// output is still well formed.
TEST(JsonWriterTest, OutOfOrderUseIsRefused) {
  std::string out;
  Writer w(out);
  EXPECT_THROW(w.key("k"), UsageError);
  EXPECT_THROW(w.end_array(), UsageError);
  w.begin_object();
  EXPECT_THROW(w.null_value(), UsageError);
  EXPECT_THROW(w.end_array(), UsageError);
  w.key("k");
  EXPECT_THROW(w.key("again"), UsageError);
  EXPECT_THROW(w.end_object(), UsageError);
  w.begin_array();
  EXPECT_THROW(w.end_object(), UsageError);
  w.end_array();
  w.end_object();
  EXPECT_EQ(out, R"({"k":[]})");
}

}  // namespace
}  // namespace veltrane::base::json
