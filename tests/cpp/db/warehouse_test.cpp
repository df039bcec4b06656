/*
 * Exercises WarehouseRepository against a test database: warehouses with a JSON address column,
 * locations with derived or generated codes, zones, guarded deletes, list caps, stock adjustments
 * and moves with their movement journal, location batches, and cycle counts. WarehouseTest
 * inherits db_, clock_ and the SQL helpers (text, count, exec, error_text, error_of) from
 * StoreTest and sales_support.h. Its helpers create rows through the repository, so each test
 * starts from real warehouses and locations. Many tests then rewrite stored columns with raw SQL
 * to reach states the repository would not write, and check how the readers report them.
 * CycleCountTest adds a SetUp that creates one warehouse and one location before each test, and
 * its create helper depends on those two ids.
 */
#include "db/repos/warehouse.h"


#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::CommerceError;

class WarehouseTest : public StoreTest {
 protected:
  // Built from db_ and clock_, so the repository uses the test pool and the test clock. That is
  // why created_at and updated_at can be compared with clock_.now() after advance_seconds.
  WarehouseRepository repo_{db_.pool_handle(), clock_};

  // Leaves street2 and phone unset; the first test checks that they are written as JSON null and
  // read back as empty.
  static core::WarehouseAddress address() {
    core::WarehouseAddress a;
    a.street1 = "1 Dock Rd";
    a.city = "Leeds";
    a.state = "WY";
    a.postal_code = "LS1";
    a.country = "GB";
    return a;
  }
  // Each call inserts a new warehouse, so the code must be unused in the test; repeating a code
  // raises kConflict.
  core::Warehouse warehouse(const std::string& code, const std::string& name = "W") {
    core::CreateWarehouse in;
    in.code = code;
    in.name = name;
    in.address = address();
    return repo_.create_warehouse(in);
  }
  // Passes an explicit code, so no code is derived from zone, aisle, rack or bin.
  core::Location location(std::int32_t warehouse_id, const std::string& code) {
    core::CreateLocation in;
    in.warehouse_id = warehouse_id;
    in.code = code;
    return repo_.create_location(in);
  }
  // The quantity is signed text parsed by dec, so "-1" removes stock. Stock with no lot is a
  // separate row from lotted stock of the same sku. The default sku "SKU" matches what on_hand and
  // move assume. Each successful call also writes one inventory movement, which several tests
  // count.
  core::LocationInventory adjust(std::int32_t location, const char* qty,
                                 std::optional<base::Uuid> lot = std::nullopt,
                                 const std::string& sku = "SKU") {
    core::AdjustLocationInventory in;
    in.location_id = location;
    in.sku = sku;
    in.lot_id = lot;
    in.quantity = dec(qty);
    in.reason = "test";
    return repo_.adjust_inventory(in);
  }
  // Only builds the input; callers pass it to move_inventory themselves, so a failing move is
  // raised inside the error_text or error_of lambda.
  core::MoveInventory move(std::int32_t from, std::int32_t to, const char* qty) {
    core::MoveInventory in;
    in.from_location_id = from;
    in.to_location_id = to;
    in.sku = "SKU";
    in.quantity = dec(qty);
    return in;
  }
  // Reads the raw stored text, so results show the stored form ("5", "7.5", "0") rather than a
  // parsed decimal. The lot is pasted into the query as is; lotted stock is read by passing
  // lot.to_string().
  std::string on_hand(std::int32_t location, const std::string& lot = "") {
    return text("SELECT quantity_on_hand FROM location_inventory WHERE location_id = " +
                std::to_string(location) + " AND sku = 'SKU' AND lot_id = '" + lot + "'");
  }
  // Writes address_json with SQL, bypassing the repository's writer, then reads the warehouse
  // back. Returns the reader's error text, or an empty string when the read succeeds.
  std::string set_address(std::int32_t id, const std::string& json) {
    auto conn = get_pooled_connection(db_);
    execute(*conn, "UPDATE warehouses SET address_json = ? WHERE id = ?", {json, int_param(id)});
    return error_text([&] { repo_.get_warehouse(id); });
  }
};

// Covers warehouse create, read by code, partial update, filtered list and count.
TEST_F(WarehouseTest, CreateReadUpdateAndList) {
  auto w = warehouse("W1", "Main");
  EXPECT_TRUE(w.is_active);
  EXPECT_EQ(w.created_at, clock_.now());
  // The address is written as an object with every key in a fixed order, and unset optional fields
  // as explicit nulls.
  EXPECT_EQ(text("SELECT address_json FROM warehouses"),
            R"({"street1":"1 Dock Rd","street2":null,"city":"Leeds","state":"WY",)"
            R"("postal_code":"LS1","country":"GB","phone":null})");
  auto read = repo_.get_warehouse_by_code("W1");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, w.id);
  EXPECT_EQ(read->address.city, "Leeds");
  EXPECT_FALSE(read->address.phone);
  // Code lookup is exact: "w1" does not find "W1".
  EXPECT_FALSE(repo_.get_warehouse_by_code("w1"));
  EXPECT_EQ(error_of([&] { warehouse("W1"); }).kind(), CommerceError::Kind::kConflict);

  core::UpdateWarehouse up;
  up.is_active = false;
  up.warehouse_type = core::WarehouseType::kReturns;
  // Advancing first makes updated_at differ from created_at, so the assertion shows the update set
  // it.
  clock_.advance_seconds(5);
  // Fields left unset in UpdateWarehouse keep their stored values, so the name is still "Main".
  auto updated = repo_.update_warehouse(w.id, up);
  EXPECT_EQ(updated.name, "Main");
  EXPECT_FALSE(updated.is_active);
  EXPECT_EQ(updated.updated_at, clock_.now());
  EXPECT_EQ(error_of([&] { repo_.update_warehouse(999, up); }).kind(),
            CommerceError::Kind::kNotFound);

  warehouse("W2", "Aux");
  core::WarehouseFilter f;
  EXPECT_EQ(repo_.list_warehouses(f)[0].name, "Aux");
  f.is_active = false;
  // Only W1, deactivated above, matches is_active = false.
  EXPECT_EQ(repo_.count_warehouses(f), 1);
  f.limit = 1;  // paging does not limit a count
  f.is_active.reset();
  // Both warehouses are counted even though limit is 1.
  EXPECT_EQ(repo_.count_warehouses(f), 2);
  f.warehouse_type = core::WarehouseType::kReturns;
  // Only W1 had its type changed to kReturns.
  EXPECT_EQ(repo_.list_warehouses(f).size(), 1u);
}

// The address reader accepts an object with keys in any order and ignores unknown keys such as
// "x". It also accepts a seven-element array holding street1, street2, city, state, postal_code,
// country and phone in that order. Failures are wrapped as a conversion error at index 0 and quote
// the start of the stored text.
TEST_F(WarehouseTest, AddressReader) {
  auto w = warehouse("W1");
  EXPECT_EQ(set_address(w.id, R"({"country":"GB","postal_code":"P","x":1,"state":"S",)"
                              R"("city":"C","street1":"A"})"),
            "");
  EXPECT_EQ(repo_.get_warehouse(w.id)->address.country, "GB");
  // The seventh array element is the phone.
  EXPECT_EQ(set_address(w.id, R"(["A",null,"C","S","P","GB","555"])"), "");
  EXPECT_EQ(repo_.get_warehouse(w.id)->address.phone, "555");
  const std::string prefix = "Database error: Conversion error from type Text at index: 0, ";
  // The quoted text is the stored document followed by "...", even though here it is shown whole.
  EXPECT_EQ(set_address(w.id, "{}"),
            prefix + "Invalid JSON for warehouse.address_json: '{}...' - missing field `street1` "
                     "at line 1 column 2");
  // A repeated key is rejected rather than one value winning.
  EXPECT_NE(set_address(w.id, R"({"street1":"A","street1":"B","city":"C","state":"S",)"
                              R"("postal_code":"P","country":"GB"})")
                .find("duplicate field `street1`"),
            std::string::npos);
  // The array form needs all seven elements; six fail even though the missing one is the optional
  // phone.
  EXPECT_NE(set_address(w.id, R"(["A",null,"C","S","P","GB"])").find("invalid length 6"),
            std::string::npos);
  // A bare number is rejected because the reader expects an address.
  EXPECT_NE(set_address(w.id, "7").find("expected struct WarehouseAddress"), std::string::npos);
  const std::string full = R"({"street1":"A","city":"C","state":"S","postal_code":"P",)"
                           R"("country":"GB"})";
  // Trailing whitespace after the document is accepted, but any other trailing character fails the
  // read.
  EXPECT_EQ(set_address(w.id, full + " \n"), "");
  EXPECT_NE(set_address(w.id, full + " x"), "");
  // Field types are checked, so a number where city expects text fails.
  EXPECT_NE(set_address(w.id, R"({"street1":"A","city":5,"state":"S","postal_code":"P",)"
                              R"("country":"GB"})")
                .find("invalid type: integer `5`, expected a string"),
            std::string::npos);
  // The shown text stops before a character that straddles byte 50, and always ends "...".
  const std::string long_doc = "[\"" + std::string(47, 'a') + "\xC3\xA9\"]";
  // Worked bytes: the opening bracket and quote plus 47 'a' make 49 bytes, and the two-byte é sits
  // at bytes 50 and 51. Cutting at 50 would split it, so the quote keeps the 49-byte prefix and
  // then adds "...".
  const std::string err = set_address(w.id, long_doc);
  EXPECT_NE(err.find("'[\"" + std::string(47, 'a') + "...'"), std::string::npos) << err;
}

// Enum texts are read without regard to letter case, so 'THIRDPARTY', 'crossdock' and 'Pick' all
// map to their variants. A spaced form such as 'third party' still fails with "Matching variant
// not found".
TEST_F(WarehouseTest, TypeTextsReadLeniently) {
  auto w = warehouse("W1");
  exec("UPDATE warehouses SET warehouse_type = 'THIRDPARTY'");
  EXPECT_EQ(repo_.get_warehouse(w.id)->warehouse_type, core::WarehouseType::kThirdParty);
  exec("UPDATE warehouses SET warehouse_type = 'third party'");
  EXPECT_EQ(error_text([&] { repo_.get_warehouse(w.id); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::warehouse::WarehouseType for warehouse.warehouse_type: 'third "
            "party' - Matching variant not found");
  auto l = location(w.id, "L");
  exec("UPDATE locations SET location_type = 'crossdock'");
  EXPECT_EQ(repo_.get_location(l.id)->location_type, core::LocationType::kCrossDock);
  exec("UPDATE locations SET location_type = 'Pick'");
  EXPECT_EQ(repo_.get_location(l.id)->location_type, core::LocationType::kPick);
}

// Without an explicit code, the code joins the set parts among zone, aisle, rack and bin with "-".
// Unset parts are skipped, while a part set to an empty string is kept. For example, aisle 04,
// rack B and bin 2 give "04-B-2", and zone A, aisle "" and bin 3 give "A--3". With no parts set,
// the code is "LOC-" plus eight upper-case hex digits.
TEST_F(WarehouseTest, LocationCodes) {
  auto w = warehouse("W1");
  core::CreateLocation in;
  in.warehouse_id = w.id;
  in.aisle = "04";
  in.rack = "B";
  in.bin = "2";
  auto l = repo_.create_location(in);
  EXPECT_EQ(l.code, "04-B-2");
  // New locations start pickable, receivable and active, with no current weight.
  EXPECT_TRUE(l.is_pickable && l.is_receivable && l.is_active);
  EXPECT_FALSE(l.current_weight_kg);
  // The same parts derive the same code, which is unique per warehouse, so the repeat raises
  // kConflict.
  EXPECT_EQ(error_of([&] { repo_.create_location(in); }).kind(), CommerceError::Kind::kConflict);
  in = {};
  in.warehouse_id = w.id;
  in.zone = "A";
  in.aisle = "";
  in.bin = "3";
  in.max_weight_kg = dec("12.50");
  auto gap = repo_.create_location(in);
  EXPECT_EQ(gap.code, "A--3");
  // The decimal keeps its scale through storage, so "12.50" does not come back as "12.5".
  EXPECT_EQ(gap.max_weight_kg->to_string(), "12.50");
  in = {};
  in.warehouse_id = w.id;
  const auto a = repo_.create_location(in).code;
  const auto b = repo_.create_location(in).code;
  EXPECT_TRUE(matches_form(a, "^LOC-[0-9A-F]{8}$")) << a;
  // Generated codes differ between calls.
  EXPECT_NE(a, b);
  in.code = "X-1";
  in.aisle = "9";
  // An explicit code is used even when aisle is also set.
  EXPECT_EQ(repo_.create_location(in).code, "X-1");
  in.warehouse_id = 999;
  // An unknown warehouse is caught only by the foreign key, and that failure is reported as a
  // validation error.
  EXPECT_EQ(error_text([&] { repo_.create_location(in); }),
            "Validation error: FOREIGN KEY constraint failed");
}

TEST_F(WarehouseTest, ARepeatedLocationCodeIsDrawnAgain) {
  core::CreateLocation in;
  in.warehouse_id = warehouse("W1").id;
  // Passes the unique column pair, the generated-code form and the conflict text, with a lambda
  // that creates a location with no code parts, so every call needs a generated code.
  expect_repeated_number_drawn_again(
      "locations.warehouse_id, locations.code", "^LOC-[0-9A-F]{8}$",
      "Conflict: UNIQUE constraint failed: locations.warehouse_id, locations.code",
      [&] { return repo_.create_location(in).code; });
}

TEST_F(WarehouseTest, LocationUpdateQueriesAndZones) {
  auto w = warehouse("W1");
  auto a = location(w.id, "A");
  auto b = location(w.id, "B");
  core::UpdateLocation up;
  up.is_active = false;
  clock_.advance_seconds(1);
  // A partial update changes only is_active and leaves the code as "B".
  auto updated = repo_.update_location(b.id, up);
  EXPECT_FALSE(updated.is_active);
  EXPECT_EQ(updated.code, "B");
  // updated_at is stored as RFC 3339 text in UTC with a trailing "Z", and it parses back to the
  // value returned.
  EXPECT_EQ(updated.updated_at, base::parse_rfc3339(text(
      "SELECT updated_at FROM locations WHERE code = 'B'")));
  EXPECT_EQ(text("SELECT substr(updated_at, -1) FROM locations WHERE code = 'B'"), "Z");
  // Inactive B is left out of the receiving list but still appears in the warehouse's full list.
  EXPECT_EQ(repo_.list_receiving_locations(w.id).size(), 1u);
  EXPECT_EQ(repo_.list_locations_for_warehouse(w.id).size(), 2u);
  // Pickable: on-hand above reserved, active and pickable; one entry per stock row.
  adjust(a.id, "5");
  adjust(a.id, "2", base::Uuid::new_v4());
  adjust(b.id, "5");
  auto c = location(w.id, "C");
  adjust(c.id, "4");
  exec("UPDATE location_inventory SET quantity_reserved = '4' WHERE location_id = " +
       std::to_string(c.id));
  // Worked case: a has two stock rows (5 with no lot and 2 with a lot), so it appears twice. B is
  // inactive. C has 4 on hand and 4 reserved, which is not above. That leaves two entries, both
  // for a.
  auto pickable = repo_.find_pickable_locations(w.id, "SKU");
  ASSERT_EQ(pickable.size(), 2u);
  EXPECT_EQ(pickable[0].id, a.id);
  EXPECT_EQ(pickable[1].id, a.id);

  core::CreateWarehouseZone z;
  z.warehouse_id = w.id;
  z.code = "Z2";
  z.name = "two";
  // Z2 is created first; below, Z1 is listed ahead of it and is still listed although inactive.
  repo_.create_zone(z);
  z.code = "Z1";
  auto z1 = repo_.create_zone(z);
  core::UpdateWarehouseZone zu;
  zu.is_active = false;
  EXPECT_FALSE(repo_.update_zone(z1.id, zu).is_active);
  auto zones = repo_.list_zones(w.id);
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[0].code, "Z1");
  // Updating an unknown zone raises kNotFound.
  EXPECT_EQ(error_of([&] { repo_.update_zone(999, zu); }).kind(), CommerceError::Kind::kNotFound);
}

// Deletes are refused while stock or locations remain, and the journal's references also block a
// location delete.
TEST_F(WarehouseTest, GuardedDeletes) {
  auto w = warehouse("W1");
  core::CreateWarehouseZone z;
  z.warehouse_id = w.id;
  z.code = "Z";
  z.name = "z";
  repo_.create_zone(z);
  auto l = location(w.id, "L");
  adjust(l.id, "1");
  // Checked by the repository, so the message is specific rather than a constraint failure.
  EXPECT_EQ(error_text([&] { repo_.delete_location(l.id); }),
            "Validation error: Cannot delete location with inventory");
  EXPECT_EQ(error_text([&] { repo_.delete_warehouse(w.id); }),
            "Validation error: Cannot delete warehouse with existing locations");
  adjust(l.id, "-1");
  // The movements still name the location.
  EXPECT_EQ(error_text([&] { repo_.delete_location(l.id); }),
            "Validation error: FOREIGN KEY constraint failed");
  // The adjustment back to zero keeps the stock row rather than removing it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM location_inventory"), 1);
  auto empty = location(w.id, "E");
  // A raw insert gives this location a zero stock row with no movement, so nothing else refers to
  // it.
  exec("INSERT INTO location_inventory (location_id, sku, quantity_on_hand) VALUES (" +
       std::to_string(empty.id) + ", 'X', '0.00')");
  // Deleting the location also removes its zero stock row.
  repo_.delete_location(empty.id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM location_inventory WHERE sku = 'X'"), 0);
  // Deleting an unknown id raises no error.
  repo_.delete_location(999);
  auto bare = warehouse("W2");
  z.warehouse_id = bare.id;
  repo_.create_zone(z);
  // A warehouse with zones but no locations can be deleted, and its zone goes with it; only W1's
  // zone is left.
  repo_.delete_warehouse(bare.id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM warehouse_zones"), 1);
}

// Inserts 1100 locations and 1100 more warehouses, one more than W1. With no limit 500 rows are
// listed; a limit of 5000 yields 1000.
TEST_F(WarehouseTest, ListCaps) {
  auto w = warehouse("W1");
  // The extra warehouses use the seven-element array address, so the reader can parse every row.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1100) "
       "INSERT INTO locations (warehouse_id, code) SELECT " + std::to_string(w.id) +
       ", printf('L%04d', i) FROM n;"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1100) "
       "INSERT INTO warehouses (code, name, address_json) SELECT printf('C%04d', i), 'n', "
       "'[\"a\",null,\"c\",\"s\",\"p\",\"x\",null]' FROM n;");
  core::LocationFilter lf;
  EXPECT_EQ(repo_.list_locations(lf).size(), 500u);
  lf.limit = 5000;
  EXPECT_EQ(repo_.list_locations(lf).size(), 1000u);
  core::WarehouseFilter wf;
  EXPECT_EQ(repo_.list_warehouses(wf).size(), 500u);
  wf.limit = 5000;
  EXPECT_EQ(repo_.list_warehouses(wf).size(), 1000u);
}

// Adjustments write stock and journal together, and refuse to go negative.
TEST_F(WarehouseTest, AdjustInventory) {
  auto w = warehouse("W1");
  auto l = location(w.id, "L");
  // With no stock row, a negative adjustment gets its own message.
  EXPECT_EQ(error_text([&] { adjust(l.id, "-5"); }),
            "Validation error: Cannot create negative inventory");
  auto row = adjust(l.id, "5");
  // Available is on hand minus reserved: 5 - 0 = 5.
  EXPECT_EQ(row.quantity_available.to_string(), "5");
  EXPECT_EQ(row.updated_at, clock_.now());
  EXPECT_EQ(on_hand(l.id), "5");
  // An adjustment journals no source location; the text helper renders SQL NULL as "<null>".
  EXPECT_EQ(text("SELECT from_location_id FROM inventory_movements"), "<null>");
  // With 5 on hand, -6 would leave -1, so it is refused; -5 to exactly zero is allowed.
  EXPECT_EQ(error_text([&] { adjust(l.id, "-6"); }),
            "Validation error: Adjustment would result in negative inventory");
  EXPECT_EQ(adjust(l.id, "-5").quantity_on_hand.to_string(), "0");
  EXPECT_EQ(text("SELECT substr(updated_at, -1) FROM location_inventory"), "Z");
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_movements"), 2);
  // The zeroed row still exists but is not returned by get_location_inventory.
  EXPECT_TRUE(repo_.get_location_inventory(l.id).empty());
  // A failing lookup is reported, never taken for a missing row.
  exec("UPDATE location_inventory SET quantity_reserved = 'x'");
  // The stored reserved value is unreadable, and no movement is journaled, so the count stays at
  // 2.
  EXPECT_EQ(error_text([&] { adjust(l.id, "1"); }),
            "Database error: Invalid decimal for location_inventory.quantity_reserved: 'x' - "
            "invalid digit 'x' at position 0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_movements"), 2);
  // Without its movement the stock row does not change either.
  exec("UPDATE location_inventory SET quantity_reserved = '0';"
       "CREATE TRIGGER no_moves BEFORE INSERT ON inventory_movements BEGIN "
       "SELECT RAISE(ABORT, 'journal offline'); END;");
  // The trigger aborts the journal insert, and its message comes back as a validation error.
  EXPECT_EQ(error_text([&] { adjust(l.id, "3"); }), "Validation error: journal offline");
  // On hand is still 0, so the stock change was undone along with the movement.
  EXPECT_EQ(on_hand(l.id), "0");
}

// Moves check available stock, keep decimals, journal a transfer, and leave both rows unchanged on
// failure.
TEST_F(WarehouseTest, MoveInventory) {
  auto w = warehouse("W1");
  auto a = location(w.id, "A");
  auto b = location(w.id, "B");
  adjust(a.id, "10");
  exec("UPDATE location_inventory SET quantity_reserved = '4'");
  // Available is 10 on hand - 4 reserved = 6, so 7 is refused.
  EXPECT_EQ(error_text([&] { repo_.move_inventory(move(a.id, b.id, "7")); }),
            "Validation error: Insufficient available quantity. Requested: 7, Available: 6");
  EXPECT_EQ(on_hand(a.id), "10");
  // The only movement is the initial adjustment, so the failed move wrote none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_movements"), 1);
  for (const char* q : {"0", "-1"}) {
    EXPECT_EQ(error_text([&] { repo_.move_inventory(move(a.id, b.id, q)); }),
              "Validation error: Move quantity must be positive");
  }
  // Worked: a goes from 10 to 4 and b is created with 6.
  auto m = repo_.move_inventory(move(a.id, b.id, "6"));
  EXPECT_EQ(m.movement_type, core::MovementType::kTransfer);
  EXPECT_EQ(on_hand(a.id), "4");
  EXPECT_EQ(on_hand(b.id), "6");
  exec("UPDATE location_inventory SET quantity_reserved = '0'");
  repo_.move_inventory(move(a.id, b.id, "1.5"));
  // After reserved is cleared, 1.5 more moves, so b has 7.5 and a has 2.5.
  EXPECT_EQ(on_hand(b.id), "7.5");
  // Moving within one location leaves its quantity unchanged.
  repo_.move_inventory(move(b.id, b.id, "2"));
  EXPECT_EQ(on_hand(b.id), "7.5");
  // Location 999 has no stock row to take from, so this is kNotFound.
  EXPECT_EQ(error_of([&] { repo_.move_inventory(move(999, b.id, "1")); }).kind(),
            CommerceError::Kind::kNotFound);
  // An unknown destination fails on the foreign key, and a still holds 2.5.
  EXPECT_EQ(error_text([&] { repo_.move_inventory(move(a.id, 999, "1")); }),
            "Validation error: FOREIGN KEY constraint failed");
  EXPECT_EQ(on_hand(a.id), "2.5");
  // An unreadable destination row fails the move; it is never taken for a missing one.
  exec("UPDATE location_inventory SET quantity_on_hand = 'x' WHERE location_id = " +
       std::to_string(b.id));
  EXPECT_EQ(error_text([&] { repo_.move_inventory(move(a.id, b.id, "1")); }),
            "Database error: Invalid decimal for location_inventory.quantity_on_hand: 'x' - "
            "invalid digit 'x' at position 0");
  // The source keeps 2.5, so nothing was taken before the destination read failed.
  EXPECT_EQ(on_hand(a.id), "2.5");
  // Lotted and lot-less stock are separate rows.
  const auto lot = base::Uuid::new_v4();
  adjust(a.id, "3", lot);
  EXPECT_EQ(on_hand(a.id, lot.to_string()), "3");
  EXPECT_EQ(on_hand(a.id), "2.5");
  core::LocationInventoryFilter f;
  f.lot_id = lot;
  // A lot filter returns only the lotted row.
  ASSERT_EQ(repo_.list_location_inventory(f).size(), 1u);
  EXPECT_EQ(repo_.list_location_inventory(f)[0].lot_id, lot);
}

// Seven skus S0 to S6 are created, with S0 and S1 at zero. in_stock_only leaves S2 to S6, and
// offset 2 with limit 3 gives S4, S5 and S6. If paging came first, offset 2 would start at S2 and
// the zero rows would shrink the page.
TEST_F(WarehouseTest, InStockOnlyPagesAfterFiltering) {
  auto w = warehouse("W1");
  auto l = location(w.id, "L");
  for (int i = 0; i < 7; ++i) {
    adjust(l.id, i < 2 ? "0" : "1", std::nullopt, "S" + std::to_string(i));
  }
  core::LocationInventoryFilter f;
  f.location_id = l.id;
  EXPECT_EQ(repo_.list_location_inventory(f).size(), 7u);
  f.in_stock_only = true;
  f.offset = 2;
  f.limit = 3;
  auto rows = repo_.list_location_inventory(f);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].sku, "S4");
  EXPECT_EQ(rows[2].sku, "S6");
  f.offset = 9;
  // An offset past the five filtered rows returns an empty page.
  EXPECT_TRUE(repo_.list_location_inventory(f).empty());
}

// Timeline: the adjustment to a is at t0, the OTHER adjustment and the adjustment to x are at t1,
// and the move from a to x is at t2. The warehouse filter takes movements touching W1's locations:
// two adjustments and the transfer. The transfer is newest, so it is listed first.
TEST_F(WarehouseTest, MovementsListAndCountAgree) {
  auto w = warehouse("W1");
  auto other = warehouse("W2");
  auto a = location(w.id, "A");
  auto x = location(other.id, "X");
  adjust(a.id, "5");
  clock_.advance_seconds(1);
  adjust(a.id, "5", std::nullopt, "OTHER");
  adjust(x.id, "1");
  clock_.advance_seconds(1);
  repo_.move_inventory(move(a.id, x.id, "2"));
  core::StockMovementFilter f;
  f.warehouse_id = w.id;
  EXPECT_EQ(repo_.list_movements(f).size(), 3u);
  EXPECT_EQ(repo_.list_movements(f)[0].movement_type, core::MovementType::kTransfer);
  EXPECT_EQ(repo_.count_movements(f), 3);
  f.sku = "SKU";
  // created_to is t1, so the SKU movements in W1 reduce to the t0 adjustment of a; the adjustment
  // to x is in W2.
  f.created_to = *clock_.now().checked_add_seconds(-1);
  EXPECT_EQ(repo_.list_movements(f).size(), 1u);
  EXPECT_EQ(repo_.count_movements(f), 1);
  f.limit = 0;
  // The count ignores a zero limit.
  EXPECT_EQ(repo_.count_movements(f), 1);
  // A location's movements out and in, newest first; one that stays in it is listed once.
  const std::string kWithin = "00000000-0000-4000-8000-0000000000aa";
  // The inserted row is dated far past the test clock, so it sorts first in a's list.
  exec("INSERT INTO inventory_movements (id, movement_type, from_location_id, to_location_id, "
       "sku, quantity, created_at) VALUES ('" + kWithin + "', 'transfer', " + std::to_string(a.id) + ", " +
       std::to_string(a.id) + ", 'SKU', '0', '2099-01-01T00:00:00Z')");
  core::StockMovementFilter at_x;
  at_x.location_id = x.id;
  const auto at_x_rows = repo_.list_movements(at_x);
  // At x: the transfer in and x's own adjustment, newest first.
  ASSERT_EQ(at_x_rows.size(), 2u);
  EXPECT_EQ(at_x_rows[0].movement_type, core::MovementType::kTransfer);
  EXPECT_EQ(at_x_rows[1].movement_type, core::MovementType::kAdjustment);
  EXPECT_EQ(repo_.count_movements(at_x), 2);
  core::StockMovementFilter at_a;
  at_a.location_id = a.id;
  at_a.sku = "SKU";
  std::vector<std::string> ids;
  for (const auto& m : repo_.list_movements(at_a)) ids.push_back(m.id.to_string());
  // At a for SKU: the within-location row once, the transfer out, and the first adjustment.
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0], kWithin);
  EXPECT_EQ(repo_.count_movements(at_a), 3);
  at_a.limit = 1;
  at_a.offset = 2;
  // Offset 2 with limit 1 returns the third row of the unpaged list, so paging applies after the
  // location filter.
  EXPECT_EQ(repo_.list_movements(at_a).at(0).id.to_string(), ids[2]);
  exec("UPDATE inventory_movements SET movement_type = 'TRANSFER' WHERE movement_type = "
       "'transfer'");
  // Upper-case movement text still reads as kTransfer.
  EXPECT_EQ(repo_.list_movements({})[0].movement_type, core::MovementType::kTransfer);
  exec("UPDATE inventory_movements SET movement_type = 'teleport' WHERE sku = 'OTHER'");
  // One unknown type fails the whole list, naming the column and value.
  EXPECT_EQ(error_text([&] { repo_.list_movements({}); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::warehouse::MovementType for inventory_movement.movement_type: "
            "'teleport' - Validation error: Invalid movement type: teleport");
}

// A batch create reports per item, and a batch get keeps requested duplicates and skips missing
// ids.
TEST_F(WarehouseTest, LocationBatches) {
  auto w = warehouse("W1");
  location(w.id, "TAKEN");
  std::vector<core::CreateLocation> inputs(3);
  for (auto& in : inputs) in.warehouse_id = w.id;
  inputs[0].code = "N1";
  inputs[1].code = "TAKEN";
  inputs[2].code = "N2";
  auto result = repo_.create_locations_batch(inputs);
  EXPECT_EQ(result.success_count, 2u);
  ASSERT_EQ(result.failed.size(), 1u);
  // Only the input using "TAKEN" fails; its index is its position in inputs.
  EXPECT_EQ(result.failed[0].index, 1u);
  EXPECT_EQ(result.failed[0].kind, core::BatchFailureKind::kConflict);
  const auto id = result.succeeded[0].id;
  auto got = repo_.get_locations_batch({id, 999, id});
  // Worked: of {id, 999, id}, 999 is skipped and id is returned twice, so two rows are both N1.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].code, "N1");
}

// ---- Cycle counts ----

class CycleCountTest : public WarehouseTest {
 protected:
  // Filled by SetUp; zero until then.
  std::int32_t warehouse_id_ = 0;
  std::int32_t location_id_ = 0;
  // Runs before each test, after repo_ and the other members are built, so the helpers can use it.
  void SetUp() override {
    warehouse_id_ = warehouse("W1").id;
    location_id_ = location(warehouse_id_, "L").id;
  }
  // When at_location is false, location_id stays unset, which makes completion unable to apply
  // variances. counted_by "ann" reappears as performed_by on the journaled movements.
  core::CycleCount create(std::vector<core::CycleCountLineInput> lines, bool at_location = true) {
    core::CreateCycleCount in;
    in.warehouse_id = warehouse_id_;
    if (at_location) in.location_id = location_id_;
    in.counted_by = "ann";
    in.lines = std::move(lines);
    return repo_.create_cycle_count(in);
  }
  static core::CycleCountLineInput line(const std::string& sku, const char* expected,
                                        std::optional<base::Uuid> lot = std::nullopt) {
    // Brace order: sku, expected quantity, lot.
    return {sku, dec(expected), lot};
  }
  static core::RecordCycleCountLineInput counted(const std::string& sku, const char* qty,
                                                 std::optional<base::Uuid> lot = std::nullopt) {
    // Brace order: sku, counted quantity, lot.
    return {sku, dec(qty), lot};
  }
};

// Checks in order: a positive warehouse_id, at least one line, a non-blank sku, then a
// non-negative expected quantity. Line numbers in messages start at 0, and whitespace-only skus
// count as empty. Duplicate sku and lot pairs conflict without leaving a count behind. Lines come
// back sorted by sku, with the lot-less line before the lotted one.
TEST_F(CycleCountTest, CreateValidatesAndOrdersLines) {
  core::CreateCycleCount bad;
  EXPECT_EQ(error_text([&] { repo_.create_cycle_count(bad); }),
            "Validation error: cycle count warehouse_id must be positive");
  bad.warehouse_id = warehouse_id_;
  EXPECT_EQ(error_text([&] { repo_.create_cycle_count(bad); }),
            "Validation error: cycle count requires at least one line");
  bad.lines = {line("A", "1"), line("  ", "1")};
  EXPECT_EQ(error_text([&] { repo_.create_cycle_count(bad); }),
            "Validation error: cycle count line 1 has an empty sku");
  bad.lines = {line("A", "-1")};
  EXPECT_EQ(error_text([&] { repo_.create_cycle_count(bad); }),
            "Validation error: cycle count line 0 has a negative expected_quantity");
  // A failing line leaves no half-made count.
  bad.lines = {line("A", "1"), line("A", "2")};
  EXPECT_EQ(error_of([&] { repo_.create_cycle_count(bad); }).kind(),
            CommerceError::Kind::kConflict);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cycle_counts"), 0);

  const auto lot = base::Uuid::new_v4();
  auto c = create({line("B", "1"), line("A", "1", lot), line("A", "2")});
  EXPECT_EQ(c.status, core::CycleCountStatus::kDraft);
  ASSERT_EQ(c.lines.size(), 3u);
  EXPECT_EQ(c.lines[0].sku, "A");
  EXPECT_FALSE(c.lines[0].lot_id);
  EXPECT_EQ(c.lines[1].lot_id, lot);
  EXPECT_EQ(c.lines[2].sku, "B");
  // counted_quantity is empty until a count is recorded.
  EXPECT_FALSE(c.lines[2].counted_quantity);
  EXPECT_EQ(repo_.get_cycle_count(c.id)->lines.size(), 3u);
  // An unknown id returns empty rather than raising.
  EXPECT_FALSE(repo_.get_cycle_count(base::Uuid::new_v4()));
}

// Draft must be started before counts are recorded, and start works only from draft.
TEST_F(CycleCountTest, TransitionsAndRecording) {
  auto c = create({line("A", "10")});
  EXPECT_EQ(error_text([&] { repo_.record_counts(c.id, {counted("A", "7")}); }),
            "Validation error: counts can only be recorded on an in_progress cycle count "
            "(status: draft)");
  EXPECT_EQ(repo_.start_cycle_count(c.id).status, core::CycleCountStatus::kInProgress);
  EXPECT_EQ(error_text([&] { repo_.start_cycle_count(c.id); }),
            "Validation error: cannot transition cycle count from in_progress to in_progress");
  EXPECT_EQ(error_text([&] { repo_.record_counts(c.id, {counted(" ", "1")}); }),
            "Validation error: recorded count has an empty sku");
  EXPECT_EQ(error_text([&] { repo_.record_counts(c.id, {counted("A", "-1")}); }),
            "Validation error: counted_quantity cannot be negative");
  // An entry without a line undoes the entries before it.
  EXPECT_EQ(error_text([&] { repo_.record_counts(c.id, {counted("A", "3"), counted("Z", "1")}); }),
            "Validation error: cycle count has no line for sku Z (lot: )");
  // The count for A recorded earlier in the same call was rolled back.
  EXPECT_EQ(text("SELECT counted_quantity FROM cycle_count_lines"), "<null>");
  auto recorded = repo_.record_counts(c.id, {counted("A", "7")});
  // Variance is counted minus expected: 7 - 10 = -3.
  EXPECT_EQ(recorded.lines[0].variance->to_string(), "-3");
  EXPECT_EQ(error_of([&] { repo_.start_cycle_count(base::Uuid::new_v4()); }).kind(),
            CommerceError::Kind::kNotFound);
  auto cancelled = repo_.cancel_cycle_count(c.id);
  EXPECT_EQ(cancelled.status, core::CycleCountStatus::kCancelled);
  // Cancelling does not set completed_at, and a cancelled count cannot be completed.
  EXPECT_FALSE(cancelled.completed_at);
  EXPECT_EQ(error_text([&] { repo_.complete_cycle_count(c.id); }),
            "Validation error: cannot complete cycle count in status cancelled");
}

// Completion adds each variance to actual stock rather than setting stock to the count. Worked: A
// has 5 and a variance of 7 - 10 = -3, so 2 remain. B's variance of 2 - 0 = +2 creates a row with
// 2. C's variance is 0. Every line needs a recorded count before completion.
TEST_F(CycleCountTest, CompletionAppliesVariances) {
  adjust(location_id_, "5", std::nullopt, "A");
  auto c = create({line("A", "10"), line("B", "0"), line("C", "4")});
  repo_.start_cycle_count(c.id);
  repo_.record_counts(c.id, {counted("A", "7"), counted("C", "4")});
  EXPECT_EQ(error_text([&] { repo_.complete_cycle_count(c.id); }),
            "Validation error: cycle count line for sku B has no recorded count");
  repo_.record_counts(c.id, {counted("B", "2")});
  clock_.advance_seconds(60);
  auto done = repo_.complete_cycle_count(c.id);
  EXPECT_EQ(done.status, core::CycleCountStatus::kCompleted);
  EXPECT_EQ(done.completed_at, clock_.now());
  EXPECT_EQ(done.lines[2].variance->to_string(), "0");
  EXPECT_EQ(text("SELECT quantity_on_hand FROM location_inventory WHERE sku = 'A'"), "2");
  // A surplus where no row exists creates the row.
  EXPECT_EQ(text("SELECT quantity_on_hand FROM location_inventory WHERE sku = 'B'"), "2");
  core::StockMovementFilter f;
  f.movement_type = core::MovementType::kCycleCount;
  f.sku = "A";
  // Each applied variance journals one kCycleCount movement carrying the variance, a reference to
  // the count, and the counter's name.
  auto moves = repo_.list_movements(f);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].quantity.to_string(), "-3");
  EXPECT_EQ(moves[0].reference_type, "cycle_count");
  EXPECT_EQ(moves[0].reference_id, c.id);
  EXPECT_EQ(moves[0].performed_by, "ann");
  EXPECT_EQ(repo_.count_movements(f), 1);
}

// Stock of A is 2, and a variance of -3 would leave -1, so completion fails as a whole.
TEST_F(CycleCountTest, ShortageBeyondStockChangesNothing) {
  adjust(location_id_, "2", std::nullopt, "A");
  auto c = create({line("A", "10"), line("B", "1")});
  repo_.start_cycle_count(c.id);
  repo_.record_counts(c.id, {counted("A", "7"), counted("B", "3")});
  EXPECT_EQ(error_text([&] { repo_.complete_cycle_count(c.id); }),
            "Validation error: cycle count adjustment for sku A would result in negative "
            "inventory");
  EXPECT_EQ(text("SELECT quantity_on_hand FROM location_inventory WHERE sku = 'A'"), "2");
  // B's +2 row was not kept either, and the journal holds only the initial adjustment.
  EXPECT_EQ(count("SELECT COUNT(*) FROM location_inventory WHERE sku = 'B'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_movements"), 1);
  // The count stays in progress and can be completed again.
  EXPECT_EQ(repo_.get_cycle_count(c.id)->status, core::CycleCountStatus::kInProgress);
  exec("UPDATE location_inventory SET quantity_on_hand = 'x'");
  // An unreadable stock value fails completion with a database error.
  EXPECT_EQ(error_text([&] { repo_.complete_cycle_count(c.id); }),
            "Database error: Invalid decimal for location_inventory.quantity_on_hand: 'x' - "
            "invalid digit 'x' at position 0");
  exec("UPDATE location_inventory SET quantity_on_hand = '2'");

  auto nowhere = create({line("A", "1")}, false);
  repo_.start_cycle_count(nowhere.id);
  repo_.record_counts(nowhere.id, {counted("A", "1")});
  // With no location, all-zero variances still complete, but a nonzero one fails.
  EXPECT_EQ(repo_.complete_cycle_count(nowhere.id).status, core::CycleCountStatus::kCompleted);
  auto off = create({line("A", "1")}, false);
  repo_.start_cycle_count(off.id);
  repo_.record_counts(off.id, {counted("A", "2")});
  EXPECT_EQ(error_text([&] { repo_.complete_cycle_count(off.id); }),
            "Validation error: cycle count has no location_id; cannot apply variance adjustments");
}

// Four counts are made one second apart and listed newest first, each with its lines in sku order.
// A cursor made from made[2]'s stored created_at and id returns the older made[1] and made[0], and
// offset 1 is not applied.
TEST_F(CycleCountTest, ListWithCursorIgnoresOffset) {
  std::vector<core::CycleCount> made;
  for (int i = 0; i < 4; ++i) {
    made.push_back(create({line("A", "1"), line("B", "1")}));
    clock_.advance_seconds(1);
  }
  core::CycleCountFilter f;
  auto all = repo_.list_cycle_counts(f);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].id, made[3].id);
  EXPECT_EQ(all[0].lines.size(), 2u);
  EXPECT_EQ(all[0].lines[1].sku, "B");
  f.cursor = {text("SELECT created_at FROM cycle_counts WHERE id = '" + made[2].id.to_string() +
                   "'"),
              made[2].id.to_string()};
  f.offset = 1;
  auto page = repo_.list_cycle_counts(f);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].id, made[1].id);
  f.cursor.reset();
  f.status = core::CycleCountStatus::kInProgress;
  // All counts are still drafts, so the in-progress filter finds none.
  EXPECT_TRUE(repo_.list_cycle_counts(f).empty());
}

}  // namespace
}  // namespace veltrane::db
