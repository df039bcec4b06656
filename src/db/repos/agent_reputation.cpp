/*
 * Keeps a reputation ledger in SQLite: feedback entries keyed by (agent_registry, agent_id,
 * client_address, feedback_index), and responses attached to an entry by that same four-part key.
 * give_feedback assigns the next index per client inside a write transaction, and revoke_feedback
 * marks an entry revoked instead of deleting it. The list, summary, response-count and client
 * queries build their WHERE text and parameter list side by side, with add_in_list for address
 * sets. get_summary adds values stored at different decimal counts by first scaling them all to
 * the largest count.
 */
#include "db/repos/agent_reputation.h"

#include <limits>

#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;

constexpr std::string_view kLabel = "agent_feedback";
constexpr std::string_view kResponseLabel = "agent_feedback_response";

// value_decimals is narrowed to uint8. give_feedback only stores values from 0 to 18.
core::AgentFeedback read_feedback_row(const Statement& row) {
  core::AgentFeedback f;
  f.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  f.agent_registry = read_text_column(row, "agent_registry");
  f.agent_id = read_text_column(row, "agent_id");
  f.client_address = read_text_column(row, "client_address");
  f.feedback_index = read_integer_column(row, "feedback_index");
  f.value = read_integer_column(row, "value");
  f.value_decimals = static_cast<std::uint8_t>(read_integer_column(row, "value_decimals"));
  f.tag1 = read_optional_text_column(row, "tag1");
  f.tag2 = read_optional_text_column(row, "tag2");
  f.endpoint = read_optional_text_column(row, "endpoint");
  f.feedback_uri = read_optional_text_column(row, "feedback_uri");
  f.feedback_hash = read_optional_text_column(row, "feedback_hash");
  // Only a stored 1 reads as revoked.
  f.is_revoked = read_integer_column(row, "is_revoked") == 1;
  f.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  f.revoked_at = parse_optional_datetime_value(read_optional_text_column(row, "revoked_at"), kLabel,
                                               "revoked_at");
  return f;
}

core::AgentFeedbackResponse read_response_row(const Statement& row) {
  core::AgentFeedbackResponse r;
  r.id = parse_uuid_text(read_text_column(row, "id"), kResponseLabel, "id");
  r.agent_registry = read_text_column(row, "agent_registry");
  r.agent_id = read_text_column(row, "agent_id");
  r.client_address = read_text_column(row, "client_address");
  r.feedback_index = read_integer_column(row, "feedback_index");
  r.responder_address = read_text_column(row, "responder_address");
  r.response_uri = read_text_column(row, "response_uri");
  r.response_hash = read_optional_text_column(row, "response_hash");
  r.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kResponseLabel, "created_at");
  return r;
}

// Appends " AND column IN (...)" with one placeholder per value, and pushes the values in the same
// order. An empty list would produce "IN ()", so every caller first checks that the list is
// non-empty.
void add_in_list(std::string& where, std::vector<SqlParam>& params, const char* column,
                 const std::vector<std::string>& values) {
  where += " AND ";
  where += column;
  where += " IN (" + sql_placeholders(values.size()) + ")";
  for (const auto& v : values) params.push_back(v);
}

}  // namespace

// Rejects bad input before any connection is taken. The new row is read back after commit by its
// four-part key, not by its id.
core::AgentFeedback AgentReputationRepository::give_feedback(const core::GiveFeedbackInput& in) {
  if (in.value_decimals > 18) {
    throw CommerceError::validation_error("value_decimals must be between 0 and 18");
  }
  // Rejects a value outside signed 64-bit range before it is narrowed to int64 for storage.
  if (in.value < std::numeric_limits<int64_t>::min() ||
      in.value > std::numeric_limits<int64_t>::max()) {
    throw CommerceError::validation_error("feedback value exceeds i64 range");
  }
  const std::string id = base::Uuid::new_v4().to_string();
  const int64_t index = with_write_transaction(*pool_, [&](Connection& conn) {
    // Read once the write lock is held: feedback is dated in the order of its index.
    const std::string now = datetime_to_rfc3339(clock_->now());
    // The index counts per (agent_registry, agent_id, client_address) and starts at 1. For
    // example, a client with entries 1 and 2 gets 3. Revoked entries still count toward MAX. Doing
    // this under the write lock keeps two concurrent calls from taking the same index.
    const int64_t next = query_int64(conn,
                                     "SELECT COALESCE(MAX(feedback_index), 0) + 1\n"
                                     "FROM agent_feedback\n"
                                     "WHERE agent_registry = ? AND agent_id = ? AND "
                                     "client_address = ?",
                                     {in.agent_registry, in.agent_id, in.client_address});
    // New entries always start unrevoked, with revoked_at left NULL.
    execute(conn,
            "INSERT INTO agent_feedback (\n"
            "id, agent_registry, agent_id, client_address, feedback_index,\n"
            "value, value_decimals, tag1, tag2, endpoint, feedback_uri, feedback_hash,\n"
            "is_revoked, created_at\n"
            ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)",
            {id, in.agent_registry, in.agent_id, in.client_address, int_param(next),
             int_param(static_cast<int64_t>(in.value)), int_param(in.value_decimals),
             optional_text_param(in.tag1), optional_text_param(in.tag2),
             optional_text_param(in.endpoint), optional_text_param(in.feedback_uri),
             optional_text_param(in.feedback_hash), now});
    return next;
  });
  auto f = read_feedback(in.agent_registry, in.agent_id, in.client_address, index);
  if (!f) throw CommerceError::not_found();
  return std::move(*f);
}

// The UPDATE has no is_revoked condition. Revoking an entry that is already revoked matches the
// row again, so the call succeeds and revoked_at gets a new timestamp.
core::AgentFeedback AgentReputationRepository::revoke_feedback(const std::string& agent_registry,
                                                               const std::string& agent_id,
                                                               const std::string& client_address,
                                                               std::int64_t feedback_index) {
  {
    PooledConnection conn = take_connection(*pool_);
    const int64_t changed = mapped([&] {
      execute(*conn,
              "UPDATE agent_feedback SET is_revoked = 1, revoked_at = ?\n"
              "WHERE agent_registry = ? AND agent_id = ? AND client_address = ? AND "
              "feedback_index = ?",
              {timestamp_param(clock_->now()), agent_registry, agent_id, client_address,
               int_param(feedback_index)});
      return conn->changes();
    });
    // A key that matches no row shows as zero changes and becomes not_found.
    if (changed == 0) throw CommerceError::not_found();
  }
  auto f = read_feedback(agent_registry, agent_id, client_address, feedback_index);
  if (!f) throw CommerceError::not_found();
  return std::move(*f);
}

// Returns the entry whether or not it is revoked.
std::optional<core::AgentFeedback> AgentReputationRepository::read_feedback(
    const std::string& agent_registry, const std::string& agent_id,
    const std::string& client_address, std::int64_t feedback_index) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::AgentFeedback> {
    auto st = conn->prepare(
        "SELECT * FROM agent_feedback\n"
        "WHERE agent_registry = ? AND agent_id = ? AND client_address = ? AND feedback_index = ?");
    st.bind_all(
        std::vector<SqlParam>{agent_registry, agent_id, client_address, int_param(feedback_index)});
    if (!st.step()) return std::nullopt;
    return read_feedback_row(st);
  });
}

std::vector<core::AgentFeedback> AgentReputationRepository::read_all_feedback(
    const core::AgentFeedbackFilter& f) {
  std::string where = "1=1";
  std::vector<SqlParam> params;
  auto add = [&](const char* condition, const std::string& value) {
    where += " AND ";
    where += condition;
    params.push_back(value);
  };
  if (f.agent_registry) add("agent_registry = ?", *f.agent_registry);
  if (f.agent_id) add("agent_id = ?", *f.agent_id);
  // An empty address list is treated as no filter here, while get_summary rejects it.
  if (f.client_addresses && !f.client_addresses->empty()) {
    add_in_list(where, params, "client_address", *f.client_addresses);
  }
  if (f.tag1) add("tag1 = ?", *f.tag1);
  if (f.tag2) add("tag2 = ?", *f.tag2);
  // Revoked entries are left out unless include_revoked is true.
  if (!f.include_revoked.value_or(false)) where += " AND is_revoked = 0";
  // Made in place: g++ 14 takes the string alternative of a moved temporary for uninitialized.
  params.emplace_back(static_cast<int64_t>(std::min<std::uint32_t>(f.limit.value_or(100), 1000)));
  // The limit and offset go last, after every filter value, to match the trailing "LIMIT ? OFFSET
  // ?".
  params.emplace_back(static_cast<int64_t>(f.offset.value_or(0)));
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare("SELECT * FROM agent_feedback WHERE " + where +
                            " ORDER BY created_at DESC LIMIT ? OFFSET ?");
    st.bind_all(params);
    std::vector<core::AgentFeedback> out;
    while (st.step()) out.push_back(read_feedback_row(st));
    return out;
  });
}

core::FeedbackSummary AgentReputationRepository::get_summary(
    const std::string& agent_registry, const std::string& agent_id,
    const std::vector<std::string>& client_addresses, const std::optional<std::string>& tag1,
    const std::optional<std::string>& tag2) {
  // An empty list is rejected, so a summary is always limited to named clients.
  if (client_addresses.empty()) {
    throw CommerceError::validation_error("client_addresses must be provided");
  }
  std::string where = "agent_registry = ? AND agent_id = ?";
  std::vector<SqlParam> params{agent_registry, agent_id};
  add_in_list(where, params, "client_address", client_addresses);
  if (tag1) {
    where += " AND tag1 = ?";
    params.push_back(*tag1);
  }
  if (tag2) {
    where += " AND tag2 = ?";
    params.push_back(*tag2);
  }
  where += " AND is_revoked = 0";
  // Values are collected as 128-bit integers so that scaling and summing have headroom beyond
  // int64. The connection is released before the arithmetic starts.
  std::vector<std::pair<__int128, std::uint8_t>> rows;
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      auto st = conn->prepare("SELECT value, value_decimals FROM agent_feedback WHERE " + where);
      st.bind_all(params);
      while (st.step()) {
        rows.emplace_back(st.column_int64(0), static_cast<std::uint8_t>(st.column_int64(1)));
      }
    });
  }
  core::FeedbackSummary summary;
  // With no matching rows, the default-built summary is returned without scaling.
  if (rows.empty()) return summary;
  std::uint8_t scale = 0;
  // The shared scale is the largest decimal count among the rows.
  for (const auto& r : rows) scale = std::max(scale, r.second);
  __int128 sum = 0;
  for (const auto& [value, decimals] : rows) {
    __int128 scaled = value;
    // Each value is multiplied by 10 once for each decimal it is short of the shared scale. For
    // example, 15 with 1 decimal and 3 with 0 decimals give scale 1, so 3 becomes 30 and the sum
    // is 45 at 1 decimal, meaning 4.5. Overflow in either step throws a validation error instead
    // of wrapping.
    for (int i = decimals; i < scale; ++i) {
      if (__builtin_mul_overflow(scaled, static_cast<__int128>(10), &scaled)) {
        throw CommerceError::validation_error("decimal scaling overflow");
      }
    }
    if (__builtin_add_overflow(sum, scaled, &sum)) {
      throw CommerceError::validation_error("feedback summary overflow");
    }
  }
  // count is the number of unrevoked matching entries, not a number of clients.
  summary.count = rows.size();
  summary.summary_value = sum;
  summary.summary_value_decimals = scale;
  return summary;
}

// The existence check does not look at is_revoked, so a revoked entry can still get responses. The
// new row is read back by its generated id on the same connection.
core::AgentFeedbackResponse AgentReputationRepository::append_response(
    const core::AppendFeedbackResponseInput& in) {
  const std::string id = base::Uuid::new_v4().to_string();
  const base::Timestamp now = clock_->now();
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto exists = conn->prepare(
        "SELECT 1 FROM agent_feedback\n"
        "WHERE agent_registry = ? AND agent_id = ? AND client_address = ? AND feedback_index = ?");
    exists.bind_all(std::vector<SqlParam>{in.agent_registry, in.agent_id, in.client_address,
                                          int_param(in.feedback_index)});
    if (!exists.step()) throw CommerceError::not_found();
    // Resets the check statement before the INSERT runs on the same connection.
    exists.reset();
    execute(*conn,
            "INSERT INTO agent_feedback_responses (\n"
            "id, agent_registry, agent_id, client_address, feedback_index,\n"
            "responder_address, response_uri, response_hash, created_at\n"
            ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {id, in.agent_registry, in.agent_id, in.client_address, int_param(in.feedback_index),
             in.responder_address, in.response_uri, optional_text_param(in.response_hash),
             timestamp_param(now)});
    auto st = conn->prepare("SELECT * FROM agent_feedback_responses WHERE id = ?");
    st.bind_text(1, id);
    if (!st.step()) throw CommerceError::not_found();
    return read_response_row(st);
  });
}

std::int64_t AgentReputationRepository::get_response_count(
    const std::string& agent_registry, const std::string& agent_id,
    const std::string& client_address, std::int64_t feedback_index,
    const std::optional<std::vector<std::string>>& responders) {
  std::string where =
      "agent_registry = ? AND agent_id = ? AND client_address = ? AND feedback_index = ?";
  std::vector<SqlParam> params{agent_registry, agent_id, client_address, int_param(feedback_index)};
  // An absent or empty responder list counts every response to the entry.
  if (responders && !responders->empty()) {
    add_in_list(where, params, "responder_address", *responders);
  }
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return query_int64(*conn, "SELECT COUNT(*) FROM agent_feedback_responses WHERE " + where,
                       params);
  });
}

// Clients whose entries are all revoked are still listed. There is no ORDER BY, so the order is
// not fixed.
std::vector<std::string> AgentReputationRepository::get_clients(const std::string& agent_registry,
                                                                const std::string& agent_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(
        "SELECT DISTINCT client_address FROM agent_feedback\n"
        "WHERE agent_registry = ? AND agent_id = ?");
    st.bind_text(1, agent_registry);
    st.bind_text(2, agent_id);
    std::vector<std::string> out;
    while (st.step()) out.emplace_back(st.column_text(0));
    return out;
  });
}

// Takes MAX over all of this client's entries, revoked ones included, so the result matches the
// index that give_feedback last assigned.
std::int64_t AgentReputationRepository::get_last_index(const std::string& agent_registry,
                                                       const std::string& agent_id,
                                                       const std::string& client_address) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return query_int64(*conn,
                       "SELECT MAX(feedback_index) FROM agent_feedback\n"
                       "WHERE agent_registry = ? AND agent_id = ? AND client_address = ?",
                       {agent_registry, agent_id, client_address});
  });
}

}  // namespace veltrane::db
