/*
 * Maps loyalty rewards between the rewards table and core::Reward. create inserts an active reward
 * and reads it back in the same write transaction. get goes through find_by_id, list builds its
 * SQL by hand from the filter, and remove is one DELETE. read_reward_row is the row mapper for all
 * reads.
 */
#include "db/repos/rewards.h"

#include "core/enums/enum_text.h"
#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

constexpr std::string_view kLabel = "reward";

}  // namespace

core::Reward read_reward_row(const Statement& row) {
  core::Reward r;
  r.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  r.program_id = parse_uuid_text(read_text_column(row, "program_id"), kLabel, "program_id");
  r.name = read_text_column(row, "name");
  r.description = read_optional_text_column(row, "description");
  r.points_cost = read_integer_column(row, "points_cost");
  r.reward_type = parse_enum_column<core::RewardType>(read_text_column(row, "reward_type"), kLabel,
                                                      "reward_type");
  // value is stored as text and parsed as a decimal when present.
  r.value = parse_optional_decimal_text(read_optional_text_column(row, "value"), kLabel, "value");
  r.is_active = read_int32_column(row, "is_active") != 0;
  r.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  r.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return r;
}

core::Reward RewardRepository::create(const core::CreateReward& input) {
  const std::string id = base::Uuid::new_v4().to_string();
  const SqlParam now = timestamp_param(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // is_active is the literal 1, so every new reward starts active whatever the input holds.
    execute(conn,
            "INSERT INTO rewards (id, program_id, name, description, points_cost, reward_type, "
            "value, is_active, created_at, updated_at)\n"
            "                 VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
            {text_param(id), uuid_param(input.program_id), text_param(input.name),
             optional_text_param(input.description), int_param(input.points_cost),
             enum_param(input.reward_type), optional_decimal_param(input.value), now, now});
    // The row is read back on the same connection before the transaction ends, so the result
    // carries the stored timestamps. A missing row throws no_rows.
    auto st = conn.prepare("SELECT * FROM rewards WHERE id = ?");
    st.bind_text(1, id);
    if (!st.step()) throw SqliteError::no_rows();
    return read_reward_row(st);
  });
}

std::optional<core::Reward> RewardRepository::get(const base::Uuid& id) {
  return find_by_id(*pool_, "rewards", id, read_reward_row);
}

std::vector<core::Reward> RewardRepository::list(const core::RewardFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  // Clauses and params are appended in step, so each ? lines up with its value. An is_active
  // filter of false selects inactive rewards rather than dropping the condition.
  std::string sql = "SELECT * FROM rewards WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.program_id) {
    sql += " AND program_id = ?";
    params.push_back(uuid_param(*filter.program_id));
  }
  if (filter.reward_type) {
    sql += " AND reward_type = ?";
    params.push_back(enum_param(*filter.reward_type));
  }
  if (filter.is_active) {
    sql += " AND is_active = ?";
    params.push_back(bool_param(*filter.is_active));
  }
  sql += " ORDER BY created_at DESC";
  // Paging is added after ORDER BY, so the offset counts from the newest reward.
  append_limit_offset(sql, filter.limit, filter.offset);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::Reward> out;
    while (st.step()) out.push_back(read_reward_row(st));
    return out;
  });
}

void RewardRepository::remove(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] { execute(*conn, "DELETE FROM rewards WHERE id = ?", {uuid_param(id)}); });
}

}  // namespace veltrane::db
