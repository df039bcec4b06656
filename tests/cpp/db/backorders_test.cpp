/*
 * Tests the backorder repository on the in-memory store under the fixture's fixed clock. It covers
 * creation and quantity checks, updates, listing order, fulfilment, allocations and their expiry,
 * cancellation, summaries, and lenient reading of stored enum text. The helpers build a backorder
 * for a fresh order and customer, a fulfilment request, and a one-unit allocation with an optional
 * expiry. Several tests install SQLite triggers that abort, to check that multi-row changes roll
 * back together.
 */
#include "db/repos/backorders.h"

#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

class BackorderTest : public StoreTest {
 protected:
  // Shares db_ and clock_ with the fixture, so exec(), count() and text() see its writes.
  BackorderRepository repo_{db_.pool_handle(), clock_};

  // Each call invents a new order and customer id; leaving priority empty lets the repository
  // apply its default, Normal.
  core::Backorder make(const char* quantity, std::optional<core::BackorderPriority> priority = {},
                       std::string sku = "SKU") {
    core::CreateBackorder in;
    in.order_id = base::Uuid::new_v4();
    in.customer_id = base::Uuid::new_v4();
    in.sku = std::move(sku);
    in.quantity = dec(quantity);
    in.priority = priority;
    return repo_.create(in);
  }
  core::FulfillBackorder serve(const core::Backorder& b, const char* quantity) {
    core::FulfillBackorder f;
    f.backorder_id = b.id;
    f.quantity = dec(quantity);
    return f;
  }
  // Always reserves one unit; without an expiry, expire_allocations() never expires the
  // reservation.
  core::AllocateBackorder allot(const core::Backorder& b,
                                std::optional<base::Timestamp> expires = {}) {
    core::AllocateBackorder a;
    a.backorder_id = b.id;
    a.quantity = dec("1");
    a.expires_at = expires;
    return a;
  }
};

TEST_F(BackorderTest, CreateStoresAPendingBackorder) {
  auto b = make("2.50");
  EXPECT_EQ(b.status, core::BackorderStatus::kPending);
  EXPECT_EQ(b.priority, core::BackorderPriority::kNormal);
  EXPECT_EQ(b.quantity_ordered.to_string(), "2.50");
  EXPECT_EQ(b.quantity_remaining.to_string(), "2.50");
  EXPECT_EQ(b.quantity_fulfilled.to_string(), "0");
  // "BO-", the creation date as YYYYMMDD and a dash make 12 characters, followed by 12 more, 24 in
  // all.
  EXPECT_EQ(b.backorder_number.size(), 24u);
  EXPECT_EQ(b.backorder_number.substr(0, 12), "BO-20250301-");
  EXPECT_EQ(b.created_at, clock_.now());
  EXPECT_TRUE(repo_.get_by_number(b.backorder_number));
  std::string lower = b.backorder_number;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  // Lookup by number is case-sensitive.
  EXPECT_FALSE(repo_.get_by_number(lower));
  EXPECT_FALSE(repo_.get(base::Uuid::new_v4()));
}

TEST_F(BackorderTest, CreateRefusesAQuantityNotAboveZero) {
  // Zero in any spelling, including "-0", and negative quantities are refused before anything is
  // stored.
  for (const char* quantity : {"0", "0.00", "-0", "-1.5"}) {
    EXPECT_EQ(error_text([&] { make(quantity); }),
              "Validation error: Quantity must be greater than zero")
        << quantity;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM backorders"), 0);
  // The stored quantity keeps the scale it was given.
  EXPECT_EQ(make("0.01").quantity_remaining.to_string(), "0.01");
}

TEST_F(BackorderTest, UpdateKeepsAbsentFieldsAndTheTriggerStampsTheTime) {
  auto b = make("1");
  core::UpdateBackorder u;
  u.notes = "call first";
  u.expected_date = ts("2025-04-01T00:00:00Z");
  repo_.update(b.id, u);
  // An empty update leaves every field as it was.
  auto again = repo_.update(b.id, {});
  EXPECT_EQ(again.notes, "call first");
  EXPECT_EQ(again.expected_date, ts("2025-04-01T00:00:00Z"));
  EXPECT_EQ(again.status, core::BackorderStatus::kPending);
  const std::string stored = text("SELECT updated_at FROM backorders");
  EXPECT_EQ(stored.back(), 'Z');
  // updated_at is stamped by a trigger as 24-character text ending in Z, a length that fits ISO
  // 8601 with milliseconds.
  EXPECT_EQ(stored.size(), 24u);
  EXPECT_EQ(error_text([&] { repo_.update(base::Uuid::new_v4(), {}); }), "Record not found");
}

TEST_F(BackorderTest, ListIsInPriorityOrder) {
  // The one-second steps give distinct creation times, so ties within a priority can be ordered by
  // age.
  make("1", core::BackorderPriority::kLow);
  clock_.advance_seconds(1);
  auto n1 = make("1");
  clock_.advance_seconds(1);
  make("1", core::BackorderPriority::kCritical);
  clock_.advance_seconds(1);
  make("1", core::BackorderPriority::kHigh, "OTHER");
  clock_.advance_seconds(1);
  make("1");
  auto all = repo_.list({});
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0].priority, core::BackorderPriority::kCritical);
  EXPECT_EQ(all[1].priority, core::BackorderPriority::kHigh);
  // Critical, then High, then the two Normal ones oldest first, then Low.
  EXPECT_EQ(all[2].id, n1.id);
  EXPECT_EQ(all[4].priority, core::BackorderPriority::kLow);
  core::BackorderFilter f;
  f.limit = 0;
  // A limit of zero returns no rows.
  EXPECT_TRUE(repo_.list(f).empty());
  EXPECT_EQ(repo_.for_sku("OTHER").size(), 1u);
  EXPECT_EQ(repo_.for_order(n1.order_id).size(), 1u);
}

TEST_F(BackorderTest, FulfilmentMovesQuantitiesAndStatus) {
  auto b = make("5.00");
  EXPECT_EQ(error_text([&] { repo_.fulfill(serve(b, "0")); }),
            "Validation error: Fulfillment quantity must be greater than zero");
  // The message quotes both quantities as stored or given, 5.5 and 5.00.
  EXPECT_EQ(error_text([&] { repo_.fulfill(serve(b, "5.5")); }),
            "Validation error: Cannot fulfill 5.5 - only 5.00 remaining");
  auto part = repo_.fulfill(serve(b, "2"));
  EXPECT_EQ(part.status, core::BackorderStatus::kPartiallyFulfilled);
  // Remaining keeps the stored scale (5.00 - 2 = 3.00), while fulfilled shows the requested 2.
  EXPECT_EQ(part.quantity_remaining.to_string(), "3.00");
  EXPECT_EQ(part.quantity_fulfilled.to_string(), "2");
  clock_.advance_seconds(5);
  auto full = repo_.fulfill(serve(b, "3"));
  EXPECT_EQ(full.status, core::BackorderStatus::kFulfilled);
  // A fulfilled backorder refuses further fulfilment.
  EXPECT_EQ(error_text([&] { repo_.fulfill(serve(b, "1")); }),
            "Validation error: Backorder cannot be fulfilled");
  auto history = repo_.get_fulfillments(b.id);
  ASSERT_EQ(history.size(), 2u);
  // History is oldest first, and the source type defaults to inventory.
  EXPECT_EQ(history[0].quantity.to_string(), "2");
  EXPECT_EQ(history[0].source_type, core::FulfillmentSourceType::kInventory);
  auto missing = serve(b, "1");
  missing.backorder_id = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] { repo_.fulfill(missing); }), "Record not found");
}

TEST_F(BackorderTest, CancelReleasesReservedAllocationsOnly) {
  auto b = make("4");
  // A cancelled backorder can no longer be fulfilled.
  EXPECT_EQ(error_text([&] { repo_.fulfill(serve(repo_.cancel(b.id), "1")); }),
            "Validation error: Backorder cannot be fulfilled");
  auto c = make("4");
  auto kept = repo_.allocate(allot(c));
  auto freed = repo_.allocate(allot(c));
  repo_.confirm_allocation(kept.id);
  repo_.fulfill(serve(c, "4"));
  // Cancelling after full fulfilment is allowed; the confirmed allocation stays confirmed and only
  // the one still reserved is released.
  auto cancelled = repo_.cancel(c.id);
  EXPECT_EQ(cancelled.status, core::BackorderStatus::kCancelled);
  EXPECT_EQ(
      text("SELECT status FROM backorder_allocations WHERE id = '" + kept.id.to_string() + "'"),
      "confirmed");
  EXPECT_EQ(
      text("SELECT status FROM backorder_allocations WHERE id = '" + freed.id.to_string() + "'"),
      "released");
  EXPECT_EQ(error_text([&] { repo_.cancel(base::Uuid::new_v4()); }), "Record not found");
}

TEST_F(BackorderTest, CancelAndAllocateAreAllOrNothing) {
  auto b = make("3");
  repo_.allocate(allot(b));
  // The trigger makes the release of the reserved allocation fail inside cancel().
  exec(
      "CREATE TRIGGER block_release BEFORE UPDATE ON backorder_allocations BEGIN "
      "SELECT RAISE(ABORT, 'blocked'); END;");
  EXPECT_NE(error_text([&] { repo_.cancel(b.id); }).find("blocked"), std::string::npos);
  // The status change was rolled back together with the failed release.
  EXPECT_EQ(repo_.get(b.id)->status, core::BackorderStatus::kAllocated);
  exec("DROP TRIGGER block_release");

  auto c = make("1");
  exec(
      "CREATE TRIGGER block_status BEFORE UPDATE OF status ON backorders BEGIN "
      "SELECT RAISE(ABORT, 'blocked'); END;");
  // Allocation fails on the status update, and no allocation row remains.
  EXPECT_NE(error_text([&] { repo_.allocate(allot(c)); }).find("blocked"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM backorder_allocations WHERE backorder_id = '" +
                  c.id.to_string() + "'"),
            0);
  EXPECT_EQ(repo_.get(c.id)->status, core::BackorderStatus::kPending);
}

TEST_F(BackorderTest, Allocations) {
  auto b = make("2");
  auto a = repo_.allocate(allot(b));
  EXPECT_EQ(a.sku, "SKU");
  EXPECT_EQ(a.status, core::AllocationStatus::kReserved);
  // The first allocation moves the backorder to Allocated.
  EXPECT_EQ(repo_.get(b.id)->status, core::BackorderStatus::kAllocated);
  repo_.allocate(allot(b));
  EXPECT_EQ(repo_.get_allocations(b.id).size(), 2u);
  repo_.confirm_allocation(a.id);
  // After confirming, get_allocations() shows only the allocation still reserved.
  EXPECT_EQ(repo_.get_allocations(b.id).size(), 1u);
  EXPECT_EQ(repo_.release_allocation(a.id).status, core::AllocationStatus::kReleased);
  EXPECT_EQ(error_text([&] { repo_.release_allocation(base::Uuid::new_v4()); }),
            "Record not found");
  auto missing = allot(b);
  missing.backorder_id = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] { repo_.allocate(missing); }), "Record not found");

  auto e = make("1");
  // Now is 10:00, so the expiries are one second past, a day ahead, none, and a confirmed
  // allocation already past.
  repo_.allocate(allot(e, ts("2025-03-01T09:59:59Z")));
  repo_.allocate(allot(e, ts("2025-03-02T10:00:00Z")));
  repo_.allocate(allot(e));
  auto confirmed = repo_.allocate(allot(e, ts("2025-03-01T09:00:00Z")));
  repo_.confirm_allocation(confirmed.id);
  // Only the reserved allocation past its expiry expires; the confirmed one does not.
  EXPECT_EQ(repo_.expire_allocations(), 1u);
  EXPECT_TRUE(repo_.scan_pending_for_sku("SKU").empty());
}

TEST_F(BackorderTest, SummariesCountOnlyOpenBackorders) {
  auto empty = repo_.get_summary();
  EXPECT_EQ(empty.total_backorders, 0);
  EXPECT_TRUE(empty.total_quantity.is_zero());
  EXPECT_FALSE(repo_.get_sku_summary("SKU"));

  // After these steps a is pending, critical and overdue, since its expected date precedes now,
  // and b is allocated. c is fulfilled and d cancelled, so neither counts as open.
  auto a = make("3", core::BackorderPriority::kCritical);
  core::UpdateBackorder late;
  late.expected_date = ts("2025-02-28T10:00:00Z");
  repo_.update(a.id, late);
  auto b = make("2.5");
  repo_.allocate(allot(b));
  auto c = make("1", core::BackorderPriority::kCritical);
  repo_.fulfill(serve(c, "1"));
  auto d = make("7");
  repo_.cancel(d.id);

  auto s = repo_.get_summary();
  EXPECT_EQ(s.total_backorders, 2);
  EXPECT_EQ(s.pending_count, 1);
  EXPECT_EQ(s.allocated_count, 1);
  // c was also critical but is fulfilled.
  EXPECT_EQ(s.critical_count, 1);
  EXPECT_EQ(s.overdue_count, 1);
  // 3 from a plus 2.5 from b.
  EXPECT_EQ(s.total_quantity.to_string(), "5.5");
  EXPECT_EQ(repo_.count_pending(), 1);
  auto overdue = repo_.get_overdue();
  ASSERT_EQ(overdue.size(), 1u);
  EXPECT_EQ(overdue[0].id, a.id);

  auto sku = repo_.get_sku_summary("SKU");
  ASSERT_TRUE(sku);
  EXPECT_EQ(sku->backorder_count, 2);
  EXPECT_EQ(sku->earliest_expected, ts("2025-02-28T10:00:00Z"));
  EXPECT_EQ(sku->oldest_date, a.created_at);
  // SKU lookup is case-sensitive.
  EXPECT_FALSE(repo_.get_sku_summary("sku"));
}

TEST_F(BackorderTest, StoredTextsReadLeniently) {
  auto b = make("1");
  // Status is matched after trimming and ignoring case, and priority ignoring case.
  exec("UPDATE backorders SET status = ' Ready_To_Ship ', priority = 'HIGH'");
  auto read = repo_.get(b.id);
  EXPECT_EQ(read->status, core::BackorderStatus::kReadyToShip);
  EXPECT_EQ(read->priority, core::BackorderPriority::kHigh);
  // Priority is not trimmed, so a leading space fails.
  exec("UPDATE backorders SET priority = ' high'");
  EXPECT_NE(error_text([&] { repo_.get(b.id); })
                .find("Invalid veltrane_core::models::backorder::BackorderPriority for "
                      "backorder.priority: ' high' - Matching variant not found"),
            std::string::npos);
  // An unknown status fails with its own message.
  exec("UPDATE backorders SET priority = 'low', status = 'lost'");
  EXPECT_NE(error_text([&] { repo_.get(b.id); }).find("Unknown backorder status: lost"),
            std::string::npos);
}

}  // namespace
}  // namespace veltrane::db
