// Every kind, with values generated from its field list: written, read back and written again.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "core/enums/enum_text.h"
#include "core/events/commerce_event.h"
#include "core/events/event_table.h"
#include "test_support.h"

namespace veltrane::core::events {
namespace {

namespace json = base::json;

// Values that stress each form: escapes and non-ASCII text, scales from 0 to 28, negative
// zero, every fraction length, leap seconds, years outside 0000..9999, integer extremes.
base::Uuid make(value::Uuid, unsigned seed) {
  base::Uuid::Bytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(seed * 37 + i * 11 + 0xA0);
  }
  return base::Uuid(bytes);
}

std::string make(value::Text, unsigned seed) {
  static const char* const kTexts[] = {
      "plain",
      "",
      "quote \" backslash \\ line\nbreak\ttab \x01 \x7f / end",
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\x89",
      "  spaced  ",
      "{\"not\":\"json\"}",
  };
  return kTexts[seed % std::size(kTexts)];
}

std::vector<std::string> make(value::TextList, unsigned seed) {
  if (seed % 3 == 0) return {};
  return {"name", make(value::Text{}, seed), make(value::Text{}, seed + 1)};
}

base::Decimal make(value::Decimal, unsigned seed) {
  static const char* const kAmounts[] = {
      "10.50",
      "0",
      "-0.00",
      "-12.50",
      "0.05",
      "79228162514264337593543950335",
      "-0.0000000000000000000000000001",
      "123456.7890",
      "1500",
      "-0",
  };
  return testing::dec(kAmounts[seed % std::size(kAmounts)]);
}

base::Timestamp make(value::Timestamp, unsigned seed) {
  switch (seed % 8) {
    case 0:
      return *base::Timestamp::from_unix(1709296245);
    case 1:
      return *base::Timestamp::from_unix(1709296245, 250'000'000);
    case 2:
      return *base::Timestamp::from_unix(-1709296245, 250'001'000);
    case 3:
      return *base::Timestamp::from_unix(1, 1);
    case 4:
      return *base::Timestamp::from_unix(1483228799, 1'999'999'999);  // leap second
    case 5:
      return base::Timestamp::min_value();
    case 6:
      return base::Timestamp::max_value();
    default:
      return *base::Timestamp::from_civil({.year = -1, .month = 2, .day = 3, .nanos = 7});
  }
}

base::Date make(value::Date, unsigned seed) {
  static const std::int64_t kYears[] = {2024, 0, -1, 10000, 9999, -262143, 262142};
  const std::int64_t year = kYears[seed % std::size(kYears)];
  return *base::Date::from_ymd(year, 2, base::is_leap_year(year) ? 29 : 28);
}

CurrencyCode make(value::Currency, unsigned seed) {
  static const char* const kCodes[] = {"USD", "EUR", "XAU"};
  return *parse_currency_code(kCodes[seed % std::size(kCodes)]);
}

template <typename Tag>
requires std::is_integral_v<value::type_t<Tag>> value::type_t<Tag> make(Tag, unsigned seed) {
  using T = value::type_t<Tag>;
  switch (seed % 4) {
    case 0:
      return std::numeric_limits<T>::max();
    case 1:
      return std::numeric_limits<T>::min();
    case 2:
      return T{0};
    default:
      return static_cast<T>(seed);
  }
}

template <DomainEnum E>
E make(value::Enum<E>, unsigned seed) {
  return static_cast<E>(seed % enum_count<E>());
}

template <typename Tag>
value::type_t<value::Optional<Tag>> make(value::Optional<Tag>, unsigned seed) {
  if (seed % 2 == 0) return std::nullopt;
  return make(Tag{}, seed);
}

template <typename Record>
Record generate(unsigned seed) {
  return std::apply(
      [&](const auto&... field) {
        unsigned i = 0;
        return Record{make(typename std::remove_cvref_t<decltype(field)>::Tag{}, seed + i++)...};
      },
      EventTraits<Record>::kFields);
}

CommerceEvent read(std::string_view json_text) {
  DecodeFailure failure;
  auto event = CommerceEvent::from_json(json_text, &failure);
  if (!event) ADD_FAILURE() << failure.text() << "\n in " << json_text;
  return event ? *event : CommerceEvent(AgentCardReactivated{});
}

template <typename Record>
void check_kind() {
  using Traits = EventTraits<Record>;
  // Enough seeds for every variant of every enumeration and every generated form.
  for (unsigned seed = 0; seed < 24; ++seed) {
    const CommerceEvent event = generate<Record>(seed);
    const std::string text = event.to_json();
    SCOPED_TRACE(text);

    // The writer's text is JSON whose members are "type", the keys in order, and nothing else.
    const json::Value tree = json::parse(text);
    const json::Object& members = tree.as_object();
    ASSERT_EQ(members.size(), Traits::kFieldCount + 1);
    EXPECT_EQ(members[0].key, "type");
    EXPECT_EQ(members[0].value.as_string(), Traits::kTag);
    for (std::size_t i = 0; i < Traits::kFieldCount; ++i) {
      EXPECT_EQ(members[i + 1].key, event_field_key(Traits::kKind, i));
    }

    // Read back: the same event, written again to the same bytes (decimal scales and
    // nanoseconds kept).
    const CommerceEvent back = read(text);
    EXPECT_EQ(back, event);
    EXPECT_EQ(back.to_json(), text);

    // Members in reverse order, "type" last, read the same.
    json::Object reversed(members.rbegin(), members.rend());
    EXPECT_EQ(read(json::write_compact(json::Value(std::move(reversed)))).to_json(), text);

    // So does the array form: the tag, then one element per field.
    json::Array elements;
    for (const json::Member& member : members) elements.push_back(member.value);
    EXPECT_EQ(read(json::write_compact(json::Value(std::move(elements)))).to_json(), text);
  }
}

template <std::size_t... I>
void check_all_kinds(std::index_sequence<I...>) {
  (check_kind<RecordAt<I>>(), ...);
}

TEST(EventRoundTrip, EveryKind) {
  check_all_kinds(std::make_index_sequence<kEventKindCount>());
}

}  // namespace
}  // namespace veltrane::core::events
