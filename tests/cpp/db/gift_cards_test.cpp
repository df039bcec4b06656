/*
 * Tests GiftCardRepository against the StoreTest fixture's database and clock. It covers generated
 * and supplied codes, charges and refunds against the balance, status changes (depleted, disabled,
 * expired) and paged listing. card() creates a card with a given balance and an optional expiry.
 * Most checks compare the exact error text the repository raises, so changing a message breaks
 * these tests.
 */
#include "db/repos/gift_cards.h"


#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::GiftCardStatus;

class GiftCardsTest : public StoreTest {
 protected:
  // The repository shares the fixture's pool and clock, so advancing clock_ changes the created_at
  // values it writes.
  GiftCardRepository repo_{db_.pool_handle(), clock_};

  core::GiftCard card(const char* balance, std::optional<base::Timestamp> expires = {}) {
    core::CreateGiftCard in;
    in.initial_balance = dec(balance);
    in.expires_at = expires;
    return repo_.create(in);
  }
};

TEST_F(GiftCardsTest, GeneratedCodeHasTheCardForm) {
  const auto a = card("50.00");
  const auto b = card("50.00");
  const std::string form("^[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-4[0-9A-F]{3}$");
  EXPECT_TRUE(matches_form(a.code, form)) << a.code;
  // Two cards created one after the other must get different codes.
  EXPECT_NE(a.code, b.code);
  EXPECT_EQ(a.status, GiftCardStatus::kActive);
  EXPECT_EQ(a.initial_balance.to_string(), "50.00");
  EXPECT_EQ(a.current_balance.to_string(), "50.00");
  EXPECT_EQ(repo_.get_by_code(a.code)->id, a.id);
}

TEST_F(GiftCardsTest, DuplicateCodeIsAConflictAndNegativeBalanceRefused) {
  core::CreateGiftCard in;
  in.code = "abc";
  in.initial_balance = dec("5");
  repo_.create(in);
  const auto e = error_of([&] { repo_.create(in); });
  EXPECT_EQ(e.kind(), core::CommerceError::Kind::kConflict);
  EXPECT_EQ(e.text(), "Conflict: UNIQUE constraint failed: gift_cards.code");
  // A lookup by 'ABC' finds nothing, so a supplied code is stored and matched exactly as written,
  // not upper-cased.
  EXPECT_FALSE(repo_.get_by_code("ABC"));
  in.code = "other";
  in.initial_balance = dec("-0.01");
  EXPECT_EQ(error_text([&] { repo_.create(in); }),
            "Validation error: Gift card initial balance cannot be negative");
  // The refused negative balance leaves only the first card in the table.
  EXPECT_EQ(count("SELECT COUNT(*) FROM gift_cards"), 1);
}

TEST_F(GiftCardsTest, ChargesUntilDepleted) {
  const auto c = card("50.00");
  // The amount keeps the scale it was given ('10'), while balance_after keeps the card's two
  // decimals (50.00 - 10 = '40.00').
  auto t = repo_.charge(c.id, dec("10"), std::string("order-1"));
  EXPECT_EQ(t.amount.to_string(), "10");
  EXPECT_EQ(t.balance_after.to_string(), "40.00");
  EXPECT_EQ(t.transaction_type, core::GiftCardTransactionType::kCharge);
  EXPECT_EQ(t.reference_id, "order-1");
  // 40.01 is one cent more than the 40.00 left, so it is refused and the balance does not change.
  // That is why the exact 40 that follows still succeeds.
  EXPECT_EQ(error_text([&] { repo_.charge(c.id, dec("40.01"), {}); }),
            "Validation error: Insufficient gift card balance");
  t = repo_.charge(c.id, dec("40"), {});
  EXPECT_EQ(t.balance_after.to_string(), "0.00");
  // Reaching zero makes the card depleted, and a depleted card refuses further charges as not
  // active.
  EXPECT_EQ(repo_.get(c.id)->status, GiftCardStatus::kDepleted);
  EXPECT_EQ(error_text([&] { repo_.charge(c.id, dec("1"), {}); }),
            "Validation error: Gift card is not active");
  const auto ledger = repo_.transactions(c.id);
  // Only the two successful charges are written to the ledger; refused charges add no rows.
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM gift_card_transactions"), 2);
}

TEST_F(GiftCardsTest, AmountChecksComeFirst) {
  const auto unknown = base::Uuid::new_v4();
  // The amount is checked before the card is looked up. An unknown id with a bad amount reports
  // the amount, and only a valid amount gets as far as 'Record not found'.
  EXPECT_EQ(error_text([&] { repo_.charge(unknown, dec("0"), {}); }),
            "Validation error: Charge amount must be positive");
  EXPECT_EQ(error_text([&] { repo_.refund(unknown, dec("-1"), {}); }),
            "Validation error: Refund amount must be positive");
  EXPECT_EQ(error_text([&] { repo_.charge(unknown, dec("1"), {}); }), "Record not found");
  EXPECT_EQ(error_text([&] { repo_.disable(unknown); }), "Record not found");
  EXPECT_TRUE(repo_.transactions(unknown).empty());
}

TEST_F(GiftCardsTest, ExpiryEdges) {
  const auto now = clock_.now();
  // An expiry one second in the past blocks charges, but the stored status stays active. An expiry
  // equal to now still allows a charge (20 - 1 = '19'), so a card counts as expired only once its
  // expiry is before now.
  const auto past = card("20", *now.checked_add_seconds(-1));
  EXPECT_EQ(error_text([&] { repo_.charge(past.id, dec("1"), {}); }),
            "Validation error: Gift card has expired");
  EXPECT_EQ(repo_.get(past.id)->status, GiftCardStatus::kActive);
  const auto edge = card("20", now);
  EXPECT_EQ(repo_.charge(edge.id, dec("1"), {}).balance_after.to_string(), "19");
  core::UpdateGiftCard clear;
  // Setting expires_at to an empty optional clears the stored expiry, after which the past card
  // can be charged again (20 - 5 = '15').
  clear.expires_at = std::optional<base::Timestamp>();
  EXPECT_FALSE(repo_.update(past.id, clear).expires_at);
  EXPECT_EQ(repo_.charge(past.id, dec("5"), {}).balance_after.to_string(), "15");
}

TEST_F(GiftCardsTest, RefundsByStatus) {
  const auto depleted = card("10");
  repo_.charge(depleted.id, dec("10"), {});
  // A refund on a depleted card raises the balance from 0 to 4 and makes the card active again.
  EXPECT_EQ(repo_.refund(depleted.id, dec("4"), {}).balance_after.to_string(), "4");
  EXPECT_EQ(repo_.get(depleted.id)->status, GiftCardStatus::kActive);

  const auto expired = card("10");
  core::UpdateGiftCard expire;
  expire.status = GiftCardStatus::kExpired;
  repo_.update(expired.id, expire);
  // An expired card accepts refunds (10 + 5.5 = '15.5') but keeps its expired status.
  EXPECT_EQ(repo_.refund(expired.id, dec("5.5"), {}).balance_after.to_string(), "15.5");
  EXPECT_EQ(repo_.get(expired.id)->status, GiftCardStatus::kExpired);

  const auto disabled = card("10");
  EXPECT_EQ(repo_.disable(disabled.id).status, GiftCardStatus::kDisabled);
  // A disabled card refuses refunds, and its balance stays at 10.
  EXPECT_EQ(error_text([&] { repo_.refund(disabled.id, dec("1"), {}); }),
            "Validation error: Cannot refund to a disabled gift card");
  EXPECT_EQ(repo_.get(disabled.id)->current_balance.to_string(), "10");
}

TEST_F(GiftCardsTest, RefundBeyondTheDecimalRangeWritesNothing) {
  // The balance starts at a value where adding 1 no longer fits the decimal type. The refund fails
  // before any ledger row or balance change is written.
  const auto c = card("79228162514264337593543950335");
  EXPECT_EQ(error_text([&] { repo_.refund(c.id, dec("1"), {}); }),
            "Validation error: Gift card balance would overflow");
  EXPECT_TRUE(repo_.transactions(c.id).empty());
  EXPECT_EQ(repo_.get(c.id)->current_balance.to_string(), "79228162514264337593543950335");
}

TEST_F(GiftCardsTest, ListPagesWithoutADefaultLimit) {
  // Cards are created one second apart, so created_at gives a strict order.
  for (int i = 0; i < 4; ++i) {
    card("1");
    clock_.advance_seconds(1);
  }
  core::GiftCardFilter f;
  // With no limit, all four cards come back. An offset alone skips one. The page is ordered newest
  // first.
  EXPECT_EQ(repo_.list(f).size(), 4u);
  f.offset = 1;
  EXPECT_EQ(repo_.list(f).size(), 3u);
  f.limit = 2;
  const auto page = repo_.list(f);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_GT(page[0].created_at, page[1].created_at);
}

}  // namespace
}  // namespace veltrane::db
