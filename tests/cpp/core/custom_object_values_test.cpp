/*
 * Tests the checks that run on a custom object's values against its field definitions, and the
 * per-type check validate_custom_value beneath them. JSON inputs are built with small helpers that
 * keep member order, and check returns the validation error's message text; the tests expect an
 * empty string when the values pass. The cases pin the order in which a failure is reported: the
 * values must first be an object, then unknown keys are checked, then each definition in turn with
 * its key rule, required flag, list shape and value type.
 */
#include "core/custom_object_values.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/json_reader.h"

#include "core/enums/enum_text.h"
#include "test_support.h"

namespace veltrane::core {
namespace {

namespace json = base::json;
using testing::error_text;
using T = CustomFieldType;

// Members go into the json::Object in the order given, so a test controls which key comes first.
json::Value object(std::vector<std::pair<std::string, json::Value>> members) {
  json::Object out;
  for (auto& [key, value] : members) out.push_back({key, std::move(value)});
  return json::Value(std::move(out));
}

json::Value array(std::vector<json::Value> elements) {
  return json::Value(json::Array(std::move(elements)));
}

// Builds a definition whose last member is left empty. required and list default to false.
CustomFieldDefinition field(std::string key, T type, bool required = false, bool list = false) {
  return {std::move(key), type, required, list, std::nullopt};
}

std::string check(const std::vector<CustomFieldDefinition>& definitions,
                  const json::Value& values) {
  return error_text([&] { validate_custom_object_values(definitions, values); });
}

TEST(CustomObjectValues, ValuesMustBeAnObject) {
  const std::string e = "Invalid input: custom_object.values - must be a JSON object";
  EXPECT_EQ(check({}, json::Value()), e);
  EXPECT_EQ(check({}, array({})), e);
  EXPECT_EQ(check({}, json::Value("x")), e);
  // The object check comes before any field check, so a required field does not change the message
  // for a non-object.
  EXPECT_EQ(check({field("a", T::kString, true)}, json::Value(5)), e);
  EXPECT_EQ(check({}, object({})), "");
}

TEST(CustomObjectValues, UnknownKeysSmallestFirst) {
  // Unknown keys are checked before any definition, and the one reported is the smallest in byte
  // order. Here "aaa" sorts before "weight" whatever their place in the object.
  const std::vector<CustomFieldDefinition> defs = {field("color", T::kString),
                                                   field("size", T::kInteger)};
  // Reported before any check on size, which is wrong too.
  EXPECT_EQ(check(defs, object({{"size", "big"}, {"weight", 1}, {"aaa", 1}})),
            "Invalid input: custom_object.values.aaa - unknown field");
  // Upper-case ASCII letters sort before lower-case ones, so "B" is reported ahead of "b".
  EXPECT_EQ(check({}, object({{"b", 1}, {"B", 1}})),
            "Invalid input: custom_object.values.B - unknown field");
  // Keys compare byte for byte: no case folding, no trimming.
  EXPECT_EQ(check(defs, object({{"Color", "red"}})),
            "Invalid input: custom_object.values.Color - unknown field");
  // The trailing space stays in the key, which is why the message shows two spaces before the
  // dash.
  EXPECT_EQ(check(defs, object({{"color ", "red"}})),
            "Invalid input: custom_object.values.color  - unknown field");
}

TEST(CustomObjectValues, DefinitionsInOrder) {
  const std::string sku =
      "Validation error: SKU can only contain alphanumeric characters, hyphens, and underscores";
  struct Case {
    std::vector<CustomFieldDefinition> defs;
    json::Value values;
    std::string error;
  };
  // Each definition is handled fully before the next. In the "bad.key" case, the value of "ok" is
  // type-checked and fails before the later definition's key rule runs. A null value counts as
  // absent and fails only for required fields. An empty array satisfies a required list field.
  // List elements are reported with their index, and integer lists accept numeric strings.
  const std::vector<Case> cases = {
      // Every required field fails in definition order when nothing is given.
      {{field("b", T::kString, true), field("a", T::kString, true)}, object({}),
       "Invalid input: custom_object.values.b - is required"},
      {{field("a", T::kString, true)}, object({{"a", nullptr}}),
       "Invalid input: custom_object.values.a - is required"},
      {{field("a", T::kInteger)}, object({{"a", nullptr}}), ""},  // optional null: no type check
      {{field("a", T::kString)}, object({}), ""},
      // The key rule runs even with an empty values object.
      {{field("bad key", T::kString)}, object({}), sku},
      {{field("", T::kString)}, object({}), "Validation error: SKU cannot be empty"},
      {{field("ok", T::kString), field("bad.key", T::kString)}, object({{"ok", 1}}),
       "Invalid input: custom_object.values.ok - must be a string"},
      {{field("tags", T::kString, true, true)}, object({{"tags", array({})}}), ""},
      {{field("tags", T::kString, false, true)}, object({{"tags", "x"}}),
       "Invalid input: custom_object.values.tags - must be an array"},
      {{field("n", T::kInteger, false, true)}, object({{"n", array({1, nullptr})}}),
       "Invalid input: custom_object.values.n[1] - cannot be null"},
      {{field("n", T::kInteger, false, true)}, object({{"n", array({"x"})}}),
       "Invalid input: custom_object.values.n[0] - must be an integer"},
      {{field("n", T::kInteger, false, true)}, object({{"n", array({1, "2", -3})}}), ""},
      {{field("n", T::kInteger)}, object({{"n", array({1})}}),
       "Invalid input: custom_object.values.n - must be a scalar value"},
      {{field("j", T::kJson)}, object({{"j", array({1})}}),
       "Invalid input: custom_object.values.j - must be a scalar value"},
      {{field("j", T::kJson)}, object({{"j", object({{"deep", array({})}})}}), ""},
      {{field("s", T::kString)}, object({{"s", "   "}}),
       "Invalid input: custom_object.values.s - cannot be empty"},
      {{field("s", T::kString)}, object({{"s", 5}}),
       "Invalid input: custom_object.values.s - must be a string"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(check(cases[i].defs, cases[i].values), cases[i].error) << "case " << i;
  }
}

TEST(CustomObjectValues, ValueTypes) {
  struct Case {
    T type;
    json::Value value;
    std::optional<std::string_view> message;
  };
  // An empty optional means the value passes. Otherwise it holds the bare message, without the
  // path prefix that check adds.
  const std::optional<std::string_view> ok;
  // Strings must hold more than white space, and a tab or an ideographic space counts as white
  // space. Integers take JSON integers across the int64 and uint64 ranges, or signed digit strings
  // within int64. They reject 42.0, padded text and a lone sign. For decimals, 0.0, 0.00001 and
  // 9999999999999998 pass, while 1e16 and 0.000009 fail. Date-times need both a time and an
  // offset. UUIDs may be hyphenless, upper-case, braced or urn-prefixed.
  const std::vector<Case> cases = {
      {T::kString, "red", ok},
      {T::kString, "", "cannot be empty"},
      {T::kString, "\t\u3000", "cannot be empty"},
      {T::kString, 5, "must be a string"},
      {T::kString, object({}), "must be a string"},

      {T::kInteger, 42, ok},
      {T::kInteger, -7, ok},
      {T::kInteger, std::numeric_limits<std::uint64_t>::max(), ok},
      {T::kInteger, std::numeric_limits<std::int64_t>::min(), ok},
      {T::kInteger, "42", ok},
      {T::kInteger, "+42", ok},
      {T::kInteger, "-42", ok},
      {T::kInteger, "9223372036854775807", ok},
      {T::kInteger, "-9223372036854775808", ok},
      {T::kInteger, 42.0, "must be an integer"},
      {T::kInteger, "4.2", "must be an integer"},
      {T::kInteger, "9223372036854775808", "must be an integer"},
      {T::kInteger, " 42", "must be an integer"},
      {T::kInteger, "", "must be an integer"},
      {T::kInteger, "+", "must be an integer"},
      {T::kInteger, "+-4", "must be an integer"},
      {T::kInteger, true, "must be an integer"},
      {T::kInteger, object({}), "must be an integer"},

      {T::kDecimal, 0.1, ok},
      {T::kDecimal, 10, ok},
      {T::kDecimal, -3, ok},
      {T::kDecimal, "19.99", ok},
      {T::kDecimal, "-0.5", ok},
      {T::kDecimal, 0.00001, ok},
      {T::kDecimal, 9999999999999998.0, ok},
      {T::kDecimal, 0.0, ok},
      {T::kDecimal, 1e30, "must be a decimal"},
      {T::kDecimal, 1e16, "must be a decimal"},
      {T::kDecimal, 0.000009, "must be a decimal"},
      {T::kDecimal, true, "must be a decimal"},
      {T::kDecimal, "abc", "must be a decimal"},
      {T::kDecimal, "", "must be a decimal"},
      {T::kDecimal, object({}), "must be a decimal"},

      {T::kBoolean, true, ok},
      {T::kBoolean, false, ok},
      {T::kBoolean, "true", "must be a boolean"},
      {T::kBoolean, 1, "must be a boolean"},

      {T::kDateTime, "2024-05-01T10:00:00Z", ok},
      {T::kDateTime, "2024-05-01T10:00:00+02:00", ok},
      {T::kDateTime, "2024-05-01T10:00:00.123-05:30", ok},
      {T::kDateTime, "2024-05-01", "must be an RFC3339 datetime string"},
      {T::kDateTime, "2024-05-01T10:00:00", "must be an RFC3339 datetime string"},
      {T::kDateTime, 1714557600, "must be an RFC3339 datetime string"},

      {T::kUuid, "67e55044-10b1-426f-9247-bb680e5fe0c8", ok},
      {T::kUuid, "67E5504410B1426F9247BB680E5FE0C8", ok},
      {T::kUuid, "{67e55044-10b1-426f-9247-bb680e5fe0c8}", ok},
      {T::kUuid, "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", ok},
      {T::kUuid, "67e55044-10b1-426f-9247-bb680e5fe0c", "must be a UUID string"},
      {T::kUuid, 5, "must be a UUID string"},

      {T::kJson, object({}), ok},
      {T::kJson, "anything", ok},
      {T::kJson, 1.5, ok},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(validate_custom_value(cases[i].type, cases[i].value), cases[i].message)
        << "case " << i << " (" << enum_text(cases[i].type) << ")";
  }
}

TEST(CustomObjectValues, NumbersAsTheReaderClassesThem) {
  const std::vector<CustomFieldDefinition> defs = {field("i", T::kInteger),
                                                   field("d", T::kDecimal)};
  const std::string not_integer = "Invalid input: custom_object.values.i - must be an integer";
  const std::string not_decimal = "Invalid input: custom_object.values.d - must be a decimal";
  struct Case {
    const char* text;
    std::string error;
  };
  // Values come from json::parse text rather than built values. 18446744073709551615, the uint64
  // maximum, passes as an integer, while one more fails as both integer and decimal. The exponent
  // form 1e2 and the literal -0 are not integers, yet 1e2 is a valid decimal.
  const std::vector<Case> cases = {
      {R"({"i": 18446744073709551615, "d": 0.1})", ""},
      {R"({"i": -9223372036854775808, "d": -12345.678})", ""},
      {R"({"i": 18446744073709551616})", not_integer},
      {R"({"i": 1e2})", not_integer},
      {R"({"i": -0})", not_integer},
      {R"({"d": 18446744073709551616})", not_decimal},
      {R"({"d": 1e-6})", not_decimal},
      {R"({"d": 1e2})", ""},
      // A repeated key: the last value is the one checked.
      {R"({"i": "x", "i": 3})", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check(defs, json::parse(c.text)), c.error) << c.text;
  }
}

// enum_text gives the snake-case form. parse_enum also accepts other spellings and case but does
// not trim, so " json" fails, and "date" matches no variant.
TEST(CustomFieldType, TextsAndParser) {
  EXPECT_EQ(enum_text(T::kDateTime), "date_time");
  EXPECT_EQ(parse_enum<CustomFieldType>("DateTime").value, T::kDateTime);
  EXPECT_EQ(parse_enum<CustomFieldType>("INT").value, T::kInteger);
  EXPECT_EQ(parse_enum<CustomFieldType>("number").value, T::kDecimal);
  EXPECT_FALSE(parse_enum<CustomFieldType>("date").value.has_value());
  EXPECT_FALSE(parse_enum<CustomFieldType>(" json").value.has_value());
}

}  // namespace
}  // namespace veltrane::core
