/*
 * Stores supplier payment obligations: each write runs in a write transaction and then re-reads
 * the row through query_row, so callers always get the stored state back, while reads map rows
 * with read_payment_obligation_row. An obligation starts pending with nothing paid, moves to
 * partially paid or paid as record_payment adds amounts, can be set to any status directly, and
 * collects linked bill ids in a JSON list. The dashboard totals open balances and picks out the
 * overdue ones.
 */
#include "db/repos/payment_obligations.h"

#include <string>

#include "core/decimal_guard.h"
#include "core/enums/enum_text.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {

using core::CommerceError;
using core::PaymentObligationStatus;

namespace {

// Entity name passed to every column parser so conversion errors say which table failed.
constexpr std::string_view kLabel = "payment_obligation";

// Missing rows raise not_found, which is what an unknown id gives after an update that matched
// nothing.
core::PaymentObligation query_row(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM payment_obligations WHERE id = ?");
  st.bind_text(1, id);
  if (!st.step()) throw CommerceError::not_found();
  return read_payment_obligation_row(st);
}

// The balance is floored at zero, so an obligation overpaid as 100 owed and 120 paid reports 0
// rather than -20.
base::Decimal outstanding(const core::PaymentObligation& o) {
  const base::Decimal rest = core::with_decimal_errors([&] { return o.amount - o.amount_paid; });
  return rest < base::Decimal() ? base::Decimal() : rest;
}

}  // namespace

// Each column is parsed strictly and any bad text throws a conversion error naming the column;
// purchase_order_id and notes may be NULL, and linked_bill_ids is a JSON list of UUIDs.
core::PaymentObligation read_payment_obligation_row(const Statement& row) {
  core::PaymentObligation o;
  o.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  o.number = read_text_column(row, "number");
  o.supplier_id = parse_uuid_text(read_text_column(row, "supplier_id"), kLabel, "supplier_id");
  o.purchase_order_id = parse_optional_uuid_text(read_optional_text_column(row, "purchase_order_id"),
                                                 kLabel, "purchase_order_id");
  o.amount = parse_decimal_text(read_text_column(row, "amount"), kLabel, "amount");
  o.amount_paid = parse_decimal_text(read_text_column(row, "amount_paid"), kLabel, "amount_paid");
  o.currency = parse_currency_code_text(read_text_column(row, "currency"), kLabel);
  o.due_date = parse_date_column(read_text_column(row, "due_date"), kLabel, "due_date");
  o.status = parse_enum_column<PaymentObligationStatus>(read_text_column(row, "status"), kLabel,
                                                        "status");
  o.linked_bill_ids =
      parse_uuid_list_json(read_text_column(row, "linked_bill_ids"), kLabel, "linked_bill_ids");
  o.notes = read_optional_text_column(row, "notes");
  o.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  o.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return o;
}

core::PaymentObligation PaymentObligationRepository::create(
    const core::CreatePaymentObligation& in) {
  // Written as a negated greater-than so zero and negative amounts are both rejected.
  if (!(in.amount > base::Decimal())) {
    throw CommerceError::validation_error("payment obligation amount must be positive");
  }
  const std::string id = base::Uuid::new_v4().to_string();
  // The number is the first eight characters of the new id, so an id beginning 3f2a9c1e gets
  // number OBL-3f2a9c1e.
  const std::string number = "OBL-" + id.substr(0, 8);
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // New rows get amount_paid '0', status pending and an empty bill list; with no currency given,
    // USD is stored.
    execute(conn,
            "INSERT INTO payment_obligations (id, number, supplier_id, purchase_order_id, amount, "
            "amount_paid, currency, due_date, status, linked_bill_ids, notes, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, ?, '0', ?, ?, 'pending', '[]', ?, ?, ?)",
            {id, number, uuid_param(in.supplier_id), optional_uuid_param(in.purchase_order_id),
             decimal_param(in.amount), std::string(in.currency ? in.currency->text() : "USD"),
             in.due_date.to_string(), optional_text_param(in.notes), now, now});
    return query_row(conn, id);
  });
}

std::optional<core::PaymentObligation> PaymentObligationRepository::get(const base::Uuid& id) {
  return find_by_id(*pool_, "payment_obligations", id, read_payment_obligation_row);
}

std::vector<core::PaymentObligation> PaymentObligationRepository::list(
    const core::PaymentObligationFilter& f) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // The always-true clause lets each optional filter append its own AND condition.
    ListQuery query("SELECT * FROM payment_obligations WHERE 1=1");
    query.where_if("supplier_id", f.supplier_id);
    query.where_if("status", f.status);
    // The due date bound is inclusive, and results come out earliest due first with the filter's
    // limit and offset.
    if (f.due_before) query.condition(" AND due_date <= ?", {f.due_before->to_string()});
    return query.run(*conn, "due_date ASC", f.limit, f.offset, read_payment_obligation_row);
  });
}

core::PaymentObligation PaymentObligationRepository::record_payment(const base::Uuid& id,
                                                                    const base::Decimal& amount) {
  if (!(amount > base::Decimal())) {
    throw CommerceError::validation_error("payment amount must be positive");
  }
  const std::string id_text = id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    const core::PaymentObligation o = query_row(conn, id_text);
    // Reading inside the transaction keeps the balance check and the write consistent with each
    // other.
    if (o.status == PaymentObligationStatus::kCancelled) {
      throw CommerceError::conflict("cannot pay a cancelled obligation");
    }
    const base::Decimal balance = outstanding(o);
    // For 100 owed with 40 paid the balance is 60, so a payment of 70 fails here; once fully paid
    // the balance is 0 and every further payment fails.
    if (amount > balance) {
      throw CommerceError::validation_error("payment " + amount.to_string() +
                                            " exceeds outstanding balance " +
                                            balance.to_string());
    }
    const base::Decimal paid = core::with_decimal_errors([&] { return o.amount_paid + amount; });
    // Continuing the example, paying 60 brings paid to 100 and the status to paid, while paying 20
    // gives 60 and partially paid.
    const auto status =
        paid >= o.amount ? PaymentObligationStatus::kPaid : PaymentObligationStatus::kPartiallyPaid;
    execute(conn,
            "UPDATE payment_obligations SET amount_paid = ?, status = ?, updated_at = ? "
            "WHERE id = ?",
            {decimal_param(paid), enum_param(status), now, id_text});
    return query_row(conn, id_text);
  });
}

core::PaymentObligation PaymentObligationRepository::set_status(const base::Uuid& id,
                                                                PaymentObligationStatus status) {
  const std::string id_text = id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  // The given status is written as is, with no check against the current one; an unknown id
  // updates nothing and the re-read raises not_found.
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn, "UPDATE payment_obligations SET status = ?, updated_at = ? WHERE id = ?",
            {enum_param(status), now, id_text});
    return query_row(conn, id_text);
  });
}

core::PaymentObligation PaymentObligationRepository::link_bill(const base::Uuid& id,
                                                               const base::Uuid& bill_id) {
  const std::string id_text = id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    std::string stored;
    {
      auto st = conn.prepare("SELECT linked_bill_ids FROM payment_obligations WHERE id = ?");
      st.bind_text(1, id_text);
      if (!st.step()) throw CommerceError::not_found();
      stored = read_text_column(st, "linked_bill_ids");
    }
    std::vector<base::Uuid> bills = parse_uuid_list_json(stored, kLabel, "linked_bill_ids");
    // A bill already linked is not added twice, yet updated_at still changes.
    if (std::find(bills.begin(), bills.end(), bill_id) == bills.end()) bills.push_back(bill_id);
    execute(conn, "UPDATE payment_obligations SET linked_bill_ids = ?, updated_at = ? WHERE id = ?",
            {uuid_list_to_json(bills), now, id_text});
    return query_row(conn, id_text);
  });
}

// Open means pending, scheduled or partially paid; paid and cancelled obligations are left out
// entirely.
core::PaymentObligationDashboard PaymentObligationRepository::dashboard(const base::Date& today) {
  // Every open obligation counts, however many there are: the rows are read to the end.
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(
        "SELECT * FROM payment_obligations WHERE status IN (?, ?, ?)");
    const SqlParam params[] = {enum_param(PaymentObligationStatus::kPending),
                               enum_param(PaymentObligationStatus::kScheduled),
                               enum_param(PaymentObligationStatus::kPartiallyPaid)};
    st.bind_all(params);
    core::PaymentObligationDashboard d;
    // Decimal failures during the sums are handled once for the whole loop rather than per row.
    core::with_decimal_errors([&] {
      while (st.step()) {
        const core::PaymentObligation o = read_payment_obligation_row(st);
        const base::Decimal balance = outstanding(o);
        ++d.open_count;
        d.total_outstanding = d.total_outstanding + balance;
        // Overdue needs a positive balance and a due date strictly before today, so for today 10
        // June an obligation due 9 June with 50 left counts, one due 10 June does not, and a fully
        // covered one adds nothing.
        if (balance > base::Decimal() && o.due_date < today) {
          ++d.overdue_count;
          d.overdue_amount = d.overdue_amount + balance;
        }
      }
    });
    return d;
  });
}

}  // namespace veltrane::db
