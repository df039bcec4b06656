/*
 * Stores unit classes, their units of measure and conversion rules in SQL tables, and turns rows
 * into core models through the three row readers. Each write makes its id and timestamp first,
 * runs inside with_write_transaction and reads the new or changed row back on the same connection,
 * so the returned model is what was stored. Lists go through query_all on a pooled connection.
 * Deletes of classes and units go through guarded_delete, which refuses with a conflict while
 * dependent rows exist, so rules must go before their units and units before their class.
 */
#include "db/repos/units_of_measure.h"

#include "core/enums/enum_text.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {

using core::CommerceError;

namespace {

// Entity names handed to every parse helper together with the column name, to mark which kind of
// row a value came from.
constexpr std::string_view kClassLabel = "unit_class";
constexpr std::string_view kUomLabel = "uom";
constexpr std::string_view kRuleLabel = "conversion_rule";

// Rule types are stored upper-case.
std::string rule_type_text(core::ConversionRuleType type) {
  // Any value other than kSku is written as SYSTEM; read_conversion_rule_row turns the stored text
  // back into the enum with parse_enum_column.
  return type == core::ConversionRuleType::kSku ? "SKU" : "SYSTEM";
}

// A NULL column and an empty string both come back as no id, so neither reaches parse_uuid_text.
std::optional<base::Uuid> optional_uuid(const Statement& row, std::string_view column,
                                        std::string_view label) {
  auto text = read_optional_text_column(row, column);
  if (!text || text->empty()) return std::nullopt;
  return parse_uuid_text(*text, label, column);
}

// Binds params in order and maps each row with read until step reports no more rows; a query with
// no rows gives an empty vector.
template <class T, class Read>
std::vector<T> query_all(ConnectionPool& pool, std::string_view sql,
                         const std::vector<SqlParam>& params, Read&& read) {
  PooledConnection conn = take_connection(pool);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<T> out;
    while (st.step()) out.push_back(read(st));
    return out;
  });
}

// Binds the id to the single placeholder and reads only the first row; a missing row throws
// SqliteError::no_rows. Callers run it in the same write transaction that just inserted or updated
// the row, so the row read includes that write.
template <class Read>
auto read_back(Connection& conn, std::string_view sql, const std::string& id, Read&& read) {
  auto st = conn.prepare(sql);
  st.bind_text(1, id);
  if (!st.step()) throw SqliteError::no_rows();
  return read(st);
}

// The count and the delete in one transaction, so nothing another process writes in between
// is removed by the cascade.
void guarded_delete(ConnectionPool& pool, std::string_view count_sql, std::string_view delete_sql,
                    const std::string& id, const char* refusal) {
  with_write_transaction(pool, [&](Connection& conn) {
    // Any dependent row makes the count positive and throws the refusal text as a conflict before
    // the delete runs.
    if (query_int64(conn, count_sql, {id}) > 0) throw CommerceError::conflict(refusal);
    execute(conn, delete_sql, {id});
  });
}

}  // namespace

// base_uom_id stays empty until set_base_uom names a base unit for the class.
core::UnitClass read_unit_class_row(const Statement& row) {
  core::UnitClass c;
  c.id = parse_uuid_text(read_text_column(row, "id"), kClassLabel, "id");
  c.name = read_text_column(row, "name");
  c.description = read_optional_text_column(row, "description");
  c.base_uom_id = optional_uuid(row, "base_uom_id", kClassLabel);
  c.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kClassLabel, "created_at");
  c.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kClassLabel, "updated_at");
  return c;
}

core::UnitOfMeasure read_unit_of_measure_row(const Statement& row) {
  core::UnitOfMeasure u;
  u.id = parse_uuid_text(read_text_column(row, "id"), kUomLabel, "id");
  u.unit_class_id =
      parse_uuid_text(read_text_column(row, "unit_class_id"), kUomLabel, "unit_class_id");
  u.name = read_text_column(row, "name");
  u.abbreviation = read_text_column(row, "abbreviation");
  u.factor = parse_decimal_text(read_text_column(row, "factor"), kUomLabel, "factor");
  // is_base is stored as an integer; any nonzero value reads as true.
  u.is_base = read_int32_column(row, "is_base") != 0;
  u.created_at = parse_datetime_value(read_text_column(row, "created_at"), kUomLabel, "created_at");
  u.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kUomLabel, "updated_at");
  return u;
}

core::UnitConversionRule read_conversion_rule_row(const Statement& row) {
  core::UnitConversionRule r;
  r.id = parse_uuid_text(read_text_column(row, "id"), kRuleLabel, "id");
  r.from_uom_id = parse_uuid_text(read_text_column(row, "from_uom_id"), kRuleLabel, "from_uom_id");
  r.to_uom_id = parse_uuid_text(read_text_column(row, "to_uom_id"), kRuleLabel, "to_uom_id");
  r.rule_type = parse_enum_column<core::ConversionRuleType>(read_text_column(row, "rule_type"),
                                                            kRuleLabel, "rule_type");
  r.product_id = optional_uuid(row, "product_id", kRuleLabel);
  r.factor = parse_decimal_text(read_text_column(row, "factor"), kRuleLabel, "factor");
  r.created_at = parse_datetime_value(read_text_column(row, "created_at"), kRuleLabel,
      "created_at");
  r.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kRuleLabel,
      "updated_at");
  return r;
}

core::UnitClass UnitOfMeasureRepository::create_class(const core::CreateUnitClass& input) {
  // The id and one timestamp are made before the transaction, so created_at and updated_at hold
  // the same text.
  const std::string id = base::Uuid::new_v4().to_string();
  const std::string time = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO unit_classes (id, name, description, created_at, updated_at)\n"
            "VALUES (?, ?, ?, ?, ?)",
            {id, input.name, optional_text_param(input.description), time, time});
    return read_back(conn, "SELECT * FROM unit_classes WHERE id = ?", id, read_unit_class_row);
  });
}

std::vector<core::UnitClass> UnitOfMeasureRepository::list_classes() {
  return query_all<core::UnitClass>(*pool_, "SELECT * FROM unit_classes ORDER BY name", {},
                                    read_unit_class_row);
}

// Refused while any unit still points at the class through unit_class_id.
void UnitOfMeasureRepository::delete_class(const base::Uuid& id) {
  guarded_delete(*pool_, "SELECT COUNT(*) FROM units_of_measure WHERE unit_class_id = ?",
                 "DELETE FROM unit_classes WHERE id = ?", id.to_string(),
                 "unit class still has units of measure");
}

core::UnitOfMeasure UnitOfMeasureRepository::create_uom(const core::CreateUnitOfMeasure& input) {
  const std::string id = base::Uuid::new_v4().to_string();
  const std::string time = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // is_base is written as the literal 0 whatever the input holds, and the class's base_uom_id is
    // left as it was.
    execute(conn,
            "INSERT INTO units_of_measure (id, unit_class_id, name, abbreviation, factor, "
            "is_base, created_at, updated_at)\nVALUES (?, ?, ?, ?, ?, 0, ?, ?)",
            {id, uuid_param(input.unit_class_id), input.name, input.abbreviation,
             decimal_param(input.factor), time, time});
    return read_back(conn, "SELECT * FROM units_of_measure WHERE id = ?", id,
                     read_unit_of_measure_row);
  });
}

std::vector<core::UnitOfMeasure> UnitOfMeasureRepository::list_uoms(
    const core::UnitOfMeasureFilter& filter) {
  std::string sql;
  std::vector<SqlParam> params;
  // With a class_id only that class's units are selected; either way rows come ordered by name.
  if (filter.class_id) {
    sql = "SELECT * FROM units_of_measure WHERE unit_class_id = ? ORDER BY name";
    params.push_back(uuid_param(*filter.class_id));
  } else {
    sql = "SELECT * FROM units_of_measure ORDER BY name";
  }
  // Appended after ORDER BY, where the limit and offset clauses have to sit.
  append_limit_offset(sql, filter.limit, filter.offset);
  return query_all<core::UnitOfMeasure>(*pool_, sql, params, read_unit_of_measure_row);
}

core::UnitOfMeasure UnitOfMeasureRepository::set_base_uom(const base::Uuid& id) {
  const std::string id_text = id.to_string();
  const std::string time = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    std::string class_id;
    {
      auto st = conn.prepare("SELECT unit_class_id FROM units_of_measure WHERE id = ?");
      st.bind_text(1, id_text);
      // An unknown id throws not_found before any write.
      if (!st.step()) throw CommerceError::not_found();
      class_id = read_text_column(st, "unit_class_id");
    }
    // Clearing every unit of the class first and then setting the chosen one leaves exactly one
    // base; the other order would clear the new base again. Example: a class with base A and unit
    // B, set_base_uom(B) sets A and B to 0, then B to 1, and the class's base_uom_id becomes B.
    execute(conn, "UPDATE units_of_measure SET is_base = 0, updated_at = ? WHERE unit_class_id = ?",
            {time, class_id});
    execute(conn, "UPDATE units_of_measure SET is_base = 1, updated_at = ? WHERE id = ?",
            {time, id_text});
    // Keeps the class row's base_uom_id in step with the is_base flags.
    execute(conn, "UPDATE unit_classes SET base_uom_id = ?, updated_at = ? WHERE id = ?",
            {id_text, time, class_id});
    return read_back(conn, "SELECT * FROM units_of_measure WHERE id = ?", id_text,
                     read_unit_of_measure_row);
  });
}

void UnitOfMeasureRepository::delete_uom(const base::Uuid& id) {
  // Both placeholders are ?1, so the one bound id matches a rule at either end.
  guarded_delete(*pool_,
                 "SELECT COUNT(*) FROM unit_conversion_rules "
                 "WHERE from_uom_id = ?1 OR to_uom_id = ?1",
                 "DELETE FROM units_of_measure WHERE id = ?", id.to_string(),
                 "unit of measure is still referenced by a conversion rule");
}

core::UnitConversionRule UnitOfMeasureRepository::create_rule(
    const core::CreateConversionRule& input) {
  // rule_type and product_id must agree: SKU rules need a product and SYSTEM rules must have none;
  // both checks throw before any write.
  if (input.rule_type == core::ConversionRuleType::kSku && !input.product_id) {
    throw CommerceError::validation_error("SKU conversion rules require a product_id");
  }
  if (input.rule_type == core::ConversionRuleType::kSystem && input.product_id) {
    throw CommerceError::validation_error("SYSTEM conversion rules must not carry a product_id");
  }
  const std::string id = base::Uuid::new_v4().to_string();
  const std::string time = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO unit_conversion_rules (id, rule_type, product_id, from_uom_id, "
            "to_uom_id, factor, created_at, updated_at)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {id, rule_type_text(input.rule_type), optional_uuid_param(input.product_id),
             uuid_param(input.from_uom_id), uuid_param(input.to_uom_id),
             decimal_param(input.factor), time, time});
    return read_back(conn, "SELECT * FROM unit_conversion_rules WHERE id = ?", id,
                     read_conversion_rule_row);
  });
}

std::vector<core::UnitConversionRule> UnitOfMeasureRepository::list_rules() {
  return query_all<core::UnitConversionRule>(
      *pool_, "SELECT * FROM unit_conversion_rules ORDER BY created_at DESC", {},
      read_conversion_rule_row);
}

void UnitOfMeasureRepository::delete_rule(const base::Uuid& id) {
  // A single delete with no dependents checked, run on a pooled connection without a write
  // transaction.
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    execute(*conn, "DELETE FROM unit_conversion_rules WHERE id = ?", {id.to_string()});
  });
}

}  // namespace veltrane::db
