/*
 * Checks the payment repository's rules against a store: what a new payment holds, how stored
 * texts are read back, and the caps on listing and batching. It also covers how refunds,
 * saved-method defaults and batch failures are accounted. The fixture binds repo_ to the test
 * store and its clock_, so timestamps compare against clock_.now(), and moving the clock is how
 * tests give rows different times. Helpers build a credit-card input, a completed payment, a
 * refund request, or a raw payments row written past the repository.
 */
#include "db/repos/payments.h"

#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::PaymentTransactionStatus;

class PaymentTest : public StoreTest {
 protected:
  PaymentRepository repo_{db_.pool_handle(), clock_};

  // Every payment built here is a credit-card payment; only the amount, parsed from text, varies.
  static core::CreatePayment input(const char* amount) {
    core::CreatePayment in;
    in.payment_method = core::PaymentMethodType::kCreditCard;
    in.amount = dec(amount);
    return in;
  }
  // Creates the payment and then marks it completed, the state refunds need. Currency stays unset
  // unless given.
  core::Payment completed(const char* amount, std::optional<core::CurrencyCode> currency = {}) {
    auto in = input(amount);
    in.currency = currency;
    return repo_.mark_completed(repo_.create(in).id);
  }
  // A null amount leaves CreateRefund.amount empty. The repository then takes the whole remaining
  // balance, e.g. 60.00 of 100.00 in CompletingRefundsMovesThePaymentOnce.
  core::Refund refund(const core::Payment& p, std::optional<const char*> amount,
                      std::optional<std::string> key = {}) {
    core::CreateRefund r;
    r.payment_id = p.id;
    if (amount) r.amount = dec(*amount);
    r.idempotency_key = std::move(key);
    return repo_.create_refund(r);
  }
  // Writes a payments row directly, with the status text as given, method 'cod' and amount 5.
  // extra_columns and extra_values are appended verbatim, so each must start with ", " and list
  // matching items.
  void insert_row(const std::string& status, const std::string& extra_columns = "",
                  const std::string& extra_values = "") {
    exec("INSERT INTO payments (id, payment_number, status, payment_method, amount, created_at, "
         "updated_at" + extra_columns + ") VALUES ('" + base::Uuid::new_v4().to_string() +
         "', 'PAY-x-" + base::Uuid::new_v4().to_string() + "', '" + status +
         "', 'cod', '5', '2025-01-01T00:00:00Z', '2025-01-01 00:00:00'" + extra_values + ")");
  }
};

TEST_F(PaymentTest, CreateStoresAPendingPayment) {
  auto p = repo_.create(input("12.50"));
  EXPECT_EQ(p.status, PaymentTransactionStatus::kPending);
  EXPECT_EQ(p.amount.to_string(), "12.50");
  EXPECT_EQ(p.currency.text(), "USD");
  EXPECT_EQ(p.amount_refunded.to_string(), "0");
  EXPECT_EQ(p.version, 1);
  EXPECT_FALSE(p.paid_at);
  EXPECT_EQ(p.created_at, clock_.now());
  // The number is "PAY-", the clock's unix milliseconds, "-" and a 12-character suffix. For a
  // 13-digit millisecond count that makes 4 + 13 + 1 + 12 = 30 characters.
  EXPECT_EQ(p.payment_number.rfind("PAY-" + std::to_string(clock_.now().unix_millis()) + "-", 0),
            0u);
  EXPECT_EQ(p.payment_number.size(), 4 + 13 + 1 + 12);
  EXPECT_EQ(repo_.get_by_number(p.payment_number)->id, p.id);
  EXPECT_NE(repo_.create(input("12.50")).id, p.id);
}

TEST_F(PaymentTest, IdempotencyKeyReturnsTheFirstPayment) {
  auto in = input("10.00");
  in.idempotency_key = "order-1";
  auto first = repo_.create(in);
  // Reusing the key with a different amount returns the first payment unchanged (10.00, not 99.00)
  // and writes no second row.
  in.amount = dec("99.00");
  auto second = repo_.create(in);
  EXPECT_EQ(second.id, first.id);
  EXPECT_EQ(second.payment_number, first.payment_number);
  EXPECT_EQ(second.amount.to_string(), "10.00");
  EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 1);
}

TEST_F(PaymentTest, ReadersOfStoredTexts) {
  // Stored 'CANCELED', 'cod' and 'AMEX' must decode to kCancelled, kCashOnDelivery and
  // kAmericanExpress. Crypto columns left unset read back as empty optionals.
  insert_row("CANCELED", ", card_brand, external_id", ", 'AMEX', 'ext-1'");
  auto p = repo_.get_by_external_id("ext-1");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->status, PaymentTransactionStatus::kCancelled);
  EXPECT_EQ(p->payment_method, core::PaymentMethodType::kCashOnDelivery);
  EXPECT_EQ(p->card_brand, core::CardBrand::kAmericanExpress);
  EXPECT_FALSE(p->blockchain_network || p->stablecoin_type || p->from_wallet_address ||
               p->to_wallet_address || p->tx_hash || p->block_number || p->confirmations ||
               p->token_address || p->qob_intent_id);

  const std::string prefix = "Database error: Conversion error from type Text at index: 0, ";
  exec("DELETE FROM payments");
  // A leading space is not trimmed. ' pending' fails the whole list with a conversion error naming
  // the column and quoting the text.
  insert_row(" pending");
  EXPECT_EQ(error_text([&] { repo_.list({}); }),
            prefix + "Invalid veltrane_core::models::payment::PaymentTransactionStatus for "
                     "payment.status: ' pending' - Matching variant not found");
  exec("DELETE FROM payments");
  // An empty card_brand is an error, not an absent brand.
  insert_row("pending", ", card_brand", ", ''");
  EXPECT_EQ(error_text([&] { repo_.list({}); }),
            prefix + "Invalid veltrane_core::models::payment::CardBrand for "
                     "payment.card_brand: '' - Matching variant not found");
  exec("DELETE FROM payments");
  // A card_exp_month value outside what the field holds must also fail the list. Only a non-empty
  // error text is checked.
  insert_row("pending", ", card_exp_month", ", 4294967296");
  EXPECT_NE(error_text([&] { repo_.list({}); }), "");
}

TEST_F(PaymentTest, ListNewestFirstWithCaps) {
  // 1000 payments go in one atomic batch. One more is created after the clock moves to 2025-03-02,
  // so it is the newest.
  std::vector<core::CreatePayment> batch(1000, input("1"));
  repo_.create_many_atomic(batch);
  clock_.set(ts("2025-03-02T00:00:00Z"));
  auto newest = repo_.create(input("2"));
  // Without a limit, list returns 500 rows, and a limit of 5000 is held to 1000. count ignores
  // both caps and sees all 1001.
  auto page = repo_.list({});
  ASSERT_EQ(page.size(), 500u);
  EXPECT_EQ(page.front().id, newest.id);
  core::PaymentFilter big;
  big.limit = 5000;
  EXPECT_EQ(repo_.list(big).size(), 1000u);
  EXPECT_EQ(repo_.count({}), 1001u);
  core::PaymentFilter by_method;
  by_method.payment_method = core::PaymentMethodType::kPaypal;
  by_method.limit = 1;
  EXPECT_EQ(repo_.list(by_method).size(), 1u);
}

TEST_F(PaymentTest, FiltersAndCount) {
  const auto customer = base::Uuid::new_v4();
  auto in = input("5");
  in.customer_id = customer;
  auto a = repo_.create(in);
  repo_.create(in);
  repo_.mark_completed(a.id);
  core::PaymentFilter f;
  // Customer and status filters combine: only the completed one of the customer's two payments
  // matches, and dropping status counts both.
  f.customer_id = customer;
  f.status = PaymentTransactionStatus::kCompleted;
  EXPECT_EQ(repo_.count(f), 1u);
  ASSERT_EQ(repo_.list(f).size(), 1u);
  EXPECT_EQ(repo_.list(f)[0].id, a.id);
  f.status.reset();
  EXPECT_EQ(repo_.count(f), 2u);
}

TEST_F(PaymentTest, StatusSettersFromAnyStatus) {
  // Setters move a payment between statuses in any order and keep fields they don't set.
  auto p = repo_.create(input("20"));
  auto failed = repo_.mark_failed(p.id, "declined", std::nullopt);
  EXPECT_EQ(failed.status, PaymentTransactionStatus::kFailed);
  EXPECT_EQ(failed.failure_reason, "declined");
  EXPECT_FALSE(failed.failure_code);
  auto done = repo_.mark_completed(p.id);
  EXPECT_EQ(done.status, PaymentTransactionStatus::kCompleted);
  EXPECT_EQ(done.paid_at, clock_.now());
  clock_.set(ts("2025-03-03T00:00:00Z"));
  // Completing again overwrites paid_at with the current clock time.
  EXPECT_EQ(repo_.mark_completed(p.id).paid_at, ts("2025-03-03T00:00:00Z"));
  EXPECT_EQ(repo_.cancel(p.id).status, PaymentTransactionStatus::kCancelled);
  // mark_processing keeps the failure_reason left by the earlier mark_failed.
  EXPECT_EQ(repo_.mark_processing(p.id).failure_reason, "declined");
  core::UpdatePayment change;
  change.failure_code = "E1";
  // update changes only failure_code; the status set by mark_processing stays.
  auto updated = repo_.update(p.id, change);
  EXPECT_EQ(updated.failure_code, "E1");
  EXPECT_EQ(updated.status, PaymentTransactionStatus::kProcessing);
  const auto missing = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] { repo_.mark_completed(missing); }), "Record not found");
  EXPECT_EQ(error_text([&] { repo_.update(missing, {}); }), "Record not found");
  // Missing ids fail with "Record not found" and create no row, so only p exists.
  EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 1);
}

TEST_F(PaymentTest, RefundNeverExceedsTheRest) {
  auto p = completed("100.00");
  EXPECT_EQ(error_text([&] { refund(p, "100.01"); }),
            "Validation error: Refund amount 100.01 exceeds remaining refundable balance 100.00");
  auto pending = refund(p, "30.00");
  EXPECT_EQ(pending.status, core::RefundStatus::kPending);
  EXPECT_EQ(pending.refund_number.rfind("REF-", 0), 0u);
  EXPECT_EQ(error_text([&] { refund(p, "80.00"); }),
            "Validation error: Refund amount 80.00 exceeds remaining refundable balance 70.00");
  EXPECT_EQ(error_text([&] { refund(p, "0"); }),
            "Validation error: Refund amount must be greater than zero");
  repo_.fail_refund(pending.id, "gateway");
  EXPECT_EQ(refund(p, "80.00").amount.to_string(), "80.00");
  EXPECT_EQ(repo_.list_refunds(p.id).size(), 2u);
  // No refund has completed, so the payment's amount_refunded stays 0.
  EXPECT_EQ(repo_.get(p.id)->amount_refunded.to_string(), "0");

  auto open = repo_.create(input("10"));
  EXPECT_EQ(error_text([&] { refund(open, std::nullopt); }),
            "Validation error: Cannot refund a payment in status 'pending'; only completed or "
            "partially refunded payments are refundable");
  // A default Payment's id matches no row, so the refund fails as not found.
  EXPECT_EQ(error_text([&] { refund(core::Payment{}, "1"); }), "Record not found");
  // Of all the requests, only the 30.00 (now failed) and the later 80.00 were stored.
  EXPECT_EQ(count("SELECT COUNT(*) FROM refunds"), 2);
}

TEST_F(PaymentTest, CompletingRefundsMovesThePaymentOnce) {
  auto p = completed("100.00", core::parse_currency_code("EUR"));
  auto r1 = refund(p, "40.00");
  // The refund takes the payment's EUR currency.
  EXPECT_EQ(r1.currency.text(), "EUR");
  auto done = repo_.complete_refund(r1.id);
  EXPECT_EQ(done.status, core::RefundStatus::kCompleted);
  EXPECT_EQ(done.refunded_at, clock_.now());
  // Completing an already completed refund must not add its amount again, so amount_refunded stays
  // 40.00.
  repo_.complete_refund(r1.id);
  auto after = repo_.get(p.id);
  EXPECT_EQ(after->amount_refunded.to_string(), "40.00");
  EXPECT_EQ(after->status, PaymentTransactionStatus::kPartiallyRefunded);

  // With no amount the refund takes the remaining 60.00. Completing it brings the payment to
  // kRefunded, which accepts no more refunds.
  auto r2 = refund(p, std::nullopt);
  EXPECT_EQ(r2.amount.to_string(), "60.00");
  repo_.complete_refund(r2.id);
  EXPECT_EQ(repo_.get(p.id)->status, PaymentTransactionStatus::kRefunded);
  EXPECT_EQ(error_text([&] { refund(p, "1"); }).rfind(
                "Validation error: Cannot refund a payment in status 'refunded'", 0),
            0u);

  // Failing a completed refund marks the refund failed but leaves amount_refunded at 100.00. A
  // failed refund can't be completed afterwards.
  auto failed = repo_.fail_refund(r1.id, "chargeback");
  EXPECT_EQ(failed.status, core::RefundStatus::kFailed);
  EXPECT_EQ(failed.failure_reason, "chargeback");
  EXPECT_EQ(repo_.get(p.id)->amount_refunded.to_string(), "100.00");
  EXPECT_EQ(error_text([&] { repo_.complete_refund(r1.id); }),
            "Validation error: Cannot complete a failed refund");
  EXPECT_EQ(error_text([&] { repo_.complete_refund(base::Uuid::new_v4()); }),
            "Record not found");
  EXPECT_EQ(error_text([&] { repo_.fail_refund(base::Uuid::new_v4(), "x"); }),
            "Record not found");
}

TEST_F(PaymentTest, RefundKeyBelongsToOnePayment) {
  auto p = completed("50.00");
  auto other = completed("50.00");
  // A key reused on the same payment returns the first refund as stored, 10.00 and not 20.00. On
  // another payment the same key is a conflict, so only one refund row exists.
  auto first = refund(p, "10.00", "rk-1");
  auto again = refund(p, "20.00", "rk-1");
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.amount.to_string(), "10.00");
  EXPECT_EQ(error_text([&] { refund(other, "10.00", "rk-1"); }),
            "Conflict: Idempotency key already used for another payment");
  EXPECT_EQ(count("SELECT COUNT(*) FROM refunds"), 1);
}

TEST_F(PaymentTest, RefundSumOverflowWritesNothing) {
  // The payment amount and the pending refund written below are the same figure. Summing that
  // refund with the processing one overflows Decimal, so the request fails with that error and
  // writes no third row.
  auto p = completed("79228162514264337593543950335");
  exec("INSERT INTO refunds (id, refund_number, payment_id, status, amount, created_at, "
       "updated_at) VALUES ('" + base::Uuid::new_v4().to_string() + "', 'R1', '" +
       p.id.to_string() + "', 'pending', '79228162514264337593543950335', '2025-01-01', "
       "'2025-01-01')");
  exec("INSERT INTO refunds (id, refund_number, payment_id, status, amount, created_at, "
       "updated_at) VALUES ('" + base::Uuid::new_v4().to_string() + "', 'R2', '" +
       p.id.to_string() + "', 'processing', '1', '2025-01-01', '2025-01-01')");
  EXPECT_EQ(error_text([&] { refund(p, "1"); }), "Validation error: Decimal overflow");
  EXPECT_EQ(count("SELECT COUNT(*) FROM refunds"), 2);
}

TEST_F(PaymentTest, SavedMethodsKeepOneDefault) {
  const auto customer = base::Uuid::new_v4();
  const auto stranger = base::Uuid::new_v4();
  // Each method sets card and wallet fields together. The helper first moves the clock to its own
  // day, so creation times are a day apart.
  auto method = [&](bool is_default, const char* at) {
    clock_.set(ts(at));
    core::CreatePaymentMethod in;
    in.customer_id = customer;
    in.is_default = is_default;
    in.card_brand = core::CardBrand::kVisa;
    in.card_exp_month = 13;
    in.card_last4 = "12345";
    in.wallet_address = "0xabc";
    in.blockchain_network = core::BlockchainNetwork::kEthereum;
    in.stablecoin_type = core::StablecoinType::kUsdc;
    return repo_.create_payment_method(in);
  };
  auto a = method(true, "2025-01-01T00:00:00Z");
  auto b = method(false, "2025-01-02T00:00:00Z");
  auto c = method(true, "2025-01-03T00:00:00Z");
  auto d = method(false, "2025-01-04T00:00:00Z");
  // The card method keeps none of the wallet fields it was given, and card_exp_month 13 and the
  // five-character card_last4 come back unchanged.
  EXPECT_FALSE(a.wallet_address || a.blockchain_network || a.stablecoin_type);
  EXPECT_EQ(a.card_exp_month, 13);
  EXPECT_EQ(a.card_last4, "12345");
  auto ids = [&] {
    std::vector<base::Uuid> out;
    for (const auto& m : repo_.list_payment_methods(customer)) {
      EXPECT_FALSE(m.wallet_address || m.blockchain_network || m.stablecoin_type);
      out.push_back(m.id);
    }
    return out;
  };
  // The default comes first, then the rest newest first. c replaced a as default, so the order is
  // c, then d, b, a.
  EXPECT_EQ(ids(), (std::vector<base::Uuid>{c.id, d.id, b.id, a.id}));
  repo_.set_default_payment_method(customer, b.id);
  // Once b is default, c falls back to its place by creation time.
  EXPECT_EQ(ids(), (std::vector<base::Uuid>{b.id, d.id, c.id, a.id}));
  core::CreatePaymentMethod theirs;
  theirs.customer_id = stranger;
  theirs.is_default = true;
  auto foreign = repo_.create_payment_method(theirs);
  // Pointing the customer's default at another customer's method leaves that method the stranger's
  // default. It is then the only default row in the table, so b is no longer default.
  repo_.set_default_payment_method(customer, foreign.id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payment_methods WHERE is_default = 1"), 1);
  EXPECT_TRUE(repo_.list_payment_methods(stranger)[0].is_default);
  // Switching defaults never moves updated_at. b changed twice while the clock stood at d's day,
  // yet every row still has updated_at equal to created_at.
  EXPECT_EQ(count("SELECT COUNT(*) FROM payment_methods WHERE updated_at != created_at"), 0);
  repo_.delete_payment_method(foreign.id);
  // Deleting an id that is already gone raises nothing.
  repo_.delete_payment_method(foreign.id);
  EXPECT_TRUE(repo_.list_payment_methods(stranger).empty());
}

TEST_F(PaymentTest, PerItemBatchesReportEachFailure) {
  auto a = repo_.create(input("1"));
  auto b = repo_.create(input("2"));
  const auto missing = base::Uuid::new_v4();
  core::UpdatePayment change;
  change.external_id = "x";
  // update_many reports each failure by index and id text. The rows before and after the missing
  // one are still updated.
  auto updated = repo_.update_many({{a.id, change}, {missing, change}, {b.id, change}});
  EXPECT_EQ(updated.total, 3u);
  EXPECT_EQ(updated.success_count, 2u);
  ASSERT_EQ(updated.failed.size(), 1u);
  EXPECT_EQ(updated.failed[0],
            (core::BatchFailure{1, missing.to_string(), core::BatchFailureKind::kNotFound,
                                "Record not found"}));

  auto keyed = input("3");
  keyed.idempotency_key = "k";
  auto stored = repo_.create(keyed);
  // A create_many item whose key is already stored returns that existing payment in its position.
  auto created = repo_.create_many({input("4"), keyed, input("5")});
  ASSERT_EQ(created.succeeded.size(), 3u);
  EXPECT_EQ(created.succeeded[1].id, stored.id);

  auto c = completed("9");
  refund(c, "1");
  // A payment with a refund is refused per item, as kValidation at index 2. delete_many_atomic
  // then removes it together with its refund and raises nothing for the missing id.
  auto deleted = repo_.delete_many({a.id, missing, c.id});
  EXPECT_EQ(deleted.succeeded, std::vector<base::Uuid>{a.id});
  ASSERT_EQ(deleted.failed.size(), 2u);
  EXPECT_EQ(deleted.failed[0].kind, core::BatchFailureKind::kNotFound);
  EXPECT_EQ(deleted.failed[0].error, "Record not found");
  EXPECT_EQ(deleted.failed[1].index, 2u);
  EXPECT_EQ(deleted.failed[1].kind, core::BatchFailureKind::kValidation);
  repo_.delete_many_atomic({c.id, missing});
  EXPECT_FALSE(repo_.get(c.id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM refunds"), 0);
}

TEST_F(PaymentTest, AtomicBatchesAllOrNothing) {
  auto keyed = input("1");
  keyed.idempotency_key = "same";
  keyed.from_wallet_address = "0xwallet";
  // Two items with the same key in one atomic batch conflict, and no row at all is written.
  EXPECT_EQ(error_text([&] { repo_.create_many_atomic({keyed, keyed}); }).rfind("Conflict: ", 0),
            0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);
  auto made = repo_.create_many_atomic({keyed});
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].from_wallet_address, "0xwallet");
  EXPECT_EQ(made[0].currency.text(), "USD");
  // The returned payment still carries from_wallet_address, but the stored row read back has none.
  EXPECT_FALSE(repo_.get(made[0].id)->from_wallet_address);

  core::UpdatePayment change;
  change.status = PaymentTransactionStatus::kDisputed;
  EXPECT_EQ(error_text([&] {
              // One missing id fails the whole atomic update, so the existing payment keeps its
              // pending status.
              repo_.update_many_atomic({{made[0].id, change}, {base::Uuid::new_v4(), change}});
            }),
            "Record not found");
  EXPECT_EQ(repo_.get(made[0].id)->status, PaymentTransactionStatus::kPending);
  auto done = repo_.update_many_atomic({{made[0].id, change}});
  EXPECT_EQ(done[0].status, PaymentTransactionStatus::kDisputed);

  // get_many returns each existing payment once, ignoring repeats and missing ids.
  auto got = repo_.get_many({made[0].id, made[0].id, base::Uuid::new_v4()});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(repo_.get_many({}).empty());
}

TEST_F(PaymentTest, BatchLimitBeforeAnyRead) {
  // With both tables dropped any query would fail, so the batch-size error must come before any
  // read. 1001 copies of one id are enough to trip it.
  exec("DROP TABLE refunds");
  exec("DROP TABLE payments");
  const std::string refused = "Validation error: Batch size 1001 exceeds maximum of 1000";
  std::vector<base::Uuid> ids(1001, base::Uuid::new_v4());
  std::vector<core::CreatePayment> inputs(1001);
  std::vector<std::pair<base::Uuid, core::UpdatePayment>> updates(1001);
  EXPECT_EQ(error_text([&] { repo_.create_many(inputs); }),
            refused);
  EXPECT_EQ(error_text([&] { repo_.create_many_atomic(inputs); }),
            refused);
  EXPECT_EQ(error_text([&] { repo_.update_many(updates); }),
            refused);
  EXPECT_EQ(error_text([&] { repo_.update_many_atomic(updates); }),
            refused);
  EXPECT_EQ(error_text([&] { repo_.delete_many(ids); }), refused);
  EXPECT_EQ(error_text([&] { repo_.delete_many_atomic(ids); }), refused);
  EXPECT_EQ(error_text([&] { repo_.get_many(ids); }), refused);
  // Empty batches succeed without doing any work, even with no tables.
  EXPECT_EQ(repo_.delete_many({}).total, 0u);
  repo_.delete_many_atomic({});
}

}  // namespace
}  // namespace veltrane::db
