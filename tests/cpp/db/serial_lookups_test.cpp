/*
 * Tests the serial-number store's read paths. These are history filtering and paging, tracing a
 * serial to its product, lot and warranty, lookup, available stock, counts, batch create and
 * fetch, and the capped per-lot and per-customer lists. History rows are inserted straight into
 * the table with times counted in minutes after the fixed clock's ten o'clock, and `minutes_of`
 * turns the returned rows back into those minutes. Order and paging checks compare those minute
 * lists.
 */
#include <functional>

#include "db/repos/lots.h"
#include "db/repos/serials.h"
#include "db/repos/warranties.h"
#include "db/values.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::SerialEventType;
using core::SerialStatus;

class SerialLookupTest : public StoreTest {
 protected:
  SerialRepository repo_{db_.pool_handle(), clock_};

  // Every unit made here has the SKU CAM unless another is named.
  core::SerialNumber unit(const std::string& serial, const std::string& sku = "CAM") {
    core::CreateSerialNumber in;
    in.sku = sku;
    in.serial = serial;
    return repo_.create(in);
  }
  // A history row `minutes` after ten o'clock.
  void event(const core::SerialNumber& s, int minutes, const char* type = "serviced",
             const char* reference = "NULL") {
    // `reference` is pasted into the SQL unquoted, so callers pass either NULL or an
    // already-quoted literal such as "'shipment'". Both statuses are always 'available'.
    const auto at = *ts("2025-03-01T10:00:00Z").checked_add_seconds(minutes * 60);
    exec("INSERT INTO serial_history (id, serial_id, event_type, reference_type, from_status, "
         "to_status, created_at) VALUES ('" + base::Uuid::new_v4().to_string() + "', '" +
         s.id.to_string() + "', '" + type + "', " + reference + ", 'available', 'available', '" +
         datetime_to_rfc3339(at) + "')");
  }
  // Whole minutes after 10:00, so an event added with `event(s, 7)` comes back as 7.
  static std::vector<int> minutes_of(const std::vector<core::SerialHistory>& rows) {
    std::vector<int> out;
    for (const auto& r : rows) {
      out.push_back(static_cast<int>(
          (r.created_at.unix_seconds() - ts("2025-03-01T10:00:00Z").unix_seconds()) / 60));
    }
    return out;
  }
};

// The history row written by `create` is deleted, leaving exactly minutes 1 to 12. Minutes 4, 8
// and 12 are "sold", and minute 3 alone has reference "shipment".
TEST_F(SerialLookupTest, HistoryFiltersAndPages) {
  const auto s = unit("S-1");
  exec("DELETE FROM serial_history");
  for (int m = 1; m <= 12; ++m) event(s, m, m % 4 == 0 ? "sold" : "serviced",
                                      m == 3 ? "'shipment'" : "NULL");
  // Rows come newest first, so minute 12 leads. Offset 2 with limit 3 then gives 10, 9 and 8.
  EXPECT_EQ(minutes_of(repo_.get_history(s.id, {})).front(), 12);
  core::SerialHistoryFilter f;
  f.limit = 3;
  f.offset = 2;
  EXPECT_EQ(minutes_of(repo_.get_history(s.id, f)), (std::vector{10, 9, 8}));
  f = {};
  f.event_type = SerialEventType::kSold;
  EXPECT_EQ(minutes_of(repo_.get_history(s.id, f)), (std::vector{12, 8, 4}));
  f = {};
  f.reference_type = "shipment";
  EXPECT_EQ(minutes_of(repo_.get_history(s.id, f)), (std::vector{3}));
  f = {};
  // Both date bounds are inclusive: 10:05 to 10:07 keeps minutes 7, 6 and 5.
  f.from_date = ts("2025-03-01T10:05:00Z");
  f.to_date = ts("2025-03-01T10:07:00Z");
  EXPECT_EQ(minutes_of(repo_.get_history(s.id, f)), (std::vector{7, 6, 5}));
  f = {};
  // A limit of 0 returns nothing rather than meaning "no limit".
  f.limit = 0;
  EXPECT_TRUE(repo_.get_history(s.id, f).empty());
  EXPECT_TRUE(repo_.get_history(base::Uuid::new_v4(), {}).empty());

  // The uppercase 'SOLD' still reads as kSold. The unknown 'lent' fails the whole read with a
  // conversion error naming the column and the value.
  exec("UPDATE serial_history SET event_type = 'SOLD' WHERE event_type = 'sold'");
  EXPECT_EQ(repo_.get_history(s.id, {}).front().event_type, SerialEventType::kSold);
  exec("UPDATE serial_history SET event_type = 'lent' WHERE event_type = 'SOLD'");
  EXPECT_EQ(error_text([&] { repo_.get_history(s.id, {}); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::serial::SerialEventType for serial_history.event_type: "
            "'lent' - Matching variant not found");
}

// The product and variant are inserted with SQL so that the SKU CAM resolves to the name "Camera".
TEST_F(SerialLookupTest, TraceGathersProductLotAndWarranty) {
  EXPECT_FALSE(repo_.trace("nothing"));
  exec("INSERT INTO products (id, name, slug) VALUES ('p1', 'Camera', 'camera')");
  exec("INSERT INTO product_variants (id, product_id, sku, name, price) VALUES "
       "('v1', 'p1', 'CAM', 'Camera, black', '10')");
  LotRepository lots(db_.pool_handle(), clock_);
  core::CreateLot lot_in;
  lot_in.sku = "CAM";
  lot_in.lot_number = "L-7";
  lot_in.quantity = dec("5");
  const auto lot = lots.create_lot(lot_in);

  core::CreateSerialNumber in;
  in.sku = "CAM";
  in.serial = "S-9";
  in.lot_number = "L-7";
  const auto s = repo_.create(in);
  // A lot id that names no lot (written past the foreign key): the number still finds it.
  exec("PRAGMA foreign_keys = OFF; UPDATE serial_numbers SET lot_id = '" +
       base::Uuid::new_v4().to_string() + "'; PRAGMA foreign_keys = ON;");
  // With 12 events plus the creation row, the trace keeps only 10, newest first, starting at
  // minute 12.
  for (int m = 1; m <= 12; ++m) event(s, m);

  const auto plain = repo_.trace("S-9");
  ASSERT_TRUE(plain);
  EXPECT_EQ(minutes_of(plain->history).size(), 10u);
  EXPECT_EQ(minutes_of(plain->history).front(), 12);
  EXPECT_EQ(plain->product_name, "Camera");
  ASSERT_TRUE(plain->lot);
  EXPECT_EQ(plain->lot->id, lot.id);
  EXPECT_FALSE(plain->warranty);
  // "s-9" finds nothing, so the trace lookup does not fold case. A unit whose SKU has no variant
  // traces with no product name.
  EXPECT_FALSE(repo_.trace("s-9"));
  unit("S-X", "NOPE");
  EXPECT_FALSE(repo_.trace("S-X")->product_name);

  WarrantyRepository warranties(db_.pool_handle(), clock_);
  struct Case {
    std::function<void(core::CreateWarranty&)> shape;
    const char* status;
    bool in_effect;
  };
  // The clock stands at 10:00 on March 1. Only the first case is in effect. The others fail on a
  // voided status, an end at 09:00, a start on the next day, or a claim limit of 0. Statuses are
  // set with SQL after creation.
  const Case cases[] = {
      {[](auto&) {}, "active", true},
      {[](auto&) {}, "voided", false},
      {[](auto& w) { w.end_date = ts("2025-03-01T09:00:00Z"); }, "active", false},
      {[](auto& w) { w.start_date = ts("2025-03-02T00:00:00Z"); }, "active", false},
      {[](auto& w) { w.max_claims = 0; }, "active", false},
  };
  for (const auto& c : cases) {
    core::CreateWarranty w;
    w.customer_id = base::Uuid::new_v4();
    w.warranty_type = core::WarrantyType::kExtended;
    c.shape(w);
    const auto made = warranties.create(w);
    exec("UPDATE warranties SET status = '" + std::string(c.status) + "' WHERE id = '" +
         made.id.to_string() + "'");
    core::UpdateSerialNumber link;
    link.warranty_id = made.id;
    repo_.update(s.id, link);
    const auto traced = repo_.trace("S-9");
    ASSERT_TRUE(traced->warranty);
    EXPECT_EQ(traced->warranty->warranty_type, "extended");
    EXPECT_EQ(traced->warranty->in_effect, c.in_effect) << c.status;
  }
}

// A missing serial gives a result with found false, no id and a message rather than an error. A
// scrapped unit is still found, with status kScrapped.
TEST_F(SerialLookupTest, LookupsCountsAndBatches) {
  const auto lookup = repo_.lookup_serial("missing");
  EXPECT_FALSE(lookup.found);
  EXPECT_FALSE(lookup.serial_id);
  EXPECT_EQ(lookup.message, "Serial number not found");
  const auto scrapped = unit("OLD");
  repo_.scrap(scrapped.id, "broken");
  EXPECT_EQ(repo_.lookup_serial("OLD").status, SerialStatus::kScrapped);

  std::vector<core::SerialNumber> made;
  for (int k = 0; k < 5; ++k) {
    clock_.set(*ts("2025-03-01T10:00:00Z").checked_add_seconds(k));
    made.push_back(unit("A-" + std::to_string(k)));
  }
  // Units A-0 to A-4 are created one second apart, and A-0 is then reserved. Available stock skips
  // it and the scrapped OLD, and lists the oldest first, so a limit of 2 gives A-1 and A-2.
  repo_.reserve({made[0].id, "order", base::Uuid::new_v4(), std::nullopt, std::nullopt});
  const auto available = repo_.get_available_serials("CAM", 2);
  ASSERT_EQ(available.size(), 2u);
  EXPECT_EQ(available[0].id, made[1].id);
  EXPECT_EQ(available[1].id, made[2].id);
  EXPECT_TRUE(repo_.get_available_serials("CAM", 0).empty());

  core::SerialNumberFilter f;
  f.serial_prefix = "a-";
  f.limit = 1;
  // The prefix "a-" counts all five A- units, so the prefix ignores case and `count` ignores the
  // limit. All units number six: OLD plus the five.
  EXPECT_EQ(repo_.count(f), 5);
  f.serial_prefix = "A_";  // an underscore is itself, not any character
  EXPECT_EQ(repo_.count(f), 0);
  EXPECT_EQ(repo_.count({}), 6);

  // The repeated B-1 at index 2 fails as a conflict without stopping the batch: 2 of 3 succeed.
  const auto batch = repo_.create_batch({{"CAM", "B-1"}, {"CAM", "B-2"}, {"CAM", "B-1"}});
  EXPECT_EQ(batch.success_count, 2u);
  ASSERT_EQ(batch.failed.size(), 1u);
  EXPECT_EQ(batch.failed[0].index, 2u);
  EXPECT_EQ(batch.failed[0].kind, core::BatchFailureKind::kConflict);
  EXPECT_EQ(batch.total, 3u);
  // A repeated id and an unknown id add no rows, so only one unit comes back.
  EXPECT_EQ(repo_.get_batch({made[1].id, made[1].id, base::Uuid::new_v4()}).size(), 1u);
  EXPECT_TRUE(repo_.get_batch({}).empty());
  EXPECT_EQ(repo_.get_batch_by_serials({"B-1", "b-2", "B-2"}).size(), 2u);
}

// The 150 units in one lot are created one second apart. The lot list keeps the 100 newest, newest
// first: L-149 down to L-50.
TEST_F(SerialLookupTest, LotAndCustomerListsKeepTheHundredNewest) {
  LotRepository lots(db_.pool_handle(), clock_);
  core::CreateLot lot_in;
  lot_in.sku = "CAM";
  lot_in.quantity = dec("150");
  const auto lot = lots.create_lot(lot_in).id;
  for (int k = 0; k < 150; ++k) {
    clock_.set(*ts("2025-03-01T10:00:00Z").checked_add_seconds(k));
    core::CreateSerialNumber in;
    in.sku = "CAM";
    in.serial = "L-" + std::to_string(k);
    in.lot_id = lot;
    repo_.create(in);
  }
  const auto listed = repo_.get_serials_by_lot(lot);
  ASSERT_EQ(listed.size(), 100u);
  EXPECT_EQ(listed.front().serial, "L-149");
  EXPECT_EQ(listed.back().serial, "L-50");

  const auto customer = base::Uuid::new_v4();
  // The sold unit is the only one in the customer's list. The unit transferred with "dealer" does
  // not appear there.
  const auto sold = repo_.sell(listed[0].id, customer, std::nullopt);
  core::TransferSerialOwner to_dealer{listed[1].id, customer, "dealer", std::nullopt, std::nullopt};
  repo_.transfer_owner(to_dealer);
  const auto owned = repo_.get_serials_by_customer(customer);
  ASSERT_EQ(owned.size(), 1u);
  EXPECT_EQ(owned[0].id, sold.id);
}

}  // namespace
}  // namespace veltrane::db
