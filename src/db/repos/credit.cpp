/*
 * Keeps customer credit in the database: accounts holding a limit, a balance, a hold and an
 * available credit derived from those three, plus a ledger of credit transactions, order
 * reservations, credit holds and credit applications. The writes that change an existing account's
 * balance, hold or limit run in in_transaction, compute from the stored figures, write them and
 * then call recompute_available_credit before reading the account back. Reserving raises the hold,
 * a charge raises the balance and releases the order's reservations, and a payment lowers the
 * balance. Charges, payments and limit changes each add a ledger row carrying the running balance.
 * Approving an application with a limit either changes an existing account's limit or opens a new
 * account.
 */
#include "db/repos/credit.h"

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

// Record names handed, together with a column name, to every parse helper that reads that table's
// rows.
constexpr std::string_view kAccountLabel = "credit_account";
constexpr std::string_view kTransactionLabel = "credit_transaction";
constexpr std::string_view kHoldLabel = "credit_hold";
constexpr std::string_view kApplicationLabel = "credit_application";
constexpr std::string_view kReservationLabel = "credit_reservation";

// Column list shared by every account read; the row reader looks its columns up by name, so each
// column it reads has to stay in this list.
constexpr std::string_view kAccountSelect =
    "SELECT id, customer_id, credit_limit, available_credit, current_balance, hold_amount, "
    "currency, status, payment_terms, risk_rating, last_review_date, next_review_date, notes, "
    "created_at, updated_at FROM credit_accounts";
constexpr std::string_view kTransactionSelect =
    "SELECT id, customer_id, transaction_type, amount, running_balance, reference_type, "
    "reference_id, notes, created_at FROM credit_transactions";
constexpr std::string_view kHoldSelect =
    "SELECT id, customer_id, order_id, hold_type, hold_amount, reason, status, placed_by, "
    "placed_at, released_by, released_at, release_notes, created_at FROM credit_holds";
// approved_limit, reviewed_by, reviewed_at and decision_notes stay null from submit_application
// until review_application writes them.
constexpr std::string_view kApplicationSelect =
    "SELECT id, application_number, customer_id, requested_limit, approved_limit, status, "
    "business_name, tax_id, years_in_business, annual_revenue, bank_reference, "
    "trade_references, submitted_at, reviewed_by, reviewed_at, decision_notes, created_at, "
    "updated_at FROM credit_applications";

// Exact arithmetic; a result outside the decimal range ends the operation.
Decimal add(const Decimal& a, const Decimal& b) {
  // checked_add gives an empty result when the sum falls outside the decimal range; that case
  // becomes core::decimal_overflow instead of a stored amount.
  auto r = a.checked_add(b);
  if (!r) throw core::decimal_overflow();
  return *r;
}
Decimal sub(const Decimal& a, const Decimal& b) {
  auto r = a.checked_sub(b);
  if (!r) throw core::decimal_overflow();
  return *r;
}

// Stored empty text counts as absent, so a risk_rating of '' reads as no rating instead of being
// parsed as one.
std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

// Binds the single key to the query's one placeholder and reads only the first row; no row gives
// nullopt, so each caller decides whether absence is an error.
template <class T, class Read>
std::optional<T> read_one(Connection& conn, const std::string& sql, const std::string& key,
                          Read read) {
  auto st = conn.prepare(sql);
  st.bind_text(1, key);
  if (!st.step()) return std::nullopt;
  return read(st);
}

std::optional<core::CreditAccount> account_by_customer(Connection& conn,
                                                       const std::string& customer) {
  return read_one<core::CreditAccount>(conn, std::string(kAccountSelect) + " WHERE customer_id = ?",
                                       customer, read_credit_account_row);
}

// Used after a write to return the row as stored; a missing account throws not_found.
core::CreditAccount existing_account(Connection& conn, const std::string& customer) {
  auto account = account_by_customer(conn, customer);
  if (!account) throw CommerceError::not_found();
  return std::move(*account);
}

std::optional<core::CreditApplication> application_by_id(Connection& conn, const std::string& id) {
  return read_one<core::CreditApplication>(conn, std::string(kApplicationSelect) + " WHERE id = ?",
                                           id, read_credit_application_row);
}

std::optional<core::CreditHold> hold_by_id(Connection& conn, const std::string& id) {
  return read_one<core::CreditHold>(conn, std::string(kHoldSelect) + " WHERE id = ?", id,
                                    read_credit_hold_row);
}

// The three stored amounts that available_credit is derived from, parsed from their text columns.
struct Figures {
  Decimal limit;
  Decimal balance;
  Decimal hold;
};

// Writes compute from these stored amounts, never from available_credit; an unknown customer
// throws not_found, so reserve_credit, charge and record_payment fail for a customer with no
// account.
Figures figures(Connection& conn, const std::string& customer) {
  auto st = conn.prepare(
      "SELECT credit_limit, current_balance, hold_amount FROM credit_accounts WHERE "
      "customer_id = ?");
  st.bind_text(1, customer);
  if (!st.step()) throw CommerceError::not_found();
  return {parse_decimal_text(read_text_column(st, "credit_limit"), kAccountLabel, "credit_limit"),
          parse_decimal_text(read_text_column(st, "current_balance"), kAccountLabel,
                             "current_balance"),
          parse_decimal_text(read_text_column(st, "hold_amount"), kAccountLabel, "hold_amount")};
}

// Brings available_credit back to limit - balance - hold.
void recompute_available_credit(Connection& conn, const std::string& customer) {
  const Figures f = figures(conn, customer);
  // Example: limit 1000, balance 300 and hold 200 give 500; nothing clamps the result, so it goes
  // negative when balance plus hold exceed the limit.
  execute(conn, "UPDATE credit_accounts SET available_credit = ? WHERE customer_id = ?",
          {decimal_param(sub(sub(f.limit, f.balance), f.hold)), customer});
}

// Payments and credit memos carry the balance less their amount; every other row the
// balance as stored. `now` is read inside the transaction, once the write lock is held, so that
// rows are dated in the order the balance moved.
core::CreditTransaction record_transaction_in(Connection& conn,
                                              const core::CreateCreditTransaction& input,
                                              const base::Uuid& id, const base::Timestamp& now) {
  const std::string customer = input.customer_id.to_string();
  const Figures f = figures(conn, customer);
  // charge updates the balance before writing its row, so the stored balance already includes the
  // charge; record_payment writes first, so the subtraction gives the balance after it. Example:
  // balance 400 and a payment of 150 record 250.
  Decimal running = f.balance;
  if (input.transaction_type == core::CreditTransactionType::kPayment ||
      input.transaction_type == core::CreditTransactionType::kCreditMemo) {
    running = sub(f.balance, input.amount);
  }
  execute(conn,
          "INSERT INTO credit_transactions (id, customer_id, transaction_type, amount, "
          "running_balance, reference_type, reference_id, notes, created_at) VALUES (?, ?, ?, "
          "?, ?, ?, ?, ?, ?)",
          {uuid_param(id), customer, std::string(core::enum_text(input.transaction_type)),
           decimal_param(input.amount), decimal_param(running),
           optional_text_param(input.reference_type), optional_uuid_param(input.reference_id),
           optional_text_param(input.notes), timestamp_param(now)});
  // Built from the inputs and the bound values instead of re-reading the row.
  core::CreditTransaction t;
  t.id = id;
  t.customer_id = input.customer_id;
  t.transaction_type = input.transaction_type;
  t.amount = input.amount;
  t.running_balance = running;
  t.reference_type = input.reference_type;
  t.reference_id = input.reference_id;
  t.notes = input.notes;
  t.created_at = now;
  return t;
}

void insert_account(Connection& conn, const core::CreateCreditAccount& input,
                    const base::Uuid& id, const base::Timestamp& now) {
  // A request without a currency opens in USD. Balance and hold start at zero and available_credit
  // at the limit, which already satisfies limit - balance - hold without a recompute; the status
  // starts active.
  const std::string usd = "USD";
  execute(conn,
          "INSERT INTO credit_accounts (id, customer_id, credit_limit, available_credit, "
          "current_balance, hold_amount, currency, status, payment_terms, risk_rating, notes, "
          "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {uuid_param(id), uuid_param(input.customer_id), decimal_param(input.credit_limit),
           decimal_param(input.credit_limit), std::string("0"), std::string("0"),
           input.currency ? std::string(input.currency->text()) : usd, std::string("active"),
           optional_text_param(input.payment_terms),
           input.risk_rating ? SqlParam(std::string(core::enum_text(*input.risk_rating)))
                             : SqlParam(nullptr),
           optional_text_param(input.notes), timestamp_param(now), timestamp_param(now)});
}

void adjust_limit_in(Connection& conn, const base::Uuid& customer_id, const Decimal& new_limit,
                     const std::string& reason, const base::Uuid& tx_id,
                     const base::Timestamp& now) {
  const std::string customer = customer_id.to_string();
  // Read before the update so the ledger amount is the change: a limit raised from 1000 to 1500
  // records 500, a cut to 800 records -200. The running balance is the stored balance, since a
  // limit change moves no balance.
  const Figures before = figures(conn, customer);
  execute(conn, "UPDATE credit_accounts SET credit_limit = ?, updated_at = ? WHERE customer_id = ?",
          {decimal_param(new_limit), timestamp_param(now), customer});
  core::CreateCreditTransaction change;
  change.customer_id = customer_id;
  change.transaction_type = core::CreditTransactionType::kLimitChange;
  change.amount = sub(new_limit, before.limit);
  change.notes = reason;
  record_transaction_in(conn, change, tx_id, now);
  // Run last so available_credit follows the new limit.
  recompute_available_credit(conn, customer);
}

// Releases every active reservation of the pair and lowers the hold by their sum (not below 0).
void release_in(Connection& conn, const std::string& customer, const std::string& order,
                const base::Timestamp& now) {
  // Starts at zero and stays there when the pair has no active reservations, in which case the
  // hold is written back unchanged.
  Decimal released;
  {
    auto st = conn.prepare(
        "SELECT amount FROM credit_reservations WHERE customer_id = ? AND order_id = ? AND "
        "status = 'active'");
    st.bind_text(1, customer);
    st.bind_text(2, order);
    while (st.step()) {
      released = add(released, parse_decimal_text(read_text_column(st, "amount"),
                                                   kReservationLabel, "amount"));
    }
  }
  // Uses the same filter as the sum, so the rows marked are the rows counted, and a second call
  // finds none active and lowers nothing more.
  execute(conn,
          "UPDATE credit_reservations SET status = 'released', released_at = ? WHERE "
          "customer_id = ? AND order_id = ? AND status = 'active'",
          {timestamp_param(now), customer, order});
  const Figures f = figures(conn, customer);
  Decimal hold = sub(f.hold, released);
  // Example: hold 100 with 150 released gives -50, stored as 0. available_credit is not touched
  // here, so each caller recomputes it afterwards.
  if (hold.is_negative()) hold = Decimal();
  execute(conn, "UPDATE credit_accounts SET hold_amount = ? WHERE customer_id = ?",
          {decimal_param(hold), customer});
}

// One unit for every write that moves figures; overflow is a ValidationError, never a
// wrong amount.
template <class Body>
auto in_transaction(ConnectionPool& pool, Body&& body) {
  return with_write_transaction(pool, [&](Connection& conn) {
    return core::with_decimal_errors([&] { return body(conn); });
  });
}

}  // namespace

// ---- Row readers ----------------------------------------------------------------------------

core::CreditAccount read_credit_account_row(const Statement& row) {
  // Every column is read by name, so the order of columns in kAccountSelect does not matter.
  const auto label = kAccountLabel;
  core::CreditAccount a;
  a.id = parse_uuid_text(read_text_column(row, "id"), label, "id");
  a.customer_id = parse_uuid_text(read_text_column(row, "customer_id"), label, "customer_id");
  a.credit_limit = parse_decimal_text(read_text_column(row, "credit_limit"), label, "credit_limit");
  a.available_credit =
      parse_decimal_text(read_text_column(row, "available_credit"), label, "available_credit");
  a.current_balance =
      parse_decimal_text(read_text_column(row, "current_balance"), label, "current_balance");
  a.hold_amount = parse_decimal_text(read_text_column(row, "hold_amount"), label, "hold_amount");
  a.currency = read_currency_column(row);
  a.status = parse_enum_column<core::CreditAccountStatus>(read_text_column(row, "status"), label,
                                                          "status");
  a.payment_terms = read_optional_text_column(row, "payment_terms");
  // Left unset when the column is null or empty text.
  if (auto risk = non_empty(read_optional_text_column(row, "risk_rating"))) {
    a.risk_rating = parse_enum_column<core::RiskRating>(*risk, label, "risk_rating");
  }
  a.last_review_date = parse_optional_datetime_value(
      read_optional_text_column(row, "last_review_date"), label, "last_review_date");
  a.next_review_date = parse_optional_datetime_value(
      read_optional_text_column(row, "next_review_date"), label, "next_review_date");
  a.notes = read_optional_text_column(row, "notes");
  a.created_at = parse_datetime_value(read_text_column(row, "created_at"), label, "created_at");
  a.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), label, "updated_at");
  return a;
}

core::CreditTransaction read_credit_transaction_row(const Statement& row) {
  const auto label = kTransactionLabel;
  core::CreditTransaction t;
  t.id = parse_uuid_text(read_text_column(row, "id"), label, "id");
  t.customer_id = parse_uuid_text(read_text_column(row, "customer_id"), label, "customer_id");
  t.transaction_type = parse_enum_column<core::CreditTransactionType>(
      read_text_column(row, "transaction_type"), label, "transaction_type");
  t.amount = parse_decimal_text(read_text_column(row, "amount"), label, "amount");
  t.running_balance =
      parse_decimal_text(read_text_column(row, "running_balance"), label, "running_balance");
  t.reference_type = read_optional_text_column(row, "reference_type");
  t.reference_id = parse_optional_uuid_text(read_optional_text_column(row, "reference_id"), label,
                                            "reference_id");
  t.notes = read_optional_text_column(row, "notes");
  t.created_at = parse_datetime_value(read_text_column(row, "created_at"), label, "created_at");
  return t;
}

core::CreditHold read_credit_hold_row(const Statement& row) {
  const auto label = kHoldLabel;
  core::CreditHold h;
  h.id = parse_uuid_text(read_text_column(row, "id"), label, "id");
  h.customer_id = parse_uuid_text(read_text_column(row, "customer_id"), label, "customer_id");
  h.order_id =
      parse_optional_uuid_text(read_optional_text_column(row, "order_id"), label, "order_id");
  h.hold_type = parse_enum_column<core::CreditHoldType>(read_text_column(row, "hold_type"), label,
                                                        "hold_type");
  h.hold_amount = parse_decimal_text(read_text_column(row, "hold_amount"), label, "hold_amount");
  h.reason = read_text_column(row, "reason");
  h.status =
      parse_enum_column<core::CreditHoldStatus>(read_text_column(row, "status"), label, "status");
  h.placed_by = read_optional_text_column(row, "placed_by");
  h.placed_at = parse_datetime_value(read_text_column(row, "placed_at"), label, "placed_at");
  h.released_by = read_optional_text_column(row, "released_by");
  h.released_at = parse_optional_datetime_value(read_optional_text_column(row, "released_at"),
                                                label, "released_at");
  h.release_notes = read_optional_text_column(row, "release_notes");
  h.created_at = parse_datetime_value(read_text_column(row, "created_at"), label, "created_at");
  return h;
}

core::CreditApplication read_credit_application_row(const Statement& row) {
  const auto label = kApplicationLabel;
  core::CreditApplication a;
  a.id = parse_uuid_text(read_text_column(row, "id"), label, "id");
  a.application_number = read_text_column(row, "application_number");
  a.customer_id = parse_uuid_text(read_text_column(row, "customer_id"), label, "customer_id");
  a.requested_limit =
      parse_decimal_text(read_text_column(row, "requested_limit"), label, "requested_limit");
  a.approved_limit = parse_optional_decimal_text(read_optional_text_column(row, "approved_limit"),
                                                 label, "approved_limit");
  a.status = parse_enum_column<core::CreditApplicationStatus>(read_text_column(row, "status"),
                                                              label, "status");
  a.business_name = read_optional_text_column(row, "business_name");
  a.tax_id = read_optional_text_column(row, "tax_id");
  // years_in_business is the one integer column, read by the index found for its name.
  a.years_in_business = read_optional_int32_at(row, row.column_index("years_in_business"));
  a.annual_revenue = parse_optional_decimal_text(read_optional_text_column(row, "annual_revenue"),
                                                 label, "annual_revenue");
  a.bank_reference = read_optional_text_column(row, "bank_reference");
  a.trade_references = read_optional_text_column(row, "trade_references");
  a.submitted_at =
      parse_datetime_value(read_text_column(row, "submitted_at"), label, "submitted_at");
  a.reviewed_by = read_optional_text_column(row, "reviewed_by");
  a.reviewed_at = parse_optional_datetime_value(read_optional_text_column(row, "reviewed_at"),
                                                label, "reviewed_at");
  a.decision_notes = read_optional_text_column(row, "decision_notes");
  a.created_at = parse_datetime_value(read_text_column(row, "created_at"), label, "created_at");
  a.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), label, "updated_at");
  return a;
}

// ---- Accounts -------------------------------------------------------------------------------

core::CreditAccount CreditRepository::create_account(const core::CreateCreditAccount& input) {
  // Id and time are taken before the transaction; this runs in with_write_transaction directly,
  // without the decimal-error wrapper, and reads the account back by customer so the result
  // carries the stored defaults.
  const base::Uuid id = base::Uuid::new_v4();
  const base::Timestamp now = clock_->now();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    insert_account(conn, input, id, now);
    return existing_account(conn, input.customer_id.to_string());
  });
}

std::optional<core::CreditAccount> CreditRepository::get_account(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  // Looks up by account id, unlike get_by_customer and the writes, which all key on customer_id.
  return mapped([&] {
    return read_one<core::CreditAccount>(*conn, std::string(kAccountSelect) + " WHERE id = ?",
                                         id.to_string(), read_credit_account_row);
  });
}

std::optional<core::CreditAccount> CreditRepository::get_by_customer(
    const base::Uuid& customer_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return account_by_customer(*conn, customer_id.to_string()); });
}

core::CreditAccount CreditRepository::update_account(const base::Uuid& id,
                                                     const core::UpdateCreditAccount& input) {
  const base::Timestamp now = clock_->now();
  return in_transaction(*pool_, [&](Connection& conn) {
    auto account = read_one<core::CreditAccount>(
        conn, std::string(kAccountSelect) + " WHERE id = ?", id.to_string(),
        read_credit_account_row);
    // Read first both to fail with not_found on an unknown id and to get the customer id that the
    // recompute and the re-read key on.
    if (!account) throw CommerceError::not_found();
    // COALESCE keeps a column whose parameter is null, so an absent field stays as it is, and no
    // field can be cleared to null through this call.
    execute(conn,
            "UPDATE credit_accounts SET credit_limit = COALESCE(?, credit_limit), status = "
            "COALESCE(?, status), payment_terms = COALESCE(?, payment_terms), risk_rating = "
            "COALESCE(?, risk_rating), notes = COALESCE(?, notes), updated_at = ? WHERE id = ?",
            {optional_decimal_param(input.credit_limit),
             input.status ? SqlParam(std::string(core::enum_text(*input.status)))
                          : SqlParam(nullptr),
             optional_text_param(input.payment_terms),
             input.risk_rating ? SqlParam(std::string(core::enum_text(*input.risk_rating)))
                               : SqlParam(nullptr),
             optional_text_param(input.notes), timestamp_param(now), uuid_param(id)});
    const std::string customer = account->customer_id.to_string();
    // Needed because credit_limit may just have changed.
    recompute_available_credit(conn, customer);
    return existing_account(conn, customer);
  });
}

std::vector<core::CreditAccount> CreditRepository::list_accounts(
    const core::CreditAccountFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    ListQuery query(std::string(kAccountSelect) + " WHERE 1=1");
    query.where_if("customer_id", filter.customer_id);
    query.where_if("status", filter.status);
    query.where_if("risk_rating", filter.risk_rating);
    // Decimal texts do not compare in SQL, so the over-limit test, and then the page, run on
    // the records.
    const bool over_limit = filter.over_limit.value_or(false);
    // An empty optional passes neither limit nor offset, so every row matching the SQL filters
    // comes back for the over-limit filter below.
    const std::optional<uint32_t> whole;
    auto accounts = query.run_uncapped(*conn, "created_at DESC", over_limit ? whole : filter.limit,
                                       over_limit ? whole : filter.offset, read_credit_account_row);
    if (!over_limit) return accounts;
    std::vector<core::CreditAccount> out;
    uint64_t skip = filter.offset.value_or(0);
    for (auto& a : accounts) {
      // Strictly over: an account whose balance equals its limit is not listed.
      if (!(a.current_balance > a.credit_limit)) continue;
      // Offset and limit count only over-limit accounts. Example: offset 2 and limit 3 skip the
      // first two over-limit accounts in created_at DESC order and keep the next three.
      if (skip > 0) {
        --skip;
        continue;
      }
      if (filter.limit && out.size() >= *filter.limit) break;
      out.push_back(std::move(a));
    }
    return out;
  });
}

core::CreditAccount CreditRepository::adjust_limit(const base::Uuid& customer_id,
                                                   const base::Decimal& new_limit,
                                                   const std::string& reason) {
  // The ledger row's id is made outside, but the time is read inside the transaction so rows are
  // dated in the order the balance moved, as record_transaction_in expects.
  const base::Uuid tx_id = base::Uuid::new_v4();
  return in_transaction(*pool_, [&](Connection& conn) {
    adjust_limit_in(conn, customer_id, new_limit, reason, tx_id, clock_->now());
    return existing_account(conn, customer_id.to_string());
  });
}

core::CreditAccount CreditRepository::suspend_account(const base::Uuid& customer_id,
                                                      const std::string& reason) {
  const base::Timestamp now = clock_->now();
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Runs on a plain connection, not in a transaction; the reason is appended to the existing
    // notes. An unknown customer updates nothing and then throws not_found.
    execute(*conn,
            "UPDATE credit_accounts SET status = ?, notes = COALESCE(notes, '') || ? || "
            "char(10), updated_at = ? WHERE customer_id = ?",
            {std::string("suspended"), "\nSuspended: " + reason, timestamp_param(now),
             uuid_param(customer_id)});
    return existing_account(*conn, customer_id.to_string());
  });
}

core::CreditAccount CreditRepository::reactivate_account(const base::Uuid& customer_id) {
  const base::Timestamp now = clock_->now();
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Sets active from any status; the notes keep any suspension text.
    execute(*conn, "UPDATE credit_accounts SET status = ?, updated_at = ? WHERE customer_id = ?",
            {std::string("active"), timestamp_param(now), uuid_param(customer_id)});
    return existing_account(*conn, customer_id.to_string());
  });
}

// ---- Checks, reservations and charges -------------------------------------------------------

core::CreditCheckResult CreditRepository::check_credit(const base::Uuid& customer_id,
                                                       const base::Decimal& requested,
                                                       bool from_float) {
  // Nothing is written, and the account is read on its own connection, so a reservation or charge
  // made after this check is not bound by its answer.
  core::CreditCheckResult r;
  r.checked_at = clock_->now();
  r.customer_id = customer_id;
  r.requested_amount = requested;
  auto account = get_by_customer(customer_id);
  // Without an account approval is required, and no figures are filled in.
  if (!account) {
    r.requires_approval = true;
    r.reason = "No credit account found";
    return r;
  }
  // core::settling_amount gets the available credit as its target, so a float amount is taken by
  // the rule it keeps for float inputs; the adjusted amount replaces the requested one in the
  // result.
  const Decimal amount = core::settling_amount(requested, from_float, account->available_credit);
  r.requested_amount = amount;
  r.available_credit = account->available_credit;
  r.credit_limit = account->credit_limit;
  r.current_balance = account->current_balance;
  // Status is tested first: an account that is not active is never approved, even with credit to
  // spare, and gets its status as the reason; requires_approval is not set on this path.
  if (account->status != core::CreditAccountStatus::kActive) {
    r.reason = "Account status: " + std::string(core::enum_text(account->status));
  } else if (account->available_credit < amount) {
    r.requires_approval = true;
    r.reason = "Insufficient credit: available $" + account->available_credit.to_string() +
               ", required $" + amount.to_string();
  } else {
    r.approved = true;
  }
  return r;
}

core::CreditAccount CreditRepository::reserve_credit(const base::Uuid& customer_id,
                                                     const base::Uuid& order_id,
                                                     const base::Decimal& amount) {
  // Zero and negative amounts are refused before any database work.
  if (!(amount > Decimal())) {
    throw CommerceError::validation_error("Credit reservation amount must be positive");
  }
  const base::Timestamp now = clock_->now();
  const base::Uuid id = base::Uuid::new_v4();
  const std::string customer = customer_id.to_string();
  return in_transaction(*pool_, [&](Connection& conn) {
    const Figures f = figures(conn, customer);
    // Computed from the stored figures, not from available_credit. Example: limit 1000, balance
    // 300 and hold 200 leave 500, so 600 fails, while 500 succeeds and raises the hold to 700.
    const Decimal available = sub(sub(f.limit, f.balance), f.hold);
    if (amount > available) {
      throw CommerceError::validation_error("Insufficient available credit: requested " +
                                            amount.to_string() + ", available " +
                                            available.to_string());
    }
    // One row per call: reserving twice for the same order adds two active rows, and release_in
    // later releases both together.
    execute(conn,
            "INSERT INTO credit_reservations (id, customer_id, order_id, amount, status, "
            "created_at) VALUES (?, ?, ?, ?, 'active', ?)",
            {uuid_param(id), customer, uuid_param(order_id), decimal_param(amount),
             timestamp_param(now)});
    execute(conn, "UPDATE credit_accounts SET hold_amount = ? WHERE customer_id = ?",
            {decimal_param(add(f.hold, amount)), customer});
    // Brings available_credit down by the amount just added to the hold.
    recompute_available_credit(conn, customer);
    return existing_account(conn, customer);
  });
}

core::CreditAccount CreditRepository::release_reservation(const base::Uuid& customer_id,
                                                          const base::Uuid& order_id) {
  const base::Timestamp now = clock_->now();
  const std::string customer = customer_id.to_string();
  return in_transaction(*pool_, [&](Connection& conn) {
    // An order with no active reservation leaves the hold unchanged; available_credit is still
    // recomputed.
    release_in(conn, customer, order_id.to_string(), now);
    recompute_available_credit(conn, customer);
    return existing_account(conn, customer);
  });
}

core::CreditAccount CreditRepository::charge(const base::Uuid& customer_id,
                                             const base::Uuid& order_id,
                                             const base::Decimal& amount) {
  if (!(amount > Decimal())) {
    throw CommerceError::validation_error("Credit charge amount must be positive");
  }
  const base::Uuid tx_id = base::Uuid::new_v4();
  const std::string customer = customer_id.to_string();
  return in_transaction(*pool_, [&](Connection& conn) {
    // Time read inside the transaction, once the write lock is held, as record_transaction_in
    // expects.
    const base::Timestamp now = clock_->now();
    const Figures f = figures(conn, customer);
    const Decimal balance = add(f.balance, amount);
    // Only balance plus amount is tested against the limit; the hold is not counted. Example:
    // limit 1000 and balance 400 let a charge of 600 pass, while 601 fails.
    if (balance > f.limit) {
      throw CommerceError::validation_error("Charge would exceed credit limit: new balance " +
                                            balance.to_string() + ", limit " +
                                            f.limit.to_string());
    }
    // The balance is updated before the ledger row, so the charge row's running balance, taken as
    // stored, is the new balance.
    execute(conn, "UPDATE credit_accounts SET current_balance = ? WHERE customer_id = ?",
            {decimal_param(balance), customer});
    // Releases all of the order's active reservations whatever their sum: charging 80 against a
    // reservation of 100 frees the whole 100 from the hold.
    release_in(conn, customer, order_id.to_string(), now);
    core::CreateCreditTransaction row;
    row.customer_id = customer_id;
    row.transaction_type = core::CreditTransactionType::kCharge;
    row.amount = amount;
    row.reference_type = "order";
    row.reference_id = order_id;
    record_transaction_in(conn, row, tx_id, now);
    recompute_available_credit(conn, customer);
    return existing_account(conn, customer);
  });
}

// ---- Holds ----------------------------------------------------------------------------------

core::CreditHold CreditRepository::place_hold(const core::PlaceCreditHold& input) {
  // Only the credit_holds row is written: the account's hold_amount and available_credit do not
  // change, and no transaction wraps the call.
  const base::Uuid id = base::Uuid::new_v4();
  const base::Timestamp now = clock_->now();
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    execute(*conn,
            "INSERT INTO credit_holds (id, customer_id, order_id, hold_type, hold_amount, "
            "reason, status, placed_by, placed_at, created_at) VALUES (?, ?, ?, ?, ?, ?, "
            "'active', ?, ?, ?)",
            {uuid_param(id), uuid_param(input.customer_id), optional_uuid_param(input.order_id),
             std::string(core::enum_text(input.hold_type)), decimal_param(input.hold_amount),
             input.reason, optional_text_param(input.placed_by), timestamp_param(now),
             timestamp_param(now)});
    auto hold = hold_by_id(*conn, id.to_string());
    if (!hold) throw CommerceError::not_found();
    return std::move(*hold);
  });
}

std::optional<core::CreditHold> CreditRepository::get_hold(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return hold_by_id(*conn, id.to_string()); });
}

std::vector<core::CreditHold> CreditRepository::list_holds(const core::CreditHoldFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    ListQuery query(std::string(kHoldSelect) + " WHERE 1=1");
    query.where_if("customer_id", filter.customer_id);
    query.where_if("order_id", filter.order_id);
    query.where_if("status", filter.status);
    query.where_if("hold_type", filter.hold_type);
    return query.run_uncapped(*conn, "placed_at DESC", filter.limit, filter.offset,
                              read_credit_hold_row);
  });
}

core::CreditHold CreditRepository::release_hold(const core::ReleaseCreditHold& input) {
  const base::Timestamp now = clock_->now();
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // A hold in any status is set to released, and a second call overwrites released_at; an
    // unknown id updates nothing and then throws not_found.
    execute(*conn,
            "UPDATE credit_holds SET status = 'released', released_by = ?, released_at = ?, "
            "release_notes = ? WHERE id = ?",
            {optional_text_param(input.released_by), timestamp_param(now),
             optional_text_param(input.release_notes), uuid_param(input.hold_id)});
    auto hold = hold_by_id(*conn, input.hold_id.to_string());
    if (!hold) throw CommerceError::not_found();
    return std::move(*hold);
  });
}

std::vector<core::CreditHold> CreditRepository::get_active_holds(const base::Uuid& customer_id) {
  core::CreditHoldFilter f;
  f.customer_id = customer_id;
  f.status = core::CreditHoldStatus::kActive;
  return list_holds(f);
}

std::vector<core::CreditHold> CreditRepository::get_order_holds(const base::Uuid& order_id) {
  core::CreditHoldFilter f;
  f.order_id = order_id;
  return list_holds(f);
}

// ---- Applications ---------------------------------------------------------------------------

core::CreditApplication CreditRepository::submit_application(
    const core::SubmitCreditApplication& input) {
  const base::Uuid id = base::Uuid::new_v4();
  const base::Timestamp now = clock_->now();
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // The id and time are fixed before insert_numbered runs, so the insert closure binds the same
    // values whatever number it is given; the status starts pending.
    insert_numbered(
        "credit_applications.application_number",
        [&] { return core::credit_application_number(*clock_); },
        [&](const std::string& number) {
          execute(
              *conn,
              "INSERT INTO credit_applications (id, application_number, customer_id, "
              "requested_limit, status, business_name, tax_id, years_in_business, annual_revenue, "
              "bank_reference, trade_references, submitted_at, created_at, updated_at) VALUES (?, "
              "?, ?, ?, 'pending', ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {uuid_param(id), number, uuid_param(input.customer_id),
               decimal_param(input.requested_limit), optional_text_param(input.business_name),
               optional_text_param(input.tax_id), optional_int_param(input.years_in_business),
               optional_decimal_param(input.annual_revenue),
               optional_text_param(input.bank_reference),
               optional_text_param(input.trade_references), timestamp_param(now),
               timestamp_param(now), timestamp_param(now)});
        });
    auto application = application_by_id(*conn, id.to_string());
    if (!application) throw CommerceError::not_found();
    return std::move(*application);
  });
}

std::optional<core::CreditApplication> CreditRepository::get_application(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return application_by_id(*conn, id.to_string()); });
}

std::vector<core::CreditApplication> CreditRepository::list_applications(
    const core::CreditApplicationFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    ListQuery query(std::string(kApplicationSelect) + " WHERE 1=1");
    query.where_if("customer_id", filter.customer_id);
    query.where_if("status", filter.status);
    return query.run_uncapped(*conn, "submitted_at DESC", filter.limit, filter.offset,
                              read_credit_application_row);
  });
}

core::CreditApplication CreditRepository::review_application(
    const core::ReviewCreditApplication& input) {
  // Both ids are made before the transaction, and only one is used: tx_id when the customer
  // already has an account, account_id when one is opened.
  const base::Uuid account_id = base::Uuid::new_v4();
  const base::Uuid tx_id = base::Uuid::new_v4();
  const std::string id = input.application_id.to_string();
  return in_transaction(*pool_, [&](Connection& conn) {
    const base::Timestamp now = clock_->now();
    auto application = application_by_id(conn, id);
    if (!application) throw CommerceError::not_found();
    // The decision is written whatever the application's current status, so a withdrawn or already
    // reviewed application can be reviewed again.
    execute(conn,
            "UPDATE credit_applications SET approved_limit = ?, status = ?, reviewed_by = ?, "
            "reviewed_at = ?, decision_notes = ?, updated_at = ? WHERE id = ?",
            {optional_decimal_param(input.approved_limit),
             std::string(core::enum_text(input.status)), input.reviewed_by, timestamp_param(now),
             optional_text_param(input.decision_notes), timestamp_param(now), id});
    // Only an approval that carries a limit touches the account; an approval without one, or any
    // other status, changes the application alone.
    if (input.status == core::CreditApplicationStatus::kApproved && input.approved_limit) {
      const base::Uuid& customer_id = application->customer_id;
      // An existing account gets the limit through adjust_limit_in, with a ledger row and a
      // recompute (2000 raised to 5000 records 3000); a new account opens at that limit with zero
      // balance and hold and no ledger row.
      if (account_by_customer(conn, customer_id.to_string())) {
        adjust_limit_in(conn, customer_id, *input.approved_limit, "Credit application approved",
                        tx_id, now);
      } else {
        core::CreateCreditAccount open;
        open.customer_id = customer_id;
        open.credit_limit = *input.approved_limit;
        insert_account(conn, open, account_id, now);
      }
    }
    auto reviewed = application_by_id(conn, id);
    if (!reviewed) throw CommerceError::not_found();
    return std::move(*reviewed);
  });
}

core::CreditApplication CreditRepository::withdraw_application(const base::Uuid& id) {
  const base::Timestamp now = clock_->now();
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Any status is overwritten with withdrawn, an approved one included; an account opened or
    // changed by that approval stays as it is.
    execute(*conn,
            "UPDATE credit_applications SET status = 'withdrawn', updated_at = ? WHERE id = ?",
            {timestamp_param(now), uuid_param(id)});
    auto application = application_by_id(*conn, id.to_string());
    if (!application) throw CommerceError::not_found();
    return std::move(*application);
  });
}

// ---- Ledger, payments and reports -----------------------------------------------------------

core::CreditTransaction CreditRepository::record_transaction(
    const core::CreateCreditTransaction& input) {
  const base::Uuid id = base::Uuid::new_v4();
  return in_transaction(*pool_, [&](Connection& conn) {
    // Writes only the ledger row: balance, hold and available_credit stay as they are whatever the
    // type, so a payment recorded here gets balance - amount as its running balance without the
    // balance moving.
    return record_transaction_in(conn, input, id, clock_->now());
  });
}

std::vector<core::CreditTransaction> CreditRepository::list_transactions(
    const core::CreditTransactionFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    ListQuery query(std::string(kTransactionSelect) + " WHERE 1=1");
    query.where_if("customer_id", filter.customer_id);
    query.where_if("transaction_type", filter.transaction_type);
    return query.run_uncapped(*conn, "created_at DESC", filter.limit, filter.offset,
                              read_credit_transaction_row);
  });
}

core::CreditAccount CreditRepository::record_payment(const base::Uuid& customer_id,
                                                     const base::Decimal& amount,
                                                     const std::optional<base::Uuid>& reference_id) {
  // Zero and negative payments are refused before any database work.
  if (!(amount > Decimal())) {
    throw CommerceError::validation_error("Payment amount must be positive");
  }
  const base::Uuid tx_id = base::Uuid::new_v4();
  const std::string customer = customer_id.to_string();
  return in_transaction(*pool_, [&](Connection& conn) {
    const base::Timestamp now = clock_->now();
    const Figures f = figures(conn, customer);
    if (amount > f.balance) {
      // The excess would be lost: nothing keeps it.
      throw CommerceError::validation_error("Payment amount " + amount.to_string() +
                                            " exceeds current balance " + f.balance.to_string());
    }
    // Written before the balance moves, so its running balance is the balance after it.
    core::CreateCreditTransaction row;
    row.customer_id = customer_id;
    row.transaction_type = core::CreditTransactionType::kPayment;
    row.amount = amount;
    row.reference_type = "payment";
    row.reference_id = reference_id;
    record_transaction_in(conn, row, tx_id, now);
    // Lowered after the ledger row is written; a payment equal to the balance leaves 0.
    execute(conn, "UPDATE credit_accounts SET current_balance = ? WHERE customer_id = ?",
            {decimal_param(sub(f.balance, amount)), customer});
    recompute_available_credit(conn, customer);
    return existing_account(conn, customer);
  });
}

std::optional<core::CreditSummary> CreditRepository::get_credit_summary(
    const base::Uuid& customer_id) {
  auto account = get_by_customer(customer_id);
  if (!account) return std::nullopt;
  core::CreditSummary s;
  s.customer_id = customer_id;
  s.credit_limit = account->credit_limit;
  s.current_balance = account->current_balance;
  s.available_credit = account->available_credit;
  // The holds are read on a separate connection after the account, so the count and the figures do
  // not come from one snapshot.
  s.active_holds = static_cast<uint32_t>(get_active_holds(customer_id).size());
  return s;
}

std::vector<core::CreditAgingEntry> CreditRepository::get_aging_report() {
  std::vector<core::CreditAgingEntry> out;
  // Each account gives one entry whose current and total are both its balance; the entry's other
  // fields are left as constructed.
  for (const auto& a : list_accounts({})) {
    core::CreditAgingEntry e;
    e.customer_id = a.customer_id;
    e.current = a.current_balance;
    e.total = a.current_balance;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<core::CreditAccount> CreditRepository::get_over_limit_customers() {
  core::CreditAccountFilter f;
  // With over_limit set and no limit or offset, list_accounts fetches every matching row and keeps
  // each account whose balance is strictly above its limit.
  f.over_limit = true;
  return list_accounts(f);
}

}  // namespace veltrane::db
