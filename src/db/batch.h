// The result of a batch that handles each item on its own, and the rules every batch shares.
#pragma once

#include <cstddef>
#include <cstdint>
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

// "?, ?, ?" for `count` placeholders ("NULL" for none).
std::string sql_placeholders(std::size_t count);

}  // namespace veltrane::db
