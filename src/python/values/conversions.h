// Stored values turned into Python record values, one by one: what every API class does with a
// list or an optional result of the store.
#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace veltrane::python {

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

}  // namespace veltrane::python
