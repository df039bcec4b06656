// A private store with an open March 2025 period and small builders for ledger tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/repos/general_ledger.h"
#include "sales_support.h"

namespace veltrane::db::testing {

inline base::Date date(const char* text) {
  return base::parse_date(text);
}

// A debit line puts the amount on the debit side and a zero Decimal on the credit side; credit()
// below is the mirror of it.
inline core::CreateJournalEntryLine debit(const base::Uuid& account, const char* amount) {
  return {account, dec(amount), base::Decimal()};
}

inline core::CreateJournalEntryLine credit(const base::Uuid& account, const char* amount) {
  return {account, base::Decimal(), dec(amount)};
}

// Wraps the lines with a fixed description; auto_post defaults to false.
inline core::CreateJournalEntry entry(const char* on,
                                      std::vector<core::CreateJournalEntryLine> lines,
                                      bool auto_post = false) {
  core::CreateJournalEntry e;
  e.description = "test entry";
  e.entry_date = date(on);
  e.lines = std::move(lines);
  e.auto_post = auto_post;
  return e;
}

// "number D|C amount description" per line, joined by "|".
inline std::string lines_text(const core::JournalEntry& e) {
  // A line whose debit is zero is shown as a credit, so a line with neither amount reads as a
  // credit of zero; a missing account number shows as "?".
  std::string out;
  for (const auto& l : e.lines) {
    if (!out.empty()) out += "|";
    out += l.account_number.value_or("?") + " ";
    out += l.debit_amount.is_zero() ? "C" + l.credit_amount.to_string()
                                    : "D" + l.debit_amount.to_string();
    out += " " + l.description.value_or("");
  }
  return out;
}

// Members are built in declaration order, and each uses the ones above it: repo needs db_ and
// clock_, and period_ is created through repo, so reordering them breaks construction. The clock
// is fixed on March 1, inside the open March period.
struct LedgerStore {
  SqliteDatabase db_ = SqliteDatabase::open({":memory:", 2});
  base::FixedClock clock_{ts("2025-03-01T10:00:00Z")};
  GeneralLedgerRepository repo{db_.pool_handle(), clock_};
  // The March 2025 period is open from the start, so entries dated in March can post at once.
  core::GlPeriod period_ = period("March", 3, "2025-03-01", "2025-03-31", true);

  core::GlPeriod period(const char* name, int number, const char* start, const char* end,
                        bool open) {
    core::CreateGlPeriod in;
    in.period_name = name;
    in.fiscal_year = 2025;
    in.period_number = number;
    in.start_date = date(start);
    in.end_date = date(end);
    auto p = repo.create_period(in);
    // Returns the opened period when open is true, otherwise the period as created.
    return open ? repo.open_period(p.id) : p;
  }

  base::Uuid account(const char* number, core::AccountType type,
                     std::optional<core::AccountSubType> sub_type = std::nullopt,
                     bool header = false, const char* name = nullptr,
                     const char* currency = nullptr) {
    core::CreateGlAccount in;
    in.account_number = number;
    in.name = name ? name : std::string("Account ") + number;
    in.account_type = type;
    in.account_sub_type = sub_type;
    // Header accounts are also marked non-posting.
    if (header) {
      in.is_header = true;
      in.is_posting = false;
    }
    if (currency) in.currency = core::parse_currency_code(currency);
    return repo.create_account(in).id;
  }

  // Creates the entry with auto_post on; a status other than posted is reported as a test failure,
  // but the entry is still returned.
  core::JournalEntry post(const char* on, std::vector<core::CreateJournalEntryLine> lines) {
    auto e = repo.create_journal_entry(entry(on, std::move(lines), true));
    EXPECT_EQ(e.status, core::JournalEntryStatus::kPosted);
    return e;
  }

  std::string balance(const base::Uuid& account) {
    return repo.get_account(account)->current_balance.to_string();
  }

  // Deletes any row for the pair before inserting, which leaves one manual rate per pair, dated at
  // the start of March.
  void rate(const char* base, const char* quote, const char* value) {
    auto conn = get_pooled_connection(db_);
    execute(*conn, "DELETE FROM exchange_rates WHERE base_currency = ? AND quote_currency = ?",
            {std::string(base), std::string(quote)});
    execute(*conn,
            "INSERT INTO exchange_rates (id, base_currency, quote_currency, rate, source, "
            "rate_at) VALUES (?, ?, ?, ?, 'manual', '2025-03-01T00:00:00Z')",
            {base::Uuid::new_v4().to_string(), std::string(base), std::string(quote),
             std::string(value)});
  }

  // A configuration over the default chart.
  core::CreateAutoPostingConfig config(const char* name) {
    // Each lookup is dereferenced, so the default chart must already be initialized.
    auto id = [&](const char* number) { return repo.get_account_by_number(number)->id; };
    core::CreateAutoPostingConfig c;
    c.config_name = name;
    c.cash_account_id = id("1010");
    c.accounts_receivable_account_id = id("1100");
    c.inventory_account_id = id("1200");
    c.accounts_payable_account_id = id("2010");
    c.sales_revenue_account_id = id("4010");
    c.cogs_account_id = id("5010");
    return c;
  }

  int64_t count(const std::string& sql) {
    auto conn = get_pooled_connection(db_);
    return query_int64(*conn, sql, {});
  }
  std::string text(const std::string& sql) {
    auto conn = get_pooled_connection(db_);
    auto st = conn->prepare(sql);
    EXPECT_TRUE(st.step()) << sql;
    // A NULL value comes back as the text "<null>".
    if (st.is_null(0)) return "<null>";
    return std::string(st.column_text(0));
  }
  void exec(const std::string& sql) {
    auto conn = get_pooled_connection(db_);
    conn->execute_batch(sql);
  }
};

// repo_ is an alias of LedgerStore::repo, under the name the tests use.
class LedgerTest : public ::testing::Test, public LedgerStore {
 protected:
  GeneralLedgerRepository& repo_ = repo;
};

}  // namespace veltrane::db::testing
