/*
 * Tests InventoryRepository against the StoreTest fixture. It covers item creation with an opening
 * receipt, and per-location balances of on-hand, allocated and available quantity with a version
 * counter. It also covers adjustments recorded as transactions, reservations that move quantity
 * between available and allocated and expire by the clock, listing and the reorder report, and
 * single, per-item and all-or-nothing batch calls. The helpers build requests with fixed reason
 * and reference values. balance() reads one item's row at a location, location 1 by default, and
 * add_location() inserts extra locations with SQL. Decimals are compared as text, so their scale
 * is part of each expectation.
 */
#include "db/repos/inventory.h"

#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::CommerceError;

class InventoryTest : public StoreTest {
 protected:
  InventoryRepository repo_{db_.pool_handle(), clock_};

  // With no initial quantity, initial_quantity is left unset, so the item gets a zero balance and
  // no transaction.
  core::InventoryItem item(const std::string& sku, const char* initial = nullptr) {
    core::CreateInventoryItem in;
    in.sku = sku;
    in.name = "Item " + sku;
    if (initial) in.initial_quantity = dec(initial);
    return repo_.create_item(in);
  }
  // An unset location means the default, which tests then read as location 1.
  core::AdjustInventory adjustment(const std::string& sku, const char* quantity,
                                   std::optional<int32_t> location = std::nullopt) {
    core::AdjustInventory a;
    a.sku = sku;
    a.reason = "count";
    a.quantity = dec(quantity);
    a.location_id = location;
    return a;
  }
  // Every hold uses reference 'order'/'ref-1'. Leaving expires_in unset gives a hold with no
  // expiry.
  core::ReserveInventory hold(const std::string& sku, const char* quantity,
                              std::optional<int64_t> expires_in = std::nullopt) {
    core::ReserveInventory r;
    r.sku = sku;
    r.quantity = dec(quantity);
    r.reference_type = "order";
    r.reference_id = "ref-1";
    r.expires_in_seconds = expires_in;
    return r;
  }
  // Finds the item by SKU, then reads its balance row at the given location.
  core::InventoryBalance balance(const std::string& sku, int32_t location = 1) {
    auto i = repo_.get_item_by_sku(sku);
    EXPECT_TRUE(i);
    auto b = repo_.get_balance(i->id, location);
    EXPECT_TRUE(b);
    return *b;
  }
  // Inserts the location row with SQL. Its code is 'L' followed by the id, so each new location
  // gets a distinct code.
  void add_location(int id) {
    exec("INSERT INTO inventory_locations (id, name, code) VALUES (" + std::to_string(id) +
         ", 'Annex', 'L" + std::to_string(id) + "')");
  }
};

TEST_F(InventoryTest, DefaultLocationIsSeeded) {
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_locations"), 1);
  // Location 1 exists before any test adds one.
  EXPECT_EQ(text("SELECT name || '/' || code FROM inventory_locations WHERE id = 1"),
            "Default Warehouse/DEFAULT");
}

TEST_F(InventoryTest, CreateWritesBalanceAndOpeningReceipt) {
  auto plain = item("PLAIN");
  EXPECT_TRUE(plain.is_active);
  EXPECT_EQ(plain.unit_of_measure, "EA");
  EXPECT_EQ(plain.created_at, clock_.now());
  // An item created without an initial quantity still gets a balance row of zeros, but no
  // transaction.
  EXPECT_EQ(text("SELECT quantity_on_hand || '/' || quantity_allocated || '/' || "
                 "quantity_available FROM inventory_balances"),
            "0/0/0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_transactions"), 0);

  auto stocked = item("STOCKED", "5.50");
  // An initial quantity is recorded as a receipt with reason 'Initial stock' and keeps the given
  // scale '5.50'.
  auto moves = repo_.list_transactions(stocked.id, 10);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].transaction_type, core::TransactionType::kReceipt);
  EXPECT_EQ(moves[0].quantity.to_string(), "5.50");
  EXPECT_EQ(moves[0].reason, "Initial stock");
  EXPECT_EQ(balance("STOCKED").quantity_available.to_string(), "5.50");
}

TEST_F(InventoryTest, CreateRefusesBadAndDuplicateSkus) {
  item("SKU-1");
  // A SKU of only spaces is refused as empty, 101 characters go over the limit of 100, a space is
  // an illegal character, and an existing SKU is reported as a duplicate. None of these adds an
  // item.
  const std::pair<std::string, std::string> cases[] = {
      {"   ", "Validation error: SKU cannot be empty"},
      {std::string(101, 'A'), "Validation error: SKU cannot exceed 100 characters"},
      {"TS RED",
       "Validation error: SKU can only contain alphanumeric characters, hyphens, and underscores"},
      {"SKU-1", "Duplicate SKU: SKU-1"},
  };
  for (const auto& [sku, message] : cases) {
    EXPECT_EQ(error_text([&] { item(sku); }), message) << sku;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_items"), 1);
  // Letter case makes another item.
  EXPECT_NO_THROW(item("sku-1"));
}

TEST_F(InventoryTest, StockSumsLocationsExactly) {
  item("W", "2.5");
  // A second location holding 0.25 adds to the 2.5 at location 1, for a total of 2.75, with the
  // default location listed first.
  add_location(2);
  repo_.adjust(adjustment("W", "0.25", 2));
  auto stock = repo_.get_stock("W");
  ASSERT_TRUE(stock);
  ASSERT_EQ(stock->locations.size(), 2u);
  EXPECT_EQ(stock->total_on_hand.to_string(), "2.75");
  EXPECT_EQ(stock->total_available.to_string(), "2.75");
  EXPECT_EQ(stock->locations[0].location_name, "Default Warehouse");
  // SKU lookup is case-sensitive, and a location with no balance row has no balance.
  EXPECT_FALSE(repo_.get_stock("w"));
  EXPECT_FALSE(repo_.get_balance(stock ? repo_.get_item_by_sku("W")->id : 0, 9));
}

TEST_F(InventoryTest, AdjustmentsKeepAvailableAndJournal) {
  item("A", "10");
  // Holding 4 leaves 6 of the 10 available, so in later checks available stays 4 below on hand.
  repo_.reserve(hold("A", "4"));
  const int32_t v = balance("A").version;

  // A positive adjustment is a receipt: on hand goes 10 + 5 = 15, available 6 + 5 = 11, and the
  // version goes up by one.
  auto added = repo_.adjust(adjustment("A", "5"));
  EXPECT_EQ(added.transaction_type, core::TransactionType::kReceipt);
  auto b = balance("A");
  EXPECT_EQ(b.quantity_on_hand.to_string(), "15");
  EXPECT_EQ(b.quantity_available.to_string(), "11");
  EXPECT_EQ(b.version, v + 1);

  // A negative adjustment is recorded as an adjustment. Removing 11 leaves 4 on hand, all of it
  // allocated, and 0 available.
  auto removed = repo_.adjust(adjustment("A", "-11"));
  EXPECT_EQ(removed.transaction_type, core::TransactionType::kAdjustment);
  EXPECT_EQ(removed.quantity.to_string(), "-11");
  EXPECT_EQ(balance("A").quantity_available.to_string(), "0");

  // -1 fits within the 4 on hand but not the 0 available, and the error reports 0. -5 goes over
  // the 4 on hand, and the error reports 4. So the on-hand check comes first, and both limits
  // apply.
  EXPECT_EQ(error_text([&] { repo_.adjust(adjustment("A", "-1")); }),
            "Insufficient stock for SKU A: requested 1, available 0");
  EXPECT_EQ(error_text([&] { repo_.adjust(adjustment("A", "-5")); }),
            "Insufficient stock for SKU A: requested 5, available 4");
  // Refused adjustments write nothing. Only the opening receipt and the two adjustments are
  // listed, newest first.
  auto moves = repo_.list_transactions(repo_.get_item_by_sku("A")->id, 10);
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[0].quantity.to_string(), "-11");
  EXPECT_EQ(moves[0].reason, "count");
  // Adjustments carry no reference type.
  EXPECT_FALSE(moves[0].reference_type);
}

TEST_F(InventoryTest, AdjustmentRefusals) {
  item("A", "1");
  // Zero is refused in any written form, including '-0'.
  for (const char* zero : {"0", "0.00", "-0"}) {
    EXPECT_EQ(error_text([&] { repo_.adjust(adjustment("A", zero)); }),
              "Validation error: Adjustment quantity cannot be zero");
  }
  // The SKU is judged before the quantity.
  EXPECT_EQ(error_text([&] { repo_.adjust(adjustment("", "0")); }),
            "Validation error: SKU cannot be empty");
  // An unknown SKU is reported as a missing item, not as a validation error.
  EXPECT_EQ(error_text([&] { repo_.adjust(adjustment("NOPE", "1")); }),
            "Inventory item not found: NOPE");
}

TEST_F(InventoryTest, AdjustingANewLocationCreatesItsBalance) {
  item("A");
  add_location(2);
  // A removal at a location with no balance row sees 0 available and creates no row.
  EXPECT_EQ(error_text([&] { repo_.adjust(adjustment("A", "-3", 2)); }),
            "Insufficient stock for SKU A: requested 3, available 0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_balances WHERE location_id = 2"), 0);
  // Adding 3 there creates the balance row, and its version already reads 2 after this one
  // adjustment.
  repo_.adjust(adjustment("A", "3", 2));
  auto b = balance("A", 2);
  EXPECT_EQ(b.quantity_on_hand.to_string(), "3");
  EXPECT_EQ(b.version, 2);
  // A location without a row is refused when the transaction commits.
  EXPECT_EQ(error_text([&] { repo_.adjust(adjustment("A", "1", 7)); }),
            "Validation error: FOREIGN KEY constraint failed");
}

TEST_F(InventoryTest, ReservingMovesAvailableToAllocated) {
  item("R", "10");
  // 10.5 is more than the 10 available, zero is refused as not positive, and a lower-case SKU is
  // not found.
  EXPECT_EQ(error_text([&] { repo_.reserve(hold("R", "10.5")); }),
            "Insufficient stock for SKU R: requested 10.5, available 10");
  EXPECT_EQ(error_text([&] { repo_.reserve(hold("R", "0")); }),
            "Validation error: Quantity must be greater than zero");
  EXPECT_EQ(error_text([&] { repo_.reserve(hold("r", "1")); }), "Inventory item not found: r");
  const int32_t v = balance("R").version;
  // Equality is enough.
  auto r = repo_.reserve(hold("R", "10"));
  EXPECT_EQ(r.status, core::ReservationStatus::kPending);
  // With no expires_in the hold is pending and has no expiry.
  EXPECT_FALSE(r.expires_at);
  auto b = balance("R");
  EXPECT_EQ(b.quantity_allocated.to_string(), "10");
  EXPECT_EQ(b.quantity_available.to_string(), "0");
  // Reserving all 10 moves them to allocated and raises the version once.
  EXPECT_EQ(b.version, v + 1);
  auto stored = repo_.get_reservation(r.id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->reference_id, "ref-1");
  EXPECT_EQ(stored->created_at, clock_.now());
}

TEST_F(InventoryTest, ExpiredHoldsAreSweptByTheNextReserve) {
  item("E", "10");
  // A 60-second hold gets a fixed expiry instant taken from the fixture clock.
  auto old = repo_.reserve(hold("E", "4", 60));
  EXPECT_EQ(*old.expires_at, ts("2025-03-01T10:01:00Z"));
  const int32_t v = balance("E").version;
  clock_.advance_seconds(61);
  // Reading never expires anything.
  EXPECT_EQ(repo_.get_reservation(old.id)->status, core::ReservationStatus::kPending);
  // Reserving 8 is more than the 6 left while the old 4 is held. It succeeds only because the
  // lapsed hold is first expired and its 4 given back. That is two balance writes, hence v + 2.
  repo_.reserve(hold("E", "8"));
  EXPECT_EQ(repo_.get_reservation(old.id)->status, core::ReservationStatus::kExpired);
  auto b = balance("E");
  EXPECT_EQ(b.quantity_allocated.to_string(), "8");
  EXPECT_EQ(b.quantity_available.to_string(), "2");
  EXPECT_EQ(b.version, v + 2);
}

TEST_F(InventoryTest, ReleaseAndConfirm) {
  item("C", "10");
  auto a = repo_.reserve(hold("C", "2.50"));
  // Release gives the 2.50 back and marks the hold released. Available goes 10 - 2.50 = 7.50 and
  // back to '10.00', keeping the larger scale.
  repo_.release_reservation(a.id);
  repo_.release_reservation(a.id);  // a final reservation is left alone
  EXPECT_EQ(repo_.get_reservation(a.id)->status, core::ReservationStatus::kReleased);
  EXPECT_EQ(balance("C").quantity_available.to_string(), "10.00");

  auto b = repo_.reserve(hold("C", "3"));
  const auto before = balance("C");
  // Confirming changes only the reservation status; the balance version and the allocated quantity
  // stay the same.
  repo_.confirm_reservation(b.id);
  const auto after = balance("C");
  EXPECT_EQ(repo_.get_reservation(b.id)->status, core::ReservationStatus::kConfirmed);
  EXPECT_EQ(after.version, before.version);
  EXPECT_EQ(after.quantity_allocated, before.quantity_allocated);
  repo_.release_reservation(b.id);  // a confirmed hold still gives its quantity back
  EXPECT_EQ(balance("C").quantity_available.to_string(), "10.00");
  repo_.confirm_reservation(b.id);  // released: nothing to do
  EXPECT_EQ(repo_.get_reservation(b.id)->status, core::ReservationStatus::kReleased);

  const base::Uuid missing = base::Uuid::new_v4();
  // For a missing id, both release and confirm throw an error naming the id, while get returns
  // nothing.
  EXPECT_EQ(error_text([&] { repo_.release_reservation(missing); }),
            "Inventory reservation not found: " + missing.to_string());
  EXPECT_EQ(error_text([&] { repo_.confirm_reservation(missing); }),
            "Inventory reservation not found: " + missing.to_string());
  EXPECT_FALSE(repo_.get_reservation(missing));
}

TEST_F(InventoryTest, ConfirmingAnExpiredHoldKeepsTheExpiry) {
  item("X", "6");
  // The two holds, 5 and 1, take all 6, and both lapse after 10 seconds.
  auto r = repo_.reserve(hold("X", "5", 10));
  auto s = repo_.reserve(hold("X", "1", 10));
  clock_.advance_seconds(11);
  // Confirming after the expiry is refused, but the expired status is still stored.
  EXPECT_EQ(error_text([&] { repo_.confirm_reservation(r.id); }),
            "Inventory reservation expired: " + r.id.to_string());
  EXPECT_EQ(repo_.get_reservation(r.id)->status, core::ReservationStatus::kExpired);
  // Releasing an active hold whose time passed expires it instead.
  repo_.release_reservation(s.id);
  EXPECT_EQ(repo_.get_reservation(s.id)->status, core::ReservationStatus::kExpired);
  // Both lapsed holds have given their quantity back, so available is 6 again.
  EXPECT_EQ(balance("X").quantity_available.to_string(), "6");
  EXPECT_EQ(error_text([&] { repo_.confirm_reservation(r.id); }),
            "Inventory reservation expired: " + r.id.to_string());
}

TEST_F(InventoryTest, GivingBackIsExactAndVersioned) {
  item("D", "10.00");
  // There are holds of 0.1, 0.2 and 1. Releasing the 1 leaves allocated at 0.3 and available at
  // 10.00 - 0.3 = '9.70'.
  auto lapsing = repo_.reserve(hold("D", "0.1", 10));
  auto plain = repo_.reserve(hold("D", "0.2"));
  auto spare = repo_.reserve(hold("D", "1"));
  repo_.release_reservation(spare.id);
  auto b = balance("D");
  EXPECT_EQ(b.quantity_allocated.to_string(), "0.3");
  EXPECT_EQ(b.quantity_available.to_string(), "9.70");
  const int32_t v = b.version;

  // Numeric arithmetic on the stored texts would leave 0.09999999999999998 and 9.9.
  repo_.release_reservation(plain.id);
  b = balance("D");
  EXPECT_EQ(b.quantity_allocated.to_string(), "0.1");
  EXPECT_EQ(b.quantity_available.to_string(), "9.90");
  EXPECT_EQ(b.version, v + 1);

  clock_.advance_seconds(11);
  // Confirming the lapsed 0.1 hold expires it and gives its quantity back: allocated 0.1 - 0.1 =
  // '0.0', available '10.00', and the version rises by one more.
  EXPECT_EQ(error_text([&] { repo_.confirm_reservation(lapsing.id); }),
            "Inventory reservation expired: " + lapsing.id.to_string());
  b = balance("D");
  EXPECT_EQ(b.quantity_allocated.to_string(), "0.0");
  EXPECT_EQ(b.quantity_available.to_string(), "10.00");
  EXPECT_EQ(b.version, v + 2);

  // A stored quantity that is not a decimal fails the release instead of counting as 0.
  auto held = repo_.reserve(hold("D", "2"));
  exec("UPDATE inventory_balances SET quantity_allocated = 'lots'");
  // The release fails as a database error and nothing is kept: the hold stays pending and the bad
  // text stays in place.
  EXPECT_EQ(error_of([&] { repo_.release_reservation(held.id); }).kind(),
            CommerceError::Kind::kDatabaseError);
  EXPECT_EQ(repo_.get_reservation(held.id)->status, core::ReservationStatus::kPending);
  EXPECT_EQ(text("SELECT quantity_allocated FROM inventory_balances"), "lots");
}

TEST_F(InventoryTest, OnlyPendingConfirmsAndOnlyPendingOrConfirmedReleases) {
  item("G", "5");
  auto r = repo_.reserve(hold("G", "2"));
  const auto before = balance("G");
  // A status of 'allocated' is neither pending nor confirmed, so confirm and release change
  // nothing. The status, the version and the available 5 - 2 = 3 all stay as they were.
  exec("UPDATE inventory_reservations SET status = 'allocated'");
  repo_.confirm_reservation(r.id);
  repo_.release_reservation(r.id);
  EXPECT_EQ(repo_.get_reservation(r.id)->status, core::ReservationStatus::kAllocated);
  const auto after = balance("G");
  EXPECT_EQ(after.version, before.version);
  EXPECT_EQ(after.quantity_available.to_string(), "3");

  // A released hold stays released whatever is asked of it, and gives nothing back again.
  exec("UPDATE inventory_reservations SET status = 'confirmed'");
  // From 'confirmed', the first release gives back 2 and raises the version once. The confirm and
  // release that follow add nothing, so available is 5 and the version is only one higher.
  repo_.release_reservation(r.id);
  repo_.confirm_reservation(r.id);
  repo_.release_reservation(r.id);
  EXPECT_EQ(repo_.get_reservation(r.id)->status, core::ReservationStatus::kReleased);
  EXPECT_EQ(balance("G").quantity_available.to_string(), "5");
  EXPECT_EQ(balance("G").version, before.version + 1);
}

TEST_F(InventoryTest, StoredStatusesAreReadLeniently) {
  item("S", "5");
  auto r = repo_.reserve(hold("S", "1"));
  // Stored status text is matched without regard to case, and 'CANCELED' is read as cancelled.
  // Release on that hold does not throw, but an unknown word such as 'held' fails as a database
  // error.
  exec("UPDATE inventory_reservations SET status = 'CANCELED'");
  EXPECT_EQ(repo_.get_reservation(r.id)->status, core::ReservationStatus::kCancelled);
  repo_.release_reservation(r.id);
  exec("UPDATE inventory_reservations SET status = 'held'");
  EXPECT_EQ(
      error_text([&] { repo_.release_reservation(r.id); }),
      "Database error: Invalid inventory_reservation.status 'held': Matching variant not found");
}

TEST_F(InventoryTest, ReservationsForAReference) {
  item("F", "5");
  // Two order holds one second apart and one cart hold share the same reference id. Only the two
  // order holds match, oldest first.
  repo_.reserve(hold("F", "1"));
  clock_.advance_seconds(1);
  auto second = hold("F", "2");
  repo_.reserve(second);
  auto other = hold("F", "1");
  other.reference_type = "cart";
  repo_.reserve(other);
  auto found = repo_.get_reservations_for_reference("order", "ref-1");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].quantity.to_string(), "1");
  EXPECT_EQ(found[1].quantity.to_string(), "2");
  EXPECT_TRUE(repo_.get_reservations_for_reference("order", "none").empty());
}

TEST_F(InventoryTest, ListingEscapesTheSkuFilter) {
  // The SKUs are chosen so that a LIKE wildcard '_' would also match 'AB1', and 'XABCX' contains
  // 'ABC'.
  item("AB1");
  item("A_1");
  item("XABCX");
  core::InventoryFilter f;
  // '_' is taken literally, so only 'A_1' matches.
  f.sku = "A_1";
  auto found = repo_.list_items(f);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].sku, "A_1");
  // 'abc' finds 'XABCX', so the SKU filter is a substring match that ignores case.
  f.sku = "abc";
  EXPECT_EQ(repo_.list_items(f).size(), 1u);
  // '%', a backslash and 'A%1' match nothing, so wildcard and escape characters are treated as
  // plain text.
  for (const char* wild : {"%", "\\", "A%1"}) {
    f.sku = wild;
    EXPECT_TRUE(repo_.list_items(f).empty()) << wild;
  }
  f = {};
  // A limit of 0 returns nothing; it does not mean 'no limit'.
  f.limit = 0;
  EXPECT_TRUE(repo_.list_items(f).empty());
  f = {};
  auto all = repo_.list_items(f);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].sku, "AB1");
  EXPECT_EQ(all[1].sku, "A_1");
  // No item is inactive, so filtering for inactive items finds none.
  f.is_active = false;
  EXPECT_TRUE(repo_.list_items(f).empty());
}

TEST_F(InventoryTest, ReorderReport) {
  // LOW starts at 9.99, below its reorder point of 10. EVEN starts at exactly 10.00 and is not
  // reported, so only quantities strictly below the point count.
  core::CreateInventoryItem in;
  in.sku = "LOW";
  in.name = "Low";
  in.initial_quantity = dec("9.99");
  in.reorder_point = dec("10");
  repo_.create_item(in);
  in.sku = "EVEN";
  in.initial_quantity = dec("10");
  in.reorder_point = dec("10.00");
  repo_.create_item(in);
  add_location(2);
  // LOW is still reported after 50 more arrive at location 2, so the check is not made on the
  // 59.99 total, though the report still sums both locations.
  repo_.adjust(adjustment("LOW", "50", 2));
  auto report = repo_.list_below_reorder_point();
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].sku, "LOW");
  EXPECT_EQ(report[0].locations.size(), 2u);
  EXPECT_EQ(report[0].total_on_hand.to_string(), "59.99");
  // Inactive items drop out of the report.
  exec("UPDATE inventory_items SET is_active = 0");
  EXPECT_TRUE(repo_.list_below_reorder_point().empty());
}

TEST_F(InventoryTest, RecordedTransactionsReadBack) {
  auto i = item("T");
  core::InventoryTransaction t;
  t.item_id = i.id;
  t.transaction_type = core::TransactionType::kCycleCount;
  t.quantity = dec("-3");
  // An empty created_by reads back as empty, not as missing.
  t.created_by = "";
  t.created_at = ts("2025-01-01T00:00:00Z");
  auto first = repo_.record_transaction(t);
  // Recording the same transaction twice gives two rows with rising ids.
  auto second = repo_.record_transaction(t);
  EXPECT_GT(second.id, first.id);
  // A limit of 2 returns both rows, and a limit of 0 returns none.
  auto listed = repo_.list_transactions(i.id, 2);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].transaction_type, core::TransactionType::kCycleCount);
  EXPECT_EQ(listed[0].quantity.to_string(), "-3");
  EXPECT_EQ(listed[0].created_by, "");
  EXPECT_FALSE(listed[0].reason);
  EXPECT_TRUE(repo_.list_transactions(i.id, 0).empty());
  // Upper-case 'RECEIPT' is read as kReceipt, but an unknown 'sale' fails the whole list with a
  // message naming the column and the value.
  exec("UPDATE inventory_transactions SET transaction_type = 'RECEIPT' WHERE id = " +
       std::to_string(first.id));
  EXPECT_EQ(repo_.list_transactions(i.id, 5).back().transaction_type,
            core::TransactionType::kReceipt);
  exec("UPDATE inventory_transactions SET transaction_type = 'sale'");
  EXPECT_NE(
      error_text([&] { repo_.list_transactions(i.id, 5); })
          .find("Invalid veltrane_core::models::inventory::TransactionType for "
                "inventory_transaction.transaction_type: 'sale' - Matching variant not found"),
      std::string::npos);
  // There is no item 999, so the foreign key refuses the row, and the failure is reported as a
  // validation error.
  t.item_id = 999;
  EXPECT_EQ(error_text([&] { repo_.record_transaction(t); }),
            "Validation error: FOREIGN KEY constraint failed");
}

TEST_F(InventoryTest, BatchSizeLimit) {
  // 1001 entries are over the 1000 limit of each batch call. The size is checked before any entry,
  // since these entries are empty.
  std::vector<core::CreateInventoryItem> many(1001);
  EXPECT_EQ(error_text([&] { repo_.batch_create_items(many); }),
            "Validation error: Batch size 1001 exceeds maximum of 1000");
  EXPECT_EQ(
      error_text([&] { repo_.batch_adjust_atomic(std::vector<core::AdjustInventory>(1001)); }),
      "Validation error: Batch size 1001 exceeds maximum of 1000");
  EXPECT_EQ(error_text([&] { repo_.batch_get_stock(std::vector<std::string>(1001)); }),
            "Validation error: Batch size 1001 exceeds maximum of 1000");
  many.resize(1000);
  for (size_t i = 0; i < many.size(); ++i) {
    many[i].sku = "B" + std::to_string(i);
    many[i].name = "n";
  }
  // Exactly 1000 entries are accepted, and an empty per-item batch succeeds with nothing done.
  EXPECT_EQ(repo_.batch_create_items_atomic(many).size(), 1000u);
  EXPECT_TRUE(repo_.batch_create_items({}).succeeded.empty());
}

TEST_F(InventoryTest, PerItemBatchesReportEachFailure) {
  item("DUP");
  std::vector<core::CreateInventoryItem> in(3);
  in[0].sku = "N1";
  in[1].sku = "DUP";
  in[2].sku = "N2";
  // A per-item batch carries on past failures. The duplicate at index 1 is reported with its kind
  // and message and no id, while N1 and N2 are created.
  auto created = repo_.batch_create_items(in);
  EXPECT_EQ(created.total, 3u);
  EXPECT_EQ(created.success_count, 2u);
  ASSERT_EQ(created.failed.size(), 1u);
  EXPECT_EQ(created.failed[0].index, 1u);
  EXPECT_FALSE(created.failed[0].id);
  EXPECT_EQ(created.failed[0].kind, core::BatchFailureKind::kConflict);
  EXPECT_EQ(created.failed[0].error, "Duplicate SKU: DUP");

  // For adjustments, the failure id is the SKU. The unknown 'GONE' fails on its own, and N2 still
  // gets its 2.
  auto adjusted =
      repo_.batch_adjust({adjustment("N1", "1"), adjustment("GONE", "1"), adjustment("N2", "2")});
  EXPECT_EQ(adjusted.success_count, 2u);
  ASSERT_EQ(adjusted.failed.size(), 1u);
  EXPECT_EQ(adjusted.failed[0].index, 1u);
  EXPECT_EQ(adjusted.failed[0].id, "GONE");
  EXPECT_EQ(adjusted.failed[0].kind, core::BatchFailureKind::kNotFound);
  EXPECT_EQ(balance("N2").quantity_on_hand.to_string(), "2");
}

TEST_F(InventoryTest, AtomicBatchesKeepAllOrNothing) {
  std::vector<core::CreateInventoryItem> in(2);
  in[0].sku = "SAME";
  in[1].sku = "SAME";
  // An all-or-nothing batch with the same SKU twice fails as a duplicate, and one with an illegal
  // SKU fails validation. Either way no item is left.
  EXPECT_EQ(error_text([&] { repo_.batch_create_items_atomic(in); }), "Duplicate SKU: SAME");
  in[1].sku = "has space";
  EXPECT_EQ(error_text([&] { repo_.batch_create_items_atomic(in); }),
            "Validation error: SKU can only contain alphanumeric characters, hyphens, and "
            "underscores");
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_items"), 0);

  item("P", "5");
  repo_.reserve(hold("P", "3"));
  // +1 raises on hand to 6 but available only to 3 while 3 are held, so -4 is refused against that
  // 3. The +1 is undone too, leaving 5 on hand.
  EXPECT_EQ(error_text([&] {
              repo_.batch_adjust_atomic({adjustment("P", "1"), adjustment("P", "-4")});
            }),
            "Insufficient stock for SKU P: requested 4, available 3");
  EXPECT_EQ(balance("P").quantity_on_hand.to_string(), "5");

  // On hand goes 5 + 1 - 3 = 3 and available 2 + 1 - 3 = 0, and both transactions share one
  // created_at.
  auto done = repo_.batch_adjust_atomic({adjustment("P", "1"), adjustment("P", "-3")});
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].created_at, done[1].created_at);
  auto b = balance("P");
  EXPECT_EQ(b.quantity_on_hand.to_string(), "3");
  EXPECT_EQ(b.quantity_available.to_string(), "0");
}

TEST_F(InventoryTest, BatchReads) {
  auto a = item("A", "2.5");
  item("B");
  add_location(2);
  repo_.adjust(adjustment("A", "1.25", 2));
  // B's balance rows are removed, so B exists but has no stock rows.
  exec(
      "DELETE FROM inventory_balances WHERE item_id = (SELECT id FROM inventory_items WHERE sku = "
      "'B')");
  // A repeated id comes back once, and an unknown id is left out.
  auto items = repo_.batch_get_items({a.id, a.id, 424242});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].sku, "A");
  // SKUs match exactly, so ' A' and 'missing' are left out. B, with no balance rows, still appears
  // with no locations and a zero total. A sums 2.5 + 1.25 = 3.75.
  auto levels = repo_.batch_get_stock({"A", "B", " A", "missing"});
  ASSERT_EQ(levels.size(), 2u);
  for (const auto& level : levels) {
    if (level.sku == "A") {
      EXPECT_EQ(level.locations.size(), 2u);
      EXPECT_EQ(level.total_on_hand.to_string(), "3.75");
    } else {
      EXPECT_TRUE(level.locations.empty());
      EXPECT_TRUE(level.total_on_hand.is_zero());
    }
  }
  EXPECT_TRUE(repo_.batch_get_items({}).empty());
}

}  // namespace
}  // namespace veltrane::db
