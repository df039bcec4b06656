/*
 * Stores vendor returns as a header row plus item rows, reads them back as models and moves a
 * return between the draft, pending, processed and cancelled statuses. create checks the lines and
 * then writes the header and every line in one write transaction. It reads the result back through
 * load on the same connection. list reads the matching headers first, then fetches their lines in
 * chunks of ids and attaches each group to its return. submit, process and cancel all go through
 * the local transition helper, which checks the stored status and runs one UPDATE in a single
 * write transaction, dated by the injected clock.
 */
#include "db/repos/vendor_returns.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "core/decimal_guard.h"
#include "core/enums/enum_text.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {

using core::CommerceError;
using core::VendorReturnStatus;

namespace {

// Record names handed to the parse helpers together with the column being read.
constexpr std::string_view kLabel = "vendor_return";
constexpr std::string_view kItemLabel = "vendor_return_item";
// Every stored sku is empty, so lines keep the order they were given in.
constexpr std::string_view kItemOrder = " ORDER BY sku, rowid";
// At most this many ids are bound in one IN query in list; for example, 1,200 returns are fetched
// in chunks of 500, 500 and 200.
constexpr std::size_t kChunk = 500;

// Reads the header and then its lines; the inner scope finishes the header statement before the
// line statement is prepared. A return that has no stored lines comes back with empty items.
std::optional<core::VendorReturn> load(Connection& conn, const std::string& id) {
  core::VendorReturn r;
  {
    auto st = conn.prepare("SELECT * FROM vendor_returns WHERE id = ?");
    st.bind_text(1, id);
    // Only a missing header yields nullopt; a parse failure in a column throws instead.
    if (!st.step()) return std::nullopt;
    r = read_vendor_return_row(st);
  }
  auto st = conn.prepare("SELECT * FROM vendor_return_items WHERE vendor_return_id = ?" +
                         std::string(kItemOrder));
  st.bind_text(1, id);
  while (st.step()) r.items.push_back(read_vendor_return_item_row(st));
  return r;
}

// Used to read a row back after it was written in the same transaction, where an absent row is
// reported as not_found.
core::VendorReturn load_or_not_found(Connection& conn, const std::string& id) {
  auto r = load(conn, id);
  if (!r) throw CommerceError::not_found();
  return std::move(*r);
}

}  // namespace

// Reads columns by name. A malformed uuid, enum, currency or datetime throws through the parse
// helpers, naming kLabel and the column.
core::VendorReturn read_vendor_return_row(const Statement& row) {
  core::VendorReturn r;
  r.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  r.number = read_text_column(row, "number");
  r.supplier_id = parse_uuid_text(read_text_column(row, "supplier_id"), kLabel, "supplier_id");
  r.purchase_order_id = parse_optional_uuid_text(read_optional_text_column(row, "purchase_order_id"),
                                                 kLabel, "purchase_order_id");
  r.status = parse_enum_column<VendorReturnStatus>(read_text_column(row, "status"), kLabel, "status");
  r.currency = parse_currency_code_text(read_text_column(row, "currency"), kLabel);
  // Any nonzero stored integer reads as true.
  r.credit_generated = read_int32_column(row, "credit_generated") != 0;
  r.notes = read_optional_text_column(row, "notes");
  r.processed_at = parse_optional_datetime_value(read_optional_text_column(row, "processed_at"),
                                                 kLabel, "processed_at");
  r.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  r.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return r;
}

core::VendorReturnItem read_vendor_return_item_row(const Statement& row) {
  core::VendorReturnItem i;
  i.id = parse_uuid_text(read_text_column(row, "id"), kItemLabel, "id");
  i.vendor_return_id =
      parse_uuid_text(read_text_column(row, "vendor_return_id"), kItemLabel, "vendor_return_id");
  i.product_id = parse_uuid_text(read_text_column(row, "product_id"), kItemLabel, "product_id");
  // create always stores an empty sku, so this is '' for every line written here.
  i.sku = read_text_column(row, "sku");
  i.quantity = parse_decimal_text(read_text_column(row, "quantity"), kItemLabel, "quantity");
  i.unit_cost = parse_decimal_text(read_text_column(row, "unit_cost"), kItemLabel, "unit_cost");
  i.reason = parse_enum_column<core::VendorReturnReason>(read_text_column(row, "reason"),
                                                         kItemLabel, "reason");
  return i;
}

core::VendorReturn VendorReturnRepository::create(const core::CreateVendorReturn& in) {
  // A return with no lines is refused before any database work.
  if (in.items.empty()) {
    throw CommerceError::validation_error("a vendor return requires at least one item");
  }
  // Every value a reader computes from the stored lines must fit the decimal range.
  core::with_decimal_errors([&] {
    // The sum is thrown away; the loop only makes with_decimal_errors raise its error when a
    // product or the running total leaves the decimal range.
    base::Decimal sum;
    for (const auto& item : in.items) sum = sum + item.quantity * item.unit_cost;
  });
  const std::string id = base::Uuid::new_v4().to_string();
  // The number is "VR-" plus the first 8 characters of the id's text, so an id whose text starts
  // with 3f2a9c1e gets VR-3f2a9c1e.
  const std::string number = "VR-" + id.substr(0, 8);
  // One instant serves as both created_at and updated_at.
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // New returns always start as 'draft' with credit_generated 0 and processed_at NULL, and
    // currency falls back to "USD" when the input names none.
    execute(conn,
            "INSERT INTO vendor_returns (id, number, supplier_id, purchase_order_id, status, "
            "currency, credit_generated, notes, processed_at, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, 'draft', ?, 0, ?, NULL, ?, ?)",
            {id, number, uuid_param(in.supplier_id), optional_uuid_param(in.purchase_order_id),
             std::string(in.currency ? in.currency->text() : "USD"),
             optional_text_param(in.notes), now, now});
    // Each line gets a fresh uuid and an empty sku, so the sku-then-rowid order in kItemOrder
    // reduces to insertion order.
    for (const auto& item : in.items) {
      execute(conn,
              "INSERT INTO vendor_return_items (id, vendor_return_id, product_id, sku, quantity, "
              "unit_cost, reason) VALUES (?, ?, ?, '', ?, ?, ?)",
              {uuid_param(base::Uuid::new_v4()), id, uuid_param(item.product_id),
               decimal_param(item.quantity), decimal_param(item.unit_cost),
               enum_param(item.reason)});
    }
    // Reading back inside the transaction returns exactly what was stored, with lines in
    // kItemOrder.
    return load_or_not_found(conn, id);
  });
}

std::optional<core::VendorReturn> VendorReturnRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  // Returns nullopt when no header matches the id.
  return mapped([&] { return load(*conn, id.to_string()); });
}

std::vector<core::VendorReturn> VendorReturnRepository::list(const core::VendorReturnFilter& f) {
  // "WHERE 1=1" lets each optional condition begin with AND.
  std::string sql = "SELECT * FROM vendor_returns WHERE 1=1";
  std::vector<SqlParam> params;
  if (f.supplier_id) {
    sql += " AND supplier_id = ?";
    params.push_back(uuid_param(*f.supplier_id));
  }
  if (f.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*f.status));
  }
  sql += " ORDER BY created_at DESC";
  // Limit and offset page the headers only; every line of each returned header is still fetched.
  append_limit_offset(sql, f.limit, f.offset);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<core::VendorReturn> out;
    {
      auto st = conn->prepare(sql);
      st.bind_all(params);
      while (st.step()) out.push_back(read_vendor_return_row(st));
    }
    // Lines are grouped by the text of their return id; because each query is ordered by
    // kItemOrder, each group keeps that order.
    std::unordered_map<std::string, std::vector<core::VendorReturnItem>> items;
    for (std::size_t start = 0; start < out.size(); start += kChunk) {
      // The last chunk takes what is left, for example 200 when 1,000 of 1,200 headers are already
      // done.
      const std::size_t n = std::min(kChunk, out.size() - start);
      std::vector<SqlParam> ids;
      for (std::size_t i = start; i < start + n; ++i) ids.push_back(uuid_param(out[i].id));
      auto st = conn->prepare("SELECT * FROM vendor_return_items WHERE vendor_return_id IN (" +
                              sql_placeholders(n) + ")" + std::string(kItemOrder));
      st.bind_all(ids);
      while (st.step()) {
        auto item = read_vendor_return_item_row(st);
        items[item.vendor_return_id.to_string()].push_back(std::move(item));
      }
    }
    // Returns with no lines keep an empty items vector.
    for (auto& r : out) {
      auto it = items.find(r.id.to_string());
      if (it != items.end()) r.items = std::move(it->second);
    }
    return out;
  });
}

namespace {

// Reads the status, refuses with `refusal` unless `allowed`, writes `sql` (now…, id) and reads
// the return back, all in one write transaction.
template <class Allowed>
core::VendorReturn transition(ConnectionPool& pool, const base::Uuid& id,
                              const base::Clock& clock, Allowed&& allowed,
                              std::string_view refusal, std::string_view sql,
                              std::vector<SqlParam> params) {
  const std::string id_text = id.to_string();
  const std::string now = datetime_to_rfc3339(clock.now());
  // Each null parameter becomes the one formatted instant, so process's {flag, null, null} binds
  // as {flag, now, now}.
  for (auto& p : params) {
    if (std::holds_alternative<std::nullptr_t>(p)) p = now;
  }
  // The id goes last because every transition UPDATE ends with "WHERE id = ?".
  params.push_back(id_text);
  return with_write_transaction(pool, [&](Connection& conn) {
    std::string text;
    {
      // The status is read inside the same write transaction as the UPDATE, so the check and the
      // write see the same row.
      auto st = conn.prepare("SELECT status FROM vendor_returns WHERE id = ?");
      st.bind_text(1, id_text);
      if (!st.step()) throw CommerceError::not_found();
      text = read_text_column(st, "status");
    }
    const auto status = parse_enum_column<VendorReturnStatus>(text, kLabel, "status");
    // A refused transition raises a conflict that carries the caller's refusal text.
    if (!allowed(status)) throw CommerceError::conflict(std::string(refusal));
    execute(conn, sql, params);
    return load_or_not_found(conn, id_text);
  });
}

}  // namespace

// In the parameter lists below a null stands for the operation's one instant.
core::VendorReturn VendorReturnRepository::submit(const base::Uuid& id) {
  // Only draft moves to pending.
  return transition(
      *pool_, id, *clock_, [](VendorReturnStatus s) { return s == VendorReturnStatus::kDraft; },
      "only draft vendor returns can be submitted",
      "UPDATE vendor_returns SET status = 'pending', updated_at = ? WHERE id = ?", {nullptr});
}

// Draft or pending moves to processed; processed_at and updated_at get the same instant, and
// credit_generated stores the flag.
core::VendorReturn VendorReturnRepository::process(const base::Uuid& id, bool generate_credit) {
  return transition(
      *pool_, id, *clock_,
      [](VendorReturnStatus s) {
        return s == VendorReturnStatus::kDraft || s == VendorReturnStatus::kPending;
      },
      "vendor return is already in a terminal state",
      "UPDATE vendor_returns SET status = 'processed', credit_generated = ?, processed_at = ?, "
      "updated_at = ? WHERE id = ?",
      {bool_param(generate_credit), nullptr, nullptr});
}

// Every status except processed may be cancelled, including an already cancelled return, which
// gets a new updated_at.
core::VendorReturn VendorReturnRepository::cancel(const base::Uuid& id) {
  return transition(
      *pool_, id, *clock_,
      [](VendorReturnStatus s) { return s != VendorReturnStatus::kProcessed; },
      "processed vendor returns cannot be cancelled",
      "UPDATE vendor_returns SET status = 'cancelled', updated_at = ? WHERE id = ?", {nullptr});
}

}  // namespace veltrane::db
