/*
 * Tests SerialRepository against the shared test store: single and bulk creation, updates and
 * filtered listing, deletion rules, reservations, and the lifecycle events that write
 * serial_history rows. The fixture creates units with sku "S", reserves them against an "order"
 * reference, and reads history rows and raw columns with direct SQL, so assertions check what was
 * stored and not only what the repository returns. Every call stamps time from the fixture's
 * clock_, so advancing it between calls fixes list order and lets the tests compare exact
 * timestamps.
 */
#include "db/repos/serials.h"


#include "base/json_reader.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::CommerceError;
using core::SerialStatus;

class SerialTest : public StoreTest {
 protected:
  // Shares the fixture's pool and test clock, so clock_.advance_seconds changes the created_at,
  // updated_at and reservation times it writes.
  SerialRepository repo_{db_.pool_handle(), clock_};

  // With no serial given, create draws one; CreateAndAttributes checks it has the form SN- plus 12
  // upper-case hex digits.
  core::SerialNumber unit(std::optional<std::string> serial = std::nullopt) {
    core::CreateSerialNumber in;
    in.sku = "S";
    in.serial = std::move(serial);
    return repo_.create(in);
  }
  core::SerialReservation reserve(const core::SerialNumber& u,
                                  std::optional<std::int64_t> expires = std::nullopt) {
    // Fields in order: unit id, reference type "order", a fresh reference id, "ann", and an
    // optional lifetime in seconds; nullopt passes no expiry.
    return repo_.reserve({u.id, "order", base::Uuid::new_v4(), std::string("ann"), expires});
  }
  // The unit's history rows as "event:from>to", oldest first.
  std::vector<std::string> history(const core::SerialNumber& u) {
    // ORDER BY rowid returns rows in insertion order, which is what the "oldest first" lists below
    // compare against.
    auto conn = get_pooled_connection(db_);
    auto st = conn->prepare(
        "SELECT event_type, from_status, to_status FROM serial_history WHERE serial_id = ? "
        "ORDER BY rowid");
    st.bind_text(1, u.id.to_string());
    std::vector<std::string> out;
    while (st.step()) {
      out.push_back(std::string(st.column_text(0)) + ":" + std::string(st.column_text(1)) + ">" +
                    std::string(st.column_text(2)));
    }
    return out;
  }
  std::string column(const core::SerialNumber& u, const std::string& name) {
    // The column name is pasted straight into the SQL, so callers pass only fixed column names.
    return text("SELECT " + name + " FROM serial_numbers WHERE id = '" + u.id.to_string() + "'");
  }
};

TEST_F(SerialTest, CreateAndAttributes) {
  auto generated = unit();
  EXPECT_TRUE(matches_form(generated.serial, "^SN-[0-9A-F]{12}$"))
      << generated.serial;
  EXPECT_EQ(generated.status, SerialStatus::kAvailable);
  EXPECT_TRUE(generated.attributes.is_null());
  // A unit created singly with no attributes stores JSON null, unlike bulk units, whose column
  // default reads back as an empty object.
  EXPECT_EQ(column(generated, "attributes"), "null");
  // Single creation writes no history row, while bulk creation writes a "created" row for each
  // unit.
  EXPECT_TRUE(history(generated).empty());
  EXPECT_EQ(unit("abc").serial, "abc");
  // A repeated serial is a conflict, and get_by_serial is case-sensitive, so "ABC" finds nothing.
  EXPECT_EQ(error_of([&] { unit("abc"); }).kind(), CommerceError::Kind::kConflict);
  EXPECT_TRUE(repo_.get_by_serial("abc"));
  EXPECT_FALSE(repo_.get_by_serial("ABC"));
  core::CreateSerialNumber in;
  in.sku = "S";
  in.lot_id = base::Uuid::new_v4();
  // The random lot id names no lot, so the foreign key fails, and it is reported as a validation
  // error, not a database error.
  EXPECT_EQ(error_text([&] { repo_.create(in); }),
            "Validation error: FOREIGN KEY constraint failed");
}

TEST_F(SerialTest, BulkCreate) {
  core::BulkCreateSerialNumbers in;
  in.sku = "S";
  in.serial_prefix = "X";
  in.count = -1;
  EXPECT_EQ(error_text([&] { repo_.create_bulk(in); }),
            "Validation error: Serial count cannot be negative");
  in.count = 0;
  EXPECT_TRUE(repo_.create_bulk(in).empty());
  in.count = 3;
  auto made = repo_.create_bulk(in);
  ASSERT_EQ(made.size(), 3u);
  // Bulk serials are the prefix, a dash and a six-digit index starting at 1, so count 3 gives
  // X-000001 to X-000003.
  EXPECT_EQ(made[0].serial, "X-000001");
  EXPECT_EQ(made[2].serial, "X-000003");
  EXPECT_TRUE(made[0].attributes.is_null());
  EXPECT_EQ(history(made[1]), std::vector<std::string>{"created:available>available"});
  // The column default reads as an empty object.
  EXPECT_TRUE(repo_.get(made[0].id)->attributes.is_object());
  // A clash leaves nothing of the batch.
  in.count = 4;
  // Count 4 with the same prefix starts again at X-000001, which exists; the count staying at 3
  // shows no unit of the failed batch was kept.
  EXPECT_EQ(error_of([&] { repo_.create_bulk(in); }).kind(), CommerceError::Kind::kConflict);
  EXPECT_EQ(count("SELECT COUNT(*) FROM serial_numbers"), 3);
}

TEST_F(SerialTest, ARepeatedSerialInABulkIsDrawnAgain) {
  core::BulkCreateSerialNumbers in;
  in.sku = "S";
  in.count = 1;
  // The helper makes a generated serial repeat and expects create_bulk to draw another number
  // rather than fail with the given UNIQUE message.
  expect_repeated_number_drawn_again("serial_numbers.serial", "SN-[0-9A-F]{12}",
                                     "Conflict: UNIQUE constraint failed: serial_numbers.serial",
                                     [&] { return repo_.create_bulk(in).at(0).serial; });
}

TEST_F(SerialTest, UpdateAndList) {
  unit("A_1");
  // Creation one second apart fixes the newest-first list order a_2, AB1, A_1.
  clock_.advance_seconds(1);
  auto b = unit("AB1");
  clock_.advance_seconds(1);
  unit("a_2");
  core::UpdateSerialNumber up;
  up.warranty_id = base::Uuid::new_v4();
  up.status = SerialStatus::kSold;
  up.attributes = base::json::parse(R"({"colour":"red"})");
  auto updated = repo_.update(b.id, up);
  EXPECT_EQ(updated.status, SerialStatus::kSold);
  EXPECT_EQ(updated.updated_at, clock_.now());
  // update changes status without writing history, unlike the dedicated lifecycle calls tested
  // below.
  EXPECT_TRUE(history(b).empty());
  EXPECT_EQ(error_of([&] { repo_.update(base::Uuid::new_v4(), up); }).kind(),
            CommerceError::Kind::kNotFound);
  auto serials = [](const std::vector<core::SerialNumber>& units) {
    std::vector<std::string> out;
    for (const auto& u : units) out.push_back(u.serial);
    return out;
  };
  core::SerialNumberFilter f;
  EXPECT_EQ(serials(repo_.list(f)), (std::vector<std::string>{"a_2", "AB1", "A_1"}));
  // "_" in a prefix is a character, not a wildcard; letters still match in any case.
  f.serial_prefix = "A_";
  // "A_" matches A_1 and a_2 but not AB1, so the underscore is literal while letter case is
  // ignored.
  EXPECT_EQ(serials(repo_.list(f)), (std::vector<std::string>{"a_2", "A_1"}));
  f.serial_prefix = "%";
  EXPECT_TRUE(repo_.list(f).empty());
  f = {};
  // A present but empty statuses list matches nothing; it does not mean "any status".
  f.statuses = std::vector<SerialStatus>{};
  EXPECT_TRUE(repo_.list(f).empty());
  f.statuses = {SerialStatus::kSold, SerialStatus::kReserved};
  EXPECT_EQ(serials(repo_.list(f)), std::vector<std::string>{"AB1"});
  f = {};
  f.has_warranty = false;
  f.limit = 1;
  f.offset = 1;
  // has_warranty false drops AB1, the only unit given a warranty, leaving a_2, A_1; offset 1 skips
  // a_2 and limit 1 keeps only A_1.
  EXPECT_EQ(serials(repo_.list(f)), std::vector<std::string>{"A_1"});
}

TEST_F(SerialTest, Delete) {
  core::BulkCreateSerialNumbers in;
  in.sku = "S";
  in.serial_prefix = "D";
  in.count = 1;
  auto bulk = repo_.create_bulk(in)[0];
  repo_.delete_serial(bulk.id);
  // Deleting the bulk unit also removed its "created" history row, so the table is empty again.
  EXPECT_EQ(count("SELECT COUNT(*) FROM serial_history"), 0);
  EXPECT_EQ(error_of([&] { repo_.delete_serial(bulk.id); }).kind(), CommerceError::Kind::kNotFound);
  auto held = unit();
  auto r = reserve(held);
  EXPECT_EQ(error_text([&] { repo_.delete_serial(held.id); }),
            "Validation error: Can only delete serials with 'available' status");
  repo_.release_reservation(r.id);
  EXPECT_EQ(error_text([&] { repo_.delete_serial(held.id); }),
            "Validation error: Cannot delete serial with transaction history");
  EXPECT_TRUE(repo_.get(held.id));
}

TEST_F(SerialTest, StatusChangesAndReservations) {
  auto u = unit();
  repo_.move_location({u.id, 4, std::nullopt, std::nullopt});
  auto changed = repo_.change_status({u.id, SerialStatus::kAvailable});
  EXPECT_EQ(changed.current_location_id, 4);
  // move_location put the unit at location 4; the status_changed row records from location 4 and a
  // NULL to location.
  EXPECT_EQ(text("SELECT from_location_id || '/' || IFNULL(to_location_id, 'null') FROM "
                 "serial_history WHERE event_type = 'status_changed'"),
            "4/null");
  EXPECT_EQ(error_of([&] { repo_.change_status({base::Uuid::new_v4(), SerialStatus::kLost}); })
                .kind(),
            CommerceError::Kind::kNotFound);

  auto r = reserve(u, 3600);
  // expires_at is reserved_at plus the 3600-second lifetime.
  EXPECT_EQ(*r.expires_at, *r.reserved_at.checked_add_seconds(3600));
  EXPECT_EQ(repo_.get(u.id)->status, SerialStatus::kReserved);
  EXPECT_EQ(error_text([&] { reserve(u); }),
            "Validation error: Serial is not available for reservation, current status: "
            "reserved");
  repo_.change_status({u.id, SerialStatus::kAvailable});
  // Setting the status back to available does not end the reservation, so a second reserve is
  // still refused.
  EXPECT_EQ(error_text([&] { reserve(u); }),
            "Validation error: Serial already has an active reservation");
  clock_.advance_seconds(3601);
  // 3601 seconds later the first reservation has expired, so a new one is accepted.
  auto second = reserve(u);
  repo_.confirm_reservation(second.id);
  // A second confirm of the same reservation raises no error.
  repo_.confirm_reservation(second.id);
  EXPECT_EQ(error_text([&] { repo_.release_reservation(second.id); }),
            "Validation error: Reservation is already released or confirmed");
  // The expired first reservation can still be released once; after that, release and confirm each
  // fail with their own message.
  repo_.release_reservation(r.id);
  EXPECT_EQ(error_text([&] { repo_.release_reservation(r.id); }),
            "Validation error: Reservation is already released or confirmed");
  EXPECT_EQ(error_text([&] { repo_.confirm_reservation(r.id); }),
            "Validation error: Reservation has been released");
  EXPECT_EQ(error_of([&] { repo_.release_reservation(base::Uuid::new_v4()); }).kind(),
            CommerceError::Kind::kNotFound);
}

TEST_F(SerialTest, ReleasingNeverMakesASoldUnitSellable) {
  auto u = unit();
  auto r = reserve(u);
  // Sells the unit while its reservation is still open.
  repo_.sell(u.id, base::Uuid::new_v4(), std::nullopt);
  repo_.release_reservation(r.id);
  EXPECT_EQ(repo_.get(u.id)->status, SerialStatus::kSold);
  // The release still writes a history row, but one that keeps the unit sold.
  EXPECT_EQ(history(u).back(), "released:sold>sold");
  auto v = unit();
  repo_.release_reservation(reserve(v).id);
  EXPECT_EQ(repo_.get(v.id)->status, SerialStatus::kAvailable);
  EXPECT_EQ(history(v).back(), "released:reserved>available");
}

TEST_F(SerialTest, LifecycleEvents) {
  auto u = unit();
  const auto customer = base::Uuid::new_v4();
  clock_.advance_seconds(5);
  // Selling with no reference sets the owner type "customer" and sold_at to the clock; the history
  // row has a NULL reference_type and the customer as to_owner_id.
  auto sold = repo_.sell(u.id, customer, std::nullopt);
  EXPECT_EQ(sold.current_owner_type, "customer");
  EXPECT_EQ(sold.sold_at, clock_.now());
  EXPECT_EQ(text("SELECT IFNULL(reference_type, 'null') || '/' || to_owner_id FROM serial_history "
                 "WHERE event_type = 'sold'"),
            "null/" + customer.to_string());
  EXPECT_EQ(error_text([&] { repo_.scrap(u.id, "x"); }),
            "Validation error: Serial cannot be scrapped in current state");
  const auto shipment = base::Uuid::new_v4();
  EXPECT_EQ(repo_.ship(u.id, shipment).status, SerialStatus::kShipped);
  auto back = repo_.record_return(u.id, base::Uuid::new_v4());
  // A return clears both owner fields.
  EXPECT_FALSE(back.current_owner_id);
  EXPECT_FALSE(back.current_owner_type);
  EXPECT_EQ(error_text([&] { repo_.release_quarantine(u.id); }),
            "Validation error: Serial is not quarantined");
  repo_.quarantine(u.id, "dented");
  // Quarantining an already quarantined unit succeeds and records quarantined>quarantined.
  repo_.quarantine(u.id, "still dented");
  EXPECT_EQ(repo_.release_quarantine(u.id).status, SerialStatus::kAvailable);
  const auto owner = base::Uuid::new_v4();
  EXPECT_EQ(repo_.transfer_owner({u.id, owner, "dealer", std::nullopt, std::nullopt, std::nullopt})
                .status,
            SerialStatus::kTransferred);
  EXPECT_EQ(repo_.scrap(u.id, "broken").status, SerialStatus::kScrapped);
  // Each successful call added exactly one row, in call order; the failed scrap and
  // release_quarantine added none.
  EXPECT_EQ(history(u),
            (std::vector<std::string>{"sold:available>sold", "shipped:sold>shipped",
                                      "returned:shipped>returned",
                                      "quarantined:returned>quarantined",
                                      "quarantined:quarantined>quarantined",
                                      "quarantine_released:quarantined>available",
                                      "transferred:available>transferred",
                                      "scrapped:transferred>scrapped"}));
  EXPECT_EQ(error_of([&] { repo_.ship(base::Uuid::new_v4(), shipment); }).kind(),
            CommerceError::Kind::kNotFound);
  // Eight rows in all, so the failed calls, including the ship of a missing id, wrote nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM serial_history"), 8);
}

TEST_F(SerialTest, ActivateKeepsTheFirstTime) {
  auto u = unit();
  const auto first_time = clock_.now();
  // The first activation stamps activated_at with the clock time.
  EXPECT_EQ(repo_.activate(u.id).activated_at, first_time);
  clock_.advance_seconds(10);
  // Ten seconds later, a second activation leaves activated_at and updated_at at the first time,
  // yet still writes a second history row.
  auto again = repo_.activate(u.id);
  EXPECT_EQ(again.activated_at, first_time);
  EXPECT_EQ(again.updated_at, first_time);
  EXPECT_EQ(history(u), (std::vector<std::string>{"activated:available>available",
                                                  "activated:available>available"}));
  EXPECT_EQ(error_of([&] { repo_.activate(base::Uuid::new_v4()); }).kind(),
            CommerceError::Kind::kNotFound);
  EXPECT_EQ(count("SELECT COUNT(*) FROM serial_history"), 2);
}

}  // namespace
}  // namespace veltrane::db
