// A supplier balance that applications draw down and reversals give back (prepayments, vendor
// credits): the same steps over a balance table and its applications table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/decimal.h"
#include "base/uuid.h"
#include "core/decimal_guard.h"
#include "core/errors.h"
#include "db/connection.h"
#include "db/pool.h"
#include "db/repo_support.h"
#include "db/transaction.h"

namespace veltrane::db {

// What differs between the balances: their tables, the column naming the balance on an
// application, the label of an unreadable application row, and how its reversed flag reads.
struct BalanceTables {
  std::string_view balances;
  std::string_view applications;
  std::string_view owner_column;
  std::string_view app_label;
  bool (*read_reversed)(const Statement& row);
};

// Records a live application of `amount` against balance `id_text`.
void insert_balance_application(Connection& conn, const BalanceTables& t,
                                const std::string& id_text, const SqlParam& target_type,
                                const base::Uuid& target_id, const base::Decimal& amount,
                                const std::string& now);

// The amount of application `app_text` of balance `id_text`: NotFound when it is not one of
// its applications, Conflict "application already reversed" when it is no longer live.
base::Decimal live_application_amount(Connection& conn, const BalanceTables& t,
                                      const std::string& id_text, const std::string& app_text);

void mark_application_reversed(Connection& conn, const BalanceTables& t,
                               const std::string& app_text);

void write_balance_remaining(Connection& conn, const BalanceTables& t, const std::string& id_text,
                             const base::Decimal& remaining, const SqlParam& status,
                             const std::string& now);

// The applications of balance `id`, oldest first, reversed ones included.
template <class ReadRow>
auto list_balance_applications(ConnectionPool& pool, const BalanceTables& t, const base::Uuid& id,
                               ReadRow&& read_row)
    -> std::vector<std::remove_cvref_t<decltype(read_row(std::declval<const Statement&>()))>> {
  PooledConnection conn = take_connection(pool);
  return mapped([&] {
    auto st = conn->prepare("SELECT * FROM " + std::string(t.applications) + " WHERE " +
                            std::string(t.owner_column) + " = ? ORDER BY created_at, rowid");
    st.bind_text(1, id.to_string());
    std::vector<std::remove_cvref_t<decltype(read_row(st))>> out;
    while (st.step()) out.push_back(read_row(st));
    return out;
  });
}

// Open while anything remains, applied once nothing does.
template <class Status>
Status drawn_status(const base::Decimal& remaining) {
  return remaining > base::Decimal() ? Status::kOpen : Status::kApplied;
}

// The time of an application or a reversal: read inside its transaction, once the write lock is
// held, so that applications are dated in the order the balance moved.
std::string time_of_move(const base::Clock& clock);

// Draws `amount` from balance `id_text` for a target. `admit(record)` refuses a balance whose
// status takes no application; the amount must then be positive and within what remains.
template <class QueryRow, class Admit>
auto apply_to_balance(ConnectionPool& pool, const BalanceTables& t, const std::string& id_text,
                      const base::Clock& clock, const SqlParam& target_type,
                      const base::Uuid& target_id, const base::Decimal& amount,
                      QueryRow&& query_row, Admit&& admit) {
  return with_write_transaction(pool, [&](Connection& conn) {
    const std::string now = time_of_move(clock);
    const auto balance = query_row(conn, id_text);
    admit(balance);
    if (!(amount > base::Decimal())) {
      throw core::CommerceError::validation_error("application amount must be positive");
    }
    if (amount > balance.remaining) {
      throw core::CommerceError::validation_error("application exceeds remaining balance");
    }
    const base::Decimal remaining =
        core::with_decimal_errors([&] { return balance.remaining - amount; });
    insert_balance_application(conn, t, id_text, target_type, target_id, amount, now);
    write_balance_remaining(conn, t, id_text, remaining,
                            enum_param(drawn_status<decltype(balance.status)>(remaining)), now);
    return query_row(conn, id_text);
  });
}

// Gives a live application's amount back to its balance. `admit(record)` refuses a balance
// that takes no reversal; an open or applied balance is reopened or stays applied by what then
// remains, any other status is kept.
template <class QueryRow, class Admit>
auto reverse_balance_application(ConnectionPool& pool, const BalanceTables& t,
                                 const std::string& id_text, const std::string& app_text,
                                 const base::Clock& clock, QueryRow&& query_row, Admit&& admit) {
  return with_write_transaction(pool, [&](Connection& conn) {
    const std::string now = time_of_move(clock);
    const base::Decimal amount = live_application_amount(conn, t, id_text, app_text);
    const auto balance = query_row(conn, id_text);
    admit(balance);
    const base::Decimal remaining =
        core::with_decimal_errors([&] { return balance.remaining + amount; });
    using Status = decltype(balance.status);
    Status status = balance.status;
    if (status == Status::kOpen || status == Status::kApplied) {
      status = drawn_status<Status>(remaining);
    }
    mark_application_reversed(conn, t, app_text);
    write_balance_remaining(conn, t, id_text, remaining, enum_param(status), now);
    return query_row(conn, id_text);
  });
}

}  // namespace veltrane::db
