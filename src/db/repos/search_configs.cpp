/*
 * Stores search configurations whose four lists (fields, facets, synonym groups, boost rules) live
 * as JSON text columns. Writing goes through hand-built serializers with a fixed key order.
 * Reading goes through parse_list and the Element reader, which accepts objects or a positional
 * array form, and enums either as a string or as a single-key object with a null value. Weights
 * and boost factors are checked finite before any write, and create, update and set_active re-read
 * the row within their write transaction. set_active clears the flag on every row before setting
 * it on one.
 */
#include "db/repos/search_configs.h"

#include <cmath>
#include <functional>
#include <limits>
#include <set>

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

constexpr std::string_view kLabel = "search_config";
namespace json = base::json;

// Every reader failure throws json::Error, which parse_list catches to attach the column and text.
[[noreturn]] void fail(const std::string& message) {
  throw json::Error(message);
}

void append_number(std::string& out, double v) {
  json::append_double(out, v, json::ExponentSign::kNegativeOnly);
}

// A list element read by its keys (any order, unknown keys skipped, repeats refused) or, in
// the positional form, by its place.
class Element {
 public:
  // In array form the count must equal the key count exactly. So a four-item FacetConfig array
  // fails with "invalid length 4, expected struct FacetConfig with 5 elements", even though
  // max_values may be left out of the object form. In object form each key fills its slot, unknown
  // keys are ignored, and a key seen twice fails.
  Element(const json::Value& v, std::vector<std::string_view> keys, std::string_view name)
      : keys_(std::move(keys)) {
    if (const auto* arr = v.if_array()) {
      if (arr->size() < keys_.size() || arr->size() > keys_.size()) {
        fail("invalid length " + std::to_string(arr->size()) + ", expected struct " +
             std::string(name) + " with " + std::to_string(keys_.size()) + " elements");
      }
      for (const auto& item : *arr) values_.push_back(&item);
      return;
    }
    if (!v.is_object())
      fail("invalid type: " + json::describe(v) + ", expected struct " + std::string(name));
    values_.assign(keys_.size(), nullptr);
    for (const auto& m : v.as_object()) {
      for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (m.key != keys_[i]) continue;
        if (values_[i]) fail("duplicate field `" + m.key + "`");
        values_[i] = &m.value;
      }
    }
  }
  // Null when an optional member is missing.
  const json::Value* optional(std::size_t i) const { return values_[i]; }
  // Checks every slot, not just i, so the first missing non-optional field in key order is
  // reported whichever index was asked for. Slots passed to allow_missing are read through
  // optional() instead.
  const json::Value& required(std::size_t i) const {
    for (std::size_t k = 0; k < values_.size(); ++k) {
      if (!values_[k] && !optional_.count(k)) fail("missing field `" + std::string(keys_[k]) + "`");
    }
    return *values_[i];
  }
  // Must run before the first required() call, since that call checks all non-optional slots.
  void allow_missing(std::size_t i) { optional_.insert(i); }

 private:
  std::vector<std::string_view> keys_;
  std::vector<const json::Value*> values_;
  std::set<std::size_t> optional_;
};

std::string text_of(const json::Value& v) {
  if (!v.is_string()) fail("invalid type: " + json::describe(v) + ", expected a string");
  return v.as_string();
}

// Any JSON number is accepted and turned into a double. A string such as "1.5" fails with expected
// f64.
double number_of(const json::Value& v) {
  if (v.is_double()) return v.as_double();
  if (v.is_unsigned()) return static_cast<double>(v.as_unsigned());
  if (v.is_signed()) return static_cast<double>(v.as_signed());
  fail("invalid type: " + json::describe(v) + ", expected f64");
}

bool bool_of(const json::Value& v) {
  if (!v.is_bool()) fail("invalid type: " + json::describe(v) + ", expected a boolean");
  return v.as_bool();
}

// Accepts "ngram" and {"ngram": null} alike. The text is compared with enum_text of values
// 0..count-1, so count must equal the number of variants and they must be numbered from 0. Unknown
// text fails, listing the expected names.
template <class E>
E enum_of(const json::Value& v, std::size_t count, std::string_view expected) {
  std::string text;
  if (v.is_string()) {
    text = v.as_string();
  } else if (const auto* obj = v.if_object();
             obj && obj->size() == 1 && (*obj)[0].value.is_null()) {
    text = (*obj)[0].key;
  } else {
    fail("invalid type: " + json::describe(v) + ", expected enum");
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (core::enum_text(static_cast<E>(i)) == text) return static_cast<E>(i);
  }
  fail("unknown variant `" + text + "`, expected one of " + std::string(expected));
}

template <class T>
std::vector<T> parse_list(const std::string& text, std::string_view column,
                          const std::function<T(const json::Value&)>& read) {
  // A json::Error from the element readers is rethrown through throw_json_column_error with the
  // raw text and column name. Other exceptions pass through unchanged.
  try {
    return read_json_array<T>(text, read);
  } catch (const json::Error& e) {
    throw_json_column_error(text, kLabel, column, e);
  }
}

core::SearchField read_field(const json::Value& v) {
  Element e(v, {"field_name", "weight", "tokenizer", "enabled"}, "SearchField");
  core::SearchField f;
  f.field_name = text_of(e.required(0));
  f.weight = number_of(e.required(1));
  f.tokenizer =
      enum_of<core::TokenizerType>(e.required(2), 4, "`standard`, `ngram`, `edge`, `keyword`");
  f.enabled = bool_of(e.required(3));
  return f;
}

core::FacetConfig read_facet(const json::Value& v) {
  Element e(v, {"field_name", "facet_type", "display_name", "sort_order", "max_values"},
            "FacetConfig");
  // max_values may be left out of the object form, and a null value is treated the same below.
  e.allow_missing(4);
  core::FacetConfig f;
  f.field_name = text_of(e.required(0));
  f.facet_type = enum_of<core::FacetType>(e.required(1), 3, "`value`, `range`, `hierarchical`");
  f.display_name = text_of(e.required(2));
  const json::Value& order = e.required(3);
  // Only integers inside int32 pass: an unsigned 2147483648 fails, as does a signed -2147483649.
  if (!order.is_integer() ||
      (order.is_unsigned() && order.as_unsigned() > std::numeric_limits<int32_t>::max()) ||
      (order.is_signed() && order.as_signed() < std::numeric_limits<int32_t>::min())) {
    fail("invalid value: " + json::describe(order) + ", expected i32");
  }
  f.sort_order = order.is_unsigned() ? static_cast<int32_t>(order.as_unsigned())
                                     : static_cast<int32_t>(order.as_signed());
  if (const json::Value* max = e.optional(4); max && !max->is_null()) {
    // Only unsigned integers up to 4294967295 pass, so negatives and 4294967296 fail.
    if (!max->is_unsigned() || max->as_unsigned() > std::numeric_limits<uint32_t>::max()) {
      fail("invalid value: " + json::describe(*max) + ", expected u32");
    }
    f.max_values = static_cast<uint32_t>(max->as_unsigned());
  }
  return f;
}

core::SynonymGroup read_synonyms(const json::Value& v) {
  Element e(v, {"canonical", "synonyms"}, "SynonymGroup");
  core::SynonymGroup g;
  g.canonical = text_of(e.required(0));
  const json::Value& list = e.required(1);
  // Every item must be a string; an empty array is allowed.
  if (!list.is_array()) fail("invalid type: " + json::describe(list) + ", expected a sequence");
  for (const auto& s : list.as_array()) g.synonyms.push_back(text_of(s));
  return g;
}

core::BoostRule read_boost(const json::Value& v) {
  Element e(v, {"field", "value_match", "boost_factor"}, "BoostRule");
  core::BoostRule r;
  r.field = text_of(e.required(0));
  r.value_match = text_of(e.required(1));
  r.boost_factor = number_of(e.required(2));
  return r;
}

// JSON has no NaN or infinity, so these run before serialising and turn such values into a
// validation error with nothing written.
void check_finite(const std::vector<core::SearchField>& fields) {
  for (const auto& f : fields) {
    if (!std::isfinite(f.weight)) {
      throw core::CommerceError::validation_error("weight must be a finite number");
    }
  }
}
void check_finite(const std::vector<core::BoostRule>& rules) {
  for (const auto& r : rules) {
    if (!std::isfinite(r.boost_factor)) {
      throw core::CommerceError::validation_error("boost_factor must be a finite number");
    }
  }
}

// Reads on the given connection, so writers return the row as their own transaction left it. No
// row throws no_rows, which is how update and set_active fail for an unknown id.
core::SearchConfig load(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM search_configs WHERE id = ?");
  st.bind_text(1, id);
  if (!st.step()) throw SqliteError::no_rows();
  return read_search_config_row(st);
}

}  // namespace

// Keys are written in read_field's Element key order and enums as plain strings, so the output
// reads back through the object form. An empty list gives "[]".
std::string search_fields_to_json(const std::vector<core::SearchField>& fields) {
  std::string out = "[";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += "{\"field_name\":";
    json::append_escaped_string(out, fields[i].field_name);
    out += ",\"weight\":";
    append_number(out, fields[i].weight);
    out += ",\"tokenizer\":\"";
    out += core::enum_text(fields[i].tokenizer);
    out += fields[i].enabled ? "\",\"enabled\":true}" : "\",\"enabled\":false}";
  }
  return out + "]";
}

std::string facet_configs_to_json(const std::vector<core::FacetConfig>& facets) {
  std::string out = "[";
  for (std::size_t i = 0; i < facets.size(); ++i) {
    if (i) out += ',';
    out += "{\"field_name\":";
    json::append_escaped_string(out, facets[i].field_name);
    out += ",\"facet_type\":\"";
    out += core::enum_text(facets[i].facet_type);
    out += "\",\"display_name\":";
    json::append_escaped_string(out, facets[i].display_name);
    out += ",\"sort_order\":" + std::to_string(facets[i].sort_order) + ",\"max_values\":";
    // An absent max_values is written as null, which read_facet treats as missing.
    out += facets[i].max_values ? std::to_string(*facets[i].max_values) : "null";
    out += '}';
  }
  return out + "]";
}

std::string synonym_groups_to_json(const std::vector<core::SynonymGroup>& groups) {
  std::string out = "[";
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i) out += ',';
    out += "{\"canonical\":";
    json::append_escaped_string(out, groups[i].canonical);
    out += ",\"synonyms\":";
    write_json_string_array(groups[i].synonyms, out);
    out += '}';
  }
  return out + "]";
}

std::string boost_rules_to_json(const std::vector<core::BoostRule>& rules) {
  std::string out = "[";
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i) out += ',';
    out += "{\"field\":";
    json::append_escaped_string(out, rules[i].field);
    out += ",\"value_match\":";
    json::append_escaped_string(out, rules[i].value_match);
    out += ",\"boost_factor\":";
    append_number(out, rules[i].boost_factor);
    out += '}';
  }
  return out + "]";
}

core::SearchConfig read_search_config_row(const Statement& row) {
  const std::string fields = read_text_column(row, "searchable_fields");
  const std::string facets = read_text_column(row, "facets");
  const std::string synonyms = read_text_column(row, "synonyms");
  const std::string boosts = read_text_column(row, "boost_rules");
  core::SearchConfig c;
  c.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  c.name = read_text_column(row, "name");
  c.description = read_optional_text_column(row, "description");
  // Each column is parsed on its own, so a bad element is reported against that column's name.
  c.searchable_fields = parse_list<core::SearchField>(fields, "searchable_fields", read_field);
  c.facets = parse_list<core::FacetConfig>(facets, "facets", read_facet);
  c.synonyms = parse_list<core::SynonymGroup>(synonyms, "synonyms", read_synonyms);
  c.boost_rules = parse_list<core::BoostRule>(boosts, "boost_rules", read_boost);
  c.is_active = read_int32_column(row, "is_active") != 0;
  c.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  c.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return c;
}

// The finite checks run before anything is built, and is_active is written as 0, so a new config
// stays inactive until set_active picks it.
core::SearchConfig SearchConfigRepository::create(const core::CreateSearchConfig& input) {
  check_finite(input.searchable_fields);
  check_finite(input.boost_rules);
  const std::string id = base::Uuid::new_v4().to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  const std::vector<SqlParam> params{id,
                                     input.name,
                                     optional_text_param(input.description),
                                     search_fields_to_json(input.searchable_fields),
                                     facet_configs_to_json(input.facets),
                                     synonym_groups_to_json(input.synonyms),
                                     boost_rules_to_json(input.boost_rules),
                                     now,
                                     now};
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO search_configs (id, name, description, searchable_fields, facets, "
            "synonyms, boost_rules, is_active, created_at, updated_at)\n"
            "VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?)",
            params);
    return load(conn, id);
  });
}

std::optional<core::SearchConfig> SearchConfigRepository::get(const base::Uuid& id) {
  return find_by_id(*pool_, "search_configs", id, read_search_config_row);
}

core::SearchConfig SearchConfigRepository::update(const base::Uuid& id,
                                                  const core::UpdateSearchConfig& update) {
  if (update.searchable_fields) check_finite(*update.searchable_fields);
  if (update.boost_rules) check_finite(*update.boost_rules);
  // Each present field adds one "column = ?" through assign, keeping params in clause order with
  // the id last, and updated_at always changes. For example, name plus is_active true yields
  // "UPDATE search_configs SET updated_at = ?, name = ?, is_active = ? WHERE id = ?".
  std::string sets = "updated_at = ?";
  std::vector<SqlParam> params{datetime_to_rfc3339(clock_->now())};
  auto assign = [&](const char* column, SqlParam value) {
    sets += ", ";
    sets += column;
    sets += " = ?";
    params.push_back(std::move(value));
  };
  if (update.name) assign("name", *update.name);
  if (update.description) assign("description", *update.description);
  if (update.searchable_fields) {
    assign("searchable_fields", search_fields_to_json(*update.searchable_fields));
  }
  if (update.facets) assign("facets", facet_configs_to_json(*update.facets));
  if (update.synonyms) assign("synonyms", synonym_groups_to_json(*update.synonyms));
  if (update.boost_rules) assign("boost_rules", boost_rules_to_json(*update.boost_rules));
  // Unlike set_active, this changes only this row's flag and leaves other rows as they were.
  if (update.is_active) assign("is_active", bool_param(*update.is_active));
  const std::string id_text = id.to_string();
  params.push_back(id_text);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn, "UPDATE search_configs SET " + sets + " WHERE id = ?", params);
    return load(conn, id_text);
  });
}

std::vector<core::SearchConfig> SearchConfigRepository::list(
    const core::SearchConfigFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    ListQuery query("SELECT * FROM search_configs WHERE 1=1");
    query.where_if("is_active", filter.is_active, bool_param);
    // The pattern is wrapped in % on both ends, so "sum" matches any name containing it.
    if (filter.name) {
      // Escaped so that the caller's "%" and "_" are plain characters.
      query.condition(" AND name LIKE ? ESCAPE '\\'",
                      {"%" + escape_like_pattern(*filter.name) + "%"});
    }
    return query.run(*conn, "created_at DESC", filter.limit, filter.offset,
                     read_search_config_row);
  });
}

void SearchConfigRepository::delete_config(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  // An unknown id deletes nothing and returns normally.
  mapped([&] { execute(*conn, "DELETE FROM search_configs WHERE id = ?", {id.to_string()}); });
}

std::optional<core::SearchConfig> SearchConfigRepository::get_active() {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::SearchConfig> {
    // No active row gives nullopt. With no ORDER BY, which row comes back is not fixed when
    // several rows are active.
    auto st = conn->prepare("SELECT * FROM search_configs WHERE is_active = 1 LIMIT 1");
    if (!st.step()) return std::nullopt;
    return read_search_config_row(st);
  });
}

core::SearchConfig SearchConfigRepository::set_active(const base::Uuid& id) {
  const std::string now = datetime_to_rfc3339(clock_->now());
  const std::string id_text = id.to_string();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // Clearing every row first, then setting one, inside one write transaction, leaves at most one
    // row active, and every row's updated_at changes. If the id matches nothing, the second update
    // touches no row and load throws no_rows.
    execute(conn, "UPDATE search_configs SET is_active = 0, updated_at = ?", {now});
    execute(conn, "UPDATE search_configs SET is_active = 1, updated_at = ? WHERE id = ?",
            {now, id_text});
    return load(conn, id_text);
  });
}

}  // namespace veltrane::db
