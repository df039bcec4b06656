// Batch steps that many repositories take the same way: naming a failed update by its id, and
// the all-or-nothing soft delete that moves a status.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "base/uuid.h"
#include "db/batch.h"
#include "db/repo_support.h"

namespace veltrane::db {

// Failure names for batches of (id, change) pairs.
template <class Pairs>
auto batch_pair_id_of(const Pairs& pairs) {
  return [&pairs](std::size_t i) -> std::optional<std::string> {
    return pairs[i].first.to_string();
  };
}

// "UPDATE <table> SET status = '<status>', updated_at = ? WHERE id IN (...)" for at most a batch
// of ids, all in one transaction; no ids write nothing.
template <class Errors = MappedErrors>
void set_status_by_ids(ConnectionPool& pool, std::string_view table, std::string_view status,
                       const base::Timestamp& now, const std::vector<base::Uuid>& ids) {
  check_batch_size(ids.size());
  if (ids.empty()) return;
  with_immediate_transaction<Errors>(pool, [&](Connection& conn) {
    std::vector<SqlParam> params{timestamp_param(now)};
    for (auto& p : id_params(ids)) params.push_back(std::move(p));
    execute(conn,
            "UPDATE " + std::string(table) + " SET status = '" + std::string(status) +
                "', updated_at = ? WHERE id IN (" + sql_placeholders(ids.size()) + ")",
            params);
  });
}

}  // namespace veltrane::db
