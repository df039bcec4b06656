/*
 * Stores custom object types, whose fields_json column holds a schema of field definitions, and
 * records whose values_json is checked against their type's schema. Row readers turn plain or
 * joined rows back into models, parsing the JSON columns with a strict reader that reports errors
 * against the entity and column. Writers validate input before opening an immediate transaction
 * and check handle uniqueness inside it. Updates compare the version they read, so a change made
 * in between surfaces as a version conflict, then commit and reread the row through the getters on
 * a fresh pooled connection.
 */
#include "db/repos/custom_objects.h"

#include <set>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/unicode.h"
#include "core/enums/enum_text.h"
#include "core/validation.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

// Entity labels passed to the column parsers, so a malformed stored value names the table it came
// from.
constexpr std::string_view kTypeLabel = "custom_object_type";
constexpr std::string_view kObjectLabel = "custom_object";
namespace json = base::json;

// Shared column list for type rows; find_type appends its WHERE clause after four spaces.
constexpr std::string_view kTypeColumns =
    "SELECT id, handle, display_name, description, fields_json, created_at, updated_at, version\n"
    "    FROM custom_object_types\n";
// Records are joined to their type so every read also yields the type's handle as type_handle,
// which a record row does not store itself. Callers append a WHERE on r. or t. columns.
constexpr std::string_view kObjectColumns =
    "SELECT r.id, r.type_id, t.handle AS type_handle, r.handle, r.owner_type, r.owner_id,\n"
    "    r.values_json, r.created_at, r.updated_at, r.version\n"
    "    FROM custom_object_records r\n"
    "    JOIN custom_object_types t ON t.id = r.type_id";

// Raised as a JSON error so that parse_fields catches it along with the reader's own errors and
// reports it with the column's context.
[[noreturn]] void fail(const std::string& message) {
  throw json::Error(message);
}

// No limit gives 100, and any limit above 1000 is cut to 1000: 5000 becomes 1000, 40 stays 40, and
// 0 passes through as 0.
uint32_t clamp_limit(const std::optional<uint32_t>& limit) {
  if (!limit) return 100;
  return *limit > 1000 ? 1000 : *limit;
}

// Each key must pass the same check as a handle, and keys must be unique within one type; the
// first repeated key fails the whole list.
void check_fields(const std::vector<core::CustomFieldDefinition>& fields) {
  std::set<std::string> seen;
  for (const auto& f : fields) {
    core::validate_sku(f.key);
    if (!seen.insert(f.key).second) {
      throw core::CommerceError::invalid_input("custom_object_type.fields",
                                               "duplicate field key: " + f.key);
    }
  }
}

// Owner values are all or nothing: giving only one of owner_type and owner_id is invalid input,
// while giving neither passes.
void check_owner_pair(const std::optional<std::string>& type,
                      const std::optional<std::string>& id) {
  if (type.has_value() != id.has_value()) {
    throw core::CommerceError::invalid_input("custom_object.owner",
                                             "owner_type and owner_id must be provided together");
  }
}

// Reads one field definition from a JSON object. Members are matched by name in any order, unknown
// members are ignored, and a member named twice fails. The first four keys must be present;
// description may be absent or null.
core::CustomFieldDefinition read_field(const json::Value& v) {
  if (!v.is_object())
    fail("invalid type: " + json::describe(v) + ", expected struct CustomFieldDefinition");
  const json::Value* found[5] = {};
  static constexpr std::string_view kKeys[5] = {"key", "field_type", "required", "list",
                                                "description"};
  for (const auto& m : v.as_object()) {
    for (int i = 0; i < 5; ++i) {
      if (m.key != kKeys[i]) continue;
      if (found[i]) fail("duplicate field `" + m.key + "`");
      found[i] = &m.value;
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (!found[i]) fail("missing field `" + std::string(kKeys[i]) + "`");
  }
  core::CustomFieldDefinition f;
  if (!found[0]->is_string())
    fail("invalid type: " + json::describe(*found[0]) + ", expected a string");
  f.key = found[0]->as_string();
  const json::Value& type = *found[1];
  bool matched = false;
  // The type must be a string equal to the text of one of the enum values 0 to 6, tried from 0
  // upward; a non-string or unmatched value gets the unknown variant error.
  if (type.is_string()) {
    for (std::size_t i = 0; i < 7 && !matched; ++i) {
      auto candidate = static_cast<core::CustomFieldType>(i);
      if (core::enum_text(candidate) == type.as_string()) {
        f.field_type = candidate;
        matched = true;
      }
    }
  }
  if (!matched) {
    fail(
        "unknown variant " + json::describe(type) +
        ", expected one of `string`, `integer`, `decimal`, `boolean`, `date_time`, `uuid`, `json`");
  }
  // required and list must be JSON booleans; a number or the string "true" is rejected.
  for (int i = 2; i < 4; ++i) {
    if (!found[i]->is_bool())
      fail("invalid type: " + json::describe(*found[i]) + ", expected a boolean");
  }
  f.required = found[2]->as_bool();
  f.list = found[3]->as_bool();
  if (found[4] && !found[4]->is_null()) {
    if (!found[4]->is_string())
      fail("invalid type: " + json::describe(*found[4]) + ", expected a string");
    f.description = found[4]->as_string();
  }
  return f;
}

// Any JSON error, from the array reader or from read_field, is handed to throw_json_column_error
// with the type label, the column name and the stored text.
std::vector<core::CustomFieldDefinition> parse_fields(const std::string& text) {
  try {
    return read_json_array<core::CustomFieldDefinition>(text, read_field);
  } catch (const json::Error& e) {
    throw_json_column_error(text, kTypeLabel, "fields_json", e);
  }
}

// A NULL version column counts as 1, the value every insert here writes.
int32_t read_version(const Statement& row) {
  const int i = row.column_index("version");
  auto v = read_optional_int32_at(row, i);
  return v ? *v : 1;
}

// Reads only the first matching row. It takes the caller's connection so it can run inside an open
// transaction.
std::optional<core::CustomObjectType> find_type(Connection& conn, std::string_view where,
                                                const std::string& value) {
  auto st = conn.prepare(std::string(kTypeColumns) + "    " + std::string(where));
  st.bind_text(1, value);
  if (!st.step()) return std::nullopt;
  return read_custom_object_type_row(st);
}

}  // namespace

// Members are written in the fixed order key, field_type, required, list, description, with
// description as null when absent; a required, non-list field keyed size without a description
// gives {"key":"size","field_type":<its enum
// text>,"required":true,"list":false,"description":null}. read_field accepts this shape back.
std::string custom_fields_to_json(const std::vector<core::CustomFieldDefinition>& fields) {
  std::string out = "[";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& f = fields[i];
    if (i) out += ',';
    out += "{\"key\":";
    json::append_escaped_string(out, f.key);
    out += ",\"field_type\":\"";
    // The enum text is placed between quotes without escaping.
    out += core::enum_text(f.field_type);
    out += f.required ? "\",\"required\":true" : "\",\"required\":false";
    out += f.list ? ",\"list\":true" : ",\"list\":false";
    out += ",\"description\":";
    if (f.description) {
      json::append_escaped_string(out, *f.description);
    } else {
      out += "null";
    }
    out += '}';
  }
  return out + "]";
}

// fields_json is parsed before any other column, so a broken schema is reported ahead of a bad id
// or date.
core::CustomObjectType read_custom_object_type_row(const Statement& row) {
  core::CustomObjectType t;
  t.fields = parse_fields(read_text_column(row, "fields_json"));
  t.id = parse_uuid_text(read_text_column(row, "id"), kTypeLabel, "id");
  t.handle = read_text_column(row, "handle");
  t.display_name = read_text_column(row, "display_name");
  t.description = read_text_column(row, "description");
  t.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kTypeLabel, "created_at");
  t.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kTypeLabel, "updated_at");
  t.version = read_version(row);
  return t;
}

// values_json is parsed first; handle and the owner pair may be NULL and come back as empty
// optionals.
core::CustomObject read_custom_object_row(const Statement& row) {
  core::CustomObject o;
  o.values =
      parse_json_value_text(read_text_column(row, "values_json"), kObjectLabel, "values_json");
  o.id = parse_uuid_text(read_text_column(row, "id"), kObjectLabel, "id");
  o.type_id = parse_uuid_text(read_text_column(row, "type_id"), kObjectLabel, "type_id");
  o.type_handle = read_text_column(row, "type_handle");
  o.handle = read_optional_text_column(row, "handle");
  o.owner_type = read_optional_text_column(row, "owner_type");
  o.owner_id = read_optional_text_column(row, "owner_id");
  o.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kObjectLabel, "created_at");
  o.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kObjectLabel, "updated_at");
  o.version = read_version(row);
  return o;
}

// Validation runs before the transaction, so bad input never takes the write lock. The handle
// count and the insert share one immediate transaction, so two creators of the same handle cannot
// both pass the count. The model is returned as built, not reread, and a missing description is
// stored and returned as an empty string.
core::CustomObjectType CustomObjectRepository::create_type(const core::NewCustomObjectType& input) {
  core::validate_sku(input.handle);
  core::validate_required_length("custom_object_type.display_name", input.display_name, 128);
  check_fields(input.fields);
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    if (query_int64(conn, "SELECT COUNT(*) FROM custom_object_types WHERE handle = ?",
                    {input.handle}) > 0) {
      throw core::CommerceError::conflict("custom_object_type.handle already exists: " +
                                          input.handle);
    }
    core::CustomObjectType t;
    t.id = base::Uuid::new_v4();
    t.created_at = t.updated_at = clock_->now();
    t.handle = input.handle;
    t.display_name = input.display_name;
    t.description = input.description.value_or("");
    t.fields = input.fields;
    const std::string now = datetime_to_rfc3339(t.created_at);
    execute(conn,
            "INSERT INTO custom_object_types (id, handle, display_name, description, "
            "fields_json, created_at, updated_at, version)\n"
            "    VALUES (?, ?, ?, ?, ?, ?, ?, 1)",
            {t.id.to_string(), t.handle, t.display_name, t.description,
             custom_fields_to_json(t.fields), now, now});
    return t;
  });
}

// A missing row gives an empty optional, not NotFound.
std::optional<core::CustomObjectType> CustomObjectRepository::get_type(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_type(*conn, "WHERE id = ?", id.to_string()); });
}

std::optional<core::CustomObjectType> CustomObjectRepository::get_type_by_handle(
    const std::string& handle) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_type(*conn, "WHERE handle = ?", handle); });
}

// Reads the current row and version, merges in only the fields the update sets, validates the
// merged display name and writes with a version guard. The handle is never changed here. New
// fields are checked for duplicate keys, but records already stored under the type are not
// rechecked against the new schema.
core::CustomObjectType CustomObjectRepository::update_type(
    const base::Uuid& id, const core::CustomObjectTypeUpdate& update) {
  const std::string id_text = id.to_string();
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    int32_t version;
    std::string display_name, description, fields_json;
    {
      auto st = conn.prepare(
          "SELECT version, handle, display_name, description, fields_json\n"
          "    FROM custom_object_types\n"
          "    WHERE id = ?");
      st.bind_text(1, id_text);
      if (!st.step()) throw core::CommerceError::not_found();
      version = read_version(st);
      display_name = read_text_column(st, "display_name");
      description = read_text_column(st, "description");
      fields_json = read_text_column(st, "fields_json");
    }
    if (update.display_name) display_name = *update.display_name;
    // Checked after merging, so an update that omits display_name still rechecks the stored one.
    core::validate_required_length("custom_object_type.display_name", display_name, 128);
    if (update.description) description = *update.description;
    if (update.fields) {
      check_fields(*update.fields);
      fields_json = custom_fields_to_json(*update.fields);
    }
    execute(conn,
            "UPDATE custom_object_types\n"
            "    SET display_name = ?, description = ?, fields_json = ?, updated_at = ?, "
            "version = version + 1\n"
            "    WHERE id = ? AND version = ?",
            {display_name, description, fields_json, datetime_to_rfc3339(clock_->now()), id_text,
             int64_t{version}});
    // Zero changed rows means the version no longer matched, reported as a conflict carrying the
    // version that was read.
    if (conn.changes() == 0) throw version_conflict("custom_object_type", id_text, version);
  });
  // Reread after the transaction commits, so the result carries the bumped version and the stored
  // timestamps.
  auto stored = get_type(id);
  if (!stored) throw core::CommerceError::not_found();
  return std::move(*stored);
}

// search is trimmed and blank text adds no condition; otherwise the term matches anywhere in
// handle or display name, so ship becomes %ship% after escaping. The offset is 0 when unset.
std::vector<core::CustomObjectType> CustomObjectRepository::list_types(
    const core::CustomObjectTypeFilter& filter) {
  std::string sql(
      "SELECT id, handle, display_name, description, fields_json, created_at, updated_at, "
      "version FROM custom_object_types");
  std::vector<SqlParam> params;
  if (filter.search) {
    const std::string trimmed(base::trim_white_space(*filter.search));
    if (!trimmed.empty()) {
      // The caller's "%" and "_" are plain characters.
      sql += " WHERE handle LIKE ? ESCAPE '\\' OR display_name LIKE ? ESCAPE '\\'";
      const std::string pattern = "%" + escape_like_pattern(trimmed) + "%";
      params.push_back(pattern);
      params.push_back(pattern);
    }
  }
  sql += " ORDER BY handle ASC LIMIT ? OFFSET ?";
  params.push_back(int64_t{clamp_limit(filter.limit)});
  params.push_back(int64_t{filter.offset.value_or(0)});
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::CustomObjectType> out;
    while (st.step()) out.push_back(read_custom_object_type_row(st));
    return out;
  });
}

// NotFound when no row had the id.
void CustomObjectRepository::delete_type(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    execute(*conn, "DELETE FROM custom_object_types WHERE id = ?", {id.to_string()});
    if (conn->changes() == 0) throw core::CommerceError::not_found();
  });
}

// A record handle is optional; when set it must be unique only within its type, so two types may
// each hold a record with the same handle. The type is looked up by handle inside the transaction,
// and the values are validated against its field schema before the insert.
core::CustomObject CustomObjectRepository::create_object(const core::NewCustomObject& input) {
  core::validate_required_length("custom_object.type_handle", input.type_handle, 100);
  if (input.handle) core::validate_sku(*input.handle);
  check_owner_pair(input.owner_type, input.owner_id);
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    auto type = find_type(conn, "WHERE handle = ?", input.type_handle);
    if (!type) throw core::CommerceError::not_found();
    core::validate_custom_object_values(type->fields, input.values);
    if (input.handle &&
        query_int64(conn,
                    "SELECT COUNT(*) FROM custom_object_records WHERE type_id = ? AND handle = ?",
                    {type->id.to_string(), *input.handle}) > 0) {
      throw core::CommerceError::conflict("custom_object.handle already exists for type " +
                                          type->handle + ": " + *input.handle);
    }
    core::CustomObject o;
    o.id = base::Uuid::new_v4();
    o.created_at = o.updated_at = clock_->now();
    o.type_id = type->id;
    o.type_handle = type->handle;
    o.handle = input.handle;
    o.owner_type = input.owner_type;
    o.owner_id = input.owner_id;
    o.values = input.values;
    const std::string now = datetime_to_rfc3339(o.created_at);
    execute(conn,
            "INSERT INTO custom_object_records (id, type_id, handle, owner_type, owner_id, "
            "values_json, created_at, updated_at, version)\n"
            "    VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1)",
            {o.id.to_string(), o.type_id.to_string(), optional_text_param(o.handle),
             optional_text_param(o.owner_type), optional_text_param(o.owner_id),
             json::write_compact(o.values, json::KeyOrder::kNormalized), now, now});
    return o;
  });
}

std::optional<core::CustomObject> CustomObjectRepository::get_object(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::CustomObject> {
    auto st = conn->prepare(std::string(kObjectColumns) + "\n    WHERE r.id = ?");
    st.bind_text(1, id.to_string());
    if (!st.step()) return std::nullopt;
    return read_custom_object_row(st);
  });
}

// Both must match: the type's handle and the record's own handle.
std::optional<core::CustomObject> CustomObjectRepository::get_object_by_handle(
    const std::string& type_handle, const std::string& handle) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::CustomObject> {
    auto st =
        conn->prepare(std::string(kObjectColumns) + "\n    WHERE t.handle = ? AND r.handle = ?");
    st.bind_text(1, type_handle);
    st.bind_text(2, handle);
    if (!st.step()) return std::nullopt;
    return read_custom_object_row(st);
  });
}

// The record's type never changes. The handle is rechecked for uniqueness only when it differs
// from the stored one, excluding this record. Owner fields move as a pair: with owner_type set
// both are replaced, with neither set both stay, so an owner cannot be cleared here. Values, when
// given, are validated against the type's current schema.
core::CustomObject CustomObjectRepository::update_object(const base::Uuid& id,
                                                         const core::CustomObjectUpdate& update) {
  if (update.handle) core::validate_sku(*update.handle);
  check_owner_pair(update.owner_type, update.owner_id);
  const std::string id_text = id.to_string();
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    std::string type_id, type_handle, values_json;
    std::optional<std::string> handle, owner_type, owner_id;
    int32_t version;
    {
      auto st = conn.prepare(
          "SELECT r.type_id, t.handle AS type_handle, r.handle, r.owner_type, r.owner_id, "
          "r.values_json, r.version\n"
          "    FROM custom_object_records r\n"
          "    JOIN custom_object_types t ON t.id = r.type_id\n"
          "    WHERE r.id = ?");
      st.bind_text(1, id_text);
      if (!st.step()) throw core::CommerceError::not_found();
      type_id = read_text_column(st, "type_id");
      type_handle = read_text_column(st, "type_handle");
      handle = read_optional_text_column(st, "handle");
      owner_type = read_optional_text_column(st, "owner_type");
      owner_id = read_optional_text_column(st, "owner_id");
      values_json = read_text_column(st, "values_json");
      version = read_version(st);
    }
    // The type is reloaded for its field schema; a missing type is NotFound.
    auto type = find_type(conn, "WHERE id = ?", type_id);
    if (!type) throw core::CommerceError::not_found();
    if (update.handle && handle != update.handle) {
      if (query_int64(conn,
                      "SELECT COUNT(*) FROM custom_object_records WHERE type_id = ? AND handle = "
                      "? AND id != ?",
                      {type_id, *update.handle, id_text}) > 0) {
        throw core::CommerceError::conflict("custom_object.handle already exists for type " +
                                            type_handle + ": " + *update.handle);
      }
      handle = update.handle;
    }
    if (update.owner_type) {
      owner_type = update.owner_type;
      owner_id = update.owner_id;
    }
    if (update.values) {
      core::validate_custom_object_values(type->fields, *update.values);
      values_json = json::write_compact(*update.values, json::KeyOrder::kNormalized);
    }
    execute(conn,
            "UPDATE custom_object_records\n"
            "    SET handle = ?, owner_type = ?, owner_id = ?, values_json = ?, updated_at = ?, "
            "version = version + 1\n"
            "    WHERE id = ? AND version = ?",
            {optional_text_param(handle), optional_text_param(owner_type),
             optional_text_param(owner_id), values_json, datetime_to_rfc3339(clock_->now()),
             id_text, int64_t{version}});
    if (conn.changes() == 0) throw version_conflict("custom_object", id_text, version);
  });
  // Reread after commit, as in update_type.
  auto stored = get_object(id);
  if (!stored) throw core::CommerceError::not_found();
  return std::move(*stored);
}

// Conditions are joined with AND; type and record handles that are blank after trimming are
// dropped, while the owner filter needs both parts and uses them untrimmed. Results are newest
// first.
std::vector<core::CustomObject> CustomObjectRepository::list_objects(
    const core::CustomObjectFilter& filter) {
  check_owner_pair(filter.owner_type, filter.owner_id);
  std::string sql(kObjectColumns);
  std::vector<std::string> conditions;
  std::vector<SqlParam> params;
  if (filter.type_handle) {
    std::string trimmed(base::trim_white_space(*filter.type_handle));
    if (!trimmed.empty()) {
      conditions.push_back("t.handle = ?");
      params.push_back(std::move(trimmed));
    }
  }
  if (filter.handle) {
    std::string trimmed(base::trim_white_space(*filter.handle));
    if (!trimmed.empty()) {
      conditions.push_back("r.handle = ?");
      params.push_back(std::move(trimmed));
    }
  }
  if (filter.owner_type) {
    conditions.push_back("r.owner_type = ? AND r.owner_id = ?");
    params.push_back(*filter.owner_type);
    params.push_back(*filter.owner_id);
  }
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    sql += i == 0 ? " WHERE " : " AND ";
    sql += conditions[i];
  }
  sql += " ORDER BY r.created_at DESC LIMIT ? OFFSET ?";
  // Made in place: g++ 14 takes the string alternative of a moved temporary for uninitialized.
  params.emplace_back(int64_t{clamp_limit(filter.limit)});
  params.emplace_back(int64_t{filter.offset.value_or(0)});
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::CustomObject> out;
    while (st.step()) out.push_back(read_custom_object_row(st));
    return out;
  });
}

// NotFound when no row had the id.
void CustomObjectRepository::delete_object(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    execute(*conn, "DELETE FROM custom_object_records WHERE id = ?", {id.to_string()});
    if (conn->changes() == 0) throw core::CommerceError::not_found();
  });
}

}  // namespace veltrane::db
