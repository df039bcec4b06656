// The time of a ledger row is read once its write holds the store's write lock, so that rows are
// dated in the order their balances moved, whoever waited for the lock longest.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/repos/accounts_payable.h"
#include "db/repos/accounts_receivable.h"
#include "db/repos/agent_reputation.h"
#include "db/repos/backorders.h"
#include "db/repos/cost_accounting.h"
#include "db/repos/credit.h"
#include "db/repos/currency.h"
#include "db/repos/general_ledger.h"
#include "db/repos/gift_cards.h"
#include "db/repos/invoices.h"
#include "db/repos/loyalty.h"
#include "db/repos/payments.h"
#include "db/repos/prepayments.h"
#include "db/repos/print_stations.h"
#include "db/repos/store_credits.h"
#include "db/repos/vendor_credits.h"
#include "db/repos/warehouse.h"
#include "process_support.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

// The clock of these tests. Each reading is one millisecond after the one before (counted in
// `ticks`, which the clocks of one test share) and notes whether the store's write lock was held
// at that moment: another connection is then refused "BEGIN IMMEDIATE" at once.
class LockWatchClock final : public base::Clock {
 public:
  // The probe is a separate connection to the store file, so a write lock held by any other
  // connection, including the one under test, makes its BEGIN IMMEDIATE fail.
  LockWatchClock(const std::string& path, std::atomic<int64_t>& ticks)
      : probe_(Connection::open(path)), ticks_(ticks) {}

  // Each call first probes the lock, then takes the next tick, records the pair and may run the
  // hook. The probe's transaction is rolled back at once, so the probe holds the lock only for the
  // moment of the check.
  base::Timestamp now() const override {
    bool held = false;
    try {
      probe_->begin_immediate();
      probe_->rollback();
    } catch (const SqliteError& e) {
      // Any error other than busy or locked is a real failure and propagates out of now().
      if (!e.is_busy_or_locked()) throw;
      held = true;
    }
    // ticks_ is shared, so times are unique across the clocks of a test: the test's first reading
    // is 11:00:00.001 and the next is 11:00:00.002, whichever clock takes it.
    const base::Timestamp t = *ts("2025-03-01T11:00:00Z").checked_add_millis(++ticks_);
    readings_.emplace_back(t, held);
    if (!held && at_free_reading) {
      // Once only, and after this reading's time is taken: whatever runs now comes later.
      auto run = std::move(at_free_reading);
      // The hook is moved out and cleared before it runs, so a reading taken inside it cannot
      // start it again.
      at_free_reading = nullptr;
      run();
    }
    return t;
  }

  // Whether the lock was held when this clock gave `t`; nullopt when it never gave it.
  std::optional<bool> held_at(const base::Timestamp& t) const {
    // Readings are unique by time, so the first match is the only one; a time taken by another
    // clock sharing ticks_ is not found here.
    for (const auto& [at, held] : readings_) {
      if (at == t) return held;
    }
    return std::nullopt;
  }

  // Runs at the first reading taken while the write lock is free.
  mutable std::function<void()> at_free_reading;

 private:
  // Held by pointer, so the const now() can still begin and roll back on it.
  std::unique_ptr<Connection> probe_;
  std::atomic<int64_t>& ticks_;
  // Mutable because readings are recorded from the const now().
  mutable std::vector<std::pair<base::Timestamp, bool>> readings_;
};

// Set-up writes go through the fixed clock and only the write under test gets the watched one, so
// any stamp found among watch_'s readings was taken by that write. ticks_ is declared before
// watch_, which binds to it.
class LedgerTimesTest : public StoreFileTest {
 protected:
  std::atomic<int64_t> ticks_{0};
  // Set-up runs on the fixed clock, the write under test on the watched one.
  base::FixedClock clock_{ts("2025-03-01T10:00:00Z")};
  LockWatchClock watch_{path_, ticks_};
  // Counter for location(), giving each warehouse a distinct code: W1, W2 and so on.
  int warehouses_ = 0;

  const std::shared_ptr<ConnectionPool>& pool() const { return db_->pool_handle(); }

  std::string text(const std::string& sql) {
    auto conn = get_pooled_connection(*db_);
    auto st = conn->prepare(sql);
    if (!st.step() || st.is_null(0)) return "<none>";
    return std::string(st.column_text(0));
  }
  void exec(const std::string& sql) { get_pooled_connection(*db_)->execute_batch(sql); }

  // The time that `sql` reads back was read from the watched clock while the lock was held.
  void expect_read_under_lock(const std::string& sql) {
    // The stored text must parse back to exactly a time this clock gave. A value truncated to
    // seconds or otherwise reformatted finds no reading, so it fails the first check rather than
    // the second.
    const std::string stored = text(sql);
    ASSERT_NE(stored, "<none>") << sql;
    const auto held = watch_.held_at(ts(stored.c_str()));
    ASSERT_TRUE(held.has_value()) << stored << " is no reading of the watched clock: " << sql;
    EXPECT_TRUE(*held) << stored << " was read before the write lock was held: " << sql;
  }

  base::Uuid customer_row() {
    // The email is derived from the id, so each inserted customer is distinct.
    const auto id = base::Uuid::new_v4();
    exec("INSERT INTO customers (id, email, first_name, last_name) VALUES ('" + id.to_string() +
         "', '" + id.to_string() + "@example.com', 'Ada', 'Byron')");
    return id;
  }
  base::Uuid invoice(const base::Uuid& customer, const char* total) {
    core::CreateInvoice in;
    in.customer_id = customer;
    in.due_date = ts("2025-03-11T10:00:00Z");
    core::CreateInvoiceItem item;
    item.description = "Work";
    item.quantity = dec("1");
    item.unit_price = dec(total);
    in.items.push_back(item);
    // Created on the fixed clock, then set to status 'sent' directly in SQL, without any
    // repository write.
    const auto id = InvoiceRepository(pool(), clock_).create(in).id;
    exec("UPDATE invoices SET status = 'sent' WHERE id = '" + id.to_string() + "'");
    return id;
  }
  int32_t location() {
    WarehouseRepository repo(pool(), clock_);
    core::CreateWarehouse w;
    w.code = "W" + std::to_string(++warehouses_);
    w.name = "W";
    w.address.street1 = "1 Dock Rd";
    w.address.city = "Leeds";
    w.address.state = "WY";
    w.address.postal_code = "LS1";
    w.address.country = "GB";
    core::CreateLocation in;
    in.warehouse_id = repo.create_warehouse(w).id;
    return repo.create_location(in).id;
  }
  // An inventory adjustment of the given quantity of SKU at one location, with a fixed reason.
  core::AdjustLocationInventory stock(int32_t at, const char* quantity) {
    core::AdjustLocationInventory in;
    in.location_id = at;
    in.sku = "SKU";
    in.quantity = dec(quantity);
    in.reason = "count";
    return in;
  }
};

// Every write that stamps a row of a ledger listed by time reads that time with the lock held.
TEST_F(LedgerTimesTest, EveryLedgerRowIsDatedOnceItsWriteHoldsTheLock) {
  // Cases run in order on one store, and each stamp query reads the newest row of its table, so a
  // case must leave the row it checks last; gift card charge and refund share a table, and each
  // reads its own row.
  struct Case {
    const char* name;
    // Sets up on the fixed clock, then writes one row with the watched clock.
    std::function<void()> write;
    const char* stamp;  // reads back the time of that row
  };
  const base::Uuid supplier = base::Uuid::new_v4();
  const std::vector<Case> cases = {
      {"gift card charge",
       [&] {
         const auto card =
             GiftCardRepository(pool(), clock_).create({.initial_balance = dec("50")});
         // Only this call runs on the watched clock; the card's creation time is a fixed-clock
         // value and can never match a reading.
         GiftCardRepository(pool(), watch_).charge(card.id, dec("5"), std::nullopt);
       },
       "SELECT created_at FROM gift_card_transactions ORDER BY rowid DESC LIMIT 1"},
      {"gift card refund",
       [&] {
         const auto card =
             GiftCardRepository(pool(), clock_).create({.initial_balance = dec("50")});
         GiftCardRepository(pool(), watch_).refund(card.id, dec("5"), std::nullopt);
       },
       "SELECT created_at FROM gift_card_transactions ORDER BY rowid DESC LIMIT 1"},
      {"store credit issue",
       [&] {
         StoreCreditRepository(pool(), watch_)
             .create({.customer_id = base::Uuid::new_v4(), .amount = dec("50")});
       },
       "SELECT created_at FROM store_credit_transactions ORDER BY rowid DESC LIMIT 1"},
      {"store credit adjust",
       [&] {
         const auto c = StoreCreditRepository(pool(), clock_)
                            .create({.customer_id = base::Uuid::new_v4(), .amount = dec("50")});
         StoreCreditRepository(pool(), watch_).adjust(c.id, {.amount = dec("-5")});
       },
       "SELECT created_at FROM store_credit_transactions ORDER BY rowid DESC LIMIT 1"},
      {"store credit apply",
       [&] {
         const auto c = StoreCreditRepository(pool(), clock_)
                            .create({.customer_id = base::Uuid::new_v4(), .amount = dec("50")});
         StoreCreditRepository(pool(), watch_).apply(c.id, dec("5"), std::nullopt);
       },
       "SELECT created_at FROM store_credit_transactions ORDER BY rowid DESC LIMIT 1"},
      {"loyalty points",
       [&] {
         LoyaltyRepository setup(pool(), clock_);
         const auto program = setup.create_program({.name = "Stars"});
         const auto account =
             setup.enroll({.customer_id = base::Uuid::new_v4(), .program_id = program.id});
         // Program and enrolment are set up on the fixed clock, and only the points adjustment is
         // watched.
         LoyaltyRepository(pool(), watch_).adjust_points({.account_id = account.id, .points = 7});
       },
       "SELECT created_at FROM loyalty_transactions ORDER BY rowid DESC LIMIT 1"},
      {"customer credit charge, payment, limit and entry",
       [&] {
         const auto customer = base::Uuid::new_v4();
         CreditRepository(pool(), clock_)
             .create_account({.customer_id = customer, .credit_limit = dec("100")});
         CreditRepository repo(pool(), watch_);
         repo.charge(customer, base::Uuid::new_v4(), dec("30"));
         // This case checks each call's row as it goes, since every later call adds a newer row to
         // the same table.
         expect_read_under_lock(
             "SELECT created_at FROM credit_transactions ORDER BY rowid DESC LIMIT 1");
         repo.record_payment(customer, dec("10"), std::nullopt);
         expect_read_under_lock(
             "SELECT created_at FROM credit_transactions ORDER BY rowid DESC LIMIT 1");
         repo.adjust_limit(customer, dec("200"), "review");
         expect_read_under_lock(
             "SELECT created_at FROM credit_transactions ORDER BY rowid DESC LIMIT 1");
         repo.record_transaction({.customer_id = customer, .amount = dec("1")});
       },
       "SELECT created_at FROM credit_transactions ORDER BY rowid DESC LIMIT 1"},
      {"customer credit application approved",
       [&] {
         const auto customer = base::Uuid::new_v4();
         CreditRepository setup(pool(), clock_);
         setup.create_account({.customer_id = customer, .credit_limit = dec("100")});
         const auto application =
             setup.submit_application({.customer_id = customer, .requested_limit = dec("500")});
         // The approved review is expected to write a credit_transactions row stamped by the
         // watched clock.
         CreditRepository(pool(), watch_)
             .review_application({.application_id = application.id,
                                  .status = core::CreditApplicationStatus::kApproved,
                                  .approved_limit = dec("500"),
                                  .reviewed_by = "ops"});
       },
       "SELECT created_at FROM credit_transactions ORDER BY rowid DESC LIMIT 1"},
      {"stock adjustment",
       [&] { WarehouseRepository(pool(), watch_).adjust_inventory(stock(location(), "5")); },
       "SELECT created_at FROM inventory_movements ORDER BY rowid DESC LIMIT 1"},
      {"stock move",
       [&] {
         const int32_t from = location();
         const int32_t to = location();
         WarehouseRepository(pool(), clock_).adjust_inventory(stock(from, "5"));
         core::MoveInventory move;
         move.from_location_id = from;
         move.to_location_id = to;
         move.sku = "SKU";
         move.quantity = dec("2");
         // Besides the lock check, the move's returned created_at must equal the stored text in
         // RFC 3339 form.
         const auto m = WarehouseRepository(pool(), watch_).move_inventory(move);
         EXPECT_EQ(text("SELECT created_at FROM inventory_movements WHERE id = '" +
                        m.id.to_string() + "'"),
                   m.created_at.to_rfc3339());
       },
       "SELECT created_at FROM inventory_movements ORDER BY rowid DESC LIMIT 1"},
      {"supplier bill payment",
       [&] {
         AccountsPayableRepository setup(pool(), clock_);
         core::CreateBill bill;
         bill.supplier_id = supplier;
         bill.due_date = ts("2025-04-01T00:00:00Z");
         bill.items.push_back(
             {.description = "Parts", .quantity = dec("1"), .unit_price = dec("40")});
         const auto b = setup.approve_bill(setup.create_bill(bill).id);
         core::CreateBillPayment pay;
         pay.supplier_id = supplier;
         pay.payment_method = core::PaymentMethodAP::kAch;
         pay.amount = dec("15");
         pay.allocations.push_back({b.id, dec("15")});
         AccountsPayableRepository(pool(), watch_).create_payment(pay);
         // The payment's date and, through the case stamp, its allocation's created_at must both
         // be read under the lock.
         expect_read_under_lock("SELECT payment_date FROM ap_payments ORDER BY rowid DESC LIMIT 1");
       },
       "SELECT created_at FROM ap_payment_allocations ORDER BY rowid DESC LIMIT 1"},
      {"receivable payment application",
       [&] {
         const auto inv = invoice(customer_row(), "100.00");
         const auto payment = base::Uuid::new_v4();
         // The payment row is inserted directly with nothing refunded, so 30 of its 100.00 can be
         // applied.
         exec(
             "INSERT INTO payments (id, payment_number, amount, amount_refunded, created_at, "
             "updated_at) VALUES ('" +
             payment.to_string() + "', '" + payment.to_string() + "', '100.00', '0', 'x', 'x')");
         core::ApplyPaymentInput in;
         in.payment_id = payment;
         in.applications.push_back({inv, dec("30")});
         AccountsReceivableRepository(pool(), watch_).apply_payment(in);
       },
       "SELECT applied_date FROM ar_payment_applications ORDER BY rowid DESC LIMIT 1"},
      {"credit memo application",
       [&] {
         const auto customer = customer_row();
         const auto inv = invoice(customer, "100.00");
         const auto memo = AccountsReceivableRepository(pool(), clock_)
                               .create_credit_memo({.customer_id = customer, .amount = dec("20")});
         const auto applied =
             AccountsReceivableRepository(pool(), watch_).apply_credit_memo(memo.id, inv, dec("5"));
         // The stored applied_date must also equal the updated_at that the call returns.
         EXPECT_EQ(text("SELECT applied_date FROM ar_credit_memo_applications ORDER BY rowid DESC "
                        "LIMIT 1"),
                   applied.updated_at.to_rfc3339());
       },
       "SELECT applied_date FROM ar_credit_memo_applications ORDER BY rowid DESC LIMIT 1"},
      {"dunning letter",
       [&] {
         const auto inv = invoice(customer_row(), "100.00");
         AccountsReceivableRepository(pool(), watch_)
             .record_dunning(inv, core::DunningLetterType::kReminder1, std::nullopt);
       },
       "SELECT activity_date FROM ar_collection_activities ORDER BY rowid DESC LIMIT 1"},
      {"prepayment application and reversal",
       [&] {
         const auto p = PrepaymentRepository(pool(), clock_)
                            .create({.supplier_id = supplier, .amount = dec("100")});
         PrepaymentRepository repo(pool(), watch_);
         // The application and, below, its reversal are both stamped by the watched clock; the
         // reversal's time is read back as the newest prepayment updated_at.
         repo.apply(p.id, {core::PrepaymentTargetType::kPaymentObligation, base::Uuid::new_v4(),
                           dec("40")});
         expect_read_under_lock(
             "SELECT created_at FROM prepayment_applications ORDER BY rowid DESC LIMIT 1");
         repo.reverse_application(p.id, repo.list_applications(p.id).back().id);
       },
       "SELECT updated_at FROM prepayments ORDER BY updated_at DESC LIMIT 1"},
      {"vendor credit application and reversal",
       [&] {
         const auto c = VendorCreditRepository(pool(), clock_)
                            .create({.supplier_id = supplier, .amount = dec("25")});
         VendorCreditRepository repo(pool(), watch_);
         repo.apply(c.id, {core::VendorCreditTargetType::kBill, base::Uuid::new_v4(), dec("5")});
         expect_read_under_lock(
             "SELECT created_at FROM vendor_credit_applications ORDER BY rowid DESC LIMIT 1");
         repo.reverse_application(c.id, repo.list_applications(c.id).back().id);
       },
       "SELECT updated_at FROM vendor_credits ORDER BY updated_at DESC LIMIT 1"},
      {"backorder fulfilment",
       [&] {
         core::CreateBackorder in;
         in.order_id = base::Uuid::new_v4();
         in.customer_id = base::Uuid::new_v4();
         in.sku = "SKU";
         in.quantity = dec("4");
         const auto b = BackorderRepository(pool(), clock_).create(in);
         core::FulfillBackorder f;
         f.backorder_id = b.id;
         f.quantity = dec("1");
         // Only the fulfilment runs on the watched clock; the backorder itself is created on the
         // fixed one.
         BackorderRepository(pool(), watch_).fulfill(f);
       },
       "SELECT fulfilled_at FROM backorder_fulfillments ORDER BY rowid DESC LIMIT 1"},
      {"journal entry, posted",
       [&] {
         // A period and two accounts are set up on the fixed clock so that the entry can be
         // created already posted. Both its created_at and its posted_at must then be watched
         // readings taken under the lock.
         GeneralLedgerRepository setup(pool(), clock_);
         core::CreateGlPeriod period;
         period.period_name = "March";
         period.fiscal_year = 2025;
         period.period_number = 3;
         period.start_date = base::parse_date("2025-03-01");
         period.end_date = base::parse_date("2025-03-31");
         setup.open_period(setup.create_period(period).id);
         const auto cash = setup.create_account({.account_number = "1000", .name = "Cash"});
         const auto sales = setup.create_account({.account_number = "4000",
                                                  .name = "Sales",
                                                  .account_type = core::AccountType::kRevenue});
         core::CreateJournalEntry e;
         e.description = "sale";
         e.entry_date = base::parse_date("2025-03-02");
         e.lines = {{cash.id, dec("10"), base::Decimal()}, {sales.id, base::Decimal(), dec("10")}};
         e.auto_post = true;
         GeneralLedgerRepository(pool(), watch_).create_journal_entry(e);
         expect_read_under_lock(
             "SELECT created_at FROM gl_journal_entries ORDER BY rowid DESC LIMIT 1");
       },
       "SELECT posted_at FROM gl_journal_entries ORDER BY rowid DESC LIMIT 1"},
      {"refund requested and completed",
       [&] {
         PaymentRepository setup(pool(), clock_);
         core::CreatePayment in;
         in.payment_method = core::PaymentMethodType::kCreditCard;
         in.amount = dec("20");
         const auto p = setup.mark_completed(setup.create(in).id);
         PaymentRepository repo(pool(), watch_);
         core::CreateRefund r;
         r.payment_id = p.id;
         r.amount = dec("5");
         const auto refund = repo.create_refund(r);
         // The refund's creation time is checked here, and its completion time by the case stamp
         // after complete_refund.
         expect_read_under_lock("SELECT created_at FROM refunds ORDER BY rowid DESC LIMIT 1");
         repo.complete_refund(refund.id);
       },
       "SELECT refunded_at FROM refunds ORDER BY rowid DESC LIMIT 1"},
      {"exchange rate",
       [&] {
         CurrencyRepository repo(pool(), watch_);
         repo.set_rate({.base_currency = core::Currency::kUsd,
                        .quote_currency = core::Currency::kEur,
                        .rate = dec("0.9")});
         expect_read_under_lock(
             "SELECT rate_at FROM exchange_rate_history ORDER BY rowid DESC LIMIT 1");
         // The batch call appends a newer history row, which the case stamp then reads.
         repo.set_rates_atomic({{.base_currency = core::Currency::kUsd,
                                 .quote_currency = core::Currency::kGbp,
                                 .rate = dec("0.8")}});
       },
       "SELECT rate_at FROM exchange_rate_history ORDER BY rowid DESC LIMIT 1"},
      {"agent feedback",
       [&] {
         core::GiveFeedbackInput in;
         in.agent_registry = "reg";
         in.agent_id = "7";
         in.client_address = "0xabc";
         in.value = 90;
         // Feedback needs no set-up, so the whole case runs on the watched clock.
         AgentReputationRepository(pool(), watch_).give_feedback(in);
       },
       "SELECT created_at FROM agent_feedback ORDER BY rowid DESC LIMIT 1"},
      {"cost layer",
       [&] {
         // The stamp checked is the layer's layer_date, not a created_at.
         CostAccountingRepository(pool(), watch_)
             .create_cost_layer({.sku = "SKU", .quantity = dec("3"), .unit_cost = dec("2")});
       },
       "SELECT layer_date FROM cost_layers ORDER BY rowid DESC LIMIT 1"},
      {"print job",
       [&] {
         // Pairing runs on the fixed clock, and only enqueueing the job is watched.
         const auto station = PrintStationRepository(pool(), clock_).pair({"Dock", {}}).station;
         core::EnqueuePrintJob job;
         job.payload = "^XA^XZ";
         PrintStationRepository(pool(), watch_).enqueue_job(station.id, job);
       },
       "SELECT created_at FROM print_jobs ORDER BY rowid DESC LIMIT 1"},
  };
  // The watch itself: the lock is free outside any write and held while a write is open.
  EXPECT_EQ(watch_.held_at(watch_.now()), false);
  {
    // A pooled connection of the fixture holds the lock through BEGIN IMMEDIATE, so the probe's
    // attempt fails and this reading is marked held; the rollback frees the lock before the cases
    // run.
    auto conn = get_pooled_connection(*db_);
    conn->begin_immediate();
    EXPECT_EQ(watch_.held_at(watch_.now()), true);
    conn->rollback();
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each write runs to completion before its stamp is checked, and a failure is reported under
    // the case's name.
    c.write();
    expect_read_under_lock(c.stamp);
  }
}

// One call reads its time, then, before it takes the write lock, another writer moves the same
// balance first (as when both wait for a third party's lock and the later one gets it first).
// The rows must still be dated in the order the balance moved: the newest row carries the
// balance, and each row's balance is the one before it less its own move.
class InterleavedWritesTest : public LedgerTimesTest {
 protected:
  // A second database handle on the same file, so the interleaved writer uses connections outside
  // the first writer's pool.
  std::optional<SqliteDatabase> other_db_ = SqliteDatabase::open({path_, 2});
  // Shares ticks_ with watch_, so every time the second writer reads is later than the watch_
  // reading that started it.
  LockWatchClock other_watch_{path_, ticks_};

  // Runs `first` on the watched clock; `second` runs whole at `first`'s first reading taken while
  // the lock is free, or after `first` when it takes none.
  void interleave(const std::function<void()>& first, const std::function<void()>& second) {
    // The hook fires inside one of first's now() calls, after that reading's time is taken and
    // while the lock is free, so second runs whole before first can take the lock.
    watch_.at_free_reading = second;
    first();
    // A hook that is still set means first took no free reading. It is cleared before it runs, so
    // it cannot fire during a later step.
    if (watch_.at_free_reading) {
      auto rest = std::move(watch_.at_free_reading);
      watch_.at_free_reading = nullptr;
      rest();
    }
  }
};

TEST_F(InterleavedWritesTest, GiftCardRowsFollowTheBalance) {
  // Worked example: from 50.00 the second writer's charge of 10 lands first, giving 40.00, and
  // then the first writer's 5 gives 35.00. If the first writer's row were dated by its early
  // reading, it would list as older than the second's, and the loop below would pair 35.00 with
  // the wrong step.
  const auto card = GiftCardRepository(pool(), clock_).create({.initial_balance = dec("50.00")});
  GiftCardRepository first(pool(), watch_);
  GiftCardRepository second(other_db_->pool_handle(), other_watch_);
  interleave([&] { first.charge(card.id, dec("5"), std::string("first")); },
             [&] { second.charge(card.id, dec("10"), std::string("second")); });
  const auto rows = first.transactions(card.id);  // newest first
  ASSERT_EQ(rows.size(), 2u);
  // The newest row's balance_after must match the card's balance, 35.00 in the example.
  EXPECT_EQ(rows.front().balance_after.to_string(),
            first.get(card.id)->current_balance.to_string());
  base::Decimal balance = dec("50.00");
  // Walks from the oldest row, subtracting each charge's amount from the running balance.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    balance = balance - row->amount;
    EXPECT_EQ(row->balance_after.to_string(), balance.to_string())
        << row->reference_id.value_or("");
  }
}

// The same interleaving on store credit, where the issue row is part of the history.
TEST_F(InterleavedWritesTest, StoreCreditRowsFollowTheBalance) {
  const auto credit = StoreCreditRepository(pool(), clock_)
                          .create({.customer_id = base::Uuid::new_v4(), .amount = dec("50.00")});
  StoreCreditRepository first(pool(), watch_);
  StoreCreditRepository second(other_db_->pool_handle(), other_watch_);
  interleave([&] { first.apply(credit.id, dec("5"), std::string("first")); },
             [&] { second.apply(credit.id, dec("10"), std::string("second")); });
  const auto rows = first.transactions(credit.id);  // newest first, the issue last
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.front().balance_after.to_string(),
            first.get(credit.id)->current_balance.to_string());
  // Starts at zero: the issue row adds 50.00, the second writer's application of -10 gives 40.00,
  // and the first writer's -5 gives 35.00, which is the expected order of the rows by time.
  base::Decimal balance;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    balance = balance + row->amount;  // applications are stored as negative amounts
    EXPECT_EQ(row->balance_after.to_string(), balance.to_string())
        << row->reference_id.value_or("");
  }
}

}  // namespace
}  // namespace veltrane::db
