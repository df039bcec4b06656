/*
 * Runs the credit repository against a test store and checks how it keeps the account figures: the
 * limit, the current balance, the hold from active reservations, and the available credit derived
 * from them. The CreditTest fixture inspects rows with raw SQL and a controllable clock next to
 * each repository call, so every test can compare what the repository returns with what was
 * stored. Tests cover account edits, reservations, charges and payments, holds, applications, the
 * ledger and reports. CreditProcessTest forks several processes onto one file store to check that
 * concurrent reservations, charges and approvals keep the limit and open only one account.
 */
#include "db/repos/credit.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "db/values.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::CreditAccountStatus;
using core::CreditApplicationStatus;
using core::CreditHoldStatus;
using core::CreditHoldType;
using core::CreditTransactionType;

class CreditTest : public StoreTest {
 protected:
  // Built from the base fixture's pool and clock, so stored timestamps follow clock_ and can be
  // compared with clock_.now().
  CreditRepository repo_{db_.pool_handle(), clock_};

  // Opens an account with the given decimal-text limit, for a fresh customer unless one is passed;
  // passing an existing customer is how the tests provoke the duplicate-account conflict.
  core::CreditAccount open(const char* limit, base::Uuid customer = base::Uuid::new_v4()) {
    core::CreateCreditAccount in;
    in.customer_id = customer;
    in.credit_limit = dec(limit);
    return repo_.create_account(in);
  }
  // Figures as stored: limit / balance / hold / available.
  std::string figures(const base::Uuid& customer) {
    // Concatenates the four columns in SQL, so the result shows each number's stored scale as
    // written, for example "2500.50/0/0/2500.50" instead of a normalised decimal.
    return text("SELECT credit_limit || '/' || current_balance || '/' || hold_amount || '/' || "
                "available_credit FROM credit_accounts WHERE customer_id = '" +
                customer.to_string() + "'");
  }
  // The trigger's form, whatever the statement wrote.
  void expect_trigger_time(const base::Uuid& customer) {
    // Reads the raw column, so a repository that wrote its own timestamp in another format would
    // fail the millisecond-precision pattern.
    const std::string stored = text("SELECT updated_at FROM credit_accounts WHERE customer_id = '" +
                                    customer.to_string() + "'");
    EXPECT_TRUE(matches_form(stored, R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))
        << stored;
  }
  int64_t rows(const std::string& table) { return count("SELECT count(*) FROM " + table); }
  // Filters by customer and, when given, by transaction type; an empty type lists every type for
  // that customer.
  std::vector<core::CreditTransaction> ledger(const base::Uuid& customer,
                                              std::optional<CreditTransactionType> type = {}) {
    core::CreditTransactionFilter f;
    f.customer_id = customer;
    f.transaction_type = type;
    return repo_.list_transactions(f);
  }
};

// ---- Accounts --------------------------------------------------------------------------------

TEST_F(CreditTest, CreateStoresTheLimitTwiceInUsdAndRefusesASecondAccount) {
  const auto a = open("2500.50");
  EXPECT_EQ(a.currency.text(), "USD");
  EXPECT_EQ(a.status, CreditAccountStatus::kActive);
  EXPECT_EQ(figures(a.customer_id), "2500.50/0/0/2500.50");
  // The creation time is the fixture clock's current value, not wall time.
  EXPECT_EQ(a.created_at, clock_.now());
  const std::string second = error_text([&] { open("10", a.customer_id); });
  // rfind with position 0 only matches at the start, so this checks that the message begins with
  // "Conflict: ".
  EXPECT_EQ(second.rfind("Conflict: ", 0), 0u) << second;
  // The refused second open leaves the first account's figures and the single row untouched.
  EXPECT_EQ(figures(a.customer_id), "2500.50/0/0/2500.50");
  EXPECT_EQ(rows("credit_accounts"), 1);
  // Unknown ids give an empty result rather than an error, unlike updates, which report "Record
  // not found".
  EXPECT_FALSE(repo_.get_account(base::Uuid::new_v4()));
  EXPECT_FALSE(repo_.get_by_customer(base::Uuid::new_v4()));
  EXPECT_EQ(repo_.get_account(a.id)->customer_id, a.customer_id);
}

TEST_F(CreditTest, UpdateMergesGivenFieldsAndRecomputes) {
  core::CreateCreditAccount in;
  in.customer_id = base::Uuid::new_v4();
  in.credit_limit = dec("1000");
  in.payment_terms = "NET30";
  in.risk_rating = core::RiskRating::kLow;
  in.notes = "first";
  const auto a = repo_.create_account(in);
  core::UpdateCreditAccount up;
  up.credit_limit = dec("1500.00");
  up.status = CreditAccountStatus::kOnHold;
  // Only limit and status are set on the update; the fields left empty must keep their stored
  // values.
  const auto b = repo_.update_account(a.id, up);
  EXPECT_EQ(b.payment_terms, "NET30");
  EXPECT_EQ(b.risk_rating, core::RiskRating::kLow);
  EXPECT_EQ(b.notes, "first");
  EXPECT_EQ(b.status, CreditAccountStatus::kOnHold);
  // Raising the limit to 1500.00 with no balance or hold also raises available credit to 1500.00.
  EXPECT_EQ(figures(a.customer_id), "1500.00/0/0/1500.00");
  expect_trigger_time(a.customer_id);
  EXPECT_EQ(error_text([&] { repo_.update_account(base::Uuid::new_v4(), up); }),
            "Record not found");
}

TEST_F(CreditTest, AdjustLimitRecordsTheChangeWithTheReason) {
  const auto a = open("5000");
  repo_.charge(a.customer_id, base::Uuid::new_v4(), dec("400"));
  const auto b = repo_.adjust_limit(a.customer_id, dec("3000"), "risk review");
  // Limit 5000 cut to 3000 with a balance of 400 and no hold leaves 3000 - 400 - 0 = 2600
  // available.
  EXPECT_EQ(figures(a.customer_id), "3000/400/0/2600");
  EXPECT_EQ(b.available_credit.to_string(), "2600");
  const auto changes = ledger(a.customer_id, CreditTransactionType::kLimitChange);
  ASSERT_EQ(changes.size(), 1u);
  // The ledger amount is the limit difference, 3000 - 5000 = -2000, and the running balance is the
  // unchanged balance of 400.
  EXPECT_EQ(changes[0].amount.to_string(), "-2000");
  EXPECT_EQ(changes[0].running_balance.to_string(), "400");
  EXPECT_EQ(changes[0].notes, "risk review");
  EXPECT_FALSE(changes[0].reference_type);
  expect_trigger_time(a.customer_id);
  EXPECT_EQ(error_text([&] { repo_.adjust_limit(base::Uuid::new_v4(), dec("1"), "x"); }),
            "Record not found");
}

TEST_F(CreditTest, SuspensionsAppendNoteLinesAndReactivationRestores) {
  const auto a = open("100");
  repo_.suspend_account(a.customer_id, "A");
  const auto b = repo_.suspend_account(a.customer_id, "B");
  EXPECT_EQ(b.status, CreditAccountStatus::kSuspended);
  // Each suspension appends "\nSuspended: <reason>\n" to the notes, so two reasons give two
  // blank-line-separated entries.
  EXPECT_EQ(b.notes, "\nSuspended: A\n\nSuspended: B\n");
  expect_trigger_time(a.customer_id);
  EXPECT_EQ(repo_.reactivate_account(a.customer_id).status, CreditAccountStatus::kActive);
  EXPECT_EQ(error_text([&] { repo_.suspend_account(base::Uuid::new_v4(), "A"); }),
            "Record not found");
  EXPECT_EQ(error_text([&] { repo_.reactivate_account(base::Uuid::new_v4()); }),
            "Record not found");
}

TEST_F(CreditTest, ListAccountsFiltersOverLimitRiskAndPages) {
  std::vector<core::CreditAccount> over;
  for (int i = 0; i < 3; ++i) {
    // Advancing the clock before each open gives distinct creation times, which fixes the
    // newest-first order checked below.
    clock_.advance_seconds(1);
    const auto a = open("100");
    repo_.charge(a.customer_id, base::Uuid::new_v4(), dec("100"));
    // A charge of 100 on a limit of 100, then a cut to 99.99, leaves the balance above the limit,
    // which makes the account over limit.
    repo_.adjust_limit(a.customer_id, dec("99.99"), "cut");
    over.push_back(a);
  }
  clock_.advance_seconds(1);
  const auto at_limit = open("50");
  // A balance equal to the limit (50/50) does not count as over limit, so this account stays out
  // of the over-limit list.
  repo_.charge(at_limit.customer_id, base::Uuid::new_v4(), dec("50"));
  core::CreditAccountFilter f;
  f.over_limit = true;
  f.limit = 2;
  auto listed = repo_.list_accounts(f);
  ASSERT_EQ(listed.size(), 2u);
  // Over-limit accounts come newest first; with a limit of 2 the first page holds the last two
  // opened.
  EXPECT_EQ(listed[0].id, over[2].id);
  EXPECT_EQ(listed[1].id, over[1].id);
  f.offset = 2;
  listed = repo_.list_accounts(f);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, over[0].id);
  EXPECT_EQ(repo_.get_over_limit_customers().size(), 3u);

  core::UpdateCreditAccount risky;
  risky.risk_rating = core::RiskRating::kHigh;
  repo_.update_account(over[1].id, risky);
  core::CreditAccountFilter by_risk;
  by_risk.risk_rating = core::RiskRating::kHigh;
  listed = repo_.list_accounts(by_risk);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, over[1].id);
  core::CreditAccountFilter paged;
  paged.offset = 3;
  // With no filter all four accounts are listed newest first (at_limit, over[2], over[1],
  // over[0]), so offset 3 leaves only over[0].
  listed = repo_.list_accounts(paged);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, over[0].id);
}

TEST_F(CreditTest, StoredTextsReadByTheirRules) {
  const auto a = open("1");
  const std::string where = " WHERE id = '" + a.id.to_string() + "'";
  // Status text is matched without regard to case or underscores, and an empty risk_rating reads
  // as no rating.
  exec("UPDATE credit_accounts SET status = 'ONHOLD', risk_rating = ''" + where);
  EXPECT_EQ(repo_.get_account(a.id)->status, CreditAccountStatus::kOnHold);
  EXPECT_FALSE(repo_.get_account(a.id)->risk_rating);
  exec("UPDATE credit_accounts SET status = 'pendingreview', currency = 'eur'" + where);
  EXPECT_EQ(repo_.get_account(a.id)->status, CreditAccountStatus::kPendingReview);
  // A lowercase currency is returned in upper case.
  EXPECT_EQ(repo_.get_account(a.id)->currency.text(), "EUR");
  exec("UPDATE credit_accounts SET status = ' active'" + where);
  // A leading space is not trimmed, so the whole read fails with a conversion error that names the
  // column and value.
  EXPECT_EQ(error_text([&] { repo_.get_account(a.id); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::credit::CreditAccountStatus for credit_account.status: ' "
            "active' - Matching variant not found");
  // Listing hits the same bad row and reports the same error text as the single read.
  EXPECT_EQ(error_text([&] { repo_.list_accounts({}); }),
            error_text([&] { repo_.get_account(a.id); }));
}

// ---- Checks, reservations, charges -----------------------------------------------------------

TEST_F(CreditTest, CheckCreditHasFourOutcomes) {
  // Without an account the check is refused but still marked for approval, with zero available
  // credit.
  const auto none = repo_.check_credit(base::Uuid::new_v4(), dec("10"));
  EXPECT_FALSE(none.approved);
  EXPECT_TRUE(none.requires_approval);
  EXPECT_EQ(none.reason, "No credit account found");
  EXPECT_TRUE(none.available_credit.is_zero());

  const auto a = open("500");
  // An amount equal to the available credit is approved and carries no reason.
  const auto fits = repo_.check_credit(a.customer_id, dec("500"));
  EXPECT_TRUE(fits.approved);
  EXPECT_FALSE(fits.requires_approval);
  EXPECT_FALSE(fits.reason);
  // Exceeding the available credit is refused but can be approved, and the reason names both
  // amounts.
  const auto short_ = repo_.check_credit(a.customer_id, dec("750"));
  EXPECT_FALSE(short_.approved);
  EXPECT_TRUE(short_.requires_approval);
  EXPECT_EQ(short_.reason, "Insufficient credit: available $500, required $750");
  EXPECT_EQ(short_.requested_amount.to_string(), "750");

  repo_.suspend_account(a.customer_id, "late");
  // A suspended account is refused outright, with no approval path, while the result still reports
  // the stored limit.
  const auto suspended = repo_.check_credit(a.customer_id, dec("1"));
  EXPECT_FALSE(suspended.approved);
  EXPECT_FALSE(suspended.requires_approval);
  EXPECT_EQ(suspended.reason, "Account status: suspended");
  EXPECT_EQ(suspended.credit_limit.to_string(), "500");
}

TEST_F(CreditTest, ReservingTheWholeAvailableCreditThenOneMoreIsRefused) {
  const auto a = open("100");
  const auto order = base::Uuid::new_v4();
  // Reserving exactly the available 100 leaves 0 available; the next unit is then refused.
  EXPECT_EQ(repo_.reserve_credit(a.customer_id, order, dec("100")).available_credit.to_string(),
            "0");
  EXPECT_EQ(error_text([&] { repo_.reserve_credit(a.customer_id, order, dec("1")); }),
            "Validation error: Insufficient available credit: requested 1, available 0");
  for (const char* bad : {"0", "-5"}) {
    EXPECT_EQ(error_text([&] { repo_.reserve_credit(a.customer_id, order, dec(bad)); }),
              "Validation error: Credit reservation amount must be positive");
  }
  EXPECT_EQ(error_text([&] { repo_.reserve_credit(base::Uuid::new_v4(), order, dec("1")); }),
            "Record not found");
  // The hold equals the one successful reservation; the refused calls add no reservation row and
  // do not change any figure.
  EXPECT_EQ(figures(a.customer_id), "100/0/100/0");
  EXPECT_EQ(rows("credit_reservations"), 1);
  expect_trigger_time(a.customer_id);
}

TEST_F(CreditTest, AChargePastTheLimitChangesNothing) {
  const auto a = open("1000");
  const auto order = base::Uuid::new_v4();
  repo_.reserve_credit(a.customer_id, base::Uuid::new_v4(), dec("10"));
  // The charge is checked against the limit, not the available credit: the balance reaches 1000 =
  // limit even though 10 is held for another order.
  repo_.charge(a.customer_id, order, dec("1000"));
  const std::string before = figures(a.customer_id);
  // Available credit is limit - balance - hold = 1000 - 1000 - 10 = -10, so it can go negative.
  EXPECT_EQ(before, "1000/1000/10/-10");
  // A further 1 would make the balance 1001, above the limit of 1000, so the charge is refused.
  EXPECT_EQ(error_text([&] { repo_.charge(a.customer_id, order, dec("1")); }),
            "Validation error: Charge would exceed credit limit: new balance 1001, limit 1000");
  EXPECT_EQ(error_text([&] { repo_.charge(a.customer_id, order, dec("0")); }),
            "Validation error: Credit charge amount must be positive");
  EXPECT_EQ(figures(a.customer_id), before);
  // The other order's reservation stays active after the refused charges.
  EXPECT_EQ(count("SELECT count(*) FROM credit_reservations WHERE status = 'active'"), 1);
  // Only the successful charge wrote a ledger row; the reservation and the refused charges wrote
  // none.
  EXPECT_EQ(rows("credit_transactions"), 1);
}

TEST_F(CreditTest, AChargeReleasesTheOrdersReservationAndRecordsItself) {
  const auto a = open("1000");
  const auto order = base::Uuid::new_v4();
  repo_.reserve_credit(a.customer_id, order, dec("300"));
  // The charge of 250.00 is below the 300 reserved for the order, yet the whole reservation is
  // released, so the hold drops to 0.
  const auto b = repo_.charge(a.customer_id, order, dec("250.00"));
  EXPECT_EQ(figures(a.customer_id), "1000/250.00/0/750.00");
  EXPECT_EQ(b.hold_amount.to_string(), "0");
  // The reservation row records its release time from the fixture clock in RFC 3339 form.
  EXPECT_EQ(text("SELECT status || ' ' || released_at FROM credit_reservations"),
            "released " + datetime_to_rfc3339(clock_.now()));
  const auto rows_ = ledger(a.customer_id);
  ASSERT_EQ(rows_.size(), 1u);
  EXPECT_EQ(rows_[0].transaction_type, CreditTransactionType::kCharge);
  EXPECT_EQ(rows_[0].reference_type, "order");
  EXPECT_EQ(rows_[0].reference_id, order);
  EXPECT_EQ(rows_[0].amount.to_string(), "250.00");
  EXPECT_EQ(rows_[0].running_balance.to_string(), "250.00");
  expect_trigger_time(a.customer_id);
}

TEST_F(CreditTest, ReleasingAnOrderReleasesAllItsReservationsAndTheirSum) {
  const auto a = open("1000");
  const auto order = base::Uuid::new_v4();
  const auto other = base::Uuid::new_v4();
  repo_.reserve_credit(a.customer_id, order, dec("100"));
  repo_.reserve_credit(a.customer_id, order, dec("50"));
  repo_.reserve_credit(a.customer_id, other, dec("30"));
  // Both reservations for the order (100 + 50) are released, so the hold falls from 180 to 30 and
  // available credit becomes 1000 - 0 - 30 = 970.
  repo_.release_reservation(a.customer_id, order);
  EXPECT_EQ(figures(a.customer_id), "1000/0/30/970");
  EXPECT_EQ(count("SELECT count(*) FROM credit_reservations WHERE status = 'active' AND "
                  "order_id = '" + other.to_string() + "'"),
            1);
  EXPECT_EQ(count("SELECT count(*) FROM credit_reservations WHERE status = 'active'"), 1);
  // Nothing left to release: the hold stays.
  EXPECT_EQ(repo_.release_reservation(a.customer_id, order).hold_amount.to_string(), "30");
  // A hold already below the reservations never goes negative.
  exec("UPDATE credit_accounts SET hold_amount = '10'");
  // The 30 reserved for the other order exceeds the hold of 10, so the hold is clamped at 0
  // instead of going to -20.
  EXPECT_EQ(repo_.release_reservation(a.customer_id, other).hold_amount.to_string(), "0");
  EXPECT_EQ(figures(a.customer_id), "1000/0/0/1000");
}

TEST_F(CreditTest, AFailingLedgerRowLeavesEveryFigureAsItWas) {
  const auto a = open("1000");
  const auto order = base::Uuid::new_v4();
  repo_.reserve_credit(a.customer_id, order, dec("200"));
  repo_.charge(a.customer_id, base::Uuid::new_v4(), dec("100"));
  const std::string before = figures(a.customer_id);
  const auto tx_before = rows("credit_transactions");
  // This trigger makes every insert into the ledger fail, so each operation below fails at its
  // ledger step.
  exec("CREATE TRIGGER ledger_down BEFORE INSERT ON credit_transactions BEGIN SELECT "
       "RAISE(ABORT, 'ledger down'); END;");
  EXPECT_NE(error_text([&] { repo_.charge(a.customer_id, order, dec("150")); }), "");
  EXPECT_NE(error_text([&] { repo_.record_payment(a.customer_id, dec("50"), {}); }), "");
  EXPECT_NE(error_text([&] { repo_.adjust_limit(a.customer_id, dec("10"), "x"); }), "");
  // The test expects the account update to be undone together with the failed ledger insert,
  // including the charge's release of the reservation.
  EXPECT_EQ(figures(a.customer_id), before);
  EXPECT_EQ(count("SELECT count(*) FROM credit_reservations WHERE status = 'active'"), 1);
  EXPECT_EQ(rows("credit_transactions"), tx_before);
}

TEST_F(CreditTest, AnAmountOutOfTheDecimalRangeWritesNothing) {
  // A negative limit is accepted at creation and gives negative available credit.
  const auto a = open("-1");
  EXPECT_EQ(error_text([&] {
              // The test name and error treat this amount as past the decimal range; the limit
              // change is refused before any figure or ledger row is written.
              repo_.adjust_limit(a.customer_id, dec("79228162514264337593543950335"), "max");
            }),
            "Validation error: Decimal overflow");
  EXPECT_EQ(figures(a.customer_id), "-1/0/0/-1");
  EXPECT_EQ(rows("credit_transactions"), 0);
}

// ---- Holds -----------------------------------------------------------------------------------

TEST_F(CreditTest, HoldsArePlacedListedAndReleasedWithoutMovingFigures) {
  const auto a = open("500");
  const auto order = base::Uuid::new_v4();
  core::PlaceCreditHold in;
  in.customer_id = a.customer_id;
  in.hold_type = CreditHoldType::kPastDue;
  in.hold_amount = dec("150.00");
  in.reason = "late";
  in.placed_by = "ops";
  // Holds on a customer are separate records; they do not change the account's hold_amount, as the
  // unchanged figures below show.
  const auto h1 = repo_.place_hold(in);
  EXPECT_EQ(h1.status, CreditHoldStatus::kActive);
  EXPECT_EQ(h1.hold_amount.to_string(), "150.00");
  EXPECT_EQ(h1.placed_at, h1.created_at);
  EXPECT_FALSE(h1.released_at);
  // The one-second step makes the second hold newer, which decides the newest-first order of the
  // listings.
  clock_.advance_seconds(1);
  in.order_id = order;
  in.hold_type = CreditHoldType::kManual;
  const auto h2 = repo_.place_hold(in);
  EXPECT_EQ(figures(a.customer_id), "500/0/0/500");

  core::ReleaseCreditHold rel;
  rel.hold_id = h1.id;
  rel.released_by = "boss";
  rel.release_notes = "paid";
  EXPECT_EQ(repo_.release_hold(rel).status, CreditHoldStatus::kReleased);
  rel.released_by.reset();
  // Releasing an already released hold is allowed and overwrites released_by with the now empty
  // value while keeping the notes.
  const auto again = repo_.release_hold(rel);
  EXPECT_FALSE(again.released_by);
  EXPECT_EQ(again.release_notes, "paid");
  EXPECT_EQ(figures(a.customer_id), "500/0/0/500");

  ASSERT_EQ(repo_.get_active_holds(a.customer_id).size(), 1u);
  EXPECT_EQ(repo_.get_active_holds(a.customer_id)[0].id, h2.id);
  EXPECT_EQ(repo_.get_order_holds(order).size(), 1u);
  // All holds are listed newest first, so the later hold h2 comes before h1.
  auto all = repo_.list_holds({});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, h2.id);
  core::CreditHoldFilter f;
  f.hold_type = CreditHoldType::kPastDue;
  ASSERT_EQ(repo_.list_holds(f).size(), 1u);
  EXPECT_EQ(repo_.list_holds(f)[0].id, h1.id);
  f = {};
  f.offset = 1;
  ASSERT_EQ(repo_.list_holds(f).size(), 1u);
  EXPECT_EQ(repo_.list_holds(f)[0].id, h1.id);
  f = {};
  f.limit = 0;
  // A limit of zero returns an empty list rather than meaning no limit.
  EXPECT_TRUE(repo_.list_holds(f).empty());

  EXPECT_FALSE(repo_.get_hold(base::Uuid::new_v4()));
  rel.hold_id = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] { repo_.release_hold(rel); }), "Record not found");
  in.customer_id = base::Uuid::new_v4();
  // A hold for an unknown customer is refused by the foreign key and reported as a validation
  // error.
  EXPECT_EQ(error_text([&] { repo_.place_hold(in); }),
            "Validation error: FOREIGN KEY constraint failed");
  EXPECT_EQ(rows("credit_holds"), 2);
}

TEST_F(CreditTest, StoredHoldTextsReadByTheirRules) {
  const auto a = open("1");
  core::PlaceCreditHold in;
  in.customer_id = a.customer_id;
  in.reason = "r";
  const auto h = repo_.place_hold(in);
  // All three spellings read as the same hold type, so matching ignores case and underscores.
  for (const char* type : {"PastDue", "PAST_DUE", "pastdue"}) {
    exec(std::string("UPDATE credit_holds SET hold_type = '") + type +
         "', status = 'ACTIVE', order_id = ''");
    const auto read = repo_.get_hold(h.id);
    EXPECT_EQ(read->hold_type, CreditHoldType::kPastDue) << type;
    EXPECT_EQ(read->status, CreditHoldStatus::kActive);
    EXPECT_FALSE(read->order_id);
  }
  exec("UPDATE credit_holds SET hold_type = 'frozen'");
  // An unknown type makes the listing fail with a conversion error naming the column and value.
  EXPECT_EQ(error_text([&] { repo_.list_holds({}); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::credit::CreditHoldType for credit_hold.hold_type: 'frozen' - "
            "Matching variant not found");
}

// ---- Applications ----------------------------------------------------------------------------

TEST_F(CreditTest, SubmittedApplicationsArePendingAndNumbered) {
  core::SubmitCreditApplication in;
  in.customer_id = base::Uuid::new_v4();
  in.requested_limit = dec("2500.00");
  in.years_in_business = 0;
  const auto a = repo_.submit_application(in);
  EXPECT_TRUE(matches_form(a.application_number, R"(CAPP-\d{8}-[0-9A-F]{6})"))
      << a.application_number;
  // The middle part of the number is the fixture clock's day, in the digit form the pattern above
  // checks.
  EXPECT_EQ(a.application_number.substr(0, 14), "CAPP-20250301-");
  EXPECT_EQ(a.status, CreditApplicationStatus::kPending);
  // A years_in_business of zero is kept as zero, not treated as absent.
  EXPECT_EQ(a.years_in_business, 0);
  EXPECT_FALSE(a.approved_limit);
  EXPECT_FALSE(a.reviewed_at);
  EXPECT_FALSE(a.business_name);
  EXPECT_EQ(a.requested_limit.to_string(), "2500.00");
  EXPECT_EQ(a.submitted_at, a.updated_at);
}

TEST_F(CreditTest, ARepeatedApplicationNumberIsDrawnAgain) {
  core::SubmitCreditApplication in;
  in.customer_id = base::Uuid::new_v4();
  in.requested_limit = dec("100");
  // Receives the unique column, the expected number form, the conflict text and a generator that
  // submits an application and returns its number.
  expect_repeated_number_drawn_again(
      "credit_applications.application_number", "CAPP-20250301-[0-9A-F]{6}",
      "Conflict: UNIQUE constraint failed: credit_applications.application_number",
      [&] { return repo_.submit_application(in).application_number; });
}

TEST_F(CreditTest, ApprovalOpensAnAccountOrSetsTheLimit) {
  core::SubmitCreditApplication in;
  in.customer_id = base::Uuid::new_v4();
  in.requested_limit = dec("900");
  const auto first = repo_.submit_application(in);
  core::ReviewCreditApplication review;
  review.application_id = first.id;
  review.status = CreditApplicationStatus::kApproved;
  review.approved_limit = dec("1000");
  review.reviewed_by = "ann";
  // Approving a customer without an account opens one in USD at the approved limit of 1000.
  const auto approved = repo_.review_application(review);
  EXPECT_EQ(approved.status, CreditApplicationStatus::kApproved);
  EXPECT_EQ(approved.reviewed_by, "ann");
  EXPECT_EQ(approved.reviewed_at, clock_.now());
  const auto account = repo_.get_by_customer(in.customer_id);
  ASSERT_TRUE(account);
  EXPECT_EQ(account->currency.text(), "USD");
  EXPECT_EQ(figures(in.customer_id), "1000/0/0/1000");

  const auto second = repo_.submit_application(in);
  review.application_id = second.id;
  review.approved_limit = dec("2500");
  // A second approval for a customer who already has an account sets the limit instead; the 1000
  // to 2500 change is recorded as +1500.
  repo_.review_application(review);
  EXPECT_EQ(figures(in.customer_id), "2500/0/0/2500");
  const auto changes = ledger(in.customer_id, CreditTransactionType::kLimitChange);
  // Only the second approval writes a limit-change row; opening the account through the first
  // approval writes none.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].amount.to_string(), "1500");
  EXPECT_EQ(changes[0].notes, "Credit application approved");

  // A rejection keeps its limit and touches no account; a withdrawal of an approval neither.
  review.status = CreditApplicationStatus::kRejected;
  review.approved_limit = dec("9000");
  // A rejection still stores the approved_limit it was given, but the account figures below stay
  // unchanged.
  EXPECT_EQ(repo_.review_application(review).approved_limit->to_string(), "9000");
  // Withdrawing the already approved first application changes only its status, not the account.
  EXPECT_EQ(repo_.withdraw_application(first.id).status, CreditApplicationStatus::kWithdrawn);
  EXPECT_EQ(figures(in.customer_id), "2500/0/0/2500");
  review.application_id = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] { repo_.review_application(review); }), "Record not found");
  EXPECT_EQ(error_text([&] { repo_.withdraw_application(base::Uuid::new_v4()); }),
            "Record not found");
}

TEST_F(CreditTest, ApplicationsListNewestFirstWithFilters) {
  const auto customer = base::Uuid::new_v4();
  std::vector<core::CreditApplication> apps;
  for (int i = 0; i < 3; ++i) {
    clock_.advance_seconds(1);
    core::SubmitCreditApplication in;
    // The first two applications belong to one customer; the third belongs to another and must be
    // filtered out.
    in.customer_id = i < 2 ? customer : base::Uuid::new_v4();
    in.requested_limit = dec("1");
    apps.push_back(repo_.submit_application(in));
  }
  core::CreditApplicationFilter f;
  f.customer_id = customer;
  f.status = CreditApplicationStatus::kPending;
  auto listed = repo_.list_applications(f);
  ASSERT_EQ(listed.size(), 2u);
  // The same customer's pending applications are listed newest first, so apps[1] comes before
  // apps[0].
  EXPECT_EQ(listed[0].id, apps[1].id);
  f.limit = 1;
  f.offset = 1;
  listed = repo_.list_applications(f);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, apps[0].id);
  exec("UPDATE credit_applications SET status = 'denied'");
  // The stored alias "denied" reads as rejected.
  EXPECT_EQ(repo_.get_application(apps[0].id)->status, CreditApplicationStatus::kRejected);
  exec("UPDATE credit_applications SET status = 'info_needed'");
  // The stored alias "info_needed" reads as more info needed.
  EXPECT_EQ(repo_.get_application(apps[0].id)->status, CreditApplicationStatus::kMoreInfoNeeded);
}

// ---- Ledger, payments, reports ---------------------------------------------------------------

TEST_F(CreditTest, PaymentsLowerTheBalanceAndNeverLoseAnExcess) {
  const auto a = open("1000");
  repo_.charge(a.customer_id, base::Uuid::new_v4(), dec("100"));
  const auto ref = base::Uuid::new_v4();
  // Balance 100 minus payment 30 leaves 70; available becomes 1000 - 70 - 0 = 930.
  const auto b = repo_.record_payment(a.customer_id, dec("30"), ref);
  EXPECT_EQ(b.current_balance.to_string(), "70");
  EXPECT_EQ(b.available_credit.to_string(), "930");
  auto payments = ledger(a.customer_id, CreditTransactionType::kPayment);
  ASSERT_EQ(payments.size(), 1u);
  EXPECT_EQ(payments[0].amount.to_string(), "30");
  EXPECT_EQ(payments[0].running_balance.to_string(), "70");
  EXPECT_EQ(payments[0].reference_type, "payment");
  EXPECT_EQ(payments[0].reference_id, ref);

  // A payment larger than the balance is refused, so no part of it is lost as an unrecorded
  // excess.
  EXPECT_EQ(error_text([&] { repo_.record_payment(a.customer_id, dec("150"), {}); }),
            "Validation error: Payment amount 150 exceeds current balance 70");
  for (const char* bad : {"0", "-5"}) {
    EXPECT_EQ(error_text([&] { repo_.record_payment(a.customer_id, dec(bad), {}); }),
              "Validation error: Payment amount must be positive");
  }
  EXPECT_EQ(error_text([&] { repo_.record_payment(base::Uuid::new_v4(), dec("1"), {}); }),
            "Record not found");
  EXPECT_EQ(figures(a.customer_id), "1000/70/0/930");
  // Two ledger rows remain: the charge and the one accepted payment.
  EXPECT_EQ(rows("credit_transactions"), 2);
  // Paying the whole balance is fine.
  EXPECT_EQ(repo_.record_payment(a.customer_id, dec("70"), {}).current_balance.to_string(), "0");
}

TEST_F(CreditTest, RecordTransactionComputesTheRunningBalanceOnly) {
  const auto a = open("1000");
  repo_.charge(a.customer_id, base::Uuid::new_v4(), dec("100"));
  // Each case starts from the stored balance of 100, because record_transaction computes a running
  // balance without changing the account.
  const struct {
    CreditTransactionType type;
    const char* running;
  } cases[] = {{CreditTransactionType::kPayment, "70"},
               {CreditTransactionType::kCreditMemo, "70"},
               {CreditTransactionType::kAdjustment, "100"},
               {CreditTransactionType::kWriteOff, "100"}};
  for (const auto& c : cases) {
    core::CreateCreditTransaction in;
    in.customer_id = a.customer_id;
    in.transaction_type = c.type;
    in.amount = dec("30");
    EXPECT_EQ(repo_.record_transaction(in).running_balance.to_string(), c.running);
  }
  // The account figures are the same as after the single charge.
  EXPECT_EQ(figures(a.customer_id), "1000/100/0/900");
  core::CreateCreditTransaction none;
  none.customer_id = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] { repo_.record_transaction(none); }), "Record not found");
  core::CreditTransactionFilter f;
  f.limit = 0;
  EXPECT_TRUE(repo_.list_transactions(f).empty());
  f = {};
  // With no filter the ledger holds five rows (one charge and four cases), so offset 4 leaves one.
  f.offset = 4;
  EXPECT_EQ(repo_.list_transactions(f).size(), 1u);
  // A stored "creditmemo" without underscore still reads as a credit memo.
  exec("UPDATE credit_transactions SET transaction_type = 'creditmemo'");
  EXPECT_EQ(ledger(a.customer_id, {})[0].transaction_type, CreditTransactionType::kCreditMemo);
}

TEST_F(CreditTest, SummaryAgingAndOverLimitReports) {
  // With no accounts the aging report is empty.
  EXPECT_TRUE(repo_.get_aging_report().empty());
  const auto a = open("100");
  clock_.advance_seconds(1);
  const auto b = open("200");
  repo_.charge(b.customer_id, base::Uuid::new_v4(), dec("50.25"));
  EXPECT_FALSE(repo_.get_credit_summary(base::Uuid::new_v4()));
  core::PlaceCreditHold in;
  in.customer_id = b.customer_id;
  in.reason = "r";
  repo_.place_hold(in);
  const auto second = repo_.place_hold(in);
  repo_.place_hold(in);
  core::ReleaseCreditHold rel;
  rel.hold_id = second.id;
  // Three holds placed and one released leaves two active holds in the summary.
  repo_.release_hold(rel);
  const auto s = repo_.get_credit_summary(b.customer_id);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->active_holds, 2u);
  // Available credit is 200 - 50.25 = 149.75; holds do not reduce it.
  EXPECT_EQ(s->available_credit.to_string(), "149.75");
  EXPECT_EQ(s->current_balance.to_string(), "50.25");

  const auto aging = repo_.get_aging_report();
  ASSERT_EQ(aging.size(), 2u);
  // Account b, with 50.25 outstanding, is listed first, all in the current bucket; a has no
  // balance.
  EXPECT_EQ(aging[0].customer_id, b.customer_id);
  EXPECT_EQ(aging[0].current.to_string(), "50.25");
  EXPECT_EQ(aging[0].total.to_string(), "50.25");
  EXPECT_EQ(aging[0].days_over_90.to_string(), "0");
  EXPECT_EQ(aging[1].customer_id, a.customer_id);

  EXPECT_TRUE(repo_.get_over_limit_customers().empty());
  // A limit of 50.24 is just below the 50.25 balance, which puts b over limit.
  repo_.adjust_limit(b.customer_id, dec("50.24"), "cut");
  ASSERT_EQ(repo_.get_over_limit_customers().size(), 1u);
  EXPECT_EQ(repo_.get_over_limit_customers()[0].customer_id, b.customer_id);
}

TEST_F(CreditTest, PerOperationLookupsUseTheirIndexes) {
  auto conn = get_pooled_connection(db_);
  const std::string plans[] = {
      "SELECT amount FROM credit_reservations WHERE customer_id = ? AND order_id = ? AND status "
      "= 'active'",
      "SELECT credit_limit FROM credit_accounts WHERE customer_id = ?",
      "SELECT id FROM credit_holds WHERE customer_id = ? AND status = ? ORDER BY placed_at DESC",
      "SELECT id FROM credit_transactions WHERE customer_id = ? ORDER BY created_at DESC",
  };
  for (const auto& sql : plans) {
    // EXPLAIN QUERY PLAN puts each step's description in column 3; a "SCAN" step would mean a full
    // table read instead of an index lookup.
    auto st = conn->prepare("EXPLAIN QUERY PLAN " + sql);
    std::string plan;
    while (st.step()) plan += std::string(st.column_text(3)) + ";";
    EXPECT_EQ(plan.find("SCAN"), std::string::npos) << sql << " -> " << plan;
  }
}

// ---- Several processes on one file store ------------------------------------------------------

class CreditProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters with a unique directory name, so each test gets its own
    // store file.
    char tmpl[] = "/tmp/veltrane_credit_test_XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/credit.db";
    auto db = SqliteDatabase::open({path_, 2});
    core::CreateCreditAccount in;
    in.customer_id = customer_;
    in.credit_limit = dec("50");
    // Every process test starts from one account with a limit of 50 for customer_.
    CreditRepository(db.pool_handle()).create_account(in);
  }
  // Removes the store file and its directory after each test.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs `each` `per_child` times in each of `children` processes; returns how many calls
  // succeeded in all.
  template <class Each>
  int run_children(int children, int per_child, Each each, std::atomic<int>* forked = nullptr) {
    std::vector<pid_t> pids;
    for (int c = 0; c < children; ++c) {
      // Set before fork so the child's copy of the counter holds its own index c.
      if (forked) forked->store(c);
      const pid_t pid = fork();
      // The child returns its success count as the exit status, which limits per_child to values
      // below 255.
      if (pid == 0) {
        int ok = 0;
        try {
          auto db = SqliteDatabase::open({path_, 2});
          CreditRepository repo(db.pool_handle());
          for (int i = 0; i < per_child; ++i) {
            try {
              each(repo);
              ++ok;
            } catch (const core::CommerceError&) {
            }
          }
        } catch (...) {
          // Any other failure, including opening the store, exits with 255, which the parent
          // counts as a broken child.
          _exit(255);
        }
        // _exit skips atexit handlers and stdio flushing, so the child does not run the parent's
        // test teardown.
        _exit(ok);
      }
      pids.push_back(pid);
    }
    int total = 0;
    // One deadline covers waiting for all children, not each one separately.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (pid_t pid : pids) {
      int status = 0;
      // Polling with WNOHANG every 10 ms lets the parent kill a child that outlives the deadline.
      while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
          ADD_FAILURE() << "child " << pid << " ran out of time";
          break;
        }
        usleep(10'000);
      }
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 255);
      // Only a normal exit adds its count; a killed child adds nothing.
      if (WIFEXITED(status)) total += WEXITSTATUS(status);
    }
    return total;
  }

  std::string dir_;
  std::string path_;
  base::Uuid customer_ = base::Uuid::new_v4();
};

TEST_F(CreditProcessTest, ConcurrentReservationsStopExactlyAtTheLimit) {
  // Four children make 20 reservations of 1 each, 80 attempts against a limit of 50.
  const int made = run_children(4, 20, [&](CreditRepository& repo) {
    repo.reserve_credit(customer_, base::Uuid::new_v4(), dec("1"));
  });
  // Exactly 50 reservations succeed, so no concurrent pair overshoots the limit.
  EXPECT_EQ(made, 50);
  auto db = SqliteDatabase::open({path_, 1});
  const auto a = CreditRepository(db.pool_handle()).get_by_customer(customer_);
  EXPECT_EQ(a->hold_amount.to_string(), "50");
  EXPECT_EQ(a->available_credit.to_string(), "0");
  auto conn = get_pooled_connection(db);
  EXPECT_EQ(query_int64(*conn, "SELECT count(*) FROM credit_reservations", {}), 50);
}

TEST_F(CreditProcessTest, ConcurrentChargesNeverPassTheLimit) {
  const int made = run_children(4, 10, [&](CreditRepository& repo) {
    // Four children make 10 charges of 1.5 each, 40 attempts against a limit of 50.
    repo.charge(customer_, base::Uuid::new_v4(), dec("1.5"));
  });
  // 33 charges give 49.5; a 34th would make the balance 51, above 50, so exactly 33 succeed.
  EXPECT_EQ(made, 33);
  auto db = SqliteDatabase::open({path_, 1});
  const auto a = CreditRepository(db.pool_handle()).get_by_customer(customer_);
  EXPECT_EQ(a->current_balance.to_string(), "49.5");
  auto conn = get_pooled_connection(db);
  EXPECT_EQ(query_int64(*conn, "SELECT count(*) FROM credit_transactions WHERE transaction_type "
                               "= 'charge'",
                        {}),
            made);
}

TEST_F(CreditProcessTest, ConcurrentApprovalsOpenOneAccount) {
  constexpr int kChildren = 4;
  constexpr int kEach = 5;
  const auto newcomer = base::Uuid::new_v4();
  std::vector<base::Uuid> applications;
  {
    auto db = SqliteDatabase::open({path_, 1});
    CreditRepository repo(db.pool_handle());
    // Twenty pending applications for one new customer, five for each child, in index order.
    for (int i = 0; i < kChildren * kEach; ++i) {
      core::SubmitCreditApplication in;
      in.customer_id = newcomer;
      in.requested_limit = dec("100");
      applications.push_back(repo.submit_application(in).id);
    }
  }
  // The children start together, so their first approvals race for the missing account.
  const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  // Each child's copy holds its own index, stored by run_children just before fork.
  std::atomic<int> child{0};
  // Fork copies this counter into each child, so every child starts counting from 0.
  int calls = 0;
  const int approved = run_children(
      kChildren, kEach,
      [&](CreditRepository& repo) {
        if (calls == 0) std::this_thread::sleep_until(start);
        core::ReviewCreditApplication review;
        // Child c takes applications c*5 to c*5+4; for example child 2's fourth call uses index
        // 2*5+3 = 13.
        const auto index = static_cast<std::size_t>(child.load() * kEach + calls++);
        review.application_id = applications[index];
        review.status = CreditApplicationStatus::kApproved;
        review.approved_limit = dec("100");
        review.reviewed_by = "r";
        repo.review_application(review);
      },
      &child);
  // Every approval succeeds, including the ones that lose the race to open the account.
  EXPECT_EQ(approved, kChildren * kEach);
  auto db = SqliteDatabase::open({path_, 1});
  auto conn = get_pooled_connection(db);
  // However many approvals race, the newcomer ends up with exactly one account.
  EXPECT_EQ(query_int64(*conn,
                        "SELECT count(*) FROM credit_accounts WHERE customer_id = '" +
                            newcomer.to_string() + "'",
                        {}),
            1);
  EXPECT_EQ(query_int64(*conn, "SELECT count(*) FROM credit_applications WHERE status = "
                               "'approved'",
                        {}),
            kChildren * kEach);
}

}  // namespace
}  // namespace veltrane::db
