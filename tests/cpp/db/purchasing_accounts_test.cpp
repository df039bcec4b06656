// Supplier SKUs, payment obligations, prepayments, vendor returns and vendor credits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/enums/enum_text.h"
#include "db/repos/payment_obligations.h"
#include "db/repos/prepayments.h"
#include "db/repos/supplier_skus.h"
#include "db/repos/vendor_credits.h"
#include "db/repos/vendor_returns.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using testing::dec;
using testing::error_text;
using testing::ts;

// Each fixture draws a new supplier id and product id, and the tests below use them to create rows
// and to filter lists.
class PurchasingAccountsTest : public testing::StoreTest {
 protected:
  base::Uuid supplier_ = base::Uuid::new_v4();
  base::Uuid product_ = base::Uuid::new_v4();
};

// ---- Supplier SKUs ---------------------------------------------------------------------

class SupplierSkusTest : public PurchasingAccountsTest {
 protected:
  // The repository takes its time from clock_, so advancing the clock changes the updated_at that
  // the next write stores.
  SupplierSkuRepository repo_{db_.pool_handle(), clock_};
  // Only product, supplier and code are set, so the created row shows the repository's defaults:
  // not preferred, USD and no unit cost.
  core::SupplierSku sku(const char* code, base::Uuid supplier) {
    return repo_.create({.product_id = product_, .supplier_id = supplier, .sku = code});
  }
};

TEST_F(SupplierSkusTest, CreateDefaultsConflictsAndOrder) {
  auto a = sku("b-2", supplier_);
  EXPECT_FALSE(a.is_preferred);
  EXPECT_EQ(a.currency.text(), "USD");
  EXPECT_FALSE(a.unit_cost);
  // error_text returns the thrown message, and rfind(prefix, 0) == 0 is a prefix test. A second
  // "b-2" for the same supplier is refused as a conflict.
  EXPECT_EQ(error_text([&] { sku("b-2", supplier_); }).rfind("Conflict: ", 0), 0u);
  // The same code under a different supplier is accepted, so a code only has to be unique within
  // one supplier.
  sku("b-2", base::Uuid::new_v4());
  sku("A-1", supplier_);
  auto c = sku("c-3", supplier_);
  // The row was created at the clock's start, so the expected updated_at of 10:00:01 is that start
  // plus this one second.
  clock_.advance_seconds(1);
  // The patch sets only is_preferred, and the sku check below shows that fields left out of a
  // patch keep their values.
  auto preferred = repo_.update(c.id, {.is_preferred = true});
  EXPECT_TRUE(preferred.is_preferred);
  EXPECT_EQ(preferred.sku, "c-3");
  EXPECT_EQ(preferred.updated_at, ts("2025-03-01T10:00:01Z"));
  std::vector<std::string> order;
  for (const auto& s : repo_.list({.supplier_id = supplier_})) order.push_back(s.sku);
  // The preferred SKU comes first, and the others follow by code.
  EXPECT_EQ(order, (std::vector<std::string>{"c-3", "A-1", "b-2"}));
  // A rename that collides with another code of the same supplier is a conflict, just as a
  // duplicate create is.
  EXPECT_EQ(error_text([&] { repo_.update(c.id, {.sku = "A-1"}); }).rfind("Conflict: ", 0), 0u);
  // An unknown id is reported as not found even when the patch is empty.
  EXPECT_EQ(error_text([&] { repo_.update(base::Uuid::new_v4(), {}); }), "Record not found");
  repo_.delete_sku(c.id);
  // Deleting an id that is already gone raises no error.
  repo_.delete_sku(c.id);
  EXPECT_FALSE(repo_.get(c.id));
}

TEST_F(SupplierSkusTest, BulkUpsertCountsAndClears) {
  // An empty batch writes nothing and returns a count of 0.
  EXPECT_EQ(repo_.bulk_upsert(supplier_, {}), 0u);
  // The existing row carries a cost, EUR, a lead time and, after the next line, the preferred
  // flag. This shows which fields an upsert overwrites.
  auto existing = repo_.create({.product_id = product_,
                                .supplier_id = supplier_,
                                .sku = "X",
                                .unit_cost = dec("5.00"),
                                .currency = *core::parse_currency_code("EUR"),
                                .lead_time_days = 7});
  repo_.update(existing.id, {.is_preferred = true});
  // All 3 entries are counted, including both "Y" entries. The later "Y" wins (2.50 below), and
  // the null cost for "X" clears the stored 5.00.
  EXPECT_EQ(repo_.bulk_upsert(supplier_, {{product_, "X", std::nullopt},
                                          {product_, "Y", dec("1.50")},
                                          {product_, "Y", dec("2.50")}}),
            3u);
  auto x = repo_.get(existing.id);
  EXPECT_FALSE(x->unit_cost);
  // Currency, lead time and the preferred flag are not in the batch entries, so the upsert keeps
  // their stored values.
  EXPECT_EQ(x->currency.text(), "EUR");
  EXPECT_EQ(x->lead_time_days, 7);
  EXPECT_TRUE(x->is_preferred);
  // The product's rows come back as "X" then "Y": one row per code despite the duplicate entry.
  auto ys = repo_.list({.product_id = product_});
  ASSERT_EQ(ys.size(), 2u);
  EXPECT_EQ(ys[1].sku, "Y");
  EXPECT_EQ(ys[1].unit_cost->to_string(), "2.50");
}

// ---- Payment obligations -----------------------------------------------------------------

class PaymentObligationsTest : public PurchasingAccountsTest {
 protected:
  PaymentObligationRepository repo_{db_.pool_handle(), clock_};
  // The due date defaults to 2025-03-10, which the dashboard test uses as its reference day.
  core::PaymentObligation obligation(const char* amount, const char* due = "2025-03-10") {
    return repo_.create({.supplier_id = supplier_,
                         .amount = dec(amount),
                         .due_date = base::parse_date(due)});
  }
};

TEST_F(PaymentObligationsTest, CreateAndPayments) {
  // A zero amount is refused when the obligation is created, before anything is written.
  EXPECT_EQ(error_text([&] { obligation("0"); }),
            "Validation error: payment obligation amount must be positive");
  auto o = obligation("100.00");
  // The number is "OBL-" followed by the first 8 characters of the id's string form.
  EXPECT_EQ(o.number, "OBL-" + o.id.to_string().substr(0, 8));
  EXPECT_EQ(o.status, core::PaymentObligationStatus::kPending);
  // amount_paid starts as an unscaled "0", while the amount keeps the scale it was given
  // ("100.00").
  EXPECT_EQ(o.amount_paid.to_string(), "0");
  EXPECT_TRUE(o.linked_bill_ids.empty());
  EXPECT_EQ(o.currency.text(), "USD");

  // Each row makes one payment, then checks the message (empty means it succeeded), the running
  // amount_paid and the status. A refused payment leaves both unchanged.
  struct Step {
    const char* pay;
    std::string error;
    const char* paid;
    core::PaymentObligationStatus status;
  };
  using S = core::PaymentObligationStatus;
  // Worked on 100.00: paying 40 gives partially paid. A further 70 exceeds the 60.00 left and is
  // refused. 59.99 makes 99.99, the final 0.01 reaches 100.00 and Paid, and one more 0.01 exceeds
  // 0.00.
  const std::vector<Step> steps = {
      {"0", "Validation error: payment amount must be positive", "0", S::kPending},
      {"40", "", "40", S::kPartiallyPaid},
      {"70", "Validation error: payment 70 exceeds outstanding balance 60.00", "40",
       S::kPartiallyPaid},
      {"59.99", "", "99.99", S::kPartiallyPaid},
      {"0.01", "", "100.00", S::kPaid},
      {"0.01", "Validation error: payment 0.01 exceeds outstanding balance 0.00", "100.00",
       S::kPaid},
  };
  for (const auto& s : steps) {
    // The payment amount is streamed into each failure message so that a failing row can be
    // identified.
    EXPECT_EQ(error_text([&] { repo_.record_payment(o.id, dec(s.pay)); }), s.error) << s.pay;
    auto now = repo_.get(o.id);
    EXPECT_EQ(now->amount_paid.to_string(), s.paid) << s.pay;
    EXPECT_EQ(now->status, s.status) << s.pay;
  }
  auto c = obligation("10");
  repo_.set_status(c.id, S::kCancelled);
  // A payment on a cancelled obligation is a conflict.
  EXPECT_EQ(error_text([&] { repo_.record_payment(c.id, dec("1")); }),
            "Conflict: cannot pay a cancelled obligation");
  // A zero payment on the cancelled obligation still gets the validation message, so the amount is
  // checked before the status.
  EXPECT_EQ(error_text([&] { repo_.record_payment(c.id, dec("0")); }),
            "Validation error: payment amount must be positive");
  repo_.set_status(c.id, S::kPaid);
  // set_status changes only the status. amount_paid is still 0 after forcing Paid, so a full
  // payment of 10 is accepted and the status stays Paid.
  EXPECT_EQ(repo_.record_payment(c.id, dec("10")).status, S::kPaid);
  EXPECT_EQ(error_text([&] { repo_.set_status(base::Uuid::new_v4(), S::kPaid); }),
            "Record not found");
  EXPECT_EQ(error_text([&] { repo_.record_payment(base::Uuid::new_v4(), dec("1")); }),
            "Record not found");
}

TEST_F(PaymentObligationsTest, LinkBillsListAndDashboard) {
  auto o = obligation("50");
  const auto b1 = base::Uuid::new_v4(), b2 = base::Uuid::new_v4();
  repo_.link_bill(o.id, b1);
  repo_.link_bill(o.id, b2);
  // Linking b1 again leaves the list as {b1, b2}: a repeated bill is not added twice, and link
  // order is kept.
  EXPECT_EQ(repo_.link_bill(o.id, b1).linked_bill_ids, (std::vector<base::Uuid>{b1, b2}));
  EXPECT_EQ(error_text([&] { repo_.link_bill(base::Uuid::new_v4(), b1); }), "Record not found");

  obligation("20.00", "2025-03-11");
  auto part = obligation("30", "2025-03-09");
  repo_.record_payment(part.id, dec("10.5"));
  repo_.set_status(obligation("99", "2025-01-01").id, core::PaymentObligationStatus::kCancelled);
  // The only obligations due on or before 2025-03-10 are o, part and the cancelled one. A count of
  // 3 therefore means the cutoff day itself counts and cancelled rows are listed.
  EXPECT_EQ(repo_.list({.due_before = base::parse_date("2025-03-10")}).size(), 3u);

  auto d = repo_.dashboard(base::parse_date("2025-03-10"));
  // Open excludes the cancelled one: 50 + 20.00 + (30 - 10.5) = 89.50 outstanding across 3.
  EXPECT_EQ(d.open_count, 3u);
  EXPECT_EQ(d.total_outstanding, dec("89.50"));
  // Only part (due 03-09) is overdue on 03-10, with 19.5 left. An obligation is not overdue on its
  // own due date.
  EXPECT_EQ(d.overdue_count, 1u);
  EXPECT_EQ(d.overdue_amount, dec("19.5"));
  d = repo_.dashboard(base::parse_date("2025-03-11"));
  // On 03-11, o joins part: 19.5 + 50 = 69.5. The 20.00 due that day is not yet overdue.
  EXPECT_EQ(d.overdue_count, 2u);
  EXPECT_EQ(d.overdue_amount, dec("69.5"));
}

TEST_F(PaymentObligationsTest, DashboardCountsEveryOpenObligation) {
  auto conn = get_pooled_connection(db_);
  // The 600 inserts share one transaction on one pooled connection. Status is left to the column
  // default, which the dashboard counts as open.
  conn->execute_batch("BEGIN");
  for (int i = 0; i < 600; ++i) {
    execute(*conn,
            "INSERT INTO payment_obligations (id, number, supplier_id, amount, due_date, "
            "created_at, updated_at) VALUES (?, 'OBL-x', ?, '1', '2025-01-01', 'x', 'x')",
            {base::Uuid::new_v4().to_string(), supplier_.to_string()});
  }
  conn->execute_batch("COMMIT");
  // Rows written with SQLite timestamps read too.
  exec("UPDATE payment_obligations SET created_at = '2025-01-01 00:00:00', updated_at = "
       "'2025-01-01 00:00:00'");
  auto d = repo_.dashboard(base::parse_date("2025-03-01"));
  // The dashboard totals all 600 rows, 600 × 1, while a list with no limit is capped at 500 and
  // needs an explicit larger limit to return all 600.
  EXPECT_EQ(d.open_count, 600u);
  EXPECT_EQ(d.total_outstanding, dec("600"));
  EXPECT_EQ(d.overdue_count, 600u);
  EXPECT_EQ(repo_.list({}).size(), 500u);
  EXPECT_EQ(repo_.list({.limit = 5000}).size(), 600u);
}

// ---- Prepayments and vendor credits ----------------------------------------------------

class PrepaymentsTest : public PurchasingAccountsTest {
 protected:
  PrepaymentRepository repo_{db_.pool_handle(), clock_};
  // Each application targets a new random obligation id, so no two applications share a target.
  core::Prepayment apply(const core::Prepayment& p, const char* amount) {
    return repo_.apply(p.id, {core::PrepaymentTargetType::kPaymentObligation,
                              base::Uuid::new_v4(), dec(amount)});
  }
};

TEST_F(PrepaymentsTest, ApplyReverseAndRefund) {
  // A negative amount is refused at create, just as zero is for obligations.
  EXPECT_EQ(error_text([&] { repo_.create({.supplier_id = supplier_, .amount = dec("-1")}); }),
            "Validation error: prepayment amount must be positive");
  auto p = repo_.create({.supplier_id = supplier_, .amount = dec("100.00")});
  EXPECT_EQ(p.number, "PRE-" + p.id.to_string().substr(0, 8));
  // remaining starts equal to the amount and keeps its scale.
  EXPECT_EQ(p.remaining.to_string(), "100.00");
  EXPECT_EQ(error_text([&] { apply(p, "0"); }),
            "Validation error: application amount must be positive");
  // 100.01 is one cent more than the 100.00 remaining.
  EXPECT_EQ(error_text([&] { apply(p, "100.01"); }),
            "Validation error: application exceeds remaining balance");
  EXPECT_EQ(apply(p, "40").remaining.to_string(), "60.00");
  auto used = apply(p, "60");
  // 60.00 - 60 leaves 0.00, and spending the whole balance moves the prepayment to Applied.
  EXPECT_EQ(used.remaining.to_string(), "0.00");
  EXPECT_EQ(used.status, core::PrepaymentStatus::kApplied);
  // Once the prepayment is Applied, even a zero amount gets the conflict. The status is checked
  // before the amount here, unlike the obligation payment.
  EXPECT_EQ(error_text([&] { apply(p, "0"); }),
            "Conflict: prepayment is not open for application");

  auto apps = repo_.list_applications(p.id);
  ASSERT_EQ(apps.size(), 2u);
  // Applications are listed in the order they were made, and each amount keeps the text it was
  // given ("40").
  EXPECT_EQ(apps[0].amount.to_string(), "40");
  EXPECT_EQ(apps[0].target_type, core::PrepaymentTargetType::kPaymentObligation);
  // Reversing the 60 application gives the balance back (0.00 → 60.00) and reopens the prepayment.
  auto back = repo_.reverse_application(p.id, apps[1].id);
  EXPECT_EQ(back.status, core::PrepaymentStatus::kOpen);
  EXPECT_EQ(back.remaining.to_string(), "60.00");
  // The reversed application stays listed with its reversed flag set, and a second reversal is a
  // conflict.
  EXPECT_EQ(error_text([&] { repo_.reverse_application(p.id, apps[1].id); }),
            "Conflict: application already reversed");
  EXPECT_TRUE(repo_.list_applications(p.id)[1].reversed);
  auto other = repo_.create({.supplier_id = supplier_, .amount = dec("5")});
  // apps[0] belongs to p, so looking it up under another prepayment is not found. Applications are
  // looked up within their own prepayment.
  EXPECT_EQ(error_text([&] { repo_.reverse_application(other.id, apps[0].id); }),
            "Record not found");

  // Refund zeroes remaining as an unscaled "0". A second refund also succeeds and reports
  // Refunded.
  EXPECT_EQ(repo_.refund(p.id).remaining.to_string(), "0");
  EXPECT_EQ(repo_.refund(p.id).status, core::PrepaymentStatus::kRefunded);
  // After the refund, the 40 application that is still active can no longer be reversed.
  EXPECT_EQ(error_text([&] { repo_.reverse_application(p.id, apps[0].id); }),
            "Conflict: cannot reverse against a refunded prepayment");
  EXPECT_EQ(error_text([&] { apply(p, "1"); }), "Conflict: prepayment is not open for application");
  // The status is forced straight in the table so that refund can be tried on a cancelled
  // prepayment.
  exec("UPDATE prepayments SET status = 'cancelled' WHERE id = '" + other.id.to_string() + "'");
  EXPECT_EQ(error_text([&] { repo_.refund(other.id); }),
            "Conflict: cannot refund a cancelled prepayment");
  EXPECT_EQ(error_text([&] { repo_.refund(base::Uuid::new_v4()); }), "Record not found");
  // An unknown prepayment gives an empty application list rather than an error.
  EXPECT_TRUE(repo_.list_applications(base::Uuid::new_v4()).empty());
}

TEST_F(PrepaymentsTest, UnreadableApplicationAmountIsAnError) {
  auto p = repo_.create({.supplier_id = supplier_, .amount = dec("10")});
  apply(p, "4");
  // The stored amount is replaced with text that does not parse as a decimal.
  exec("UPDATE prepayment_applications SET amount = 'four'");
  const auto app = base::Uuid::parse(text("SELECT id FROM prepayment_applications"));
  ASSERT_TRUE(app);
  // Reversal has to read the stored amount to give it back, so it fails with a database error that
  // names the column and the bad value.
  const std::string err = error_text([&] { repo_.reverse_application(p.id, *app); });
  EXPECT_EQ(err.rfind("Database error: ", 0), 0u) << err;
  EXPECT_NE(err.find("Invalid decimal for prepayment_app.amount: 'four'"), std::string::npos)
      << err;
  // The failed reversal left no trace: the reversed flag is still 0 and remaining is still 10 - 4
  // = 6.
  EXPECT_EQ(count("SELECT reversed FROM prepayment_applications"), 0);
  EXPECT_EQ(repo_.get(p.id)->remaining.to_string(), "6");
}

class VendorCreditsTest : public PurchasingAccountsTest {
 protected:
  VendorCreditRepository repo_{db_.pool_handle(), clock_};
  core::VendorCredit apply(const core::VendorCredit& c, const char* amount) {
    // Each application targets a new random bill id.
    return repo_.apply(c.id, {core::VendorCreditTargetType::kBill, base::Uuid::new_v4(),
                              dec(amount)});
  }
};

TEST_F(VendorCreditsTest, ApplyReverseAndCancel) {
  EXPECT_EQ(error_text([&] { repo_.create({.supplier_id = supplier_, .amount = dec("0")}); }),
            "Validation error: vendor credit amount must be positive");
  auto c = repo_.create({.supplier_id = supplier_, .amount = dec("25.00")});
  EXPECT_EQ(c.number, "VC-" + c.id.to_string().substr(0, 8));
  EXPECT_EQ(c.remaining.to_string(), "25.00");
  EXPECT_EQ(error_text([&] { apply(c, "-1"); }),
            "Validation error: application amount must be positive");
  // Applying the whole 25 moves the credit to Applied.
  EXPECT_EQ(apply(c, "25").status, core::VendorCreditStatus::kApplied);
  // An Applied credit still reports the balance message for 0.01. Unlike a prepayment, its status
  // does not block the attempt before the amount is compared with the balance.
  EXPECT_EQ(error_text([&] { apply(c, "0.01"); }),
            "Validation error: application exceeds remaining balance");
  EXPECT_EQ(repo_.list({.status = core::VendorCreditStatus::kApplied}).size(), 1u);
  // A cancel is refused while any application is still unreversed.
  EXPECT_EQ(error_text([&] { repo_.cancel(c.id); }),
            "Conflict: cannot cancel a vendor credit with active applications");
  auto app = repo_.list_applications(c.id).at(0);
  auto back = repo_.reverse_application(c.id, app.id);
  EXPECT_EQ(back.status, core::VendorCreditStatus::kOpen);
  // The reversal restores the full 25.00 and reopens the credit.
  EXPECT_EQ(back.remaining.to_string(), "25.00");
  EXPECT_EQ(error_text([&] { repo_.reverse_application(c.id, app.id); }),
            "Conflict: application already reversed");
  auto cancelled = repo_.cancel(c.id);
  EXPECT_EQ(cancelled.status, core::VendorCreditStatus::kCancelled);
  // Cancelling keeps the remaining balance as it was (25.00), and a second cancel just returns the
  // Cancelled credit.
  EXPECT_EQ(cancelled.remaining.to_string(), "25.00");
  EXPECT_EQ(repo_.cancel(c.id).status, core::VendorCreditStatus::kCancelled);
  // Applying to a cancelled credit is a conflict even for zero, so here the status is checked
  // before the amount.
  EXPECT_EQ(error_text([&] { apply(c, "0"); }), "Conflict: cannot apply a cancelled vendor credit");
  EXPECT_EQ(error_text([&] { repo_.cancel(base::Uuid::new_v4()); }), "Record not found");
}

TEST_F(VendorCreditsTest, UnreadableApplicationAmountIsAnError) {
  auto c = repo_.create({.supplier_id = supplier_, .amount = dec("10")});
  apply(c, "4");
  // The application id is read before the amount is corrupted. After the failed reversal, the flag
  // is still 0 and remaining is still 10 - 4 = 6.
  const auto app = base::Uuid::parse(text("SELECT id FROM vendor_credit_applications"));
  ASSERT_TRUE(app);
  exec("UPDATE vendor_credit_applications SET amount = 'x'");
  const std::string err = error_text([&] { repo_.reverse_application(c.id, *app); });
  EXPECT_EQ(err.rfind("Database error: ", 0), 0u) << err;
  EXPECT_NE(err.find("Invalid decimal for vendor_credit_app.amount: 'x'"), std::string::npos)
      << err;
  EXPECT_EQ(count("SELECT reversed FROM vendor_credit_applications"), 0);
  EXPECT_EQ(repo_.get(c.id)->remaining.to_string(), "6");
}

// ---- Vendor returns --------------------------------------------------------------------

class VendorReturnsTest : public PurchasingAccountsTest {
 protected:
  VendorReturnRepository repo_{db_.pool_handle(), clock_};
  // Each quantity becomes one line with a new product id and a unit cost of 2.50. The default is a
  // single line of quantity "1".
  core::VendorReturn make(std::vector<const char*> quantities = {"1"}) {
    core::CreateVendorReturn in{.supplier_id = supplier_};
    for (const char* q : quantities) in.items.push_back({base::Uuid::new_v4(), dec(q), dec("2.50")});
    return repo_.create(in);
  }
};

TEST_F(VendorReturnsTest, CreateKeepsLinesInOrder) {
  // A return with no lines is refused.
  EXPECT_EQ(error_text([&] { make({}); }),
            "Validation error: a vendor return requires at least one item");
  // A negative quantity is accepted, and the lines come back in the order they were given.
  auto r = make({"3", "1", "2", "-1"});
  EXPECT_EQ(r.number, "VR-" + r.id.to_string().substr(0, 8));
  EXPECT_EQ(r.currency.text(), "USD");
  EXPECT_FALSE(r.credit_generated);
  EXPECT_FALSE(r.processed_at);
  ASSERT_EQ(r.items.size(), 4u);
  EXPECT_EQ(r.items[0].quantity.to_string(), "3");
  EXPECT_EQ(r.items[3].quantity.to_string(), "-1");
  EXPECT_EQ(r.items[0].unit_cost.to_string(), "2.50");
  // A line that is given no sku gets an empty string.
  EXPECT_EQ(r.items[0].sku, "");
  EXPECT_EQ(repo_.get(r.id)->items[1].id, r.items[1].id);
  // get and list return the same line ids in the same positions, so a reread keeps the order of
  // the lines.
  EXPECT_EQ(repo_.list({}).at(0).items[2].id, r.items[2].id);
  EXPECT_FALSE(repo_.get(base::Uuid::new_v4()));

  core::CreateVendorReturn big{.supplier_id = supplier_};
  big.items.push_back({product_, dec("79228162514264337593543950335"), dec("1")});
  big.items.push_back({product_, dec("1"), dec("1")});
  // This two-line return is refused with a decimal overflow, and the count staying at 1 shows that
  // the failed create left no header row behind.
  EXPECT_EQ(error_text([&] { repo_.create(big); }), "Validation error: Decimal overflow");
  EXPECT_EQ(count("SELECT COUNT(*) FROM vendor_returns"), 1);
}

TEST_F(VendorReturnsTest, TransitionTable) {
  using S = core::VendorReturnStatus;
  // Each case gives the message expected from submit, process and cancel when starting from
  // `from`, where an empty message means the call succeeded.
  struct Case {
    S from;
    std::string submit, process, cancel;
  };
  const std::string not_draft = "Conflict: only draft vendor returns can be submitted";
  const std::string terminal = "Conflict: vendor return is already in a terminal state";
  const std::string processed = "Conflict: processed vendor returns cannot be cancelled";
  // Draft allows all three, and pending allows only process and cancel. Processed refuses all
  // three, and cancelled refuses submit and process but accepts cancel again.
  const std::vector<Case> cases = {
      {S::kDraft, "", "", ""},
      {S::kPending, not_draft, "", ""},
      {S::kProcessed, not_draft, terminal, processed},
      {S::kCancelled, not_draft, terminal, ""},
  };
  auto r = make();
  // The UPDATE has no WHERE, but r is the only return at this point. The status is set again
  // before every call because a successful call moves it.
  auto set = [&](S s) {
    exec("UPDATE vendor_returns SET status = '" + std::string(core::enum_text(s)) + "'");
  };
  for (const auto& c : cases) {
    set(c.from);
    EXPECT_EQ(error_text([&] { repo_.submit(r.id); }), c.submit);
    set(c.from);
    EXPECT_EQ(error_text([&] { repo_.process(r.id, true); }), c.process);
    set(c.from);
    EXPECT_EQ(error_text([&] { repo_.cancel(r.id); }), c.cancel);
  }
  auto fresh = make();
  // process is accepted straight from draft, as the draft case shows.
  auto done = repo_.process(fresh.id, true);
  EXPECT_EQ(done.status, S::kProcessed);
  EXPECT_TRUE(done.credit_generated);
  EXPECT_EQ(done.processed_at, done.updated_at);
  // With credit requested, the flag is set and processed_at equals updated_at, yet no
  // vendor_credits row is created.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vendor_credits"), 0);
  EXPECT_EQ(error_text([&] { repo_.submit(base::Uuid::new_v4()); }), "Record not found");
}

}  // namespace
}  // namespace veltrane::db
