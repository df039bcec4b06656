/*
 * Persists fraud assessments and fraud rules and maps their rows to core models. An assessment's
 * signals live in one JSON text column: fraud_signals_to_json writes them as an array of objects,
 * and read_signal reads each element back, accepting either an object keyed by field name or a
 * positional array of up to five values. Writes run in a write transaction and read the row back
 * through load_assessment or load_rule, while reads take a pooled connection and run inside
 * mapped. The risk score is set only at creation, and review_assessment can later overwrite the
 * decision.
 */
#include "db/repos/fraud.h"

#include "base/json_number.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "core/enums/enum_text.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

constexpr std::string_view kAssessmentLabel = "fraud_assessment";
constexpr std::string_view kRuleLabel = "fraud_rule";
namespace json = base::json;

// Every signal parse failure becomes json::Error, which parse_signals catches and passes on as a
// column error.
[[noreturn]] void fail(const std::string& message) {
  throw json::Error(message);
}

// For an array element the field is taken by position, and too short an array fails. For example,
// a three-element array fails when index 3 (details) is requested. For an object the key must
// appear exactly once, so both a missing and a repeated key fail.
const json::Value& member_at(const json::Value& element, std::string_view key, std::size_t index) {
  if (const auto* arr = element.if_array()) {
    if (index >= arr->size()) {
      fail("invalid length " + std::to_string(arr->size()) +
           ", expected struct FraudSignal with 5 elements");
    }
    return (*arr)[index];
  }
  const json::Value* found = nullptr;
  for (const auto& m : element.as_object()) {
    if (m.key != key) continue;
    if (found) fail("duplicate field `" + std::string(key) + "`");
    found = &m.value;
  }
  if (!found) fail("missing field `" + std::string(key) + "`");
  return *found;
}

const std::string& string_member(const json::Value& v, std::string_view key) {
  if (!v.is_string())
    fail("invalid type: " + json::describe(v) + ", expected a string for `" + std::string(key) +
         "`");
  return v.as_string();
}

core::FraudSignal read_signal(const json::Value& element) {
  if (!element.is_object() && !element.is_array()) {
    fail("invalid type: " + json::describe(element) + ", expected struct FraudSignal");
  }
  // Arrays longer than five are rejected up front, while arrays that are too short fail at the
  // first member they lack.
  if (const auto* arr = element.if_array(); arr && arr->size() > 5) {
    fail("invalid length " + std::to_string(arr->size()) +
         ", expected struct FraudSignal with 5 elements");
  }
  core::FraudSignal s;
  // order_id must be a JSON string holding a valid UUID.
  const std::string& order_id = string_member(member_at(element, "order_id", 0), "order_id");
  auto id = base::Uuid::parse(order_id);
  if (!id) fail("invalid UUID `" + order_id + "`");
  s.order_id = *id;
  const std::string& type = string_member(member_at(element, "signal_type", 1), "signal_type");
  bool matched = false;
  // Tries FraudSignalType values 0 through 9 and keeps the first whose enum_text equals the
  // string. Text matching none of them fails with the list of accepted names.
  for (std::size_t i = 0; i < 10 && !matched; ++i) {
    auto candidate = static_cast<core::FraudSignalType>(i);
    if (core::enum_text(candidate) == type) {
      s.signal_type = candidate;
      matched = true;
    }
  }
  if (!matched) {
    fail("unknown variant `" + type +
         "`, expected one of `velocity_spike`, `address_mismatch`, `high_value_first_order`, "
         "`geo_ip_anomaly`, `bin_country_mismatch`, `device_fingerprint`, `proxy_vpn`, "
         "`disposable_email`, `payment_retries`, `unusual_time`");
  }
  const json::Value& score = member_at(element, "score", 2);
  if (!score.is_number()) fail("invalid type: " + json::describe(score) + ", expected f64");
  // Any JSON number is accepted and converted to double. For example, an integer 7 becomes 7.0.
  s.score = score.is_double()     ? score.as_double()
            : score.is_unsigned() ? static_cast<double>(score.as_unsigned())
                                  : static_cast<double>(score.as_signed());
  s.details = string_member(member_at(element, "details", 3), "details");
  const std::string& detected = string_member(member_at(element, "detected_at", 4), "detected_at");
  // Any exception from the RFC 3339 parser is replaced by json::Error naming the rejected text.
  try {
    s.detected_at = base::parse_rfc3339(detected);
  } catch (const std::exception& e) {
    fail("invalid date-time `" + detected + "`");
  }
  return s;
}

// The whole column must parse. A bad element fails the read together with the raw text, the label
// and the column name.
std::vector<core::FraudSignal> parse_signals(const std::string& text) {
  try {
    return read_json_array<core::FraudSignal>(text, read_signal);
  } catch (const json::Error& e) {
    throw_json_column_error(text, kAssessmentLabel, "signals", e);
  }
}

// A missing assessment is reported as SqliteError::no_rows, looked up by order_id.
core::FraudAssessment load_assessment(Connection& conn, const std::string& order_id) {
  auto st = conn.prepare("SELECT * FROM fraud_assessments WHERE order_id = ?");
  st.bind_text(1, order_id);
  if (!st.step()) throw SqliteError::no_rows();
  return read_fraud_assessment_row(st);
}

core::FraudRule load_rule(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM fraud_rules WHERE id = ?");
  st.bind_text(1, id);
  if (!st.step()) throw SqliteError::no_rows();
  return read_fraud_rule_row(st);
}

// Accepts REAL or INTEGER storage, so a score stored as 5 reads as 5.0. Other storage types throw
// wrong_type.
double read_real_column(const Statement& row, std::string_view column) {
  const int i = row.column_index(column);
  const StoredType t = row.column_type(i);
  if (t != StoredType::Real && t != StoredType::Integer) {
    throw SqliteError::wrong_type(i, std::string(column), t);
  }
  return row.column_double(i);
}

}  // namespace

// Keys are written in the same order as read_signal's positional indices, and each element reads
// back through the object form. details is JSON-escaped, the score is written with an explicit
// exponent sign and detected_at in RFC 3339 with Z.
std::string fraud_signals_to_json(const std::vector<core::FraudSignal>& signals) {
  std::string out = "[";
  for (std::size_t i = 0; i < signals.size(); ++i) {
    const auto& s = signals[i];
    if (i) out += ',';
    out += "{\"order_id\":\"" + s.order_id.to_string() + "\",\"signal_type\":\"";
    out += core::enum_text(s.signal_type);
    out += "\",\"score\":";
    json::append_double(out, s.score, json::ExponentSign::kExplicit);
    out += ",\"details\":";
    json::append_escaped_string(out, s.details);
    out += ",\"detected_at\":\"" + s.detected_at.to_rfc3339_z() + "\"}";
  }
  out += ']';
  return out;
}

// Signals are parsed first, so a bad signals column fails the row before any other column is read.
core::FraudAssessment read_fraud_assessment_row(const Statement& row) {
  core::FraudAssessment a;
  a.signals = parse_signals(read_text_column(row, "signals"));
  a.order_id = parse_uuid_text(read_text_column(row, "order_id"), kAssessmentLabel, "order_id");
  a.risk_score = read_real_column(row, "risk_score");
  a.decision = parse_enum_column<core::FraudDecision>(read_text_column(row, "decision"),
                                                      kAssessmentLabel, "decision");
  a.reviewed_by = read_optional_text_column(row, "reviewed_by");
  a.review_notes = read_optional_text_column(row, "review_notes");
  a.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kAssessmentLabel, "created_at");
  a.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kAssessmentLabel, "updated_at");
  return a;
}

core::FraudRule read_fraud_rule_row(const Statement& row) {
  core::FraudRule r;
  r.id = parse_uuid_text(read_text_column(row, "id"), kRuleLabel, "id");
  r.name = read_text_column(row, "name");
  r.description = read_optional_text_column(row, "description");
  r.signal_type = parse_enum_column<core::FraudSignalType>(read_text_column(row, "signal_type"),
                                                           kRuleLabel, "signal_type");
  r.threshold = read_real_column(row, "threshold");
  r.action =
      parse_enum_column<core::FraudDecision>(read_text_column(row, "action"), kRuleLabel, "action");
  // Any nonzero stored value counts as enabled.
  r.enabled = read_int32_column(row, "enabled") != 0;
  r.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kRuleLabel, "created_at");
  r.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kRuleLabel, "updated_at");
  return r;
}

// Each signal is restamped with the input order id and one shared detection time. Risk is computed
// from the input signals and the decision from that risk. JSON building happens before the
// transaction opens.
core::FraudAssessment FraudRepository::create_assessment(const core::CreateFraudAssessment& input) {
  const base::Timestamp now = clock_->now();
  const std::string now_text = datetime_to_rfc3339(now);
  std::vector<core::FraudSignal> signals;
  signals.reserve(input.signals.size());
  for (const auto& s : input.signals) {
    signals.push_back({input.order_id, s.signal_type, s.score, s.details, now});
  }
  const double risk = core::fraud_risk_score(input.signals);
  const core::FraudDecision decision = core::compute_fraud_decision(risk);
  const std::string signals_json = fraud_signals_to_json(signals);
  const std::string order_id = input.order_id.to_string();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // New assessments start unreviewed, with reviewed_by and review_notes NULL, which is what
    // list_assessments treats as unreviewed.
    execute(conn,
            "INSERT INTO fraud_assessments (order_id, risk_score, signals, decision, reviewed_by, "
            "review_notes, created_at, updated_at)\n"
            "                 VALUES (?, ?, ?, ?, NULL, NULL, ?, ?)",
            {order_id, risk, signals_json, enum_param(decision), now_text, now_text});
    return load_assessment(conn, order_id);
  });
}

std::optional<core::FraudAssessment> FraudRepository::get_assessment(const base::Uuid& order_id) {
  return find_one(*pool_,
                  "SELECT * FROM fraud_assessments WHERE order_id = ?",
                  order_id.to_string(), read_fraud_assessment_row);
}

// Each filter that is set appends a condition and its parameter in placeholder order. Results are
// newest first.
std::vector<core::FraudAssessment> FraudRepository::list_assessments(
    const core::FraudAssessmentFilter& filter) {
  std::string sql = "SELECT * FROM fraud_assessments WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.decision) {
    sql += " AND decision = ?";
    params.push_back(enum_param(*filter.decision));
  }
  if (filter.min_risk_score) {
    sql += " AND risk_score >= ?";
    params.push_back(*filter.min_risk_score);
  }
  if (filter.unreviewed_only) sql += " AND reviewed_by IS NULL";
  sql += " ORDER BY created_at DESC";
  append_limit_offset(sql, filter.limit, filter.offset);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::FraudAssessment> out;
    while (st.step()) out.push_back(read_fraud_assessment_row(st));
    return out;
  });
}

// Overwrites the decision, reviewer and notes. When no assessment exists for the order,
// load_assessment throws no_rows.
core::FraudAssessment FraudRepository::review_assessment(
    const base::Uuid& order_id, core::FraudDecision decision, const std::string& reviewed_by,
    const std::optional<std::string>& review_notes) {
  const std::string now_text = datetime_to_rfc3339(clock_->now());
  const std::string id = order_id.to_string();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "UPDATE fraud_assessments SET decision = ?, reviewed_by = ?, review_notes = ?, "
            "updated_at = ? WHERE order_id = ?",
            {enum_param(decision), reviewed_by, optional_text_param(review_notes), now_text, id});
    return load_assessment(conn, id);
  });
}

// Rules are always created enabled.
core::FraudRule FraudRepository::create_rule(const core::CreateFraudRule& input) {
  const std::string id = base::Uuid::new_v4().to_string();
  const std::string now_text = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO fraud_rules (id, name, description, signal_type, threshold, action, "
            "enabled, created_at, updated_at)\n"
            "                 VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?)",
            {id, input.name, optional_text_param(input.description), enum_param(input.signal_type),
             input.threshold, enum_param(input.action), now_text, now_text});
    return load_rule(conn, id);
  });
}

std::optional<core::FraudRule> FraudRepository::get_rule(const base::Uuid& id) {
  return find_by_id(*pool_, "fraud_rules", id, read_fraud_rule_row);
}

// updated_at is always the first assignment, so the SET list is never empty and its parameter
// leads the list. Each field that is set appends its assignment and parameter in matching order,
// and the id is pushed last for the WHERE placeholder.
core::FraudRule FraudRepository::update_rule(const base::Uuid& id,
                                             const core::UpdateFraudRule& update) {
  std::string sets = "updated_at = ?";
  std::vector<SqlParam> params{datetime_to_rfc3339(clock_->now())};
  if (update.name) {
    sets += ", name = ?";
    params.push_back(*update.name);
  }
  if (update.description) {
    sets += ", description = ?";
    params.push_back(optional_text_param(*update.description));
  }
  if (update.threshold) {
    sets += ", threshold = ?";
    params.push_back(*update.threshold);
  }
  if (update.action) {
    sets += ", action = ?";
    params.push_back(enum_param(*update.action));
  }
  if (update.enabled) {
    sets += ", enabled = ?";
    params.push_back(bool_param(*update.enabled));
  }
  const std::string id_text = id.to_string();
  params.push_back(id_text);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn, "UPDATE fraud_rules SET " + sets + " WHERE id = ?", params);
    return load_rule(conn, id_text);
  });
}

// ListQuery adds an equality condition only for the filter fields that are set, then orders newest
// first with the given limit and offset.
std::vector<core::FraudRule> FraudRepository::list_rules(const core::FraudRuleFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    ListQuery query("SELECT * FROM fraud_rules WHERE 1=1");
    query.where_if("signal_type", filter.signal_type);
    query.where_if("action", filter.action);
    query.where_if("enabled", filter.enabled, bool_param);
    return query.run(*conn, "created_at DESC", filter.limit, filter.offset, read_fraud_rule_row);
  });
}

void FraudRepository::delete_rule(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] { execute(*conn, "DELETE FROM fraud_rules WHERE id = ?", {id.to_string()}); });
}

// Only rows with enabled equal to 1 are returned, newest first, with no paging.
std::vector<core::FraudRule> FraudRepository::active_rules() {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare("SELECT * FROM fraud_rules WHERE enabled = 1 ORDER BY created_at DESC");
    std::vector<core::FraudRule> out;
    while (st.step()) out.push_back(read_fraud_rule_row(st));
    return out;
  });
}

}  // namespace veltrane::db
