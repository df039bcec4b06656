/*
 * Exercises the invoice repository against a test store, checking what each call stores and
 * returns and what it refuses. The fixture's helpers build one-line inputs for the fixture's own
 * customer, record payments and install a trigger that makes chosen line inserts fail. Each test
 * drives the repository through its public calls and checks rows with raw SQL (`exec`, `count`)
 * where the returned values cannot show the effect. The tests establish where amounts are rounded
 * and where they are kept exact, and that failed or atomic operations leave no partial rows.
 */
#include "db/repos/invoices.h"


#include "core/enums/enum_text.h"

#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::InvoiceStatus;

// Inherits `db_`, `clock_`, `exec`, `count` and `error_text` from `StoreTest`; every repository
// call sees the fixture clock, so stored timestamps can be compared with `clock_.now()`.
class InvoiceTest : public StoreTest {
 protected:
  InvoiceRepository repo_{db_.pool_handle(), clock_};
  // Fresh per test, so `for_customer(customer_)` sees only the invoices this test created.
  const base::Uuid customer_ = base::Uuid::new_v4();

  // Discount and tax are set only when given, so the item keeps its own defaults otherwise.
  static core::CreateInvoiceItem line(const char* quantity, const char* price,
                                      std::optional<const char*> discount = {},
                                      std::optional<const char*> tax = {}) {
    core::CreateInvoiceItem l;
    l.description = "Line";
    l.quantity = dec(quantity);
    l.unit_price = dec(price);
    if (discount) l.discount_amount = dec(*discount);
    if (tax) l.tax_amount = dec(*tax);
    return l;
  }
  core::CreateInvoice input(std::vector<core::CreateInvoiceItem> items = {}) const {
    core::CreateInvoice in;
    in.customer_id = customer_;
    in.items = std::move(items);
    return in;
  }
  // An invoice whose total is `amount` (one line).
  core::Invoice invoice_of(const char* amount) { return repo_.create(input({line("1", amount)})); }
  // Returns the invoice as the repository reports it after the payment, not the stale `inv`.
  core::Invoice pay(const core::Invoice& inv, const char* amount) {
    core::RecordInvoicePayment p;
    p.amount = dec(amount);
    return repo_.record_payment(inv.id, p);
  }
  // The trigger aborts only inserts of items with this exact description, so a multi-line create
  // fails partway through and rollback can be observed.
  void refuse_line(const char* description) {
    exec(std::string("CREATE TRIGGER refuse BEFORE INSERT ON invoice_items WHEN "
                     "NEW.description = '") +
         description + "' BEGIN SELECT RAISE(ABORT, 'line refused'); END");
  }
};

TEST_F(InvoiceTest, BareCreateDefaults) {
  auto inv = repo_.create(input());
  EXPECT_EQ(inv.status, InvoiceStatus::kDraft);
  EXPECT_EQ(inv.invoice_type, core::InvoiceType::kStandard);
  EXPECT_EQ(inv.currency.text(), "USD");
  EXPECT_EQ(inv.invoice_date, clock_.now());
  EXPECT_EQ(inv.created_at, clock_.now());
  // Default terms are 30 days after the clock's time, since `invoice_date` defaults to now.
  EXPECT_EQ(inv.due_date, *clock_.now().checked_add_seconds(30 * 86400));
  EXPECT_TRUE(matches_form(inv.invoice_number, "^INV-\\d{17}-[0-9a-f]{8}$"))
      << inv.invoice_number;
  // Characters 4 to 20 hold the creation time as year, month, day, hour, minute, second and
  // milliseconds: 2025-03-01 10:00:00.000 is the fixture clock's start.
  EXPECT_EQ(inv.invoice_number.substr(4, 17), "20250301100000000");
  for (const auto* d : {&inv.subtotal, &inv.total, &inv.amount_paid, &inv.balance_due}) {
    EXPECT_EQ(d->to_string(), "0");
  }
  EXPECT_TRUE(inv.items.empty());
  EXPECT_FALSE(inv.sent_at || inv.paid_at || inv.voided_at || inv.viewed_at);
  EXPECT_EQ(repo_.get_by_number(inv.invoice_number)->id, inv.id);

  auto dated = input();
  dated.invoice_date = ts("2025-01-31T10:00:00Z");
  dated.payment_terms_days = 14;
  // 2025-01-31 plus 14 days of terms gives 2025-02-14 at the same hour.
  EXPECT_EQ(repo_.create(dated).due_date, ts("2025-02-14T10:00:00Z"));
  dated.due_date = ts("2025-06-01T00:00:00Z");
  // An explicit due date wins over the payment terms.
  EXPECT_EQ(repo_.create(dated).due_date, ts("2025-06-01T00:00:00Z"));
}

TEST_F(InvoiceTest, CreateRoundsToTwoPlaces) {
  struct Case {
    core::CreateInvoiceItem item;
    const char* discount;
    const char* line_total;
  };
  // 2.5 × 1.333 = 3.3325 rounds to 3.33; a 0.005 discount rounds up to 0.01, while the line total
  // 10 − 0.005 = 9.995 rounds to 10.00, so the unrounded discount is used; −1.005 rounds away from
  // zero to −1.01.
  const Case cases[] = {
      {line("3", "19.99"), "0", "59.97"},
      {line("2.5", "1.333"), "0", "3.33"},
      {line("1", "10", "0.005"), "0.01", "10.00"},
      {line("1", "-1.005"), "0", "-1.01"},
  };
  for (const auto& c : cases) {
    auto inv = repo_.create(input({c.item}));
    ASSERT_EQ(inv.items.size(), 1u);
    EXPECT_EQ(inv.items[0].discount_amount.to_string(), c.discount);
    EXPECT_EQ(inv.items[0].line_total.to_string(), c.line_total);
    EXPECT_EQ(inv.subtotal.to_string(), c.line_total);
  }
  auto in = input({line("1", "60"), line("1", "40")});
  in.discount_amount = dec("5");
  in.tax_amount = dec("2.5");
  in.shipping_amount = dec("10");
  auto inv = repo_.create(in);
  // Amounts keep their scale, so the sum prints as "100", not "100.00".
  EXPECT_EQ(inv.subtotal.to_string(), "100");
  // 100 − 5 + 2.5 + 10 = 107.5, and with nothing paid the balance equals the total.
  EXPECT_EQ(inv.total.to_string(), "107.5");
  EXPECT_EQ(inv.balance_due.to_string(), "107.5");

  auto odd = input();
  odd.discount_amount = dec("3.456");
  odd.discount_percent = dec("12.345");
  auto stored = repo_.create(odd);
  // The header discount is rounded to 3.46 on create, but the percent is stored as given; with no
  // lines the total is 0 − 3.46.
  EXPECT_EQ(stored.discount_amount.to_string(), "3.46");
  EXPECT_EQ(stored.discount_percent->to_string(), "12.345");
  EXPECT_EQ(stored.total.to_string(), "-3.46");
}

TEST_F(InvoiceTest, LinesKeepTheirSortOrder) {
  auto seven = line("1", "1");
  seven.sort_order = 7;
  // Items without a sort order got their list position (1 and 2), so reading back orders by
  // sort_order and the first input line comes last.
  auto inv = repo_.create(input({seven, line("1", "2"), line("1", "3")}));
  ASSERT_EQ(inv.items.size(), 3u);
  EXPECT_EQ(inv.items[0].sort_order, 1);
  EXPECT_EQ(inv.items[1].sort_order, 2);
  EXPECT_EQ(inv.items[2].sort_order, 7);
}

TEST_F(InvoiceTest, FailedCreateLeavesNothing) {
  refuse_line("boom");
  auto bad = line("1", "1");
  bad.description = "boom";
  // The first line inserts and the second is refused, so both counts below prove the invoice row
  // and its first line were rolled back.
  EXPECT_NE(error_text([&] { repo_.create(input({line("1", "1"), bad})); }), "");
  auto huge = input({line("79228162514264337593543950335", "10")});
  // Multiplying this quantity by 10 exceeds the decimal range.
  EXPECT_EQ(error_text([&] { repo_.create(huge); }), "Validation error: Decimal overflow");
  // The valid first input is not kept when the second overflows.
  EXPECT_EQ(error_text([&] { repo_.create_many_atomic({input(), huge}); }),
            "Validation error: Decimal overflow");
  EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items"), 0);
}

TEST_F(InvoiceTest, StoredStatusAndTypeTexts) {
  auto inv = repo_.create(input());
  const std::string id = inv.id.to_string();
  // Stored texts are read without regard to case, and 'credit_note' maps to kCreditMemo.
  exec("UPDATE invoices SET status = 'SENT', invoice_type = 'credit_note' WHERE id = '" + id + "'");
  auto read = repo_.get(inv.id);
  EXPECT_EQ(read->status, InvoiceStatus::kSent);
  EXPECT_EQ(read->invoice_type, core::InvoiceType::kCreditMemo);
  exec("UPDATE invoices SET invoice_type = 'DEBIT_NOTE', order_id = '', tax_rate = '' WHERE id "
       "= '" + id + "'");
  // 'DEBIT_NOTE' maps to kDebitMemo, and an empty order_id reads back as absent.
  EXPECT_EQ(repo_.get(inv.id)->invoice_type, core::InvoiceType::kDebitMemo);
  EXPECT_FALSE(repo_.get(inv.id)->order_id);
  exec("UPDATE invoices SET status = 'closed' WHERE id = '" + id + "'");
  // An unknown status makes the read fail with a conversion error rather than being skipped.
  EXPECT_EQ(error_text([&] { repo_.get(inv.id); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::invoice::InvoiceStatus for invoice.status: 'closed' - "
            "Unknown invoice status: closed");
  // Deleting reads the status first, so it fails too, with a message lacking the column-conversion
  // prefix.
  EXPECT_EQ(error_text([&] { repo_.delete_invoice(inv.id); }),
            "Database error: Invalid veltrane_core::models::invoice::InvoiceStatus for "
            "invoice.status: 'closed' - Unknown invoice status: closed");
  exec("UPDATE invoices SET status = 'draft', invoice_type = 'invoice' WHERE id = '" + id + "'");
  const std::string fault = error_text([&] { repo_.list({}); });
  // 29 is the length of "Unknown invoice type: invoice", so only the tail of the longer message is
  // compared.
  EXPECT_EQ(fault.substr(fault.size() - 29), "Unknown invoice type: invoice") << fault;
}

TEST_F(InvoiceTest, ListFiltersAndPagesAfterTheQuery) {
  std::vector<base::Uuid> ids;
  for (int i = 0; i < 12; ++i) {
    auto in = input({line("1", i == 0 ? "99.99" : "100")});
    // Each invoice is dated one hour after the previous one, so list order is predictable.
    in.invoice_date = *ts("2025-01-01T00:00:00Z").checked_add_seconds(i * 3600);
    ids.push_back(repo_.create(in).id);
  }
  core::InvoiceFilter page;
  page.limit = 10;
  page.offset = 5;
  // Newest first gives ids 11 down to 0; skipping 5 leaves ids 6 down to 0, which is 7 rows even
  // though the limit is 10.
  auto got = repo_.list(page);
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got.front().id, ids[6]);
  EXPECT_EQ(got.back().id, ids[0]);
  // Listed invoices come back with their items loaded.
  EXPECT_EQ(got.back().items.size(), 1u);
  page.offset = 12;
  EXPECT_TRUE(repo_.list(page).empty());

  core::InvoiceFilter bounds;
  bounds.min_total = dec("100");
  // All but the 99.99 invoice have a total of at least 100.
  EXPECT_EQ(repo_.list(bounds).size(), 11u);
  bounds.min_total.reset();
  bounds.max_total = dec("99.99");
  EXPECT_EQ(repo_.list(bounds).size(), 1u);
  bounds.max_total.reset();
  bounds.min_balance_due = dec("100.01");
  EXPECT_TRUE(repo_.list(bounds).empty());

  core::InvoiceFilter dates;
  // 05:00 and 06:00 are the dates of invoices 5 and 6, and both are counted, so both bounds are
  // inclusive.
  dates.invoice_date_from = ts("2025-01-01T05:00:00Z");
  dates.invoice_date_to = ts("2025-01-01T06:00:00Z");
  EXPECT_EQ(repo_.list(dates).size(), 2u);
  EXPECT_EQ(repo_.for_customer(customer_).size(), 12u);
  EXPECT_TRUE(repo_.for_customer(base::Uuid::new_v4()).empty());
}

TEST_F(InvoiceTest, SearchMatchesItsTextLiterally) {
  auto inv = repo_.create(input());
  core::InvoiceFilter f;
  // "INV-" plus the first eight date digits, so a prefix of the number matches.
  f.search = inv.invoice_number.substr(0, 12);
  EXPECT_EQ(repo_.list(f).size(), 1u);
  // `_` and `%` are matched as plain characters, so none of these matches any invoice number.
  for (const char* wildcard : {"INV_", "%", "INV-2025%01"}) {
    f.search = wildcard;
    EXPECT_TRUE(repo_.list(f).empty()) << wildcard;
    EXPECT_EQ(repo_.count(f), 0) << wildcard;
  }
}

TEST_F(InvoiceTest, CountAgreesWithList) {
  for (const char* amount : {"10", "20", "30"}) invoice_of(amount);
  auto credit = input({line("1", "40")});
  credit.invoice_type = core::InvoiceType::kCreditMemo;
  repo_.create(credit);
  // Filter 0 is empty and matches all four invoices.
  std::vector<core::InvoiceFilter> filters(5);
  filters[1].min_total = dec("20");
  filters[2].invoice_type = core::InvoiceType::kCreditMemo;
  filters[3].max_total = dec("25");
  filters[3].min_balance_due = dec("15");
  // `count` receives limit 0, but the loop compares it with an unlimited list, so the count
  // ignores the limit.
  filters[3].limit = 0;
  filters[4].customer_id = base::Uuid::new_v4();
  // Taken by copy so resetting the limit does not alter the filter checked again below.
  for (auto f : filters) {
    const auto counted = repo_.count(f);
    f.limit.reset();
    EXPECT_EQ(counted, static_cast<int64_t>(repo_.list(f).size()));
  }
  // Totals of at least 20 are 20, 30 and the 40 credit memo.
  EXPECT_EQ(repo_.count(filters[1]), 3);
  // Only the 20 invoice is at most 25 with a balance of at least 15; the 10 invoice fails the
  // balance bound.
  EXPECT_EQ(repo_.count(filters[3]), 1);
}

TEST_F(InvoiceTest, OverdueByTheUtcDay) {
  // Midnight UTC of the real current day, since overdue is judged by the default clock, not
  // `clock_`.
  const int64_t today = base::default_clock().now().unix_seconds() / 86400 * 86400;
  auto due = [&](int64_t at, InvoiceStatus status) {
    auto in = input({line("1", "5")});
    in.due_date = *base::Timestamp::from_unix(at);
    auto inv = repo_.create(in);
    // Status is written directly so any status can be set without the repository's setters.
    exec("UPDATE invoices SET status = '" + std::string(core::enum_text(status)) +
         "' WHERE id = '" + inv.id.to_string() + "'");
    return inv.id;
  };
  due(today + 1, InvoiceStatus::kSent);                  // earlier today: not yet
  // One second into yesterday counts as overdue, and a draft is included.
  auto late = due(today - 86400 + 1, InvoiceStatus::kDraft);
  auto disputed = due(today - 86400 * 3, InvoiceStatus::kDisputed);
  // Voided and paid invoices are never overdue, however old.
  due(today - 86400, InvoiceStatus::kVoided);
  due(today - 86400, InvoiceStatus::kPaid);
  auto overdue = repo_.get_overdue();
  ASSERT_EQ(overdue.size(), 2u);
  // Either order is accepted because the result order is not checked.
  EXPECT_TRUE((overdue[0].id == late && overdue[1].id == disputed) ||
              (overdue[0].id == disputed && overdue[1].id == late));
  core::InvoiceFilter f;
  f.overdue_only = true;
  EXPECT_EQ(repo_.count(f), 2);
  f.overdue_only = false;
  EXPECT_EQ(repo_.count(f), 5);
}

TEST_F(InvoiceTest, UpdateMergesUnroundedAndRecalculates) {
  auto inv = invoice_of("100");
  core::UpdateInvoice change;
  change.discount_amount = dec("3.456");
  auto updated = repo_.update(inv.id, change);
  EXPECT_EQ(updated.discount_amount.to_string(), "3.456");
  // Unlike create, update keeps 3.456 exactly; 100 − 3.456 = 96.544 rounds to 96.54 only in the
  // total.
  EXPECT_EQ(updated.total.to_string(), "96.54");
  EXPECT_EQ(updated.balance_due.to_string(), "96.54");
  clock_.set(ts("2025-03-09T00:00:00Z"));
  core::UpdateInvoice notes;
  notes.notes = "thanks";
  // Fields left unset keep their stored values, and `updated_at` follows the clock.
  updated = repo_.update(inv.id, notes);
  EXPECT_EQ(updated.notes, "thanks");
  EXPECT_EQ(updated.discount_amount.to_string(), "3.456");
  EXPECT_EQ(updated.updated_at, ts("2025-03-09T00:00:00Z"));
  EXPECT_EQ(updated.items.size(), 1u);
  EXPECT_EQ(error_text([&] { repo_.update(base::Uuid::new_v4(), notes); }), "Record not found");

  pay(inv, "96.54");
  core::UpdateInvoice tax;
  tax.tax_amount = dec("5");
  // After full payment, raising the tax by 5 makes the total 101.54, so 5.00 is owed, yet the
  // status stays paid.
  updated = repo_.update(inv.id, tax);
  EXPECT_EQ(updated.status, InvoiceStatus::kPaid);
  EXPECT_EQ(updated.balance_due.to_string(), "5.00");
}

TEST_F(InvoiceTest, RecordingPayments) {
  auto inv = invoice_of("100");
  auto first = pay(inv, "40");
  EXPECT_EQ(first.amount_paid.to_string(), "40");
  EXPECT_EQ(first.balance_due.to_string(), "60");
  // A partial payment sets partially-paid status but no `paid_at`.
  EXPECT_EQ(first.status, InvoiceStatus::kPartiallyPaid);
  EXPECT_FALSE(first.paid_at);
  auto second = pay(inv, "60");
  EXPECT_EQ(second.amount_paid.to_string(), "100");
  EXPECT_TRUE(second.balance_due.is_zero());
  EXPECT_EQ(second.status, InvoiceStatus::kPaid);
  EXPECT_EQ(second.paid_at, clock_.now());

  auto over = pay(invoice_of("100"), "120");
  // Overpayment leaves a negative balance and still counts as paid.
  EXPECT_EQ(over.balance_due.to_string(), "-20");
  EXPECT_EQ(over.status, InvoiceStatus::kPaid);

  // Payments round half up to two places, but 10.5 keeps its single decimal place.
  const std::pair<const char*, const char*> rounding[] = {
      {"10.005", "10.01"}, {"10.004", "10.00"}, {"10.5", "10.5"}};
  for (const auto& [amount, stored] : rounding) {
    EXPECT_EQ(pay(invoice_of("100"), amount).amount_paid.to_string(), stored);
  }
  for (const char* bad : {"0", "-1"}) {
    EXPECT_EQ(error_text([&] { pay(inv, bad); }),
              "Validation error: Invoice payment amount must be positive");
  }
  // An invoice never stored is not found before the amount is used.
  EXPECT_EQ(error_text([&] { pay(core::Invoice{}, "1"); }), "Record not found");
  EXPECT_EQ(error_text([&] { pay(inv, "79228162514264337593543950335"); }),
            "Validation error: Decimal overflow");
  // None of the refused payments changed the 100 already paid.
  EXPECT_EQ(repo_.get(inv.id)->amount_paid.to_string(), "100");
}

TEST_F(InvoiceTest, StatusSettersFromAnyStatus) {
  auto inv = invoice_of("100");
  // Viewing a draft records `viewed_at` but leaves the status draft.
  EXPECT_EQ(repo_.mark_viewed(inv.id).status, InvoiceStatus::kDraft);
  EXPECT_EQ(repo_.get(inv.id)->viewed_at, clock_.now());
  pay(inv, "100");
  // Sending works even after the invoice is paid.
  auto sent = repo_.send(inv.id);
  EXPECT_EQ(sent.status, InvoiceStatus::kSent);
  EXPECT_EQ(sent.sent_at, clock_.now());
  clock_.set(ts("2025-03-02T00:00:00Z"));
  auto viewed = repo_.mark_viewed(inv.id);
  EXPECT_EQ(viewed.status, InvoiceStatus::kViewed);
  // A later view changes the status but keeps the first `viewed_at`.
  EXPECT_EQ(viewed.viewed_at, ts("2025-03-01T10:00:00Z"));
  EXPECT_EQ(repo_.void_invoice(inv.id).voided_at, ts("2025-03-02T00:00:00Z"));
  clock_.set(ts("2025-03-03T00:00:00Z"));
  auto voided = repo_.void_invoice(inv.id);
  EXPECT_EQ(voided.status, InvoiceStatus::kVoided);
  // Voiding twice overwrites `voided_at` with the later time.
  EXPECT_EQ(voided.voided_at, ts("2025-03-03T00:00:00Z"));
  // A payment recomputes status from the balance, even on a voided invoice: 101 paid on 100 gives
  // paid.
  EXPECT_EQ(pay(inv, "1").status, InvoiceStatus::kPaid);
  auto other = repo_.void_invoice(invoice_of("50").id);
  // 1 paid of 50 gives partially paid, though the invoice was voided.
  EXPECT_EQ(pay(other, "1").status, InvoiceStatus::kPartiallyPaid);
  EXPECT_EQ(repo_.mark_written_off(inv.id).status, InvoiceStatus::kWrittenOff);
  EXPECT_EQ(repo_.mark_disputed(inv.id).status, InvoiceStatus::kDisputed);
  EXPECT_EQ(error_text([&] { repo_.send(base::Uuid::new_v4()); }), "Record not found");
}

TEST_F(InvoiceTest, DeleteDraftsOnly) {
  auto draft = invoice_of("5");
  auto sent = repo_.send(invoice_of("6").id);
  EXPECT_EQ(error_text([&] { repo_.delete_invoice(sent.id); }),
            "Validation error: Can only delete draft invoices");
  EXPECT_EQ(error_text([&] { repo_.delete_invoice(base::Uuid::new_v4()); }), "Record not found");
  repo_.delete_invoice(draft.id);
  EXPECT_FALSE(repo_.get(draft.id));
  // Deleting the draft also removed its line; only the sent invoice's line remains.
  EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items"), 1);
}

TEST_F(InvoiceTest, LineOperationsLeaveTotalsAlone) {
  auto inv = invoice_of("10");
  auto first = line("3", "9.99", "1");
  first.sku = "S-1";
  first.product_id = base::Uuid::new_v4();
  auto added = repo_.add_item(inv.id, first);
  // 3 × 9.99 − 1 = 28.97; added items default to tax 0 and sort order 0.
  EXPECT_EQ(added.line_total.to_string(), "28.97");
  EXPECT_EQ(added.tax_amount.to_string(), "0");
  EXPECT_EQ(added.sort_order, 0);
  // Items added after creation keep their full precision: 1.5 × 0.333 = 0.4995.
  EXPECT_EQ(repo_.add_item(inv.id, line("1.5", "0.333")).line_total.to_string(), "0.4995");
  // Adding items does not touch the invoice totals.
  EXPECT_EQ(repo_.get(inv.id)->total.to_string(), "10");

  core::UpdateInvoiceItem change;
  change.description = "Changed";
  change.quantity = dec("2");
  change.unit_price = dec("1.005");
  change.sort_order = 4;
  auto updated = repo_.update_item(added.id, change);
  // 2 × 1.005 = 2.010, unrounded; the unset sku reads back as absent while product_id and
  // invoice_id are kept.
  EXPECT_EQ(updated.line_total.to_string(), "2.010");
  EXPECT_FALSE(updated.sku);
  EXPECT_EQ(updated.product_id, first.product_id);
  EXPECT_EQ(updated.invoice_id, inv.id);
  change.quantity = dec("79228162514264337593543950335");
  EXPECT_EQ(error_text([&] { repo_.update_item(added.id, change); }),
            "Validation error: Decimal overflow");
  EXPECT_EQ(error_text([&] { repo_.add_item(inv.id, line("79228162514264337593543950335", "2")); }),
            "Validation error: Decimal overflow");
  EXPECT_EQ(repo_.get_items(inv.id).size(), 3u);
  // Restored so the next failure can only come from the missing item, not an overflow.
  change.quantity = dec("2");
  // Sort order 4 is the highest of the three items, so it is listed last.
  EXPECT_EQ(repo_.get_items(inv.id).back().id, added.id);
  EXPECT_EQ(error_text([&] { repo_.update_item(base::Uuid::new_v4(), change); }),
            "Record not found");
  // Removing a missing item raises no error.
  repo_.remove_item(base::Uuid::new_v4());
  EXPECT_TRUE(repo_.get_items(base::Uuid::new_v4()).empty());

  pay(inv, "10");
  auto recalculated = repo_.recalculate_totals(inv.id);
  // 10 + 2.010 + 0.4995 = 12.5095 rounds to 12.51; with 10 paid, 2.51 remains, but the status
  // stays paid.
  EXPECT_EQ(recalculated.subtotal.to_string(), "12.51");
  EXPECT_EQ(recalculated.balance_due.to_string(), "2.51");
  EXPECT_EQ(recalculated.status, InvoiceStatus::kPaid);
  // A missing invoice surfaces as the store's foreign-key failure, not "Record not found".
  EXPECT_EQ(error_text([&] { repo_.add_item(base::Uuid::new_v4(), line("1", "1")); }),
            "Validation error: FOREIGN KEY constraint failed");
  EXPECT_EQ(error_text([&] { repo_.recalculate_totals(base::Uuid::new_v4()); }),
            "Record not found");
}

TEST_F(InvoiceTest, PerItemBatches) {
  auto a = invoice_of("1");
  auto sent = repo_.send(invoice_of("2").id);
  auto b = invoice_of("3");
  const auto missing = base::Uuid::new_v4();
  core::UpdateInvoice change;
  change.notes = "n";
  // Per-item batches continue past failures and report each failure with its input index.
  auto updated = repo_.update_many({{a.id, change}, {missing, change}, {b.id, change}});
  EXPECT_EQ(updated.success_count, 2u);
  ASSERT_EQ(updated.failed.size(), 1u);
  EXPECT_EQ(updated.failed[0],
            (core::BatchFailure{1, missing.to_string(), core::BatchFailureKind::kNotFound,
                                "Record not found"}));
  auto deleted = repo_.delete_many({a.id, sent.id, b.id});
  // Succeeded ids keep input order, skipping the sent invoice.
  EXPECT_EQ(deleted.succeeded, (std::vector<base::Uuid>{a.id, b.id}));
  ASSERT_EQ(deleted.failed.size(), 1u);
  EXPECT_EQ(deleted.failed[0].kind, core::BatchFailureKind::kValidation);
  EXPECT_EQ(deleted.failed[0].error, "Validation error: Can only delete draft invoices");
  EXPECT_EQ(repo_.create_many({input(), input()}).success_count, 2u);
}

TEST_F(InvoiceTest, AtomicBatches) {
  auto odd = input({line("2.5", "1.333")});
  odd.discount_amount = dec("3.456");
  // Atomic create keeps the header discount and line total unrounded, while the subtotal is still
  // rounded: 3.3325 to 3.33.
  auto made = repo_.create_many_atomic({odd, input({line("1", "1"), line("1", "2")})});
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].discount_amount.to_string(), "3.456");
  EXPECT_EQ(made[0].items[0].line_total.to_string(), "3.3325");
  EXPECT_EQ(made[0].subtotal.to_string(), "3.33");
  EXPECT_EQ(made[1].items.size(), 2u);
  EXPECT_EQ(repo_.get(made[0].id)->discount_amount.to_string(), "3.456");

  refuse_line("boom");
  auto bad = line("1", "1");
  bad.description = "boom";
  EXPECT_NE(error_text([&] { repo_.create_many_atomic({input(), input({bad})}); }), "");
  // The refused line rolls back the whole batch, including the valid first invoice.
  EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 2);

  core::UpdateInvoice change;
  change.shipping_amount = dec("1.005");
  EXPECT_EQ(error_text([&] {
              repo_.update_many_atomic({{made[0].id, change}, {base::Uuid::new_v4(), change}});
            }),
            "Record not found");
  // One missing id fails the whole atomic update, so the first invoice's shipping stays unchanged.
  EXPECT_EQ(repo_.get(made[0].id)->shipping_amount.to_string(), "0");
  auto updated = repo_.update_many_atomic({{made[1].id, change}});
  EXPECT_EQ(updated[0].shipping_amount.to_string(), "1.005");
  // 1 + 2 + 1.005 = 4.005 rounds to 4.01 in the total while shipping stays 1.005.
  EXPECT_EQ(updated[0].total.to_string(), "4.01");
  EXPECT_EQ(updated[0].items.size(), 2u);

  // Duplicates collapse to one result and missing ids are left out.
  auto got = repo_.get_many({made[1].id, made[1].id, base::Uuid::new_v4()});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].items.size(), 2u);

  repo_.send(made[1].id);
  EXPECT_EQ(error_text([&] { repo_.delete_many_atomic({made[0].id, made[1].id}); }),
            "Validation error: Can only delete draft invoices. Invoice " +
                made[1].id.to_string() + " has status sent");
  EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items"), 3);
  // Missing ids are ignored by atomic delete.
  repo_.delete_many_atomic({made[0].id, base::Uuid::new_v4()});
  EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items"), 2);
}

TEST_F(InvoiceTest, BatchLimitBeforeAnyRead) {
  // With the tables gone any read would fail, so receiving the size error proves the limit is
  // checked first.
  exec("DROP TABLE invoice_items");
  exec("DROP TABLE invoices");
  const std::string refused = "Validation error: Batch size 1001 exceeds maximum of 1000";
  // All 1001 ids are the same value, so the limit applies to the input length, not to distinct
  // ids.
  std::vector<base::Uuid> ids(1001, base::Uuid::new_v4());
  std::vector<core::CreateInvoice> inputs(1001, input());
  std::vector<std::pair<base::Uuid, core::UpdateInvoice>> updates(1001);
  EXPECT_EQ(error_text([&] { repo_.create_many(inputs); }), refused);
  EXPECT_EQ(error_text([&] { repo_.create_many_atomic(inputs); }), refused);
  EXPECT_EQ(error_text([&] { repo_.update_many(updates); }), refused);
  EXPECT_EQ(error_text([&] { repo_.update_many_atomic(updates); }), refused);
  EXPECT_EQ(error_text([&] { repo_.delete_many(ids); }), refused);
  EXPECT_EQ(error_text([&] { repo_.delete_many_atomic(ids); }), refused);
  EXPECT_EQ(error_text([&] { repo_.get_many(ids); }), refused);
}

TEST_F(InvoiceTest, ThousandItemsAccepted) {
  // Exactly 1000 is accepted by each atomic batch call used here.
  auto made = repo_.create_many_atomic(std::vector<core::CreateInvoice>(1000, input()));
  std::vector<base::Uuid> ids;
  for (const auto& inv : made) ids.push_back(inv.id);
  EXPECT_EQ(repo_.get_many(ids).size(), 1000u);
  repo_.delete_many_atomic(ids);
  EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 0);
}

}  // namespace
}  // namespace veltrane::db
