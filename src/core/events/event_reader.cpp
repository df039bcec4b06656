// The event reader, in two stages. The envelope stage reads the text once with the base JSON
// reader, picks out the "type" tag wherever it stands (or the first element of the array form)
// and keeps every other member or element as a value tree; its failures carry the position at
// which reading stopped. The body stage hands the kept values to the decoder of the tagged kind,
// instantiated from the kinds table; its failures carry no position.

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/double_text.h"
#include "base/json_reader.h"
#include "core/enums/enum_text.h"
#include "core/events/commerce_event.h"
#include "core/events/event_table.h"
#include "core/events/event_time_text.h"

namespace veltrane::core::events {
namespace {

namespace json = base::json;

// A failure of the body stage.
struct BodyFailure {
  // The text that from_json copies into its DecodeFailure, with line and column set to 0.
  std::string message;
};

// Every body-stage failure leaves through this throw, so a reader nested at any depth can stop
// decoding at once; from_json catches BodyFailure and reports it without a position.
[[noreturn]] void fail(std::string message) {
  throw BodyFailure{std::move(message)};
}

// Returns the text instead of throwing it, so read_tag and read_event can hand it to reader.fail,
// which attaches a position, while invalid_type throws the same text as a positionless body
// failure.
std::string invalid_type_text(const json::Value& found, std::string_view expected) {
  std::string message = "invalid type: ";
  message += json::describe(found);
  message += ", expected ";
  message += expected;
  return message;
}

[[noreturn]] void invalid_type(const json::Value& found, std::string_view expected) {
  fail(invalid_type_text(found, expected));
}

[[noreturn]] void invalid_value(const json::Value& found, std::string_view expected) {
  std::string message = "invalid value: ";
  message += json::describe(found);
  message += ", expected ";
  message += expected;
  fail(std::move(message));
}

// Appends "one of " and then each text in backquotes, separated by commas; for example, lead "x,
// expected " with {"a", "b"} gives "x, expected one of `a`, `b`". An empty list leaves the text
// ending in "one of ".
std::string backquoted_list(std::string_view lead, const auto& texts) {
  std::string out(lead);
  out += "one of ";
  bool first = true;
  for (std::string_view text : texts) {
    if (!first) out += ", ";
    first = false;
    out += '`';
    out += text;
    out += '`';
  }
  return out;
}

std::string unknown_variant(std::string_view found, const auto& allowed) {
  std::string message = "unknown variant `";
  message += found;
  message += "`, expected ";
  return backquoted_list(message, allowed);
}

// ---- Value readers, one per value tag.

constexpr std::string_view kExpectString = "a string";

// The reference points into v, so it stays valid only while v lives; any value that is not a
// string is a type failure.
const std::string& read_string(const json::Value& v) {
  const std::string* text = v.if_string();
  if (!text) invalid_type(v, kExpectString);
  return *text;
}

// A value that is not a string fails before parsing is tried; otherwise the parser's reason
// follows the fixed prefix.
base::Uuid read(value::Uuid, const json::Value& v) {
  const std::string* text = v.if_string();
  if (!text) invalid_type(v, "a formatted UUID string");
  std::string reason;
  auto id = base::Uuid::parse(*text, &reason);
  if (!id) fail("UUID parsing failed: " + reason);
  return *id;
}

std::string read(value::Text, const json::Value& v) {
  return read_string(v);
}

// Any element that is not a string fails the whole list through read_string, with the element's
// own description.
std::vector<std::string> read(value::TextList, const json::Value& v) {
  const json::Array* items = v.if_array();
  if (!items) invalid_type(v, "a sequence");
  std::vector<std::string> texts;
  texts.reserve(items->size());
  for (const json::Value& item : *items) texts.push_back(read_string(item));
  return texts;
}

// Scientific notation: a plain mantissa, "e" or "E", and a signed exponent. The result keeps
// the mantissa's digits; a scale that would pass 28 is refused rather than rounded.
std::optional<base::Decimal> parse_scientific(std::string_view text) {
  // Only the first e or E splits the text; a second one lands among the exponent digits and is
  // refused there.
  const std::size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return std::nullopt;
  auto mantissa = base::Decimal::parse(text.substr(0, e));
  if (!mantissa) return std::nullopt;
  std::string_view exponent_text = text.substr(e + 1);
  bool negative = false;
  if (!exponent_text.empty() && (exponent_text[0] == '+' || exponent_text[0] == '-')) {
    negative = exponent_text[0] == '-';
    exponent_text.remove_prefix(1);
  }
  if (exponent_text.empty()) return std::nullopt;
  std::int64_t exponent = 0;
  for (char c : exponent_text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Once the exponent passes 999, more digits are consumed but not added, which keeps it
    // bounded. Any non-zero mantissa with such an exponent is still refused by the scale or
    // coefficient checks, and a zero mantissa still reads as zero.
    if (exponent < 1000) exponent = exponent * 10 + (c - '0');
  }
  if (negative) exponent = -exponent;

  unsigned __int128 coefficient = mantissa->coefficient();
  // For example, "1.5e3" has coefficient 15, scale 1 and exponent 3, so the scale is -2; the loop
  // gives 1500 at scale 0. "1.5e-3" gives coefficient 15 at scale 4, which is 0.0015.
  std::int64_t scale = static_cast<std::int64_t>(mantissa->scale()) - exponent;
  for (; scale < 0; ++scale) {
    // The check comes before the multiply so the coefficient never passes kMaxCoefficient.
    if (coefficient > base::Decimal::kMaxCoefficient / 10) return std::nullopt;
    coefficient *= 10;
  }
  if (scale > static_cast<std::int64_t>(base::Decimal::kMaxScale)) return std::nullopt;
  return base::Decimal::from_parts(coefficient, static_cast<std::uint32_t>(scale),
                                   mantissa->sign_bit());
}

constexpr std::string_view kExpectDecimal = "a Decimal type representing a fixed-point number";

base::Decimal read(value::Decimal, const json::Value& v) {
  if (const std::uint64_t* n = v.if_unsigned()) return base::Decimal::from_u64(*n);
  if (const std::int64_t* n = v.if_signed()) return base::Decimal::from_i64(*n);
  if (const double* d = v.if_double()) {
    // Through the shortest text that reads back as the same double: 0.1 is exactly 0.1.
    if (auto amount = base::Decimal::parse(base::format_double_plain(*d))) return *amount;
    // A double whose plain text Decimal::parse refuses is a value failure, not a type failure.
    invalid_value(v, kExpectDecimal);
  }
  if (const std::string* text = v.if_string()) {
    if (auto amount = base::Decimal::parse(*text)) return *amount;
    if (auto amount = parse_scientific(*text)) return *amount;
    invalid_value(v, kExpectDecimal);
  }
  // Reached for any value that is not a number or a string.
  invalid_type(v, kExpectDecimal);
}

base::Timestamp read(value::Timestamp, const json::Value& v) {
  const std::string* text = v.if_string();
  if (!text) invalid_type(v, "an RFC 3339 formatted date and time string");
  std::string reason;
  auto at = parse_event_timestamp(*text, &reason);
  // The timestamp parser's reason becomes the whole message, with no prefix.
  if (!at) fail(std::move(reason));
  return *at;
}

base::Date read(value::Date, const json::Value& v) {
  const std::string* text = v.if_string();
  if (!text) invalid_type(v, "a formatted date string");
  std::string reason;
  auto date = parse_event_date(*text, &reason);
  if (!date) fail(std::move(reason));
  return *date;
}

// Three bytes, each an ASCII letter; lower case is raised.
CurrencyCode read(value::Currency, const json::Value& v) {
  // A value that is not a string fails here with "a string", before any length check.
  const std::string& text = read_string(v);
  if (text.size() != 3) {
    fail("currency code must be exactly 3 characters, got " + std::to_string(text.size()));
  }
  for (char c : text) {
    // Letters are checked here so that any other byte gets this message; a refusal by
    // parse_currency_code below gives the same text.
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
      fail("currency code must contain only ASCII letters");
    }
  }
  auto code = parse_currency_code(text);
  if (!code) fail("currency code must contain only ASCII letters");
  return *code;
}

// JSON integers within the type's range; a float is never an integer, whatever its value.
template <typename Tag>
requires std::is_integral_v<value::type_t<Tag>> value::type_t<Tag> read(Tag, const json::Value& v) {
  using T = value::type_t<Tag>;
  // Unsigned JSON integers are checked only against T's maximum, signed ones only against T's
  // minimum. For example, U8 with 300 fails as an invalid value "u8". For an unsigned T, the
  // signed branch always fails.
  if (const std::uint64_t* n = v.if_unsigned()) {
    if (*n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(*n);
    invalid_value(v, Tag::kExpected);
  }
  if (const std::int64_t* n = v.if_signed()) {
    if constexpr (std::is_signed_v<T>) {
      if (*n >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        return static_cast<T>(*n);
      }
    }
    invalid_value(v, Tag::kExpected);
  }
  invalid_type(v, Tag::kExpected);
}

// The texts an enumeration's event value may take, in declaration order, each variant's alias
// before its written text; also the list the unknown-variant failure gives.
template <DomainEnum E>
const std::vector<std::string_view>& enum_event_texts() {
  // Never destroyed: events may be read on another thread while the process exits.
  static const std::vector<std::string_view>& texts = *new std::vector<std::string_view>([] {
    // Each variant uses its json text when one is set, and otherwise its plain text.
    std::vector<std::string_view> all;
    for (const EnumVariant& variant : enum_info<E>().variants) {
      if (!variant.json_alias.empty()) all.push_back(variant.json_alias);
      all.push_back(variant.json.empty() ? variant.text : variant.json);
    }
    return all;
  }());
  return texts;
}

// A text, or an object of one member whose key is the text and whose value is null or an empty
// object.
template <DomainEnum E>
E read(value::Enum<E>, const json::Value& v) {
  // A string is taken as the name. An object must have exactly one member, whose key is the name
  // and whose value is checked after the name; any other value is a type failure.
  const std::string* name = v.if_string();
  const json::Value* payload = nullptr;
  if (const json::Object* members = v.if_object()) {
    if (members->size() != 1) invalid_value(v, "map with a single key");
    name = &members->front().key;
    payload = &members->front().value;
  } else if (!name) {
    invalid_type(v, "string or map");
  }
  // The name is checked before the payload, so an unknown name is reported even when the payload
  // is also wrong.
  const std::optional<E> choice = parse_enum_json<E>(*name);
  if (!choice) fail(unknown_variant(*name, enum_event_texts<E>()));
  if (payload) {
    const json::Object* inner = payload->if_object();
    if (!payload->is_null() && !(inner && inner->empty())) invalid_type(*payload, "unit");
  }
  return *choice;
}

template <typename Tag>
value::type_t<value::Optional<Tag>> read(value::Optional<Tag>, const json::Value& v) {
  // Only an explicit null gets here as absent; a missing member is handled by the decoder's
  // check_present and take.
  if (v.is_null()) return std::nullopt;
  return read(Tag{}, v);
}

// ---- Kind decoders.

template <typename Record>
class Decoder {
  using Traits = EventTraits<Record>;
  // The number of fields in the table for Record, including the trailing timestamp.
  static constexpr std::size_t kCount = Traits::kFieldCount;

  template <std::size_t I>
  using TagAt = typename std::tuple_element_t<I, FieldsOf<Record>>::Tag;

  template <typename Seq>
  struct SlotsOf;
  template <std::size_t... I>
  struct SlotsOf<std::index_sequence<I...>> {
    using type = std::tuple<std::optional<value::type_t<TagAt<I>>>...>;
  };
  using Slots = typename SlotsOf<std::make_index_sequence<kCount>>::type;

 public:
  // Members are taken in text order. Keys not in the table are ignored, and a repeated known key
  // fails before its second value is read. Only after the last member must every required field
  // have been seen.
  static Record from_members(const json::Object& members) {
    Slots slots;
    std::array<bool, kCount> seen{};
    for (const json::Member& member : members) {
      const std::size_t i = position_of(member.key);
      if (i == kCount) continue;  // not a field of this kind: skipped unread
      // seen is set after the read succeeds; a failed read throws before it, so the flag never
      // marks a field that has no value.
      if (seen[i]) fail("duplicate field `" + member.key + "`");
      read_into(i, member.value, slots, std::make_index_sequence<kCount>());
      seen[i] = true;
    }
    check_present(seen, std::make_index_sequence<kCount>());
    return build(slots, std::make_index_sequence<kCount>());
  }

  // Elements map to fields by position, in table order with timestamp last, so optional fields
  // must be present too (null reads as absent). For example, with 3 fields and 2 elements the
  // failure is "invalid length 2, expected struct variant CommerceEvent::<Name> with 3 elements".
  static Record from_elements(const json::Array& elements) {
    Slots slots;
    for (std::size_t i = 0; i < kCount; ++i) {
      if (i == elements.size()) {
        fail("invalid length " + std::to_string(i) + ", expected struct variant CommerceEvent::" +
             std::string(Traits::kName) + " with " + std::to_string(kCount) + " elements");
      }
      read_into(i, elements[i], slots, std::make_index_sequence<kCount>());
    }
    // Surplus elements are counted only after every field is read, so a bad field value is
    // reported before a wrong length.
    if (elements.size() > kCount) {
      fail("invalid length " + std::to_string(elements.size()) + ", expected " +
           std::to_string(kCount) +
           (kCount == 1 ? " element in sequence" : " elements in sequence"));
    }
    return build(slots, std::make_index_sequence<kCount>());
  }

 private:
  // The fold compares the key with each field in order and keeps the first index that matches,
  // while i counts every field. For example, with keys (a, b, timestamp) the key "b" gives 1, and
  // an unknown key gives kCount.
  static std::size_t position_of(std::string_view key) {
    std::size_t found = kCount;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... field) {
          ((found == kCount&& field.key == key ? found = i : 0, ++i), ...);
        },
        Traits::kFields);
    return found;
  }

  // Turns the runtime index into a compile-time slot: only the term with I == i calls read, using
  // that field's tag. An index of kCount or more reads nothing.
  template <std::size_t... I>
  static void read_into(std::size_t i, const json::Value& v, Slots& slots,
                        std::index_sequence<I...>) {
    ((i == I ? (std::get<I>(slots) = read(TagAt<I>{}, v), 0) : 0), ...);
  }

  // After the last member, in declaration order: the first required field never seen.
  template <std::size_t... I>
  static void check_present(const std::array<bool, kCount>& seen, std::index_sequence<I...>) {
    (
        [&] {
          if (!seen[I] && !value::kIsOptional<TagAt<I>>) {
            fail("missing field `" + std::string(std::get<I>(Traits::kFields).key) + "`");
          }
        }(),
        ...);
  }

  // An optional field that was never seen yields nullopt. Required slots are always filled here,
  // by check_present in the member form or by the length check in the element form.
  template <std::size_t I>
  static value::type_t<TagAt<I>> take(Slots& slots) {
    auto& slot = std::get<I>(slots);
    if constexpr (value::kIsOptional<TagAt<I>>) {
      if (!slot) return std::nullopt;
    }
    return std::move(*slot);
  }

  template <std::size_t... I>
  static Record build(Slots& slots, std::index_sequence<I...>) {
    // Aggregate initialisation takes the slots in table order, so the table must list fields in
    // the order the record declares them.
    return Record{take<I>(slots)...};
  }
};

using MembersDecoder = CommerceEvent (*)(const json::Object&);
using ElementsDecoder = CommerceEvent (*)(const json::Array&);

// Gives every kind one function-pointer signature, and converts the record into a CommerceEvent on
// return.
template <typename Record>
CommerceEvent decode_members(const json::Object& members) {
  return Decoder<Record>::from_members(members);
}

template <typename Record>
CommerceEvent decode_elements(const json::Array& elements) {
  return Decoder<Record>::from_elements(elements);
}

template <std::size_t... I>
constexpr auto make_member_decoders(std::index_sequence<I...>) {
  return std::array<MembersDecoder, sizeof...(I)>{&decode_members<RecordAt<I>>...};
}

template <std::size_t... I>
constexpr auto make_element_decoders(std::index_sequence<I...>) {
  return std::array<ElementsDecoder, sizeof...(I)>{&decode_elements<RecordAt<I>>...};
}

constexpr auto kMembersDecoders = make_member_decoders(std::make_index_sequence<kEventKindCount>());
constexpr auto kElementsDecoders =
    make_element_decoders(std::make_index_sequence<kEventKindCount>());

// ---- Envelope stage.

template <std::size_t... I>
std::array<std::string_view, sizeof...(I)> all_tags(std::index_sequence<I...>) {
  // The tags in variant order, as listed in the unknown-variant message.
  return {EventTraits<RecordAt<I>>::kTag...};
}

// The tag, read straight from the text: a string naming one of the kinds. A container is
// refused as soon as it opens; any other value is read first, so that malformed JSON gets its
// own message.
EventKind read_tag(json::Reader& reader) {
  const std::optional<char> next = reader.peek();
  // A container is refused at its opening bracket, so the reported position is where it starts.
  if (next == '[') reader.fail("invalid type: sequence, expected variant identifier");
  if (next == '{') reader.fail("invalid type: map, expected variant identifier");
  // Malformed JSON throws a ParseError from the reader here, with its own message and position.
  const json::Value tag = reader.read_value();
  const std::string* text = tag.if_string();
  if (!text) reader.fail(invalid_type_text(tag, "variant identifier"));
  if (auto kind = event_kind_from_tag(*text)) return *kind;
  // Built only the first time an unknown tag is seen, and kept for later calls.
  static const auto kTags = all_tags(std::make_index_sequence<kEventKindCount>());
  reader.fail(unknown_variant(*text, kTags));
}

CommerceEvent read_event(std::string_view text) {
  json::Reader reader(text);
  const std::optional<char> first = reader.peek();
  // In the object form, "type" may stand anywhere. Every other member is kept as a value tree in
  // text order, including members the decoder will skip.
  if (first == '{') {
    reader.begin_object();
    std::optional<EventKind> kind;
    json::Object members;
    while (std::optional<std::string> key = reader.next_key()) {
      if (*key == "type") {
        // A second "type" fails before its value is read.
        if (kind) reader.fail("duplicate field `type`");
        kind = read_tag(reader);
      } else {
        json::Value member = reader.read_value();
        members.push_back({std::move(*key), std::move(member)});
      }
    }
    // The missing tag is noticed only after the whole object is read, so the failure carries the
    // position after the closing brace.
    if (!kind) reader.fail("missing field `type`");
    // The body is decoded before reader.finish is called, so a body failure is thrown before
    // anything finish checks.
    CommerceEvent event = kMembersDecoders[static_cast<std::size_t>(*kind)](members);
    reader.finish();
    return event;
  }
  if (first == '[') {
    reader.begin_array();
    // An empty array has no tag; the tag must be the first element.
    if (!reader.next_element()) reader.fail("missing field `type`");
    const EventKind kind = read_tag(reader);
    json::Array elements;
    while (reader.next_element()) elements.push_back(reader.read_value());
    CommerceEvent event = kElementsDecoders[static_cast<std::size_t>(kind)](elements);
    reader.finish();
    return event;
  }
  // Any other value is read first, so malformed text gives a parse error; well-formed text gives
  // the type failure.
  const json::Value other = reader.read_value();
  reader.fail(invalid_type_text(other, "internally tagged enum CommerceEvent"));
}

}  // namespace

// Envelope failures carry the reader's line and column; body failures carry 0 and 0. With a null
// failure pointer, only nullopt reports the failure. Exceptions of any other type pass through.
std::optional<CommerceEvent> CommerceEvent::from_json(std::string_view text,
                                                      DecodeFailure* failure) {
  try {
    return read_event(text);
  } catch (const json::ParseError& error) {
    if (failure) *failure = DecodeFailure{error.message(), error.line(), error.column()};
  } catch (const BodyFailure& error) {
    if (failure) *failure = DecodeFailure{error.message, 0, 0};
  }
  return std::nullopt;
}

}  // namespace veltrane::core::events
