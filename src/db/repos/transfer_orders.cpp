/*
 * Stores transfer orders that move products from one warehouse to another, each with its item
 * lines. The shared receiving helpers do the work of loading, attaching and receiving lines,
 * driven by the kLines description of the two tables and their foreign key. create checks its
 * input, inserts the header as 'draft' and each item with zero shipped and received quantities.
 * ship copies every line's ordered quantity into quantity_shipped and marks the order
 * 'in_transit'. cancel refuses orders that are already cancelled or received. Every write runs
 * inside a write transaction and returns the order reloaded on that same connection.
 */
#include "db/repos/transfer_orders.h"

#include <utility>

#include "core/decimal_guard.h"
#include "core/enums/enum_text.h"
#include "db/repo_support.h"
#include "db/repos/line_receipts.h"
#include "db/statement_builders.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {

using core::CommerceError;

namespace {

constexpr std::string_view kLabel = "transfer_order";
constexpr std::string_view kItemLabel = "transfer_order_item";
// Lines of one order keep their insertion order within equal skus.
constexpr ReceivingLines kLines{"transfer_orders", "transfer_order_items", "transfer_order_id",
                                "quantity", kItemLabel, " ORDER BY sku, rowid", true};

// Reads the header and its lines, sorted by sku and then insertion order, using the two row
// readers defined in this file.
core::TransferOrder load(Connection& conn, const std::string& id) {
  return load_with_lines(conn, kLines, id, read_transfer_order_row,
                         read_transfer_order_item_row);
}

}  // namespace

core::TransferOrder read_transfer_order_row(const Statement& row) {
  core::TransferOrder o;
  o.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  o.number = read_text_column(row, "number");
  o.source_warehouse_id = parse_uuid_text(read_text_column(row, "source_warehouse_id"), kLabel,
                                          "source_warehouse_id");
  o.destination_warehouse_id = parse_uuid_text(read_text_column(row, "destination_warehouse_id"),
                                               kLabel, "destination_warehouse_id");
  o.status = parse_enum_column<core::TransferOrderStatus>(read_text_column(row, "status"), kLabel,
                                                          "status");
  auto optional_time = [&](std::string_view column) {
    return parse_optional_datetime_value(read_optional_text_column(row, column), kLabel, column);
  };
  o.expected_at = optional_time("expected_at");
  o.shipped_at = optional_time("shipped_at");
  o.received_at = optional_time("received_at");
  o.notes = read_optional_text_column(row, "notes");
  o.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  o.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return o;
}

core::TransferOrderItem read_transfer_order_item_row(const Statement& row) {
  core::TransferOrderItem i;
  i.id = parse_uuid_text(read_text_column(row, "id"), kItemLabel, "id");
  i.transfer_order_id = parse_uuid_text(read_text_column(row, "transfer_order_id"), kItemLabel,
                                        "transfer_order_id");
  i.product_id = parse_uuid_text(read_text_column(row, "product_id"), kItemLabel, "product_id");
  i.sku = read_text_column(row, "sku");
  auto quantity = [&](std::string_view column) {
    return parse_decimal_text(read_text_column(row, column), kItemLabel, column);
  };
  i.quantity = quantity("quantity");
  i.quantity_shipped = quantity("quantity_shipped");
  i.quantity_received = quantity("quantity_received");
  return i;
}

core::TransferOrder TransferOrderRepository::create(const core::CreateTransferOrder& input) {
  // Both checks run before any connection is taken, so a rejected request writes nothing.
  if (input.source_warehouse_id == input.destination_warehouse_id) {
    throw CommerceError::validation_error("source and destination warehouses must differ");
  }
  if (input.items.empty()) {
    throw CommerceError::validation_error("a transfer order requires at least one item");
  }
  const std::string id = base::Uuid::new_v4().to_string();
  // The number is "TO-" followed by the first eight characters of the id text; for example, an id
  // starting "3f2a9c1e-" gives "TO-3f2a9c1e".
  const std::string number = "TO-" + id.substr(0, 8);
  // One timestamp serves as both created_at and updated_at, so a new order has equal times.
  const std::string time = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO transfer_orders (id, number, source_warehouse_id, "
            "destination_warehouse_id, status, expected_at, notes, created_at, updated_at)\n"
            "VALUES (?, ?, ?, ?, 'draft', ?, ?, ?, ?)",
            {id, number, uuid_param(input.source_warehouse_id),
             uuid_param(input.destination_warehouse_id),
             optional_timestamp_param(input.expected_at), optional_text_param(input.notes), time,
             time});
    for (const auto& item : input.items) {
      // Each line gets a fresh id and an empty sku. Its quantity is stored as given, while the
      // shipped and received quantities start as the text '0'.
      execute(conn,
              "INSERT INTO transfer_order_items (id, transfer_order_id, product_id, sku, "
              "quantity, quantity_shipped, quantity_received)\n"
              "VALUES (?, ?, ?, '', ?, '0', '0')",
              {uuid_param(base::Uuid::new_v4()), id, uuid_param(item.product_id),
               decimal_param(item.quantity)});
    }
    // Reloading returns the generated line ids and the values exactly as the table holds them.
    return load(conn, id);
  });
}

std::optional<core::TransferOrder> TransferOrderRepository::get(const base::Uuid& id) {
  return find_with_lines(*pool_, id, load);
}

std::vector<core::TransferOrder> TransferOrderRepository::list(
    const core::TransferOrderFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    ListQuery query("SELECT * FROM transfer_orders WHERE 1=1");
    query.where_if("status", filter.status);
    query.where_if("source_warehouse_id", filter.source_warehouse_id);
    query.where_if("destination_warehouse_id", filter.destination_warehouse_id);
    // Newest orders come first. limit and offset count orders, not lines, because lines are
    // attached only after paging.
    auto orders = query.run(*conn, "created_at DESC", filter.limit, filter.offset,
                            read_transfer_order_row);
    // Fills in the lines of the orders in this page only.
    attach_lines(*conn, kLines, orders, read_transfer_order_item_row);
    return orders;
  });
}

core::TransferOrder TransferOrderRepository::ship(const base::Uuid& id) {
  const std::string id_text = id.to_string();
  const std::string time = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // Every line's quantity_shipped is overwritten with its full quantity, whatever it held
    // before. Because both updates share one transaction, the lines and the status change
    // together.
    execute(conn,
        "UPDATE transfer_order_items SET quantity_shipped = quantity WHERE transfer_order_id = ?",
            {id_text});
    execute(conn,
            "UPDATE transfer_orders SET status = 'in_transit', shipped_at = ?, updated_at = ? "
            "WHERE id = ?",
            {time, time, id_text});
    return load(conn, id_text);
  });
}

core::TransferOrder TransferOrderRepository::receive_line(const base::Uuid& order_id,
                                                          const base::Uuid& line_id,
                                                          const base::Decimal& quantity) {
  // The time is taken before the helper starts its work. The member pointer names the item's
  // ordered quantity as the field the helper receives against.
  return receive_line_quantity(*pool_, kLines, order_id.to_string(), line_id.to_string(),
                               quantity, datetime_to_rfc3339(clock_->now()), load,
                               &core::TransferOrderItem::quantity);
}

core::TransferOrder TransferOrderRepository::cancel(const base::Uuid& id) {
  const std::string id_text = id.to_string();
  const std::string time = datetime_to_rfc3339(clock_->now());
  // The status is checked inside the write transaction, so no other writer changes it between
  // the check and the cancel.
  return with_write_transaction(*pool_, [&](Connection& conn) {
    std::string status;
    {
      auto st = conn.prepare("SELECT status FROM transfer_orders WHERE id = ?");
      st.bind_text(1, id_text);
      // An unknown id throws no_rows before anything is written.
      if (!st.step()) throw SqliteError::no_rows();
      status = read_text_column(st, "status");
    }
    // Only these two statuses are refused. For example, an 'in_transit' order can be cancelled,
    // and its lines keep the quantity_shipped values that ship set.
    if (status == "cancelled" || status == "received") {
      throw CommerceError::validation_error("Cannot cancel a transfer order in status " + status);
    }
    // Only the header changes; the quantities on the lines are left as they are.
    execute(conn, "UPDATE transfer_orders SET status = 'cancelled', updated_at = ? WHERE id = ?",
            {time, id_text});
    return load(conn, id_text);
  });
}

}  // namespace veltrane::db
