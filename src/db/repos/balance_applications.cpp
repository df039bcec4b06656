/*
 * Implements the plain steps that the balance templates in the header run inside one write
 * transaction: dating a move, inserting an application, reading a live application's amount,
 * flagging it reversed and rewriting the balance's remaining amount and status. Table and column
 * names come from BalanceTables and are spliced into the SQL text, while every value goes in as a
 * bound parameter. None of these functions opens a transaction; each works on the connection it is
 * given, so they see and write the caller's uncommitted state.
 */
#include "db/repos/balance_applications.h"

#include "db/values.h"

namespace veltrane::db {

using core::CommerceError;

// The clock reading as RFC 3339 text, the same form written to created_at and updated_at below.
std::string time_of_move(const base::Clock& clock) {
  return datetime_to_rfc3339(clock.now());
}

void insert_balance_application(Connection& conn, const BalanceTables& t,
                                const std::string& id_text, const SqlParam& target_type,
                                const base::Uuid& target_id, const base::Decimal& amount,
                                const std::string& now) {
  // Each application gets a fresh v4 id, and reversed is written as the literal 0, so every new
  // row starts live.
  execute(conn,
          "INSERT INTO " + std::string(t.applications) + " (id, " + std::string(t.owner_column) +
              ", target_type, target_id, amount, reversed, created_at) "
              "VALUES (?, ?, ?, ?, ?, 0, ?)",
          {uuid_param(base::Uuid::new_v4()), id_text, target_type, uuid_param(target_id),
           decimal_param(amount), now});
}

base::Decimal live_application_amount(Connection& conn, const BalanceTables& t,
                                      const std::string& id_text, const std::string& app_text) {
  auto st = conn.prepare("SELECT amount, reversed FROM " + std::string(t.applications) +
                         " WHERE id = ? AND " + std::string(t.owner_column) + " = ?");
  st.bind_text(1, app_text);
  st.bind_text(2, id_text);
  if (!st.step()) throw CommerceError::not_found();
  if (t.read_reversed(st)) throw CommerceError::conflict("application already reversed");
  // An amount that does not read is an error, never zero.
  return parse_decimal_text(read_text_column(st, "amount"), t.app_label, "amount");
}

void mark_application_reversed(Connection& conn, const BalanceTables& t,
                               const std::string& app_text) {
  // Matches on id alone; callers first pass live_application_amount, which has already tied the
  // application to its balance.
  execute(conn, "UPDATE " + std::string(t.applications) + " SET reversed = 1 WHERE id = ?",
          {app_text});
}

void write_balance_remaining(Connection& conn, const BalanceTables& t, const std::string& id_text,
                             const base::Decimal& remaining, const SqlParam& status,
                             const std::string& now) {
  execute(conn,
          "UPDATE " + std::string(t.balances) +
              " SET remaining = ?, status = ?, updated_at = ? WHERE id = ?",
          {decimal_param(remaining), status, now, id_text});
}

}  // namespace veltrane::db
