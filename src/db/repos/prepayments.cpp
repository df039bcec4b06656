/*
 * Keeps supplier prepayments as a balance: a row holds the paid amount and a remaining amount that
 * starts equal to it, with status 'open'. Applying and reversing go through the shared balance
 * helpers, which kTables points at these tables; each caller passes a lambda that checks the
 * prepayment's status before the balance moves. A refund takes the whole remaining balance. Every
 * write runs in a write transaction and re-reads the row through query_row on the same connection,
 * so the caller gets what was stored.
 */
#include "db/repos/prepayments.h"

#include <string>

#include "core/decimal_guard.h"
#include "core/enums/enum_text.h"
#include "db/repo_support.h"
#include "db/repos/balance_applications.h"
#include "db/statement_builders.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {

using core::CommerceError;
using core::PrepaymentStatus;

namespace {

constexpr std::string_view kLabel = "prepayment";
constexpr std::string_view kAppLabel = "prepayment_app";
// Tells the shared balance helpers which tables, foreign-key column and label to use; the lambda
// reads an application row's reversed flag, where any nonzero integer counts as reversed.
constexpr BalanceTables kTables{
    "prepayments", "prepayment_applications", "prepayment_id", kAppLabel,
    [](const Statement& row) { return read_integer_column(row, "reversed") != 0; }};

// Reads on the caller's connection, so inside a transaction it sees that transaction's own
// uncommitted writes; a missing id throws not_found rather than returning empty.
core::Prepayment query_row(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM prepayments WHERE id = ?");
  st.bind_text(1, id);
  if (!st.step()) throw CommerceError::not_found();
  return read_prepayment_row(st);
}

}  // namespace

// Turns a prepayments row into the model; the text columns for uuid, decimal, currency, enum and
// datetime are each parsed with kLabel and the column name passed along.
core::Prepayment read_prepayment_row(const Statement& row) {
  core::Prepayment p;
  p.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  p.number = read_text_column(row, "number");
  p.supplier_id = parse_uuid_text(read_text_column(row, "supplier_id"), kLabel, "supplier_id");
  p.amount = parse_decimal_text(read_text_column(row, "amount"), kLabel, "amount");
  p.remaining = parse_decimal_text(read_text_column(row, "remaining"), kLabel, "remaining");
  p.currency = parse_currency_code_text(read_text_column(row, "currency"), kLabel);
  p.status = parse_enum_column<PrepaymentStatus>(read_text_column(row, "status"), kLabel, "status");
  p.method = read_optional_text_column(row, "method");
  p.reference = read_optional_text_column(row, "reference");
  p.memo = read_optional_text_column(row, "memo");
  p.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  p.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return p;
}

core::PrepaymentApplication read_prepayment_application_row(const Statement& row) {
  core::PrepaymentApplication a;
  a.id = parse_uuid_text(read_text_column(row, "id"), kAppLabel, "id");
  a.prepayment_id =
      parse_uuid_text(read_text_column(row, "prepayment_id"), kAppLabel, "prepayment_id");
  a.target_type = parse_enum_column<core::PrepaymentTargetType>(
      read_text_column(row, "target_type"), kAppLabel, "target_type");
  a.target_id = parse_uuid_text(read_text_column(row, "target_id"), kAppLabel, "target_id");
  a.amount = parse_decimal_text(read_text_column(row, "amount"), kAppLabel, "amount");
  a.reversed = read_integer_column(row, "reversed") != 0;
  a.created_at = parse_datetime_value(read_text_column(row, "created_at"), kAppLabel, "created_at");
  return a;
}

core::Prepayment PrepaymentRepository::create(const core::CreatePrepayment& in) {
  // Written as a negated greater-than so that zero and negative amounts are both rejected, before
  // any connection is taken.
  if (!(in.amount > base::Decimal())) {
    throw CommerceError::validation_error("prepayment amount must be positive");
  }
  const std::string id = base::Uuid::new_v4().to_string();
  // The number is "PRE-" plus the first 8 characters of the new id, e.g. an id starting
  // "3f2a9c1e-" gives "PRE-3f2a9c1e"; it is not checked for clashes here.
  const std::string number = "PRE-" + id.substr(0, 8);
  // Taken once, so created_at and updated_at start equal.
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // The amount is bound twice, once as amount and once as remaining, and a missing currency
    // falls back to "USD".
    execute(conn,
            "INSERT INTO prepayments (id, number, supplier_id, amount, remaining, currency, "
            "status, method, reference, memo, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?, 'open', ?, ?, ?, ?, ?)",
            {id, number, uuid_param(in.supplier_id), decimal_param(in.amount),
             decimal_param(in.amount), std::string(in.currency ? in.currency->text() : "USD"),
             optional_text_param(in.method), optional_text_param(in.reference),
             optional_text_param(in.memo), now, now});
    return query_row(conn, id);
  });
}

std::optional<core::Prepayment> PrepaymentRepository::get(const base::Uuid& id) {
  return find_by_id(*pool_, "prepayments", id, read_prepayment_row);
}

std::vector<core::Prepayment> PrepaymentRepository::list(const core::PrepaymentFilter& f) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // The "1=1" lets where_if add each filter as a further condition, only for the filter fields
    // that are set.
    ListQuery query("SELECT * FROM prepayments WHERE 1=1");
    query.where_if("supplier_id", f.supplier_id);
    query.where_if("status", f.status);
    return query.run(*conn, "created_at DESC", f.limit, f.offset, read_prepayment_row);
  });
}

core::Prepayment PrepaymentRepository::apply(const base::Uuid& id,
                                             const core::ApplyPrepayment& in) {
  // The target type goes in as its enum text; the lambda only rejects a prepayment that is not
  // kOpen, while the amount check is left to apply_to_balance.
  return apply_to_balance(*pool_, kTables, id.to_string(), *clock_, enum_param(in.target_type),
                          in.target_id, in.amount, query_row, [](const core::Prepayment& p) {
                            if (p.status != PrepaymentStatus::kOpen) {
                              throw CommerceError::conflict(
                                  "prepayment is not open for application");
                            }
                          });
}

std::vector<core::PrepaymentApplication> PrepaymentRepository::list_applications(
    const base::Uuid& id) {
  return list_balance_applications(*pool_, kTables, id, read_prepayment_application_row);
}

core::Prepayment PrepaymentRepository::reverse_application(const base::Uuid& id,
                                                           const base::Uuid& application_id) {
  return reverse_balance_application(
      *pool_, kTables, id.to_string(), application_id.to_string(), *clock_, query_row,
      [](const core::Prepayment& p) {
        // Only kRefunded is rejected by this check.
        if (p.status == PrepaymentStatus::kRefunded) {
          throw CommerceError::conflict("cannot reverse against a refunded prepayment");
        }
      });
}

// A cancelled prepayment is refused; one already refunded passes and is written again with the
// same values and a newer updated_at.
core::Prepayment PrepaymentRepository::refund(const base::Uuid& id) {
  const std::string id_text = id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    const core::Prepayment p = query_row(conn, id_text);
    if (p.status == PrepaymentStatus::kCancelled) {
      throw CommerceError::conflict("cannot refund a cancelled prepayment");
    }
    // Remaining is set to the text '0'; the applications are not touched.
    execute(conn,
            "UPDATE prepayments SET remaining = '0', status = 'refunded', updated_at = ? "
            "WHERE id = ?",
            {now, id_text});
    return query_row(conn, id_text);
  });
}

}  // namespace veltrane::db
