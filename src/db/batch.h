// The result of a batch that handles each item on its own, and the rules every batch shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"

namespace veltrane::db {

inline constexpr std::size_t kMaxBatchSize = 1000;

// `succeeded` holds the results (for deletes the ids) of the items that worked and `failed`
// one record per failed item, both in input order; total = success_count + failure_count.
template <class T>
struct BatchResult {
  std::vector<T> succeeded;
  std::vector<core::BatchFailure> failed;
  std::uint64_t total = 0;
  std::uint64_t success_count = 0;
  std::uint64_t failure_count = 0;

  void add_success(T value) {
    succeeded.push_back(std::move(value));
    ++success_count;
    ++total;
  }
  void add_failure(const core::CommerceError& error, std::uint64_t index,
                   std::optional<std::string> id = std::nullopt) {
    failed.push_back(core::batch_failure_from_error(error, index, std::move(id)));
    ++failure_count;
    ++total;
  }
};

// ValidationError "Batch size N exceeds maximum of 1000" for more than 1000 items.
void check_batch_size(std::size_t count);

// The per-item batch: runs `each(i)` for every item on its own; an item whose call raises a
// CommerceError becomes a failure record named by `id_of(i)`, and the batch goes on.
template <class T, class Each, class IdOf>
BatchResult<T> run_per_item(std::size_t count, Each&& each, IdOf&& id_of) {
  check_batch_size(count);
  BatchResult<T> result;
  for (std::size_t i = 0; i < count; ++i) {
    try {
      result.add_success(each(i));
    } catch (const core::CommerceError& e) {
      result.add_failure(e, i, id_of(i));
    }
  }
  return result;
}

// Failure names for batches whose items have no id yet, and for batches keyed by id.
inline std::optional<std::string> no_batch_id(std::size_t) { return std::nullopt; }
template <class Ids>
auto batch_id_of(const Ids& ids) {
  return [&ids](std::size_t i) -> std::optional<std::string> { return ids[i].to_string(); };
}

// "?, ?, ?" for `count` placeholders ("NULL" for none).
std::string sql_placeholders(std::size_t count);

}  // namespace veltrane::db
