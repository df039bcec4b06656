/*
 * Stores suppliers, purchase orders and order lines in SQLite and reads them back into the core
 * models. Writes run on a pooled connection inside with_immediate_transaction or
 * with_write_transaction, so a check and the change it guards share one transaction; reads take a
 * pooled connection and run through mapped. An order's subtotal and total are derived values: each
 * change to its lines, or to its tax, shipping or discount, is followed by recompute_totals in the
 * same transaction. Status moves go through change_status, which checks the transition rule first,
 * while receive derives the status from line quantities. Batches either run each item on its own
 * or share one run_atomic call.
 */
#include "db/repos/purchase_orders.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/decimal_guard.h"
#include "core/document_numbers.h"
#include "core/enums/enum_text.h"
#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {

using core::CommerceError;
using core::PurchaseOrderStatus;

namespace {

// Record names passed alongside each column name to the parsing helpers, so a bad stored value can
// be reported by record and column.
constexpr std::string_view kSupplier = "supplier";
constexpr std::string_view kOrder = "purchase_order";
constexpr std::string_view kItem = "purchase_order_item";
// Lines come back in the order they were added.
constexpr std::string_view kItemOrder = " ORDER BY rowid";
// Most ids bound into one IN (...) list by fill_items. For example, 1200 orders take three item
// queries of 500, 500 and 200 ids.
constexpr std::size_t kChunk = 500;

// Yields nullopt when no row matches. The id is bound as its to_string text, the same form every
// insert in this file writes.
std::optional<core::Supplier> find_supplier_by_id(Connection& conn, const base::Uuid& id) {
  auto st = conn.prepare("SELECT * FROM suppliers WHERE id = ?");
  st.bind_text(1, id.to_string());
  if (!st.step()) return std::nullopt;
  return read_supplier_row(st);
}

// Used both to check that a referenced supplier exists before an order is written and to read a
// supplier back after its own insert or update.
core::Supplier supplier_or_not_found(Connection& conn, const base::Uuid& id) {
  auto s = find_supplier_by_id(conn, id);
  if (!s) throw CommerceError::not_found();
  return std::move(*s);
}

// Rowid order returns the lines in insertion order. An order with no lines, or an unknown order
// id, gives an empty vector.
std::vector<core::PurchaseOrderItem> load_items(Connection& conn, const std::string& order_id) {
  auto st = conn.prepare("SELECT * FROM purchase_order_items WHERE purchase_order_id = ?" +
                         std::string(kItemOrder));
  st.bind_text(1, order_id);
  std::vector<core::PurchaseOrderItem> items;
  while (st.step()) items.push_back(read_purchase_order_item_row(st));
  return items;
}

// The order statement lives in its own block, so it is destroyed before load_items prepares the
// item query on the same connection. A missing order returns nullopt without touching the item
// table.
std::optional<core::PurchaseOrder> load_order(Connection& conn, const std::string& id) {
  core::PurchaseOrder order;
  {
    auto st = conn.prepare("SELECT * FROM purchase_orders WHERE id = ?");
    st.bind_text(1, id);
    if (!st.step()) return std::nullopt;
    order = read_purchase_order_row(st);
  }
  order.items = load_items(conn, id);
  return order;
}

// Throws not_found where load_order would give nullopt. Each write that ends by returning the
// order reads it back through this.
core::PurchaseOrder order_or_not_found(Connection& conn, const std::string& id) {
  auto o = load_order(conn, id);
  if (!o) throw CommerceError::not_found();
  return std::move(*o);
}

// Fills the lines of every order with one query per 500 orders.
void fill_items(Connection& conn, std::vector<core::PurchaseOrder>& orders) {
  // Lines are grouped by their order's id text. Each order's lines all fall into the one chunk
  // that holds that order, so rowid order within the chunk keeps them in insertion order.
  std::unordered_map<std::string, std::vector<core::PurchaseOrderItem>> items;
  for (std::size_t start = 0; start < orders.size(); start += kChunk) {
    // The last chunk can be shorter than kChunk, and the placeholder count follows n. With 501
    // orders the second query binds a single id.
    const std::size_t n = std::min(kChunk, orders.size() - start);
    std::vector<SqlParam> ids;
    ids.reserve(n);
    for (std::size_t i = start; i < start + n; ++i) ids.push_back(uuid_param(orders[i].id));
    auto st = conn.prepare("SELECT * FROM purchase_order_items WHERE purchase_order_id IN (" +
                           sql_placeholders(n) + ")" + std::string(kItemOrder));
    st.bind_all(ids);
    while (st.step()) {
      auto item = read_purchase_order_item_row(st);
      items[item.purchase_order_id.to_string()].push_back(std::move(item));
    }
  }
  // Orders with no lines are absent from the map and keep the items vector they already had.
  for (auto& o : orders) {
    auto it = items.find(o.id.to_string());
    if (it != items.end()) o.items = it->second;
  }
}

// Takes the line total from core::purchase_order_line_total inside with_decimal_errors and stores
// it as decimal text. Callers compute this before writing anything, so an input whose total cannot
// be computed throws before any row changes.
std::string line_total_text(const core::CreatePurchaseOrderItem& item) {
  return core::with_decimal_errors([&] { return core::purchase_order_line_total(item); })
      .to_string();
}

// A missing amount is stored as the text "0" rather than NULL, because the row readers parse
// tax_amount, shipping_cost and discount_amount as required decimal columns.
SqlParam amount_or_zero(const std::optional<base::Decimal>& d) {
  if (d) return d->to_string();
  return std::string("0");
}

// Each line gets a fresh v4 id, and quantity_received starts at "0". The caller supplies
// line_total already computed, plus one timestamp used for both created_at and updated_at.
void insert_item(Connection& conn, const std::string& order_id,
                 const core::CreatePurchaseOrderItem& item, const std::string& line_total,
                 const std::string& now) {
  execute(conn,
          "INSERT INTO purchase_order_items (id, purchase_order_id, product_id, sku, name, "
          "supplier_sku, quantity_ordered, quantity_received, unit_of_measure, unit_cost, "
          "line_total, tax_amount, discount_amount, expected_date, notes, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {uuid_param(base::Uuid::new_v4()), order_id, optional_uuid_param(item.product_id),
           item.sku, item.name, optional_text_param(item.supplier_sku),
           decimal_param(item.quantity), std::string("0"),
           optional_text_param(item.unit_of_measure), decimal_param(item.unit_cost), line_total,
           amount_or_zero(item.tax_amount), amount_or_zero(item.discount_amount),
           optional_timestamp_param(item.expected_date), optional_text_param(item.notes), now,
           now});
}

// subtotal = the exact sum of the lines; total = subtotal + tax + shipping − discount.
void recompute_totals(Connection& conn, const std::string& order_id, const base::Clock& clock) {
  // The line totals come from the stored rows rather than from any input. That way the result
  // reflects every line added, changed or removed earlier in the same transaction.
  std::vector<base::Decimal> line_totals;
  {
    auto st = conn.prepare("SELECT line_total FROM purchase_order_items WHERE purchase_order_id = ?");
    st.bind_text(1, order_id);
    while (st.step()) {
      line_totals.push_back(parse_decimal_field(read_text_column(st, "line_total"), kItem,
                                                "line_total"));
    }
  }
  // These start as default Decimals, the zero value receive also compares against. If the order
  // row is missing they stay that way, and the closing UPDATE then matches no row.
  base::Decimal tax, shipping, discount;
  {
    auto st = conn.prepare(
        "SELECT tax_amount, shipping_cost, discount_amount FROM purchase_orders WHERE id = ?");
    st.bind_text(1, order_id);
    if (st.step()) {
      tax = parse_decimal_field(read_text_column(st, "tax_amount"), kOrder, "tax_amount");
      shipping =
          parse_decimal_field(read_text_column(st, "shipping_cost"), kOrder, "shipping_cost");
      discount =
          parse_decimal_field(read_text_column(st, "discount_amount"), kOrder, "discount_amount");
    }
  }
  // No rounding is applied. Lines of 10.00 and 5.50 with tax 1.20, shipping 3.00 and discount 2.00
  // give subtotal 15.50 and total 15.50 + 1.20 + 3.00 − 2.00 = 17.70. Decimal errors go through
  // with_decimal_errors.
  const auto [subtotal, total] = core::with_decimal_errors([&] {
    base::Decimal sum;
    for (const auto& t : line_totals) sum = sum + t;
    return std::pair{sum, ((sum + tax) + shipping) - discount};
  });
  // updated_at takes a fresh clock reading, so it can differ from the timestamp a caller used for
  // the row it just wrote.
  execute(conn, "UPDATE purchase_orders SET subtotal = ?, total = ?, updated_at = ? WHERE id = ?",
          {decimal_param(subtotal), decimal_param(total), datetime_to_rfc3339(clock.now()),
           order_id});
}

// Throws not_found when the supplier is missing. Payment terms and currency fall back to the
// supplier's values when the input omits them, and order_date falls back to the current time. The
// order always starts as draft, with subtotal, total and amount_paid at "0" until recompute_totals
// runs.
core::PurchaseOrder insert_order(Connection& conn, const core::CreatePurchaseOrder& input,
                                 const base::Clock& clock) {
  const core::Supplier supplier = supplier_or_not_found(conn, input.supplier_id);
  const std::string id = base::Uuid::new_v4().to_string();
  const base::Timestamp now_time = clock.now();
  const std::string now = datetime_to_rfc3339(now_time);
  // The number comes from core::purchase_order_number using the same clock as the timestamps.
  const std::string number = core::purchase_order_number(clock);
  // Every line total is known before anything is written.
  std::vector<std::string> line_totals;
  for (const auto& item : input.items) line_totals.push_back(line_total_text(item));
  execute(conn,
          "INSERT INTO purchase_orders (id, po_number, supplier_id, status, order_date, "
          "expected_date, ship_to_address, ship_to_city, ship_to_state, ship_to_postal_code, "
          "ship_to_country, payment_terms, currency, subtotal, tax_amount, shipping_cost, "
          "discount_amount, total, amount_paid, notes, supplier_notes, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {id, number, uuid_param(input.supplier_id), enum_param(PurchaseOrderStatus::kDraft),
           datetime_to_rfc3339(input.order_date.value_or(now_time)),
           optional_timestamp_param(input.expected_date),
           optional_text_param(input.ship_to_address), optional_text_param(input.ship_to_city),
           optional_text_param(input.ship_to_state),
           optional_text_param(input.ship_to_postal_code),
           optional_text_param(input.ship_to_country),
           enum_param(input.payment_terms.value_or(supplier.payment_terms)),
           std::string(input.currency.value_or(supplier.currency).text()), std::string("0"),
           amount_or_zero(input.tax_amount), amount_or_zero(input.shipping_cost),
           amount_or_zero(input.discount_amount), std::string("0"), std::string("0"),
           optional_text_param(input.notes), optional_text_param(input.supplier_notes), now,
           now});
  // Lines are inserted in input order, with line_totals[i] paired to items[i], so the rowid order
  // used by the readers matches the input order.
  for (std::size_t i = 0; i < input.items.size(); ++i) {
    insert_item(conn, id, input.items[i], line_totals[i], now);
  }
  // Replaces the "0" subtotal and total written above with the sum of the inserted lines plus the
  // order's tax, shipping and discount.
  recompute_totals(conn, id, clock);
  return order_or_not_found(conn, id);
}

// A value the caller gave overrides the stored value. Otherwise the stored value is kept.
template <class T>
T merged(const std::optional<T>& given, const T& stored) {
  return given ? *given : stored;
}
// For optional columns a nullopt in the input keeps the stored value, so an update through merged
// never sets a column back to NULL.
template <class T>
std::optional<T> merged(const std::optional<T>& given, const std::optional<T>& stored) {
  return given ? given : stored;
}

// Throws not_found for an unknown order. Only the columns listed below change. Status, dates set
// by status moves, and the lines are untouched. Because tax, shipping or discount may have
// changed, the totals are recomputed before the order is read back.
core::PurchaseOrder update_order(Connection& conn, const base::Uuid& id,
                                 const core::UpdatePurchaseOrder& in, const base::Clock& clock) {
  const std::string id_text = id.to_string();
  const std::string now = datetime_to_rfc3339(clock.now());
  core::PurchaseOrder stored;
  {
    auto st = conn.prepare("SELECT * FROM purchase_orders WHERE id = ?");
    st.bind_text(1, id_text);
    if (!st.step()) throw CommerceError::not_found();
    stored = read_purchase_order_row(st);
  }
  execute(conn,
          "UPDATE purchase_orders SET expected_date = ?, ship_to_address = ?, ship_to_city = ?, "
          "ship_to_state = ?, ship_to_postal_code = ?, ship_to_country = ?, payment_terms = ?, "
          "tax_amount = ?, shipping_cost = ?, discount_amount = ?, notes = ?, "
          "supplier_notes = ?, supplier_reference = ?, updated_at = ? WHERE id = ?",
          {optional_timestamp_param(merged(in.expected_date, stored.expected_date)),
           optional_text_param(merged(in.ship_to_address, stored.ship_to_address)),
           optional_text_param(merged(in.ship_to_city, stored.ship_to_city)),
           optional_text_param(merged(in.ship_to_state, stored.ship_to_state)),
           optional_text_param(merged(in.ship_to_postal_code, stored.ship_to_postal_code)),
           optional_text_param(merged(in.ship_to_country, stored.ship_to_country)),
           enum_param(merged(in.payment_terms, stored.payment_terms)),
           decimal_param(merged(in.tax_amount, stored.tax_amount)),
           decimal_param(merged(in.shipping_cost, stored.shipping_cost)),
           decimal_param(merged(in.discount_amount, stored.discount_amount)),
           optional_text_param(merged(in.notes, stored.notes)),
           optional_text_param(merged(in.supplier_notes, stored.supplier_notes)),
           optional_text_param(merged(in.supplier_reference, stored.supplier_reference)), now,
           id_text});
  recompute_totals(conn, id_text, clock);
  return order_or_not_found(conn, id_text);
}

// Appends the filter's conditions shared by the list and the count.
void append_order_conditions(std::string& sql, std::vector<SqlParam>& params,
                             const core::PurchaseOrderFilter& f) {
  if (f.supplier_id) {
    sql += " AND supplier_id = ?";
    params.push_back(uuid_param(*f.supplier_id));
  }
  if (f.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*f.status));
  }
  // Both date bounds are inclusive. Passing the same instant as from_date and to_date matches
  // orders dated exactly then.
  if (f.from_date) {
    sql += " AND order_date >= ?";
    params.push_back(timestamp_param(*f.from_date));
  }
  if (f.to_date) {
    sql += " AND order_date <= ?";
    params.push_back(timestamp_param(*f.to_date));
  }
  if (f.min_total) {
    // Totals are stored as text, so they are cast to REAL and compared with the bound as a double.
    // These two bounds are therefore compared in floating point, not as exact decimals.
    sql += " AND CAST(total AS REAL) >= ?";
    params.emplace_back(f.min_total->to_double());
  }
  if (f.max_total) {
    sql += " AND CAST(total AS REAL) <= ?";
    params.emplace_back(f.max_total->to_double());
  }
}

void append_supplier_conditions(std::string& sql, std::vector<SqlParam>& params,
                                const core::SupplierFilter& f) {
  if (f.search) {
    // "%" and "_" in the search text match themselves.
    sql += " AND LOWER(name) LIKE LOWER(?) ESCAPE '\\'";
    // The search matches anywhere in the name. With a search of "a_b", the pattern bound is "%"
    // plus the escaped text plus "%".
    params.push_back("%" + escape_like_pattern(*f.search) + "%");
  }
  if (f.country) {
    sql += " AND country = ?";
    params.push_back(*f.country);
  }
  // An absent active_only counts as false and adds no condition, so inactive suppliers are
  // included.
  if (f.active_only.value_or(false)) sql += " AND is_active = 1";
}

// Every id is checked before anything is deleted. A missing id throws not_found, and any status
// other than draft throws a validation error, so one bad id stops all the deletes. Lines are
// removed before their orders, so no line is left pointing at a deleted order.
void delete_drafts(Connection& conn, const std::vector<base::Uuid>& ids) {
  for (const auto& id : ids) {
    if (read_purchase_order_status(conn, id) != PurchaseOrderStatus::kDraft) {
      throw CommerceError::validation_error("Can only delete draft purchase orders");
    }
  }
  const auto params = id_params(ids);
  const std::string in = "(" + sql_placeholders(ids.size()) + ")";
  execute(conn, "DELETE FROM purchase_order_items WHERE purchase_order_id IN " + in, params);
  execute(conn, "DELETE FROM purchase_orders WHERE id IN " + in, params);
}

}  // namespace

// ---- Row readers ---------------------------------------------------------------------

core::PaymentTerms parse_payment_terms_column(std::string_view text, std::string_view record) {
  // parse_enum may accept the text, but "2_10_net_30" in any letter case is still rejected here.
  // It raises the same conversion error as text that matches no variant.
  auto parsed = core::parse_enum<core::PaymentTerms>(text);
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The stored form of the two-ten terms is only ever written with its slash.
  if (parsed.value && lower != "2_10_net_30") return *parsed.value;
  throw SqliteError::conversion(
      0, StoredType::Text,
      invalid_column_message(core::enum_type_path<core::PaymentTerms>(), record, "payment_terms",
                             text, core::kNoMatchingVariant));
}

// Columns are looked up by name, so the SELECT * column order does not matter. Any non-zero
// is_active reads as true.
core::Supplier read_supplier_row(const Statement& row) {
  core::Supplier s;
  s.id = parse_uuid_text(read_text_column(row, "id"), kSupplier, "id");
  s.supplier_code = read_text_column(row, "supplier_code");
  s.name = read_text_column(row, "name");
  s.contact_name = read_optional_text_column(row, "contact_name");
  s.email = read_optional_text_column(row, "email");
  s.phone = read_optional_text_column(row, "phone");
  s.website = read_optional_text_column(row, "website");
  s.address = read_optional_text_column(row, "address");
  s.city = read_optional_text_column(row, "city");
  s.state = read_optional_text_column(row, "state");
  s.postal_code = read_optional_text_column(row, "postal_code");
  s.country = read_optional_text_column(row, "country");
  s.tax_id = read_optional_text_column(row, "tax_id");
  s.payment_terms = parse_payment_terms_column(read_text_column(row, "payment_terms"), kSupplier);
  s.currency = read_currency_column(row);
  s.lead_time_days = read_optional_int32_at(row, row.column_index("lead_time_days"));
  s.minimum_order = parse_optional_decimal_text(read_optional_text_column(row, "minimum_order"),
                                                kSupplier, "minimum_order");
  s.is_active = read_integer_column(row, "is_active") != 0;
  s.notes = read_optional_text_column(row, "notes");
  s.created_at = parse_datetime_value(read_text_column(row, "created_at"), kSupplier, "created_at");
  s.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kSupplier, "updated_at");
  return s;
}

// The lambdas fix the record name for the repeated optional-timestamp and required-decimal
// columns. Every amount column must hold parsable decimal text, which the inserts guarantee by
// writing "0" for absent amounts.
core::PurchaseOrder read_purchase_order_row(const Statement& row) {
  core::PurchaseOrder o;
  auto optional_time = [&](std::string_view column) {
    return parse_optional_datetime_value(read_optional_text_column(row, column), kOrder, column);
  };
  auto amount = [&](std::string_view column) {
    return parse_decimal_text(read_text_column(row, column), kOrder, column);
  };
  o.id = parse_uuid_text(read_text_column(row, "id"), kOrder, "id");
  o.po_number = read_text_column(row, "po_number");
  o.supplier_id = parse_uuid_text(read_text_column(row, "supplier_id"), kOrder, "supplier_id");
  o.status = parse_enum_column<PurchaseOrderStatus>(read_text_column(row, "status"), kOrder,
                                                    "status");
  o.order_date = parse_datetime_value(read_text_column(row, "order_date"), kOrder, "order_date");
  o.expected_date = optional_time("expected_date");
  o.delivered_date = optional_time("delivered_date");
  o.ship_to_address = read_optional_text_column(row, "ship_to_address");
  o.ship_to_city = read_optional_text_column(row, "ship_to_city");
  o.ship_to_state = read_optional_text_column(row, "ship_to_state");
  o.ship_to_postal_code = read_optional_text_column(row, "ship_to_postal_code");
  o.ship_to_country = read_optional_text_column(row, "ship_to_country");
  o.payment_terms = parse_payment_terms_column(read_text_column(row, "payment_terms"), kOrder);
  o.currency = read_currency_column(row);
  o.subtotal = amount("subtotal");
  o.tax_amount = amount("tax_amount");
  o.shipping_cost = amount("shipping_cost");
  o.discount_amount = amount("discount_amount");
  o.total = amount("total");
  o.amount_paid = amount("amount_paid");
  o.supplier_reference = read_optional_text_column(row, "supplier_reference");
  o.notes = read_optional_text_column(row, "notes");
  o.supplier_notes = read_optional_text_column(row, "supplier_notes");
  o.approved_by = read_optional_text_column(row, "approved_by");
  o.approved_at = optional_time("approved_at");
  o.sent_at = optional_time("sent_at");
  o.created_at = parse_datetime_value(read_text_column(row, "created_at"), kOrder, "created_at");
  o.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kOrder, "updated_at");
  return o;
}

// quantity_received and line_total are required decimals here. receive and recompute_totals read
// the same columns through parse_decimal_field.
core::PurchaseOrderItem read_purchase_order_item_row(const Statement& row) {
  core::PurchaseOrderItem i;
  auto amount = [&](std::string_view column) {
    return parse_decimal_text(read_text_column(row, column), kItem, column);
  };
  i.id = parse_uuid_text(read_text_column(row, "id"), kItem, "id");
  i.purchase_order_id =
      parse_uuid_text(read_text_column(row, "purchase_order_id"), kItem, "purchase_order_id");
  i.product_id =
      parse_optional_uuid_text(read_optional_text_column(row, "product_id"), kItem, "product_id");
  i.sku = read_text_column(row, "sku");
  i.name = read_text_column(row, "name");
  i.supplier_sku = read_optional_text_column(row, "supplier_sku");
  i.quantity_ordered = amount("quantity_ordered");
  i.quantity_received = amount("quantity_received");
  i.unit_of_measure = read_optional_text_column(row, "unit_of_measure");
  i.unit_cost = amount("unit_cost");
  i.line_total = amount("line_total");
  i.tax_amount = amount("tax_amount");
  i.discount_amount = amount("discount_amount");
  i.expected_date = parse_optional_datetime_value(read_optional_text_column(row, "expected_date"),
                                                  kItem, "expected_date");
  i.notes = read_optional_text_column(row, "notes");
  i.created_at = parse_datetime_value(read_text_column(row, "created_at"), kItem, "created_at");
  i.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kItem, "updated_at");
  return i;
}

// Throws not_found when there is no order row. Stored text that names no status becomes a
// database_error that quotes the text and the parser's message. Deletes, status changes and
// receiving each call this inside their transaction.
core::PurchaseOrderStatus read_purchase_order_status(Connection& conn, const base::Uuid& id) {
  std::string text;
  {
    auto st = conn.prepare("SELECT status FROM purchase_orders WHERE id = ?");
    st.bind_text(1, id.to_string());
    if (!st.step()) throw CommerceError::not_found();
    text = read_text_column(st, "status");
  }
  auto parsed = core::parse_enum<PurchaseOrderStatus>(text);
  if (!parsed.value) {
    throw CommerceError::database_error("Invalid purchase_order.status '" + text +
                                        "': " + std::string(parsed.error));
  }
  return *parsed.value;
}

// ---- Suppliers -----------------------------------------------------------------------

core::Supplier PurchaseOrderRepository::create_supplier(const core::CreateSupplier& in) {
  // The id, timestamp and supplier code are settled before the transaction opens. A given
  // supplier_code is used as is; otherwise one comes from core::supplier_code. Defaults are
  // due-on-receipt terms, currency "USD", and active.
  const base::Uuid uuid = base::Uuid::new_v4();
  const std::string id = uuid.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  const std::string code = in.supplier_code ? *in.supplier_code : core::supplier_code(*clock_);
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO suppliers (id, supplier_code, name, contact_name, email, phone, "
            "website, address, city, state, postal_code, country, tax_id, payment_terms, "
            "currency, lead_time_days, minimum_order, is_active, notes, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {id, code, in.name, optional_text_param(in.contact_name),
             optional_text_param(in.email), optional_text_param(in.phone),
             optional_text_param(in.website), optional_text_param(in.address),
             optional_text_param(in.city), optional_text_param(in.state),
             optional_text_param(in.postal_code), optional_text_param(in.country),
             optional_text_param(in.tax_id),
             enum_param(in.payment_terms.value_or(core::PaymentTerms::kDueOnReceipt)),
             std::string(in.currency ? in.currency->text() : "USD"),
             optional_int_param(in.lead_time_days), optional_decimal_param(in.minimum_order),
             bool_param(true), optional_text_param(in.notes), now, now});
    return supplier_or_not_found(conn, uuid);
  });
}

// Returns nullopt for an unknown id. The lookup and its row parsing run through mapped on one
// pooled connection.
std::optional<core::Supplier> PurchaseOrderRepository::get_supplier(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_supplier_by_id(*conn, id); });
}

std::optional<core::Supplier> PurchaseOrderRepository::get_supplier_by_code(
    const std::string& code) {
  // Matches supplier_code exactly as given.
  return find_one(*pool_, "SELECT * FROM suppliers WHERE supplier_code = ?", code,
                  read_supplier_row);
}

// Reads the supplier inside the transaction, throwing not_found if it is missing, then writes each
// column as given or stored. supplier_code is not among the updated columns.
core::Supplier PurchaseOrderRepository::update_supplier(const base::Uuid& id,
                                                        const core::UpdateSupplier& in) {
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    const core::Supplier s = supplier_or_not_found(conn, id);
    execute(conn,
            "UPDATE suppliers SET name = ?, contact_name = ?, email = ?, phone = ?, website = ?, "
            "address = ?, city = ?, state = ?, postal_code = ?, country = ?, tax_id = ?, "
            "payment_terms = ?, currency = ?, lead_time_days = ?, minimum_order = ?, "
            "is_active = ?, notes = ?, updated_at = ? WHERE id = ?",
            {merged(in.name, s.name), optional_text_param(merged(in.contact_name, s.contact_name)),
             optional_text_param(merged(in.email, s.email)),
             optional_text_param(merged(in.phone, s.phone)),
             optional_text_param(merged(in.website, s.website)),
             optional_text_param(merged(in.address, s.address)),
             optional_text_param(merged(in.city, s.city)),
             optional_text_param(merged(in.state, s.state)),
             optional_text_param(merged(in.postal_code, s.postal_code)),
             optional_text_param(merged(in.country, s.country)),
             optional_text_param(merged(in.tax_id, s.tax_id)),
             enum_param(merged(in.payment_terms, s.payment_terms)),
             std::string(merged(in.currency, s.currency).text()),
             optional_int_param(merged(in.lead_time_days, s.lead_time_days)),
             optional_decimal_param(merged(in.minimum_order, s.minimum_order)),
             bool_param(merged(in.is_active, s.is_active)),
             optional_text_param(merged(in.notes, s.notes)), now, uuid_param(id)});
    return supplier_or_not_found(conn, id);
  });
}

std::vector<core::Supplier> PurchaseOrderRepository::list_suppliers(
    const core::SupplierFilter& filter) {
  std::string sql = "SELECT * FROM suppliers WHERE 1=1";
  std::vector<SqlParam> params;
  append_supplier_conditions(sql, params, filter);
  // Limit and offset are written into the SQL text as integers. With neither given, the query ends
  // in "ORDER BY name ASC LIMIT 100 OFFSET 0".
  sql += " ORDER BY name ASC LIMIT " + std::to_string(filter.limit.value_or(100)) + " OFFSET " +
         std::to_string(filter.offset.value_or(0));
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::Supplier> out;
    while (st.step()) out.push_back(read_supplier_row(st));
    return out;
  });
}

// A single UPDATE on a pooled connection outside any transaction helper. Nothing is read back.
void PurchaseOrderRepository::deactivate_supplier(const base::Uuid& id) {
  const std::string now = datetime_to_rfc3339(clock_->now());
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    execute(*conn, "UPDATE suppliers SET is_active = 0, updated_at = ? WHERE id = ?",
            {now, uuid_param(id)});
  });
}

// ---- Orders --------------------------------------------------------------------------

core::PurchaseOrder PurchaseOrderRepository::create(const core::CreatePurchaseOrder& input) {
  // The whole order and all its lines are written inside one immediate transaction through
  // insert_order.
  return with_immediate_transaction(
      *pool_, [&](Connection& conn) { return insert_order(conn, input, *clock_); });
}

std::optional<core::PurchaseOrder> PurchaseOrderRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return load_order(*conn, id.to_string()); });
}

// Same two-step read as load_order, keyed by po_number. The lines are then loaded by the found
// order's id.
std::optional<core::PurchaseOrder> PurchaseOrderRepository::get_by_number(
    const std::string& po_number) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::PurchaseOrder> {
    core::PurchaseOrder order;
    {
      auto st = conn->prepare("SELECT * FROM purchase_orders WHERE po_number = ?");
      st.bind_text(1, po_number);
      if (!st.step()) return std::nullopt;
      order = read_purchase_order_row(st);
    }
    order.items = load_items(*conn, order.id.to_string());
    return order;
  });
}

core::PurchaseOrder PurchaseOrderRepository::update(const base::Uuid& id,
                                                    const core::UpdatePurchaseOrder& input) {
  return with_immediate_transaction(
      *pool_, [&](Connection& conn) { return update_order(conn, id, input, *clock_); });
}

std::vector<core::PurchaseOrder> PurchaseOrderRepository::list(
    const core::PurchaseOrderFilter& filter) {
  std::string sql = "SELECT * FROM purchase_orders WHERE 1=1";
  std::vector<SqlParam> params;
  append_order_conditions(sql, params, filter);
  // Keyset paging works on the same descending sort. A cursor of (T, X) returns orders dated
  // before T, plus orders dated exactly T whose id sorts below X.
  if (filter.cursor) {
    sql += " AND (order_date, id) < (?, ?)";
    params.push_back(filter.cursor->order_date);
    params.push_back(filter.cursor->id);
  }
  sql += " ORDER BY order_date DESC, id DESC";
  // With a cursor the offset is dropped, so paging is purely keyset. Without one, offset paging
  // applies.
  append_limit_offset(sql, filter.limit, filter.cursor ? std::nullopt : filter.offset);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<core::PurchaseOrder> orders;
    {
      auto st = conn->prepare(sql);
      st.bind_all(params);
      while (st.step()) orders.push_back(read_purchase_order_row(st));
    }
    // Lines are loaded with one query per kChunk orders, not one query per order.
    fill_items(*conn, orders);
    return orders;
  });
}

std::vector<core::PurchaseOrder> PurchaseOrderRepository::list_for_supplier(
    const base::Uuid& supplier_id) {
  // Every other filter field stays empty, so only the supplier condition narrows the list.
  core::PurchaseOrderFilter filter;
  filter.supplier_id = supplier_id;
  return list(filter);
}

void PurchaseOrderRepository::delete_order(const base::Uuid& id) {
  // Throws not_found for an unknown id and a validation error for any status other than draft.
  with_immediate_transaction(*pool_, [&](Connection& conn) { delete_drafts(conn, {id}); });
}

// ---- Status ----------------------------------------------------------------------------

// The check and the write share one immediate transaction, so a status another process
// changed in between is never overwritten. The statement's parameters are the status, `middle`,
// `now_count` copies of one instant, and the id.
core::PurchaseOrder PurchaseOrderRepository::change_status(const base::Uuid& id,
                                                           PurchaseOrderStatus target,
                                                           std::string_view sql,
                                                           std::vector<SqlParam> middle,
                                                           int now_count) {
  // The timestamp is taken once before the transaction, so every now_count copy holds the same
  // instant.
  const std::string id_text = id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    const PurchaseOrderStatus current = read_purchase_order_status(conn, id);
    if (!core::purchase_order_transition_allowed(current, target)) {
      throw CommerceError::validation_error("Cannot transition purchase order from " +
                                            std::string(core::enum_text(current)) + " to " +
                                            std::string(core::enum_text(target)));
    }
    // Parameters follow the placeholder order the callers' statements use. For approve they are
    // the target status, approved_by, now for approved_at, now for updated_at, then the id: five
    // values for five placeholders.
    std::vector<SqlParam> params{enum_param(target)};
    for (auto& p : middle) params.push_back(std::move(p));
    for (int i = 0; i < now_count; ++i) params.push_back(now);
    params.push_back(id_text);
    execute(conn, sql, params);
    return order_or_not_found(conn, id_text);
  });
}

namespace {
// One timestamp for updated_at, so the callers using this pass a now_count of 1 and no middle
// values.
constexpr std::string_view kStatusOnly =
    "UPDATE purchase_orders SET status = ?, updated_at = ? WHERE id = ?";
}  // namespace

core::PurchaseOrder PurchaseOrderRepository::submit(const base::Uuid& id) {
  return change_status(id, PurchaseOrderStatus::kPendingApproval, kStatusOnly, {}, 1);
}

core::PurchaseOrder PurchaseOrderRepository::approve(const base::Uuid& id,
                                                     const std::string& approved_by) {
  // approved_at and updated_at both get the same instant, hence a now_count of 2.
  return change_status(id, PurchaseOrderStatus::kApproved,
                       "UPDATE purchase_orders SET status = ?, approved_by = ?, approved_at = ?, "
                       "updated_at = ? WHERE id = ?",
                       {approved_by}, 2);
}

core::PurchaseOrder PurchaseOrderRepository::send(const base::Uuid& id) {
  // sent_at and updated_at share the instant, hence two copies.
  return change_status(
      id, PurchaseOrderStatus::kSent,
      "UPDATE purchase_orders SET status = ?, sent_at = ?, updated_at = ? WHERE id = ?", {}, 2);
}

core::PurchaseOrder PurchaseOrderRepository::acknowledge(
    const base::Uuid& id, const std::optional<std::string>& supplier_reference) {
  // COALESCE keeps the stored supplier_reference when none is given, so acknowledging can set a
  // reference but never clears one.
  return change_status(id, PurchaseOrderStatus::kAcknowledged,
                       "UPDATE purchase_orders SET status = ?, supplier_reference = "
                       "COALESCE(?, supplier_reference), updated_at = ? WHERE id = ?",
                       {optional_text_param(supplier_reference)}, 1);
}

core::PurchaseOrder PurchaseOrderRepository::hold(const base::Uuid& id) {
  return change_status(id, PurchaseOrderStatus::kOnHold, kStatusOnly, {}, 1);
}

core::PurchaseOrder PurchaseOrderRepository::cancel(const base::Uuid& id) {
  return change_status(id, PurchaseOrderStatus::kCancelled, kStatusOnly, {}, 1);
}

core::PurchaseOrder PurchaseOrderRepository::complete(const base::Uuid& id) {
  return change_status(id, PurchaseOrderStatus::kCompleted, kStatusOnly, {}, 1);
}

// ---- Receiving -----------------------------------------------------------------------

core::PurchaseOrder PurchaseOrderRepository::receive(const base::Uuid& id,
                                                     const core::ReceivePurchaseOrder& input) {
  // Returns not_found for an unknown order. The status read here serves only as the fallback when
  // no line has been received.
  const std::string id_text = id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    const PurchaseOrderStatus before = read_purchase_order_status(conn, id);
    // Lines are handled in input order, and each one re-reads its item. If one item appears twice,
    // the amounts add up: on an item with 5 ordered, two lines of 3 pass the first check and fail
    // the second, because 6 > 5.
    for (const auto& line : input.lines) {
      if (!(line.quantity > base::Decimal())) {
        throw CommerceError::validation_error("Received quantity must be greater than zero");
      }
      const std::string line_text = line.item_id.to_string();
      base::Decimal ordered, received;
      {
        auto st = conn.prepare(
            "SELECT quantity_ordered, quantity_received FROM purchase_order_items "
            "WHERE id = ?1 AND purchase_order_id = ?2");
        st.bind_text(1, line_text);
        st.bind_text(2, id_text);
        // An item that does not exist, or that belongs to another order, raises not_found.
        if (!st.step()) throw CommerceError::not_found();
        ordered = parse_decimal_field(read_text_column(st, "quantity_ordered"), kItem,
                                      "quantity_ordered");
        received = parse_decimal_field(read_text_column(st, "quantity_received"), kItem,
                                       "quantity_received");
      }
      const base::Decimal updated =
          core::with_decimal_errors([&] { return received + line.quantity; });
      // Received plus incoming may reach but not pass the ordered amount. With 10 ordered and 6
      // received, receiving 4 gives 10 and is allowed, while receiving 5 gives 11 and throws.
      if (updated > ordered) {
        throw CommerceError::validation_error("Receiving " + updated.to_string() +
                                              " would exceed ordered quantity " +
                                              ordered.to_string() + " for item " + line_text);
      }
      execute(conn,
              "UPDATE purchase_order_items SET quantity_received = ?, updated_at = ? "
              "WHERE id = ? AND purchase_order_id = ?",
              {decimal_param(updated), now, line_text, id_text});
    }
    // The status is derived again from every line of the order, including lines not in this call.
    // With no input lines it is still recomputed and written.
    bool any_line = false, all_received = true, any_received = false;
    {
      auto st = conn.prepare(
          "SELECT quantity_ordered, quantity_received FROM purchase_order_items "
          "WHERE purchase_order_id = ?");
      st.bind_text(1, id_text);
      while (st.step()) {
        any_line = true;
        const base::Decimal ordered = parse_decimal_field(read_text_column(st, "quantity_ordered"),
                                                          kItem, "quantity_ordered");
        const base::Decimal received = parse_decimal_field(
            read_text_column(st, "quantity_received"), kItem, "quantity_received");
        if (received < ordered) all_received = false;
        if (received > base::Decimal()) any_received = true;
      }
    }
    PurchaseOrderStatus status = before;
    // All lines full gives received, and any line with something received gives
    // partially_received. No lines, or nothing received anywhere, keeps the prior status. For
    // example, lines at 10 of 10 and 0 of 5 give partially_received.
    if (any_line && all_received) {
      status = PurchaseOrderStatus::kReceived;
    } else if (any_line && any_received) {
      status = PurchaseOrderStatus::kPartiallyReceived;
    }
    const std::string status_text(core::enum_text(status));
    // delivered_date becomes now only when the bound status text equals 'received'. Otherwise it
    // keeps its stored value, so a partial receipt never sets or clears it.
    execute(conn,
            "UPDATE purchase_orders SET status = ?, delivered_date = CASE WHEN ? = 'received' "
            "THEN ? ELSE delivered_date END, updated_at = ? WHERE id = ?",
            {status_text, status_text, now, now, id_text});
    return order_or_not_found(conn, id_text);
  });
}

// ---- Lines -----------------------------------------------------------------------------

namespace {

// Reads a single line by id, throwing not_found if it is missing. The line writes below use it to
// return the stored row.
core::PurchaseOrderItem item_or_not_found(Connection& conn, const std::string& item_id) {
  auto st = conn.prepare("SELECT * FROM purchase_order_items WHERE id = ?");
  st.bind_text(1, item_id);
  if (!st.step()) throw CommerceError::not_found();
  return read_purchase_order_item_row(st);
}

// The owning order of a line, as its stored id text read as a UUID.
std::string owning_order(Connection& conn, const std::string& item_id) {
  // Throws not_found when the line is missing. The returned text is the parsed UUID's to_string
  // form, which recompute_totals then binds.
  std::string order_text;
  {
    auto st = conn.prepare("SELECT purchase_order_id FROM purchase_order_items WHERE id = ?");
    st.bind_text(1, item_id);
    if (!st.step()) throw CommerceError::not_found();
    order_text = read_text_column(st, "purchase_order_id");
  }
  return parse_uuid_field(order_text, kItem, "purchase_order_id").to_string();
}

}  // namespace

core::PurchaseOrderItem PurchaseOrderRepository::add_item(
    const base::Uuid& order_id, const core::CreatePurchaseOrderItem& input) {
  // The line total is computed before the transaction opens, so an input whose total cannot be
  // computed fails without starting a write.
  const std::string line_total = line_total_text(input);
  const std::string now = datetime_to_rfc3339(clock_->now());
  const std::string order_text = order_id.to_string();
  // The new line starts with nothing received. After the insert the order's totals are recomputed,
  // and the line is read back by its new id.
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    const base::Uuid item_id = base::Uuid::new_v4();
    execute(conn,
            "INSERT INTO purchase_order_items (id, purchase_order_id, product_id, sku, name, "
            "supplier_sku, quantity_ordered, quantity_received, unit_of_measure, unit_cost, "
            "line_total, tax_amount, discount_amount, expected_date, notes, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(item_id), order_text, optional_uuid_param(input.product_id), input.sku,
             input.name, optional_text_param(input.supplier_sku), decimal_param(input.quantity),
             std::string("0"), optional_text_param(input.unit_of_measure),
             decimal_param(input.unit_cost), line_total, amount_or_zero(input.tax_amount),
             amount_or_zero(input.discount_amount), optional_timestamp_param(input.expected_date),
             optional_text_param(input.notes), now, now});
    recompute_totals(conn, order_text, *clock_);
    return item_or_not_found(conn, item_id.to_string());
  });
}

core::PurchaseOrderItem PurchaseOrderRepository::update_item(
    const base::Uuid& item_id, const core::CreatePurchaseOrderItem& input) {
  const std::string line_total = line_total_text(input);
  const std::string now = datetime_to_rfc3339(clock_->now());
  const std::string item_text = item_id.to_string();
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    // The owning order is found first, so a missing line throws before any write, and its totals
    // can be recomputed afterwards.
    const std::string order_text = owning_order(conn, item_text);
    // The listed columns are replaced wholesale from the input, with no merge: absent optional
    // text goes through optional_text_param and absent amounts are written as "0". product_id,
    // unit_of_measure and quantity_received keep their stored values.
    execute(conn,
            "UPDATE purchase_order_items SET sku = ?, name = ?, supplier_sku = ?, "
            "quantity_ordered = ?, unit_cost = ?, line_total = ?, tax_amount = ?, "
            "discount_amount = ?, expected_date = ?, notes = ?, updated_at = ? WHERE id = ?",
            {input.sku, input.name, optional_text_param(input.supplier_sku),
             decimal_param(input.quantity), decimal_param(input.unit_cost), line_total,
             amount_or_zero(input.tax_amount), amount_or_zero(input.discount_amount),
             optional_timestamp_param(input.expected_date), optional_text_param(input.notes),
             now, item_text});
    recompute_totals(conn, order_text, *clock_);
    return item_or_not_found(conn, item_text);
  });
}

void PurchaseOrderRepository::remove_item(const base::Uuid& item_id) {
  const std::string item_text = item_id.to_string();
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    // The order id must be read before the delete, because once the row is gone nothing links the
    // line to the order whose totals need recomputing.
    const std::string order_text = owning_order(conn, item_text);
    execute(conn, "DELETE FROM purchase_order_items WHERE id = ?", {item_text});
    recompute_totals(conn, order_text, *clock_);
  });
}

// Returns only the lines, in insertion order. An unknown order gives an empty vector rather than
// not_found.
std::vector<core::PurchaseOrderItem> PurchaseOrderRepository::get_with_items(
    const base::Uuid& order_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return load_items(*conn, order_id.to_string()); });
}

// ---- Counts and batches --------------------------------------------------------------

int64_t PurchaseOrderRepository::count(const core::PurchaseOrderFilter& filter) {
  // Uses the same conditions as list, but the cursor, limit and offset do not apply, so the count
  // covers every matching order.
  std::string sql = "SELECT COUNT(*) FROM purchase_orders WHERE 1=1";
  std::vector<SqlParam> params;
  append_order_conditions(sql, params, filter);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return query_int64(*conn, sql, params); });
}

int64_t PurchaseOrderRepository::count_suppliers(const core::SupplierFilter& filter) {
  std::string sql = "SELECT COUNT(*) FROM suppliers WHERE 1=1";
  std::vector<SqlParam> params;
  append_supplier_conditions(sql, params, filter);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return query_int64(*conn, sql, params); });
}

// Each input goes through create, which opens its own transaction. Results are collected per item
// by run_per_item, with no_batch_id as the id source.
BatchResult<core::PurchaseOrder> PurchaseOrderRepository::create_batch(
    const std::vector<core::CreatePurchaseOrder>& inputs) {
  return run_per_item<core::PurchaseOrder>(
      inputs.size(), [&](std::size_t i) { return create(inputs[i]); }, no_batch_id);
}

std::vector<core::PurchaseOrder> PurchaseOrderRepository::create_batch_atomic(
    const std::vector<core::CreatePurchaseOrder>& inputs) {
  // Every input goes through insert_order on the connection run_atomic supplies, not through
  // create, so no per-item transaction is opened.
  return run_atomic<core::PurchaseOrder>(
      *pool_, inputs,
      [&](Connection& conn, const core::CreatePurchaseOrder& in) {
        return insert_order(conn, in, *clock_);
      });
}

BatchResult<core::PurchaseOrder> PurchaseOrderRepository::update_batch(
    const std::vector<std::pair<base::Uuid, core::UpdatePurchaseOrder>>& inputs) {
  // Each result or failure is tagged with that input's order id text.
  return run_per_item<core::PurchaseOrder>(
      inputs.size(), [&](std::size_t i) { return update(inputs[i].first, inputs[i].second); },
      [&](std::size_t i) -> std::optional<std::string> { return inputs[i].first.to_string(); });
}

std::vector<core::PurchaseOrder> PurchaseOrderRepository::update_batch_atomic(
    const std::vector<std::pair<base::Uuid, core::UpdatePurchaseOrder>>& inputs) {
  // Like create_batch_atomic, this calls update_order directly on the shared connection instead of
  // update.
  return run_atomic<core::PurchaseOrder>(
      *pool_, inputs,
      [&](Connection& conn, const std::pair<base::Uuid, core::UpdatePurchaseOrder>& in) {
        return update_order(conn, in.first, in.second, *clock_);
      });
}

BatchResult<base::Uuid> PurchaseOrderRepository::delete_batch(const std::vector<base::Uuid>& ids) {
  // Each id runs through delete_order in its own transaction. Success is reported as the id
  // itself, and ids come from batch_id_of(ids).
  return run_per_item<base::Uuid>(
      ids.size(),
      [&](std::size_t i) {
        delete_order(ids[i]);
        return ids[i];
      },
      batch_id_of(ids));
}

void PurchaseOrderRepository::delete_batch_atomic(const std::vector<base::Uuid>& ids) {
  // The size check runs before any connection is taken. An empty list returns without opening a
  // transaction.
  check_batch_size(ids.size());
  if (ids.empty()) return;
  // delete_drafts checks every id before deleting any, so a single missing id or any non-draft
  // order leaves all of them in place.
  with_immediate_transaction(*pool_, [&](Connection& conn) { delete_drafts(conn, ids); });
}

std::vector<core::PurchaseOrder> PurchaseOrderRepository::get_batch(
    const std::vector<base::Uuid>& ids) {
  // The size check runs first, and an empty list returns an empty vector without taking a
  // connection.
  check_batch_size(ids.size());
  if (ids.empty()) return {};
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<core::PurchaseOrder> orders;
    {
      // Unknown ids are skipped, and a repeated id returns its order once. With no ORDER BY,
      // results need not follow the order of ids.
      auto st = conn->prepare("SELECT * FROM purchase_orders WHERE id IN (" +
                              sql_placeholders(ids.size()) + ")");
      st.bind_all(id_params(ids));
      while (st.step()) orders.push_back(read_purchase_order_row(st));
    }
    fill_items(*conn, orders);
    return orders;
  });
}

}  // namespace veltrane::db
