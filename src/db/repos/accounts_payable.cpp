/*
 * Stores accounts payable in SQL tables: bills with their line items, supplier payments split into
 * per-bill allocations, payment runs that group bills, and aging figures over open bills. A bill's
 * subtotal, tax, total, paid and due figures are never taken from callers; recalculate_bill_totals
 * rebuilds them from the bill's items and from allocations of payments that are neither voided nor
 * failed. Creating or voiding a payment writes or deletes allocations and then calls
 * settle_bill_status for each affected bill, all inside one write transaction, so figures and
 * status move together. Single-statement reads and updates take a pooled connection and run inside
 * mapped. Decimal sums run inside exact so an overflow stops the operation.
 */
#include "db/repos/accounts_payable.h"

#include <algorithm>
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
using core::BillStatus;
using core::CommerceError;

// Record names handed to the parsers beside each column name, so a bad value is reported against
// its record and column.
constexpr std::string_view kBill = "bill";
constexpr std::string_view kBillItem = "bill_item";
constexpr std::string_view kBillPayment = "bill_payment";
constexpr std::string_view kAllocation = "payment_allocation";
constexpr std::string_view kRun = "payment_run";

// Starts with " AND " so it can be appended to any WHERE clause; a bill counts as open in every
// status except paid and cancelled.
constexpr std::string_view kOpenBills = " AND status NOT IN ('paid', 'cancelled')";

// Reads the column as text and parses it as a decimal, passing the record and column names to the
// parser.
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

// Steps the statement until it has no more rows, converting each row with read; an empty result
// gives an empty vector.
template <class T, class Read>
std::vector<T> read_all(Statement& st, Read&& read) {
  std::vector<T> out;
  while (st.step()) out.push_back(read(st));
  return out;
}

// Decimal arithmetic whose overflow ends the operation with ValidationError
// "Decimal overflow" before anything is written or while a transaction can still undo it.
template <class Body>
decltype(auto) exact(Body&& body) {
  return core::with_decimal_errors(std::forward<Body>(body));
}

// Binds the id as its text form; a missing row gives nullopt rather than an error.
std::optional<core::Bill> find_bill(Connection& conn, const base::Uuid& id) {
  auto st = conn.prepare("SELECT * FROM ap_bills WHERE id = ?1");
  st.bind_text(1, id.to_string());
  if (!st.step()) return std::nullopt;
  return read_bill_row(st);
}

// Used after a write on the same connection: if the row is not found, the write is treated as
// failed and the failure text becomes a database_error.
core::Bill reread_bill(Connection& conn, const base::Uuid& id, const char* failure) {
  auto bill = find_bill(conn, id);
  if (!bill) throw CommerceError::database_error(failure);
  return std::move(*bill);
}

std::optional<core::BillPayment> find_payment(Connection& conn, const base::Uuid& id) {
  auto st = conn.prepare("SELECT * FROM ap_payments WHERE id = ?1");
  st.bind_text(1, id.to_string());
  if (!st.step()) return std::nullopt;
  return read_bill_payment_row(st);
}

std::optional<core::PaymentRun> find_run(Connection& conn, const base::Uuid& id) {
  auto st = conn.prepare("SELECT * FROM ap_payment_runs WHERE id = ?1");
  st.bind_text(1, id.to_string());
  if (!st.step()) return std::nullopt;
  return read_payment_run_row(st);
}

core::BillItem insert_bill_item(Connection& conn, const base::Uuid& bill_id,
                                const core::CreateBillItem& input, const base::Timestamp& now) {
  // The products come first, so an amount out of range stores nothing.
  const core::BillLineValues v = exact([&] { return core::bill_line_values(input); });
  // The item id is made here, so the row can be read back by it after the insert.
  const base::Uuid id = base::Uuid::new_v4();
  const int64_t line_number = query_int64(
      conn, "SELECT COALESCE(MAX(line_number), 0) + 1 FROM ap_bill_items WHERE bill_id = ?1",
      {uuid_param(bill_id)});
  execute(conn,
          "INSERT INTO ap_bill_items (id, bill_id, line_number, description, account_code, "
          "quantity, unit_price, amount, tax_rate, tax_amount, po_line_id, created_at) VALUES "
          "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
          {uuid_param(id), uuid_param(bill_id), int_param(checked_int32(line_number, 0)),
           text_param(input.description), optional_text_param(input.account_code),
           decimal_param(v.quantity), decimal_param(v.unit_price), decimal_param(v.amount),
           optional_decimal_param(v.tax_rate), decimal_param(v.tax_amount),
           optional_uuid_param(input.po_line_id), timestamp_param(now)});
  // Reading the row back returns the values as stored rather than as computed in memory.
  auto st = conn.prepare("SELECT * FROM ap_bill_items WHERE id = ?1");
  st.bind_text(1, id.to_string());
  if (!st.step()) throw CommerceError::database_error("Failed to create bill item");
  core::BillItem item = read_bill_item_row(st);
  // Bill figures follow every item insert, so a bill is never left with totals that ignore a line
  // it holds.
  recalculate_bill_totals(conn, bill_id);
  return item;
}

// The status a bill takes after its allocations changed.
BillStatus status_after_payment(const core::Bill& bill, bool voided) {
  // Checked in order: with amount_due 0 (or below) the bill is paid; with 40 due and 60 paid it is
  // partially paid; with nothing paid a new payment keeps the current status, while a voided
  // payment leaves an overdue bill overdue and sends any other status back to approved.
  if (bill.amount_due <= Decimal()) return BillStatus::kPaid;
  if (bill.amount_paid > Decimal()) return BillStatus::kPartiallyPaid;
  if (!voided) return bill.status;
  return bill.status == BillStatus::kOverdue ? BillStatus::kOverdue : BillStatus::kApproved;
}

void settle_bill_status(Connection& conn, const base::Uuid& bill_id, bool voided) {
  // Totals are rebuilt first, so the status below is chosen from figures that already include or
  // exclude the changed allocations.
  recalculate_bill_totals(conn, bill_id);
  auto bill = find_bill(conn, bill_id);
  if (!bill) throw CommerceError::not_found();
  execute(conn, "UPDATE ap_bills SET status = ?1 WHERE id = ?2",
          {enum_param(status_after_payment(*bill, voided)), uuid_param(bill_id)});
}

void append_paging(std::string& sql, std::optional<uint32_t> limit,
                   std::optional<uint32_t> offset) {
  // SQLite accepts OFFSET only after a LIMIT, so an offset without a limit uses LIMIT -1, meaning
  // no limit: offset 20 alone gives " LIMIT -1 OFFSET 20". The numbers are formatted into the
  // text, not bound.
  if (limit) {
    sql += " LIMIT " + std::to_string(*limit);
    if (offset) sql += " OFFSET " + std::to_string(*offset);
  } else if (offset) {
    sql += " LIMIT -1 OFFSET " + std::to_string(*offset);
  }
}

// Each condition uses a plain ? placeholder and pushes its parameter in the same order, so the two
// stay aligned; the SQL must already end in a WHERE clause such as "WHERE 1=1".
void append_payment_filters(std::string& sql, std::vector<SqlParam>& params,
                            const core::BillPaymentFilter& f) {
  if (f.supplier_id) {
    sql += " AND supplier_id = ?";
    params.push_back(uuid_param(*f.supplier_id));
  }
  if (f.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*f.status));
  }
  if (f.payment_method) {
    sql += " AND payment_method = ?";
    params.push_back(enum_param(*f.payment_method));
  }
  if (f.from_date) {
    sql += " AND payment_date >= ?";
    params.push_back(timestamp_param(*f.from_date));
  }
  if (f.to_date) {
    sql += " AND payment_date <= ?";
    params.push_back(timestamp_param(*f.to_date));
  }
}

// Filters by SQL where it can and by total amount in memory; the result is every matching bill
// ordered by due date, with no paging applied here.
std::vector<core::Bill> query_bills(ConnectionPool& pool, const core::BillFilter& f) {
  std::string sql = "SELECT * FROM ap_bills WHERE 1=1";
  std::vector<SqlParam> params;
  if (f.supplier_id) {
    sql += " AND supplier_id = ?";
    params.push_back(uuid_param(*f.supplier_id));
  }
  if (f.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*f.status));
  }
  if (f.purchase_order_id) {
    sql += " AND purchase_order_id = ?";
    params.push_back(uuid_param(*f.purchase_order_id));
  }
  // Overdue means a due date before SQLite's datetime('now'), the database clock rather than
  // clock_, and a bill that is still open.
  if (f.overdue_only) sql += " AND due_date < datetime('now')" + std::string(kOpenBills);
  if (f.bill_date_from) {
    sql += " AND bill_date >= ?";
    params.push_back(timestamp_param(*f.bill_date_from));
  }
  if (f.bill_date_to) {
    sql += " AND bill_date <= ?";
    params.push_back(timestamp_param(*f.bill_date_to));
  }
  sql += " ORDER BY due_date";
  PooledConnection conn = take_connection(pool);
  auto bills = mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    return read_all<core::Bill>(st, read_bill_row);
  });
  // The amount bounds are inclusive and applied after the query: with min 100 and max 500, totals
  // of 100 and 500 stay, 99.99 and 500.01 are dropped.
  std::erase_if(bills, [&](const core::Bill& b) {
    return (f.min_amount && b.total_amount < *f.min_amount) ||
           (f.max_amount && b.total_amount > *f.max_amount);
  });
  return bills;
}

// The open bills' due dates and amounts due, read with the aging labels.
template <class Each>
void for_open_bills(Connection& conn, std::string_view sql, std::span<const SqlParam> params,
                    Each&& each) {
  // Each open row is parsed into its due date and amount due and handed to each, in the order the
  // query returns them.
  mapped([&] {
    auto st = conn.prepare(sql);
    st.bind_all(params);
    while (st.step()) {
      const auto due = parse_datetime_field(read_text_column(st, "due_date"), "ap_bill",
                                            "due_date");
      const auto amount = parse_decimal_field(read_text_column(st, "amount_due"), "ap_bills",
                                              "amount_due");
      each(due, amount);
    }
  });
}

}  // namespace

// ---- Row readers -------------------------------------------------------------------

core::Bill read_bill_row(const Statement& row) {
  // Every column is read by name, so the statement must select all of them, as SELECT * does.
  core::Bill b;
  b.id = parse_uuid_text(read_text_column(row, "id"), kBill, "id");
  b.bill_number = read_text_column(row, "bill_number");
  b.supplier_id = parse_uuid_text(read_text_column(row, "supplier_id"), kBill, "supplier_id");
  b.supplier_name = read_optional_text_column(row, "supplier_name");
  b.purchase_order_id = optional_uuid_column(row, kBill, "purchase_order_id");
  b.status = parse_enum_column<BillStatus>(read_text_column(row, "status"), kBill, "status");
  b.bill_date = time_column(row, kBill, "bill_date");
  b.due_date = time_column(row, kBill, "due_date");
  b.payment_terms = read_optional_text_column(row, "payment_terms");
  b.subtotal = decimal_column(row, kBill, "subtotal");
  b.tax_amount = decimal_column(row, kBill, "tax_amount");
  b.shipping_amount = decimal_column(row, kBill, "shipping_amount");
  b.discount_amount = decimal_column(row, kBill, "discount_amount");
  b.total_amount = decimal_column(row, kBill, "total_amount");
  b.amount_paid = decimal_column(row, kBill, "amount_paid");
  b.amount_due = decimal_column(row, kBill, "amount_due");
  // The currency text is parsed into a currency code; only the record name is passed here.
  b.currency = parse_currency_code_text(read_text_column(row, "currency"), kBill);
  b.reference_number = read_optional_text_column(row, "reference_number");
  b.memo = read_optional_text_column(row, "memo");
  b.created_at = time_column(row, kBill, "created_at");
  b.updated_at = time_column(row, kBill, "updated_at");
  return b;
}

core::BillItem read_bill_item_row(const Statement& row) {
  core::BillItem i;
  i.id = parse_uuid_text(read_text_column(row, "id"), kBillItem, "id");
  i.bill_id = parse_uuid_text(read_text_column(row, "bill_id"), kBillItem, "bill_id");
  i.line_number = read_int32_column(row, "line_number");
  i.description = read_text_column(row, "description");
  i.account_code = read_optional_text_column(row, "account_code");
  i.quantity = decimal_column(row, kBillItem, "quantity");
  i.unit_price = decimal_column(row, kBillItem, "unit_price");
  i.amount = decimal_column(row, kBillItem, "amount");
  // A NULL tax rate stays an empty optional instead of becoming zero.
  i.tax_rate =
      parse_optional_decimal_text(read_optional_text_column(row, "tax_rate"), kBillItem, "tax_rate");
  i.tax_amount = decimal_column(row, kBillItem, "tax_amount");
  i.po_line_id = optional_uuid_column(row, kBillItem, "po_line_id");
  i.created_at = time_column(row, kBillItem, "created_at");
  return i;
}

core::BillPayment read_bill_payment_row(const Statement& row) {
  core::BillPayment p;
  p.id = parse_uuid_text(read_text_column(row, "id"), kBillPayment, "id");
  p.payment_number = read_text_column(row, "payment_number");
  p.supplier_id = parse_uuid_text(read_text_column(row, "supplier_id"), kBillPayment, "supplier_id");
  p.payment_date = time_column(row, kBillPayment, "payment_date");
  p.payment_method = parse_enum_column<core::PaymentMethodAP>(
      read_text_column(row, "payment_method"), kBillPayment, "payment_method");
  p.amount = decimal_column(row, kBillPayment, "amount");
  p.currency = parse_currency_code_text(read_text_column(row, "currency"), kBillPayment);
  p.reference_number = read_optional_text_column(row, "reference_number");
  p.bank_account = read_optional_text_column(row, "bank_account");
  p.check_number = read_optional_text_column(row, "check_number");
  p.memo = read_optional_text_column(row, "memo");
  p.status = parse_enum_column<core::PaymentStatusAP>(read_text_column(row, "status"),
                                                      kBillPayment, "status");
  p.created_at = time_column(row, kBillPayment, "created_at");
  p.updated_at = time_column(row, kBillPayment, "updated_at");
  return p;
}

core::PaymentRun read_payment_run_row(const Statement& row) {
  core::PaymentRun r;
  r.id = parse_uuid_text(read_text_column(row, "id"), kRun, "id");
  r.run_number = read_text_column(row, "run_number");
  r.status =
      parse_enum_column<core::PaymentRunStatus>(read_text_column(row, "status"), kRun, "status");
  r.payment_date = time_column(row, kRun, "payment_date");
  r.payment_method = parse_enum_column<core::PaymentMethodAP>(
      read_text_column(row, "payment_method"), kRun, "payment_method");
  r.total_amount = decimal_column(row, kRun, "total_amount");
  r.payment_count = read_int32_column(row, "payment_count");
  r.notes = read_optional_text_column(row, "notes");
  r.created_by = read_optional_text_column(row, "created_by");
  r.approved_by = read_optional_text_column(row, "approved_by");
  // Approval and processing times are optional, NULL until the run is approved or processed.
  r.approved_at = parse_optional_datetime_value(read_optional_text_column(row, "approved_at"),
                                                kRun, "approved_at");
  r.processed_at = parse_optional_datetime_value(read_optional_text_column(row, "processed_at"),
                                                 kRun, "processed_at");
  r.created_at = time_column(row, kRun, "created_at");
  r.updated_at = time_column(row, kRun, "updated_at");
  return r;
}

namespace {

// Reads an allocation row selected with exactly these five columns.
core::PaymentAllocation read_allocation_row(const Statement& row) {
  core::PaymentAllocation a;
  a.id = parse_uuid_field(read_text_column(row, "id"), kAllocation, "id");
  a.payment_id = parse_uuid_field(read_text_column(row, "payment_id"), kAllocation, "payment_id");
  a.bill_id = parse_uuid_field(read_text_column(row, "bill_id"), kAllocation, "bill_id");
  a.amount = parse_decimal_field(read_text_column(row, "amount"), kAllocation, "amount");
  a.created_at = parse_datetime_field(read_text_column(row, "created_at"), kAllocation,
                                      "created_at");
  return a;
}

// The exact sum of the first column's decimal texts; overflow is a DecimalError.
Decimal sum_column(Connection& conn, std::string_view sql, const base::Uuid& id,
                   std::string_view record, std::string_view column) {
  // Null rows are skipped; the column is read by the name SQLite reports for column 0. No rows
  // gives a zero sum.
  auto st = conn.prepare(sql);
  st.bind_text(1, id.to_string());
  Decimal sum;
  while (st.step()) {
    if (st.is_null(0)) continue;
    sum += parse_decimal_field(read_text_column(st, st.column_name(0)), record, column);
  }
  return sum;
}

// A bill's figures from its lines and from the allocations of payments that are neither
// voided nor failed, before the stored figures round them to four places.
struct BillFigures {
  Decimal subtotal;
  Decimal tax;
  Decimal total;
  Decimal paid;
};

// Item amounts and taxes are summed into subtotal and tax, and total is their sum: items of 100
// with tax 8.25 and 50 with tax 4.125 give subtotal 150, tax 12.375, total 162.375. Paid counts
// only allocations whose payment is neither voided nor failed.
BillFigures exact_bill_figures(Connection& conn, const base::Uuid& bill_id) {
  return exact([&] {
    BillFigures f;
    auto st = conn.prepare("SELECT amount, tax_amount FROM ap_bill_items WHERE bill_id = ?1");
    st.bind_text(1, bill_id.to_string());
    while (st.step()) {
      f.subtotal += parse_decimal_field(read_text_column(st, "amount"), "ap_bill_items", "amount");
      f.tax +=
          parse_decimal_field(read_text_column(st, "tax_amount"), "ap_bill_items", "tax_amount");
    }
    f.total = f.subtotal + f.tax;
    // The join on payment status means a voided or failed payment stops counting toward paid even
    // while its allocations remain.
    f.paid = sum_column(
        conn,
        "SELECT a.amount FROM ap_payment_allocations a JOIN ap_payments p ON p.id = a.payment_id "
        "WHERE a.bill_id = ?1 AND p.status NOT IN ('voided', 'failed')",
        bill_id, "ap_payment_allocations", "amount");
    return f;
  });
}

}  // namespace

void recalculate_bill_totals(Connection& conn, const base::Uuid& bill_id) {
  // Works from the unrounded figures, so amount_due is the rounding of total minus paid, not the
  // difference of two rounded figures.
  const BillFigures f = exact_bill_figures(conn, bill_id);
  // Only the five figures are written; shipping_amount and discount_amount are neither counted in
  // the total nor changed here.
  exact([&] {
    execute(conn,
            "UPDATE ap_bills SET subtotal = ?1, tax_amount = ?2, total_amount = ?3, "
            "amount_paid = ?4, amount_due = ?5 WHERE id = ?6",
            {decimal_param(core::round_bill_amount(f.subtotal)),
             decimal_param(core::round_bill_amount(f.tax)),
             decimal_param(core::round_bill_amount(f.total)),
             decimal_param(core::round_bill_amount(f.paid)),
             decimal_param(core::round_bill_amount(f.total - f.paid)), uuid_param(bill_id)});
  });
}

// ---- Bills -------------------------------------------------------------------------

core::Bill AccountsPayableRepository::create_bill(const core::CreateBill& input) {
  // Time and id are taken once, so the bill, its items and both timestamps share them.
  const base::Timestamp now = clock_->now();
  const base::Uuid id = base::Uuid::new_v4();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // insert_numbered receives the caller's bill_number and a generator built on
    // core::bill_number, and runs the insert with the number it settles on.
    insert_numbered(
        "ap_bills.bill_number", input.bill_number, [&] { return core::bill_number(*clock_); },
        [&](const std::string& number) {
          // A new bill starts as draft; bill_date falls back to now and currency to USD, and
          // created_at and updated_at share parameter 12. Money figures are not inserted; they
          // come from the recalculation below.
          execute(conn,
                  "INSERT INTO ap_bills (id, bill_number, supplier_id, purchase_order_id, status, "
                  "bill_date, due_date, payment_terms, currency, reference_number, memo, "
                  "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                  "?12, ?12)",
                  {uuid_param(id), text_param(number), uuid_param(input.supplier_id),
                   optional_uuid_param(input.purchase_order_id), enum_param(BillStatus::kDraft),
                   timestamp_param(input.bill_date.value_or(now)), timestamp_param(input.due_date),
                   optional_text_param(input.payment_terms),
                   text_param(input.currency ? input.currency->text() : "USD"),
                   optional_text_param(input.reference_number), optional_text_param(input.memo),
                   timestamp_param(now)});
        });
    // Items share the bill's timestamp, and each insert recalculates the bill.
    for (const auto& item : input.items) insert_bill_item(conn, id, item, now);
    // Recalculating once more sets the figures even when the bill has no items, in which case all
    // of them become zero.
    recalculate_bill_totals(conn, id);
    // Read back inside the transaction, so a bill that cannot be read back rolls the whole
    // creation back.
    return reread_bill(conn, id, "Failed to create bill");
  });
}

std::optional<core::Bill> AccountsPayableRepository::get_bill(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_bill(*conn, id); });
}

std::optional<core::Bill> AccountsPayableRepository::get_bill_by_number(
    const std::string& number) {
  // Looks the bill up by its number instead of its id.
  return find_one(*pool_, "SELECT * FROM ap_bills WHERE bill_number = ?1", number, read_bill_row);
}

core::Bill AccountsPayableRepository::update_bill(const base::Uuid& id,
                                                  const core::UpdateBill& input) {
  // Reads and writes on one connection without a transaction.
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto bill = find_bill(*conn, id);
    if (!bill) throw CommerceError::not_found();
    // Each absent field keeps the stored value, so this update cannot clear a field back to NULL.
    execute(*conn,
            "UPDATE ap_bills SET due_date = ?1, payment_terms = ?2, reference_number = ?3, "
            "memo = ?4 WHERE id = ?5",
            {timestamp_param(input.due_date.value_or(bill->due_date)),
             optional_text_param(input.payment_terms ? input.payment_terms : bill->payment_terms),
             optional_text_param(input.reference_number ? input.reference_number
                                                        : bill->reference_number),
             optional_text_param(input.memo ? input.memo : bill->memo), uuid_param(id)});
    return reread_bill(*conn, id, "Failed to update bill");
  });
}

std::vector<core::Bill> AccountsPayableRepository::list_bills(const core::BillFilter& filter) {
  // The query returns every match; paging happens in memory so it counts only bills that passed
  // the amount filter.
  auto bills = query_bills(*pool_, filter);
  // The skip is clamped to the list size so the erase stays in range: offset 5 with limit 10 on 12
  // bills returns bills 6 to 12.
  const std::size_t skip = std::min<std::size_t>(filter.offset.value_or(0), bills.size());
  bills.erase(bills.begin(), bills.begin() + static_cast<std::ptrdiff_t>(skip));
  if (filter.limit && bills.size() > *filter.limit) bills.resize(*filter.limit);
  return bills;
}

// Only a draft bill can be deleted; a missing bill is not_found and any other status a validation
// error.
void AccountsPayableRepository::delete_bill(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    auto bill = find_bill(*conn, id);
    if (!bill) throw CommerceError::not_found();
    if (bill->status != BillStatus::kDraft) {
      throw CommerceError::validation_error("Can only delete draft bills");
    }
    execute(*conn, "DELETE FROM ap_bills WHERE id = ?1", {uuid_param(id)});
  });
}

core::Bill AccountsPayableRepository::approve_bill(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // The status condition makes this a no-op for bills outside draft and pending; the reread then
    // returns the unchanged bill without an error.
    execute(*conn, "UPDATE ap_bills SET status = ?1 WHERE id = ?2 AND status IN ('draft', 'pending')",
            {enum_param(BillStatus::kApproved), uuid_param(id)});
    return reread_bill(*conn, id, "Failed to approve bill");
  });
}

// Sets the status whatever the current one is, then rereads; a missing bill surfaces as a
// database_error with the failure text.
core::Bill AccountsPayableRepository::set_bill_status(const base::Uuid& id, BillStatus status,
                                                      const char* failure) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    execute(*conn, "UPDATE ap_bills SET status = ?1 WHERE id = ?2",
            {enum_param(status), uuid_param(id)});
    return reread_bill(*conn, id, failure);
  });
}

core::Bill AccountsPayableRepository::cancel_bill(const base::Uuid& id) {
  return set_bill_status(id, BillStatus::kCancelled, "Failed to cancel bill");
}

core::Bill AccountsPayableRepository::dispute_bill(const base::Uuid& id) {
  return set_bill_status(id, BillStatus::kDisputed, "Failed to dispute bill");
}

std::vector<core::BillItem> AccountsPayableRepository::get_bill_items(const base::Uuid& bill_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Items come back in line-number order.
    auto st = conn->prepare("SELECT * FROM ap_bill_items WHERE bill_id = ?1 ORDER BY line_number");
    st.bind_text(1, bill_id.to_string());
    return read_all<core::BillItem>(st, read_bill_item_row);
  });
}

core::BillItem AccountsPayableRepository::add_bill_item(const base::Uuid& bill_id,
                                                        const core::CreateBillItem& input) {
  const base::Timestamp now = clock_->now();
  // The item insert and the recalculation run in one write transaction, so the line number and the
  // new totals come from the same state.
  return with_write_transaction(
      *pool_, [&](Connection& conn) { return insert_bill_item(conn, bill_id, input, now); });
}

// The item's bill id is read before the delete, since the row is gone afterwards and the bill's
// totals still need rebuilding.
void AccountsPayableRepository::delete_bill_item(const base::Uuid& item_id) {
  with_write_transaction(*pool_, [&](Connection& conn) {
    auto st = conn.prepare("SELECT bill_id FROM ap_bill_items WHERE id = ?1");
    st.bind_text(1, item_id.to_string());
    if (!st.step()) throw CommerceError::not_found();
    const std::string bill_text = read_text_column(st, "bill_id");
    // Resetting finishes the read statement before the delete runs on the same connection.
    st.reset();
    execute(conn, "DELETE FROM ap_bill_items WHERE id = ?1", {uuid_param(item_id)});
    // Line numbers of the remaining items are left as they are.
    recalculate_bill_totals(conn, parse_uuid_field(bill_text, kBillItem, "bill_id"));
  });
}

// Counts by running the full query, so the in-memory amount bounds apply; offset and limit do not.
uint64_t AccountsPayableRepository::count_bills(const core::BillFilter& filter) {
  return query_bills(*pool_, filter).size();
}

// A filter with only overdue_only set, so all overdue open bills come back with no paging.
std::vector<core::Bill> AccountsPayableRepository::get_overdue_bills() {
  core::BillFilter filter;
  filter.overdue_only = true;
  return list_bills(filter);
}

std::vector<core::Bill> AccountsPayableRepository::get_bills_due_within(int32_t days) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // The day count is joined into a modifier such as '+7 days'; with no lower bound on due_date,
    // bills already overdue are included.
    auto st = conn->prepare(
        "SELECT * FROM ap_bills WHERE due_date <= datetime('now', '+' || ?1 || ' days') AND "
        "status NOT IN ('paid', 'cancelled') ORDER BY due_date");
    st.bind_int64(1, days);
    return read_all<core::Bill>(st, read_bill_row);
  });
}

// ---- Supplier payments -------------------------------------------------------------

core::BillPayment AccountsPayableRepository::create_payment(const core::CreateBillPayment& input) {
  // Same path as pay_bill; only the message for an allocation above the amount due differs.
  return insert_payment(input, "Allocation amount exceeds bill amount due");
}

core::Bill AccountsPayableRepository::pay_bill(const core::PayBill& input) {
  // A one-bill payment whose single allocation is the full amount; date, reference and memo are
  // left unset, so the payment is dated when it is written.
  core::CreateBillPayment payment;
  payment.supplier_id = input.supplier_id;
  payment.amount = input.amount;
  payment.currency = input.currency;
  payment.payment_method = input.payment_method;
  payment.allocations.push_back(core::PaymentAllocationInput{input.bill_id, input.amount});
  payment.from_float = input.from_float;
  insert_payment(payment, "Payment amount exceeds bill amount due");
  // The bill is read after the payment's transaction has committed, with its new figures and
  // status.
  auto paid = get_bill(input.bill_id);
  if (!paid) throw CommerceError::not_found();
  return std::move(*paid);
}

core::BillPayment AccountsPayableRepository::insert_payment(const core::CreateBillPayment& input,
                                                            const char* exceeds_due) {
  // Amount and allocation checks run before any connection is taken, so bad input never opens a
  // transaction.
  if (input.amount <= Decimal()) {
    throw CommerceError::validation_error("Payment amount must be greater than zero");
  }
  if (input.allocations.empty()) {
    throw CommerceError::validation_error("At least one payment allocation is required");
  }
  const base::Uuid id = base::Uuid::new_v4();
  const std::string currency(input.currency ? input.currency->text() : std::string_view("USD"));

  // Per bill, in order of first appearance.
  std::vector<std::pair<base::Uuid, Decimal>> per_bill;
  exact([&] {
    Decimal total;
    for (const auto& a : input.allocations) {
      if (a.amount <= Decimal()) {
        throw CommerceError::validation_error("Allocation amount must be greater than zero");
      }
      total += a.amount;
      auto it = std::find_if(per_bill.begin(), per_bill.end(),
                             [&](const auto& p) { return p.first == a.bill_id; });
      if (it == per_bill.end()) {
        per_bill.emplace_back(a.bill_id, a.amount);
      } else {
        it->second += a.amount;
      }
    }
    // Compared exactly, with no rounding tolerance.
    if (total != input.amount) {
      throw CommerceError::validation_error("Payment amount must equal allocation total");
    }
  });

  with_write_transaction(*pool_, [&](Connection& conn) {
    // Read once the write lock is held: payments are dated in the order bills were paid down.
    const base::Timestamp now = clock_->now();
    // Bills whose float allocations stand for what is due: each takes that exact figure.
    std::vector<std::pair<base::Uuid, Decimal>> settled;
    // For every bill, in first-appearance order: it must exist, belong to the payment's supplier,
    // be approved, partially paid or overdue, take no more than is due, and share the payment's
    // currency. Any failure rolls back the whole payment.
    for (const auto& [bill_id, sum] : per_bill) {
      auto st = conn.prepare(
          "SELECT supplier_id, status, amount_due, currency FROM ap_bills WHERE id = ?1");
      st.bind_text(1, bill_id.to_string());
      if (!st.step()) throw CommerceError::not_found();
      const auto supplier =
          parse_uuid_field(read_text_column(st, "supplier_id"), kBill, "supplier_id");
      if (supplier != input.supplier_id) {
        throw CommerceError::validation_error(
            "Allocation bill supplier does not match payment supplier");
      }
      const std::string status_text = read_text_column(st, "status");
      // parse_enum reports failure through an empty value and an error text, so a stored status
      // that does not parse is a database_error, not a validation error.
      const auto status = core::parse_enum<BillStatus>(status_text);
      if (!status.value) {
        throw CommerceError::database_error("Invalid bill status '" + status_text +
                                            "' while creating payment: " + status.error);
      }
      if (*status.value != BillStatus::kApproved && *status.value != BillStatus::kPartiallyPaid &&
          *status.value != BillStatus::kOverdue) {
        throw CommerceError::validation_error("Bill is not in a payable status");
      }
      const Decimal due = parse_decimal_field(read_text_column(st, "amount_due"), kBill,
                                              "amount_due");
      const std::string bill_currency = read_text_column(st, "currency");
      // The row has been read; the statement is reset before more queries run on this connection.
      st.reset();
      // What is due to the last place, not the stored figure rounded to four: paying it makes
      // the allocations add up to the total exactly.
      const BillFigures f = exact_bill_figures(conn, bill_id);
      const Decimal exact_due = exact([&] { return f.total - f.paid; });
      // takes is what core::settling_amount gives for this bill's summed allocation, the
      // from_float flag and the exact due.
      const Decimal takes = core::settling_amount(sum, input.from_float, exact_due);
      // The stored due is rounded to four places, so the exact due can exceed it: an exact due of
      // 10.00004 is stored as 10.0000. A float payment taking exactly 10.00004 is allowed past the
      // check below; any other amount above the stored due is refused.
      const bool stands_for_due = input.from_float && takes == exact_due;
      if (takes > due && !stands_for_due) throw CommerceError::validation_error(exceeds_due);
      // Only bills whose taken amount differs from what the caller allocated are recorded as
      // settled.
      if (takes != sum) settled.emplace_back(bill_id, takes);
      if (bill_currency != currency) {
        throw CommerceError::validation_error(
            "Allocation bill currency does not match payment currency");
      }
    }
    // What is written: a settled bill takes one allocation of what is due, at its first.
    std::vector<core::PaymentAllocationInput> allocations;
    // Without settled bills the caller's allocations and amount are written unchanged.
    Decimal amount = input.amount;
    if (!settled.empty()) {
      amount = Decimal();
      // A settled bill's allocations collapse into one at its first appearance: A 30, B 20, A 10
      // with A taking 39.99995 become A 39.99995 and B 20.
      for (const auto& a : input.allocations) {
        auto it = std::find_if(settled.begin(), settled.end(),
                               [&](const auto& p) { return p.first == a.bill_id; });
        if (it == settled.end()) {
          allocations.push_back(a);
        } else if (std::none_of(allocations.begin(), allocations.end(),
                                [&](const auto& w) { return w.bill_id == a.bill_id; })) {
          allocations.push_back({a.bill_id, it->second});
        }
      }
      exact([&] {
        // The payment amount becomes the sum of what is written, 59.99995 in that example, so it
        // still equals its allocations.
        for (const auto& a : allocations) amount += a.amount;
      });
    }
    const auto& written = settled.empty() ? input.allocations : allocations;
    // The payment number comes from core::supplier_payment_number; a new payment is pending and is
    // dated now unless the caller gave a date.
    insert_numbered(
        "ap_payments.payment_number", [&] { return core::supplier_payment_number(*clock_); },
        [&](const std::string& number) {
          execute(
              conn,
              "INSERT INTO ap_payments (id, payment_number, supplier_id, payment_date, "
              "payment_method, amount, currency, reference_number, bank_account, check_number, "
              "memo, status, created_at, updated_at)\n"
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13)",
              {uuid_param(id), text_param(number), uuid_param(input.supplier_id),
               timestamp_param(input.payment_date.value_or(now)), enum_param(input.payment_method),
               decimal_param(amount), text_param(currency),
               optional_text_param(input.reference_number), optional_text_param(input.bank_account),
               optional_text_param(input.check_number), optional_text_param(input.memo),
               enum_param(core::PaymentStatusAP::kPending), timestamp_param(now)});
        });
    // Each allocation is inserted and its bill settled at once; a bill with two allocations is
    // settled twice, and the second pass sees both.
    for (const auto& a : written) {
      execute(conn,
              "INSERT INTO ap_payment_allocations (id, payment_id, bill_id, amount, created_at)\n"
              "VALUES (?1, ?2, ?3, ?4, ?5)",
              {uuid_param(base::Uuid::new_v4()), uuid_param(id), uuid_param(a.bill_id),
               decimal_param(a.amount), timestamp_param(now)});
      settle_bill_status(conn, a.bill_id, false);
    }
  });
  // Read back after the commit through get_payment, on a pooled connection.
  auto payment = get_payment(id);
  if (!payment) throw CommerceError::database_error("Failed to create payment");
  return std::move(*payment);
}

std::optional<core::BillPayment> AccountsPayableRepository::get_payment(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_payment(*conn, id); });
}

std::optional<core::BillPayment> AccountsPayableRepository::get_payment_by_number(
    const std::string& number) {
  return find_one(*pool_, "SELECT * FROM ap_payments WHERE payment_number = ?1", number,
                  read_bill_payment_row);
}

std::vector<core::BillPayment> AccountsPayableRepository::list_payments(
    const core::BillPaymentFilter& filter) {
  // Filters are bound as parameters; results are newest payment date first, with paging done in
  // SQL.
  std::string sql = "SELECT * FROM ap_payments WHERE 1=1";
  std::vector<SqlParam> params;
  append_payment_filters(sql, params, filter);
  sql += " ORDER BY payment_date DESC";
  append_paging(sql, filter.limit, filter.offset);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    return read_all<core::BillPayment>(st, read_bill_payment_row);
  });
}

core::BillPayment AccountsPayableRepository::void_payment(const base::Uuid& id) {
  with_write_transaction(*pool_, [&](Connection& conn) {
    // The status condition lets only one caller void a payment; changes() then tells an already
    // voided or missing payment apart from a real change.
    execute(conn, "UPDATE ap_payments SET status = ?1 WHERE id = ?2 AND status != ?1",
            {enum_param(core::PaymentStatusAP::kVoided), uuid_param(id)});
    if (conn.changes() == 0) {
      throw CommerceError::conflict("Payment not found or already voided");
    }
    // The allocations are read before they are deleted, because their bill ids say which bills
    // need settling.
    auto st = conn.prepare(
        "SELECT id, payment_id, bill_id, amount, created_at FROM ap_payment_allocations WHERE "
        "payment_id = ?1");
    st.bind_text(1, id.to_string());
    auto allocations = read_all<core::PaymentAllocation>(st, read_allocation_row);
    // Finishes the read before the delete on the same connection.
    st.reset();
    execute(conn, "DELETE FROM ap_payment_allocations WHERE payment_id = ?1", {uuid_param(id)});
    // With the allocations gone, each bill's paid figure drops back, and settling with voided set
    // returns an unpaid bill to approved or overdue.
    for (const auto& a : allocations) settle_bill_status(conn, a.bill_id, true);
  });
  auto payment = get_payment(id);
  if (!payment) throw CommerceError::database_error("Failed to void payment");
  return std::move(*payment);
}

core::BillPayment AccountsPayableRepository::clear_payment(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Sets cleared whatever the current status is; bill figures are not recalculated, since
    // cleared payments were already counted as paid.
    execute(*conn, "UPDATE ap_payments SET status = ?1 WHERE id = ?2",
            {enum_param(core::PaymentStatusAP::kCleared), uuid_param(id)});
    auto payment = find_payment(*conn, id);
    if (!payment) throw CommerceError::database_error("Failed to clear payment");
    return std::move(*payment);
  });
}

std::vector<core::PaymentAllocation> AccountsPayableRepository::get_payment_allocations(
    const base::Uuid& payment_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Every allocation of the payment, in the order SQLite returns them.
    auto st = conn->prepare(
        "SELECT id, payment_id, bill_id, amount, created_at FROM ap_payment_allocations WHERE "
        "payment_id = ?1");
    st.bind_text(1, payment_id.to_string());
    return read_all<core::PaymentAllocation>(st, read_allocation_row);
  });
}

std::vector<core::BillPayment> AccountsPayableRepository::get_payments_for_bill(
    const base::Uuid& bill_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Payments are found through their allocations to the bill, with no order given.
    auto st = conn->prepare(
        "SELECT p.* FROM ap_payments p\n"
        "JOIN ap_payment_allocations a ON p.id = a.payment_id\n"
        "WHERE a.bill_id = ?1");
    st.bind_text(1, bill_id.to_string());
    return read_all<core::BillPayment>(st, read_bill_payment_row);
  });
}

uint64_t AccountsPayableRepository::count_payments(const core::BillPaymentFilter& filter) {
  // Same filters as list_payments, counted in SQL, with no paging.
  std::string sql = "SELECT COUNT(*) FROM ap_payments WHERE 1=1";
  std::vector<SqlParam> params;
  append_payment_filters(sql, params, filter);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return static_cast<uint64_t>(query_int64(*conn, sql, params)); });
}

// ---- Payment runs ------------------------------------------------------------------

core::PaymentRun AccountsPayableRepository::create_payment_run(
    const core::CreatePaymentRun& input) {
  const base::Timestamp now = clock_->now();
  const base::Uuid id = base::Uuid::new_v4();
  // The count is the number of ids given, including ids that match no bill.
  const int32_t count = checked_int32(static_cast<int64_t>(input.bill_ids.size()), 0);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // The total sums the stored, rounded amount_due of each bill found; unknown ids add nothing,
    // and an id listed twice is counted twice.
    Decimal total = exact([&] {
      Decimal sum;
      for (const auto& bill_id : input.bill_ids) {
        if (auto bill = find_bill(conn, bill_id)) sum += bill->amount_due;
      }
      return sum;
    });
    // A new run is a draft with the number from core::payment_run_number; created_at and
    // updated_at share parameter 10.
    insert_numbered(
        "ap_payment_runs.run_number", [&] { return core::payment_run_number(*clock_); },
        [&](const std::string& number) {
          execute(
              conn,
              "INSERT INTO ap_payment_runs (id, run_number, status, payment_date, payment_method, "
              "total_amount, payment_count, notes, created_by, created_at, updated_at)\n"
              "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)",
              {uuid_param(id), text_param(number), enum_param(core::PaymentRunStatus::kDraft),
               timestamp_param(input.payment_date), enum_param(input.payment_method),
               decimal_param(total), int_param(count), optional_text_param(input.notes),
               optional_text_param(input.created_by), timestamp_param(now)});
        });
    // Links each given id to the run, in the caller's order.
    for (const auto& bill_id : input.bill_ids) {
      execute(conn, "INSERT INTO ap_payment_run_bills (run_id, bill_id) VALUES (?1, ?2)",
              {uuid_param(id), uuid_param(bill_id)});
    }
    auto run = find_run(conn, id);
    if (!run) throw CommerceError::database_error("Failed to create payment run");
    return std::move(*run);
  });
}

std::optional<core::PaymentRun> AccountsPayableRepository::get_payment_run(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_run(*conn, id); });
}

std::vector<core::PaymentRun> AccountsPayableRepository::list_payment_runs(
    const core::PaymentRunFilter& filter) {
  // Filters by status and payment date range, newest created first, with paging done in SQL.
  std::string sql = "SELECT * FROM ap_payment_runs WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*filter.status));
  }
  if (filter.payment_date_from) {
    sql += " AND payment_date >= ?";
    params.push_back(timestamp_param(*filter.payment_date_from));
  }
  if (filter.payment_date_to) {
    sql += " AND payment_date <= ?";
    params.push_back(timestamp_param(*filter.payment_date_to));
  }
  sql += " ORDER BY created_at DESC";
  append_paging(sql, filter.limit, filter.offset);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    return read_all<core::PaymentRun>(st, read_payment_run_row);
  });
}

// Runs the given update with no status precondition, so approving, processing or cancelling works
// from any run status. If the run is missing the update changes nothing and the reread throws a
// database_error with the failure text.
core::PaymentRun AccountsPayableRepository::change_run(const base::Uuid& id, std::string_view sql,
                                                       std::vector<SqlParam> params,
                                                       const char* failure) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    execute(*conn, sql, params);
    auto run = find_run(*conn, id);
    if (!run) throw CommerceError::database_error(failure);
    return std::move(*run);
  });
}

core::PaymentRun AccountsPayableRepository::approve_payment_run(const base::Uuid& id,
                                                                const std::string& approved_by) {
  // Approval time comes from clock_, the same clock used for creation.
  return change_run(id,
                    "UPDATE ap_payment_runs SET status = ?1, approved_by = ?2, approved_at = ?3 "
                    "WHERE id = ?4",
                    {enum_param(core::PaymentRunStatus::kApproved), text_param(approved_by),
                     timestamp_param(clock_->now()), uuid_param(id)},
                    "Failed to approve run");
}

core::PaymentRun AccountsPayableRepository::process_payment_run(const base::Uuid& id) {
  // Processing marks the run completed and stamps processed_at; it writes no payments and changes
  // no bills.
  return change_run(id, "UPDATE ap_payment_runs SET status = ?1, processed_at = ?2 WHERE id = ?3",
                    {enum_param(core::PaymentRunStatus::kCompleted),
                     timestamp_param(clock_->now()), uuid_param(id)},
                    "Failed to process run");
}

core::PaymentRun AccountsPayableRepository::cancel_payment_run(const base::Uuid& id) {
  return change_run(id, "UPDATE ap_payment_runs SET status = ?1 WHERE id = ?2",
                    {enum_param(core::PaymentRunStatus::kCancelled), uuid_param(id)},
                    "Failed to cancel run");
}

std::vector<core::Bill> AccountsPayableRepository::get_payment_run_bills(
    const base::Uuid& run_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // A run's bills are found through its link rows, with no order given.
    auto st = conn->prepare(
        "SELECT b.* FROM ap_bills b JOIN ap_payment_run_bills rb ON b.id = rb.bill_id WHERE "
        "rb.run_id = ?1");
    st.bind_text(1, run_id.to_string());
    return read_all<core::Bill>(st, read_bill_row);
  });
}

// ---- Aging and batches -------------------------------------------------------------

core::ApAgingSummary AccountsPayableRepository::get_aging_summary() {
  PooledConnection conn = take_connection(*pool_);
  // Ages are measured against clock_, unlike the overdue filter, which uses the database's clock.
  const base::Timestamp now = clock_->now();
  core::ApAgingSummary summary;
  exact([&] {
    for_open_bills(*conn,
                   "SELECT due_date, amount_due FROM ap_bills WHERE status NOT IN ('paid', "
                   "'cancelled')",
                   {}, [&](const base::Timestamp& due, const Decimal& amount) {
                     // Each open bill is placed in a bucket by its due date against now; the
                     // buckets are closed once every row has been added.
                     core::add_to_aging_bucket(summary, now, due, amount);
                   });
    core::close_aging_buckets(summary);
  });
  return summary;
}

std::optional<core::SupplierAging> AccountsPayableRepository::get_aging_by_supplier(
    const base::Uuid& supplier_id) {
  PooledConnection conn = take_connection(*pool_);
  const base::Timestamp now = clock_->now();
  // A supplier that does not exist gives nullopt, while a known supplier with no open bills gives
  // an aging of zeros.
  const bool known = mapped([&] {
    auto st = conn->prepare("SELECT id FROM suppliers WHERE id = ?1");
    st.bind_text(1, supplier_id.to_string());
    return st.step();
  });
  if (!known) return std::nullopt;
  core::SupplierAging aging;
  aging.supplier_id = supplier_id;
  const SqlParam params[] = {uuid_param(supplier_id)};
  exact([&] {
    for_open_bills(*conn,
                   "SELECT due_date, amount_due FROM ap_bills WHERE supplier_id = ?1 AND status "
                   "NOT IN ('paid', 'cancelled')",
                   params, [&](const base::Timestamp& due, const Decimal& amount) {
                     // Every open bill adds to outstanding and to the count; only a due date
                     // strictly before now adds to overdue.
                     aging.total_outstanding += amount;
                     if (due < now) aging.overdue_amount += amount;
                     ++aging.bill_count;
                   });
  });
  return aging;
}

Decimal AccountsPayableRepository::get_total_outstanding() {
  PooledConnection conn = take_connection(*pool_);
  // exact wraps the read, so an overflowing sum stops with the decimal error; a NULL or empty
  // amount_due is skipped.
  return exact([&] {
    return mapped([&] {
      auto st = conn->prepare(
          "SELECT amount_due FROM ap_bills WHERE status NOT IN ('paid', 'cancelled')");
      Decimal sum;
      while (st.step()) {
        auto text = read_optional_text_column(st, "amount_due");
        if (!text || text->empty()) continue;
        sum += parse_decimal_field(*text, "ap_bills", "amount_due");
      }
      return sum;
    });
  });
}

BatchResult<core::Bill> AccountsPayableRepository::create_bills_batch(
    const std::vector<core::CreateBill>& inputs) {
  BatchResult<core::Bill> result;
  // Each bill is created in its own transaction, so one failure does not undo the bills before it.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    try {
      result.add_success(create_bill(inputs[i]));
    } catch (const CommerceError& e) {
      // Only CommerceError is caught; the input's index is kept with the error so callers can
      // match failures to inputs.
      result.add_failure(e, i);
    }
  }
  return result;
}

std::vector<core::Bill> AccountsPayableRepository::get_bills_batch(
    const std::vector<base::Uuid>& ids) {
  std::vector<core::Bill> out;
  for (const auto& id : ids) {
    // Ids with no bill are skipped; found bills keep the order of the ids given.
    if (auto bill = get_bill(id)) out.push_back(std::move(*bill));
  }
  return out;
}

}  // namespace veltrane::db
