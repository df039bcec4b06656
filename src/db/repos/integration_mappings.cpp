/*
 * Stores value translations from an outside integration's values to the store's own values, each
 * keyed by integration, mapping group, field name and external value. Single writes run in a write
 * transaction and read the row back by id. Reads and single deletes take a pooled connection
 * inside mapped. bulk_upsert inserts or refreshes many keys in one transaction through SQLite's ON
 * CONFLICT clause. resolve is the exact lookup used to translate one value.
 */
#include "db/repos/integration_mappings.h"

#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/transaction.h"

namespace veltrane::db {
namespace {

// Label under which the row reader reports a bad id or timestamp.
constexpr std::string_view kLabel = "integration_mapping";
// One query text shared by create, get and update.
constexpr std::string_view kSelectById = "SELECT * FROM integration_mappings WHERE id = ?";

}  // namespace

core::IntegrationMapping read_integration_mapping_row(const Statement& row) {
  core::IntegrationMapping m;
  m.id = read_uuid_column(row, "id", kLabel);
  m.integration = read_text_column(row, "integration");
  m.mapping_group = read_text_column(row, "mapping_group");
  m.field_name = read_text_column(row, "field_name");
  m.external_value = read_text_column(row, "external_value");
  m.internal_value = read_text_column(row, "internal_value");
  m.is_active = read_bool_column(row, "is_active");
  m.created_at = read_timestamp_column(row, "created_at", kLabel);
  m.updated_at = read_timestamp_column(row, "updated_at", kLabel);
  return m;
}

core::IntegrationMapping IntegrationMappingRepository::create(
    core::CreateIntegrationMappingInput in) {
  // The id and time are made before the write lock is taken; a create whose key is already stored
  // fails in the INSERT itself and returns nothing.
  const std::string id = base::Uuid::new_v4().to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO integration_mappings (id, integration, mapping_group, field_name, "
            "external_value, internal_value, is_active, created_at, updated_at)\n"
            "                 VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?)",
            {id, in.integration, in.mapping_group, in.field_name, in.external_value,
             in.internal_value, now, now});
    return read_back(conn, kSelectById, {id}, read_integration_mapping_row);
  });
}

std::optional<core::IntegrationMapping> IntegrationMappingRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return query_one(*conn, kSelectById, {uuid_param(id)}, read_integration_mapping_row);
  });
}

// Only internal_value and is_active can change; the four key columns stay as they were created.
core::IntegrationMapping IntegrationMappingRepository::update(const base::Uuid& id,
                                                              core::UpdateIntegrationMapping in) {
  const std::string id_text = id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    PartialUpdate update("integration_mappings", now);
    update.set_if("internal_value", in.internal_value);
    update.set_if("is_active", in.is_active, bool_param);
    update.run(conn, id_text);
    return read_back(conn, kSelectById, {id_text}, read_integration_mapping_row);
  });
}

// Within each group, rows sort by field and then by external value, so all values of one field sit
// together.
std::vector<core::IntegrationMapping> IntegrationMappingRepository::list(
    const core::IntegrationMappingFilter& f) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    ListQuery query("SELECT * FROM integration_mappings WHERE 1=1");
    query.where_if("integration", f.integration);
    query.where_if("mapping_group", f.mapping_group);
    query.where_if("field_name", f.field_name);
    query.where_if("is_active", f.is_active, bool_param);
    return query.run(*conn, "mapping_group, field_name, external_value", f.limit, f.offset,
                     read_integration_mapping_row);
  });
}

// No row count is checked, so deleting an unknown id succeeds without effect.
void IntegrationMappingRepository::delete_mapping(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  mapped(
      [&] { execute(*conn, "DELETE FROM integration_mappings WHERE id = ?", {uuid_param(id)}); });
}

uint64_t IntegrationMappingRepository::bulk_upsert(
    std::vector<core::CreateIntegrationMappingInput> items) {
  // One timestamp for the whole batch, and one transaction for every item.
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    uint64_t total = 0;
    for (const auto& item : items) {
      // For a key already stored, the UUID made here is discarded, and only internal_value,
      // is_active and updated_at take the new values.
      execute(conn,
              "INSERT INTO integration_mappings (id, integration, mapping_group, field_name, "
              "external_value, internal_value, is_active, created_at, updated_at)\n"
              "                     VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?)\n"
              "                     ON CONFLICT(integration, mapping_group, field_name, "
              "external_value) DO UPDATE SET\n"
              "                        internal_value = excluded.internal_value,\n"
              "                        is_active = 1,\n"
              "                        updated_at = excluded.updated_at",
              {base::Uuid::new_v4().to_string(), item.integration, item.mapping_group,
               item.field_name, item.external_value, item.internal_value, now, now});
      // SQLite counts one change for an insert and one for an upsert update, so three items whose
      // keys include one already stored give a total of 3.
      total += static_cast<uint64_t>(conn.changes());
    }
    return total;
  });
}

// All four key parts must match exactly and the row must be active. The ON CONFLICT target in
// bulk_upsert requires a unique index on those four columns, so at most one row can match.
// query_one gives none when no row matches.
std::optional<std::string> IntegrationMappingRepository::resolve(
    const std::string& integration, const std::string& mapping_group,
    const std::string& field_name, const std::string& external_value) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return query_one(*conn,
                     "SELECT internal_value FROM integration_mappings\n"
                     "                 WHERE integration = ? AND mapping_group = ? AND "
                     "field_name = ? AND external_value = ? AND is_active = 1",
                     {integration, mapping_group, field_name, external_value},
                     [](const Statement& row) { return read_text_column(row, "internal_value"); });
  });
}

}  // namespace veltrane::db
