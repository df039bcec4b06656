/*
 * Stores sales channels and their SKU mappings. The row readers turn the current row of a
 * statement into a Channel or a ChannelProductMapping. The writers compute ids and timestamps
 * first, then write inside with_write_transaction and read the row back on the same connection.
 * Update and soft delete call refuse_locked on that connection before writing. Listing filters out
 * rows whose status is 'deleted', but get still returns them. sync_products handles every item of
 * a batch inside a single with_write_transaction call.
 */
#include "db/repos/channels.h"

#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/transaction.h"

namespace veltrane::db {
namespace {

// Record names passed to the column readers and parsers along with each column name. The mapping
// reader uses its own name, so the two row kinds are told apart.
constexpr std::string_view kLabel = "channel";
constexpr std::string_view kMappingLabel = "mapping";
constexpr std::string_view kSelectById = "SELECT * FROM channels WHERE id = ?";

// The lock check of update and delete, inside their transaction so no writer can change the
// flag between the check and the write.
void refuse_locked(Connection& conn, const std::string& id) {
  // This check also serves as the existence check for update and delete_channel. An unknown id
  // raises NotFound here, before any write is built.
  auto st = conn.prepare("SELECT api_locked FROM channels WHERE id = ?");
  st.bind_text(1, id);
  if (!st.step()) throw core::CommerceError::not_found();
  if (read_int32_column(st, "api_locked") != 0) {
    throw core::CommerceError::conflict("channel is API-locked");
  }
}

}  // namespace

// Columns are fetched by name, so the reader works with SELECT * in any column order. tags and
// metadata are stored as JSON text and parsed back into a list and a value.
core::Channel read_channel_row(const Statement& row) {
  core::Channel c;
  c.id = read_uuid_column(row, "id", kLabel);
  c.name = read_text_column(row, "name");
  c.channel_type = read_enum_column<core::ChannelType>(row, "channel_type", kLabel);
  c.integration = read_optional_text_column(row, "integration");
  c.status = read_enum_column<core::ChannelStatus>(row, "status", kLabel);
  c.api_locked = read_bool_column(row, "api_locked");
  c.default_warehouse_id = read_optional_uuid_column(row, "default_warehouse_id", kLabel);
  c.tags = parse_string_list_json(read_text_column(row, "tags"), kLabel, "tags");
  c.metadata = parse_json_value_text(read_text_column(row, "metadata"), kLabel, "metadata");
  c.created_at = read_timestamp_column(row, "created_at", kLabel);
  c.updated_at = read_timestamp_column(row, "updated_at", kLabel);
  return c;
}

core::ChannelProductMapping read_channel_mapping_row(const Statement& row) {
  core::ChannelProductMapping m;
  m.channel_id = read_uuid_column(row, "channel_id", kMappingLabel);
  m.channel_sku = read_text_column(row, "channel_sku");
  m.product_id = read_uuid_column(row, "product_id", kMappingLabel);
  m.internal_sku = read_text_column(row, "internal_sku");
  m.created_at = read_timestamp_column(row, "created_at", kMappingLabel);
  m.updated_at = read_timestamp_column(row, "updated_at", kMappingLabel);
  return m;
}

// The id, the timestamp and both JSON texts are prepared before the transaction opens. A new
// channel always starts 'active' and unlocked, with created_at equal to updated_at.
core::Channel ChannelRepository::create(core::CreateChannel input) {
  const std::string id = base::Uuid::new_v4().to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  const std::string tags = string_array_json(input.tags);
  const std::string metadata = json_value_text(input.metadata);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO channels (id, name, channel_type, integration, status, api_locked, "
            "default_warehouse_id, tags, metadata, created_at, updated_at)\n"
            "                 VALUES (?, ?, ?, ?, 'active', 0, ?, ?, ?, ?, ?)",
            {id, input.name, enum_param(input.channel_type), optional_text_param(input.integration),
             optional_uuid_param(input.default_warehouse_id), tags, metadata, now, now});
    // The row is read back on the same connection inside the transaction, so the returned channel
    // is exactly what was stored.
    return read_back(conn, kSelectById, {id}, read_channel_row);
  });
}

std::optional<core::Channel> ChannelRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return query_one(*conn, kSelectById, {uuid_param(id)}, read_channel_row); });
}

// refuse_locked runs first so a locked or unknown channel is refused before the partial update is
// built. Status, warehouse id, tags and metadata each go through a converter into the stored text
// form.
core::Channel ChannelRepository::update(const base::Uuid& id, core::UpdateChannel in) {
  const std::string id_text = id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    refuse_locked(conn, id_text);
    PartialUpdate update("channels", now);
    update.set_if("name", in.name);
    update.set_if("integration", in.integration);
    update.set_if("status", in.status, [](auto s) { return enum_param(s); });
    update.set_if("default_warehouse_id", in.default_warehouse_id, uuid_param);
    update.set_if("tags", in.tags, [](const auto& t) { return SqlParam(string_array_json(t)); });
    update.set_if("metadata", in.metadata,
                  [](const auto& m) { return SqlParam(json_value_text(m)); });
    update.run(conn, id_text);
    return read_back(conn, kSelectById, {id_text}, read_channel_row);
  });
}

// The base query always excludes deleted rows. A filter with status 'deleted' is therefore
// combined with status != 'deleted' and returns nothing.
std::vector<core::Channel> ChannelRepository::list(const core::ChannelFilter& f) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    ListQuery query("SELECT * FROM channels WHERE status != 'deleted'");
    query.where_if("channel_type", f.channel_type, [](auto t) { return enum_param(t); });
    query.where_if("status", f.status, [](auto s) { return enum_param(s); });
    query.where_if("integration", f.integration);
    query.where_if("api_locked", f.api_locked, bool_param);
    return query.run(*conn, "created_at DESC", f.limit, f.offset, read_channel_row);
  });
}

// Deletion rewrites only the status. An unknown id still fails, because refuse_locked raises
// NotFound before the update.
void ChannelRepository::delete_channel(const base::Uuid& id) {
  const std::string id_text = id.to_string();
  with_write_transaction(*pool_, [&](Connection& conn) {
    refuse_locked(conn, id_text);
    execute(conn, "UPDATE channels SET status = 'deleted' WHERE id = ?", {id_text});
  });
}

// This writer does not call refuse_locked, so it is the one update that still works on a locked
// channel, and it is how the lock is cleared.
core::Channel ChannelRepository::set_lock(const base::Uuid& id, bool locked) {
  const std::string id_text = id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn, "UPDATE channels SET api_locked = ?, updated_at = ? WHERE id = ?",
            {bool_param(locked), now, id_text});
    return read_back(conn, kSelectById, {id_text}, read_channel_row);
  });
}

// The count is built item by item: a delete adds the rows it actually removed, and an upsert
// always adds 1. For example, deleting an existing SKU, deleting a missing one, and upserting a
// third gives 1 + 0 + 1 = 2.
uint64_t ChannelRepository::sync_products(const base::Uuid& channel_id,
                                          std::vector<core::ChannelProductSyncItem> items) {
  const std::string channel = channel_id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    uint64_t total = 0;
    for (const auto& item : items) {
      if (item.delete_mapping) {
        execute(conn,
                "DELETE FROM channel_product_mappings WHERE channel_id = ? AND channel_sku = ?",
                {channel, item.channel_sku});
        total += static_cast<uint64_t>(conn.changes());
        continue;
      }
      // This check runs only when its item is reached, so any items before the faulty one have
      // already been executed in the transaction.
      if (!item.product_id) {
        throw core::CommerceError::validation_error("product_id is required when delete is false");
      }
      // On a repeated (channel_id, channel_sku) the row keeps its created_at and takes the new
      // product, internal SKU and updated_at. A missing internal_sku is stored as an empty string.
      // The same SKU twice in one batch is written twice and counted twice.
      execute(conn,
              "INSERT INTO channel_product_mappings (channel_id, channel_sku, product_id, "
              "internal_sku, created_at, updated_at)\n"
              "                         VALUES (?, ?, ?, ?, ?, ?)\n"
              "                         ON CONFLICT(channel_id, channel_sku) DO UPDATE SET\n"
              "                            product_id = excluded.product_id,\n"
              "                            internal_sku = excluded.internal_sku,\n"
              "                            updated_at = excluded.updated_at",
              {channel, item.channel_sku, uuid_param(*item.product_id),
               item.internal_sku.value_or(""), now, now});
      total += 1;
    }
    return total;
  });
}

// The mappings come back ordered by channel_sku and read with read_channel_mapping_row.
std::vector<core::ChannelProductMapping> ChannelRepository::list_product_mappings(
    const base::Uuid& channel_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return query_rows(*conn,
                      "SELECT * FROM channel_product_mappings WHERE channel_id = ? ORDER BY "
                      "channel_sku",
                      {uuid_param(channel_id)}, read_channel_mapping_row);
  });
}

}  // namespace veltrane::db
