/*
 * Builds a compile-time table with one entry per event kind (name, tag, type name, field count and
 * field keys) from the EventTraits entries, and answers the header's lookup functions from it by
 * kind number. A static_assert checks every entry against the naming rules and against its own
 * position before the table is used. The record constructor is explicitly instantiated here for
 * each kind listed in event_kinds.inc. The copy, move, destroy and comparison members are defined
 * alongside it. to_json reserves a buffer and hands it to serialize.
 */
#include "core/events/commerce_event.h"

#include <array>
#include <type_traits>
#include <utility>

#include "core/events/event_table.h"

namespace veltrane::core::events {
namespace {

// The table's texts are checked against the naming rules at compile time, so a typo in a tag
// or a type name cannot reach the wire: the tag is the snake-case form of the record name (a
// "_" before every upper-case letter but the first, then all lower case), and the type name is
// the tag with "a2_a_" contracted to "a2a_".
constexpr bool is_snake_case_of(std::string_view name, std::string_view tag) {
  // t walks the tag in step with the name. Each upper-case letter after the first must meet a "_"
  // in the tag before its lower-case form. For example, with "OrderCreated" against
  // "order_created", at 'C' (i = 5) tag[5] must be '_' and tag[6] 'c'.
  std::size_t t = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      if (i != 0) {
        if (t >= tag.size() || tag[t++] != '_') return false;
      }
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (t >= tag.size() || tag[t++] != c) return false;
  }
  // The whole tag must be consumed, so a tag with extra trailing characters fails.
  return t == tag.size();
}

constexpr bool is_type_name_of(std::string_view tag, std::string_view type_name) {
  constexpr std::string_view kSplit = "a2_a_";
  // Example: the tag "a2_a_quote_requested" (20 bytes) must pair with "a2a_quote_requested" (19
  // bytes). The sizes differ by one, the prefix is "a2a_", and both remainders are
  // "quote_requested".
  if (tag.starts_with(kSplit)) {
    return type_name.size() + 1 == tag.size() && type_name.starts_with("a2a_") &&
           type_name.substr(4) == tag.substr(kSplit.size());
  }
  return type_name == tag;
}

template <std::size_t... I>
constexpr bool table_is_consistent(std::index_sequence<I...>) {
  // kKind must equal the position I, so indexing kInfos by kind number always reaches that kind's
  // own entry.
  return ((is_snake_case_of(EventTraits<RecordAt<I>>::kName, EventTraits<RecordAt<I>>::kTag) &&
           is_type_name_of(EventTraits<RecordAt<I>>::kTag, EventTraits<RecordAt<I>>::kTypeName) &&
           EventTraits<RecordAt<I>>::kKind == static_cast<EventKind>(I)) &&
          ...);
}
static_assert(table_is_consistent(std::make_index_sequence<kEventKindCount>()));

struct KindInfo {
  std::string_view name;
  std::string_view tag;
  std::string_view type_name;
  std::size_t field_count;
  // Keys in declaration order; no kind has more than eight fields.
  std::array<std::string_view, 8> keys;
};

template <typename Record>
constexpr KindInfo info_of() {
  using Traits = EventTraits<Record>;
  // keys has eight slots, so a kind with more fields stops compilation rather than writing past
  // the array.
  static_assert(Traits::kFieldCount <= 8);
  KindInfo info{Traits::kName, Traits::kTag, Traits::kTypeName, Traits::kFieldCount, {}};
  std::apply(
      [&](const auto&... field) {
        std::size_t i = 0;
        ((info.keys[i++] = field.key), ...);
      },
      Traits::kFields);
  return info;
}

template <std::size_t... I>
constexpr std::array<KindInfo, sizeof...(I)> make_infos(std::index_sequence<I...>) {
  return {info_of<RecordAt<I>>()...};
}

constexpr auto kInfos = make_infos(std::make_index_sequence<kEventKindCount>());

const KindInfo& info(EventKind kind) {
  // kind must be a declared EventKind value; the index is not range-checked.
  return kInfos[static_cast<std::size_t>(kind)];
}

}  // namespace

std::string_view event_tag(EventKind kind) {
  return info(kind).tag;
}
std::string_view event_type_name(EventKind kind) {
  return info(kind).type_name;
}
std::string_view event_kind_name(EventKind kind) {
  return info(kind).name;
}
std::size_t event_field_count(EventKind kind) {
  return info(kind).field_count;
}

std::string_view event_field_key(EventKind kind, std::size_t position) {
  const KindInfo& i = info(kind);
  // A position at or past field_count gives an empty view instead of reading unused slots.
  return position < i.field_count ? i.keys[position] : std::string_view();
}

std::optional<EventKind> event_kind_from_tag(std::string_view tag) {
  // This is a linear scan in kind-number order, so the index found converts straight back to the
  // EventKind.
  for (std::size_t i = 0; i < kInfos.size(); ++i) {
    if (kInfos[i].tag == tag) return static_cast<EventKind>(i);
  }
  return std::nullopt;
}

std::size_t recognise_event_key(EventKind kind, std::string_view key) {
  const KindInfo& i = info(kind);
  for (std::size_t p = 0; p < i.field_count; ++p) {
    if (i.keys[p] == key) return p;
  }
  return i.field_count;
}

std::string DecodeFailure::text() const {
  if (!has_position()) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

template <EventRecord Kind>
CommerceEvent::CommerceEvent(Kind record) : value_(std::move(record)) {}

// Each kind's line in the table expands to one explicit instantiation, so other files link against
// these instead of compiling the constructor themselves.
#define VELTRANE_EVENT(Name, tag, type_name, ...) template CommerceEvent::CommerceEvent(Name);
#include "core/events/event_kinds.inc"
#undef VELTRANE_EVENT

// Moving never throws: queues and vectors of events move rather than copy when they grow.
static_assert(std::is_nothrow_move_constructible_v<EventVariant>);
static_assert(std::is_nothrow_move_assignable_v<EventVariant>);

CommerceEvent::CommerceEvent(const CommerceEvent& other) = default;
CommerceEvent::CommerceEvent(CommerceEvent&& other) noexcept = default;
CommerceEvent& CommerceEvent::operator=(const CommerceEvent& other) = default;
CommerceEvent& CommerceEvent::operator=(CommerceEvent&& other) noexcept = default;
CommerceEvent::~CommerceEvent() = default;

bool operator==(const CommerceEvent& a, const CommerceEvent& b) {
  return a.value_ == b.value_;
}

std::string_view CommerceEvent::tag() const {
  return event_tag(kind());
}
std::string_view CommerceEvent::event_type() const {
  return event_type_name(kind());
}

const base::Timestamp& CommerceEvent::timestamp() const {
  // Every record ends with a timestamp field, so one generic lambda serves all 81 alternatives.
  // The reference points into value_ and lives as long as this event.
  return std::visit([](const auto& record) -> const base::Timestamp& { return record.timestamp; },
                    value_);
}

std::string CommerceEvent::to_json() const {
  std::string out;
  // 256 is only a starting capacity; serialize appends and may grow the buffer further.
  out.reserve(256);
  serialize(out);
  return out;
}

}  // namespace veltrane::core::events
