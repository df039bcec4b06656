// The value vocabulary of event fields. Each tag type names one kind of field value and gives
// the C++ type the record holds; the writer and the reader attach their JSON rules to the tags
// (event_writer.cpp, event_reader.cpp). The kinds table (event_kinds.inc) names fields by tag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/enum_info.h"
#include "core/money.h"

namespace veltrane::core::events::value {

struct Uuid {
  using type = base::Uuid;
};
struct Text {
  using type = std::string;
};
struct TextList {
  using type = std::vector<std::string>;
};
// Written as a string that keeps its scale.
struct Decimal {
  using type = base::Decimal;
};
struct Timestamp {
  using type = base::Timestamp;
};
struct Date {
  using type = base::Date;
};
struct Currency {
  using type = CurrencyCode;
};

// Integers; kExpected is the type name the reader's range and type failures give.
template <typename T>
struct Integer {
  using type = T;
};
struct U64 : Integer<std::uint64_t> {
  static constexpr std::string_view kExpected = "u64";
};
// An unsigned count of machine-word size.
struct Count : Integer<std::uint64_t> {
  static constexpr std::string_view kExpected = "usize";
};
struct I64 : Integer<std::int64_t> {
  static constexpr std::string_view kExpected = "i64";
};
struct I32 : Integer<std::int32_t> {
  static constexpr std::string_view kExpected = "i32";
};
struct U32 : Integer<std::uint32_t> {
  static constexpr std::string_view kExpected = "u32";
};
struct U8 : Integer<std::uint8_t> {
  static constexpr std::string_view kExpected = "u8";
};

// A domain enumeration, written with its JSON text (enum_json_text).
template <DomainEnum E>
struct Enum {
  using type = E;
};

// Absent is written as null; null or a missing member reads as absent.
template <typename V>
struct Optional {
  using type = std::optional<typename V::type>;
};

template <typename V>
using type_t = typename V::type;

template <typename V>
inline constexpr bool kIsOptional = false;
template <typename V>
inline constexpr bool kIsOptional<Optional<V>> = true;

}  // namespace veltrane::core::events::value
