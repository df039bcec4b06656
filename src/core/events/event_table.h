// EventTraits: what the kinds table says of one record type, as compile-time data for the
// writer and the reader. Internal to the events code.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>

#include "core/events/commerce_event.h"

namespace veltrane::core::events {

// One field: its JSON key, its value tag and where the record keeps it.
template <typename Record, typename Tag_>
struct Field {
  using Tag = Tag_;
  std::string_view key;
  value::type_t<Tag> Record::*member;
};

template <typename Record>
struct EventTraits;

// kFields lists every field in declaration order, `timestamp` last.
#define VELTRANE_FIELD(key, Value) VELTRANE_FIELD_AS(key, value::Value)
#define VELTRANE_OPTIONAL_FIELD(key, Value) VELTRANE_FIELD_AS(key, value::Optional<value::Value>)
#define VELTRANE_FIELD_AS(key, Tag) Field<Self, Tag>{#key, &Self::key},
#define VELTRANE_EVENT(Name, tag, type_name, ...)                                    \
  template <>                                                                        \
  struct EventTraits<Name> {                                                         \
    using Self = Name;                                                               \
    static constexpr EventKind kKind = EventKind::k##Name;                           \
    static constexpr std::string_view kName = #Name;                                 \
    static constexpr std::string_view kTag = tag;                                    \
    static constexpr std::string_view kTypeName = type_name;                         \
    static constexpr std::tuple kFields{                                             \
        __VA_ARGS__ Field<Self, value::Timestamp>{"timestamp", &Self::timestamp}};   \
    static constexpr std::size_t kFieldCount = std::tuple_size_v<decltype(kFields)>; \
  };
#include "core/events/event_kinds.inc"
#undef VELTRANE_EVENT
#undef VELTRANE_FIELD_AS
#undef VELTRANE_FIELD
#undef VELTRANE_OPTIONAL_FIELD

template <typename Record>
using FieldsOf = std::remove_const_t<decltype(EventTraits<Record>::kFields)>;

template <std::size_t I>
using RecordAt = std::variant_alternative_t<I, EventVariant>;

}  // namespace veltrane::core::events
