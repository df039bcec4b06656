/*
 * Maps `activity_logs` rows to entries and runs the repository's insert and reads over pooled
 * connections. `record` creates the id and timestamp itself, writes the metadata as compact JSON,
 * then reads the row back by that id so the caller gets the entry as the table holds it. `get`,
 * `list` and `history_for_subject` all decode through `read_activity_log_row`, so any change to
 * the row layout needs only that function. Each method takes one pooled connection and runs its
 * statements inside `mapped`.
 */
#include "db/repos/activity_logs.h"

#include "base/json_writer.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

constexpr std::string_view kLabel = "activity_log";

std::vector<core::ActivityLogEntry> read_all(Statement& st) {
  std::vector<core::ActivityLogEntry> out;
  while (st.step()) out.push_back(read_activity_log_row(st));
  return out;
}

}  // namespace

core::ActivityLogEntry read_activity_log_row(const Statement& row) {
  core::ActivityLogEntry e;
  // Each text column goes through a parser given `kLabel` and the column name, and metadata must
  // hold JSON text that `parse_json_value_text` accepts.
  const std::string metadata = read_text_column(row, "metadata");
  e.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  e.subject_type = read_text_column(row, "subject_type");
  e.subject_id = parse_uuid_text(read_text_column(row, "subject_id"), kLabel, "subject_id");
  e.action = read_text_column(row, "action");
  e.summary = read_text_column(row, "summary");
  e.actor_kind =
      parse_enum_column<core::ActorKind>(read_text_column(row, "actor_kind"), kLabel, "actor_kind");
  e.actor = read_optional_text_column(row, "actor");
  e.metadata = parse_json_value_text(metadata, kLabel, "metadata");
  e.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  return e;
}

core::ActivityLogEntry ActivityLogRepository::record(const core::NewActivityLog& entry) {
  // The id and `created_at` are made here, not by the database, because the read-back below
  // selects by this exact id.
  const std::string id = base::Uuid::new_v4().to_string();
  const std::string created_at = datetime_to_rfc3339(clock_->now());
  // The metadata is written to text before a connection is taken, so the connection is held only
  // for the insert and the read-back.
  const std::string metadata = base::json::write_compact(entry.metadata);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    execute(*conn,
            "INSERT INTO activity_logs (id, subject_type, subject_id, action, summary, actor_kind, "
            "actor, metadata, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {id, entry.subject_type, uuid_param(entry.subject_id), entry.action, entry.summary,
             enum_param(entry.actor_kind), optional_text_param(entry.actor), metadata, created_at});
    // Reads back the row just inserted on the same connection; if it is missing, `no_rows` is
    // thrown rather than an empty entry being returned.
    auto st = conn->prepare("SELECT * FROM activity_logs WHERE id = ?");
    st.bind_text(1, id);
    if (!st.step()) throw SqliteError::no_rows();
    return read_activity_log_row(st);
  });
}

std::optional<core::ActivityLogEntry> ActivityLogRepository::get(const base::Uuid& id) {
  return find_by_id(*pool_, "activity_logs", id, read_activity_log_row);
}

std::vector<core::ActivityLogEntry> ActivityLogRepository::list(
    const core::ActivityLogFilter& filter) {
  // `WHERE 1=1` lets every filter add its clause as " AND ...". Each clause pushes its parameter
  // in the same order as its placeholder, so `bind_all` lines them up.
  std::string sql = "SELECT * FROM activity_logs WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.subject_type) {
    sql += " AND subject_type = ?";
    params.push_back(*filter.subject_type);
  }
  if (filter.subject_id) {
    sql += " AND subject_id = ?";
    params.push_back(uuid_param(*filter.subject_id));
  }
  if (filter.action) {
    sql += " AND action = ?";
    params.push_back(*filter.action);
  }
  if (filter.actor_kind) {
    sql += " AND actor_kind = ?";
    params.push_back(enum_param(*filter.actor_kind));
  }
  // Paging is added after the ordering, so the offset counts entries from the newest.
  sql += " ORDER BY created_at DESC";
  append_limit_offset(sql, filter.limit, filter.offset);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    return read_all(st);
  });
}

std::vector<core::ActivityLogEntry> ActivityLogRepository::history_for_subject(
    const std::string& subject_type, const base::Uuid& subject_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // No limit is added here, so a subject's whole history comes back in one vector.
    auto st = conn->prepare(
        "SELECT * FROM activity_logs WHERE subject_type = ? AND subject_id = ? ORDER BY "
        "created_at DESC");
    st.bind_text(1, subject_type);
    // The subject id is bound as its string form, the same text that `uuid_param` writes on
    // insert.
    st.bind_text(2, subject_id.to_string());
    return read_all(st);
  });
}

}  // namespace veltrane::db
