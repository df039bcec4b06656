/*
 * Tests the general ledger repository through the LedgerTest fixture and its helpers for accounts,
 * entries, periods, rates and postings. Journal entries are created, posted, voided and reversed,
 * with balances checked by account type after each step. Other tests cover period bounds and
 * states, decimal overflow, chart seeding and paging, reports, auto-posting configuration, period
 * close into retained earnings, and FX revaluation. The last tests rebuild the same scenario in
 * two fresh stores and compare the lines. A seeded random run of 2000 entries checks that every
 * balance equals the rule applied to the counted lines.
 */
#include "db/repos/general_ledger.h"

#include <map>
#include <random>

#include "core/decimal_guard.h"
#include "form_match.h"
#include "ledger_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::AccountSubType;
using core::AccountType;
using core::JournalEntryStatus;

// A debit raises an asset and a credit raises revenue. Totals keep the scale they were given
// ("100.00" against "100"), yet still count as balanced.
TEST_F(LedgerTest, CreatedAndPostedEntryMovesBalancesByType) {
  auto cash = account("1010", AccountType::kAsset, AccountSubType::kCash);
  auto sales = account("4010", AccountType::kRevenue, AccountSubType::kSalesRevenue);
  auto e = repo_.create_journal_entry(
      entry("2025-03-01", {debit(cash, "100.00"), credit(sales, "100")}));
  EXPECT_EQ(e.status, JournalEntryStatus::kDraft);
  EXPECT_EQ(e.total_debits.to_string(), "100.00");
  EXPECT_EQ(e.total_credits.to_string(), "100");
  EXPECT_TRUE(e.is_balanced);
  EXPECT_TRUE(matches_form(e.entry_number, "^JE-\\d{17}-[0-9a-f]{8}$"));
  ASSERT_EQ(e.lines.size(), 2u);
  // Lines are numbered from 1 in input order.
  EXPECT_EQ(e.lines[1].line_number, 2);
  EXPECT_EQ(e.lines[1].account_number, "4010");
  // The entry is placed in the period that contains its date.
  EXPECT_EQ(e.period_id, period_.id);

  auto posted = repo_.post_journal_entry(e.id, "alice");
  EXPECT_EQ(posted.status, JournalEntryStatus::kPosted);
  EXPECT_EQ(posted.posted_by, "alice");
  EXPECT_EQ(balance(cash), "100.00");
  EXPECT_EQ(balance(sales), "100");

  // A posted entry is no longer a draft, so posting it again is refused and balances stay put.
  EXPECT_EQ(error_text([&] { repo_.post_journal_entry(e.id, "alice"); }),
            "Validation error: Entry cannot be posted - must be draft and balanced");
  EXPECT_EQ(balance(cash), "100.00");

  // A credit on an asset lowers it; auto_post posts as "system" at once.
  auto auto_posted = repo_.create_journal_entry(
      entry("2025-03-31", {debit(sales, "30"), credit(cash, "30")}, true));
  EXPECT_EQ(auto_posted.status, JournalEntryStatus::kPosted);
  EXPECT_EQ(auto_posted.posted_by, "system");
  EXPECT_EQ(auto_posted.source, core::JournalEntrySource::kManual);
  // The credit lowers cash from 100.00 to 70.00, and the debit lowers sales from 100 to 70.
  EXPECT_EQ(balance(cash), "70.00");
  EXPECT_EQ(balance(sales), "70");
}

TEST_F(LedgerTest, InvalidLinesAreRefusedAndNothingIsStored) {
  auto cash = account("1010", AccountType::kAsset);
  struct Case {
    const char* debit;
    const char* credit;
  };
  // Each case breaks the one-sided rule: both zero, both positive, a negative debit, a negative
  // credit.
  for (const Case& c : {Case{"0", "0"}, Case{"5", "5"}, Case{"-5", "0"}, Case{"0", "-1"}}) {
    core::CreateJournalEntryLine bad{cash, dec(c.debit), dec(c.credit)};
    EXPECT_EQ(error_text([&] {
                repo_.create_journal_entry(entry("2025-03-01", {debit(cash, "1"), bad}));
              }),
              "Validation error: Each journal line must have either a positive debit or a "
              "positive credit")
        << c.debit << "/" << c.credit;
  }
  // The valid first line was not stored either; a refused entry leaves no header and no lines.
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_journal_entries"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_journal_entry_lines"), 0);

  core::CreateJournalEntryLine unknown{base::Uuid::new_v4(), dec("1"), dec("0")};
  // An unknown account is reported as "Record not found", not as a validation error.
  EXPECT_EQ(error_text([&] { repo_.create_journal_entry(entry("2025-03-01", {unknown})); }),
            "Record not found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_journal_entries"), 0);
}

TEST_F(LedgerTest, PeriodOfTheEntryDateMustExistAndBeOpen) {
  auto cash = account("1010", AccountType::kAsset);
  auto sales = account("4010", AccountType::kRevenue);
  EXPECT_EQ(error_text([&] {
              repo_.create_journal_entry(
                  entry("2024-07-15", {debit(cash, "1"), credit(sales, "1")}));
            }),
            "Validation error: No period found for date 2024-07-15");
  // The last argument false leaves the period not open, so an entry dated inside it is refused.
  period("April", 4, "2025-04-01", "2025-04-30", false);
  EXPECT_EQ(error_text([&] {
              repo_.create_journal_entry(
                  entry("2025-04-30", {debit(cash, "1"), credit(sales, "1")}));
            }),
            "Validation error: Period is not open for posting");
  // Both bounds of an open period are inside it.
  repo_.create_journal_entry(entry("2025-03-01", {debit(cash, "1"), credit(sales, "1")}));
  repo_.create_journal_entry(entry("2025-03-31", {debit(cash, "1"), credit(sales, "1")}));
}

TEST_F(LedgerTest, DraftsThatCannotBePostedStayDrafts) {
  auto cash = account("1010", AccountType::kAsset);
  auto sales = account("4010", AccountType::kRevenue);
  // An empty entry is a balanced draft; posting it is refused and the draft remains.
  EXPECT_EQ(error_text([&] { repo_.create_journal_entry(entry("2025-03-05", {}, true)); }),
            "Validation error: Entry cannot be posted - must be draft and balanced");
  // The draft is kept even though its auto-post failed; an empty entry stores is_balanced as 1.
  EXPECT_EQ(text("SELECT status || '/' || is_balanced FROM gl_journal_entries"), "draft/1");
  // An unbalanced entry with auto_post comes back as a draft without error.
  auto unbalanced =
      repo_.create_journal_entry(entry("2025-03-05", {debit(cash, "10"), credit(sales, "9")}, true));
  EXPECT_EQ(unbalanced.status, JournalEntryStatus::kDraft);
  EXPECT_FALSE(unbalanced.is_balanced);
  // Stored totals that differ from the lines are refused even when flagged balanced.
  auto e = repo_.create_journal_entry(entry("2025-03-05", {debit(cash, "10"), credit(sales, "10")}));
  // Stored totals of 11 against lines of 10 are still marked balanced. Posting refuses anyway, so
  // the check compares the lines themselves, and the balance stays 0.
  exec("UPDATE gl_journal_entries SET total_debits = '11', total_credits = '11' WHERE id = '" +
       e.id.to_string() + "'");
  EXPECT_EQ(error_text([&] { repo_.post_journal_entry(e.id, "x"); }),
            "Validation error: Entry cannot be posted - must be draft and balanced");
  EXPECT_EQ(balance(cash), "0");
  EXPECT_EQ(error_text([&] { repo_.post_journal_entry(base::Uuid::new_v4(), "x"); }),
            "Record not found");
}

TEST_F(LedgerTest, AmountsBeyondTheDecimalRangeWriteNothing) {
  auto cash = account("1010", AccountType::kAsset);
  auto sales = account("4010", AccountType::kRevenue);
  // This amount can be posted on its own, but adding 1 to it overflows.
  const char* big = "79228162514264337593543950335";
  // The debit total big + 1 overflows, so no entry is stored.
  EXPECT_EQ(error_text([&] {
              repo_.create_journal_entry(
                  entry("2025-03-05", {debit(cash, big), debit(cash, "1"), credit(sales, "1")}));
            }),
            "Validation error: Decimal overflow");
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_journal_entries"), 0);
  repo_.create_journal_entry(entry("2025-03-05", {debit(cash, big), credit(sales, big)}, true));
  // Posting 1 more to cash would push its balance past the range. The balance stays at big, and
  // only the first entry is posted.
  EXPECT_EQ(error_text([&] {
              repo_.create_journal_entry(
                  entry("2025-03-05", {debit(cash, "1"), credit(sales, "1")}, true));
            }),
            "Validation error: Decimal overflow");
  EXPECT_EQ(balance(cash), big);
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_journal_entries WHERE status = 'posted'"), 1);
}

TEST_F(LedgerTest, VoidMovesBalancesBack) {
  auto cash = account("1010", AccountType::kAsset);
  auto sales = account("4010", AccountType::kRevenue);
  auto draft = repo_.create_journal_entry(entry("2025-03-05", {debit(cash, "100"), credit(sales, "100")}));
  // Only posted entries can be voided; drafts and already voided entries are refused.
  EXPECT_EQ(error_text([&] { repo_.void_journal_entry(draft.id); }),
            "Validation error: Entry cannot be voided - must be posted");
  repo_.post_journal_entry(draft.id, "x");
  auto voided = repo_.void_journal_entry(draft.id);
  EXPECT_EQ(voided.status, JournalEntryStatus::kVoided);
  // Voiding keeps the original poster and the lines, and takes the amounts back out of both
  // balances.
  EXPECT_EQ(voided.posted_by, "x");
  EXPECT_EQ(voided.lines.size(), 2u);
  EXPECT_EQ(balance(cash), "0");
  EXPECT_EQ(balance(sales), "0");
  EXPECT_EQ(error_text([&] { repo_.void_journal_entry(draft.id); }),
            "Validation error: Entry cannot be voided - must be posted");
  EXPECT_EQ(error_text([&] { repo_.void_journal_entry(base::Uuid::new_v4()); }),
            "Record not found");
  // An account used only by a voided entry still has transactions.
  EXPECT_EQ(error_text([&] { repo_.delete_account(cash); }),
            "Validation error: Cannot delete account with existing transactions");
}

// Reversal posts a mirrored entry, in which each debit becomes a credit of the same amount. It
// links the two both ways and marks the original reversed, so a second reversal is refused.
TEST_F(LedgerTest, ReversePostsTheMirrorAndLinksBoth) {
  auto cash = account("1010", AccountType::kAsset);
  auto sales = account("4010", AccountType::kRevenue);
  auto original = repo_.create_journal_entry(
      entry("2025-03-05", {debit(cash, "100.50"), credit(sales, "100.50")}, true));
  EXPECT_EQ(error_text([&] {
              repo_.reverse_journal_entry(
                  repo_.create_journal_entry(entry("2025-03-05", {})).id, date("2025-03-06"));
            }),
            "Validation error: Can only reverse posted entries");

  auto reversing = repo_.reverse_journal_entry(original.id, date("2025-03-20"));
  EXPECT_EQ(reversing.status, JournalEntryStatus::kPosted);
  EXPECT_EQ(reversing.entry_type, core::JournalEntryType::kReversing);
  EXPECT_EQ(reversing.posted_by, "system");
  EXPECT_EQ(reversing.description, "Reversal of " + original.entry_number);
  EXPECT_EQ(reversing.source_document_type, "reversal");
  EXPECT_EQ(reversing.source_document_id, original.id);
  EXPECT_EQ(reversing.reversed_entry_id, original.id);
  ASSERT_EQ(reversing.lines.size(), 2u);
  EXPECT_EQ(reversing.lines[0].credit_amount.to_string(), "100.50");
  EXPECT_EQ(reversing.lines[1].debit_amount.to_string(), "100.50");
  EXPECT_EQ(reversing.lines[0].description, reversing.description);
  auto after = repo_.get_journal_entry(original.id);
  EXPECT_EQ(after->status, JournalEntryStatus::kReversed);
  EXPECT_EQ(after->reversing_entry_id, reversing.id);
  // The mirror brings both balances back to zero, keeping the two-place scale of the amounts.
  EXPECT_EQ(balance(cash), "0.00");
  EXPECT_EQ(balance(sales), "0.00");
  EXPECT_EQ(error_text([&] { repo_.reverse_journal_entry(original.id, date("2025-03-20")); }),
            "Validation error: Can only reverse posted entries");
}

TEST_F(LedgerTest, ReversalIntoAClosedPeriodChangesNothing) {
  auto cash = account("1010", AccountType::kAsset);
  auto sales = account("4010", AccountType::kRevenue);
  auto original = repo_.create_journal_entry(
      entry("2025-03-05", {debit(cash, "10"), credit(sales, "10")}, true));
  auto april = period("April", 4, "2025-04-01", "2025-04-30", true);
  repo_.close_period(april.id, "x");
  // Reversal needs an open period for its own date. Both refusals leave the original posted and
  // add no entry.
  EXPECT_EQ(error_text([&] { repo_.reverse_journal_entry(original.id, date("2025-04-02")); }),
            "Validation error: Period is not open for posting");
  EXPECT_EQ(error_text([&] { repo_.reverse_journal_entry(original.id, date("2026-01-01")); }),
            "Validation error: No period found for date 2026-01-01");
  EXPECT_EQ(repo_.get_journal_entry(original.id)->status, JournalEntryStatus::kPosted);
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_journal_entries"), 1);
  EXPECT_EQ(balance(cash), "10");
}

TEST_F(LedgerTest, LookupAndListing) {
  auto cash = account("1010", AccountType::kAsset);
  auto sales = account("4010", AccountType::kRevenue);
  auto other = account("1020", AccountType::kAsset);
  auto a = repo_.create_journal_entry(entry("2025-03-02", {debit(cash, "1"), credit(sales, "1")}));
  auto b = repo_.create_journal_entry(
      entry("2025-03-09", {debit(other, "2"), credit(sales, "1"), credit(sales, "1")}, true));
  // Re-reads b so the comparisons below use the stored form.
  b = *repo_.get_journal_entry(b.id);
  EXPECT_EQ(repo_.get_journal_entry_by_number(a.entry_number)->id, a.id);
  EXPECT_FALSE(repo_.get_journal_entry_by_number("JE-none"));

  auto all = repo_.list_journal_entries({});
  ASSERT_EQ(all.size(), 2u);
  // b has 3 lines, and lists load the lines with each entry.
  EXPECT_EQ(all[0].id, b.id);  // latest entry_date first
  EXPECT_EQ(all[0].lines.size(), 3u);

  core::JournalEntryFilter by_account;
  by_account.account_id = sales;
  // The account filter matches entries with any line on sales: the draft a and the posted b. The
  // posted filter then drops a.
  EXPECT_EQ(repo_.list_journal_entries(by_account).size(), 2u);
  by_account.status = JournalEntryStatus::kPosted;
  EXPECT_EQ(repo_.list_journal_entries(by_account).size(), 1u);

  // Search text is literal: "%" and "_" match only themselves.
  exec("UPDATE gl_journal_entries SET description = '50% off' WHERE id = '" + a.id.to_string() +
       "'");
  core::JournalEntryFilter search;
  search.search = "50%";
  EXPECT_EQ(repo_.list_journal_entries(search).size(), 1u);
  search.search = "%";
  EXPECT_EQ(repo_.list_journal_entries(search).size(), 1u);
  search.search = "_";
  // No description contains a literal "_", so nothing matches.
  EXPECT_EQ(repo_.list_journal_entries(search).size(), 0u);

  core::JournalEntryFilter lines;
  lines.status = JournalEntryStatus::kPosted;
  // Sales has 1 line in draft a and 2 lines in posted b, giving 2 with the posted filter and 3
  // without.
  EXPECT_EQ(repo_.list_ledger_lines(sales, lines).size(), 2u);
  EXPECT_EQ(repo_.list_ledger_lines(sales, {}).size(), 3u);
}

TEST_F(LedgerTest, ChartSeedingAndListing) {
  auto seeded = repo_.initialize_chart_of_accounts();
  ASSERT_EQ(seeded.size(), 13u);
  // The first seeded account is a header, which cannot be posted to.
  EXPECT_EQ(seeded.front().account_number, "1000");
  EXPECT_TRUE(seeded.front().is_header);
  EXPECT_FALSE(seeded.front().is_posting);
  EXPECT_EQ(seeded[12].name, "Bad Debt Expense");
  EXPECT_EQ(seeded[12].account_sub_type, AccountSubType::kOtherExpense);
  EXPECT_EQ(seeded[7].normal_balance, core::NormalBalance::kCredit);
  EXPECT_EQ(std::string(seeded[7].currency.text()), "USD");
  EXPECT_EQ(seeded[7].created_at, seeded[7].updated_at);
  // A second seeding finds accounts present and adds nothing.
  EXPECT_TRUE(repo_.initialize_chart_of_accounts().empty());

  // 1010 now exists from seeding, so creating it again is a conflict.
  EXPECT_EQ(error_text([&] { account("1010", AccountType::kAsset); }).rfind("Conflict", 0), 0u);

  // Account numbers sort as text: "1000" before "900"; the default page holds 500.
  std::vector<core::CreateGlAccount> many;
  for (int i = 0; i < 1000; ++i) {
    core::CreateGlAccount in;
    in.account_number = "9" + std::to_string(1000 + i);
    in.name = "A" + std::to_string(i);
    in.account_type = AccountType::kExpense;
    many.push_back(in);
  }
  account("900", AccountType::kAsset, std::nullopt, false, "Low");
  auto batch = repo_.create_accounts_batch(many);
  EXPECT_EQ(batch.success_count, 1000u);
  auto chart = repo_.get_chart_of_accounts();
  // 13 seeded accounts sort before "900", which is therefore at index 13. The remaining 486 rows
  // run from "91000" to "91485", filling the 500-row page.
  ASSERT_EQ(chart.size(), 500u);
  EXPECT_EQ(chart.front().account_number, "1000");
  EXPECT_EQ(chart[13].account_number, "900");
  EXPECT_EQ(chart.back().account_number, "91485");
  core::GlAccountFilter big;
  big.limit = 5000;
  // 1014 accounts exist, yet a limit of 5000 returns 1000 rows.
  EXPECT_EQ(repo_.list_accounts(big).size(), 1000u);
  core::GlAccountFilter none;
  none.limit = 0;
  EXPECT_TRUE(repo_.list_accounts(none).empty());

  core::GlAccountFilter headers;
  headers.is_posting = false;
  // Only the five seeded header accounts are non-posting here; "900" and the batch are posting
  // accounts.
  EXPECT_EQ(repo_.list_accounts(headers).size(), 5u);
  core::GlAccountFilter search;
  search.search = "1_0";
  // "_" is literal, so "1_0" matches no account number or name.
  EXPECT_TRUE(repo_.list_accounts(search).empty());
  search.search = "receivable";
  EXPECT_EQ(repo_.list_accounts(search).size(), 1u);
}

TEST_F(LedgerTest, AccountUpdateAndBatches) {
  auto id = account("1010", AccountType::kAsset);
  core::UpdateGlAccount up;
  up.status = core::AccountStatus::kInactive;
  up.name = "Petty cash";
  auto updated = repo_.update_account(id, up);
  EXPECT_EQ(updated.status, core::AccountStatus::kInactive);
  EXPECT_EQ(updated.name, "Petty cash");
  // The update trigger writes milliseconds and "Z", which the ledger's reader accepts.
  EXPECT_TRUE(matches_form(
      text("SELECT updated_at FROM gl_accounts WHERE id = '" + id.to_string() + "'"),
      "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z$"));
  EXPECT_EQ(error_text([&] { repo_.update_account(base::Uuid::new_v4(), up); }),
            "Record not found");
  up.parent_account_id = base::Uuid::new_v4();
  // An unknown parent account is refused as a validation error.
  EXPECT_EQ(error_text([&] { repo_.update_account(id, up); }).rfind("Validation error", 0), 0u);

  std::vector<core::CreateGlAccount> items(3);
  items[0].account_number = "7000";
  items[1].account_number = "7000";
  items[2].account_number = "7001";
  // The second 7000 clashes with the first. It fails as a conflict at index 1 with no id, while
  // the other two are stored.
  auto batch = repo_.create_accounts_batch(items);
  EXPECT_EQ(batch.success_count, 2u);
  ASSERT_EQ(batch.failed.size(), 1u);
  EXPECT_EQ(batch.failed[0].index, 1u);
  EXPECT_FALSE(batch.failed[0].id);
  EXPECT_EQ(batch.failed[0].kind, core::BatchFailureKind::kConflict);
  // Missing ids are skipped and repeated ids are returned again: three ids give two rows.
  auto read = repo_.get_accounts_batch({id, base::Uuid::new_v4(), id});
  EXPECT_EQ(read.size(), 2u);

  // Deleting an unknown id raises no error; deleting an unused account removes it.
  repo_.delete_account(base::Uuid::new_v4());
  repo_.delete_account(batch.succeeded[0].id);
  EXPECT_FALSE(repo_.get_account(batch.succeeded[0].id));
}

TEST_F(LedgerTest, StoredRowsReadByTheLedgerRules) {
  auto id = account("1010", AccountType::kAsset);
  const std::string where = " WHERE id = '" + id.to_string() + "'";
  // Capitalized stored enum text is read as the lower-case value.
  exec("UPDATE gl_accounts SET status = 'Active', account_type = 'ASSET'" + where);
  EXPECT_EQ(repo_.get_account(id)->status, core::AccountStatus::kActive);
  exec("UPDATE gl_accounts SET status = 'frozen'" + where);
  EXPECT_NE(error_text([&] { repo_.get_account(id); }).find("Unknown account status: frozen"),
            std::string::npos);
  // A created_at with a space and no zone cannot be read, and the read fails as a database error.
  exec("UPDATE gl_accounts SET status = 'active', created_at = '2025-01-01 10:00:00'" + where);
  EXPECT_EQ(error_text([&] { repo_.get_account(id); }).rfind("Database error", 0), 0u);
}

TEST_F(LedgerTest, SchemaViewAndCascade) {
  auto cash = account("1010", AccountType::kAsset);
  auto sales = account("4010", AccountType::kRevenue);
  account("4000", AccountType::kRevenue, std::nullopt, true);
  auto e = post("2025-03-05", {debit(cash, "12.50"), credit(sales, "12.50")});
  // The view prints 12.50 as 12.5. The header 4000 has no lines and does not appear.
  EXPECT_EQ(text("SELECT group_concat(account_number || ':' || debit_balance || ':' || "
                 "credit_balance, ' ') FROM v_trial_balance"),
            "1010:12.5:0 4010:0:12.5");
  exec("DELETE FROM gl_journal_entries WHERE id = '" + e.id.to_string() + "'");
  // Deleting an entry row removes its lines too.
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_journal_entry_lines"), 0);
}

TEST_F(LedgerTest, PeriodTransitions) {
  auto p = period("April", 4, "2025-04-01", "2025-04-30", false);
  // A period made not open starts as future. Closing or locking it is ignored, and so is locking
  // an open one.
  EXPECT_EQ(p.status, core::PeriodStatus::kFuture);
  EXPECT_EQ(p.created_at, p.updated_at);
  EXPECT_EQ(repo_.close_period(p.id, "x").status, core::PeriodStatus::kFuture);
  EXPECT_EQ(repo_.lock_period(p.id, "x").status, core::PeriodStatus::kFuture);
  EXPECT_EQ(repo_.open_period(p.id).status, core::PeriodStatus::kOpen);
  EXPECT_EQ(repo_.lock_period(p.id, "x").status, core::PeriodStatus::kOpen);
  auto closed = repo_.close_period(p.id, "alice");
  EXPECT_EQ(closed.closed_by, "alice");
  // Closing again changes nothing and keeps the first closer.
  EXPECT_EQ(repo_.close_period(p.id, "bob").closed_by, "alice");
  auto reopened = repo_.reopen_period(p.id);
  EXPECT_EQ(reopened.status, core::PeriodStatus::kOpen);
  // Reopening a closed period clears closed_at.
  EXPECT_FALSE(reopened.closed_at);
  repo_.close_period(p.id, "carol");
  auto locked = repo_.lock_period(p.id, "dave");
  EXPECT_EQ(locked.status, core::PeriodStatus::kLocked);
  // Locking needs a closed period and keeps its closer. A locked period ignores reopen.
  EXPECT_EQ(locked.closed_by, "carol");
  EXPECT_EQ(repo_.reopen_period(p.id).status, core::PeriodStatus::kLocked);
  EXPECT_EQ(error_text([&] { repo_.open_period(base::Uuid::new_v4()); }), "Record not found");
  // A second period with the same number and dates is a conflict.
  EXPECT_EQ(error_text([&] { period("Again", 4, "2025-04-01", "2025-04-30", false); })
                .rfind("Conflict", 0),
            0u);

  // The open period starting last is current (March from the fixture, then May).
  EXPECT_EQ(repo_.get_current_period()->id, period_.id);
  // May starts after the fixture's period, so it becomes current.
  auto may = period("May", 5, "2025-05-01", "2025-05-31", true);
  EXPECT_EQ(repo_.get_current_period()->id, may.id);
  auto listed = repo_.list_periods({});
  ASSERT_EQ(listed.size(), 3u);
  // Periods list with the higher number first.
  EXPECT_EQ(listed[0].period_number, 5);
  core::GlPeriodFilter open;
  open.status = core::PeriodStatus::kOpen;
  // The fixture's period and May are open; April is now locked.
  EXPECT_EQ(repo_.list_periods(open).size(), 2u);
}

TEST_F(LedgerTest, Reports) {
  auto cash = account("1010", AccountType::kAsset);
  auto loan = account("2100", AccountType::kLiability);
  auto sales = account("4010", AccountType::kRevenue);
  auto rent = account("6000", AccountType::kExpense);
  auto header = account("4000", AccountType::kRevenue, std::nullopt, true);
  post("2025-03-02", {debit(cash, "500"), credit(sales, "500")});
  post("2025-03-03", {debit(sales, "200"), credit(cash, "200")});
  post("2025-03-31", {debit(rent, "120"), credit(cash, "120")});
  post("2025-03-04", {debit(cash, "50"), credit(loan, "50")});
  repo_.create_journal_entry(entry("2025-03-05", {debit(rent, "7"), credit(cash, "7")}));  // draft
  auto voided = post("2025-03-05", {debit(rent, "9"), credit(cash, "9")});
  repo_.void_journal_entry(voided.id);
  (void)header;

  // Only posted entries count. The draft 7 and the voided 9 are left out: revenue 500 - 200 = 300,
  // expenses 120, net 180.
  auto activity = repo_.account_activity_sums(date("2025-03-01"), date("2025-03-31"));
  ASSERT_EQ(activity.revenue.size(), 1u);
  EXPECT_EQ(activity.revenue[0].balance.to_string(), "300");
  ASSERT_EQ(activity.expenses.size(), 1u);
  EXPECT_EQ(activity.expenses[0].balance.to_string(), "120");
  EXPECT_EQ(activity.net_income.to_string(), "180");
  // A start after the end matches nothing.
  auto none = repo_.account_activity_sums(date("2025-03-31"), date("2025-03-01"));
  EXPECT_TRUE(none.revenue.empty() && none.expenses.empty());

  // A debit balance of −50 stays negative in its column.
  post("2025-03-06", {debit(loan, "280"), credit(cash, "280")});
  // Cash: 500 - 200 - 120 + 50 - 280 = -50.
  EXPECT_EQ(balance(cash), "-50");
  auto tb = repo_.trial_balance(date("2030-01-01"));
  // The trial balance has cash, loan, sales and rent; the header has no lines and is omitted.
  ASSERT_EQ(tb.lines.size(), 4u);
  EXPECT_EQ(tb.lines[0].debit_balance.to_string(), "-50");
  EXPECT_EQ(tb.lines[0].credit_balance.to_string(), "0");
  EXPECT_TRUE(tb.is_balanced) << tb.total_debits.to_string() << " " << tb.total_credits.to_string();
  auto sheet = repo_.balance_sheet_accounts(date("2025-03-31"));
  EXPECT_EQ(sheet.assets.size(), 1u);
  // The loan, a liability, takes credit 50 and debit 280, giving 50 - 280 = -230.
  EXPECT_EQ(sheet.total_liabilities.to_string(), "-230");
  EXPECT_EQ(repo_.get_account_balance(rent)->to_string(), "120");
  // An unknown account has no balance rather than zero.
  EXPECT_FALSE(repo_.get_account_balance(base::Uuid::new_v4()));
}

TEST_F(LedgerTest, AutoPostingConfigReplacesTheActiveOne) {
  EXPECT_FALSE(repo_.get_auto_posting_config());
  // The chart is seeded before any configuration is set.
  repo_.initialize_chart_of_accounts();
  auto first = repo_.set_auto_posting_config(config("first"));
  EXPECT_TRUE(first.is_active);
  EXPECT_FALSE(first.unearned_revenue_account_id);
  auto in = config("second");
  in.auto_post_depreciation = true;
  // This account id does not exist, yet the configuration is accepted, unlike the unknown cash
  // account below.
  in.fx_gain_loss_account_id = base::Uuid::new_v4();
  auto second = repo_.set_auto_posting_config(in);
  EXPECT_TRUE(second.auto_post_depreciation);
  EXPECT_FALSE(second.auto_post_revenue_recognition);
  EXPECT_EQ(repo_.get_auto_posting_config()->id, second.id);
  // The earlier configuration row is kept but inactive; only the latest is active.
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_auto_posting_config"), 2);
  // A refused insert keeps the previous configuration active.
  auto bad = config("bad");
  bad.cash_account_id = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] { repo_.set_auto_posting_config(bad); }).rfind("Validation error", 0),
            0u);
  EXPECT_EQ(repo_.get_auto_posting_config()->id, second.id);
}

// ---- Period close ---------------------------------------------------------------------------

TEST_F(LedgerTest, CloseMovesNetIncomeToRetainedEarnings) {
  // Revenue 1000 and cost of goods 600 leave a net income of 400 to move.
  auto cash = account("1010", AccountType::kAsset);
  auto sales = account("4010", AccountType::kRevenue, AccountSubType::kSalesRevenue, false, "Sales");
  auto cogs = account("5010", AccountType::kExpense, AccountSubType::kCostOfGoodsSold, false, "COGS");
  auto retained = account("3100", AccountType::kEquity, AccountSubType::kRetainedEarnings);
  post("2025-03-10", {debit(cash, "1000"), credit(sales, "1000")});
  post("2025-03-11", {debit(cogs, "600"), credit(cash, "600")});

  auto closing = repo_.close_period_with_closing_entry(period_.id, "closer");
  EXPECT_EQ(closing.status, JournalEntryStatus::kPosted);
  EXPECT_EQ(closing.entry_type, core::JournalEntryType::kClosing);
  // The closing entry is dated on the last day of the period.
  EXPECT_EQ(closing.entry_date, date("2025-03-31"));
  EXPECT_EQ(closing.description, "Closing entries for March");
  EXPECT_EQ(closing.source_document_type, "period_close");
  // Each revenue account is debited and each expense credited by its balance, then retained
  // earnings takes the net: credit 1000 - 600 = 400.
  EXPECT_EQ(lines_text(closing),
            "4010 D1000 Close Sales to Retained Earnings|5010 C600 Close COGS to Retained "
            "Earnings|3100 C400 Net income to Retained Earnings");
  auto closed = repo_.get_period(period_.id);
  EXPECT_EQ(closed->status, core::PeriodStatus::kClosed);
  EXPECT_EQ(closed->closed_by, "closer");
  EXPECT_EQ(balance(retained), "400");
  EXPECT_EQ(balance(sales), "0");

  // The period is now closed, so closing again is refused.
  EXPECT_EQ(error_text([&] { repo_.close_period_with_closing_entry(period_.id, "x"); }),
            "Validation error: Period must be open to close");
  repo_.reopen_period(period_.id);
  // After reopening, revenue and expenses are already zero, so there is no net income. The refusal
  // leaves the period open.
  EXPECT_EQ(error_text([&] { repo_.close_period_with_closing_entry(period_.id, "x"); }),
            "Validation error: No net income to close");
  EXPECT_EQ(repo_.get_period(period_.id)->status, core::PeriodStatus::kOpen);
  EXPECT_EQ(error_text([&] { repo_.close_period_with_closing_entry(base::Uuid::new_v4(), "x"); }),
            "Record not found");
}

TEST_F(LedgerTest, CloseCases) {
  auto cash = account("1010", AccountType::kAsset);
  auto sales = account("4010", AccountType::kRevenue, std::nullopt, false, "Sales");
  auto rent = account("6000", AccountType::kExpense, std::nullopt, false, "Rent");
  // With no activity at all there is nothing to close.
  EXPECT_EQ(error_text([&] { repo_.close_period_with_closing_entry(period_.id, "x"); }),
            "Validation error: No net income to close");
  post("2025-03-10", {debit(cash, "300"), credit(sales, "300")});
  post("2025-03-11", {debit(rent, "500"), credit(cash, "500")});
  // 300 - 500 leaves a net loss of 200, and with no retained earnings account the close is
  // refused.
  EXPECT_EQ(error_text([&] { repo_.close_period_with_closing_entry(period_.id, "x"); }),
            "Validation error: Retained earnings account not found");
  // Text order of numbers: 10000 takes the result before 3100; inactive qualifies too.
  account("3100", AccountType::kEquity, AccountSubType::kRetainedEarnings);
  auto first = account("10000", AccountType::kEquity, AccountSubType::kRetainedEarnings);
  core::UpdateGlAccount inactive;
  inactive.status = core::AccountStatus::kInactive;
  repo_.update_account(first, inactive);
  // "10000" sorts before "3100" as text, so it takes the net loss (debit 200) even though it is
  // inactive.
  auto closing = repo_.close_period_with_closing_entry(period_.id, "x");
  EXPECT_EQ(lines_text(closing),
            "4010 D300 Close Sales to Retained Earnings|6000 C500 Close Rent to Retained "
            "Earnings|10000 D200 Net loss to Retained Earnings");

  // Equal revenue and expenses: account lines only.
  auto april = period("April", 4, "2025-04-01", "2025-04-30", true);
  post("2025-04-10", {debit(cash, "500"), credit(sales, "500")});
  post("2025-04-11", {debit(rent, "500"), credit(cash, "500")});
  // Revenue and expenses of 500 each net to zero, so no retained earnings line is written.
  EXPECT_EQ(lines_text(repo_.close_period_with_closing_entry(april.id, "x")),
            "4010 D500 Close Sales to Retained Earnings|6000 C500 Close Rent to Retained "
            "Earnings");
}

TEST_F(LedgerTest, AnEntryAndItsReversalAddNothingToTheClose) {
  auto cash = account("1010", AccountType::kAsset);
  auto sales = account("4010", AccountType::kRevenue, std::nullopt, false, "Sales");
  auto fees = account("4020", AccountType::kRevenue, std::nullopt, false, "Fees");
  account("3100", AccountType::kEquity, AccountSubType::kRetainedEarnings);
  auto reversed = post("2025-03-10", {debit(cash, "70"), credit(sales, "70")});
  // The entry and its reversal sum to zero for sales, so sales is absent from the activity and
  // adds no closing line.
  repo_.reverse_journal_entry(reversed.id, date("2025-03-12"));
  auto activity = repo_.account_activity_sums(date("2025-03-01"), date("2025-03-31"));
  EXPECT_TRUE(activity.revenue.empty());
  EXPECT_EQ(error_text([&] { repo_.close_period_with_closing_entry(period_.id, "x"); }),
            "Validation error: No net income to close");
  post("2025-03-15", {debit(cash, "5"), credit(fees, "5")});
  // Only the fees of 5 remain, closed to retained earnings 3100.
  EXPECT_EQ(lines_text(repo_.close_period_with_closing_entry(period_.id, "x")),
            "4020 D5 Close Fees to Retained Earnings|3100 C5 Net income to Retained Earnings");
  EXPECT_EQ(balance(sales), "0");
}

// ---- FX revaluation -------------------------------------------------------------------------

TEST_F(LedgerTest, RevaluationBooksTheDifferenceOnce) {
  // Revaluing 1000 EUR at 1.10 gives 1100.00; the difference of 100.00 is debited to the euro
  // account.
  auto eur = account("1050", AccountType::kAsset, std::nullopt, false, "Euro bank", "EUR");
  auto cash = account("1010", AccountType::kAsset);
  auto gain = account("7900", AccountType::kExpense, AccountSubType::kOtherExpense);
  post("2025-03-02", {debit(eur, "1000"), credit(cash, "1000")});
  rate("EUR", "USD", "1.10");

  auto first = repo_.revalue_fx(date("2025-03-31"), core::Currency::kUsd);
  ASSERT_EQ(first.lines.size(), 1u);
  const auto& line = first.lines[0];
  EXPECT_EQ(line.foreign_balance.to_string(), "1000");
  EXPECT_EQ(line.revalued_value.to_string(), "1100.00");
  EXPECT_EQ(line.adjustment.to_string(), "100.00");
  EXPECT_EQ(line.unrealized_gain_loss.to_string(), "100.00");
  EXPECT_EQ(first.total_unrealized_gain_loss.to_string(), "100.00");
  ASSERT_TRUE(first.journal_entry);
  EXPECT_EQ(first.journal_entry->description, "FX revaluation as of 2025-03-31");
  EXPECT_EQ(first.journal_entry->entry_type, core::JournalEntryType::kAdjusting);
  EXPECT_EQ(lines_text(*first.journal_entry),
            "1050 D100.00 FX revaluation of 1050 (EUR)|7900 C100.00 Unrealized FX gain/loss");
  EXPECT_EQ(balance(eur), "1100.00");
  // The gain is credited to the other-expense account, so its balance is -100.00.
  EXPECT_EQ(balance(gain), "-100.00");

  // The carrying value is now 1100.00, equal to the revalued value, so the adjustment is zero and
  // no entry is written. The two entries are the opening post and the first revaluation.
  auto again = repo_.revalue_fx(date("2025-03-31"), std::nullopt);
  ASSERT_EQ(again.lines.size(), 1u);
  EXPECT_EQ(again.lines[0].carrying_value.to_string(), "1100.00");
  EXPECT_TRUE(again.lines[0].adjustment.is_zero());
  EXPECT_FALSE(again.journal_entry);
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_journal_entries"), 2);
}

TEST_F(LedgerTest, RevaluationRatesAndRounding) {
  struct Case {
    const char* name;
    const char* currency;
    const char* base;
    AccountType type;
    const char* amount;
    const char* direct;   // account currency -> base, or null
    const char* inverse;  // base -> account currency, or null
    const char* revalued;
    const char* gain_loss;
  };
  // inverse: only USD→EUR 0.8 exists, so the rate used is 1 / 0.8 = 1.25, and 100 becomes 125.00.
  // liability: 500 × 1.10 = 550.00, a 50 loss. The yen cases round 2.5 to 2 and 3.5 to 4, half to
  // even with no decimals. direct zero: the direct rate is used although an inverse one exists.
  const Case cases[] = {
      {"inverse", "EUR", "USD", AccountType::kAsset, "100", nullptr, "0.8", "125.00", "25.00"},
      {"liability", "EUR", "USD", AccountType::kLiability, "500", "1.10", nullptr, "550.00",
       "-50.00"},
      {"yen down", "USD", "JPY", AccountType::kAsset, "1", "2.5", nullptr, "2", "1"},
      {"yen up", "USD", "JPY", AccountType::kAsset, "1", "3.5", nullptr, "4", "3"},
      {"direct zero", "GBP", "USD", AccountType::kAsset, "40", "0", "2", "0", "-40"},
  };
  for (const Case& c : cases) {
    // Each case has a fresh store, so accounts and rates from one case cannot reach the next.
    LedgerStore store;
    auto& r = store.repo;
    auto foreign = store.account("1050", c.type, std::nullopt, false, "Foreign", c.currency);
    // The home account takes the opposite type so the opening post keeps the foreign account on
    // its normal side.
    auto home = store.account("1010", c.type == AccountType::kAsset ? AccountType::kLiability
                                                                    : AccountType::kAsset,
                              std::nullopt, false, "Home", c.base);
    store.account("7900", AccountType::kExpense, AccountSubType::kOtherExpense, false, "FX",
                  c.base);
    if (c.type == AccountType::kAsset) {
      store.post("2025-03-02", {debit(foreign, c.amount), credit(home, c.amount)});
    } else {
      store.post("2025-03-02", {debit(home, c.amount), credit(foreign, c.amount)});
    }
    // Clears existing rates so that only the case's own rates are used.
    store.exec("DELETE FROM exchange_rates");
    if (c.direct) store.rate(c.currency, c.base, c.direct);
    if (c.inverse) store.rate(c.base, c.currency, c.inverse);
    auto base = core::parse_enum<core::Currency>(c.base).value;
    auto result = r.revalue_fx(date("2025-03-31"), base);
    ASSERT_EQ(result.lines.size(), 1u) << c.name;
    EXPECT_EQ(result.lines[0].revalued_value.to_string(), c.revalued) << c.name;
    EXPECT_EQ(result.lines[0].unrealized_gain_loss.to_string(), c.gain_loss) << c.name;
    if (std::string(c.name) == "inverse") {
      EXPECT_EQ(result.lines[0].rate.normalize().to_string(), "1.25");
    }
    EXPECT_TRUE(result.journal_entry) << c.name;
  }
}

TEST_F(LedgerTest, RevaluationRefusals) {
  auto eur = account("1050", AccountType::kAsset, std::nullopt, false, "Euro", "EUR");
  auto cash = account("1010", AccountType::kAsset);
  // An account with no lines is skipped, so its missing rate raises no error.
  account("1060", AccountType::kAsset, std::nullopt, false, "Idle", "CHF");  // skipped: no lines
  post("2025-03-02", {debit(eur, "10"), credit(cash, "10")});
  exec("DELETE FROM exchange_rates");
  // With only an inverse rate of 0, no rate is available.
  rate("USD", "EUR", "0");
  EXPECT_EQ(error_text([&] { repo_.revalue_fx(date("2025-03-31"), core::Currency::kUsd); }),
            "Validation error: No exchange rate available for EUR -> USD");
  rate("EUR", "USD", "2");
  // With a rate but no other-expense or other-revenue account, there is nowhere to book the gain.
  EXPECT_EQ(error_text([&] { repo_.revalue_fx(date("2025-03-31"), core::Currency::kUsd); }),
            "Validation error: No FX gain/loss account configured for revaluation");
  // USDC has four characters, which is not a valid ISO code.
  EXPECT_EQ(error_text([&] { repo_.revalue_fx(date("2025-03-31"), core::Currency::kUsdc); }),
            "Validation error: Base currency USDC is not a valid ISO code: currency code must be "
            "exactly 3 characters, got 4");
  account("8000", AccountType::kRevenue, AccountSubType::kOtherRevenue);
  EXPECT_EQ(error_text([&] { repo_.revalue_fx(date("2026-01-01"), core::Currency::kUsd); }),
            "Validation error: No period found for date 2026-01-01");
  // None of the refusals wrote an entry; only the opening post exists.
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_journal_entries"), 1);
  exec("UPDATE store_currency_settings SET base_currency = 'XYZ'");
  // With no base given, the store's setting is used, and an unreadable setting fails as a database
  // error. An explicit base does not read it, and with the other-revenue account now present the
  // revaluation posts.
  EXPECT_EQ(error_text([&] { repo_.revalue_fx(date("2025-03-31"), std::nullopt); })
                .rfind("Database error: Invalid store base currency XYZ: ", 0),
            0u);
  EXPECT_TRUE(repo_.revalue_fx(date("2025-03-31"), core::Currency::kUsd).journal_entry);
}

TEST_F(LedgerTest, RevaluationReachesPastTheFirstPageOfAccounts) {
  auto cash = account("0001", AccountType::kAsset);
  account("7900", AccountType::kExpense, AccountSubType::kOtherExpense);
  std::vector<core::CreateGlAccount> filler;
  for (int i = 0; i < 520; ++i) {
    core::CreateGlAccount in;
    in.account_number = "1" + std::to_string(1000 + i);
    in.name = "Filler";
    filler.push_back(in);
  }
  // 520 fillers plus 0001 and 7900 push 9999 past any 500-row page of accounts.
  repo_.create_accounts_batch(filler);
  auto eur = account("9999", AccountType::kAsset, std::nullopt, false, "Late", "EUR");
  post("2025-03-02", {debit(eur, "10"), credit(cash, "10")});
  rate("EUR", "USD", "1.5");
  auto result = repo_.revalue_fx(date("2025-03-31"), core::Currency::kUsd);
  ASSERT_EQ(result.lines.size(), 1u);
  EXPECT_EQ(result.lines[0].account_id, eur);
}

// Two fresh stores given the same scenario produce the same close and revaluation lines.
TEST(LedgerReproducibility, SameScenarioSameLines) {
  // Builds the whole scenario in a new store and returns the revaluation lines and the closing
  // lines joined by "#".
  auto run = [] {
    LedgerStore s;
    auto cash = s.account("1010", AccountType::kAsset);
    auto eur = s.account("1050", AccountType::kAsset, std::nullopt, false, "Euro", "EUR");
    auto sales = s.account("4010", AccountType::kRevenue, std::nullopt, false, "Sales");
    auto rent = s.account("6000", AccountType::kExpense, std::nullopt, false, "Rent");
    s.account("3100", AccountType::kEquity, AccountSubType::kRetainedEarnings);
    s.account("7900", AccountType::kExpense, AccountSubType::kOtherExpense);
    s.post("2025-03-02", {debit(cash, "1234.56"), credit(sales, "1234.56")});
    s.post("2025-03-03", {debit(rent, "99.99"), credit(cash, "99.99")});
    s.post("2025-03-04", {debit(eur, "333.33"), credit(cash, "333.33")});
    s.rate("EUR", "USD", "1.0837");
    auto fx = s.repo.revalue_fx(date("2025-03-31"), core::Currency::kUsd);
    std::string out = lines_text(*fx.journal_entry) + "#";
    out += lines_text(s.repo.close_period_with_closing_entry(s.period_.id, "x"));
    EXPECT_FALSE(s.repo.revalue_fx(date("2025-03-31"), core::Currency::kUsd).journal_entry);
    // Three posts, one revaluation and one closing make five entries; the repeated revaluation
    // adds none.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM gl_journal_entries"), 5);
    return out;
  };
  const std::string first = run();
  EXPECT_EQ(first, run());
  // 333.33 × 1.0837 = 361.229721, which rounds to 361.23; minus 333.33, that leaves 27.90.
  EXPECT_NE(first.find("1050 D27.90"), std::string::npos) << first;
}

// ---- Balance property -----------------------------------------------------------------------

TEST_F(LedgerTest, BalancesAlwaysEqualTheRuleOverCountedLines) {
  // A fixed seed makes each run post the same entries.
  std::mt19937 rng(20250301);
  const AccountType types[] = {AccountType::kAsset, AccountType::kLiability, AccountType::kEquity,
                               AccountType::kRevenue, AccountType::kExpense};
  std::vector<base::Uuid> accounts;
  for (int i = 0; i < 15; ++i) {
    accounts.push_back(account(std::to_string(1000 + i).c_str(), types[i % 5]));
  }
  auto amount = [&] {
    // Gives 1 to 1,000,000 units at a scale of 0 to 4, for example 12345 at scale 2, which is
    // 123.45.
    const int scale = static_cast<int>(rng() % 5);
    const uint64_t units = 1 + rng() % 1000000;
    return *base::Decimal::from_parts(units, static_cast<uint32_t>(scale), false);
  };
  std::vector<base::Uuid> posted;
  for (int n = 0; n < 2000; ++n) {
    const int debits = 1 + static_cast<int>(rng() % 5);  // and one credit: 2 to 6 lines
    std::vector<core::CreateJournalEntryLine> lines;
    base::Decimal total;
    for (int k = 0; k < debits; ++k) {
      const base::Decimal a = amount();
      total += a;
      lines.push_back({accounts[rng() % accounts.size()], a, base::Decimal()});
    }
    // One credit equal to the sum of the debits keeps every entry balanced.
    lines.push_back({accounts[rng() % accounts.size()], base::Decimal(), total});
    // Half the entries put the credit first, so line order cannot affect the result.
    if (rng() % 2) std::swap(lines.front(), lines.back());
    // Each entry gets its own clock time.
    clock_.advance_nanos(1'000'000);
    posted.push_back(repo_.create_journal_entry(entry("2025-03-15", lines, true)).id);
  }
  // Recomputes each balance from the lines of posted and reversed entries and compares it with the
  // stored balance. Voided entries are excluded. A reversed entry still counts, because its posted
  // reversal cancels it.
  auto check = [&](const char* phase) {
    SCOPED_TRACE(phase);
    auto conn = get_pooled_connection(db_);
    for (const auto& id : accounts) {
      auto a = repo_.get_account(id);
      auto st = conn->prepare(
          "SELECT decimal_sum(l.debit_amount), decimal_sum(l.credit_amount) FROM "
          "gl_journal_entry_lines l JOIN gl_journal_entries je ON je.id = l.journal_entry_id "
          "WHERE l.account_id = ? AND je.status IN ('posted', 'reversed')");
      st.bind_text(1, id.to_string());
      ASSERT_TRUE(st.step());
      auto expected = core::account_balance_by_type(a->account_type,
                                                    *base::Decimal::parse(st.column_text(0)),
                                                    *base::Decimal::parse(st.column_text(1)));
      EXPECT_EQ(a->current_balance, expected) << a->account_number;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM gl_journal_entries WHERE is_balanced = 0"), 0);
    auto tb = repo_.trial_balance(date("2025-03-31"));
    EXPECT_TRUE(tb.is_balanced) << tb.total_debits.to_string() << " "
                                << tb.total_credits.to_string();
  };
  check("posted");
  // Voids every fifth entry.
  for (std::size_t i = 0; i < posted.size(); i += 5) repo_.void_journal_entry(posted[i]);
  check("voided");
  // Reverses every seventh entry from index 1, skipping those already voided, because only posted
  // entries can be reversed.
  for (std::size_t i = 1; i < posted.size(); i += 7) {
    if (i % 5 == 0) continue;  // voided above
    clock_.advance_nanos(1'000'000);
    repo_.reverse_journal_entry(posted[i], date("2025-03-20"));
  }
  check("reversed");
}

}  // namespace
}  // namespace veltrane::db
