/*
 * Stores validation requests keyed by their hash, and validators' scored responses, in SQLite. It
 * reads them back as request records, latest-status views, per-agent averages and hash lists. Each
 * public method takes a pooled connection and runs its statements inside mapped. Writes insert a
 * row and then read it back through find_request or by the new id, so the returned object holds
 * the stored values. Responses copy the registry, agent and validator from their request, so a
 * request must exist before respond_validation can record anything.
 */
#include "db/repos/agent_validation.h"

#include "db/repo_support.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;

// Labels passed to parse_datetime_value so that a bad created_at names which kind of record held
// it.
constexpr std::string_view kRequestLabel = "agent_validation_request";
constexpr std::string_view kResponseLabel = "agent_validation_response";

// An absent row gives nullopt rather than an error, so each caller decides whether that means
// not_found or no status. Columns are read by name, so the column order of SELECT * does not
// matter.
std::optional<core::AgentValidationRequest> find_request(Connection& conn,
                                                         const std::string& request_hash) {
  auto st = conn.prepare("SELECT * FROM agent_validation_requests WHERE request_hash = ?");
  st.bind_text(1, request_hash);
  if (!st.step()) return std::nullopt;
  core::AgentValidationRequest r;
  r.request_hash = read_text_column(st, "request_hash");
  r.agent_registry = read_text_column(st, "agent_registry");
  r.agent_id = read_text_column(st, "agent_id");
  r.validator_address = read_text_column(st, "validator_address");
  r.request_uri = read_text_column(st, "request_uri");
  r.created_at =
      parse_datetime_value(read_text_column(st, "created_at"), kRequestLabel, "created_at");
  return r;
}

// An id that is not a valid UUID raises a conversion error instead of yielding a default id. The
// response is narrowed to 8 bits, which holds because respond_validation only stores values up to
// 100.
core::AgentValidationResponse read_response_row(const Statement& row) {
  core::AgentValidationResponse r;
  const std::string id = read_text_column(row, "id");
  std::string error;
  auto parsed = base::Uuid::parse(id, &error);
  if (!parsed) throw SqliteError::conversion(0, StoredType::Text, error);
  r.id = *parsed;
  r.request_hash = read_text_column(row, "request_hash");
  r.agent_registry = read_text_column(row, "agent_registry");
  r.agent_id = read_text_column(row, "agent_id");
  r.validator_address = read_text_column(row, "validator_address");
  r.response = static_cast<std::uint8_t>(read_integer_column(row, "response"));
  r.response_uri = read_optional_text_column(row, "response_uri");
  r.response_hash = read_optional_text_column(row, "response_hash");
  r.tag = read_optional_text_column(row, "tag");
  r.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kResponseLabel, "created_at");
  return r;
}

// Appends "AND column IN (?, ?, ...)" with one placeholder per value and pushes the values onto
// params in the same order, so positional binding lines up. An empty list would produce "IN ()",
// so callers only pass a non-empty list.
void append_list(std::string& where, std::vector<SqlParam>& params, const char* column,
                 const std::vector<std::string>& values) {
  where += " AND ";
  where += column;
  where += " IN (" + sql_placeholders(values.size()) + ")";
  for (const auto& v : values) params.push_back(v);
}

// Collects the first column of every row as text, in the order SQLite returns them.
std::vector<std::string> hashes(Connection& conn, std::string_view sql,
                                std::initializer_list<SqlParam> params) {
  auto st = conn.prepare(sql);
  st.bind_all(std::span<const SqlParam>(params.begin(), params.size()));
  std::vector<std::string> out;
  while (st.step()) out.emplace_back(st.column_text(0));
  return out;
}

}  // namespace

core::AgentValidationRequest AgentValidationRepository::request_validation(
    const core::RequestValidationInput& in) {
  PooledConnection conn = take_connection(*pool_);
  const base::Timestamp now = clock_->now();
  return mapped([&] {
    execute(*conn,
            "INSERT INTO agent_validation_requests (request_hash, agent_registry, agent_id, "
            "validator_address, request_uri, created_at) VALUES (?, ?, ?, ?, ?, ?)",
            {in.request_hash, in.agent_registry, in.agent_id, in.validator_address, in.request_uri,
             timestamp_param(now)});
    // Reading the row back returns created_at exactly as it was stored and parsed, the same form
    // later reads give.
    auto r = find_request(*conn, in.request_hash);
    if (!r) throw CommerceError::not_found();
    return std::move(*r);
  });
}

core::AgentValidationResponse AgentValidationRepository::respond_validation(
    const std::string& request_hash, const core::RespondValidationInput& in) {
  // Only values above 100 are refused here, and the check runs before a connection is taken.
  if (in.response > 100) {
    throw CommerceError::validation_error("validation response must be between 0 and 100");
  }
  PooledConnection conn = take_connection(*pool_);
  const base::Timestamp now = clock_->now();
  // The id is generated before the statement runs, so the same text is both inserted and used to
  // select the new row back.
  const std::string id = base::Uuid::new_v4().to_string();
  return mapped([&] {
    // An unknown request hash ends in not_found before anything is inserted.
    auto request = find_request(*conn, request_hash);
    if (!request) throw CommerceError::not_found();
    execute(
        *conn,
        "INSERT INTO agent_validation_responses (id, request_hash, agent_registry, agent_id, "
        "validator_address, response, response_uri, response_hash, tag, created_at) VALUES "
        "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, request_hash, request->agent_registry, request->agent_id, request->validator_address,
         int_param(in.response), optional_text_param(in.response_uri),
         optional_text_param(in.response_hash), optional_text_param(in.tag), timestamp_param(now)});
    auto st = conn->prepare("SELECT * FROM agent_validation_responses WHERE id = ?");
    st.bind_text(1, id);
    if (!st.step()) throw CommerceError::not_found();
    return read_response_row(st);
  });
}

std::optional<core::AgentValidationStatus> AgentValidationRepository::get_validation_status(
    const std::string& request_hash) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::AgentValidationStatus> {
    auto request = find_request(*conn, request_hash);
    if (!request) return std::nullopt;
    // Only the newest response by created_at counts toward the status; earlier responses stay
    // stored but are not consulted.
    auto st = conn->prepare(
        "SELECT response, response_hash, tag, created_at\n"
        "FROM agent_validation_responses\n"
        "WHERE request_hash = ?\n"
        "ORDER BY created_at DESC\n"
        "LIMIT 1");
    st.bind_text(1, request_hash);
    // A request that has no response yet yields nullopt, the same result as an unknown hash.
    if (!st.step()) return std::nullopt;
    core::AgentValidationStatus s;
    s.validator_address = request->validator_address;
    s.agent_registry = request->agent_registry;
    s.agent_id = request->agent_id;
    s.response = static_cast<std::uint8_t>(st.column_int64(0));
    if (!st.is_null(1)) s.response_hash = std::string(st.column_text(1));
    if (!st.is_null(2)) s.tag = std::string(st.column_text(2));
    s.last_update =
        parse_datetime_value(read_text_column(st, "created_at"), kResponseLabel, "created_at");
    return s;
  });
}

core::ValidationSummary AgentValidationRepository::get_summary(
    const std::string& agent_registry, const std::string& agent_id,
    const std::optional<std::vector<std::string>>& validators,
    const std::optional<std::string>& tag) {
  // The WHERE text and its params vector grow together so that placeholders and values stay in
  // step. An absent or empty validator list applies no validator filter at all.
  std::string where = "agent_registry = ? AND agent_id = ?";
  std::vector<SqlParam> params{agent_registry, agent_id};
  if (validators && !validators->empty()) {
    append_list(where, params, "validator_address", *validators);
  }
  if (tag) {
    where += " AND tag = ?";
    params.push_back(*tag);
  }
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare("SELECT response FROM agent_validation_responses WHERE " + where);
    st.bind_all(params);
    // The average uses integer division and truncates. For example, responses 80 and 91 give sum
    // 171 and count 2, so the average is 85. With no rows, count stays 0 and average_response
    // keeps its default.
    std::uint64_t sum = 0;
    std::uint64_t count = 0;
    while (st.step()) {
      sum += static_cast<std::uint64_t>(read_integer_column(st, "response"));
      ++count;
    }
    core::ValidationSummary s;
    s.count = count;
    if (count > 0) s.average_response = static_cast<std::uint8_t>(sum / count);
    return s;
  });
}

// Lists the request hashes filed for one agent; get_validator_requests does the same for one
// validator address.
std::vector<std::string> AgentValidationRepository::get_agent_validations(
    const std::string& agent_registry, const std::string& agent_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return hashes(*conn,
                  "SELECT request_hash FROM agent_validation_requests\n"
                  "WHERE agent_registry = ? AND agent_id = ?",
                  {agent_registry, agent_id});
  });
}

std::vector<std::string> AgentValidationRepository::get_validator_requests(
    const std::string& validator_address) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return hashes(*conn,
                  "SELECT request_hash FROM agent_validation_requests\n"
                  "WHERE validator_address = ?",
                  {validator_address});
  });
}

}  // namespace veltrane::db
