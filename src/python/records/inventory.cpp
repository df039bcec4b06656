/*
 * Inventory records are exposed as Python classes here, each built from a constant table that
 * binds a member pointer to an attribute name. The table can also pick a value form: DecimalFloat
 * for quantities, DecimalText with an exact-decimal doc for snapshot figures, and Enum in text or
 * name style. Each py_class is constant-initialized by record_class from its table, and some also
 * get a docstring and a text_form display template. The *_to_py functions build these records from
 * core inventory records. Those taking a by-value argument move its strings and nested lines out,
 * and stock_snapshot_to_py also converts each nested line.
 */
#include "python/records/inventory.h"

#include <utility>

#include "python/binding/classes.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

// This is the shared attribute doc for every DecimalText field, so snapshot figures and lines
// describe their quantities the same way.
constexpr const char* kExactDecimal = "Exact decimal string";

using ReservationStatusText = form::Enum<core::ReservationStatus, EnumStyle::kText>;
using BackorderStatusName = form::Enum<core::BackorderStatus, EnumStyle::kName>;
using BackorderPriorityName = form::Enum<core::BackorderPriority, EnumStyle::kName>;

// None of these entries names a form, so each member goes through the default form for its type.
constexpr FieldDef kInventoryItemFields[] = {
    field<&InventoryItem::id>("id"),
    field<&InventoryItem::sku>("sku"),
    field<&InventoryItem::name>("name"),
    field<&InventoryItem::description>("description"),
    field<&InventoryItem::unit_of_measure>("unit_of_measure"),
    field<&InventoryItem::is_active>("is_active"),
};

// All three quantities go through DecimalFloat, unlike the snapshot records, which keep quantities
// as exact DecimalText.
constexpr FieldDef kStockLevelFields[] = {
    field<&StockLevel::sku>("sku"),
    field<&StockLevel::name>("name"),
    field<&StockLevel::total_on_hand, form::DecimalFloat>("total_on_hand"),
    field<&StockLevel::total_allocated, form::DecimalFloat>("total_allocated"),
    field<&StockLevel::total_available, form::DecimalFloat>("total_available"),
};

// The reservation status uses the kText enum style, while Backorder uses kName for both status and
// priority, so the two records present enum values differently.
constexpr FieldDef kReservationFields[] = {
    field<&Reservation::id>("id"),
    field<&Reservation::item_id>("item_id"),
    field<&Reservation::quantity, form::DecimalFloat>("quantity"),
    field<&Reservation::status, ReservationStatusText>("status"),
};

constexpr FieldDef kBackorderFields[] = {
    field<&Backorder::id>("id"),
    field<&Backorder::backorder_number>("backorder_number"),
    field<&Backorder::order_id>("order_id"),
    field<&Backorder::customer_id>("customer_id"),
    field<&Backorder::sku>("sku"),
    field<&Backorder::quantity_ordered, form::DecimalFloat>("quantity_ordered"),
    field<&Backorder::quantity_fulfilled, form::DecimalFloat>("quantity_fulfilled"),
    field<&Backorder::quantity_remaining, form::DecimalFloat>("quantity_remaining"),
    field<&Backorder::status, BackorderStatusName>("status"),
    field<&Backorder::priority, BackorderPriorityName>("priority"),
};

// The counts pass through unchanged. Only total_quantity is converted with DecimalFloat.
constexpr FieldDef kBackorderSummaryFields[] = {
    field<&BackorderSummary::total_backorders>("total_backorders"),
    field<&BackorderSummary::total_quantity, form::DecimalFloat>("total_quantity"),
    field<&BackorderSummary::critical_count>("critical_count"),
    field<&BackorderSummary::overdue_count>("overdue_count"),
};

constexpr FieldDef kStockSnapshotLineFields[] = {
    field<&StockSnapshotLine::id>("id"),
    field<&StockSnapshotLine::stock_snapshot_id>("stock_snapshot_id"),
    field<&StockSnapshotLine::product_id>("product_id"),
    field<&StockSnapshotLine::sku>("sku"),
    field<&StockSnapshotLine::quantity_on_hand, form::DecimalText>("quantity_on_hand",
                                                                   kExactDecimal),
    field<&StockSnapshotLine::quantity_available, form::DecimalText>("quantity_available",
                                                                     kExactDecimal),
    field<&StockSnapshotLine::location>("location"),
};

// The lines field holds StockSnapshotLine records, and total_skus carries its own doc instead of
// kExactDecimal.
constexpr FieldDef kStockSnapshotFields[] = {
    field<&StockSnapshot::id>("id"),
    field<&StockSnapshot::label>("label"),
    field<&StockSnapshot::total_skus>("total_skus", "Number of distinct SKUs captured"),
    field<&StockSnapshot::total_units, form::DecimalText>("total_units", kExactDecimal),
    field<&StockSnapshot::lines>("lines"),
    field<&StockSnapshot::captured_at>("captured_at"),
};

}  // namespace

// The template's placeholders are filled in order from the named fields. An item with sku A1 and
// name Bolt shows as InventoryItem(sku='A1', name='Bolt').
constinit ClassDef InventoryItem::py_class = record_class<InventoryItem, kInventoryItemFields>(
    "InventoryItem", "Inventory item data.",
    &text_form<InventoryItem, kInventoryItemFields, "InventoryItem(sku='{}', name='{}')", "sku",
               "name">);

// The placeholder labelled available is filled from total_available, so the display label differs
// from the attribute name.
constinit ClassDef StockLevel::py_class = record_class<StockLevel, kStockLevelFields>(
    "StockLevel", "Stock level information.",
    &text_form<StockLevel, kStockLevelFields, "StockLevel(sku='{}', available={})", "sku",
               "total_available">);

// Three placeholders map in order to id, quantity and status.
constinit ClassDef Reservation::py_class = record_class<Reservation, kReservationFields>(
    "Reservation", "Inventory reservation.",
    &text_form<Reservation, kReservationFields, "Reservation(id='{}', qty={}, status='{}')", "id",
               "quantity", "status">);

// Both backorder classes get only a name, with no docstring and no text template.
constinit ClassDef Backorder::py_class = record_class<Backorder, kBackorderFields>("Backorder");

constinit ClassDef BackorderSummary::py_class =
    record_class<BackorderSummary, kBackorderSummaryFields>("BackorderSummary");

// This docstring contains an embedded line break.
constinit ClassDef StockSnapshotLine::py_class =
    record_class<StockSnapshotLine, kStockSnapshotLineFields>(
        "StockSnapshotLine",
        "A single per-SKU line within a stock snapshot. Quantities are exact decimal\nstrings.");

constinit ClassDef StockSnapshot::py_class = record_class<StockSnapshot, kStockSnapshotFields>(
    "StockSnapshot",
    "A point-in-time inventory snapshot. Quantities are exact decimal strings,\ntimestamps "
    "RFC3339.");

// The braced list is positional, so its order must match InventoryItem's member order. The item
// arrives by value, so its strings are moved rather than copied.
InventoryItem inventory_item_to_py(core::InventoryItem item) {
  return InventoryItem{item.id,
                       std::move(item.sku),
                       std::move(item.name),
                       std::move(item.description),
                       std::move(item.unit_of_measure),
                       item.is_active};
}

StockLevel stock_level_to_py(core::StockLevel level) {
  return StockLevel{std::move(level.sku), std::move(level.name), level.total_on_hand,
                    level.total_allocated, level.total_available};
}

// The reservation is read through a const reference, so every field is copied.
Reservation reservation_to_py(const core::Reservation& reservation) {
  return Reservation{reservation.id, reservation.item_id, reservation.quantity, reservation.status};
}

Backorder backorder_to_py(core::Backorder backorder) {
  return Backorder{backorder.id,
                   std::move(backorder.backorder_number),
                   backorder.order_id,
                   backorder.customer_id,
                   std::move(backorder.sku),
                   backorder.quantity_ordered,
                   backorder.quantity_fulfilled,
                   backorder.quantity_remaining,
                   backorder.status,
                   backorder.priority};
}

// Reserving up front avoids growth reallocations. Each element is moved out of the by-value input,
// which is discarded afterward, and an empty input yields an empty list.
std::vector<Backorder> backorders_to_py_list(std::vector<core::Backorder> backorders) {
  std::vector<Backorder> out;
  out.reserve(backorders.size());
  for (core::Backorder& backorder : backorders)
    out.push_back(backorder_to_py(std::move(backorder)));
  return out;
}

BackorderSummary backorder_summary_to_py(const core::BackorderSummary& summary) {
  return BackorderSummary{summary.total_backorders, summary.total_quantity, summary.critical_count,
                          summary.overdue_count};
}

StockSnapshot stock_snapshot_to_py(core::StockSnapshot snapshot) {
  // The converted lines are built first and then moved into the snapshot, while sku and location
  // are moved out of each source line.
  std::vector<StockSnapshotLine> lines;
  lines.reserve(snapshot.lines.size());
  for (core::StockSnapshotLine& line : snapshot.lines) {
    lines.push_back(StockSnapshotLine{line.id, line.stock_snapshot_id, line.product_id,
                                      std::move(line.sku), line.quantity_on_hand,
                                      line.quantity_available, std::move(line.location)});
  }
  // The repository counts lines, so the count is never negative.
  return StockSnapshot{snapshot.id,
                       std::move(snapshot.label),
                       static_cast<std::uint64_t>(snapshot.total_skus),
                       snapshot.total_units,
                       std::move(lines),
                       snapshot.captured_at};
}

}  // namespace veltrane::python
