/*
 * Stores inbound shipments in one table and their item lines in another. Each write runs in one
 * write transaction and ends by reloading the shipment with its lines through load. The kLines
 * layout is handed to the shared line helpers, so loading, finding, listing and receiving all read
 * lines the same way, sorted by sku. Status changes are plain updates of the header row, except
 * cancel, which reads the current status inside its transaction before it writes. The row readers
 * turn stored text into typed fields and report a bad value under the shipment or item label with
 * the column name.
 */
#include "db/repos/inbound_shipments.h"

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

// Label the parsers put in their errors for a bad header column, next to the column name.
constexpr std::string_view kLabel = "inbound_shipment";
// Label for errors in item columns, and the item label the line helpers receive through kLines.
constexpr std::string_view kItemLabel = "inbound_shipment_item";
// Header table, line table, the line column that points at the shipment, and the line quantity
// column, for the shared helpers; the order clause makes every loaded shipment list its lines by
// sku.
constexpr ReceivingLines kLines{"inbound_shipments", "inbound_shipment_items",
                                "inbound_shipment_id", "quantity_expected", kItemLabel,
                                " ORDER BY sku", false};

// Runs on the connection it is given, so inside a write transaction it sees the rows that
// transaction has just written.
core::InboundShipment load(Connection& conn, const std::string& id) {
  return load_with_lines(conn, kLines, id, read_inbound_shipment_row,
                         read_inbound_shipment_item_row);
}

}  // namespace

// Optional columns stay empty when NULL; the ids, status and timestamps go through parsers that
// raise an error naming this label and the column when a stored value does not parse.
core::InboundShipment read_inbound_shipment_row(const Statement& row) {
  core::InboundShipment s;
  s.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  s.number = read_text_column(row, "number");
  s.supplier_id = parse_uuid_text(read_text_column(row, "supplier_id"), kLabel, "supplier_id");
  s.purchase_order_id = parse_optional_uuid_text(
      read_optional_text_column(row, "purchase_order_id"), kLabel, "purchase_order_id");
  s.warehouse_id = parse_optional_uuid_text(read_optional_text_column(row, "warehouse_id"), kLabel,
                                            "warehouse_id");
  s.carrier = read_optional_text_column(row, "carrier");
  s.tracking_number = read_optional_text_column(row, "tracking_number");
  s.status = parse_enum_column<core::InboundShipmentStatus>(read_text_column(row, "status"), kLabel,
                                                            "status");
  s.expected_at = parse_optional_datetime_value(read_optional_text_column(row, "expected_at"),
                                                kLabel, "expected_at");
  s.received_at = parse_optional_datetime_value(read_optional_text_column(row, "received_at"),
                                                kLabel, "received_at");
  s.notes = read_optional_text_column(row, "notes");
  s.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  s.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return s;
}

// Both quantities are read as text and parsed as exact decimals, so a stored "2.5" comes back as
// 2.5 with no floating-point rounding.
core::InboundShipmentItem read_inbound_shipment_item_row(const Statement& row) {
  core::InboundShipmentItem i;
  i.id = parse_uuid_text(read_text_column(row, "id"), kItemLabel, "id");
  i.inbound_shipment_id = parse_uuid_text(read_text_column(row, "inbound_shipment_id"), kItemLabel,
                                          "inbound_shipment_id");
  i.product_id = parse_uuid_text(read_text_column(row, "product_id"), kItemLabel, "product_id");
  i.sku = read_text_column(row, "sku");
  i.quantity_expected = parse_decimal_text(read_text_column(row, "quantity_expected"), kItemLabel,
                                           "quantity_expected");
  i.quantity_received = parse_decimal_text(read_text_column(row, "quantity_received"), kItemLabel,
                                           "quantity_received");
  return i;
}

core::InboundShipment InboundShipmentRepository::create(const core::CreateInboundShipment& input) {
  // Checked before any id, time or transaction is made, so an empty request writes nothing.
  if (input.items.empty()) {
    throw CommerceError::validation_error("an inbound shipment requires at least one item");
  }
  const std::string id = base::Uuid::new_v4().to_string();
  // The shipment number is the first eight characters of the new id; an id of "3f2a9c1e-..." gives
  // "ASN-3f2a9c1e".
  const std::string number = "ASN-" + id.substr(0, 8);
  // Read once, outside the transaction, so created_at and updated_at of the new header hold the
  // same text.
  const std::string time = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(
        conn,
        "INSERT INTO inbound_shipments (id, number, supplier_id, purchase_order_id, "
        "warehouse_id, carrier, tracking_number, status, expected_at, notes, created_at, "
        "updated_at)\n"
        "        VALUES (?, ?, ?, ?, ?, ?, ?, 'pending', ?, ?, ?, ?)",
        {id, number, uuid_param(input.supplier_id), optional_uuid_param(input.purchase_order_id),
         optional_uuid_param(input.warehouse_id), optional_text_param(input.carrier),
         optional_text_param(input.tracking_number), optional_timestamp_param(input.expected_at),
         optional_text_param(input.notes), time, time});
    // Each line gets its own new id and a received quantity of '0'; the header itself starts as
    // 'pending' through the literal in its INSERT.
    for (const auto& item : input.items) {
      execute(conn,
              "INSERT INTO inbound_shipment_items (id, inbound_shipment_id, product_id, sku, "
              "quantity_expected, quantity_received)\n"
              "        VALUES (?, ?, ?, ?, ?, '0')",
              {uuid_param(base::Uuid::new_v4()), id, uuid_param(item.product_id), item.sku,
               decimal_param(item.quantity_expected)});
    }
    // The reload returns the stored form to the caller, with each line's id and the lines in sku
    // order.
    return load(conn, id);
  });
}

std::optional<core::InboundShipment> InboundShipmentRepository::get(const base::Uuid& id) {
  return find_with_lines(*pool_, id, load);
}

// The page query and the line attachment share one pooled connection. attach_lines fills the lines
// of the shipments already chosen, so limit and offset count shipments, not lines.
std::vector<core::InboundShipment> InboundShipmentRepository::list(
    const core::InboundShipmentFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // WHERE 1=1 lets each where_if add its own AND clause, whichever filters are set.
    ListQuery query("SELECT * FROM inbound_shipments WHERE 1=1");
    query.where_if("supplier_id", filter.supplier_id);
    query.where_if("warehouse_id", filter.warehouse_id);
    query.where_if("status", filter.status);
    auto shipments = query.run(*conn, "created_at DESC", filter.limit, filter.offset,
                               read_inbound_shipment_row);
    attach_lines(*conn, kLines, shipments, read_inbound_shipment_item_row);
    return shipments;
  });
}

// Writes the new status without reading the current one, so any status can follow any other. An
// unknown id matches no row, and the outcome then depends on the reload.
core::InboundShipment InboundShipmentRepository::set_status(const base::Uuid& id,
                                                            std::string_view status) {
  const std::string id_text = id.to_string();
  const std::string time = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn, "UPDATE inbound_shipments SET status = ?, updated_at = ? WHERE id = ?",
            {text_param(status), time, id_text});
    return load(conn, id_text);
  });
}

core::InboundShipment InboundShipmentRepository::mark_in_transit(const base::Uuid& id) {
  return set_status(id, "in_transit");
}

core::InboundShipment InboundShipmentRepository::mark_arrived(const base::Uuid& id) {
  return set_status(id, "arrived");
}

// Hands the shared receiving helper this table layout, both ids as text, the current time, load
// for the result, and quantity_expected as the line member it uses for the announced amount.
core::InboundShipment InboundShipmentRepository::receive_line(const base::Uuid& shipment_id,
                                                              const base::Uuid& line_id,
                                                              const base::Decimal& quantity) {
  return receive_line_quantity(*pool_, kLines, shipment_id.to_string(), line_id.to_string(),
                               quantity, datetime_to_rfc3339(clock_->now()), load,
                               &core::InboundShipmentItem::quantity_expected);
}

core::InboundShipment InboundShipmentRepository::cancel(const base::Uuid& id) {
  const std::string id_text = id.to_string();
  const std::string time = datetime_to_rfc3339(clock_->now());
  // The status is checked inside the write transaction, so no other writer can receive the
  // shipment in full between the check and the cancel.
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // Read inside the transaction, so the status checked is the one the update below replaces.
    const core::InboundShipment shipment = load(conn, id_text);
    // Only received and cancelled shipments are refused; any other status, such as arrived, can
    // still be cancelled.
    if (shipment.status == core::InboundShipmentStatus::kReceived ||
        shipment.status == core::InboundShipmentStatus::kCancelled) {
      throw CommerceError::validation_error("Cannot cancel an inbound shipment in status " +
                                            std::string(core::enum_text(shipment.status)));
    }
    execute(conn, "UPDATE inbound_shipments SET status = ?, updated_at = ? WHERE id = ?",
            {text_param("cancelled"), time, id_text});
    return load(conn, id_text);
  });
}

}  // namespace veltrane::db
