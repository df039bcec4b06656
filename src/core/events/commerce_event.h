// CommerceEvent: the record by which the engine announces a domain change, in 81 kinds, with
// its compact JSON form (the text the event store keeps and webhooks carry) and the reader that
// turns that text back into an event.
//
// Every kind comes from one table, event_kinds.inc. Including it with different definitions of
// its two macros generates, per kind: the record struct below (fields in declaration order,
// `timestamp` last), an EventKind constant and a CommerceEvent alternative (kind-number order),
// and an EventTraits entry (event_table.h: tag, type name, field keys and value tags) from which
// the writer, the reader, the key recognisers and the array-form lengths are instantiated as
// templates. A kind is added or changed in that table alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/enums/agent_card.h"
#include "core/enums/cart.h"
#include "core/enums/customer.h"
#include "core/enums/invoice.h"
#include "core/enums/order.h"
#include "core/enums/returns.h"
#include "core/enums/subscription.h"
#include "core/enums/x402.h"
#include "core/events/event_values.h"

// The table names value tags unqualified; the generators resolve them in events::value.
#define VELTRANE_FIELD(key, Value) VELTRANE_FIELD_AS(key, value::Value)
#define VELTRANE_OPTIONAL_FIELD(key, Value) VELTRANE_FIELD_AS(key, value::Optional<value::Value>)

namespace veltrane::core::events {

// One plain record per kind. Decimals compare by value (1.0 == 1.00), as base::Decimal does.
#define VELTRANE_FIELD_AS(key, Tag) value::type_t<Tag> key;
#define VELTRANE_EVENT(Name, tag, type_name, ...)               \
  struct Name {                                                 \
    __VA_ARGS__                                                 \
    base::Timestamp timestamp;                                  \
    friend bool operator==(const Name&, const Name&) = default; \
  };
#include "core/events/event_kinds.inc"
#undef VELTRANE_EVENT
#undef VELTRANE_FIELD_AS

// The kind number, 0 (kOrderCreated) to 80 (kMonthEndCloseCompleted). Never written to JSON.
enum class EventKind : std::uint8_t {
#define VELTRANE_EVENT(Name, tag, type_name, ...) k##Name,
#include "core/events/event_kinds.inc"
#undef VELTRANE_EVENT
};

namespace detail {
template <typename... Kinds>
struct KindList {};
template <typename List>
struct VariantOf;
// The list starts with a placeholder so that the table can append ", Name" for every kind.
template <typename Placeholder, typename... Kinds>
struct VariantOf<KindList<Placeholder, Kinds...>> {
  using type = std::variant<Kinds...>;
};
}  // namespace detail

// The alternatives in kind-number order: index() is the kind number.
using EventVariant = detail::VariantOf<detail::KindList<void
#define VELTRANE_EVENT(Name, tag, type_name, ...) , Name
#include "core/events/event_kinds.inc"
#undef VELTRANE_EVENT
                                                        >>::type;

inline constexpr std::size_t kEventKindCount = std::variant_size_v<EventVariant>;
static_assert(kEventKindCount == 81);

namespace detail {
template <typename Kind, typename Variant>
inline constexpr bool kIsAlternative = false;
template <typename Kind, typename... Kinds>
inline constexpr bool kIsAlternative<Kind, std::variant<Kinds...>> = (std::is_same_v<Kind, Kinds> ||
                                                                      ...);
}  // namespace detail

// One of the 81 record types.
template <typename Kind>
concept EventRecord = detail::kIsAlternative<Kind, EventVariant>;

// A failed read. line 0 means no position (failures of the field decoding); otherwise the line
// (from 1) and the byte column of the JSON text at which reading stopped.
struct DecodeFailure {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  bool has_position() const { return line != 0; }
  // The message, followed by " at line L column C" when it has a position.
  std::string text() const;

  friend bool operator==(const DecodeFailure&, const DecodeFailure&) = default;
};

class CommerceEvent {
 public:
  // These members are defined in commerce_event.cpp (the constructor for every kind): each of
  // them builds the variant's 81-way dispatch, which every file that raises, copies or drops an
  // event would otherwise compile again.
  template <EventRecord Kind>
  CommerceEvent(Kind record);
  CommerceEvent(const CommerceEvent& other);
  CommerceEvent(CommerceEvent&& other) noexcept;
  CommerceEvent& operator=(const CommerceEvent& other);
  CommerceEvent& operator=(CommerceEvent&& other) noexcept;
  ~CommerceEvent();

  EventKind kind() const { return static_cast<EventKind>(value_.index()); }
  // The JSON "type" value, e.g. "a2_a_quote_requested".
  std::string_view tag() const;
  // The name receivers filter on: the tag, except "a2a_..." for the six agent-to-agent kinds.
  std::string_view event_type() const;
  const base::Timestamp& timestamp() const;

  const EventVariant& value() const { return value_; }
  template <EventRecord Kind>
  const Kind* get_if() const {
    return std::get_if<Kind>(&value_);
  }

  // Appends the compact JSON text: "type" first, the fields in declaration order, "timestamp"
  // last, absent optional values as null. Every value has a total text form, so this cannot
  // fail; the buffer only grows.
  void serialize(std::string& out) const;
  std::string to_json() const;

  // Reads one event's JSON text. On failure returns nullopt and, when `failure` is given,
  // stores there the one failure that ended reading.
  static std::optional<CommerceEvent> from_json(std::string_view text,
                                                DecodeFailure* failure = nullptr);

  friend bool operator==(const CommerceEvent& a, const CommerceEvent& b);

 private:
  EventVariant value_;
};

// What the table says of each kind.
std::string_view event_tag(EventKind kind);
std::string_view event_type_name(EventKind kind);
// The record's name, e.g. "OrderCreated".
std::string_view event_kind_name(EventKind kind);
// Fields, `timestamp` included: the length of the array form.
std::size_t event_field_count(EventKind kind);
// The field's key at `position` in declaration order.
std::string_view event_field_key(EventKind kind, std::size_t position);
// The kind whose tag is exactly `tag` (byte for byte).
std::optional<EventKind> event_kind_from_tag(std::string_view tag);
// The key recogniser: the position of `key` in the kind's field list, compared byte for byte
// over the whole key, or event_field_count(kind) for a key that is no field of the kind.
std::size_t recognise_event_key(EventKind kind, std::string_view key);

}  // namespace veltrane::core::events

#undef VELTRANE_FIELD
#undef VELTRANE_OPTIONAL_FIELD

namespace veltrane::core {
using events::CommerceEvent;
}  // namespace veltrane::core
