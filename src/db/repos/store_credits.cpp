/*
 * Keeps store credits and their ledger in SQLite. create, adjust and apply each open a write
 * transaction on a pooled connection. Inside it they read the credit's current row, check it,
 * write the new balance and status, and add one store_credit_transactions row holding the signed
 * amount and the resulting balance. Each then returns a row read back on that same connection. The
 * reads (get, list, transactions) take a pooled connection without a transaction, and the row
 * readers parse every column by name, attaching kLabel or kTxnLabel to each parse.
 */
#include "db/repos/store_credits.h"

#include "core/enums/enum_text.h"
#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;
using core::StoreCreditStatus;

// Labels handed to every parse helper: the first for credit rows, the second for ledger rows.
constexpr std::string_view kLabel = "store_credit";
constexpr std::string_view kTxnLabel = "store_credit_txn";

// Shared by create, adjust and apply, so each ledger row carries the signed movement in amount and
// the balance after it in balance_after.
constexpr std::string_view kInsertTxnSql =
    "INSERT INTO store_credit_transactions (id, store_credit_id, amount, balance_after, "
    "transaction_type, reference_id, created_at)\n                 VALUES (?, ?, ?, ?, ?, ?, ?)";
// Used by adjust and apply; status is rewritten together with the balance, so it always follows
// status_for for the new balance.
constexpr std::string_view kUpdateBalanceSql =
    "UPDATE store_credits SET current_balance = ?, status = ?, updated_at = ? WHERE id = ?";

// Reads through the caller's connection inside its open transaction, so the returned credit shows
// the write just made; a missing row raises SqliteError::no_rows.
core::StoreCredit load_credit(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM store_credits WHERE id = ?");
  st.bind_text(1, id);
  if (!st.step()) throw SqliteError::no_rows();
  return read_store_credit_row(st);
}

// Same as load_credit for a ledger row; apply uses it to return the row it has just inserted.
core::StoreCreditTransaction load_transaction(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM store_credit_transactions WHERE id = ?");
  st.bind_text(1, id);
  if (!st.step()) throw SqliteError::no_rows();
  return read_store_credit_transaction_row(st);
}

// `now` is read inside the transaction, once the write lock is held: rows are then dated in the
// order the balance moved, and the newest carries the credit's balance.
void insert_ledger_row(Connection& conn, const std::string& txn_id, const std::string& credit_id,
                       const base::Decimal& amount, const base::Decimal& balance,
                       core::StoreCreditTransactionType type,
                       const std::optional<std::string>& reference_id, const SqlParam& now) {
  // reference_id goes in as NULL when absent; the timestamp is the caller's, so the credit's
  // updated_at and the ledger row's created_at are the same instant.
  execute(conn, kInsertTxnSql,
          {text_param(txn_id), text_param(credit_id), decimal_param(amount), decimal_param(balance),
           enum_param(type), optional_text_param(reference_id), now});
}

// A zero balance marks the credit depleted and any other balance active. Adjusting a depleted
// credit up by 5 makes it active again, and applying its last 5 makes it depleted.
StoreCreditStatus status_for(const base::Decimal& balance) {
  return balance.is_zero() ? StoreCreditStatus::kDepleted : StoreCreditStatus::kActive;
}

}  // namespace

// Columns are read by name, so the column order of SELECT * does not matter; reference_id, note
// and expires_at may be NULL.
core::StoreCredit read_store_credit_row(const Statement& row) {
  core::StoreCredit c;
  c.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  c.customer_id = parse_uuid_text(read_text_column(row, "customer_id"), kLabel, "customer_id");
  c.original_balance =
      parse_decimal_text(read_text_column(row, "original_balance"), kLabel, "original_balance");
  c.current_balance =
      parse_decimal_text(read_text_column(row, "current_balance"), kLabel, "current_balance");
  c.currency = parse_currency_code_text(read_text_column(row, "currency"), kLabel);
  c.status =
      parse_enum_column<StoreCreditStatus>(read_text_column(row, "status"), kLabel, "status");
  c.reason =
      parse_enum_column<core::StoreCreditReason>(read_text_column(row, "reason"), kLabel, "reason");
  c.reference_id = read_optional_text_column(row, "reference_id");
  c.note = read_optional_text_column(row, "note");
  c.expires_at = parse_optional_datetime_value(read_optional_text_column(row, "expires_at"), kLabel,
                                               "expires_at");
  c.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  c.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return c;
}

// amount is signed: positive for issue and for upward adjustments, negative for apply and for
// downward adjustments.
core::StoreCreditTransaction read_store_credit_transaction_row(const Statement& row) {
  core::StoreCreditTransaction t;
  t.id = parse_uuid_text(read_text_column(row, "id"), kTxnLabel, "id");
  t.store_credit_id =
      parse_uuid_text(read_text_column(row, "store_credit_id"), kTxnLabel, "store_credit_id");
  t.amount = parse_decimal_text(read_text_column(row, "amount"), kTxnLabel, "amount");
  t.balance_after =
      parse_decimal_text(read_text_column(row, "balance_after"), kTxnLabel, "balance_after");
  t.transaction_type = parse_enum_column<core::StoreCreditTransactionType>(
      read_text_column(row, "transaction_type"), kTxnLabel, "transaction_type");
  t.reference_id = read_optional_text_column(row, "reference_id");
  t.created_at = parse_datetime_value(read_text_column(row, "created_at"), kTxnLabel, "created_at");
  return t;
}

core::StoreCredit StoreCreditRepository::create(const core::CreateStoreCredit& input) {
  // Written as !(amount > 0), so zero and negative amounts are both refused before any connection
  // is taken.
  if (!(input.amount > base::Decimal())) {
    throw CommerceError::validation_error("Store credit amount must be positive");
  }
  // The credit id is fixed before the transaction starts; the ledger row below points at it.
  const std::string id = base::Uuid::new_v4().to_string();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    const SqlParam now = timestamp_param(clock_->now());
    // The status is the literal 'active' rather than status_for, which holds because the amount
    // was checked positive above.
    execute(
        conn,
        "INSERT INTO store_credits (id, customer_id, original_balance, current_balance, "
        "currency, status, reason, reference_id, note, expires_at, created_at, updated_at)\n"
        "                 VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {text_param(id), uuid_param(input.customer_id), decimal_param(input.amount),
         decimal_param(input.amount), text_param(input.currency.text()), text_param("active"),
         enum_param(input.reason), optional_text_param(input.reference_id),
         optional_text_param(input.note), optional_timestamp_param(input.expires_at), now, now});
    // The first ledger row has amount and balance_after both equal to the issued amount: issuing
    // 40 writes balance 40 and an issue row of 40 / 40. It also copies the credit's reference_id.
    insert_ledger_row(conn, base::Uuid::new_v4().to_string(), id, input.amount, input.amount,
                      core::StoreCreditTransactionType::kIssue, input.reference_id, now);
    return load_credit(conn, id);
  });
}

std::optional<core::StoreCredit> StoreCreditRepository::get(const base::Uuid& id) {
  return find_by_id(*pool_, "store_credits", id, read_store_credit_row);
}

std::vector<core::StoreCredit> StoreCreditRepository::list(const core::StoreCreditFilter& filter) {
  // The 1=1 lets each optional filter append " AND ..." without tracking whether it is the first
  // condition; filters combine by AND.
  std::string sql = "SELECT * FROM store_credits WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.customer_id) {
    sql += " AND customer_id = ?";
    params.push_back(uuid_param(*filter.customer_id));
  }
  if (filter.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*filter.status));
  }
  if (filter.reason) {
    sql += " AND reason = ?";
    params.push_back(enum_param(*filter.reason));
  }
  sql += " ORDER BY created_at DESC";
  // Limit and offset are used exactly as given; with neither, every matching credit is returned.
  append_uncapped_paging(sql, filter.limit, filter.offset);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::StoreCredit> out;
    while (st.step()) out.push_back(read_store_credit_row(st));
    return out;
  });
}

core::StoreCredit StoreCreditRepository::adjust(const base::Uuid& id,
                                                const core::AdjustStoreCredit& input) {
  const std::string id_text = id.to_string();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    const SqlParam now = timestamp_param(clock_->now());
    // Balance and status are read inside the write transaction, so no other writer can move the
    // balance between this read and the update below.
    auto st = conn.prepare("SELECT current_balance, status FROM store_credits WHERE id = ?");
    st.bind_text(1, id_text);
    if (!st.step()) throw SqliteError::no_rows();
    const auto status =
        parse_enum_column<StoreCreditStatus>(read_text_column(st, "status"), kLabel, "status");
    // Only expired and voided credits are refused. A depleted credit can still be adjusted upward,
    // and expires_at is not consulted here, unlike in apply.
    if (status == StoreCreditStatus::kExpired || status == StoreCreditStatus::kVoided) {
      throw CommerceError::validation_error("Cannot adjust a voided or expired store credit");
    }
    const base::Decimal balance =
        parse_decimal_text(read_text_column(st, "current_balance"), kLabel, "current_balance");
    // The statement is reset once its values are copied out, before further statements run on the
    // same connection.
    st.reset();
    // input.amount is signed. From a balance of 50, an amount of -20 gives 30, -50 gives 0 and
    // marks the credit depleted, and -60 is refused below.
    const auto after = balance.checked_add(input.amount);
    if (!after) throw CommerceError::validation_error("Store credit balance would overflow");
    if (after->is_negative()) {
      throw CommerceError::validation_error("Adjustment would result in negative balance");
    }
    execute(conn, kUpdateBalanceSql,
            {decimal_param(*after), enum_param(status_for(*after)), now, text_param(id_text)});
    // The ledger keeps the adjustment with its own sign, so summing a credit's ledger amounts
    // reproduces its balance.
    insert_ledger_row(conn, base::Uuid::new_v4().to_string(), id_text, input.amount, *after,
                      core::StoreCreditTransactionType::kAdjust, input.reference_id, now);
    return load_credit(conn, id_text);
  });
}

core::StoreCreditTransaction StoreCreditRepository::apply(
    const base::Uuid& id, const base::Decimal& amount,
    const std::optional<std::string>& reference_id) {
  // Same positivity rule as create; the amount only becomes negative in the ledger row.
  if (!(amount > base::Decimal())) {
    throw CommerceError::validation_error("Apply amount must be positive");
  }
  const std::string id_text = id.to_string();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // One clock reading serves both the expiry test and the written rows, so the credit is judged
    // and dated by the same instant.
    const base::Timestamp now = clock_->now();
    const SqlParam now_param = timestamp_param(now);
    auto st =
        conn.prepare("SELECT current_balance, status, expires_at FROM store_credits WHERE id = ?");
    st.bind_text(1, id_text);
    if (!st.step()) throw SqliteError::no_rows();
    const auto status =
        parse_enum_column<StoreCreditStatus>(read_text_column(st, "status"), kLabel, "status");
    // Any status but active is refused, including depleted, so a zero-balance credit fails here
    // with "not active" before the balance check runs.
    if (status != StoreCreditStatus::kActive) {
      throw CommerceError::validation_error("Store credit is not active");
    }
    const auto expires = parse_optional_datetime_value(read_optional_text_column(st, "expires_at"),
                                                       kLabel, "expires_at");
    // The comparison is strict, so a credit expiring exactly now still applies; a NULL expires_at
    // never expires.
    if (expires && now > *expires)
      throw CommerceError::validation_error("Store credit has expired");
    const base::Decimal balance =
        parse_decimal_text(read_text_column(st, "current_balance"), kLabel, "current_balance");
    st.reset();
    // Spending the whole balance is allowed: a balance of 25 with an amount of 25 leaves 0 and
    // marks the credit depleted, while 25.01 is refused.
    if (balance < amount) {
      throw CommerceError::validation_error("Insufficient store credit balance");
    }
    const base::Decimal after = balance - amount;  // 0 <= after <= balance
    execute(conn, kUpdateBalanceSql,
            {decimal_param(after), enum_param(status_for(after)), now_param, text_param(id_text)});
    const std::string txn_id = base::Uuid::new_v4().to_string();
    // Stored negated, so applying 10 to a balance of 25 writes amount -10 and balance_after 15.
    insert_ledger_row(conn, txn_id, id_text, -amount, after,
                      core::StoreCreditTransactionType::kApply, reference_id, now_param);
    // Returns the ledger row, not the credit; its balance_after equals the credit's new
    // current_balance.
    return load_transaction(conn, txn_id);
  });
}

std::vector<core::StoreCreditTransaction> StoreCreditRepository::transactions(
    const base::Uuid& id) {
  // Rows come newest first; an unknown id yields an empty vector rather than an error.
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(
        "SELECT * FROM store_credit_transactions WHERE store_credit_id = ? ORDER BY created_at "
        "DESC");
    st.bind_text(1, id.to_string());
    std::vector<core::StoreCreditTransaction> out;
    while (st.step()) out.push_back(read_store_credit_transaction_row(st));
    return out;
  });
}

}  // namespace veltrane::db
