/*
 * Stores vendor credits held against a supplier and the applications that draw amounts from them.
 * create opens a credit whose remaining equals its amount; apply, list_applications and
 * reverse_application hand the shared balance helpers the table description in kTables plus
 * query_row, so those helpers read and return this table's rows. cancel is allowed only while no
 * unreversed application exists. Each write runs in with_write_transaction and returns the credit
 * as read back.
 */
#include "db/repos/vendor_credits.h"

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
using core::VendorCreditStatus;

namespace {

constexpr std::string_view kLabel = "vendor_credit";
constexpr std::string_view kAppLabel = "vendor_credit_app";
// Tells the shared balance helpers which tables and foreign-key column to use, the label for parse
// errors, and how to tell a reversed application: a nonzero reversed column.
constexpr BalanceTables kTables{
    "vendor_credits", "vendor_credit_applications", "vendor_credit_id", kAppLabel,
    [](const Statement& row) { return read_int32_column(row, "reversed") != 0; }};

// Throws not_found when the id has no row; the balance helpers get it as their way to load a
// credit.
core::VendorCredit query_row(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM vendor_credits WHERE id = ?");
  st.bind_text(1, id);
  if (!st.step()) throw CommerceError::not_found();
  return read_vendor_credit_row(st);
}

}  // namespace

core::VendorCredit read_vendor_credit_row(const Statement& row) {
  core::VendorCredit c;
  c.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  c.number = read_text_column(row, "number");
  c.supplier_id = parse_uuid_text(read_text_column(row, "supplier_id"), kLabel, "supplier_id");
  // vendor_return_id is optional and stays empty when the column is NULL.
  c.vendor_return_id = parse_optional_uuid_text(read_optional_text_column(row, "vendor_return_id"),
                                                kLabel, "vendor_return_id");
  c.amount = parse_decimal_text(read_text_column(row, "amount"), kLabel, "amount");
  c.remaining = parse_decimal_text(read_text_column(row, "remaining"), kLabel, "remaining");
  c.currency = parse_currency_code_text(read_text_column(row, "currency"), kLabel);
  c.status = parse_enum_column<VendorCreditStatus>(read_text_column(row, "status"), kLabel, "status");
  c.memo = read_optional_text_column(row, "memo");
  c.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  c.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return c;
}

core::VendorCreditApplication read_vendor_credit_application_row(const Statement& row) {
  core::VendorCreditApplication a;
  a.id = parse_uuid_text(read_text_column(row, "id"), kAppLabel, "id");
  a.vendor_credit_id =
      parse_uuid_text(read_text_column(row, "vendor_credit_id"), kAppLabel, "vendor_credit_id");
  a.target_type = parse_enum_column<core::VendorCreditTargetType>(
      read_text_column(row, "target_type"), kAppLabel, "target_type");
  a.target_id = parse_uuid_text(read_text_column(row, "target_id"), kAppLabel, "target_id");
  a.amount = parse_decimal_text(read_text_column(row, "amount"), kAppLabel, "amount");
  a.reversed = read_int32_column(row, "reversed") != 0;
  a.created_at = parse_datetime_value(read_text_column(row, "created_at"), kAppLabel, "created_at");
  return a;
}

core::VendorCredit VendorCreditRepository::create(const core::CreateVendorCredit& in) {
  // Written as not-greater-than-zero, so zero and negative amounts are both refused before any
  // write.
  if (!(in.amount > base::Decimal())) {
    throw CommerceError::validation_error("vendor credit amount must be positive");
  }
  const std::string id = base::Uuid::new_v4().to_string();
  // The number is "VC-" followed by the first eight characters of the id's text.
  const std::string number = "VC-" + id.substr(0, 8);
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // remaining starts equal to amount, status starts as open, and a missing currency is stored as
    // USD.
    execute(conn,
            "INSERT INTO vendor_credits (id, number, supplier_id, vendor_return_id, amount, "
            "remaining, currency, status, memo, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, 'open', ?, ?, ?)",
            {id, number, uuid_param(in.supplier_id), optional_uuid_param(in.vendor_return_id),
             decimal_param(in.amount), decimal_param(in.amount),
             std::string(in.currency ? in.currency->text() : "USD"), optional_text_param(in.memo),
             now, now});
    return query_row(conn, id);
  });
}

std::optional<core::VendorCredit> VendorCreditRepository::get(const base::Uuid& id) {
  return find_by_id(*pool_, "vendor_credits", id, read_vendor_credit_row);
}

std::vector<core::VendorCredit> VendorCreditRepository::list(const core::VendorCreditFilter& f) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // The always-true 1=1 lets each where_if add its condition without knowing whether it is the
    // first; results come newest first by created_at.
    ListQuery query("SELECT * FROM vendor_credits WHERE 1=1");
    query.where_if("supplier_id", f.supplier_id);
    query.where_if("status", f.status);
    return query.run(*conn, "created_at DESC", f.limit, f.offset, read_vendor_credit_row);
  });
}

core::VendorCredit VendorCreditRepository::apply(const base::Uuid& id,
                                                 const core::ApplyVendorCredit& in) {
  // The lambda is the status check for the loaded credit: a cancelled credit throws a conflict,
  // and every other status passes on to the helper.
  return apply_to_balance(*pool_, kTables, id.to_string(), *clock_, enum_param(in.target_type),
                          in.target_id, in.amount, query_row, [](const core::VendorCredit& c) {
                            if (c.status == VendorCreditStatus::kCancelled) {
                              throw CommerceError::conflict(
                                  "cannot apply a cancelled vendor credit");
                            }
                          });
}

std::vector<core::VendorCreditApplication> VendorCreditRepository::list_applications(
    const base::Uuid& id) {
  return list_balance_applications(*pool_, kTables, id, read_vendor_credit_application_row);
}

// A cancelled credit stays cancelled; the others carry no check of their own.
core::VendorCredit VendorCreditRepository::reverse_application(const base::Uuid& id,
                                                               const base::Uuid& application_id) {
  return reverse_balance_application(*pool_, kTables, id.to_string(), application_id.to_string(),
                                     *clock_, query_row, [](const core::VendorCredit&) {});
}

core::VendorCredit VendorCreditRepository::cancel(const base::Uuid& id) {
  const std::string id_text = id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // Only applications with reversed = 0 block the cancel; reversed ones do not count.
    if (query_int64(conn,
                    "SELECT COUNT(*) FROM vendor_credit_applications WHERE vendor_credit_id = ? "
                    "AND reversed = 0",
                    {id_text}) > 0) {
      throw CommerceError::conflict("cannot cancel a vendor credit with active applications");
    }
    // remaining is left as it was; an unknown id updates no row, and query_row then throws
    // not_found.
    execute(conn, "UPDATE vendor_credits SET status = 'cancelled', updated_at = ? WHERE id = ?",
            {now, id_text});
    return query_row(conn, id_text);
  });
}

}  // namespace veltrane::db
