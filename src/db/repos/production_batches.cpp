/*
 * Stores production batches, whose member work orders live as one JSON list of ids in the
 * work_order_ids column. Each write goes through with_write_transaction and returns the row by_id
 * reads back on the same connection. Membership changes read the stored list, edit it in memory
 * and write the whole list back in one transaction. Reads with get and list take a pooled
 * connection and go through find_by_id or mapped.
 */
#include "db/repos/production_batches.h"

#include <algorithm>

#include "base/json_reader.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

// Record name handed to the column parsers, so a bad value can be traced to this table.
constexpr std::string_view kLabel = "production_batch";

// Reads the row on the given connection, so inside a transaction it sees that transaction's own
// writes; an unknown id throws SqliteError::no_rows rather than returning nothing.
core::ProductionBatch by_id(Connection& conn, const base::Uuid& id) {
  auto st = conn.prepare("SELECT * FROM production_batches WHERE id = ?");
  st.bind_text(1, id.to_string());
  if (!st.step()) throw SqliteError::no_rows();
  return read_production_batch_row(st);
}

// Returns only the member ids, without decoding the rest of the row; an unknown batch throws
// no_rows, which ends the membership change before anything is written.
std::vector<base::Uuid> stored_members(Connection& conn, const base::Uuid& id) {
  auto st = conn.prepare("SELECT work_order_ids FROM production_batches WHERE id = ?");
  st.bind_text(1, id.to_string());
  if (!st.step()) throw SqliteError::no_rows();
  const std::string text = read_text_column(st, "work_order_ids");
  try {
    return json_parse_uuid_list(text);
  } catch (const base::json::ParseError& e) {
    throw core::CommerceError::database_error(e.message() + " at line " +
                                              std::to_string(e.line()) + " column " +
                                              std::to_string(e.column()));
  }
}

// Replaces the whole stored list and bumps updated_at, then returns the fresh row. This runs even
// when the list did not change, so updated_at moves on every call.
core::ProductionBatch write_members(Connection& conn, const base::Uuid& id,
                                    const std::vector<base::Uuid>& members, const SqlParam& now) {
  execute(conn, "UPDATE production_batches SET work_order_ids = ?, updated_at = ? WHERE id = ?",
          {uuid_list_to_json(members), now, uuid_param(id)});
  return by_id(conn, id);
}

}  // namespace

core::ProductionBatch read_production_batch_row(const Statement& row) {
  core::ProductionBatch b;
  // Any column that fails to parse throws, naming kLabel and the column, so one bad row fails the
  // whole read.
  b.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  b.name = read_text_column(row, "name");
  b.status = parse_enum_column<core::ProductionBatchStatus>(read_text_column(row, "status"),
                                                            kLabel, "status");
  const std::string members = read_text_column(row, "work_order_ids");
  b.vendor_id =
      parse_optional_uuid_text(read_optional_text_column(row, "vendor_id"), kLabel, "vendor_id");
  b.work_order_ids = parse_uuid_list_json(members, kLabel, "work_order_ids");
  b.notes = read_optional_text_column(row, "notes");
  b.scheduled_start = parse_optional_datetime_value(read_optional_text_column(row, "scheduled_start"),
                                                    kLabel, "scheduled_start");
  b.scheduled_end = parse_optional_datetime_value(read_optional_text_column(row, "scheduled_end"),
                                                  kLabel, "scheduled_end");
  b.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  b.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return b;
}

core::ProductionBatch ProductionBatchRepository::create(const core::CreateProductionBatch& in) {
  // Drawn once, so a retried attempt writes the same row.
  const base::Uuid id = base::Uuid::new_v4();
  // The timestamp is taken before the transaction opens; created_at and updated_at get the same
  // value.
  const SqlParam now = timestamp_param(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // Status is always written as the literal 'planned', whatever the input holds. The ten columns
    // and their placeholders must stay in the same order as the parameter list.
    execute(conn,
            "INSERT INTO production_batches (id, name, status, vendor_id, work_order_ids, notes, "
            "scheduled_start, scheduled_end, created_at, updated_at) "
            "VALUES (?, ?, 'planned', ?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(id), in.name, optional_uuid_param(in.vendor_id),
             uuid_list_to_json(in.work_order_ids), optional_text_param(in.notes),
             optional_timestamp_param(in.scheduled_start), optional_timestamp_param(in.scheduled_end),
             now, now});
    return by_id(conn, id);
  });
}

std::optional<core::ProductionBatch> ProductionBatchRepository::get(const base::Uuid& id) {
  return find_by_id(*pool_, "production_batches", id, read_production_batch_row);
}

core::ProductionBatch ProductionBatchRepository::update(const base::Uuid& id,
                                                        const core::UpdateProductionBatch& in) {
  // updated_at is always set, so an input with no fields still bumps the timestamp. Each present
  // field adds its fragment and its parameter in the same order, and the id goes last for WHERE. A
  // field left unset keeps its stored value.
  std::string sets = "updated_at = ?";
  std::vector<SqlParam> params{timestamp_param(clock_->now())};
  if (in.name) {
    sets += ", name = ?";
    params.emplace_back(*in.name);
  }
  if (in.vendor_id) {
    sets += ", vendor_id = ?";
    params.push_back(uuid_param(*in.vendor_id));
  }
  if (in.status) {
    sets += ", status = ?";
    params.push_back(enum_param(*in.status));
  }
  if (in.notes) {
    sets += ", notes = ?";
    params.emplace_back(*in.notes);
  }
  if (in.scheduled_start) {
    sets += ", scheduled_start = ?";
    params.push_back(timestamp_param(*in.scheduled_start));
  }
  if (in.scheduled_end) {
    sets += ", scheduled_end = ?";
    params.push_back(timestamp_param(*in.scheduled_end));
  }
  params.push_back(uuid_param(id));
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // An unknown id changes no row; by_id then throws no_rows.
    execute(conn, "UPDATE production_batches SET " + sets + " WHERE id = ?", params);
    return by_id(conn, id);
  });
}

std::vector<core::ProductionBatch> ProductionBatchRepository::list(
    const core::ProductionBatchFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // "WHERE 1=1" lets every filter join with a plain " AND ...". Parameters are pushed in the
    // same order as their fragments.
    std::string sql = "SELECT * FROM production_batches WHERE 1=1";
    std::vector<SqlParam> params;
    if (filter.status) {
      sql += " AND status = ?";
      params.push_back(enum_param(*filter.status));
    }
    if (filter.vendor_id) {
      sql += " AND vendor_id = ?";
      params.push_back(uuid_param(*filter.vendor_id));
    }
    sql += " ORDER BY created_at DESC";
    // Limit and offset are appended after ORDER BY, so paging follows created_at descending.
    append_limit_offset(sql, filter.limit, filter.offset);
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::ProductionBatch> out;
    while (st.step()) out.push_back(read_production_batch_row(st));
    return out;
  });
}

void ProductionBatchRepository::delete_batch(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  // Runs as one statement outside any transaction; deleting an id with no row is not checked for.
  mapped([&] { execute(*conn, "DELETE FROM production_batches WHERE id = ?", {uuid_param(id)}); });
}

core::ProductionBatch ProductionBatchRepository::add_work_orders(
    const base::Uuid& id, const std::vector<base::Uuid>& work_order_ids) {
  const SqlParam now = timestamp_param(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // Reading and writing inside one write transaction keeps another change to the same batch from
    // slipping in between.
    auto members = stored_members(conn, id);
    for (const auto& wo : work_order_ids) {
      // The new ids are checked against a list that grows as they are added, so repeats in the
      // input are dropped too. Stored [A, B] plus input [B, C, C] gives [A, B, C].
      if (std::find(members.begin(), members.end(), wo) == members.end()) members.push_back(wo);
    }
    return write_members(conn, id, members, now);
  });
}

core::ProductionBatch ProductionBatchRepository::remove_work_order(const base::Uuid& id,
                                                                   const base::Uuid& work_order_id) {
  const SqlParam now = timestamp_param(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    auto members = stored_members(conn, id);
    // Removes every equal entry; an id not in the list leaves it unchanged, but the row is still
    // rewritten with a new updated_at.
    std::erase(members, work_order_id);
    return write_members(conn, id, members, now);
  });
}

}  // namespace veltrane::db
