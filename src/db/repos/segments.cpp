/*
 * Keeps customer segments and their memberships in the segments and segment_memberships tables.
 * Rules are stored as a JSON text column: segment_rules_to_json always writes the object form,
 * while parse_segment_rules_json also reads a three-element array form and reports any syntax or
 * shape failure as a column error for segment.rules. Writes run in a write transaction and read
 * the segment back on the same connection through load_segment and read_segment_row. Every
 * membership insert or delete is followed by kRecountSql in the same transaction, so member_count
 * is recomputed from the membership rows rather than adjusted.
 */
#include "db/repos/segments.h"

#include <stdexcept>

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

namespace json = base::json;

// Table labels handed to the column parsers, so a bad stored value is reported against segment or
// segment_membership.
constexpr std::string_view kLabel = "segment";
constexpr std::string_view kMemberLabel = "segment_membership";

// Recounts from the membership rows instead of adding or subtracting one, so an ignored duplicate
// insert or a delete that matched nothing still leaves member_count correct. Parameters bind in
// the order segment id, timestamp, segment id.
constexpr std::string_view kRecountSql =
    "UPDATE segments SET member_count = (SELECT COUNT(*) FROM segment_memberships WHERE "
    "segment_id = ?), updated_at = ? WHERE id = ?";

// Signals well-formed JSON of the wrong shape; it is kept apart from json::ParseError so
// parse_segment_rules_json can catch both and turn them into the same column error.
struct RulesFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads on the caller's connection so the write transaction sees its own uncommitted row; a
// missing id throws SqliteError::no_rows, which is how update reports an unknown id.
core::Segment load_segment(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM segments WHERE id = ?");
  st.bind_text(1, id);
  if (!st.step()) throw SqliteError::no_rows();
  return read_segment_row(st);
}

// Accepts a string naming a RuleOperator, or an object with exactly one member whose value is null
// and whose key names one. A string naming no operator gets its own message; every other shape,
// including a one-member object with an unknown key, falls through to the expected-a-string error.
core::RuleOperator read_operator(const json::Value& v) {
  if (const auto* s = v.if_string()) {
    if (auto op = core::match_enum_text<core::RuleOperator>(*s)) return *op;
    throw RulesFault("unknown rule operator \"" + *s + "\"");
  }
  // An operator written as a one-member object holding null.
  if (const auto* o = v.if_object(); o && o->size() == 1 && (*o)[0].value.is_null()) {
    if (auto op = core::match_enum_text<core::RuleOperator>((*o)[0].key)) return *op;
  }
  throw RulesFault("invalid rule operator: expected a string, found " + json::describe(v));
}

// Returns a reference into the parsed value, valid only while the JSON root lives; read_rule
// copies it straight into the rule.
const std::string& read_rule_text(const json::Value& v, std::string_view what) {
  if (const auto* s = v.if_string()) return *s;
  throw RulesFault("invalid rule " + std::string(what) + ": expected a string, found " +
                   json::describe(v));
}

// The array form is positional: element 0 is the field, 1 the operator and 2 the value, and any
// other length is refused. The object form reads its keys in whatever order they appear.
core::SegmentRule read_rule(const json::Value& v) {
  core::SegmentRule rule;
  if (const auto* a = v.if_array()) {
    if (a->size() != 3) throw RulesFault("a rule array must hold field, operator and value");
    rule.field = read_rule_text((*a)[0], "field");
    rule.op = read_operator((*a)[1]);
    rule.value = read_rule_text((*a)[2], "value");
    return rule;
  }
  const auto* o = v.if_object();
  if (!o) throw RulesFault("a rule must be an object or an array, found " + json::describe(v));
  // One flag per required key: a second occurrence of a key is refused, and after the loop any key
  // still unseen is reported.
  bool field = false, op = false, value = false;
  for (const auto& m : *o) {
    bool* seen = m.key == "field"      ? &field
                 : m.key == "operator" ? &op
                 : m.key == "value"    ? &value
                                       : nullptr;
    // Keys other than field, operator and value are skipped rather than refused.
    if (!seen) continue;
    if (*seen) throw RulesFault("duplicate field `" + m.key + "`");
    *seen = true;
    if (m.key == "field") {
      rule.field = read_rule_text(m.value, "field");
    } else if (m.key == "operator") {
      rule.op = read_operator(m.value);
    } else {
      rule.value = read_rule_text(m.value, "value");
    }
  }
  // Checked in this order, so an object missing both field and value reports only `field`.
  if (!field) throw RulesFault("missing field `field`");
  if (!op) throw RulesFault("missing field `operator`");
  if (!value) throw RulesFault("missing field `value`");
  return rule;
}

}  // namespace

// Always writes the object form with keys in the order field, operator, value and the operator as
// its enum text, so the output reads back through parse_segment_rules_json. An empty vector gives
// [].
std::string segment_rules_to_json(const std::vector<core::SegmentRule>& rules) {
  std::string out = "[";
  for (size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"field\":";
    json::append_escaped_string(out, rules[i].field);
    out += ",\"operator\":";
    json::append_escaped_string(out, core::enum_text(rules[i].op));
    out += ",\"value\":";
    json::append_escaped_string(out, rules[i].value);
    out += '}';
  }
  out += ']';
  return out;
}

std::vector<core::SegmentRule> parse_segment_rules_json(std::string_view text) {
  try {
    const json::Value root = json::parse(text);
    const auto* items = root.if_array();
    // The root must be an array; a single rule object at the top level fails here even though it
    // would be a valid element.
    if (!items) throw RulesFault("expected an array of rules, found " + json::describe(root));
    std::vector<core::SegmentRule> rules;
    rules.reserve(items->size());
    for (const auto& item : *items) rules.push_back(read_rule(item));
    return rules;
  } catch (const json::ParseError& e) {
    throw_json_column_error(text, kLabel, "rules", e);
  } catch (const RulesFault& e) {
    throw_json_column_error(text, kLabel, "rules", e);
  }
}

core::Segment read_segment_row(const Statement& row) {
  core::Segment s;
  // Rules are parsed first, so a row with malformed rules fails before any other column is read.
  s.rules = parse_segment_rules_json(read_text_column(row, "rules"));
  s.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  s.name = read_text_column(row, "name");
  s.description = read_optional_text_column(row, "description");
  s.segment_type = parse_enum_column<core::SegmentType>(read_text_column(row, "segment_type"),
                                                        kLabel, "segment_type");
  // Taken as stored; kRecountSql keeps this column current, nothing computes it here.
  s.member_count = read_integer_column(row, "member_count");
  s.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  s.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return s;
}

core::SegmentMembership read_segment_membership_row(const Statement& row) {
  core::SegmentMembership m;
  m.segment_id = parse_uuid_text(read_text_column(row, "segment_id"), kMemberLabel, "segment_id");
  m.customer_id =
      parse_uuid_text(read_text_column(row, "customer_id"), kMemberLabel, "customer_id");
  m.joined_at = parse_datetime_value(read_text_column(row, "joined_at"), kMemberLabel, "joined_at");
  return m;
}

core::Segment SegmentRepository::create(const core::CreateSegment& input) {
  // The id and timestamp are made before the transaction; created_at and updated_at get the same
  // value, and member_count starts at 0 until add_member recounts.
  const std::string id = base::Uuid::new_v4().to_string();
  const SqlParam now = timestamp_param(clock_->now());
  const std::string rules = segment_rules_to_json(input.rules);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO segments (id, name, description, segment_type, rules, member_count, "
            "created_at, updated_at)\n                 VALUES (?, ?, ?, ?, ?, 0, ?, ?)",
            {text_param(id), text_param(input.name), optional_text_param(input.description),
             enum_param(input.segment_type), text_param(rules), now, now});
    return load_segment(conn, id);
  });
}

std::optional<core::Segment> SegmentRepository::get(const base::Uuid& id) {
  return find_by_id(*pool_, "segments", id, read_segment_row);
}

core::Segment SegmentRepository::update(const base::Uuid& id, const core::UpdateSegment& input) {
  // updated_at is always set, so an update with no fields present still succeeds and only touches
  // the timestamp; each present field appends its assignment and its parameter in matching order.
  std::string sql = "UPDATE segments SET updated_at = ?";
  std::vector<SqlParam> params{timestamp_param(clock_->now())};
  if (input.name) {
    sql += ", name = ?";
    params.push_back(text_param(*input.name));
  }
  if (input.description) {
    sql += ", description = ?";
    params.push_back(optional_text_param(*input.description));
  }
  if (input.rules) {
    sql += ", rules = ?";
    // The whole rule list is replaced, serialized the same way create does.
    params.push_back(segment_rules_to_json(*input.rules));
  }
  sql += " WHERE id = ?";
  const std::string id_text = id.to_string();
  // The id goes last to match the WHERE placeholder after all SET parameters.
  params.push_back(id_text);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn, sql, params);
    // An unknown id updates no row, and load_segment then throws SqliteError::no_rows.
    return load_segment(conn, id_text);
  });
}

std::vector<core::Segment> SegmentRepository::list(const core::SegmentFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // WHERE 1=1 lets every optional condition be appended with a leading AND.
    ListQuery query("SELECT * FROM segments WHERE 1=1");
    query.where_if("segment_type", filter.segment_type);
    if (filter.name) {
      // The name is escaped and wrapped in %, so a filter of 50% matches names containing 50%
      // literally instead of treating % as a wildcard.
      query.condition(" AND name LIKE ? ESCAPE '\\'",
                      {"%" + escape_like_pattern(*filter.name) + "%"});
    }
    return query.run(*conn, "created_at DESC", filter.limit, filter.offset, read_segment_row);
  });
}

void SegmentRepository::remove(const base::Uuid& id) {
  const std::string id_text = id.to_string();
  with_write_transaction(*pool_, [&](Connection& conn) {
    // Memberships go first so no membership row is left pointing at a deleted segment; both
    // deletes run in the same transaction.
    execute(conn, "DELETE FROM segment_memberships WHERE segment_id = ?", {text_param(id_text)});
    execute(conn, "DELETE FROM segments WHERE id = ?", {text_param(id_text)});
  });
}

core::SegmentMembership SegmentRepository::add_member(const base::Uuid& segment_id,
                                                      const base::Uuid& customer_id) {
  const SqlParam now = timestamp_param(clock_->now());
  const std::string segment = segment_id.to_string();
  const std::string customer = customer_id.to_string();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // INSERT OR IGNORE keeps the existing row on a repeat add, with its original joined_at.
    execute(conn,
            "INSERT OR IGNORE INTO segment_memberships (segment_id, customer_id, joined_at) "
            "VALUES (?, ?, ?)",
            {text_param(segment), text_param(customer), now});
    // Recounted in the same transaction, so the count and the membership rows commit together.
    execute(conn, kRecountSql, {text_param(segment), now, text_param(segment)});
    // Read back by both ids, so a repeat add returns the first membership rather than one stamped
    // now.
    auto st =
        conn.prepare("SELECT * FROM segment_memberships WHERE segment_id = ? AND customer_id = ?");
    st.bind_text(1, segment);
    st.bind_text(2, customer);
    if (!st.step()) throw SqliteError::no_rows();
    return read_segment_membership_row(st);
  });
}

// Removing a customer who is not a member deletes nothing, yet the recount still runs and moves
// the segment's updated_at.
void SegmentRepository::remove_member(const base::Uuid& segment_id, const base::Uuid& customer_id) {
  const SqlParam now = timestamp_param(clock_->now());
  const std::string segment = segment_id.to_string();
  with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn, "DELETE FROM segment_memberships WHERE segment_id = ? AND customer_id = ?",
            {text_param(segment), uuid_param(customer_id)});
    execute(conn, kRecountSql, {text_param(segment), now, text_param(segment)});
  });
}

std::vector<core::SegmentMembership> SegmentRepository::list_members(
    const base::Uuid& segment_id, std::optional<uint32_t> limit, std::optional<uint32_t> offset) {
  std::string sql =
      "SELECT * FROM segment_memberships WHERE segment_id = ? ORDER BY joined_at DESC";
  // limit and offset are appended only when given, after the newest-first ordering.
  append_limit_offset(sql, limit, offset);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_text(1, segment_id.to_string());
    std::vector<core::SegmentMembership> out;
    while (st.step()) out.push_back(read_segment_membership_row(st));
    return out;
  });
}

// True when at least one membership row matches the pair.
bool SegmentRepository::is_member(const base::Uuid& segment_id, const base::Uuid& customer_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return query_int64(*conn,
                       "SELECT COUNT(*) FROM segment_memberships WHERE segment_id = ? AND "
                       "customer_id = ?",
                       {uuid_param(segment_id), uuid_param(customer_id)}) > 0;
  });
}

// Counts membership rows directly instead of reading the stored member_count.
int64_t SegmentRepository::count_members(const base::Uuid& segment_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return query_int64(*conn, "SELECT COUNT(*) FROM segment_memberships WHERE segment_id = ?",
                       {uuid_param(segment_id)});
  });
}

}  // namespace veltrane::db
