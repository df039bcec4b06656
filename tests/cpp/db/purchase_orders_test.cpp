/*
 * Runs PurchaseOrderRepository against the test store, covering suppliers, order creation with
 * exact decimal totals, listing, updates, deletion, status transitions, receiving, line edits and
 * batch calls. The fixture builds suppliers, lines and orders through the repository. set_status
 * instead writes the status column with raw SQL, so a test can start from any stored status,
 * including spellings that no operation writes. Timestamps are checked by advancing clock_, and
 * the expected values show the clock starting at 2025-03-01T10:00:00Z. The transition table in
 * allowed() is checked twice: against purchase_order_transition_allowed directly, and through
 * every status operation of the repository.
 */
#include "db/repos/purchase_orders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/enums/enum_text.h"
#include "db/repo_support.h"
#include "db/values.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using core::PurchaseOrderStatus;
using testing::dec;
using testing::error_text;
using testing::ts;

// Each test gets its own repository on the fixture's pool and clock, so timestamps written by the
// repository follow clock_.
class PurchaseOrdersTest : public testing::StoreTest {
 protected:
  PurchaseOrderRepository repo_{db_.pool_handle(), clock_};

  // With no code given, supplier_code stays empty and the repository generates one (see the SUP-
  // form checked below).
  core::Supplier supplier(const char* name = "Acme", std::optional<std::string> code = {}) {
    core::CreateSupplier in;
    in.name = name;
    in.supplier_code = std::move(code);
    return repo_.create_supplier(in);
  }

  // Every line has the same sku and name unless the caller changes them afterwards. Discount and
  // tax are left unset unless passed, which lets tests tell the unset case apart from an explicit
  // zero.
  static core::CreatePurchaseOrderItem line(const char* qty, const char* cost,
                                            std::optional<const char*> discount = {},
                                            std::optional<const char*> tax = {}) {
    core::CreatePurchaseOrderItem in;
    in.sku = "SKU-1";
    in.name = "Widget";
    in.quantity = dec(qty);
    in.unit_cost = dec(cost);
    if (discount) in.discount_amount = dec(*discount);
    if (tax) in.tax_amount = dec(*tax);
    return in;
  }

  core::PurchaseOrder order(const base::Uuid& supplier_id,
                            std::vector<core::CreatePurchaseOrderItem> items = {}) {
    core::CreatePurchaseOrder in;
    in.supplier_id = supplier_id;
    in.items = std::move(items);
    return repo_.create(in);
  }

  // Writes the column directly and bypasses the transition rules, so tests can put any text in it,
  // including misspelt or padded values that the status readers must accept or reject.
  void set_status(const base::Uuid& id, std::string_view status) {
    exec("UPDATE purchase_orders SET status = '" + std::string(status) + "' WHERE id = '" +
         id.to_string() + "'");
  }
};

// Covers the generated code's form, the default terms, currency and active flag, and duplicate
// codes. A duplicate is refused with a Conflict error and leaves no row. Lookup by code is
// case-sensitive: "code-1" finds nothing.
TEST_F(PurchaseOrdersTest, SupplierDefaultsCodeAndDuplicates) {
  auto s = supplier();
  EXPECT_TRUE(matches_form(s.supplier_code, "SUP-[0-9]{14}-[0-9a-f]{8}"))
      << s.supplier_code;
  EXPECT_EQ(s.payment_terms, core::PaymentTerms::kDueOnReceipt);
  EXPECT_EQ(s.currency.text(), "USD");
  EXPECT_TRUE(s.is_active);
  supplier("One", "CODE-1");
  // rfind with position 0 is a prefix test, so only the start of the error text is fixed.
  EXPECT_EQ(error_text([&] { supplier("Two", "CODE-1"); }).rfind("Conflict: ", 0), 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM suppliers WHERE name = 'Two'"), 0);
  EXPECT_EQ(repo_.get_supplier_by_code("CODE-1")->name, "One");
  EXPECT_FALSE(repo_.get_supplier_by_code("code-1"));
}

// Only email is set on the update, so every other field, including created_at, must come back
// unchanged. updated_at moves by the 60 seconds advanced, from 10:00:00 to 10:01:00.
TEST_F(PurchaseOrdersTest, SupplierUpdateOfOneFieldAndDeactivation) {
  core::CreateSupplier in;
  in.name = "Acme";
  in.phone = "555";
  in.minimum_order = dec("100.00");
  auto s = repo_.create_supplier(in);
  clock_.advance_seconds(60);
  core::UpdateSupplier up;
  up.email = "a@b.c";
  auto u = repo_.update_supplier(s.id, up);
  EXPECT_EQ(u.email, "a@b.c");
  EXPECT_EQ(u.phone, "555");
  EXPECT_EQ(u.minimum_order->to_string(), "100.00");
  EXPECT_EQ(u.name, "Acme");
  EXPECT_EQ(u.created_at, s.created_at);
  EXPECT_EQ(u.updated_at, ts("2025-03-01T10:01:00Z"));
  EXPECT_EQ(error_text([&] { repo_.update_supplier(base::Uuid::new_v4(), up); }),
            "Record not found");
  repo_.deactivate_supplier(s.id);
  // Deactivating an unknown id is not an error, unlike update_supplier, which reports Record not
  // found.
  repo_.deactivate_supplier(base::Uuid::new_v4());
  EXPECT_FALSE(repo_.get_supplier(s.id)->is_active);
  // Resetting up leaves only is_active set, which shows that update_supplier can turn a
  // deactivated supplier back on.
  up = {};
  up.is_active = true;
  EXPECT_TRUE(repo_.update_supplier(s.id, up).is_active);
}

// Search matches names regardless of case: "acme" finds three names of differing case. LIKE
// wildcards are taken literally, so "a_b" matches A_B but not AxB, and "%" matches nothing.
// Inactive suppliers are listed unless active_only is set, which is why five names come back with
// active_only false.
TEST_F(PurchaseOrdersTest, SupplierSearchIsEscapedAndCountAgreesWithList) {
  supplier("ACME Ltd");
  supplier("Big Acme");
  supplier("A_B parts");
  supplier("AxB parts");
  core::CreateSupplier de;
  de.name = "acme GmbH";
  de.country = "DE";
  repo_.create_supplier(de);
  // The lower-case "gmbh" still finds "acme GmbH", which confirms case-insensitive search before
  // that supplier is deactivated.
  repo_.deactivate_supplier(repo_.list_suppliers({.search = "gmbh"})[0].id);

  auto names = [&](core::SupplierFilter f) {
    std::vector<std::string> out;
    for (const auto& s : repo_.list_suppliers(f)) out.push_back(s.name);
    // The count check is skipped when a limit is set, because count_suppliers ignores limit and
    // offset, as the last check shows with 5.
    if (!f.limit) {
      EXPECT_EQ(repo_.count_suppliers(f), static_cast<int64_t>(out.size()));
    }
    return out;
  };
  EXPECT_EQ(names({.search = "acme"}),
            (std::vector<std::string>{"ACME Ltd", "Big Acme", "acme GmbH"}));
  EXPECT_EQ(names({.search = "a_b"}), (std::vector<std::string>{"A_B parts"}));
  EXPECT_EQ(names({.search = "%"}), (std::vector<std::string>{}));
  EXPECT_EQ(names({.country = "DE"}), (std::vector<std::string>{"acme GmbH"}));
  EXPECT_EQ(names({.search = "acme", .active_only = true}),
            (std::vector<std::string>{"ACME Ltd", "Big Acme"}));
  EXPECT_EQ(names({.active_only = false}).size(), 5u);
  // Byte order: "AC" < "A_" < "Ax" < "B" < "a".
  EXPECT_EQ(names({.limit = 2, .offset = 1}),
            (std::vector<std::string>{"A_B parts", "AxB parts"}));
  EXPECT_EQ(repo_.count_suppliers({.limit = 2}), 5);
}

// Payment terms are read back from raw stored text. NET30, COD and Lc are each accepted, as is
// 2/10_net_30. A leading space or 2_10_net_30 is refused.
TEST_F(PurchaseOrdersTest, StoredPaymentTermsReader) {
  auto s = supplier();
  const std::string where = " WHERE id = '" + s.id.to_string() + "'";
  struct Case {
    const char* stored;
    std::optional<core::PaymentTerms> read;
  };
  for (const Case& c : std::vector<Case>{{"NET30", core::PaymentTerms::kNet30},
                                         {"COD", core::PaymentTerms::kCashOnDelivery},
                                         {"2/10_net_30", core::PaymentTerms::kTwoTenNet30},
                                         {"Lc", core::PaymentTerms::kLetterOfCredit},
                                         {" net_30", std::nullopt},
                                         {"2_10_net_30", std::nullopt}}) {
    exec(std::string("UPDATE suppliers SET payment_terms = '") + c.stored + "'" + where);
    if (c.read) {
      EXPECT_EQ(repo_.get_supplier(s.id)->payment_terms, *c.read) << c.stored;
    } else {
      // A refused value surfaces as a Database error that quotes the stored text exactly, leading
      // space included.
      EXPECT_EQ(error_text([&] { repo_.get_supplier(s.id); }),
                std::string("Database error: Conversion error from type Text at index: 0, Invalid "
                            "veltrane_core::models::purchase_order::PaymentTerms for "
                            "supplier.payment_terms: '") +
                    c.stored + "' - Matching variant not found");
    }
  }
}

// Each line is 3 × 2.50 = 7.50, less discount 1, plus tax 0.75, giving 7.25. The subtotal of the
// two lines is 14.50, keeping two decimal places. The total is 14.50 + tax 1 + shipping 5 −
// discount 2 = 18.50.
TEST_F(PurchaseOrdersTest, CreateComputesExactTotals) {
  auto s = supplier();
  core::CreatePurchaseOrder in;
  in.supplier_id = s.id;
  in.tax_amount = dec("1");
  in.shipping_cost = dec("5");
  in.discount_amount = dec("2");
  in.items = {line("3", "2.50", "1", "0.75"), line("3", "2.50", "1", "0.75")};
  in.items[1].sku = "SKU-2";
  auto o = repo_.create(in);
  EXPECT_TRUE(matches_form(o.po_number, "PO-[0-9]{14}-[0-9a-f]{8}"));
  EXPECT_EQ(o.status, PurchaseOrderStatus::kDraft);
  ASSERT_EQ(o.items.size(), 2u);
  EXPECT_EQ(o.items[0].sku, "SKU-1");
  EXPECT_EQ(o.items[1].sku, "SKU-2");
  EXPECT_EQ(o.items[0].line_total.to_string(), "7.25");
  EXPECT_EQ(o.items[0].quantity_received.to_string(), "0");
  EXPECT_EQ(o.subtotal.to_string(), "14.50");
  EXPECT_EQ(o.total.to_string(), "18.50");
  EXPECT_EQ(o.amount_paid.to_string(), "0");
  // get returns the lines in the same order as create did.
  EXPECT_EQ(repo_.get(o.id)->items[1].id, o.items[1].id);

  // No lines: tax + shipping − discount.
  in.items.clear();
  // With no lines the subtotal is 0, and the total is 0 + 1.5 + 5 − 2 = 4.5.
  in.tax_amount = dec("1.5");
  auto empty = repo_.create(in);
  EXPECT_EQ(empty.subtotal.to_string(), "0");
  EXPECT_EQ(empty.total.to_string(), "4.5");
}

// An order with no terms or currency takes them from its supplier, even a deactivated one, while
// explicitly given values win. Parsing "gbp" stores GBP.
TEST_F(PurchaseOrdersTest, CreateTakesSupplierDefaultsAndRefusesUnknownSupplier) {
  core::CreateSupplier sin;
  sin.name = "Euro";
  sin.payment_terms = core::PaymentTerms::kNet60;
  sin.currency = *core::parse_currency_code("EUR");
  auto s = repo_.create_supplier(sin);
  repo_.deactivate_supplier(s.id);
  auto o = order(s.id);
  EXPECT_EQ(o.payment_terms, core::PaymentTerms::kNet60);
  EXPECT_EQ(o.currency.text(), "EUR");
  core::CreatePurchaseOrder in;
  in.supplier_id = s.id;
  in.payment_terms = core::PaymentTerms::kPrepaid;
  in.currency = *core::parse_currency_code("gbp");
  auto given = repo_.create(in);
  EXPECT_EQ(given.payment_terms, core::PaymentTerms::kPrepaid);
  EXPECT_EQ(given.currency.text(), "GBP");

  in.supplier_id = base::Uuid::new_v4();
  in.items = {line("1", "1")};
  EXPECT_EQ(error_text([&] { repo_.create(in); }), "Record not found");
  // Only the two earlier orders exist. The refused create stored neither an order nor its line.
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_orders"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_order_items"), 0);
}

// The first quantity times cost 2 overflows on its own. With cost 1 it fits, but adding a second
// line of 1 overflows the sum. In each case nothing is stored, and a failing add_item leaves the
// order's single line in place.
TEST_F(PurchaseOrdersTest, DecimalOverflowStoresNothing) {
  auto s = supplier();
  auto big = line("79228162514264337593543950335", "2");
  core::CreatePurchaseOrder in;
  in.supplier_id = s.id;
  in.items = {big};
  EXPECT_EQ(error_text([&] { repo_.create(in); }), "Validation error: Decimal overflow");
  // Two lines that fit alone but not summed.
  in.items = {line("79228162514264337593543950335", "1"), line("1", "1")};
  EXPECT_EQ(error_text([&] { repo_.create(in); }), "Validation error: Decimal overflow");
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_orders"), 0);
  auto o = order(s.id, {line("1", "1")});
  EXPECT_EQ(error_text([&] { repo_.add_item(o.id, big); }), "Validation error: Decimal overflow");
  EXPECT_EQ(repo_.get(o.id)->items.size(), 1u);
}

// Six orders alternate between suppliers A (even i) and B (odd i). The first three are dated Jan 1
// and the last three Feb 1. Totals are 100, 100.00, then 50 for the rest.
TEST_F(PurchaseOrdersTest, ListFiltersPagingAndCount) {
  auto a = supplier("A");
  auto b = supplier("B");
  std::vector<core::PurchaseOrder> made;
  for (int i = 0; i < 6; ++i) {
    core::CreatePurchaseOrder in;
    in.supplier_id = i % 2 == 0 ? a.id : b.id;
    in.order_date = ts(i < 3 ? "2025-01-01T00:00:00Z" : "2025-02-01T00:00:00Z");
    in.items = {line("1", i == 0 ? "100" : (i == 1 ? "100.00" : "50"))};
    made.push_back(repo_.create(in));
  }
  auto ids = [](const std::vector<core::PurchaseOrder>& orders) {
    std::vector<std::string> out;
    for (const auto& o : orders) out.push_back(o.id.to_string());
    return out;
  };
  auto all = repo_.list({});
  const auto all_ids = ids(all);
  ASSERT_EQ(all.size(), 6u);
  // The default order is newest order_date first, and ties are broken by id text, descending.
  for (std::size_t i = 1; i < all.size(); ++i) {
    const auto& p = all[i - 1];
    const auto& q = all[i];
    EXPECT_TRUE(p.order_date > q.order_date ||
                (p.order_date == q.order_date && p.id.to_string() > q.id.to_string()));
  }
  for (const auto& o : all) ASSERT_EQ(o.items.size(), 1u);
  EXPECT_EQ(all[0].items[0].purchase_order_id, all[0].id);

  // Both bounds are inclusive and compare numerically, so 100 and 100.00 both match a range of 100
  // to 100.0.
  core::PurchaseOrderFilter exact{.min_total = dec("100"), .max_total = dec("100.0")};
  EXPECT_EQ(repo_.list(exact).size(), 2u);
  EXPECT_EQ(repo_.count(exact), 2);
  core::PurchaseOrderFilter of_a{.supplier_id = a.id};
  EXPECT_EQ(repo_.list(of_a).size(), 3u);
  EXPECT_EQ(repo_.list_for_supplier(b.id).size(), 3u);
  // Only the three Feb 1 orders fall after Jan 15. Adding to_date of exactly Feb 1 still keeps all
  // three, so the upper bound is inclusive.
  core::PurchaseOrderFilter range{.from_date = ts("2025-01-15T00:00:00Z")};
  EXPECT_EQ(repo_.count(range), 3);
  range.to_date = ts("2025-02-01T00:00:00Z");
  EXPECT_EQ(repo_.list(range).size(), 3u);
  repo_.submit(made[0].id);
  EXPECT_EQ(repo_.count({.status = PurchaseOrderStatus::kPendingApproval}), 1);
  // count ignores limit, like count_suppliers.
  EXPECT_EQ(repo_.count({.limit = 1}), 6);

  // A cursor takes over from the offset.
  core::PurchaseOrderFilter page{.limit = 2};
  auto first = repo_.list(page);
  // The cursor is the second row's stored order_date text and id, so paging resumes right after
  // that row. The result is all_ids[2..4) even though offset 3 is also set, while offset 3 alone
  // gives [3..5).
  page.cursor = core::PurchaseOrderCursor{
      text("SELECT order_date FROM purchase_orders WHERE id = '" + first[1].id.to_string() + "'"),
      first[1].id.to_string()};
  page.offset = 3;
  auto second = repo_.list(page);
  EXPECT_EQ(ids(second), (std::vector<std::string>(all_ids.begin() + 2, all_ids.begin() + 4)));
  EXPECT_EQ(ids(repo_.list({.limit = 2, .offset = 3})),
            (std::vector<std::string>(all_ids.begin() + 3, all_ids.begin() + 5)));
  EXPECT_TRUE(repo_.list({.limit = 0}).empty());
}

// Lists 1000 orders of two lines each, all made in one atomic batch. Without a limit the list
// returns 500, while limit 5000 returns all 1000. Each order must get exactly its own two lines,
// with totals 1 × 2 = 2 and 2 × 3 = 6.
TEST_F(PurchaseOrdersTest, ListLimitsAndLinesOfManyOrders) {
  auto s = supplier();
  std::vector<core::CreatePurchaseOrder> inputs(1000);
  for (auto& in : inputs) {
    in.supplier_id = s.id;
    in.items = {line("1", "2"), line("2", "3")};
  }
  auto created = repo_.create_batch_atomic(inputs);
  EXPECT_EQ(created.size(), 1000u);
  auto out = repo_.list({});
  EXPECT_EQ(out.size(), 500u);
  auto capped = repo_.list({.limit = 5000});
  ASSERT_EQ(capped.size(), 1000u);
  for (const auto& o : capped) {
    ASSERT_EQ(o.items.size(), 2u);
    EXPECT_EQ(o.items[0].line_total.to_string(), "2");
    EXPECT_EQ(o.items[1].line_total.to_string(), "6");
    EXPECT_EQ(o.items[0].purchase_order_id, o.id);
  }
}

// Updating works on a cancelled order and leaves its status. The total is recomputed as subtotal
// 20.00 + shipping 4.5 = 24.50.
TEST_F(PurchaseOrdersTest, UpdateMergesAndMovesTotal) {
  auto s = supplier();
  auto o = order(s.id, {line("2", "10.00")});
  set_status(o.id, "cancelled");
  core::UpdatePurchaseOrder up;
  up.shipping_cost = dec("4.5");
  up.notes = "n";
  clock_.advance_seconds(5);
  auto u = repo_.update(o.id, up);
  EXPECT_EQ(u.subtotal.to_string(), "20.00");
  EXPECT_EQ(u.total.to_string(), "24.50");
  EXPECT_EQ(u.notes, "n");
  EXPECT_EQ(u.status, PurchaseOrderStatus::kCancelled);
  EXPECT_EQ(u.updated_at, ts("2025-03-01T10:00:05Z"));
  up = {};
  up.supplier_reference = "R";
  // A second update that sets only supplier_reference keeps the earlier notes, so unset fields are
  // not cleared.
  EXPECT_EQ(repo_.update(o.id, up).notes, "n");
  EXPECT_EQ(error_text([&] { repo_.update(base::Uuid::new_v4(), up); }), "Record not found");
}

// Only drafts can be deleted, and deleting one also removes its lines. A non-draft is refused with
// a Validation error, an unknown id gives Record not found, and a number sharing only the PO
// prefix finds nothing.
TEST_F(PurchaseOrdersTest, DeleteOnlyDrafts) {
  auto s = supplier();
  auto draft = order(s.id, {line("1", "1")});
  auto sent = order(s.id);
  set_status(sent.id, "sent");
  EXPECT_EQ(error_text([&] { repo_.delete_order(sent.id); }),
            "Validation error: Can only delete draft purchase orders");
  EXPECT_EQ(error_text([&] { repo_.delete_order(base::Uuid::new_v4()); }), "Record not found");
  repo_.delete_order(draft.id);
  EXPECT_FALSE(repo_.get(draft.id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_order_items"), 0);
  EXPECT_TRUE(repo_.get(sent.id));
  EXPECT_FALSE(repo_.get_by_number(sent.po_number.substr(0, 3) + "x"));
  EXPECT_EQ(repo_.get_by_number(sent.po_number)->id, sent.id);
}

// Lists the statuses each status may move to, apart from itself. Completed and cancelled have no
// targets. Both tests below also treat a move to the same status as allowed.
const std::vector<std::pair<PurchaseOrderStatus, std::vector<PurchaseOrderStatus>>>& allowed() {
  using S = PurchaseOrderStatus;
  static const std::vector<std::pair<S, std::vector<S>>> table = {
      {S::kDraft, {S::kPendingApproval, S::kCancelled}},
      {S::kPendingApproval, {S::kApproved, S::kCancelled, S::kOnHold}},
      {S::kApproved, {S::kSent, S::kCancelled, S::kOnHold}},
      {S::kSent, {S::kAcknowledged, S::kPartiallyReceived, S::kReceived, S::kCancelled, S::kOnHold}},
      {S::kAcknowledged, {S::kPartiallyReceived, S::kReceived, S::kCancelled, S::kOnHold}},
      {S::kPartiallyReceived, {S::kReceived, S::kCancelled}},
      {S::kReceived, {S::kCompleted}},
      {S::kCompleted, {}},
      {S::kCancelled, {}},
      {S::kOnHold, {S::kPendingApproval, S::kApproved, S::kSent, S::kAcknowledged, S::kCancelled}},
  };
  return table;
}

TEST(PurchaseOrderTransitions, EveryPairFollowsTheTable) {
  for (const auto& [from, targets] : allowed()) {
    // Casts each integer 0 to 9 to a status, which covers the ten statuses listed in the table.
    for (int t = 0; t < 10; ++t) {
      const auto to = static_cast<PurchaseOrderStatus>(t);
      const bool expected =
          from == to || std::find(targets.begin(), targets.end(), to) != targets.end();
      EXPECT_EQ(core::purchase_order_transition_allowed(from, to), expected)
          << core::enum_text(from) << " -> " << core::enum_text(to);
    }
  }
}

// Tries every operation on the single order from every stored status, resetting the status before
// each try. A try must succeed when the target equals the stored status or is in the table.
// Otherwise it must fail with the transition message and leave the stored status as it was.
TEST_F(PurchaseOrdersTest, StatusOperationsCheckEveryStoredStatus) {
  auto s = supplier();
  auto o = order(s.id);
  using S = PurchaseOrderStatus;
  struct Op {
    S target;
    std::function<core::PurchaseOrder()> run;
  };
  const std::vector<Op> ops = {
      {S::kPendingApproval, [&] { return repo_.submit(o.id); }},
      {S::kApproved, [&] { return repo_.approve(o.id, "ann"); }},
      {S::kSent, [&] { return repo_.send(o.id); }},
      {S::kAcknowledged, [&] { return repo_.acknowledge(o.id, std::nullopt); }},
      {S::kOnHold, [&] { return repo_.hold(o.id); }},
      {S::kCancelled, [&] { return repo_.cancel(o.id); }},
      {S::kCompleted, [&] { return repo_.complete(o.id); }},
  };
  for (const auto& [from, targets] : allowed()) {
    for (const auto& op : ops) {
      set_status(o.id, core::enum_text(from));
      const bool ok = from == op.target ||
                      std::find(targets.begin(), targets.end(), op.target) != targets.end();
      // The inner EXPECT runs only when the operation returns. A refused operation reaches
      // error_text instead, which returns an empty string when nothing was thrown.
      const std::string err = error_text([&] { EXPECT_EQ(op.run().status, op.target); });
      if (ok) {
        EXPECT_EQ(err, "") << core::enum_text(from) << " -> " << core::enum_text(op.target);
      } else {
        EXPECT_EQ(err, "Validation error: Cannot transition purchase order from " +
                           std::string(core::enum_text(from)) + " to " +
                           std::string(core::enum_text(op.target)));
        EXPECT_EQ(text("SELECT status FROM purchase_orders"), core::enum_text(from));
      }
    }
  }
  EXPECT_EQ(error_text([&] { repo_.submit(base::Uuid::new_v4()); }), "Record not found");
}

// approve stamps approved_by and sets approved_at equal to updated_at. Approving an already
// approved order is allowed: it overwrites approved_by with "" and moves approved_at to 10:00:02,
// after the two advanced seconds. For acknowledge, nullopt keeps the reference and "" clears it.
// hold keeps approved_by and sent_at.
TEST_F(PurchaseOrdersTest, StatusOperationColumnsAndStoredStatusReaders) {
  auto s = supplier();
  auto o = order(s.id);
  repo_.submit(o.id);
  clock_.advance_seconds(1);
  auto a = repo_.approve(o.id, "ann");
  EXPECT_EQ(a.approved_by, "ann");
  EXPECT_EQ(a.approved_at, a.updated_at);
  clock_.advance_seconds(1);
  auto again = repo_.approve(o.id, "");
  EXPECT_EQ(again.approved_by, "");
  EXPECT_EQ(again.approved_at, ts("2025-03-01T10:00:02Z"));
  auto sent = repo_.send(o.id);
  EXPECT_EQ(sent.sent_at, sent.updated_at);
  EXPECT_EQ(repo_.acknowledge(o.id, "REF-1").supplier_reference, "REF-1");
  EXPECT_EQ(repo_.acknowledge(o.id, std::nullopt).supplier_reference, "REF-1");
  EXPECT_EQ(repo_.acknowledge(o.id, "").supplier_reference, "");
  auto held = repo_.hold(o.id);
  EXPECT_EQ(held.approved_by, "");
  EXPECT_TRUE(held.sent_at);

  // The readers accept the spelling "Canceled" and upper case "DRAFT". A leading space is refused,
  // but the message depends on the path: submit reports its own status check, while get reports a
  // row conversion error.
  set_status(o.id, "Canceled");
  EXPECT_EQ(repo_.get(o.id)->status, PurchaseOrderStatus::kCancelled);
  EXPECT_EQ(repo_.cancel(o.id).status, PurchaseOrderStatus::kCancelled);
  set_status(o.id, "DRAFT");
  EXPECT_EQ(repo_.submit(o.id).status, PurchaseOrderStatus::kPendingApproval);
  set_status(o.id, " draft");
  EXPECT_EQ(error_text([&] { repo_.submit(o.id); }),
            "Database error: Invalid purchase_order.status ' draft': Unknown purchase order "
            "status:  draft");
  EXPECT_EQ(error_text([&] { repo_.get(o.id); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::purchase_order::PurchaseOrderStatus "
            "for purchase_order.status: ' draft' - Unknown purchase order status:  draft");
}

// The two lines order 10 and 2. A first receipt of 4 on l1 leaves the order partially received,
// with no delivered date.
TEST_F(PurchaseOrdersTest, ReceivingAgainstLines) {
  auto s = supplier();
  auto o = order(s.id, {line("10", "1"), line("2", "1")});
  const auto l1 = o.items[0].id, l2 = o.items[1].id;
  set_status(o.id, "sent");
  auto r = [&](std::vector<std::pair<base::Uuid, const char*>> lines) {
    core::ReceivePurchaseOrder in;
    for (const auto& [id, q] : lines) in.lines.push_back({id, dec(q), std::nullopt});
    return repo_.receive(o.id, in);
  };
  auto p = r({{l1, "4"}});
  EXPECT_EQ(p.status, PurchaseOrderStatus::kPartiallyReceived);
  EXPECT_EQ(p.items[0].quantity_received.to_string(), "4");
  EXPECT_FALSE(p.delivered_date);
  clock_.advance_seconds(10);
  // 4 already received + 7 = 11 exceeds 10. The whole call is refused, and the next check shows
  // that l2's 1 in the same call was not stored either.
  EXPECT_EQ(error_text([&] { r({{l2, "1"}, {l1, "7"}}); }),
            "Validation error: Receiving 11 would exceed ordered quantity 10 for item " +
                l1.to_string());
  EXPECT_EQ(repo_.get(o.id)->items[1].quantity_received.to_string(), "0");
  // The zero-quantity check comes before the line lookup: an unknown line with 0 gets the quantity
  // error, but with 1 it gets Record not found.
  EXPECT_EQ(error_text([&] { r({{base::Uuid::new_v4(), "0"}}); }),
            "Validation error: Received quantity must be greater than zero");
  EXPECT_EQ(error_text([&] { r({{base::Uuid::new_v4(), "1"}}); }), "Record not found");
  // The same line named twice sums: 1.50 + 0.5 = 2.00. With l1 at 4 + 6 = 10, every line is full,
  // so the status becomes received and delivered_date takes the clock time.
  auto done = r({{l1, "6"}, {l2, "1.50"}, {l2, "0.5"}});
  EXPECT_EQ(done.status, PurchaseOrderStatus::kReceived);
  EXPECT_EQ(done.delivered_date, ts("2025-03-01T10:00:10Z"));
  EXPECT_EQ(done.items[0].quantity_received.to_string(), "10");
  EXPECT_EQ(done.items[1].quantity_received.to_string(), "2.00");
  EXPECT_EQ(done.items[0].updated_at, done.updated_at);

  // Cancelled orders receive as any other.
  auto c = order(s.id, {line("3", "1")});
  repo_.cancel(c.id);
  core::ReceivePurchaseOrder in;
  in.lines.push_back({c.items[0].id, dec("1"), std::nullopt});
  EXPECT_EQ(repo_.receive(c.id, in).status, PurchaseOrderStatus::kPartiallyReceived);
  // A line of another order is not found on this one.
  EXPECT_EQ(error_text([&] { repo_.receive(o.id, in); }), "Record not found");
  // Nothing received and no lines named: the status stays.
  auto e = order(s.id, {line("3", "1")});
  set_status(e.id, "sent");
  EXPECT_EQ(repo_.receive(e.id, {}).status, PurchaseOrderStatus::kSent);
}

// The added line is 2 × 10.00 − 1.50 = 18.50, and the order total follows it. Receiving is
// accepted even on a completed order.
TEST_F(PurchaseOrdersTest, LineEditsKeepTotals) {
  auto s = supplier();
  auto o = order(s.id);
  auto in = line("2", "10.00", "1.50");
  in.supplier_sku = "S-1";
  in.notes = "note";
  in.unit_of_measure = "box";
  auto added = repo_.add_item(o.id, in);
  EXPECT_EQ(added.line_total.to_string(), "18.50");
  EXPECT_EQ(repo_.get(o.id)->total.to_string(), "18.50");
  set_status(o.id, "completed");
  core::ReceivePurchaseOrder rec;
  rec.lines.push_back({added.id, dec("2"), std::nullopt});
  repo_.receive(o.id, rec);

  // update_item replaces the line's fields, so unset discount, supplier_sku and notes are reset.
  // unit_of_measure stays "box", and quantity_received keeps the 2 already received.
  auto updated = repo_.update_item(added.id, line("1", "10.00"));
  EXPECT_EQ(updated.line_total.to_string(), "10.00");
  EXPECT_EQ(updated.discount_amount.to_string(), "0");
  EXPECT_FALSE(updated.supplier_sku);
  EXPECT_FALSE(updated.notes);
  EXPECT_EQ(updated.unit_of_measure, "box");
  EXPECT_EQ(updated.quantity_received.to_string(), "2");
  EXPECT_EQ(repo_.get(o.id)->subtotal.to_string(), "10.00");

  EXPECT_EQ(repo_.get_with_items(o.id).size(), 1u);
  EXPECT_TRUE(repo_.get_with_items(base::Uuid::new_v4()).empty());
  // Removing the only line brings both subtotal and total back to 0. Repeating the remove or
  // update gives Record not found, while add_item on an unknown order gives a Validation error
  // instead.
  repo_.remove_item(added.id);
  auto after = repo_.get(o.id);
  EXPECT_EQ(after->subtotal.to_string(), "0");
  EXPECT_EQ(after->total.to_string(), "0");
  EXPECT_EQ(error_text([&] { repo_.remove_item(added.id); }), "Record not found");
  EXPECT_EQ(error_text([&] { repo_.update_item(added.id, in); }), "Record not found");
  EXPECT_EQ(error_text([&] { repo_.add_item(base::Uuid::new_v4(), in); })
                .rfind("Validation error: ", 0),
            0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_order_items"), 0);
}

// An atomic batch with one unknown supplier stores nothing. The partial batch stores the other two
// and reports index 1 with no id and kind kNotFound.
TEST_F(PurchaseOrdersTest, Batches) {
  auto s = supplier();
  std::vector<core::CreatePurchaseOrder> inputs(3);
  for (auto& in : inputs) in.supplier_id = s.id;
  inputs[1].supplier_id = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] { repo_.create_batch_atomic(inputs); }), "Record not found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_orders"), 0);
  auto result = repo_.create_batch(inputs);
  EXPECT_EQ(result.success_count, 2u);
  ASSERT_EQ(result.failed.size(), 1u);
  EXPECT_EQ(result.failed[0].index, 1u);
  EXPECT_FALSE(result.failed[0].id);
  EXPECT_EQ(result.failed[0].kind, core::BatchFailureKind::kNotFound);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_orders"), 2);

  // 1001 inputs exceed the limit of 1000 in both batch forms, and nothing more is stored.
  std::vector<core::CreatePurchaseOrder> too_many(1001, inputs[0]);
  EXPECT_EQ(error_text([&] { repo_.create_batch(too_many); }),
            "Validation error: Batch size 1001 exceeds maximum of 1000");
  EXPECT_EQ(error_text([&] { repo_.create_batch_atomic(too_many); }),
            "Validation error: Batch size 1001 exceeds maximum of 1000");
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_orders"), 2);

  const auto a = result.succeeded[0].id, b = result.succeeded[1].id;
  set_status(b, "sent");
  core::UpdatePurchaseOrder up;
  up.notes = "x";
  // The atomic update fails as a whole because of the unknown id, so a's notes stay unset. The
  // partial form applies a and reports the unknown id. A sent order can still be updated.
  EXPECT_EQ(error_text([&] {
              repo_.update_batch_atomic({{a, up}, {base::Uuid::new_v4(), up}});
            }),
            "Record not found");
  EXPECT_FALSE(repo_.get(a)->notes);
  auto updated = repo_.update_batch({{a, up}, {base::Uuid::new_v4(), up}});
  EXPECT_EQ(updated.success_count, 1u);
  EXPECT_TRUE(updated.failed[0].id);
  EXPECT_EQ(repo_.update_batch_atomic({{a, up}, {b, up}}).size(), 2u);

  // The atomic delete refuses both because b is no longer a draft. get_batch drops the repeated
  // and unknown ids, leaving two orders. The partial delete removes a and reports b with its id
  // text and the error.
  EXPECT_EQ(error_text([&] { repo_.delete_batch_atomic({a, b}); }),
            "Validation error: Can only delete draft purchase orders");
  EXPECT_EQ(repo_.get_batch({a, b, a, base::Uuid::new_v4()}).size(), 2u);
  auto deleted = repo_.delete_batch({a, b});
  EXPECT_EQ(deleted.succeeded, std::vector<base::Uuid>{a});
  EXPECT_EQ(deleted.failed[0].id, b.to_string());
  EXPECT_EQ(deleted.failed[0].error, "Validation error: Can only delete draft purchase orders");
  auto c = order(s.id, {line("1", "1")});
  // Deleting c atomically also removes its line, leaving no lines at all.
  repo_.delete_batch_atomic({c.id});
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_order_items"), 0);
  EXPECT_TRUE(repo_.get_batch({}).empty());
}

}  // namespace
}  // namespace veltrane::db
