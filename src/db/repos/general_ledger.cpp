/*
 * Stores a general ledger in SQL tables: the chart of accounts, fiscal periods, journal entries
 * with their lines, and a single active auto-posting configuration. Rows become models through
 * positional column readers that accept only the exact stored type and format. New entries pass
 * through store_draft. Posting, through post_journal_entry_in_transaction, adds each line to
 * gl_accounts.current_balance, and the reports read that running balance. Voiding, reversing,
 * period close and FX revaluation each run inside one write transaction built from these helpers.
 * The free functions ending in _in or _in_transaction take the caller's Connection, so other code
 * can post inside its own transaction.
 */
#include "db/repos/general_ledger.h"

#include <algorithm>
#include <unordered_map>

#include "core/decimal_guard.h"
#include "core/document_numbers.h"
#include "core/models/currency.h"
#include "core/enums/enum_text.h"
#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;

// Every reader here indexes columns by position. read_account expects exactly this column order,
// so inserting or reordering a column shifts every index it uses.
constexpr std::string_view kAccountColumns =
    "SELECT id, account_number, name, description, account_type, account_sub_type, "
    "parent_account_id, is_header, is_posting, normal_balance, currency, status, current_balance, "
    "created_at, updated_at FROM gl_accounts";
// Column order matches the indexes in read_period, 0 through 12.
constexpr std::string_view kPeriodColumns =
    "SELECT id, period_name, fiscal_year, period_number, start_date, end_date, status, closed_at, "
    "closed_by, locked_at, locked_by, created_at, updated_at FROM gl_periods";
// The lines are not part of this select. read_entry leaves JournalEntry::lines empty, and
// entry_by_id or attach_lines fill them afterwards with separate queries.
constexpr std::string_view kEntryColumns =
    "SELECT id, entry_number, entry_date, period_id, entry_type, source, source_document_type, "
    "source_document_id, description, total_debits, total_credits, is_balanced, status, "
    "posted_at, posted_by, reversed_entry_id, reversing_entry_id, created_at, updated_at FROM "
    "gl_journal_entries";
// read_line reads these thirteen columns by position. account_number and account_name are copies
// taken when the line was written.
constexpr std::string_view kLineColumns =
    "SELECT id, journal_entry_id, line_number, account_id, account_number, account_name, "
    "description, debit_amount, credit_amount, currency, reference_type, reference_id, created_at "
    "FROM gl_journal_entry_lines";
// read_config reads these seventeen columns by position. The four required account ids use uuid_at
// and the rest use opt_uuid_at.
constexpr std::string_view kConfigColumns =
    "SELECT id, config_name, cash_account_id, accounts_receivable_account_id, "
    "inventory_account_id, accounts_payable_account_id, unearned_revenue_account_id, "
    "sales_revenue_account_id, shipping_revenue_account_id, cogs_account_id, "
    "bad_debt_expense_account_id, fx_gain_loss_account_id, auto_post_depreciation, "
    "auto_post_revenue_recognition, is_active, created_at, updated_at FROM gl_auto_posting_config";

// ---- Column readers: the ledger reads timestamps as RFC 3339 only, and a stored text that
// fails its rule is a conversion failure at the column's position with the parser's text.

[[noreturn]] void conversion_failure(int i, std::string message) {
  // Every value parsed in this file is stored as text, so a conversion failure always reports
  // StoredType::Text.
  throw SqliteError::conversion(i, StoredType::Text, std::move(message));
}

// Rejects any stored type other than Text rather than coercing it. Nullable columns must therefore
// go through the opt_ readers, which test is_null before calling this.
std::string_view text_at(const Statement& st, int i) {
  const StoredType type = st.column_type(i);
  if (type != StoredType::Text) {
    throw SqliteError::wrong_type(i, std::string(st.column_name(i)), type);
  }
  return st.column_text(i);
}

// Copies the text into an owned string. A view from column_text points into the statement's
// buffer, and that buffer does not outlive the next step.
std::optional<std::string> opt_text_at(const Statement& st, int i) {
  if (st.is_null(i)) return std::nullopt;
  return std::string(text_at(st, i));
}

// A stored id that does not parse throws through conversion_failure, carrying the parser's message
// and the column index.
base::Uuid uuid_at(const Statement& st, int i) {
  std::string error;
  auto id = base::Uuid::parse(text_at(st, i), &error);
  if (!id) conversion_failure(i, error);
  return *id;
}

std::optional<base::Uuid> opt_uuid_at(const Statement& st, int i) {
  if (st.is_null(i)) return std::nullopt;
  return uuid_at(st, i);
}

// Decimals are stored as text so exact values survive the round trip. Malformed text fails the
// read instead of turning into zero.
base::Decimal decimal_at(const Statement& st, int i) {
  std::string error;
  auto d = base::Decimal::parse(text_at(st, i), &error);
  if (!d) conversion_failure(i, error);
  return *d;
}

// Only RFC 3339 is accepted. Any other timestamp layout fails the whole row read.
base::Timestamp timestamp_at(const Statement& st, int i) {
  try {
    return base::parse_rfc3339(text_at(st, i));
  } catch (const base::TimeParseError& e) {
    conversion_failure(i, e.what());
  }
}

std::optional<base::Timestamp> opt_timestamp_at(const Statement& st, int i) {
  if (st.is_null(i)) return std::nullopt;
  return timestamp_at(st, i);
}

// Dates are parsed from their stored text form. A TimeParseError becomes a conversion failure at
// this column.
base::Date date_at(const Statement& st, int i) {
  try {
    return base::parse_date(text_at(st, i));
  } catch (const base::TimeParseError& e) {
    conversion_failure(i, e.what());
  }
}

// Requires an Integer storage type. A number stored as text is rejected, not converted.
int64_t int_at(const Statement& st, int i) {
  const StoredType type = st.column_type(i);
  if (type != StoredType::Integer) {
    throw SqliteError::wrong_type(i, std::string(st.column_name(i)), type);
  }
  return st.column_int64(i);
}

// Narrows through checked_int32, passing the column index, so an out-of-range stored value fails
// at this column.
int32_t int32_at(const Statement& st, int i) {
  return checked_int32(int_at(st, i), i);
}

// Any nonzero integer reads as true: a stored 2 yields true, just as 1 does.
bool flag_at(const Statement& st, int i) {
  return int32_at(st, i) != 0;
}

template <core::DomainEnum E>
E enum_at(const Statement& st, int i) {
  // Enum columns hold their text form. Text that parse_enum does not recognise is a conversion
  // failure with the parser's error.
  auto parsed = core::parse_enum<E>(text_at(st, i));
  if (!parsed.value) conversion_failure(i, parsed.error);
  return *parsed.value;
}

template <core::DomainEnum E>
std::optional<E> opt_enum_at(const Statement& st, int i) {
  if (st.is_null(i)) return std::nullopt;
  return enum_at<E>(st, i);
}

// Indexes follow kAccountColumns. The currency is read through read_currency_column, which takes
// no position argument.
core::GlAccount read_account(const Statement& st) {
  core::GlAccount a;
  a.id = uuid_at(st, 0);
  a.account_number = std::string(text_at(st, 1));
  a.name = std::string(text_at(st, 2));
  a.description = opt_text_at(st, 3);
  a.account_type = enum_at<core::AccountType>(st, 4);
  a.account_sub_type = opt_enum_at<core::AccountSubType>(st, 5);
  a.parent_account_id = opt_uuid_at(st, 6);
  a.is_header = flag_at(st, 7);
  a.is_posting = flag_at(st, 8);
  a.normal_balance = enum_at<core::NormalBalance>(st, 9);
  a.currency = read_currency_column(st);
  a.status = enum_at<core::AccountStatus>(st, 11);
  a.current_balance = decimal_at(st, 12);
  a.created_at = timestamp_at(st, 13);
  a.updated_at = timestamp_at(st, 14);
  return a;
}

// Indexes follow kPeriodColumns. The closed and locked stamps are optional because a period only
// gets them when it changes status.
core::GlPeriod read_period(const Statement& st) {
  core::GlPeriod p;
  p.id = uuid_at(st, 0);
  p.period_name = std::string(text_at(st, 1));
  p.fiscal_year = int32_at(st, 2);
  p.period_number = int32_at(st, 3);
  p.start_date = date_at(st, 4);
  p.end_date = date_at(st, 5);
  p.status = enum_at<core::PeriodStatus>(st, 6);
  p.closed_at = opt_timestamp_at(st, 7);
  p.closed_by = opt_text_at(st, 8);
  p.locked_at = opt_timestamp_at(st, 9);
  p.locked_by = opt_text_at(st, 10);
  p.created_at = timestamp_at(st, 11);
  p.updated_at = timestamp_at(st, 12);
  return p;
}

// Indexes follow kEntryColumns. The entry comes back without lines, which its callers attach
// afterwards.
core::JournalEntry read_entry(const Statement& st) {
  core::JournalEntry e;
  e.id = uuid_at(st, 0);
  e.entry_number = std::string(text_at(st, 1));
  e.entry_date = date_at(st, 2);
  e.period_id = uuid_at(st, 3);
  e.entry_type = enum_at<core::JournalEntryType>(st, 4);
  e.source = enum_at<core::JournalEntrySource>(st, 5);
  e.source_document_type = opt_text_at(st, 6);
  e.source_document_id = opt_uuid_at(st, 7);
  e.description = std::string(text_at(st, 8));
  e.total_debits = decimal_at(st, 9);
  e.total_credits = decimal_at(st, 10);
  e.is_balanced = flag_at(st, 11);
  e.status = enum_at<core::JournalEntryStatus>(st, 12);
  e.posted_at = opt_timestamp_at(st, 13);
  e.posted_by = opt_text_at(st, 14);
  e.reversed_entry_id = opt_uuid_at(st, 15);
  e.reversing_entry_id = opt_uuid_at(st, 16);
  e.created_at = timestamp_at(st, 17);
  e.updated_at = timestamp_at(st, 18);
  return e;
}

// Indexes follow kLineColumns. The number and name are the ones stored when the line was written,
// so a later rename of the account does not show here.
core::JournalEntryLine read_line(const Statement& st) {
  core::JournalEntryLine l;
  l.id = uuid_at(st, 0);
  l.journal_entry_id = uuid_at(st, 1);
  l.line_number = int32_at(st, 2);
  l.account_id = uuid_at(st, 3);
  l.account_number = opt_text_at(st, 4);
  l.account_name = opt_text_at(st, 5);
  l.description = opt_text_at(st, 6);
  l.debit_amount = decimal_at(st, 7);
  l.credit_amount = decimal_at(st, 8);
  l.currency = read_currency_column(st);
  l.reference_type = opt_text_at(st, 10);
  l.reference_id = opt_uuid_at(st, 11);
  l.created_at = timestamp_at(st, 12);
  return l;
}

// Indexes follow kConfigColumns. Cash, receivable, inventory, payable, sales and COGS accounts are
// required ids; the others may be NULL.
core::AutoPostingConfig read_config(const Statement& st) {
  core::AutoPostingConfig c;
  c.id = uuid_at(st, 0);
  c.config_name = std::string(text_at(st, 1));
  c.cash_account_id = uuid_at(st, 2);
  c.accounts_receivable_account_id = uuid_at(st, 3);
  c.inventory_account_id = uuid_at(st, 4);
  c.accounts_payable_account_id = uuid_at(st, 5);
  c.unearned_revenue_account_id = opt_uuid_at(st, 6);
  c.sales_revenue_account_id = uuid_at(st, 7);
  c.shipping_revenue_account_id = opt_uuid_at(st, 8);
  c.cogs_account_id = uuid_at(st, 9);
  c.bad_debt_expense_account_id = opt_uuid_at(st, 10);
  c.fx_gain_loss_account_id = opt_uuid_at(st, 11);
  c.auto_post_depreciation = flag_at(st, 12);
  c.auto_post_revenue_recognition = flag_at(st, 13);
  c.is_active = flag_at(st, 14);
  c.created_at = timestamp_at(st, 15);
  c.updated_at = timestamp_at(st, 16);
  return c;
}

// Returns nullopt for an unknown id. Callers that need the account turn that into NotFound.
std::optional<core::GlAccount> account_by_id(Connection& conn, const base::Uuid& id) {
  return query_one(conn, std::string(kAccountColumns) + " WHERE id = ?1", {uuid_param(id)},
                  read_account);
}

std::optional<core::GlPeriod> period_by_id(Connection& conn, const base::Uuid& id) {
  return query_one(conn, std::string(kPeriodColumns) + " WHERE id = ?1", {uuid_param(id)},
                  read_period);
}

// Both bounds are inclusive, and the date is bound and compared as its to_string text. The entry
// code relies on this lookup to find the period an entry date falls in.
std::optional<core::GlPeriod> period_for_date(Connection& conn, const base::Date& date) {
  return query_one(conn,
                  std::string(kPeriodColumns) + " WHERE start_date <= ?1 AND end_date >= ?1",
                  {date.to_string()}, read_period);
}

// Reads the lines of one entry in line_number order, binding the id once as a single-element span.
std::vector<core::JournalEntryLine> lines_of(Connection& conn, const base::Uuid& entry_id) {
  const SqlParam id = uuid_param(entry_id);
  return query_rows(conn,
                  std::string(kLineColumns) + " WHERE journal_entry_id = ?1 ORDER BY line_number",
                  std::span<const SqlParam>(&id, 1), read_line);
}

// The lines of a page of entries, read with IN lists rather than one query per entry.
void attach_lines(Connection& conn, std::vector<core::JournalEntry>& entries) {
  // Caps each IN list at 500 placeholders to keep statements within the database's parameter
  // limit. For example, 1,200 entries take three queries, of 500, 500 and 200 ids.
  constexpr std::size_t kChunk = 500;
  // Maps each entry's id text to its position in the vector, so every returned line can be routed
  // back to its entry.
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < entries.size(); ++i) index.emplace(entries[i].id.to_string(), i);
  for (std::size_t first = 0; first < entries.size(); first += kChunk) {
    const std::size_t n = std::min(kChunk, entries.size() - first);
    std::vector<SqlParam> ids;
    ids.reserve(n);
    for (std::size_t i = 0; i < n; ++i) ids.push_back(uuid_param(entries[first + i].id));
    // Rows come back sorted by entry and then line_number. Appending in that order leaves each
    // entry's lines in line_number order.
    auto lines = query_rows(conn,
                          std::string(kLineColumns) + " WHERE journal_entry_id IN (" +
                              sql_placeholders(n) + ") ORDER BY journal_entry_id, line_number",
                          ids, read_line);
    for (auto& l : lines) {
      // index.at cannot miss here, because the IN list holds only ids taken from entries.
      entries[index.at(l.journal_entry_id.to_string())].lines.push_back(std::move(l));
    }
  }
}

// Uses two queries: the header first, then its lines. The lines are read only when the header
// exists.
std::optional<core::JournalEntry> entry_by_id(Connection& conn, const base::Uuid& id) {
  auto entry =
      query_one(conn, std::string(kEntryColumns) + " WHERE id = ?1", {uuid_param(id)}, read_entry);
  if (entry) entry->lines = lines_of(conn, id);
  return entry;
}

// Turns a missing entry into CommerceError::not_found. Every state change in this file re-reads
// its entry through this function.
core::JournalEntry entry_or_not_found(Connection& conn, const base::Uuid& id) {
  auto entry = entry_by_id(conn, id);
  if (!entry) throw CommerceError::not_found();
  return std::move(*entry);
}

// Adds the balance change of (debit, credit) to the account's running balance.
void apply_line_to_account_balance(Connection& conn, const base::Uuid& account_id,
                                   const base::Decimal& debit, const base::Decimal& credit) {
  // Looks the account up for each line, so an account deleted since the line was written aborts
  // the enclosing work with NotFound.
  auto account = account_by_id(conn, account_id);
  if (!account) throw CommerceError::not_found();
  // account_balance_by_type turns the debit and credit into a signed change suited to the account
  // type. The void path passes them swapped to undo an earlier posting.
  const base::Decimal balance = core::with_decimal_errors([&] {
    return account->current_balance +
           core::account_balance_by_type(account->account_type, debit, credit);
  });
  // This is a read-then-write of the running balance, so callers run it inside a write
  // transaction.
  execute(conn, "UPDATE gl_accounts SET current_balance = ?1 WHERE id = ?2",
          {decimal_param(balance), uuid_param(account_id)});
}

// One static instance is built once and returned by reference. A throw expression copies it, so
// the shared object is never changed.
const CommerceError& line_rule_error() {
  static const CommerceError e = CommerceError::validation_error(
      "Each journal line must have either a positive debit or a positive credit");
  return e;
}

// A single message covers every postability failure: a wrong status, no lines, an invalid line, or
// totals that do not match.
CommerceError not_postable() {
  return CommerceError::validation_error("Entry cannot be posted - must be draft and balanced");
}

// Thrown when a guarded status update changes no row because another writer moved the entry first.
CommerceError modified_concurrently() {
  return CommerceError::conflict("Journal entry was modified concurrently");
}

// Carries what callers need after storing: the new id, and whether debits equal credits, which
// decides auto-posting.
struct StoredDraft {
  base::Uuid id;
  bool balanced = true;
};

// The checks and inserts of a new draft entry, on `conn` inside an open transaction or with the
// caller's own transaction about to begin (`begin` runs between the checks and the inserts). The
// time and the number it is made from are read after `begin`, once the write lock is held, so
// that entries are numbered and dated in the order they were written.
template <class Begin>
StoredDraft store_draft(Connection& conn, const core::CreateJournalEntry& input,
                        const base::Clock& clock, Begin&& begin) {
  // The id is generated before any check, so a rejected input only throws one away.
  StoredDraft draft{base::Uuid::new_v4(), true};
  // The entry date must fall inside a period whose status is open. Dates in future, closed or
  // locked periods are rejected before anything is written.
  auto period = period_for_date(conn, input.entry_date);
  if (!period) {
    throw CommerceError::validation_error("No period found for date " +
                                          input.entry_date.to_string());
  }
  if (period->status != core::PeriodStatus::kOpen) {
    throw CommerceError::validation_error("Period is not open for posting");
  }
  base::Decimal debits;
  base::Decimal credits;
  // Sums every line even if some lines are invalid. Debits of 100 against credits of 90 still
  // store a draft, with is_balanced false, which is never auto-posted.
  core::with_decimal_errors([&] {
    for (const auto& l : input.lines) {
      debits += l.debit;
      credits += l.credit;
    }
  });
  draft.balanced = debits == credits;
  // Lines are validated before begin runs, so an invalid line throws while nothing has been
  // written and, on the ImmediateTransaction path, before any transaction exists.
  for (const auto& l : input.lines) {
    if (!core::is_valid_journal_line(l.debit, l.credit)) throw line_rule_error();
  }
  // In create_journal_entry this opens the immediate transaction. In
  // create_journal_entry_in_transaction it does nothing, because the caller's transaction is
  // already open.
  begin();
  // One timestamp serves as created_at and updated_at of the entry and as created_at of each of
  // its lines.
  const SqlParam created = timestamp_param(clock.now());
  const std::string number = core::journal_entry_number(clock);
  // Every entry this path writes is stored with source "manual" and status "draft", including
  // reversing, closing and revaluation entries. entry_type defaults to standard.
  execute(conn,
          "INSERT INTO gl_journal_entries (id, entry_number, entry_date, period_id, entry_type, "
          "source, source_document_type, source_document_id, description, total_debits, "
          "total_credits, is_balanced, status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, "
          "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
          {uuid_param(draft.id), number, input.entry_date.to_string(), uuid_param(period->id),
           enum_param(input.entry_type.value_or(core::JournalEntryType::kStandard)),
           text_param("manual"), optional_text_param(input.source_document_type),
           optional_uuid_param(input.source_document_id), input.description,
           decimal_param(debits), decimal_param(credits), bool_param(draft.balanced),
           text_param("draft"), created, created});
  // Line numbers start at 1 and follow the input order.
  int64_t line_number = 0;
  for (const auto& l : input.lines) {
    auto account = account_by_id(conn, l.account_id);
    // An unknown account throws after the entry row is written. That write is then left to the
    // enclosing transaction, which is never committed.
    if (!account) throw CommerceError::not_found();
    // The line's currency, account number and account name come from the account row, not from the
    // input.
    execute(conn,
            "INSERT INTO gl_journal_entry_lines (id, journal_entry_id, line_number, account_id, "
            "account_number, account_name, description, debit_amount, credit_amount, currency, "
            "reference_type, reference_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
            "?9, ?10, ?11, ?12, ?13)",
            {uuid_param(base::Uuid::new_v4()), uuid_param(draft.id), int_param(++line_number),
             uuid_param(l.account_id), account->account_number, account->name,
             optional_text_param(l.description), decimal_param(l.debit), decimal_param(l.credit),
             std::string(account->currency.text()), optional_text_param(l.reference_type),
             optional_uuid_param(l.reference_id), created});
  }
  return draft;
}

// Applies each optional filter field. The search text goes through escape_like_pattern, with
// backslash declared as the LIKE escape, and is wrapped in % so it matches anywhere in either the
// name or the account number.
void add_account_filter(ListQuery& query, const core::GlAccountFilter& f) {
  query.where_if("account_type", f.account_type);
  query.where_if("account_sub_type", f.account_sub_type);
  query.where_if("parent_account_id", f.parent_account_id);
  query.where_if("status", f.status);
  query.where_if("is_posting", f.is_posting, bool_param);
  query.where_if("is_header", f.is_header, bool_param);
  if (f.search) {
    const std::string pattern = "%" + escape_like_pattern(*f.search) + "%";
    query.condition(" AND (name LIKE ? ESCAPE '\\' OR account_number LIKE ? ESCAPE '\\')",
                    {pattern, pattern});
  }
}

// Every matching account, without a page: for the revaluation, which must see all of them.
std::vector<core::GlAccount> all_accounts_in(Connection& conn, const core::GlAccountFilter& f) {
  ListQuery query(std::string(kAccountColumns) + " WHERE 1=1");
  add_account_filter(query, f);
  // Ordered by account_number, with no limit or offset.
  return query.run_uncapped(conn, "account_number", std::nullopt, std::nullopt, read_account);
}

// Only active posting revenue and expense accounts are listed. The LEFT JOIN with coalesce gives
// accounts that have no lines sums of '0', and those are then dropped with the other zero nets.
core::AccountActivitySums activity_in(Connection& conn, const base::Date& start,
                                      const base::Date& end) {
  // Lines of posted entries and of reversed ones: a reversed entry's effect stays in the
  // balances next to its reversal, so both count and the pair nets to zero. The unary "+" keeps
  // the planner on the date range rather than on every entry of a status.
  auto st = conn.prepare(
      "SELECT a.id, a.account_number, a.name, a.account_type, a.account_sub_type,\n"
      "       coalesce(s.total_debits, '0'), coalesce(s.total_credits, '0')\n"
      "FROM gl_accounts a\n"
      "LEFT JOIN (SELECT l.account_id AS account_id,\n"
      "                  decimal_sum(l.debit_amount) AS total_debits,\n"
      "                  decimal_sum(l.credit_amount) AS total_credits\n"
      "           FROM gl_journal_entries je\n"
      "           JOIN gl_journal_entry_lines l ON l.journal_entry_id = je.id\n"
      "           WHERE je.entry_date >= ?1 AND je.entry_date <= ?2\n"
      "             AND +je.status IN ('posted', 'reversed')\n"
      "           GROUP BY l.account_id) s ON s.account_id = a.id\n"
      "WHERE a.is_posting = 1 AND a.status = 'active'\n"
      "  AND a.account_type IN ('revenue', 'expense')\n"
      "ORDER BY a.account_number");
  // Both dates are inclusive and are bound as text, like entry_date is stored.
  st.bind_text(1, start.to_string());
  st.bind_text(2, end.to_string());
  core::AccountActivitySums out;
  out.start_date = start;
  out.end_date = end;
  core::with_decimal_errors([&] {
    while (st.step()) {
      // The sums sit at positions 5 and 6. They are parsed before the zero check, so a malformed
      // row fails even if it would be skipped.
      const base::Decimal debits = decimal_at(st, 5);
      const base::Decimal credits = decimal_at(st, 6);
      const auto type = enum_at<core::AccountType>(st, 3);
      const bool revenue = type == core::AccountType::kRevenue;
      // Revenue nets as credits minus debits and expenses as debits minus credits. For example,
      // revenue with 500 credits and 20 debits nets 480, and an expense with 300 debits nets 300.
      const base::Decimal net = revenue ? credits - debits : debits - credits;
      core::AccountBalanceLine line;
      line.account_id = uuid_at(st, 0);
      line.account_number = std::string(text_at(st, 1));
      line.account_name = std::string(text_at(st, 2));
      line.account_sub_type = opt_enum_at<core::AccountSubType>(st, 4);
      // An account whose net is zero is left out even if it had activity: 100 debited and 100
      // credited adds no line.
      if (net.is_zero()) continue;
      line.balance = net;
      if (revenue) {
        out.total_revenue += net;
        out.revenue.push_back(std::move(line));
      } else {
        out.total_expenses += net;
        out.expenses.push_back(std::move(line));
      }
    }
    // With the example above, net income is 480 minus 300, which is 180.
    out.net_income = out.total_revenue - out.total_expenses;
  });
  return out;
}

// Reads the first settings row. No row gives nullopt, and a stored code that does not parse is a
// database_error rather than a conversion failure.
std::optional<core::Currency> stored_base_currency(Connection& conn) {
  auto st = conn.prepare("SELECT base_currency FROM store_currency_settings LIMIT 1");
  if (!st.step()) return std::nullopt;
  const std::string stored(text_at(st, 0));
  auto parsed = core::parse_enum<core::Currency>(stored);
  if (!parsed.value) {
    throw CommerceError::database_error("Invalid store base currency " + stored + ": " +
                                        parsed.error);
  }
  return parsed.value;
}

// Looks up only the direct base-to-quote pair. revalue_fx tries the reverse pair itself.
std::optional<base::Decimal> stored_rate(Connection& conn, std::string_view base,
                                         std::string_view quote) {
  auto st = conn.prepare(
      "SELECT rate FROM exchange_rates WHERE base_currency = ?1 AND quote_currency = ?2");
  st.bind_text(1, base);
  st.bind_text(2, quote);
  if (!st.step()) return std::nullopt;
  return decimal_at(st, 0);
}

// The normal balance always comes from the account type, never from the input. A new account
// starts active with a balance of "0", as a posting non-header account unless told otherwise, and
// in usd_code() if no currency is given.
core::GlAccount create_account_in(Connection& conn, const core::CreateGlAccount& in,
                                  const base::Timestamp& now) {
  const base::Uuid id = base::Uuid::new_v4();
  const SqlParam at = timestamp_param(now);
  execute(conn,
          "INSERT INTO gl_accounts (id, account_number, name, description, account_type, "
          "account_sub_type, parent_account_id, is_header, is_posting, normal_balance, currency, "
          "status, current_balance, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
          "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
          {uuid_param(id), in.account_number, in.name, optional_text_param(in.description),
           enum_param(in.account_type), optional_enum_param(in.account_sub_type),
           optional_uuid_param(in.parent_account_id), bool_param(in.is_header.value_or(false)),
           bool_param(in.is_posting.value_or(true)),
           enum_param(core::normal_balance_for(in.account_type)),
           std::string(in.currency.value_or(core::usd_code()).text()), text_param("active"),
           text_param("0"), at, at});
  // The account is read back so the caller gets exactly the stored row, timestamps and defaults
  // included.
  auto read = account_by_id(conn, id);
  if (!read) throw CommerceError::not_found();
  return std::move(*read);
}

// One row of the seeded chart. A row without a sub-type becomes a header account.
struct DefaultAccount {
  const char* number;
  const char* name;
  const char* description;
  core::AccountType type;
  std::optional<core::AccountSubType> sub_type;
};

// Thirteen accounts: five headers without a sub-type and eight posting accounts. 5900 carries
// kOtherExpense, so in a chart seeded only from this table, revalue_fx falls back to 5900 as the
// gain/loss account when no configuration names one.
const DefaultAccount kDefaultChart[] = {
    {"1000", "Assets", "All asset accounts", core::AccountType::kAsset, std::nullopt},
    {"1010", "Cash", "Cash and cash equivalents", core::AccountType::kAsset,
     core::AccountSubType::kCash},
    {"1100", "Accounts Receivable", "Customer receivables", core::AccountType::kAsset,
     core::AccountSubType::kAccountsReceivable},
    {"1200", "Inventory", "Merchandise inventory", core::AccountType::kAsset,
     core::AccountSubType::kInventory},
    {"2000", "Liabilities", "All liability accounts", core::AccountType::kLiability, std::nullopt},
    {"2010", "Accounts Payable", "Supplier payables", core::AccountType::kLiability,
     core::AccountSubType::kAccountsPayable},
    {"3000", "Equity", "Owner's equity accounts", core::AccountType::kEquity, std::nullopt},
    {"3100", "Retained Earnings", "Accumulated profits", core::AccountType::kEquity,
     core::AccountSubType::kRetainedEarnings},
    {"4000", "Revenue", "All revenue accounts", core::AccountType::kRevenue, std::nullopt},
    {"4010", "Sales Revenue", "Product sales", core::AccountType::kRevenue,
     core::AccountSubType::kSalesRevenue},
    {"5000", "Expenses", "All expense accounts", core::AccountType::kExpense, std::nullopt},
    {"5010", "Cost of Goods Sold", "Direct cost of products sold", core::AccountType::kExpense,
     core::AccountSubType::kCostOfGoodsSold},
    {"5900", "Bad Debt Expense", "Uncollectible accounts written off",
     core::AccountType::kExpense, core::AccountSubType::kOtherExpense},
};

}  // namespace

// ---- Shared forms on a caller's transaction ------------------------------------------------

std::vector<core::GlAccount> list_accounts_in(Connection& conn, const core::GlAccountFilter& f) {
  // The paged form: ordered by account_number, using the filter's limit and offset.
  ListQuery query(std::string(kAccountColumns) + " WHERE 1=1");
  add_account_filter(query, f);
  return query.run(conn, "account_number", f.limit, f.offset, read_account);
}

// Returns the row marked active. set_auto_posting_config clears the flag on every other row before
// inserting a new one.
std::optional<core::AutoPostingConfig> get_auto_posting_config_in(Connection& conn) {
  return query_one(conn, std::string(kConfigColumns) + " WHERE is_active = 1 LIMIT 1", {},
                  read_config);
}

// Returns the active posting account of the sub-type with the lowest account number, or nullopt if
// there is none.
std::optional<base::Uuid> first_posting_account_in(Connection& conn,
                                                   core::AccountSubType sub_type) {
  core::GlAccountFilter f;
  f.account_sub_type = sub_type;
  f.is_posting = true;
  f.status = core::AccountStatus::kActive;
  f.limit = 1;
  auto found = list_accounts_in(conn, f);
  if (found.empty()) return std::nullopt;
  return found.front().id;
}

// An explicit id is returned as given, without checking that the account exists. Only the fallback
// searches the chart, and its error message names depreciation.
base::Uuid resolve_posting_account_in(Connection& conn, const std::optional<base::Uuid>& explicit_id,
                                      core::AccountSubType sub_type) {
  if (explicit_id) return *explicit_id;
  if (auto id = first_posting_account_in(conn, sub_type)) return *id;
  throw CommerceError::validation_error("auto-post depreciation requires a " +
                                        std::string(core::enum_text(sub_type)) +
                                        " account on the asset or in the chart of accounts");
}

core::JournalEntry post_journal_entry_in_transaction(Connection& conn, const base::Uuid& id,
                                                     const std::string& posted_by,
                                                     const base::Timestamp& now) {
  // Re-reads the entry and its lines rather than trusting the caller, so drafts already stored are
  // checked again here.
  core::JournalEntry entry = entry_or_not_found(conn, id);
  if (entry.status != core::JournalEntryStatus::kDraft || entry.lines.empty()) {
    throw not_postable();
  }
  base::Decimal debits;
  base::Decimal credits;
  // Rebuilds the totals from the stored lines. Stored totals of 100/100 with lines summing 100/90
  // fail, as does any line that breaks the line rule.
  core::with_decimal_errors([&] {
    for (const auto& l : entry.lines) {
      if (!core::is_valid_journal_line(l.debit_amount, l.credit_amount)) throw not_postable();
      debits += l.debit_amount;
      credits += l.credit_amount;
    }
  });
  if (debits != entry.total_debits || credits != entry.total_credits || debits != credits) {
    throw not_postable();
  }
  // Balances move before the status changes. If the guarded update below finds no draft, the throw
  // leaves these balance writes to the abandoned transaction.
  for (const auto& l : entry.lines) {
    apply_line_to_account_balance(conn, l.account_id, l.debit_amount, l.credit_amount);
  }
  execute(conn,
          "UPDATE gl_journal_entries SET status = 'posted', posted_at = ?1, posted_by = ?2 "
          "WHERE id = ?3 AND status = 'draft'",
          {timestamp_param(now), posted_by, uuid_param(id)});
  // changes() counts rows of the last statement only, so this detects an entry that left draft
  // status after it was read above.
  if (conn.changes() == 0) throw modified_concurrently();
  return entry_or_not_found(conn, id);
}

core::JournalEntry create_journal_entry_in_transaction(Connection& conn,
                                                       const core::CreateJournalEntry& input,
                                                       const base::Clock& clock) {
  // The no-op begin means the caller owns the transaction. An auto-post request on an unbalanced
  // input returns a plain draft without raising an error.
  const StoredDraft draft = store_draft(conn, input, clock, [] {});
  if (input.auto_post.value_or(false) && draft.balanced) {
    // Posting is stamped with a fresh clock reading and "system" as the poster.
    return post_journal_entry_in_transaction(conn, draft.id, "system", clock.now());
  }
  return entry_or_not_found(conn, draft.id);
}

// ---- Chart of accounts ----------------------------------------------------------------------

core::GlAccount GeneralLedgerRepository::create_account(const core::CreateGlAccount& input) {
  // Every pooled method here takes a connection for its own scope and runs its work inside mapped.
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return create_account_in(*conn, input, clock_->now()); });
}

std::optional<core::GlAccount> GeneralLedgerRepository::get_account(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return account_by_id(*conn, id); });
}

std::optional<core::GlAccount> GeneralLedgerRepository::get_account_by_number(
    const std::string& number) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return query_one(*conn, std::string(kAccountColumns) + " WHERE account_number = ?1",
                    {number}, read_account);
  });
}

// Changes only the four optional fields the input sets. The type, number, currency and balance
// cannot be changed through this method.
core::GlAccount GeneralLedgerRepository::update_account(const base::Uuid& id,
                                                        const core::UpdateGlAccount& changes) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<std::string> sets;
    std::vector<SqlParam> params;
    if (changes.name) {
      sets.emplace_back("name = ?");
      params.emplace_back(*changes.name);
    }
    if (changes.description) {
      sets.emplace_back("description = ?");
      params.emplace_back(*changes.description);
    }
    if (changes.parent_account_id) {
      sets.emplace_back("parent_account_id = ?");
      params.push_back(uuid_param(*changes.parent_account_id));
    }
    if (changes.status) {
      sets.emplace_back("status = ?");
      params.push_back(enum_param(*changes.status));
    }
    // The positional ? placeholders are filled in the order the sets were pushed, and the id is
    // added last for the WHERE clause.
    if (!sets.empty()) {
      std::string sql = "UPDATE gl_accounts SET ";
      for (std::size_t i = 0; i < sets.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += sets[i];
      }
      sql += " WHERE id = ?";
      params.push_back(uuid_param(id));
      execute(*conn, sql, params);
    }
    // The number of changed rows is not checked. An unknown id surfaces here as NotFound, even
    // when nothing was set.
    auto read = account_by_id(*conn, id);
    if (!read) throw CommerceError::not_found();
    return std::move(*read);
  });
}

std::vector<core::GlAccount> GeneralLedgerRepository::list_accounts(
    const core::GlAccountFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return list_accounts_in(*conn, filter); });
}

std::vector<core::GlAccount> GeneralLedgerRepository::get_chart_of_accounts() {
  // Lists the accounts using a default-constructed filter.
  return list_accounts({});
}

void GeneralLedgerRepository::delete_account(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    // Any line naming the account blocks deletion, whatever the status of its entry, drafts
    // included.
    if (query_int64(*conn,
                    "SELECT EXISTS(SELECT 1 FROM gl_journal_entry_lines WHERE account_id = ?1)",
                    {uuid_param(id)}) != 0) {
      throw CommerceError::validation_error("Cannot delete account with existing transactions");
    }
    execute(*conn, "DELETE FROM gl_accounts WHERE id = ?1", {uuid_param(id)});
  });
}

// Seeds the chart one account at a time, each on its own connection, not in one transaction.
// Numbers that already exist are skipped, so a second run returns an empty vector.
std::vector<core::GlAccount> GeneralLedgerRepository::initialize_chart_of_accounts() {
  std::vector<core::GlAccount> created;
  for (const auto& row : kDefaultChart) {
    if (get_account_by_number(row.number)) continue;
    core::CreateGlAccount in;
    in.account_number = row.number;
    in.name = row.name;
    in.description = row.description;
    in.account_type = row.type;
    in.account_sub_type = row.sub_type;
    // Headers are exactly the rows without a sub-type. They are created non-posting, so they never
    // show in the trial balance or the activity sums.
    const bool header = !row.sub_type.has_value();
    in.is_header = header;
    in.is_posting = !header;
    created.push_back(create_account(in));
  }
  return created;
}

// ---- Periods --------------------------------------------------------------------------------

core::GlPeriod GeneralLedgerRepository::create_period(const core::CreateGlPeriod& input) {
  // New periods start as 'future'. Entries can only be dated into a period after open_period has
  // moved it to 'open'.
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    const base::Uuid id = base::Uuid::new_v4();
    const SqlParam now = timestamp_param(clock_->now());
    execute(*conn,
            "INSERT INTO gl_periods (id, period_name, fiscal_year, period_number, start_date, "
            "end_date, status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
            "?9)",
            {uuid_param(id), input.period_name, int_param(input.fiscal_year),
             int_param(input.period_number), input.start_date.to_string(),
             input.end_date.to_string(), text_param("future"), now, now});
    auto read = period_by_id(*conn, id);
    if (!read) throw CommerceError::not_found();
    return std::move(*read);
  });
}

std::optional<core::GlPeriod> GeneralLedgerRepository::get_period(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return period_by_id(*conn, id); });
}

// Among open periods, picks the one with the latest start date.
std::optional<core::GlPeriod> GeneralLedgerRepository::get_current_period() {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return query_one(*conn,
                    std::string(kPeriodColumns) +
                        " WHERE status = 'open' ORDER BY start_date DESC LIMIT 1",
                    {}, read_period);
  });
}

std::optional<core::GlPeriod> GeneralLedgerRepository::get_period_for_date(const base::Date& date) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return period_for_date(*conn, date); });
}

std::vector<core::GlPeriod> GeneralLedgerRepository::list_periods(
    const core::GlPeriodFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    ListQuery query(std::string(kPeriodColumns) + " WHERE 1=1");
    // fiscal_year is bound as an integer and status through the filter's enum. Results are newest
    // year and period first.
    query.where_if("fiscal_year", filter.fiscal_year, int_param);
    query.where_if("status", filter.status);
    return query.run(*conn, "fiscal_year DESC, period_number DESC", filter.limit, filter.offset,
                     read_period);
  });
}

namespace {

// Runs a status-guarded UPDATE and then re-reads the period. A period not in the required status
// is returned unchanged rather than rejected: open_period on a closed period returns it still
// closed.
core::GlPeriod transition(ConnectionPool& pool, std::string_view sql,
                          std::initializer_list<SqlParam> params, const base::Uuid& id) {
  PooledConnection conn = take_connection(pool);
  return mapped([&] {
    execute(*conn, sql, params);
    auto read = period_by_id(*conn, id);
    if (!read) throw CommerceError::not_found();
    return std::move(*read);
  });
}

}  // namespace

// Moves a period from future to open.
core::GlPeriod GeneralLedgerRepository::open_period(const base::Uuid& id) {
  return transition(*pool_,
                    "UPDATE gl_periods SET status = 'open' WHERE id = ?1 AND status = 'future'",
                    {uuid_param(id)}, id);
}

// Moves a period from open to closed and stamps who closed it and when. No closing entry is
// posted; close_period_with_closing_entry does that.
core::GlPeriod GeneralLedgerRepository::close_period(const base::Uuid& id,
                                                     const std::string& closed_by) {
  return transition(*pool_,
                    "UPDATE gl_periods SET status = 'closed', closed_at = ?1, closed_by = ?2 "
                    "WHERE id = ?3 AND status = 'open'",
                    {timestamp_param(clock_->now()), closed_by, uuid_param(id)}, id);
}

// Moves a period from closed to locked. reopen_period accepts only a closed period, so a locked
// period cannot be reopened through these methods.
core::GlPeriod GeneralLedgerRepository::lock_period(const base::Uuid& id,
                                                    const std::string& locked_by) {
  return transition(*pool_,
                    "UPDATE gl_periods SET status = 'locked', locked_at = ?1, locked_by = ?2 "
                    "WHERE id = ?3 AND status = 'closed'",
                    {timestamp_param(clock_->now()), locked_by, uuid_param(id)}, id);
}

// Moves a period from closed back to open and clears the closed stamps. The locked stamps are left
// as they are.
core::GlPeriod GeneralLedgerRepository::reopen_period(const base::Uuid& id) {
  return transition(*pool_,
                    "UPDATE gl_periods SET status = 'open', closed_at = NULL, closed_by = NULL "
                    "WHERE id = ?1 AND status = 'closed'",
                    {uuid_param(id)}, id);
}

// ---- Journal entries ------------------------------------------------------------------------

core::JournalEntry GeneralLedgerRepository::create_journal_entry(
    const core::CreateJournalEntry& input) {
  // The inner braces return the connection to the pool before post_journal_entry or
  // get_journal_entry takes one. Storing and auto-posting are separate transactions, so a failed
  // post leaves the committed draft in place.
  StoredDraft draft;
  {
    PooledConnection conn = take_connection(*pool_);
    draft = mapped([&] {
      // The transaction starts only when store_draft calls begin, after validation. If an earlier
      // check throws, tx stays empty and there is nothing to roll back.
      std::optional<ImmediateTransaction> tx;
      StoredDraft stored = store_draft(*conn, input, *clock_, [&] { tx.emplace(*conn); });
      tx->commit();
      return stored;
    });
  }
  if (input.auto_post.value_or(false) && draft.balanced) {
    return post_journal_entry(draft.id, "system");
  }
  auto read = get_journal_entry(draft.id);
  if (!read) throw CommerceError::not_found();
  return std::move(*read);
}

std::optional<core::JournalEntry> GeneralLedgerRepository::get_journal_entry(
    const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return entry_by_id(*conn, id); });
}

std::optional<core::JournalEntry> GeneralLedgerRepository::get_journal_entry_by_number(
    const std::string& number) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::JournalEntry> {
    // Finds the id by number first, then reuses entry_by_id so that the lines are attached the
    // same way as elsewhere.
    auto st = conn->prepare("SELECT id FROM gl_journal_entries WHERE entry_number = ?1");
    st.bind_text(1, number);
    if (!st.step()) return std::nullopt;
    const std::string text(text_at(st, 0));
    std::string error;
    auto id = base::Uuid::parse(text, &error);
    // A stored id that does not parse here is reported as a database_error naming the table, not
    // as a column conversion failure.
    if (!id) {
      throw CommerceError::database_error("Invalid UUID for gl_journal_entry.id: '" + text +
                                          "' - " + error);
    }
    // Resets the lookup statement before entry_by_id runs its own queries on the same connection.
    st.reset();
    return entry_by_id(*conn, *id);
  });
}

std::vector<core::JournalEntry> GeneralLedgerRepository::list_journal_entries(
    const core::JournalEntryFilter& f) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    ListQuery query(std::string(kEntryColumns) + " WHERE 1=1");
    query.where_if("period_id", f.period_id);
    query.where_if("entry_type", f.entry_type);
    query.where_if("source", f.source);
    query.where_if("status", f.status);
    if (f.from_date) query.condition(" AND entry_date >= ?", {f.from_date->to_string()});
    if (f.to_date) query.condition(" AND entry_date <= ?", {f.to_date->to_string()});
    query.where_if("source_document_type", f.source_document_type);
    query.where_if("source_document_id", f.source_document_id);
    // The account filter matches entries that have at least one line on the account. All of their
    // lines are still returned, not only that account's.
    if (f.account_id) {
      query.condition(
          " AND id IN (SELECT journal_entry_id FROM gl_journal_entry_lines WHERE account_id = ?)",
          {uuid_param(*f.account_id)});
    }
    if (f.search) {
      const std::string pattern = "%" + escape_like_pattern(*f.search) + "%";
      query.condition(
          " AND (entry_number LIKE ? ESCAPE '\\' OR description LIKE ? ESCAPE '\\')",
          {pattern, pattern});
    }
    // Pages newest date first, then by entry number descending. The lines of the whole page are
    // then attached in bulk.
    auto entries = query.run(*conn, "entry_date DESC, entry_number DESC", f.limit, f.offset,
                             read_entry);
    attach_lines(*conn, entries);
    return entries;
  });
}

core::JournalEntry GeneralLedgerRepository::post_journal_entry(const base::Uuid& id,
                                                               const std::string& posted_by) {
  // The connection, the transaction and the posting time all belong to this call.
  return with_write_transaction(*pool_, [&](Connection& conn) {
    return post_journal_entry_in_transaction(conn, id, posted_by, clock_->now());
  });
}

// Only a posted entry can be voided. Each line goes back through the balance update with debit and
// credit swapped, to undo its posting. Voided entries then drop out of the activity and
// revaluation sums, which count only posted and reversed entries.
core::JournalEntry GeneralLedgerRepository::void_journal_entry(const base::Uuid& id) {
  return with_write_transaction(*pool_, [&](Connection& conn) {
    core::JournalEntry entry = entry_or_not_found(conn, id);
    if (entry.status != core::JournalEntryStatus::kPosted) {
      throw CommerceError::validation_error("Entry cannot be voided - must be posted");
    }
    for (const auto& l : entry.lines) {
      apply_line_to_account_balance(conn, l.account_id, l.credit_amount, l.debit_amount);
    }
    execute(conn,
            "UPDATE gl_journal_entries SET status = 'voided' WHERE id = ?1 AND status = "
            "'posted'",
            {uuid_param(id)});
    if (conn.changes() == 0) throw modified_concurrently();
    return entry_or_not_found(conn, id);
  });
}

// Marks the original reversed and then posts a mirror entry on the given date inside the same
// transaction. If that date has no open period, store_draft throws and the status change is not
// committed either.
core::JournalEntry GeneralLedgerRepository::reverse_journal_entry(const base::Uuid& id,
                                                                  const base::Date& date) {
  return with_write_transaction(*pool_, [&](Connection& conn) {
    core::JournalEntry entry = entry_or_not_found(conn, id);
    if (entry.status != core::JournalEntryStatus::kPosted) {
      throw CommerceError::validation_error("Can only reverse posted entries");
    }
    execute(conn,
            "UPDATE gl_journal_entries SET status = 'reversed' WHERE id = ?1 AND status = "
            "'posted'",
            {uuid_param(id)});
    if (conn.changes() == 0) throw modified_concurrently();
    // Each mirror line swaps debit and credit. For example, an original debiting Cash 100 and
    // crediting Sales 100 yields a reversal debiting Sales 100 and crediting Cash 100. Posting it
    // undoes the original's effect on the balances.
    core::CreateJournalEntry mirror;
    mirror.description = "Reversal of " + entry.entry_number;
    mirror.entry_date = date;
    mirror.entry_type = core::JournalEntryType::kReversing;
    mirror.source_document_type = "reversal";
    mirror.source_document_id = entry.id;
    mirror.auto_post = true;
    for (const auto& l : entry.lines) {
      core::CreateJournalEntryLine line;
      line.account_id = l.account_id;
      line.debit = l.credit_amount;
      line.credit = l.debit_amount;
      // Every mirror line takes the entry's "Reversal of" description. Only the reference type and
      // id are carried over from the original line.
      line.description = mirror.description;
      line.reference_type = l.reference_type;
      line.reference_id = l.reference_id;
      mirror.lines.push_back(std::move(line));
    }
    core::JournalEntry reversing = create_journal_entry_in_transaction(conn, mirror, *clock_);
    // Links the pair both ways: the original points to its reversal, and the reversal points back
    // to the original.
    execute(conn, "UPDATE gl_journal_entries SET reversing_entry_id = ?1 WHERE id = ?2",
            {uuid_param(reversing.id), uuid_param(id)});
    execute(conn, "UPDATE gl_journal_entries SET reversed_entry_id = ?1 WHERE id = ?2",
            {uuid_param(id), uuid_param(reversing.id)});
    return entry_or_not_found(conn, reversing.id);
  });
}

// Lines of one entry, in line_number order; an unknown id gives an empty vector.
std::vector<core::JournalEntryLine> GeneralLedgerRepository::get_journal_entry_lines(
    const base::Uuid& entry_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return lines_of(*conn, entry_id); });
}

// ---- Auto-posting configuration -------------------------------------------------------------

std::optional<core::AutoPostingConfig> GeneralLedgerRepository::get_auto_posting_config() {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return get_auto_posting_config_in(*conn); });
}

// Deactivates every existing row and inserts the new one active, in one write transaction, so
// afterwards the new row is the only active one. None of the account ids is checked against
// gl_accounts here.
core::AutoPostingConfig GeneralLedgerRepository::set_auto_posting_config(
    const core::CreateAutoPostingConfig& in) {
  // The id and the timestamp are fixed before the transaction starts. Both created_at and
  // updated_at get the same value.
  const base::Uuid id = base::Uuid::new_v4();
  const SqlParam now = timestamp_param(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn, "UPDATE gl_auto_posting_config SET is_active = 0", {});
    execute(conn,
            "INSERT INTO gl_auto_posting_config (id, config_name, cash_account_id, "
            "accounts_receivable_account_id, inventory_account_id, "
            "accounts_payable_account_id, unearned_revenue_account_id, "
            "sales_revenue_account_id, shipping_revenue_account_id, cogs_account_id, "
            "bad_debt_expense_account_id, fx_gain_loss_account_id, auto_post_depreciation, "
            "auto_post_revenue_recognition, is_active, created_at, updated_at) VALUES (?1, "
            "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)",
            {uuid_param(id), in.config_name, uuid_param(in.cash_account_id),
             uuid_param(in.accounts_receivable_account_id), uuid_param(in.inventory_account_id),
             uuid_param(in.accounts_payable_account_id),
             optional_uuid_param(in.unearned_revenue_account_id),
             uuid_param(in.sales_revenue_account_id),
             optional_uuid_param(in.shipping_revenue_account_id),
             uuid_param(in.cogs_account_id), optional_uuid_param(in.bad_debt_expense_account_id),
             optional_uuid_param(in.fx_gain_loss_account_id),
             bool_param(in.auto_post_depreciation), bool_param(in.auto_post_revenue_recognition),
             int_param(1), now, now});
    auto read = get_auto_posting_config_in(conn);
    if (!read) throw CommerceError::not_found();
    return std::move(*read);
  });
}

// ---- Reports --------------------------------------------------------------------------------

core::TrialBalance GeneralLedgerRepository::trial_balance(const base::Date& as_of) {
  // as_of is only copied into the result. The figures are each active posting account's
  // current_balance at the time of the call.
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(
        "SELECT a.id, a.account_number, a.name, a.account_type, a.normal_balance, "
        "a.current_balance\nFROM gl_accounts a\nWHERE a.is_posting = 1 AND a.status = "
        "'active'\nORDER BY a.account_number");
    core::TrialBalance out;
    out.as_of_date = as_of;
    core::with_decimal_errors([&] {
      while (st.step()) {
        const base::Decimal balance = decimal_at(st, 5);
        const auto normal = enum_at<core::NormalBalance>(st, 4);
        core::TrialBalanceLine line;
        line.account_id = uuid_at(st, 0);
        line.account_number = std::string(text_at(st, 1));
        line.account_name = std::string(text_at(st, 2));
        line.account_type = enum_at<core::AccountType>(st, 3);
        // A balance goes into the column of the account's normal side. Sales with a credit-normal
        // 500 and Cash with a debit-normal 500 give totals of 500/500, and the report is balanced.
        if (normal == core::NormalBalance::kCredit) {
          line.credit_balance = balance;
        } else {
          line.debit_balance = balance;
        }
        out.total_debits += line.debit_balance;
        out.total_credits += line.credit_balance;
        out.lines.push_back(std::move(line));
      }
    });
    out.is_balanced = out.total_debits == out.total_credits;
    return out;
  });
}

// As in trial_balance, as_of only labels the result. The query admits only asset, liability and
// equity accounts, so the final else branch collects equity.
core::BalanceSheetAccounts GeneralLedgerRepository::balance_sheet_accounts(const base::Date& as_of) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(
        "SELECT id, account_number, name, account_type, account_sub_type, current_balance, "
        "normal_balance\nFROM gl_accounts\nWHERE is_posting = 1 AND status = 'active'\nAND "
        "account_type IN ('asset', 'liability', 'equity')\nORDER BY account_number");
    core::BalanceSheetAccounts out;
    out.as_of_date = as_of;
    core::with_decimal_errors([&] {
      while (st.step()) {
        core::AccountBalanceLine line;
        line.account_id = uuid_at(st, 0);
        line.account_number = std::string(text_at(st, 1));
        line.account_name = std::string(text_at(st, 2));
        const auto type = enum_at<core::AccountType>(st, 3);
        line.account_sub_type = opt_enum_at<core::AccountSubType>(st, 4);
        line.balance = decimal_at(st, 5);
        enum_at<core::NormalBalance>(st, 6);
        if (type == core::AccountType::kAsset) {
          out.total_assets += line.balance;
          out.assets.push_back(std::move(line));
        } else if (type == core::AccountType::kLiability) {
          out.total_liabilities += line.balance;
          out.liabilities.push_back(std::move(line));
        } else {
          out.total_equity += line.balance;
          out.equity.push_back(std::move(line));
        }
      }
    });
    return out;
  });
}

core::AccountActivitySums GeneralLedgerRepository::account_activity_sums(const base::Date& start,
                                                                         const base::Date& end) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return activity_in(*conn, start, end); });
}

// Returns the stored running balance. An unknown account gives nullopt rather than NotFound.
std::optional<base::Decimal> GeneralLedgerRepository::get_account_balance(const base::Uuid& id) {
  auto account = get_account(id);
  if (!account) return std::nullopt;
  return account->current_balance;
}

std::vector<core::JournalEntryLine> GeneralLedgerRepository::list_ledger_lines(
    const base::Uuid& account_id, const core::JournalEntryFilter& f) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Lines of a single account joined to their entries. Without a status filter, lines of draft
    // and voided entries are included too.
    std::string sql =
        "SELECT l.id, l.journal_entry_id, l.line_number, l.account_id, l.account_number,\n"
        "l.account_name, l.description, l.debit_amount, l.credit_amount, l.currency,\n"
        "l.reference_type, l.reference_id, l.created_at\nFROM gl_journal_entry_lines l\nJOIN "
        "gl_journal_entries je ON l.journal_entry_id = je.id\nWHERE l.account_id = ?1";
    std::vector<SqlParam> params{uuid_param(account_id)};
    if (f.status) {
      sql += " AND je.status = ?";
      params.push_back(enum_param(*f.status));
    }
    if (f.from_date) {
      sql += " AND je.entry_date >= ?";
      params.emplace_back(f.from_date->to_string());
    }
    if (f.to_date) {
      sql += " AND je.entry_date <= ?";
      params.emplace_back(f.to_date->to_string());
    }
    // Newest entry date first, then line order within an entry. The limit is appended as a literal
    // integer, and there is no offset.
    sql += " ORDER BY je.entry_date DESC, l.line_number";
    if (f.limit) sql += " LIMIT " + std::to_string(*f.limit);
    return query_rows(*conn, sql, params, read_line);
  });
}

// ---- Period close ---------------------------------------------------------------------------

core::JournalEntry GeneralLedgerRepository::close_period_with_closing_entry(
    const base::Uuid& period_id, const std::string& closed_by) {
  // The closing entry is created and posted before the period's status changes. store_draft
  // demands an open period, and the entry is dated on the period's own end_date.
  return with_write_transaction(*pool_, [&](Connection& conn) {
    auto period = period_by_id(conn, period_id);
    if (!period) throw CommerceError::not_found();
    if (period->status != core::PeriodStatus::kOpen) {
      throw CommerceError::validation_error("Period must be open to close");
    }
    const core::AccountActivitySums activity =
        activity_in(conn, period->start_date, period->end_date);
    // Throws only when there is nothing at all to close. If every revenue and expense account nets
    // to zero, both lists are empty.
    if (activity.net_income.is_zero() && activity.revenue.empty() &&
        activity.expenses.empty()) {
      throw CommerceError::validation_error("No net income to close");
    }
    core::GlAccountFilter retained;
    retained.account_sub_type = core::AccountSubType::kRetainedEarnings;
    // Only the sub-type is filtered, so the first account returned, lowest account number first,
    // is used whatever its status or posting flag.
    auto accounts = list_accounts_in(conn, retained);
    if (accounts.empty()) {
      throw CommerceError::validation_error("Retained earnings account not found");
    }
    core::CreateJournalEntry closing;
    closing.description = "Closing entries for " + period->period_name;
    closing.entry_date = period->end_date;
    closing.entry_type = core::JournalEntryType::kClosing;
    closing.source_document_type = "period_close";
    closing.source_document_id = period->id;
    closing.auto_post = true;
    const base::Decimal zero;
    // For revenue, a positive net, which is a credit balance, is closed by a debit. For expenses,
    // a positive net is closed by a credit. A negative net flips the side, and the amount is
    // always the absolute value.
    auto close_line = [&](const core::AccountBalanceLine& a, bool debit_when_positive) {
      core::CreateJournalEntryLine line;
      line.account_id = a.account_id;
      const bool debit = (a.balance > zero) == debit_when_positive;
      (debit ? line.debit : line.credit) = a.balance.abs();
      line.description = "Close " + a.account_name + " to Retained Earnings";
      closing.lines.push_back(std::move(line));
    };
    // With revenue of 480 and expenses of 300, the closing entry debits revenue 480, credits
    // expenses 300 and credits retained earnings 180.
    for (const auto& a : activity.revenue) close_line(a, true);
    for (const auto& a : activity.expenses) close_line(a, false);
    // With zero net income, the revenue and expense lines already balance, and no retained
    // earnings line is added.
    if (!activity.net_income.is_zero()) {
      core::CreateJournalEntryLine line;
      line.account_id = accounts.front().id;
      if (activity.net_income > zero) {
        line.credit = activity.net_income;
        line.description = "Net income to Retained Earnings";
      } else {
        line.debit = activity.net_income.abs();
        line.description = "Net loss to Retained Earnings";
      }
      closing.lines.push_back(std::move(line));
    }
    core::JournalEntry entry = create_journal_entry_in_transaction(conn, closing, *clock_);
    execute(conn,
            "UPDATE gl_periods SET status = 'closed', closed_at = ?1, closed_by = ?2 WHERE id = "
            "?3 AND status = 'open'",
            {timestamp_param(clock_->now()), closed_by, uuid_param(period_id)});
    return entry;
  });
}

// ---- FX revaluation -------------------------------------------------------------------------

core::RevaluationResult GeneralLedgerRepository::revalue_fx(
    const base::Date& as_of, std::optional<core::Currency> base_currency) {
  // The base currency is the argument if given, otherwise the stored settings, otherwise USD. It
  // must also parse as a currency code before any account is examined.
  return with_write_transaction(*pool_, [&](Connection& conn) {
    const core::Currency base =
        base_currency ? *base_currency : stored_base_currency(conn).value_or(core::Currency::kUsd);
    const std::string_view base_text = core::enum_text(base);
    core::CurrencyCodeError code_error;
    auto base_code = core::parse_currency_code(base_text, &code_error);
    if (!base_code) {
      throw CommerceError::validation_error("Base currency " + std::string(base_text) +
                                            " is not a valid ISO code: " + code_error.text());
    }
    // The number of decimal places for revalued values is chosen per base currency by
    // revaluation_places.
    const uint32_t places = core::revaluation_places(base);
    core::GlAccountFilter active;
    active.status = core::AccountStatus::kActive;
    active.is_posting = true;
    core::RevaluationResult result;
    result.as_of_date = as_of;
    result.base_currency = *base_code;
    // The foreign balance leaves out every revaluation line. The balancing lines of earlier
    // revaluations (no reference_id) are gains and losses in the base currency, not a carried
    // foreign balance: they stay out of the carrying value too, or a foreign gain/loss account
    // would be "revalued" back to zero by every run, against itself.
    auto sums = conn.prepare(
        "SELECT decimal_sum(CASE WHEN l.reference_type IS NULL OR l.reference_type != ?2\n"
        "                        THEN l.debit_amount END),\n"
        "       decimal_sum(CASE WHEN l.reference_type IS NULL OR l.reference_type != ?2\n"
        "                        THEN l.credit_amount END),\n"
        "       decimal_sum(CASE WHEN l.reference_type = ?2 AND l.reference_id IS NULL\n"
        "                        THEN l.debit_amount END),\n"
        "       decimal_sum(CASE WHEN l.reference_type = ?2 AND l.reference_id IS NULL\n"
        "                        THEN l.credit_amount END)\n"
        "FROM gl_journal_entry_lines l\n"
        "JOIN gl_journal_entries je ON l.journal_entry_id = je.id\n"
        "WHERE l.account_id = ?1 AND je.status IN ('posted', 'reversed')");
    core::with_decimal_errors([&] {
      for (const auto& a : all_accounts_in(conn, active)) {
        // Accounts already held in the base currency are never revalued.
        if (a.currency == *base_code) continue;
        // One prepared statement serves every account. It is reset and rebound each time, and
        // because the aggregate has no GROUP BY it always yields exactly one row.
        sums.reset();
        sums.bind_text(1, a.id.to_string());
        sums.bind_text(2, "fx_revaluation");
        sums.step();
        const base::Decimal debits = decimal_at(sums, 0);
        const base::Decimal credits = decimal_at(sums, 1);
        // The foreign balance comes from the non-revaluation lines. The carrying value is the
        // running balance less the balancing lines of earlier revaluations.
        const base::Decimal foreign = core::account_balance_by_type(a.account_type, debits, credits);
        const base::Decimal carrying =
            a.current_balance -
            core::account_balance_by_type(a.account_type, decimal_at(sums, 2), decimal_at(sums, 3));
        // An account whose foreign balance and carrying value are both zero needs no rate and adds
        // no line.
        if (foreign.is_zero() && carrying.is_zero()) continue;
        const std::string_view code = a.currency.text();
        // Uses the direct rate first. Failing that, it takes the inverse of the base-to-foreign
        // rate, and a zero stored inverse is ignored.
        std::optional<base::Decimal> rate = stored_rate(conn, code, base_text);
        if (!rate) {
          auto inverse = stored_rate(conn, base_text, code);
          if (inverse && !inverse->is_zero()) rate = core::inverse_rate(*inverse);
        }
        if (!rate) {
          throw CommerceError::validation_error("No exchange rate available for " +
                                                std::string(code) + " -> " +
                                                std::string(base_text));
        }
        core::RevaluationLine line;
        line.account_id = a.id;
        line.account_number = a.account_number;
        line.account_name = a.name;
        line.currency = a.currency;
        line.normal_balance = core::normal_balance_for(a.account_type);
        line.foreign_balance = foreign;
        line.carrying_value = carrying;
        line.rate = *rate;
        // Revalued and rounded half-even. For example, a EUR asset with a foreign balance of 1000,
        // a carrying value of 1080, a rate of 1.10 and 2 places gives 1100.00 and an adjustment of
        // 20. Debit-normal, so that is a gain of 20; on a liability it would be a loss of 20.
        line.revalued_value = (foreign * *rate).round_dp(places, base::Rounding::HalfEven);
        line.adjustment = line.revalued_value - carrying;
        line.unrealized_gain_loss = line.normal_balance == core::NormalBalance::kDebit
                                        ? line.adjustment
                                        : -line.adjustment;
        result.total_unrealized_gain_loss += line.unrealized_gain_loss;
        result.lines.push_back(std::move(line));
      }
    });
    // If every adjustment is zero, the result is returned without writing an entry.
    bool any = false;
    for (const auto& l : result.lines) any = any || !l.adjustment.is_zero();
    if (!any) return result;
    std::optional<base::Uuid> gain_loss;
    // The configured FX account wins. If it is unset, the first active posting kOtherExpense
    // account is used, then kOtherRevenue; the loop stops as soon as one is found.
    if (auto config = get_auto_posting_config_in(conn)) gain_loss = config->fx_gain_loss_account_id;
    for (auto sub : {core::AccountSubType::kOtherExpense, core::AccountSubType::kOtherRevenue}) {
      if (gain_loss) break;
      core::GlAccountFilter f = active;
      f.account_sub_type = sub;
      f.limit = 1;
      auto found = list_accounts_in(conn, f);
      if (!found.empty()) gain_loss = found.front().id;
    }
    if (!gain_loss) {
      throw CommerceError::validation_error("No FX gain/loss account configured for revaluation");
    }
    // The entry is dated as_of, so as_of must fall in an open period. Otherwise store_draft throws
    // and nothing is written.
    core::CreateJournalEntry entry;
    entry.description = "FX revaluation as of " + as_of.to_string();
    entry.entry_date = as_of;
    entry.entry_type = core::JournalEntryType::kAdjusting;
    entry.source_document_type = "fx_revaluation";
    entry.auto_post = true;
    entry.lines = core::fx_revaluation_lines(result.lines, *gain_loss);
    result.journal_entry = create_journal_entry_in_transaction(conn, entry, *clock_);
    return result;
  });
}

// ---- Batches --------------------------------------------------------------------------------

BatchResult<core::GlAccount> GeneralLedgerRepository::create_accounts_batch(
    const std::vector<core::CreateGlAccount>& inputs) {
  // Each account is created on its own. A CommerceError is recorded with the input's index and the
  // loop goes on. Any other exception ends the batch, and the accounts already created stay.
  BatchResult<core::GlAccount> result;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    try {
      result.add_success(create_account(inputs[i]));
    } catch (const CommerceError& e) {
      result.add_failure(e, i);
    }
  }
  return result;
}

// One connection, one lookup per id, in the given order: unknown ids are skipped and repeated ids
// are repeated.
std::vector<core::GlAccount> GeneralLedgerRepository::get_accounts_batch(
    const std::vector<base::Uuid>& ids) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<core::GlAccount> out;
    for (const auto& id : ids) {
      if (auto a = account_by_id(*conn, id)) out.push_back(std::move(*a));
    }
    return out;
  });
}

}  // namespace veltrane::db
