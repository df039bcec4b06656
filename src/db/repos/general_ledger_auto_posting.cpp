// The ledger's postings of documents that other domains store: invoices, customer payments,
// supplier bills and payments, cost transactions and receivables write-offs.
#include <string>
#include <string_view>

#include "base/time.h"
#include "db/repo_support.h"
#include "db/repos/general_ledger.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using base::Decimal;
using core::CommerceError;

enum class DateFailure { kText, kConversion };

// How own_offset_date reports a stored date that does not parse: kText raises a database error
// that starts with the Posting's date_failure text, and kConversion raises a conversion error on
// result column 1, where every query puts its date.
struct Posting {
  std::string_view document_type;  // source_document_type and the conflict text
  // Bound with the document id as ?1. Column 0 must be the amount and column 1 an RFC 3339
  // date-time; an optional column 2 is handed to choose_sides as the kind text.
  std::string_view query;
  std::string_view date_failure;   // text before the stored date when it does not parse
  DateFailure date_failure_kind = DateFailure::kText;
  // Prefix of the entry description, with the document id appended, so "Invoice " gives "Invoice
  // <id>".
  std::string_view description;
};

// One line of the two-line entry: text becomes the line's description and account is the ledger
// account it posts to.
struct Side {
  std::string_view text;
  base::Uuid account;
};

// The calendar date of an RFC 3339 date-time in its own offset: the date it is written with.
base::Date own_offset_date(const std::string& text, const Posting& posting) {
  // The whole text is parsed first, so a value whose first ten characters look like a date but
  // whose rest is not a valid date-time is refused. Only then is the written date prefix taken, so
  // an evening time at offset -05:00 keeps its own day rather than the next UTC day.
  try {
    base::parse_rfc3339(text);
    return base::parse_date(std::string_view(text).substr(0, 10));
  } catch (const base::TimeParseError& e) {
    if (posting.date_failure_kind == DateFailure::kConversion) {
      throw SqliteError::conversion(1, StoredType::Text, e.what());
    }
    throw CommerceError::database_error(std::string(posting.date_failure) + text + ": " +
                                        e.what());
  }
}

// Accepts a column only when SQLite stored it as text. A NULL, integer or real value raises a
// wrong-type error that names the column, so a NULL total or date stops the posting.
std::string column_text(const Statement& st, int column) {
  if (st.column_type(column) != StoredType::Text) {
    throw SqliteError::wrong_type(column, std::string(st.column_name(column)),
                                  st.column_type(column));
  }
  return std::string(st.column_text(column));
}

// Everything runs in one write transaction, so the configuration read, the document read, the
// duplicate check, the entry and its posting commit together or not at all. Failures come in this
// order: no configuration, no bad-debt account when needs_bad_debt is set, no document (not
// found), bad amount or date, then an existing live entry (conflict).
template <class ChooseSides>
core::JournalEntry post_document(ConnectionPool& pool, const base::Clock& clock,
                                 const Posting& posting, const base::Uuid& id,
                                 bool needs_bad_debt, ChooseSides&& choose_sides) {
  return with_write_transaction(pool, [&](Connection& conn) {
    auto config = get_auto_posting_config_in(conn);
    if (!config) throw CommerceError::validation_error("Auto-posting not configured");
    if (needs_bad_debt && !config->bad_debt_expense_account_id) {
      throw CommerceError::validation_error("Bad debt expense account not configured");
    }
    std::string amount_text, date_text, kind_text;
    {
      auto st = conn.prepare(posting.query);
      st.bind_text(1, id.to_string());
      if (!st.step()) throw CommerceError::not_found();
      amount_text = column_text(st, 0);
      date_text = column_text(st, 1);
      // Only a query with a third column fills kind_text; for the others it stays empty.
      if (st.column_count() > 2) kind_text = column_text(st, 2);
    }
    auto amount = Decimal::parse(amount_text);
    // An amount that does not parse is reported as a conversion error on column 0, the amount
    // column.
    if (!amount) {
      throw SqliteError::conversion(0, StoredType::Text, "invalid decimal: " + amount_text);
    }
    const base::Date date = own_offset_date(date_text, posting);
    {
      // Only draft, pending and posted entries count, so a document whose entry was voided or
      // reversed can be posted again.
      auto st = conn.prepare(
          "SELECT 1 FROM gl_journal_entries WHERE source_document_type = ?1 AND "
          "source_document_id = ?2 AND status IN ('draft', 'pending', 'posted') LIMIT 1");
      st.bind_text(1, posting.document_type);
      st.bind_text(2, id.to_string());
      if (st.step()) {
        throw CommerceError::conflict("Journal entry already exists for " +
                                      std::string(posting.document_type) + " " + id.to_string());
      }
    }
    const auto [debit, credit] = choose_sides(*config, kind_text);
    core::CreateJournalEntry entry;
    entry.description = std::string(posting.description) + id.to_string();
    entry.entry_date = date;
    entry.source_document_type = std::string(posting.document_type);
    entry.source_document_id = id;
    entry.auto_post = true;
    // Both lines carry the same amount, one as a debit and one as a credit, so the entry balances
    // by construction. Because auto_post is set, create_journal_entry_in_transaction also posts it
    // on this connection.
    entry.lines.push_back({debit.account, *amount, Decimal(), std::string(debit.text), {}, {}});
    entry.lines.push_back({credit.account, Decimal(), *amount, std::string(credit.text), {}, {}});
    return create_journal_entry_in_transaction(conn, entry, clock);
  });
}

using Sides = std::pair<Side, Side>;

}  // namespace

// Debits Accounts Receivable and credits Sales Revenue with the invoice total, dated by
// invoice_date.
core::JournalEntry GeneralLedgerRepository::auto_post_invoice(const base::Uuid& invoice_id) {
  static constexpr Posting kPosting{"invoice",
                                    "SELECT total, invoice_date FROM invoices WHERE id = ?1",
                                    "invalid invoice_date ", DateFailure::kText, "Invoice "};
  return post_document(*pool_, *clock_, kPosting, invoice_id, false,
                       [](const core::AutoPostingConfig& c, const std::string&) {
                         return Sides{{"Accounts Receivable", c.accounts_receivable_account_id},
                                      {"Sales Revenue", c.sales_revenue_account_id}};
                       });
}

core::JournalEntry GeneralLedgerRepository::auto_post_payment(const base::Uuid& payment_id) {
  // When paid_at is NULL, COALESCE falls back to created_at for the date.
  static constexpr Posting kPosting{
      "payment", "SELECT amount, COALESCE(paid_at, created_at) FROM payments WHERE id = ?1",
      "invalid payment date ", DateFailure::kText, "Payment "};
  return post_document(*pool_, *clock_, kPosting, payment_id, false,
                       [](const core::AutoPostingConfig& c, const std::string&) {
                         return Sides{{"Cash", c.cash_account_id},
                                      {"Accounts Receivable", c.accounts_receivable_account_id}};
                       });
}

// Debits the inventory account and credits Accounts Payable with total_amount.
core::JournalEntry GeneralLedgerRepository::auto_post_bill(const base::Uuid& bill_id) {
  static constexpr Posting kPosting{"bill",
                                    "SELECT total_amount, bill_date FROM ap_bills WHERE id = ?1",
                                    "invalid bill_date ", DateFailure::kText, "Bill "};
  return post_document(*pool_, *clock_, kPosting, bill_id, false,
                       [](const core::AutoPostingConfig& c, const std::string&) {
                         return Sides{{"Inventory/Expense", c.inventory_account_id},
                                      {"Accounts Payable", c.accounts_payable_account_id}};
                       });
}

// Debits Accounts Payable and credits Cash, dated by payment_date.
core::JournalEntry GeneralLedgerRepository::auto_post_bill_payment(const base::Uuid& payment_id) {
  static constexpr Posting kPosting{
      "bill_payment", "SELECT amount, payment_date FROM ap_payments WHERE id = ?1",
      "invalid payment date ", DateFailure::kText, "Bill Payment "};
  return post_document(*pool_, *clock_, kPosting, payment_id, false,
                       [](const core::AutoPostingConfig& c, const std::string&) {
                         return Sides{{"Accounts Payable", c.accounts_payable_account_id},
                                      {"Cash", c.cash_account_id}};
                       });
}

core::JournalEntry GeneralLedgerRepository::auto_post_cost_transaction(
    const base::Uuid& transaction_id) {
  static constexpr Posting kPosting{
      "cost_transaction",
      "SELECT total_cost, created_at, transaction_type FROM cost_transactions WHERE id = ?1",
      "invalid created_at ", DateFailure::kText, "Inventory Cost "};
  // The type is compared as exact text, so "Issue" or "ISSUE" falls into the branch that debits
  // Inventory.
  return post_document(*pool_, *clock_, kPosting, transaction_id, false,
                       [](const core::AutoPostingConfig& c, const std::string& type) {
                         const Side cogs{"COGS", c.cogs_account_id};
                         const Side inventory{"Inventory", c.inventory_account_id};
                         // Stock leaving is cost of goods sold; everything else adds to stock.
                         if (type == "issue" || type == "sale") return Sides{cogs, inventory};
                         return Sides{inventory, cogs};
                       });
}

// needs_bad_debt is true, so post_document refuses a configuration without a bad-debt account
// before the lambda dereferences it. A bad write_off_date becomes a conversion error, which is why
// the prefix text is empty.
core::JournalEntry GeneralLedgerRepository::auto_post_write_off(const base::Uuid& write_off_id) {
  static constexpr Posting kPosting{
      "write_off", "SELECT amount, write_off_date FROM ar_write_offs WHERE id = ?1", "",
      DateFailure::kConversion, "Write-off "};
  return post_document(*pool_, *clock_, kPosting, write_off_id, true,
                       [](const core::AutoPostingConfig& c, const std::string&) {
                         return Sides{{"Bad Debt Expense", *c.bad_debt_expense_account_id},
                                      {"Accounts Receivable", c.accounts_receivable_account_id}};
                       });
}

}  // namespace veltrane::db
