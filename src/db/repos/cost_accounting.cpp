/*
 * Keeps per-SKU cost records: item costs (standard, moving average and last), cost layers consumed
 * oldest-first or newest-first, the cost transactions those issues write, variances, adjustments,
 * roll-ups, and valuations drawn from inventory balances. Amounts and times are stored as text and
 * parsed back by the row readers, which name the record and column in any parse failure. The
 * writers that read before they write (average cost, layer creation and consumption, adjustment
 * apply, roll-ups) keep that read and write in one transaction on one connection. The other
 * writers run single statements on a pooled connection and reread the row. Arithmetic runs inside
 * with_decimal_errors.
 */
#include "db/repos/cost_accounting.h"

#include <array>
#include <string_view>
#include <utility>

#include "core/decimal_guard.h"
#include "core/document_numbers.h"
#include "core/enums/enum_text.h"
#include "core/money.h"
#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using base::Decimal;
using core::CommerceError;

constexpr std::string_view kItemCost = "item_cost";
constexpr std::string_view kLayer = "cost_layer";
constexpr std::string_view kTransaction = "cost_transaction";
constexpr std::string_view kVariance = "cost_variance";
constexpr std::string_view kAdjustment = "cost_adjustment";
constexpr std::string_view kRollup = "cost_rollup";

// Each select names its columns explicitly. The readers below fetch columns by these names, and
// callers append their own WHERE and ORDER BY to these texts.
constexpr std::string_view kItemCostSelect =
    "SELECT id, sku, cost_method, standard_cost, average_cost, last_cost, material_cost, "
    "labor_cost, overhead_cost, currency, effective_date, created_at, updated_at FROM item_costs";
constexpr std::string_view kLayerSelect =
    "SELECT id, sku, layer_date, quantity, remaining_quantity, unit_cost, total_cost, "
    "source_type, source_id, lot_id, location_id, created_at FROM cost_layers";
constexpr std::string_view kTransactionSelect =
    "SELECT id, sku, transaction_type, quantity, unit_cost, total_cost, layer_id, "
    "reference_type, reference_id, notes, created_at FROM cost_transactions";
constexpr std::string_view kVarianceSelect =
    "SELECT id, sku, variance_type, variance_date, standard_cost, actual_cost, variance_amount, "
    "variance_percent, quantity, total_variance, reference_type, reference_id, notes, created_at "
    "FROM cost_variances";
constexpr std::string_view kAdjustmentSelect =
    "SELECT id, adjustment_number, sku, adjustment_type, previous_cost, new_cost, "
    "adjustment_amount, reason, approved_by, approved_at, status, created_by, created_at "
    "FROM cost_adjustments";
constexpr std::string_view kRollupSelect =
    "SELECT id, sku, bom_id, rollup_date, material_cost, labor_cost, overhead_cost, total_cost, "
    "previous_cost, cost_change, created_at FROM cost_rollups";

// These helpers read a column as text and parse it into a Decimal, a timestamp or an optional id.
// They pass the record and column names along so a failure can say which value was bad.
Decimal decimal_column(const Statement& row, std::string_view record, std::string_view column) {
  return parse_decimal_text(read_text_column(row, column), record, column);
}

base::Timestamp time_column(const Statement& row, std::string_view record,
                            std::string_view column) {
  return parse_datetime_value(read_text_column(row, column), record, column);
}

std::optional<base::Uuid> optional_uuid_column(const Statement& row, std::string_view record,
                                               std::string_view column) {
  return parse_optional_uuid_text(read_optional_text_column(row, column), record, column);
}

// A cost that may be missing from a joined row: NULL or empty counts 0.
Decimal cost_or_zero(const Statement& row, std::string_view column, std::string_view record,
                     std::string_view label) {
  // Used for columns from LEFT JOINs, where a SKU without an item_costs row yields NULL.
  auto text = read_optional_text_column(row, column);
  if (!text || text->empty()) return Decimal();
  return parse_decimal_field(*text, record, label);
}

// A SKU with no item cost gives nullopt, not an error. Only the first matching row is read.
std::optional<core::ItemCost> find_item_cost(Connection& conn, const std::string& sku) {
  auto st = conn.prepare(std::string(kItemCostSelect) + " WHERE sku = ?");
  st.bind_text(1, sku);
  if (!st.step()) return std::nullopt;
  return read_item_cost_row(st);
}

// Used after a write to return the stored row. A SKU with no row raises NotFound.
core::ItemCost reread_item_cost(Connection& conn, const std::string& sku) {
  auto found = find_item_cost(conn, sku);
  if (!found) throw CommerceError::not_found();
  return std::move(*found);
}

// One statement: the new row, or the given fields over the stored ones.
void store_item_cost(Connection& conn, const core::SetItemCost& in, const base::Timestamp& now) {
  const SqlParam at = timestamp_param(now);
  const std::optional<std::string> method =
      in.cost_method ? std::optional<std::string>(core::enum_text(*in.cost_method))
                     : std::nullopt;
  const std::optional<std::string> currency =
      in.currency ? std::optional<std::string>(in.currency->text()) : std::nullopt;
  if (!find_item_cost(conn, in.sku)) {
    const Decimal standard = in.standard_cost.value_or(Decimal());
    execute(conn,
            "INSERT INTO item_costs (id, sku, cost_method, standard_cost, average_cost, last_cost, "
            "material_cost, labor_cost, overhead_cost, currency, effective_date, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(base::Uuid::new_v4()), in.sku, method.value_or("average"),
             decimal_param(standard), decimal_param(standard), decimal_param(standard),
             decimal_param(in.material_cost.value_or(Decimal())),
             decimal_param(in.labor_cost.value_or(Decimal())),
             decimal_param(in.overhead_cost.value_or(Decimal())), currency.value_or("USD"), at, at,
             at});
    return;
  }
  execute(conn,
          "UPDATE item_costs SET cost_method = COALESCE(?, cost_method), "
          "standard_cost = COALESCE(?, standard_cost), material_cost = COALESCE(?, material_cost), "
          "labor_cost = COALESCE(?, labor_cost), overhead_cost = COALESCE(?, overhead_cost), "
          "currency = COALESCE(?, currency), effective_date = ?, updated_at = ? WHERE sku = ?",
          {optional_text_param(method), optional_decimal_param(in.standard_cost),
           optional_decimal_param(in.material_cost), optional_decimal_param(in.labor_cost),
           optional_decimal_param(in.overhead_cost), optional_text_param(currency), at, at,
           in.sku});
}

std::optional<core::CostLayer> find_layer(Connection& conn, const std::string& id) {
  auto st = conn.prepare(std::string(kLayerSelect) + " WHERE id = ?");
  st.bind_text(1, id);
  if (!st.step()) return std::nullopt;
  return read_cost_layer_row(st);
}

std::optional<core::CostAdjustment> find_adjustment(Connection& conn, const std::string& id) {
  auto st = conn.prepare(std::string(kAdjustmentSelect) + " WHERE id = ?");
  st.bind_text(1, id);
  if (!st.step()) return std::nullopt;
  return read_cost_adjustment_row(st);
}

core::CostAdjustment reread_adjustment(Connection& conn, const std::string& id) {
  auto found = find_adjustment(conn, id);
  if (!found) throw CommerceError::not_found();
  return std::move(*found);
}

std::optional<core::CostRollup> latest_rollup(Connection& conn, const std::string& sku) {
  // Roll-ups of one instant chain in the order they were recorded.
  auto st = conn.prepare(std::string(kRollupSelect) +
                         " WHERE sku = ? ORDER BY rollup_date DESC, rowid DESC LIMIT 1");
  st.bind_text(1, sku);
  if (!st.step()) return std::nullopt;
  return read_cost_rollup_row(st);
}

}  // namespace

// ---- Row readers -----------------------------------------------------------------

core::ItemCost read_item_cost_row(const Statement& row) {
  // The id text is parsed back into a Uuid; a malformed id fails with the item_cost record name.
  core::ItemCost c;
  c.id = parse_uuid_text(read_text_column(row, "id"), kItemCost, "id");
  c.sku = read_text_column(row, "sku");
  c.cost_method =
      parse_enum_column<core::CostMethod>(read_text_column(row, "cost_method"), kItemCost,
                                          "cost_method");
  c.standard_cost = decimal_column(row, kItemCost, "standard_cost");
  c.average_cost = decimal_column(row, kItemCost, "average_cost");
  c.last_cost = decimal_column(row, kItemCost, "last_cost");
  c.material_cost = decimal_column(row, kItemCost, "material_cost");
  c.labor_cost = decimal_column(row, kItemCost, "labor_cost");
  c.overhead_cost = decimal_column(row, kItemCost, "overhead_cost");
  c.currency = parse_currency_code_text(read_text_column(row, "currency"), kItemCost);
  c.effective_date = time_column(row, kItemCost, "effective_date");
  c.created_at = time_column(row, kItemCost, "created_at");
  c.updated_at = time_column(row, kItemCost, "updated_at");
  return c;
}

core::CostLayer read_cost_layer_row(const Statement& row) {
  core::CostLayer l;
  l.id = parse_uuid_text(read_text_column(row, "id"), kLayer, "id");
  l.sku = read_text_column(row, "sku");
  l.layer_date = time_column(row, kLayer, "layer_date");
  l.quantity = decimal_column(row, kLayer, "quantity");
  l.remaining_quantity = decimal_column(row, kLayer, "remaining_quantity");
  l.unit_cost = decimal_column(row, kLayer, "unit_cost");
  l.total_cost = decimal_column(row, kLayer, "total_cost");
  l.source_type = parse_enum_column<core::CostLayerSource>(read_text_column(row, "source_type"),
                                                           kLayer, "source_type");
  l.source_id = optional_uuid_column(row, kLayer, "source_id");
  l.lot_id = optional_uuid_column(row, kLayer, "lot_id");
  // location_id is an optional integer read by column index, unlike the other ids, which are
  // optional ids.
  l.location_id = read_optional_int32_at(row, row.column_index("location_id"));
  l.created_at = time_column(row, kLayer, "created_at");
  return l;
}

core::CostTransaction read_cost_transaction_row(const Statement& row) {
  core::CostTransaction t;
  t.id = parse_uuid_text(read_text_column(row, "id"), kTransaction, "id");
  t.sku = read_text_column(row, "sku");
  t.transaction_type = parse_enum_column<core::CostTransactionType>(
      read_text_column(row, "transaction_type"), kTransaction, "transaction_type");
  t.quantity = decimal_column(row, kTransaction, "quantity");
  t.unit_cost = decimal_column(row, kTransaction, "unit_cost");
  t.total_cost = decimal_column(row, kTransaction, "total_cost");
  t.layer_id = optional_uuid_column(row, kTransaction, "layer_id");
  t.reference_type = read_optional_text_column(row, "reference_type");
  t.reference_id = optional_uuid_column(row, kTransaction, "reference_id");
  t.notes = read_optional_text_column(row, "notes");
  t.created_at = time_column(row, kTransaction, "created_at");
  return t;
}

core::CostVariance read_cost_variance_row(const Statement& row) {
  core::CostVariance v;
  v.id = parse_uuid_text(read_text_column(row, "id"), kVariance, "id");
  v.sku = read_text_column(row, "sku");
  v.variance_type = parse_enum_column<core::VarianceType>(read_text_column(row, "variance_type"),
                                                          kVariance, "variance_type");
  v.variance_date = time_column(row, kVariance, "variance_date");
  v.standard_cost = decimal_column(row, kVariance, "standard_cost");
  v.actual_cost = decimal_column(row, kVariance, "actual_cost");
  v.variance_amount = decimal_column(row, kVariance, "variance_amount");
  v.variance_percent = decimal_column(row, kVariance, "variance_percent");
  v.quantity = decimal_column(row, kVariance, "quantity");
  v.total_variance = decimal_column(row, kVariance, "total_variance");
  v.reference_type = read_optional_text_column(row, "reference_type");
  v.reference_id = optional_uuid_column(row, kVariance, "reference_id");
  v.notes = read_optional_text_column(row, "notes");
  v.created_at = time_column(row, kVariance, "created_at");
  return v;
}

core::CostAdjustment read_cost_adjustment_row(const Statement& row) {
  core::CostAdjustment a;
  a.id = parse_uuid_text(read_text_column(row, "id"), kAdjustment, "id");
  a.adjustment_number = read_text_column(row, "adjustment_number");
  a.sku = read_text_column(row, "sku");
  a.adjustment_type = parse_enum_column<core::CostAdjustmentType>(
      read_text_column(row, "adjustment_type"), kAdjustment, "adjustment_type");
  a.previous_cost = decimal_column(row, kAdjustment, "previous_cost");
  a.new_cost = decimal_column(row, kAdjustment, "new_cost");
  a.adjustment_amount = decimal_column(row, kAdjustment, "adjustment_amount");
  a.reason = read_text_column(row, "reason");
  a.approved_by = read_optional_text_column(row, "approved_by");
  // approved_at is NULL until approval, and then reads as none.
  a.approved_at = parse_optional_datetime_value(read_optional_text_column(row, "approved_at"),
                                                kAdjustment, "approved_at");
  a.status = parse_enum_column<core::CostAdjustmentStatus>(read_text_column(row, "status"),
                                                           kAdjustment, "status");
  a.created_by = read_optional_text_column(row, "created_by");
  a.created_at = time_column(row, kAdjustment, "created_at");
  return a;
}

core::CostRollup read_cost_rollup_row(const Statement& row) {
  core::CostRollup r;
  r.id = parse_uuid_text(read_text_column(row, "id"), kRollup, "id");
  r.sku = read_text_column(row, "sku");
  r.bom_id = optional_uuid_column(row, kRollup, "bom_id");
  r.rollup_date = time_column(row, kRollup, "rollup_date");
  r.material_cost = decimal_column(row, kRollup, "material_cost");
  r.labor_cost = decimal_column(row, kRollup, "labor_cost");
  r.overhead_cost = decimal_column(row, kRollup, "overhead_cost");
  r.total_cost = decimal_column(row, kRollup, "total_cost");
  r.previous_cost = decimal_column(row, kRollup, "previous_cost");
  r.cost_change = decimal_column(row, kRollup, "cost_change");
  r.created_at = time_column(row, kRollup, "created_at");
  return r;
}

// This runs on the caller's connection, so inside consume the issue rows share the layer updates'
// transaction. total_cost is always derived as quantity times unit_cost, for example 5 × 2.00 =
// 10.00. The built struct is returned without reading the row back.
core::CostTransaction insert_cost_transaction(Connection& conn,
                                              const core::RecordCostTransaction& input,
                                              const base::Clock& clock) {
  core::CostTransaction t;
  t.id = base::Uuid::new_v4();
  t.created_at = clock.now();
  t.sku = input.sku;
  t.transaction_type = input.transaction_type;
  t.quantity = input.quantity;
  t.unit_cost = input.unit_cost;
  t.total_cost = core::with_decimal_errors([&] { return input.quantity * input.unit_cost; });
  t.layer_id = input.layer_id;
  t.reference_type = input.reference_type;
  t.reference_id = input.reference_id;
  t.notes = input.notes;
  execute(conn,
          "INSERT INTO cost_transactions (id, sku, transaction_type, quantity, unit_cost, "
          "total_cost, layer_id, reference_type, reference_id, notes, created_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {uuid_param(t.id), t.sku, std::string(core::enum_text(t.transaction_type)),
           decimal_param(t.quantity), decimal_param(t.unit_cost), decimal_param(t.total_cost),
           optional_uuid_param(t.layer_id), optional_text_param(t.reference_type),
           optional_uuid_param(t.reference_id), optional_text_param(t.notes),
           timestamp_param(t.created_at)});
  return t;
}

// ---- Item costs --------------------------------------------------------------------

std::optional<core::ItemCost> CostAccountingRepository::get_item_cost(const std::string& sku) {
  // A read-only lookup on a pooled connection.
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_item_cost(*conn, sku); });
}

// The store and the reread are separate statements on one pooled connection, with no transaction
// around them.
core::ItemCost CostAccountingRepository::set_item_cost(core::SetItemCost input) {
  const base::Timestamp now = clock_->now();
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    store_item_cost(*conn, input, now);
    return reread_item_cost(*conn, input.sku);
  });
}

// The sku filter matches any SKU that contains the text, with LIKE wildcards escaped. cost_method
// must match exactly. Results are ordered by SKU.
std::vector<core::ItemCost> CostAccountingRepository::list_item_costs(
    const core::ItemCostFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    ListQuery query(std::string(kItemCostSelect) + " WHERE 1=1");
    if (filter.sku) {
      query.condition(" AND sku LIKE ? ESCAPE '\\'",
                      {"%" + escape_like_pattern(*filter.sku) + "%"});
    }
    query.where_if("cost_method", filter.cost_method);
    return query.run(*conn, "sku", filter.limit, filter.offset, read_item_cost_row);
  });
}

core::ItemCost CostAccountingRepository::update_average_cost(const std::string& sku,
                                                             const Decimal& quantity,
                                                             const Decimal& unit_cost,
                                                             bool from_float) {
  const base::Timestamp now = clock_->now();
  with_write_transaction(*pool_, [&](Connection& conn) {
    // A SKU without costs is first created with its standard cost set to this receipt's unit cost,
    // which also seeds the average and last cost.
    if (!find_item_cost(conn, sku)) {
      core::SetItemCost first;
      first.sku = sku;
      first.standard_cost = unit_cost;
      store_item_cost(conn, first, now);
    }
    const std::array<SqlParam, 1> by_sku{text_param(sku)};
    // The stock before this receipt, over every location.
    const Decimal on_hand = sum_decimal_query(
        conn,
        "SELECT b.quantity_on_hand FROM inventory_balances b JOIN inventory_items i "
        "ON b.item_id = i.id WHERE i.sku = ?",
        by_sku, "inventory_balance", "quantity_on_hand");
    // A NULL average counts as '0'. A missing row at this point raises NotFound.
    Decimal old_average;
    {
      auto st = conn.prepare(
          "SELECT COALESCE(average_cost, '0') AS average_cost FROM item_costs WHERE sku = ?");
      st.bind_text(1, sku);
      if (!st.step()) throw CommerceError::not_found();
      old_average = parse_decimal_field(read_text_column(st, "average_cost"), kItemCost,
                                        "average_cost");
    }
    // A float that stands for the quantity bringing the stock to zero is that quantity: a
    // hair beside it would leave a residue of stock to divide the value by.
    const Decimal settled = on_hand > Decimal()
                                ? -core::settling_amount(-quantity, from_float, on_hand)
                                : core::settling_amount(quantity, from_float, -on_hand);
    // This is the moving average of the old stock and the settled receipt. For example, 10 on hand
    // at 5 plus 10 received at 8 gives (50 + 80) / 20 = 6.5. When the stock after the receipt is
    // zero or negative, such as 5 received against -5 on hand, the receipt's unit cost becomes the
    // average.
    const Decimal average = core::with_decimal_errors([&] {
      const Decimal new_quantity = on_hand + settled;
      if (new_quantity <= Decimal()) return unit_cost;
      return (old_average * on_hand + unit_cost * settled) / new_quantity;
    });
    execute(conn,
            "UPDATE item_costs SET average_cost = ?, last_cost = ?, updated_at = ? WHERE sku = ?",
            {decimal_param(average), decimal_param(unit_cost), timestamp_param(now), sku});
  });
  // The result is reread after the transaction ends, on a fresh pooled connection.
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return reread_item_cost(*conn, sku); });
}

// A SKU without a row updates nothing, and the reread then raises NotFound.
core::ItemCost CostAccountingRepository::update_last_cost(const std::string& sku,
                                                          const Decimal& cost) {
  const base::Timestamp now = clock_->now();
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    execute(*conn, "UPDATE item_costs SET last_cost = ?, updated_at = ? WHERE sku = ?",
            {decimal_param(cost), timestamp_param(now), sku});
    return reread_item_cost(*conn, sku);
  });
}

// ---- Layers and cost transactions --------------------------------------------------

core::CostLayer CostAccountingRepository::create_cost_layer(core::CreateCostLayer input) {
  // The layer's total is fixed at creation as quantity times unit cost. Its remaining quantity
  // starts equal to the full quantity.
  const std::string id = base::Uuid::new_v4().to_string();
  const Decimal total = core::with_decimal_errors([&] { return input.quantity * input.unit_cost; });
  // The layer's date orders its consumption: it is read once the write lock is held, so that
  // layers are dated in the order they were written.
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    // One timestamp serves as both layer_date and created_at.
    const SqlParam now = timestamp_param(clock_->now());
    execute(conn,
            "INSERT INTO cost_layers (id, sku, layer_date, quantity, remaining_quantity, "
            "unit_cost, total_cost, source_type, source_id, lot_id, location_id, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {id, input.sku, now, decimal_param(input.quantity), decimal_param(input.quantity),
             decimal_param(input.unit_cost), decimal_param(total),
             std::string(core::enum_text(input.source_type)), optional_uuid_param(input.source_id),
             optional_uuid_param(input.lot_id), optional_int_param(input.location_id), now});
    auto layer = find_layer(conn, id);
    if (!layer) throw CommerceError::not_found();
    return std::move(*layer);
  });
}

std::optional<core::CostLayer> CostAccountingRepository::get_cost_layer(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_layer(*conn, id.to_string()); });
}

// The has_remaining filter is applied while reading rows, not in SQL. So the limit can only go
// into the SQL when that filter is off, and the offset is never applied.
std::vector<core::CostLayer> CostAccountingRepository::list_cost_layers(
    const core::CostLayerFilter& filter) {
  std::string sql = std::string(kLayerSelect) + " WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.sku) {
    sql += " AND sku = ?";
    params.emplace_back(*filter.sku);
  }
  if (filter.source_type) {
    sql += " AND source_type = ?";
    params.emplace_back(std::string(core::enum_text(*filter.source_type)));
  }
  sql += " ORDER BY layer_date ASC, rowid ASC";
  const bool only_remaining = filter.has_remaining.value_or(false);
  if (!only_remaining) append_uncapped_paging(sql, filter.limit, std::nullopt);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::CostLayer> out;
    while (st.step()) {
      // When filtering, the limit counts only the rows kept. For example, with limit 2 and
      // remainders 0, 3, 0, 4, 5, the layers holding 3 and 4 are returned.
      if (only_remaining && filter.limit && out.size() >= *filter.limit) break;
      core::CostLayer layer = read_cost_layer_row(st);
      if (only_remaining && layer.remaining_quantity <= Decimal()) continue;
      out.push_back(std::move(layer));
    }
    return out;
  });
}

std::vector<core::CostTransaction> CostAccountingRepository::consume_cost_layers_fifo(
    core::ConsumeCostLayers input) {
  // Oldest layers first.
  return consume(std::move(input), false);
}

std::vector<core::CostTransaction> CostAccountingRepository::consume_cost_layers_lifo(
    core::ConsumeCostLayers input) {
  // Newest layers first.
  return consume(std::move(input), true);
}

std::vector<core::CostTransaction> CostAccountingRepository::consume(core::ConsumeCostLayers input,
                                                                     bool newest_first) {
  // Only layers with stock left are read: every positive remainder is written as text
  // greater than '0', and an exhausted layer is written as exactly '0', so the index on
  // (sku, remaining_quantity) skips the SKU's used-up history. Layers of one instant keep
  // the order they were recorded in.
  const std::string sql =
      std::string(kLayerSelect) + " WHERE sku = ? AND remaining_quantity > '0' ORDER BY " +
      (newest_first ? "layer_date DESC, rowid DESC" : "layer_date ASC, rowid ASC");
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return core::with_decimal_errors([&] {
      // The immediate transaction holds the write lock from the first read. So two consumers
      // cannot both read the same remainder and each take it.
      ImmediateTransaction tx(*conn);
      std::vector<core::CostLayer> layers;
      {
        auto st = conn->prepare(sql);
        st.bind_text(1, input.sku);
        while (st.step()) {
          core::CostLayer layer = read_cost_layer_row(st);
          // This repeats the positive check on the parsed value. Text such as '0.00' sorts above
          // '0' yet is zero, and it is skipped here.
          if (layer.remaining_quantity > Decimal()) layers.push_back(std::move(layer));
        }
      }
      std::vector<core::CostTransaction> issued;
      Decimal needed = input.quantity;
      for (const core::CostLayer& layer : layers) {
        if (needed <= Decimal()) break;
        // Each layer gives the smaller of what is still needed and what it holds. For example,
        // needing 7 from layers of 5 at 2.00 and 4 at 3.00 takes 5 (leaving 0), then 2 (leaving
        // 2), and writes issues costing 10.00 and 6.00.
        const Decimal taken = needed < layer.remaining_quantity ? needed : layer.remaining_quantity;
        Decimal left = layer.remaining_quantity - taken;
        // Normalizes any zero to a plain Decimal, so a used-up layer is stored as exactly '0', as
        // the query's text range expects.
        if (left.is_zero()) left = Decimal();
        execute(*conn, "UPDATE cost_layers SET remaining_quantity = ? WHERE id = ?",
                {decimal_param(left), uuid_param(layer.id)});
        core::RecordCostTransaction issue;
        issue.sku = input.sku;
        issue.transaction_type = core::CostTransactionType::kIssue;
        issue.quantity = taken;
        issue.unit_cost = layer.unit_cost;
        issue.layer_id = layer.id;
        issue.reference_type = input.reference_type;
        issue.reference_id = input.reference_id;
        issue.notes = input.notes;
        issued.push_back(insert_cost_transaction(*conn, issue, *clock_));
        needed -= taken;
      }
      // A shortfall throws before commit, so none of this call's layer updates or issue rows are
      // committed. The message gives the quantity still missing.
      if (needed > Decimal()) {
        throw CommerceError::validation_error("Insufficient remaining cost layers for sku " +
                                              input.sku + " (short by " + needed.to_string() +
                                              ")");
      }
      tx.commit();
      return issued;
    });
  });
}

Decimal CostAccountingRepository::get_remaining_layer_quantity(const std::string& sku) {
  // Exhausted layers hold exactly '0' and add nothing, so two index ranges cover the rest.
  const std::array<SqlParam, 1> by_sku{text_param(sku)};
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // ?1 is bound once and used by both halves. Negative remainders are included in the sum, but
    // exact '0' rows are not.
    return sum_decimal_query(*conn,
                             "SELECT remaining_quantity FROM cost_layers WHERE sku = ?1 AND "
                             "remaining_quantity > '0' UNION ALL SELECT remaining_quantity FROM "
                             "cost_layers WHERE sku = ?1 AND remaining_quantity < '0'",
                             by_sku, "cost_layers", "remaining_quantity");
  });
}

core::CostTransaction CostAccountingRepository::record_cost_transaction(
    core::RecordCostTransaction input) {
  // A single insert on a pooled connection; its total is derived from quantity and unit cost.
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return insert_cost_transaction(*conn, input, *clock_); });
}

std::vector<core::CostTransaction> CostAccountingRepository::list_cost_transactions(
    const core::CostTransactionFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    ListQuery query(std::string(kTransactionSelect) + " WHERE 1=1");
    query.where_if("sku", filter.sku);
    query.where_if("transaction_type", filter.transaction_type);
    // Newest first. Only the limit applies, and there is no offset.
    return query.run_uncapped(*conn, "created_at DESC", filter.limit, std::nullopt, read_cost_transaction_row);
  });
}

// ---- Variances ---------------------------------------------------------------------

core::CostVariance CostAccountingRepository::record_cost_variance(core::RecordCostVariance input) {
  // variance_date and created_at share one clock reading.
  core::CostVariance v;
  v.id = base::Uuid::new_v4();
  v.variance_date = clock_->now();
  v.created_at = v.variance_date;
  v.sku = std::move(input.sku);
  v.variance_type = input.variance_type;
  v.standard_cost = input.standard_cost;
  v.actual_cost = input.actual_cost;
  v.quantity = input.quantity;
  v.reference_type = std::move(input.reference_type);
  v.reference_id = input.reference_id;
  v.notes = std::move(input.notes);
  // With a standard of 10, an actual of 12 and a quantity of 3, the amount is 2, the percent 20
  // and the total 6. A zero standard gives a percent of 0 instead of dividing by zero.
  core::with_decimal_errors([&] {
    v.variance_amount = v.actual_cost - v.standard_cost;
    v.variance_percent = v.standard_cost.is_zero()
                             ? Decimal()
                             : v.variance_amount / v.standard_cost * Decimal::from_i64(100);
    v.total_variance = v.variance_amount * v.quantity;
  });
  const SqlParam at = timestamp_param(v.variance_date);
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    execute(*conn,
            "INSERT INTO cost_variances (id, sku, variance_type, variance_date, standard_cost, "
            "actual_cost, variance_amount, variance_percent, quantity, total_variance, "
            "reference_type, reference_id, notes, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(v.id), v.sku, std::string(core::enum_text(v.variance_type)), at,
             decimal_param(v.standard_cost), decimal_param(v.actual_cost),
             decimal_param(v.variance_amount), decimal_param(v.variance_percent),
             decimal_param(v.quantity), decimal_param(v.total_variance),
             optional_text_param(v.reference_type), optional_uuid_param(v.reference_id),
             optional_text_param(v.notes), at});
  });
  // The computed struct is returned without reading the row back.
  return v;
}

std::vector<core::CostVariance> CostAccountingRepository::list_cost_variances(
    const core::CostVarianceFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    ListQuery query(std::string(kVarianceSelect) + " WHERE 1=1");
    query.where_if("sku", filter.sku);
    query.where_if("variance_type", filter.variance_type);
    return query.run_uncapped(*conn, "variance_date DESC", filter.limit, std::nullopt, read_cost_variance_row);
  });
}

Decimal CostAccountingRepository::get_total_variance(const base::Timestamp& from,
                                                     const base::Timestamp& to) {
  // Both bounds are compared as text, and BETWEEN includes variances dated exactly at from or at
  // to.
  const std::array<SqlParam, 2> bounds{datetime_to_rfc3339(from), datetime_to_rfc3339(to)};
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return sum_decimal_query(
        *conn, "SELECT total_variance FROM cost_variances WHERE variance_date BETWEEN ? AND ?",
        bounds, "cost_variances", "total_variance");
  });
}

// ---- Adjustments -------------------------------------------------------------------

core::CostAdjustment CostAccountingRepository::create_cost_adjustment(
    core::CreateCostAdjustment input) {
  const std::string id = base::Uuid::new_v4().to_string();
  const SqlParam created_at = timestamp_param(clock_->now());
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // previous is the SKU's current standard cost, or 0 when it has no item cost. For example, a
    // previous 10.00 and a new 12.50 record an amount of 2.50.
    auto current = find_item_cost(*conn, input.sku);
    const Decimal previous = current ? current->standard_cost : Decimal();
    const Decimal amount = core::with_decimal_errors([&] { return input.new_cost - previous; });
    // insert_numbered receives the column name, the generator of cost-adjustment numbers and the
    // insert to run with each number. Every adjustment starts as 'pending'.
    insert_numbered(
        "cost_adjustments.adjustment_number", [&] { return core::cost_adjustment_number(*clock_); },
        [&](const std::string& number) {
          execute(
              *conn,
              "INSERT INTO cost_adjustments (id, adjustment_number, sku, adjustment_type, "
              "previous_cost, new_cost, adjustment_amount, reason, status, created_by, created_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {id, number, input.sku, std::string(core::enum_text(input.adjustment_type)),
               decimal_param(previous), decimal_param(input.new_cost), decimal_param(amount),
               input.reason, std::string("pending"), optional_text_param(input.created_by),
               created_at});
        });
    return reread_adjustment(*conn, id);
  });
}

std::optional<core::CostAdjustment> CostAccountingRepository::get_cost_adjustment(
    const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_adjustment(*conn, id.to_string()); });
}

std::vector<core::CostAdjustment> CostAccountingRepository::list_cost_adjustments(
    const core::CostAdjustmentFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    ListQuery query(std::string(kAdjustmentSelect) + " WHERE 1=1");
    query.where_if("sku", filter.sku);
    query.where_if("status", filter.status);
    return query.run_uncapped(*conn, "created_at DESC", filter.limit, std::nullopt, read_cost_adjustment_row);
  });
}

core::CostAdjustment CostAccountingRepository::approve_cost_adjustment(
    const base::Uuid& id, const std::string& approved_by) {
  const SqlParam now = timestamp_param(clock_->now());
  const std::string id_text = id.to_string();
  PooledConnection conn = take_connection(*pool_);
  // An unknown id updates nothing, and the reread raises NotFound.
  return mapped([&] {
    execute(*conn,
            "UPDATE cost_adjustments SET status = ?, approved_by = ?, approved_at = ? WHERE id = ?",
            {std::string("approved"), approved_by, now, id_text});
    return reread_adjustment(*conn, id_text);
  });
}

core::CostAdjustment CostAccountingRepository::apply_cost_adjustment(const base::Uuid& id) {
  const base::Timestamp now = clock_->now();
  const std::string id_text = id.to_string();
  const CommerceError not_approved =
      CommerceError::validation_error("Adjustment must be approved before applying");
  // Only an approved adjustment can be applied. Applying it writes its new_cost as the SKU's
  // standard cost, creating the item cost row if there is none, and leaves average and last cost
  // alone.
  return with_write_transaction(*pool_, [&](Connection& conn) {
    auto adjustment = find_adjustment(conn, id_text);
    if (!adjustment) throw CommerceError::not_found();
    if (adjustment->status != core::CostAdjustmentStatus::kApproved) throw not_approved;
    core::SetItemCost standard;
    standard.sku = adjustment->sku;
    standard.standard_cost = adjustment->new_cost;
    store_item_cost(conn, standard, now);
    // The status condition repeats the approval check inside the UPDATE. If no row changes, the
    // same validation error is raised as for an unapproved adjustment.
    execute(conn, "UPDATE cost_adjustments SET status = ? WHERE id = ? AND status = 'approved'",
            {std::string("applied"), id_text});
    if (conn.changes() == 0) throw not_approved;
    return reread_adjustment(conn, id_text);
  });
}

core::CostAdjustment CostAccountingRepository::reject_cost_adjustment(const base::Uuid& id) {
  const std::string id_text = id.to_string();
  PooledConnection conn = take_connection(*pool_);
  // An unknown id updates nothing, and the reread raises NotFound.
  return mapped([&] {
    execute(*conn, "UPDATE cost_adjustments SET status = ? WHERE id = ?",
            {std::string("rejected"), id_text});
    return reread_adjustment(*conn, id_text);
  });
}

// ---- Roll-ups and valuation --------------------------------------------------------

core::CostRollup CostAccountingRepository::calculate_cost_rollup(
    const std::string& sku, const std::optional<base::Uuid>& bom_id) {
  const base::Timestamp now = clock_->now();
  const base::Uuid id = base::Uuid::new_v4();
  // The previous roll-up is read in the same transaction as the insert, so roll-ups of a
  // SKU chain without a gap.
  return with_write_transaction(*pool_, [&](Connection& conn) {
    core::CostRollup r;
    r.id = id;
    r.sku = sku;
    r.bom_id = bom_id;
    r.rollup_date = now;
    r.created_at = now;
    // previous_cost is the latest roll-up's total_cost. It is left at the struct's initial value
    // when the SKU has no earlier roll-up.
    if (auto previous = latest_rollup(conn, sku)) r.previous_cost = previous->total_cost;
    core::with_decimal_errors([&] {
      // With a BOM, material cost is the sum of component quantity times that component's standard
      // cost, with 0 for components that have no item cost. For example, 2 × 3.50 plus 1 uncosted
      // component gives 7.00. Labor and overhead are not set in this branch.
      if (bom_id) {
        auto st = conn.prepare(
            "SELECT bc.quantity AS quantity, ic.standard_cost AS standard_cost "
            "FROM manufacturing_bom_components bc "
            "LEFT JOIN item_costs ic ON bc.component_sku = ic.sku WHERE bc.bom_id = ?");
        st.bind_text(1, bom_id->to_string());
        while (st.step()) {
          const Decimal quantity =
              parse_decimal_field(read_text_column(st, "quantity"), "bom_components", "quantity");
          const Decimal standard = cost_or_zero(st, "standard_cost", "item_costs", "standard_cost");
          r.material_cost += quantity * standard;
        }
      } else if (auto item = find_item_cost(conn, sku)) {
        r.material_cost = item->material_cost;
        r.labor_cost = item->labor_cost;
        r.overhead_cost = item->overhead_cost;
      }
      r.total_cost = r.material_cost + r.labor_cost + r.overhead_cost;
      r.cost_change = r.total_cost - r.previous_cost;
    });
    execute(conn,
            "INSERT INTO cost_rollups (id, sku, bom_id, rollup_date, material_cost, labor_cost, "
            "overhead_cost, total_cost, previous_cost, cost_change, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(r.id), r.sku, optional_uuid_param(r.bom_id), timestamp_param(now),
             decimal_param(r.material_cost), decimal_param(r.labor_cost),
             decimal_param(r.overhead_cost), decimal_param(r.total_cost),
             decimal_param(r.previous_cost), decimal_param(r.cost_change), timestamp_param(now)});
    return r;
  });
}

std::optional<core::CostRollup> CostAccountingRepository::get_latest_cost_rollup(
    const std::string& sku) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return latest_rollup(*conn, sku); });
}

core::InventoryValuation CostAccountingRepository::inventory_valuation(core::CostMethod method) {
  core::InventoryValuation v;
  v.cost_method = method;
  v.valuation_date = clock_->now();
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    // Quantities are summed per inventory item across its balance rows. Items without an item cost
    // read their costs as 0.
    auto st = conn->prepare(
        "SELECT decimal_sum(ib.quantity_on_hand) AS qty, ic.standard_cost AS standard_cost, "
        "ic.average_cost AS average_cost, ic.last_cost AS last_cost FROM inventory_items ii "
        "LEFT JOIN inventory_balances ib ON ib.item_id = ii.id "
        "LEFT JOIN item_costs ic ON ii.sku = ic.sku "
        "GROUP BY ii.id, ic.standard_cost, ic.average_cost, ic.last_cost");
    core::with_decimal_errors([&] {
      while (st.step()) {
        const Decimal quantity =
            parse_decimal_field(read_text_column(st, "qty"), "inventory_balances",
                                "quantity_on_hand");
        const Decimal standard = cost_or_zero(st, "standard_cost", "item_costs", "standard_cost");
        const Decimal average = cost_or_zero(st, "average_cost", "item_costs", "average_cost");
        const Decimal last = cost_or_zero(st, "last_cost", "item_costs", "last_cost");
        // Standard uses standard cost, specific uses last cost, and every other method values
        // stock at average cost. For example, 10 at 4 and 5 at 7 give a value of 75 over 15 units,
        // an average of 5.
        Decimal unit = average;
        if (method == core::CostMethod::kStandard) unit = standard;
        if (method == core::CostMethod::kSpecific) unit = last;
        v.total_quantity += quantity;
        v.total_value += quantity * unit;
      }
      // The average unit cost is set only when the total quantity is positive, so an empty or
      // net-negative stock leaves it at its initial value.
      if (v.total_quantity > Decimal()) v.average_unit_cost = v.total_value / v.total_quantity;
    });
  });
  return v;
}

std::optional<core::SkuCostSummary> CostAccountingRepository::get_sku_cost_summary(
    const std::string& sku) {
  // The current calendar year as text bounds: stored dates begin with their year.
  const int year = static_cast<int>(clock_->now().civil().year);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::SkuCostSummary> {
    core::SkuCostSummary s;
    {
      auto st = conn->prepare(
          "SELECT ii.sku AS sku, decimal_sum(ib.quantity_on_hand) AS qty, "
          "ic.standard_cost AS standard_cost, ic.average_cost AS average_cost "
          "FROM inventory_items ii LEFT JOIN inventory_balances ib ON ib.item_id = ii.id "
          "LEFT JOIN item_costs ic ON ii.sku = ic.sku WHERE ii.sku = ? "
          "GROUP BY ii.id, ic.standard_cost, ic.average_cost");
      st.bind_text(1, sku);
      // A SKU with no inventory item gives nullopt, even if it has an item cost row.
      if (!st.step()) return std::nullopt;
      s.sku = read_text_column(st, "sku");
      s.quantity_on_hand =
          parse_decimal_field(read_text_column(st, "qty"), "inventory_balances", "quantity_on_hand");
      s.standard_cost = cost_or_zero(st, "standard_cost", "sku_cost_summary", "standard_cost");
      s.average_cost = cost_or_zero(st, "average_cost", "sku_cost_summary", "average_cost");
    }
    // The summary's value always uses average cost, whatever the SKU's cost method.
    s.total_value = core::with_decimal_errors([&] { return s.quantity_on_hand * s.average_cost; });
    // The bounds are the bare year Y and Y + 1 as text. A variance date that starts with Y sorts
    // at or after Y and before Y + 1.
    const std::array<SqlParam, 3> params{text_param(sku), std::to_string(year),
                                         std::to_string(year + 1)};
    s.ytd_variance = sum_decimal_query(
        *conn,
        "SELECT total_variance FROM cost_variances WHERE sku = ? AND variance_date >= ? AND "
        "variance_date < ?",
        params, "cost_variances", "total_variance");
    return s;
  });
}

Decimal CostAccountingRepository::total_inventory_value() {
  // The total is the valuation at average cost, so it equals
  // inventory_valuation(kAverage).total_value.
  return inventory_valuation(core::CostMethod::kAverage).total_value;
}

}  // namespace veltrane::db
