// Argument readings and result conversions that the B2B and integration classes share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/uuid.h"
#include "core/enums/enum_text.h"
#include "core/money.h"
#include "db/backend.h"
#include "python/binding/errors.h"
#include "python/values/readers.h"

namespace veltrane::python::b2b {

constexpr std::uint8_t feature(db::Feature f) {
  return static_cast<std::uint8_t>(f);
}

// The enumeration's own reading: the whole text, ASCII letters in any case, no trimming and
// no other spelling. A refusal quotes the caller's text after `refusal`.
template <core::DomainEnum E>
E parse_enum_text(const std::string& text, std::string_view refusal) {
  if (auto parsed = core::parse_enum<E>(text)) return *parsed.value;
  throw ArgumentError(std::string(refusal) + text);
}

template <class Record, class Stored, class Convert>
std::vector<Record> each_to_py(std::vector<Stored> stored, Convert convert) {
  std::vector<Record> records;
  records.reserve(stored.size());
  for (Stored& item : stored) records.push_back(convert(std::move(item)));
  return records;
}

template <class Record, class Stored, class Convert>
std::optional<Record> optional_to_py(std::optional<Stored> stored, Convert convert) {
  if (!stored) return std::nullopt;
  return convert(std::move(*stored));
}

}  // namespace veltrane::python::b2b
