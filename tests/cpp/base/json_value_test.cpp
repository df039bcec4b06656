/*
 * Tests the Value tree: which Kind each constructor picks, typed access and the wrong-kind error,
 * and key lookup with repeated keys. It also covers normalization, deep copies, assignment from a
 * child, structural equality and the describe() text. Values come both from constructors and from
 * parse, and results are checked through write_compact, tying Value to the reader and writer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/json_writer.h"

namespace veltrane::base::json {
namespace {

// Integer constructors follow the reader. A non-negative signed argument still becomes kUnsigned,
// so Value(7) equals parse("7"), and only negatives are kSigned. A double never equals an integer,
// even 5.0 and 5.
TEST(JsonValueTest, IntegersTakeTheReadersClasses) {
  EXPECT_EQ(Value(-1).kind(), Kind::kSigned);
  EXPECT_EQ(Value(INT64_MIN).kind(), Kind::kSigned);
  EXPECT_EQ(Value(0).kind(), Kind::kUnsigned);
  EXPECT_EQ(Value(std::int64_t{7}).kind(), Kind::kUnsigned);
  EXPECT_EQ(Value(UINT64_MAX).kind(), Kind::kUnsigned);
  EXPECT_EQ(Value(7), parse("7"));
  EXPECT_EQ(Value(-7), parse("-7"));
  EXPECT_EQ(Value(true).kind(), Kind::kBool);
  EXPECT_EQ(Value("text").kind(), Kind::kString);
  EXPECT_EQ(Value(5.0).kind(), Kind::kDouble);
  EXPECT_FALSE(Value(5.0) == Value(5));
}

// if_array and find return null on the wrong kind, while as_array throws KindError naming both
// kinds.
TEST(JsonValueTest, WrongKindAccessThrows) {
  const Value v("text");
  EXPECT_EQ(v.if_array(), nullptr);
  try {
    v.as_array();
    FAIL();
  } catch (const KindError& e) {
    EXPECT_STREQ(e.what(), "JSON value is a string, not an array");
  }
  EXPECT_EQ(v.find("k"), nullptr);
}

// find gives a mutable pointer to the last member with that key. Writing through it changes that
// member in place and leaves order and repeats alone.
TEST(JsonValueTest, FindTakesTheLastRepeat) {
  Value v = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_NE(v.find("a"), nullptr);
  EXPECT_EQ(*v.find("a"), Value(3));
  EXPECT_EQ(v.find("c"), nullptr);
  *v.find("b") = Value("changed");
  EXPECT_EQ(write_compact(v), R"({"a":1,"b":"changed","a":3})");
}

// Normalization reaches every depth: nested objects are sorted too, each repeated key collapses to
// its last value, and identical repeats become one member.
TEST(JsonValueTest, NormalizeSortsByBytesAndKeepsTheLastRepeatThroughout) {
  Value v = parse(R"([{"b":{"y":1,"x":2,"y":3},"a":0,"b":{"z":4,"z":5}}, {"k":1,"k":1}])");
  v.normalize();
  EXPECT_EQ(write_compact(v), R"([{"a":0,"b":{"z":5}},{"k":1}])");
  // Byte order puts "Z" (0x5A) before "a" and a prefix before its extensions.
  EXPECT_EQ(write_compact(parse(R"({"ab":1,"a":2,"Z":3})").normalized()),
            R"({"Z":3,"a":2,"ab":1})");
}

// Changing a nested element of the copy must not show in the original, so the copy holds its own
// storage.
TEST(JsonValueTest, CopiesAreDeepAndIndependent) {
  const Value original = parse(R"({"list":[1,{"x":"y"}],"n":null})");
  Value copy = original;
  EXPECT_EQ(copy, original);
  copy.as_object()[0].value.as_array()[1] = Value(false);
  EXPECT_NE(copy, original);
  EXPECT_EQ(write_compact(original), R"({"list":[1,{"x":"y"}],"n":null})");
}

// Assigning a value from inside the target's own tree must keep the child's contents when the old
// tree is replaced. Both the move and the copy form are checked.
TEST(JsonValueTest, AssigningAChildToItsParentKeepsTheChild) {
  Value v = parse(R"([[1,[2]],3])");
  v = std::move(v.as_array()[0]);
  EXPECT_EQ(v, parse("[1,[2]]"));
  Value w = parse(R"({"k":{"deep":[true]}})");
  w = w.as_object()[0].value;
  EXPECT_EQ(w, parse(R"({"deep":[true]})"));
}

// Equality is structural and exact. Source whitespace does not matter, but member order, length
// and kind do, so unsigned 1 differs from double 1.0.
TEST(JsonValueTest, EqualityComparesOrderAndKinds) {
  EXPECT_EQ(parse(R"({"a":[1,2.5,"x"]})"), parse(R"({ "a" : [ 1 , 2.5 , "x" ] })"));
  EXPECT_NE(parse(R"({"a":1,"b":2})"), parse(R"({"b":2,"a":1})"));
  EXPECT_NE(parse("[1,2]"), parse("[1,2,3]"));
  EXPECT_NE(parse("1"), parse("1.0"));
  EXPECT_NE(parse("{}"), parse("[]"));
}

TEST(JsonValueTest, DescribeNamesTheValueFound) {
  struct Case {
    const char* json;
    const char* description;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"42", "integer `42`"},
      {"-42", "integer `-42`"},
      {"5.0", "floating point `5.0`"},
      {"-0", "floating point `-0.0`"},
      {"0.1", "floating point `0.1`"},
      {"1e16", "floating point `1e16`"},
      {"1.5e-7", "floating point `1.5e-7`"},
      {"18446744073709551616", "floating point `1.8446744073709552e19`"},
      {R"("a\"b\\c\td\u0001\u007fé")", R"(string "a\"b\\c\td\u{1}\u{7f}é")"},
      {R"("\u0000\n\r")", R"(string "\0\n\r")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(parse(c.json)), c.description) << c.json;
}

}  // namespace
}  // namespace veltrane::base::json
