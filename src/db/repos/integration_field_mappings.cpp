/*
 * Stores field mapping rules for integration accounts in one table, each rule keyed by a random
 * UUID. Creation and batch writes run inside a write transaction; create and update then read the
 * row back through kSelectById. Single reads, lists, group lookups and single deletes take a
 * pooled connection and run inside mapped. create and bulk_create both insert through insert_rule,
 * so every new rule is stored active and both paths fill the same columns.
 */
#include "db/repos/integration_field_mappings.h"

#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/transaction.h"

namespace veltrane::db {
namespace {

// Label passed to the column readers, so a bad id, transform or timestamp is reported against it.
constexpr std::string_view kLabel = "ifm";
// One query text shared by create, get and update.
constexpr std::string_view kSelectById = "SELECT * FROM integration_field_mappings WHERE id = ?";

// Inserts one rule with a new id made here, so a retried attempt makes another.
std::string insert_rule(Connection& conn, const core::NewIntegrationFieldMapping& in,
                        const std::string& now) {
  std::string id = base::Uuid::new_v4().to_string();
  // is_active is written as the literal 1, and created_at and updated_at take the same `now` text.
  execute(conn,
          "INSERT INTO integration_field_mappings (id, integration_account, mapping_group, "
          "source_field, destination_field, template, transform, fallback, is_active, "
          "created_at, updated_at)\n"
          "             VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
          {id, in.integration_account, in.mapping_group, in.source_field, in.destination_field,
           optional_text_param(in.template_text), enum_param(in.transform),
           optional_text_param(in.fallback), now, now});
  return id;
}

}  // namespace

// transform goes through the enum reader, which fails on a stored text it does not recognise;
// template is read from the column named "template" into template_text.
core::IntegrationFieldMapping read_integration_field_mapping_row(const Statement& row) {
  core::IntegrationFieldMapping m;
  m.id = read_uuid_column(row, "id", kLabel);
  m.integration_account = read_text_column(row, "integration_account");
  m.mapping_group = read_text_column(row, "mapping_group");
  m.source_field = read_text_column(row, "source_field");
  m.destination_field = read_text_column(row, "destination_field");
  m.template_text = read_optional_text_column(row, "template");
  m.transform = read_enum_column<core::FieldTransform>(row, "transform", kLabel);
  m.fallback = read_optional_text_column(row, "fallback");
  m.is_active = read_bool_column(row, "is_active");
  m.created_at = read_timestamp_column(row, "created_at", kLabel);
  m.updated_at = read_timestamp_column(row, "updated_at", kLabel);
  return m;
}

core::IntegrationFieldMapping IntegrationFieldMappingRepository::create(
    core::NewIntegrationFieldMapping in) {
  // The time is read before the transaction opens, so it can precede the moment the write lock is
  // held.
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    const std::string id = insert_rule(conn, in, now);
    // Read back on the same connection inside the transaction, so the caller gets the stored row,
    // including its is_active and both timestamps.
    return read_back(conn, kSelectById, {id}, read_integration_field_mapping_row);
  });
}

std::optional<core::IntegrationFieldMapping> IntegrationFieldMappingRepository::get(
    const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return query_one(*conn, kSelectById, {uuid_param(id)}, read_integration_field_mapping_row);
  });
}

core::IntegrationFieldMapping IntegrationFieldMappingRepository::update(
    const base::Uuid& id, core::UpdateIntegrationFieldMapping in) {
  const std::string id_text = id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  // PartialUpdate is given `now` and sets only the fields present in the input;
  // integration_account, mapping_group and source_field cannot be changed here.
  return with_write_transaction(*pool_, [&](Connection& conn) {
    PartialUpdate update("integration_field_mappings", now);
    update.set_if("destination_field", in.destination_field);
    update.set_if("template", in.template_text);
    // transform is stored as its enum text and is_active as a boolean parameter, matching how
    // insert_rule and the reader handle them.
    update.set_if("transform", in.transform, [](auto t) { return enum_param(t); });
    update.set_if("fallback", in.fallback);
    update.set_if("is_active", in.is_active, bool_param);
    update.run(conn, id_text);
    // The row is read back inside the same transaction that updated it.
    return read_back(conn, kSelectById, {id_text}, read_integration_field_mapping_row);
  });
}

std::vector<core::IntegrationFieldMapping> IntegrationFieldMappingRepository::list(
    const core::IntegrationFieldMappingFilter& f) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Filters that are not set add no condition; is_active is bound as a boolean, so inactive
    // rules can be listed on purpose.
    ListQuery query("SELECT * FROM integration_field_mappings WHERE 1=1");
    query.where_if("integration_account", f.integration_account);
    query.where_if("mapping_group", f.mapping_group);
    query.where_if("source_field", f.source_field);
    query.where_if("is_active", f.is_active, bool_param);
    return query.run(*conn, "mapping_group, source_field", f.limit, f.offset,
                     read_integration_field_mapping_row);
  });
}

// A single DELETE outside a write transaction; no row count is checked, so an id that matches
// nothing is not an error.
void IntegrationFieldMappingRepository::delete_mapping(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    execute(*conn, "DELETE FROM integration_field_mappings WHERE id = ?", {uuid_param(id)});
  });
}

// Every row gets the same timestamp, and all inserts run in one transaction.
uint64_t IntegrationFieldMappingRepository::bulk_create(
    std::vector<core::NewIntegrationFieldMapping> items) {
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    for (const auto& item : items) insert_rule(conn, item, now);
    // The count is the input size, not a count read from the database, so an empty list returns 0.
    return static_cast<uint64_t>(items.size());
  });
}

uint64_t IntegrationFieldMappingRepository::bulk_delete(const std::vector<base::Uuid>& ids) {
  return with_write_transaction(*pool_, [&](Connection& conn) {
    uint64_t total = 0;
    for (const auto& id : ids) {
      execute(conn, "DELETE FROM integration_field_mappings WHERE id = ?", {uuid_param(id)});
      // changes() after each DELETE is 1 or 0; ids [a, a, b], with a and b stored, give 1 + 0 + 1
      // = 2.
      total += static_cast<uint64_t>(conn.changes());
    }
    return total;
  });
}

std::vector<std::string> IntegrationFieldMappingRepository::distinct_groups(
    const std::string& integration_account) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // SQLite removes duplicate groups and sorts them; the lambda turns each row into its group
    // text.
    return query_rows(*conn,
                      "SELECT DISTINCT mapping_group FROM integration_field_mappings WHERE "
                      "integration_account = ? ORDER BY mapping_group",
                      {integration_account},
                      [](const Statement& row) { return read_text_column(row, "mapping_group"); });
  });
}

}  // namespace veltrane::db
