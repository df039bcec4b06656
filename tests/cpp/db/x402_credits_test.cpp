/*
 * Tests the x402 credit ledger. Each apply_transaction call records one credit or debit for a
 * payer, asset and network account and returns the balance after it. get_balance and get_account
 * read that account back, and list_transactions pages the recorded rows. The fixture builds every
 * input with the same asset and network, so within a test only the payer string picks the account.
 * Results are checked through the repository and through direct SQL, and exec corrupts stored rows
 * to reach the database-side error paths.
 */
#include "db/repos/x402_credits.h"

#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::X402Asset;
using core::X402CreditDirection;
using core::X402Network;

class X402CreditTest : public StoreTest {
 protected:
  X402CreditRepository repo_{db_.pool_handle(), clock_};

  // Only the payer varies between calls, and the default "0xp" means calls without a payer all hit
  // one shared account.
  core::X402CreditTransaction apply(X402CreditDirection direction, uint64_t amount,
                                    std::string payer = "0xp") {
    core::X402CreditTransactionInput in;
    in.payer_address = std::move(payer);
    in.asset = X402Asset::kUsdt;
    in.network = X402Network::kArcTestnet;
    in.direction = direction;
    in.amount = amount;
    return repo_.apply_transaction(in);
  }
};

TEST_F(X402CreditTest, CreditsAndDebitsKeepTheBalance) {
  const auto first = apply(X402CreditDirection::kCredit, 100);
  EXPECT_EQ(first.balance_after, 100);
  // Enum values are stored in their text forms, so one query checks both the asset and network
  // columns.
  EXPECT_EQ(text("SELECT asset || '/' || network FROM x402_credit_accounts"), "tether/arc-testnet");
  EXPECT_EQ(apply(X402CreditDirection::kDebit, 100).balance_after, 0);
  // A zero credit is accepted and still writes a ledger row.
  EXPECT_EQ(apply(X402CreditDirection::kCredit, 0).balance_after, 0);
  const auto e = error_of([&] { apply(X402CreditDirection::kDebit, 1); });
  EXPECT_EQ(e.text(), "Operation not permitted: Insufficient x402 credit balance");
  EXPECT_EQ(repo_.get_balance("0xp", X402Asset::kUsdt, X402Network::kArcTestnet), 0);
  // Three rows come from the credit of 100, the debit of 100 and the zero credit; the refused
  // debit of 1 writes nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM x402_credit_transactions"), 3);
}

TEST_F(X402CreditTest, RangesAndNewAccounts) {
  // A debit on a payer with no account fails, and the next line shows it leaves no account behind.
  EXPECT_EQ(error_of([&] { apply(X402CreditDirection::kDebit, 5, "0xnew"); }).text(),
            "Operation not permitted: Insufficient x402 credit balance");
  EXPECT_EQ(repo_.get_account("0xnew", X402Asset::kUsdt, X402Network::kArcTestnet), std::nullopt);
  // A zero debit on a new payer succeeds and opens "0xzero", the account corrupted further down.
  EXPECT_EQ(apply(X402CreditDirection::kDebit, 0, "0xzero").balance_after, 0);
  // 9223372036854775808 is one past the signed 64-bit maximum, so the amount is refused before any
  // balance arithmetic.
  EXPECT_EQ(error_of([&] { apply(X402CreditDirection::kCredit, 9223372036854775808ull); }).text(),
            "Validation error: x402 credit amount exceeds i64 range");
  // "0xp" holds 0 here, so crediting exactly the i64 maximum lands the balance on the limit and
  // the following credit of 1 overflows.
  EXPECT_EQ(apply(X402CreditDirection::kCredit, 9223372036854775807ull).balance_after,
            9223372036854775807);
  EXPECT_EQ(error_of([&] { apply(X402CreditDirection::kCredit, 1); }).text(),
            "Validation error: x402 balance overflow");
  // A negative stored balance makes the next credit fail as a database error, so the stored value
  // is checked on read instead of being added to.
  exec("UPDATE x402_credit_accounts SET balance = -1 WHERE payer_address = '0xzero'");
  EXPECT_EQ(error_of([&] { apply(X402CreditDirection::kCredit, 1, "0xzero"); }).text(),
            "Database error: x402 credit balance negative in database");
  // Asking for a balance opens an account; letter case names another payer.
  EXPECT_EQ(repo_.get_balance("0xP", X402Asset::kUsdt, X402Network::kArcTestnet), 0);
  EXPECT_TRUE(repo_.get_account("0xP", X402Asset::kUsdt, X402Network::kArcTestnet));
}

TEST_F(X402CreditTest, ListingTheLedger) {
  // Four entries one second apart: credits of 10 at i = 0, 1 and 3 and a debit at i = 2, giving
  // balances 10, 20, 10, 20.
  for (int i = 0; i < 4; ++i) {
    clock_.set(ts(("2025-03-01T10:00:0" + std::to_string(i) + "Z").c_str()));
    apply(i == 2 ? X402CreditDirection::kDebit : X402CreditDirection::kCredit, 10);
  }
  core::X402CreditTransactionFilter f;
  const auto all = repo_.list_transactions(f);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].balance_after, 20);  // newest first
  // Skipping one of the four rows leaves three.
  f.offset = 1;
  EXPECT_EQ(repo_.list_transactions(f).size(), 3u);
  f.offset.reset();
  f.direction = X402CreditDirection::kDebit;
  EXPECT_EQ(repo_.list_transactions(f).size(), 1u);
  // An unfiltered listing still decodes rows whose stored direction is 'DR'.
  exec("UPDATE x402_credit_transactions SET direction = 'DR'");
  EXPECT_EQ(repo_.list_transactions({}).size(), 4u);
  // A direction text that matches no variant fails the whole listing with an error naming the
  // column and value.
  exec("UPDATE x402_credit_transactions SET direction = 'sideways'");
  EXPECT_NE(error_of([&] { repo_.list_transactions({}); })
                .text()
                .find("Invalid veltrane_core::models::x402::X402CreditDirection for "
                      "x402_credit_tx.direction: 'sideways' - Matching variant not found"),
            std::string::npos);
}

}  // namespace
}  // namespace veltrane::db
