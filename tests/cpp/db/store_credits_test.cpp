/*
 * Checks the store credit repository: issuing a credit and its ledger row, applying credit down to
 * depletion, adjusting across zero, the order in which `apply` checks status, expiry and balance,
 * overflow refusal and offset-only listing. The fixture's `credit` and `adjust` helpers drive the
 * repository on the fixture's store and clock. Results are read back through `get`, `transactions`
 * and `list`, and at times straight from the tables.
 */
#include "db/repos/store_credits.h"

#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::StoreCreditStatus;

class StoreCreditsTest : public StoreTest {
 protected:
  StoreCreditRepository repo_{db_.pool_handle(), clock_};

  // Each credit goes to a fresh customer with reference "RMA-1" and an optional expiry.
  core::StoreCredit credit(const char* amount, std::optional<base::Timestamp> expires = {}) {
    core::CreateStoreCredit in;
    in.customer_id = base::Uuid::new_v4();
    in.amount = dec(amount);
    in.reference_id = "RMA-1";
    in.expires_at = expires;
    return repo_.create(in);
  }
  // The note set here is not stored on the credit row, as the check on `SELECT note` shows.
  core::StoreCredit adjust(const base::Uuid& id, const char* amount) {
    core::AdjustStoreCredit in;
    in.amount = dec(amount);
    in.note = "kept nowhere";
    return repo_.adjust(id, in);
  }
};

TEST_F(StoreCreditsTest, IssueWritesTheIssueRow) {
  const auto c = credit("25.00");
  // Balances keep the scale they were given: "25.00" stays "25.00".
  EXPECT_EQ(c.original_balance.to_string(), "25.00");
  EXPECT_EQ(c.current_balance.to_string(), "25.00");
  EXPECT_EQ(c.status, StoreCreditStatus::kActive);
  const auto ledger = repo_.transactions(c.id);
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].transaction_type, core::StoreCreditTransactionType::kIssue);
  EXPECT_EQ(ledger[0].amount.to_string(), "25.00");
  EXPECT_EQ(ledger[0].reference_id, "RMA-1");
  // Zero and negative amounts are both refused, and the count of 1 shows that neither refusal
  // inserted a row.
  for (const char* bad : {"0", "-5"}) {
    core::CreateStoreCredit in;
    in.amount = dec(bad);
    EXPECT_EQ(error_text([&] { repo_.create(in); }),
              "Validation error: Store credit amount must be positive");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM store_credits"), 1);
}

TEST_F(StoreCreditsTest, ApplyDownToDepleted) {
  const auto c = credit("25.00");
  auto t = repo_.apply(c.id, dec("10"), std::string("order-9"));
  // Apply rows carry the amount as a negative, and the balance keeps its own scale: 25.00 - 10 =
  // 15.00.
  EXPECT_EQ(t.amount.to_string(), "-10");
  EXPECT_EQ(t.balance_after.to_string(), "15.00");
  EXPECT_EQ(t.transaction_type, core::StoreCreditTransactionType::kApply);
  // 15.01 exceeds the 15.00 left and is refused without changing the balance.
  EXPECT_EQ(error_text([&] { repo_.apply(c.id, dec("15.01"), {}); }),
            "Validation error: Insufficient store credit balance");
  t = repo_.apply(c.id, dec("15"), {});
  EXPECT_EQ(t.balance_after.to_string(), "0.00");
  const auto after = repo_.get(c.id);
  EXPECT_EQ(after->status, StoreCreditStatus::kDepleted);
  EXPECT_EQ(after->current_balance.to_string(), "0.00");
  // At zero the credit is depleted, so the status check refuses even an amount of 1.
  EXPECT_EQ(error_text([&] { repo_.apply(c.id, dec("1"), {}); }),
            "Validation error: Store credit is not active");
  // The amount is validated before the lookup: an unknown id with amount 0 gets the amount error,
  // while with amount 1 it gets "Record not found".
  EXPECT_EQ(error_text([&] { repo_.apply(base::Uuid::new_v4(), dec("0"), {}); }),
            "Validation error: Apply amount must be positive");
  EXPECT_EQ(error_text([&] { repo_.apply(base::Uuid::new_v4(), dec("1"), {}); }),
            "Record not found");
}

TEST_F(StoreCreditsTest, ApplyChecksStatusThenExpiryThenBalance) {
  const auto now = clock_.now();
  // One second before the fixture's current time, so credits given this expiry are already past
  // it.
  const auto gone = *now.checked_add_seconds(-1);
  // Depleted and past its expiry: the status wins.
  const auto depleted = credit("5", gone);
  // A -5 adjustment depletes the credit although it has expired, since adjustments ignore expiry.
  adjust(depleted.id, "-5");
  EXPECT_EQ(error_text([&] { repo_.apply(depleted.id, dec("1"), {}); }),
            "Validation error: Store credit is not active");
  // Active, past its expiry and too small: the expiry wins, and the status stays.
  const auto expired = credit("5", gone);
  EXPECT_EQ(error_text([&] { repo_.apply(expired.id, dec("50"), {}); }),
            "Validation error: Store credit has expired");
  EXPECT_EQ(repo_.get(expired.id)->status, StoreCreditStatus::kActive);
  // Still usable at the instant of its expiry.
  const auto edge = credit("5", now);
  // The expiry equals now and the credit is still accepted: 5 - 1 = 4.
  EXPECT_EQ(repo_.apply(edge.id, dec("1"), {}).balance_after.to_string(), "4");
  // An adjustment ignores the expiry.
  EXPECT_EQ(adjust(expired.id, "1").current_balance.to_string(), "6");
}

TEST_F(StoreCreditsTest, AdjustAcrossZero) {
  const auto c = credit("10.00");
  // 10.00 - 10 gives 0.00 and status depleted; the +5 that follows makes the credit active again.
  auto s = adjust(c.id, "-10");
  EXPECT_EQ(s.current_balance.to_string(), "0.00");
  EXPECT_EQ(s.status, StoreCreditStatus::kDepleted);
  s = adjust(c.id, "5");
  EXPECT_EQ(s.current_balance.to_string(), "5.00");
  EXPECT_EQ(s.status, StoreCreditStatus::kActive);
  // A zero adjustment is accepted and journaled, which the count of rows with amount '0' confirms.
  EXPECT_EQ(adjust(c.id, "0").current_balance.to_string(), "5.00");
  EXPECT_EQ(error_text([&] { adjust(c.id, "-5.01"); }),
            "Validation error: Adjustment would result in negative balance");
  const auto ledger = repo_.transactions(c.id);
  // Four rows: the issue, -10, +5 and 0; the refused -5.01 wrote nothing.
  ASSERT_EQ(ledger.size(), 4u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM store_credit_transactions WHERE amount = '0'"), 1);
  EXPECT_EQ(text("SELECT note FROM store_credits"), "<null>");

  // The status is forced to VOIDED in SQL, since the repository offers no way to void a credit
  // here.
  exec("UPDATE store_credits SET status = 'VOIDED'");
  EXPECT_EQ(error_text([&] { adjust(c.id, "1"); }),
            "Validation error: Cannot adjust a voided or expired store credit");
}

TEST_F(StoreCreditsTest, AdjustBeyondTheDecimalRangeWritesNothing) {
  // A balance to which adding 1 is refused as an overflow; the ledger keeps only its issue row.
  const auto c = credit("79228162514264337593543950335");
  EXPECT_EQ(error_text([&] { adjust(c.id, "1"); }),
            "Validation error: Store credit balance would overflow");
  EXPECT_EQ(repo_.transactions(c.id).size(), 1u);
}

TEST_F(StoreCreditsTest, OffsetAloneSkipsTheNewest) {
  std::vector<base::Uuid> ids;
  // Five credits one second apart, so the list, newest first, runs ids[4] down to ids[0].
  for (int i = 0; i < 5; ++i) {
    ids.push_back(credit("1").id);
    clock_.advance_seconds(1);
  }
  core::StoreCreditFilter f;
  // An offset without a limit skips ids[4] and ids[3] and returns the other three; an empty filter
  // returns all five.
  f.offset = 2;
  const auto rest = repo_.list(f);
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(rest[0].id, ids[2]);
  EXPECT_EQ(rest[2].id, ids[0]);
  EXPECT_EQ(repo_.list({}).size(), 5u);
}

}  // namespace
}  // namespace veltrane::db
