/*
 * Tests LotRepository against the StoreTest database and its controllable clock, covering lot
 * creation, listing, quantity changes, reservations, transfers, splits, merges, quarantine,
 * expiry, certificates, tracing and batches. The fixture's helpers build lots through the
 * repository, read raw columns with SQL, and pick out a lot's newest journal row. Each test checks
 * the returned objects and also the rows left in lots, lot_transactions, lot_locations and
 * lot_reservations. Several tests confirm that a rejected call adds no rows.
 */
#include "db/repos/lots.h"


#include "base/json_reader.h"

#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::CommerceError;
using core::LotStatus;
using core::LotTransactionType;

// Fixture whose repository shares the StoreTest pool and clock, so generated lot numbers and
// timestamps follow clock_ and change only when a test advances it.
class LotTest : public StoreTest {
 protected:
  LotRepository repo_{db_.pool_handle(), clock_};

  // Builds a lot for SKU "S" unless told otherwise; an empty number leaves lot_number unset so the
  // repository generates one, and a missing location means no lot_locations row.
  core::Lot lot(const char* quantity, const std::string& number = "",
                std::optional<std::int32_t> location = std::nullopt, const std::string& sku = "S") {
    core::CreateLot in;
    in.sku = sku;
    if (!number.empty()) in.lot_number = number;
    in.quantity = dec(quantity);
    in.location_id = location;
    return repo_.create_lot(in);
  }
  std::string column(const core::Lot& l, const std::string& name) {
    // The column name is pasted into the SQL unquoted, so this suits only fixed column names
    // written in the tests.
    return text("SELECT " + name + " FROM lots WHERE id = '" + l.id.to_string() + "'");
  }
  // The lot's journal row written last (the fixed clock gives every row the same time).
  core::LotTransaction last(const core::Lot& l) {
    const std::string id = text("SELECT id FROM lot_transactions WHERE lot_id = '" +
                                l.id.to_string() + "' ORDER BY rowid DESC LIMIT 1");
    // Matches the newest row's id by string against up to 1000 transactions; if none matches, the
    // test is failed and an empty transaction is returned.
    for (auto& t : repo_.get_transactions(l.id, 1000)) {
      if (t.id.to_string() == id) return t;
    }
    ADD_FAILURE() << "no journal row";
    return {};
  }
  std::int64_t journal_rows() { return count("SELECT COUNT(*) FROM lot_transactions"); }
  core::ConsumeLotQuantity consume(const core::Lot& l, const char* q) {
    // Every consume carries reference type "order" and a fresh random reference id; the trace test
    // depends on "order" in that field.
    return {l.id, dec(q), "order", base::Uuid::new_v4(), std::nullopt, std::nullopt};
  }
  core::ReserveLotQuantity reserve(const core::Lot& l, const char* q) {
    return {l.id, dec(q), "order", base::Uuid::new_v4(), std::nullopt};
  }
};

TEST_F(LotTest, GeneratedNumbers) {
  // Generated numbers embed the clock's milliseconds, which stay fixed until the clock is
  // advanced.
  const std::string millis = std::to_string(clock_.now().unix_millis());
  // The SKU is uppercased into the prefix, including the German sharp s, which becomes "SS"; an
  // empty SKU leaves two dashes, as in "LOT--".
  const std::pair<const char*, const char*> cases[] = {
      {"widget-blue", "LOT-WIDGET-"},
      {"ab-1", "LOT-AB-1-"},
      {"straße", "LOT-STRASSE-"},
      {"", "LOT--"}};
  for (const auto& [sku, prefix] : cases) {
    const auto number = lot("1", "", std::nullopt, sku).lot_number;
    // Expected form: prefix, the clock's milliseconds, a dash and eight lowercase hex digits.
    EXPECT_TRUE(matches_form(number, std::string(prefix) + millis + "-[0-9a-f]{8}"))
        << sku << " gave " << number;
  }
}

TEST_F(LotTest, CreateWritesLotJournalAndLocation) {
  core::CreateLot in;
  in.sku = "S";
  in.lot_number = "L1";
  in.quantity = dec("5.00");
  in.work_order_id = base::Uuid::new_v4();
  in.purchase_order_id = base::Uuid::new_v4();
  in.location_id = 7;
  in.attributes = base::json::parse(R"({"b":1,"a":[true]})");
  auto l = repo_.create_lot(in);
  EXPECT_EQ(l.status, LotStatus::kActive);
  // The stored attributes JSON has sorted keys and no spaces, whatever order the input used.
  EXPECT_EQ(column(l, "attributes"), R"({"a":[true],"b":1})");
  auto rx = last(l);
  EXPECT_EQ(rx.transaction_type, LotTransactionType::kReceived);
  EXPECT_EQ(rx.quantity.to_string(), "5.00");
  // With both a work order and a purchase order set, the receiving row refers to the work order.
  EXPECT_EQ(rx.reference_type, "work_order");
  EXPECT_EQ(rx.to_location_id, 7);
  EXPECT_EQ(repo_.quantity_at_location(l.id, 7)->to_string(), "5.00");
  // A location with no row gives an empty optional rather than zero.
  EXPECT_FALSE(repo_.quantity_at_location(l.id, 8));
  auto read = repo_.get_lot_by_number("L1");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->quantity_remaining.to_string(), "5.00");
  EXPECT_EQ(read->purchase_order_id, in.purchase_order_id);
  // A duplicate number writes nothing at all.
  in.location_id = 8;
  // Moving the duplicate to location 8 means a partial write would leave a second location row;
  // the three counts show the lot, journal and location inserts were all undone.
  EXPECT_EQ(error_of([&] { repo_.create_lot(in); }).kind(), CommerceError::Kind::kConflict);
  EXPECT_EQ(count("SELECT COUNT(*) FROM lots"), 1);
  EXPECT_EQ(journal_rows(), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM lot_locations"), 1);
  // A lot with no order references gets a receiving row of type "lot_creation" that refers to the
  // lot itself.
  auto plain = lot("2");
  EXPECT_EQ(last(plain).reference_type, "lot_creation");
  EXPECT_EQ(last(plain).reference_id, plain.id);
  EXPECT_TRUE(repo_.get_locations(plain.id).empty());
}

TEST_F(LotTest, UpdateListCountAndDelete) {
  auto a = lot("0", "A");
  // Advancing the clock gives each lot a distinct creation time, so the unfiltered listing returns
  // the newest lot, c, first.
  clock_.advance_seconds(1);
  auto b = lot("3", "B");
  clock_.advance_seconds(1);
  auto c = lot("1", "C");
  core::UpdateLot up;
  up.status = LotStatus::kConsumed;
  // An update that sets only the status leaves quantity_remaining at "1".
  EXPECT_EQ(repo_.update_lot(c.id, up).quantity_remaining.to_string(), "1");
  EXPECT_EQ(error_of([&] { repo_.update_lot(base::Uuid::new_v4(), up); }).kind(),
            CommerceError::Kind::kNotFound);
  // Zeroing A directly makes has_remaining keep only b and c; adding status Active then drops the
  // consumed c.
  exec("UPDATE lots SET quantity_remaining = '0.00' WHERE lot_number = 'A'");
  core::LotFilter f;
  EXPECT_EQ(repo_.list_lots(f)[0].id, c.id);
  f.has_remaining = true;
  ASSERT_EQ(repo_.list_lots(f).size(), 2u);
  EXPECT_EQ(repo_.count_lots(f), 2);
  f.status = LotStatus::kActive;
  EXPECT_EQ(repo_.list_lots(f).size(), 1u);
  EXPECT_EQ(repo_.count_lots(f), 1);
  // A limit of zero returns no rows instead of meaning "no limit".
  f.limit = 0;
  EXPECT_TRUE(repo_.list_lots(f).empty());
  // Only b comes back for SKU "S": a has nothing remaining and c is consumed.
  ASSERT_EQ(repo_.get_lots_by_sku("S").size(), 1u);
  EXPECT_EQ(repo_.get_lots_by_sku("S")[0].id, b.id);
  // Every lot has its receiving row, which the foreign key guards.
  EXPECT_EQ(error_text([&] { repo_.delete_lot(a.id); }),
            "Validation error: FOREIGN KEY constraint failed");
  // A manual adjustment gives b history beyond its receiving row, and the repository then refuses
  // the delete with its own message.
  repo_.adjust_quantity({b.id, dec("1"), "r", std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt});
  EXPECT_EQ(error_text([&] { repo_.delete_lot(b.id); }),
            "Validation error: Cannot delete lot with transaction history");
  // Deleting an unknown id raises no error.
  repo_.delete_lot(base::Uuid::new_v4());
  // Status text is parsed case-insensitively ("Active" reads as kActive), but a trailing space is
  // not trimmed and makes reading the lot fail.
  exec("UPDATE lots SET status = 'Active' WHERE lot_number = 'A'");
  EXPECT_EQ(repo_.get_lot(a.id)->status, LotStatus::kActive);
  exec("UPDATE lots SET status = 'active ' WHERE lot_number = 'A'");
  EXPECT_EQ(error_text([&] { repo_.get_lot(a.id); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::lot::LotStatus for lot.status: 'active ' - Unknown lot "
            "status: active ");
}

TEST_F(LotTest, AdjustAndConsume) {
  auto l = lot("10");
  // Taking the lot from 10 to exactly zero is allowed; the adjustment refers to the lot as
  // "manual_adjustment" and records 3 as its to-location.
  auto adjusted = repo_.adjust_quantity(
      {l.id, dec("-10"), "count", std::nullopt, std::nullopt, 3, std::string("bob")});
  EXPECT_EQ(adjusted.reference_type, "manual_adjustment");
  EXPECT_EQ(adjusted.reference_id, l.id);
  EXPECT_EQ(adjusted.to_location_id, 3);
  EXPECT_EQ(error_text([&] {
              repo_.adjust_quantity({l.id, dec("-1"), "r", std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt});
            }),
            "Validation error: Cannot reduce quantity below zero");
  // Two rows: the receipt and the first adjustment. The rejected -1 left no row.
  EXPECT_EQ(journal_rows(), 2);
  repo_.adjust_quantity({l.id, dec("6"), "r", std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt});
  for (const char* q : {"0", "-1"}) {
    EXPECT_EQ(error_text([&] { repo_.consume_quantity(consume(l, q)); }),
              "Validation error: Consume quantity must be positive");
  }
  // With 6 remaining, asking for 7 fails with a stock error that names the SKU and both amounts.
  EXPECT_EQ(error_text([&] { repo_.consume_quantity(consume(l, "7")); }),
            "Insufficient stock for SKU S: requested 7, available 6");
  auto used = repo_.consume_quantity(consume(l, "6"));
  EXPECT_EQ(used.transaction_type, LotTransactionType::kConsumed);
  // Consumption is journaled as a negative quantity, and taking the last 6 marks the lot Consumed.
  EXPECT_EQ(used.quantity.to_string(), "-6");
  EXPECT_EQ(repo_.get_lot(l.id)->status, LotStatus::kConsumed);
  EXPECT_EQ(error_text([&] { repo_.consume_quantity(consume(l, "1")); }),
            "Insufficient stock for SKU S: requested 1, available 0");
  // Adjusting an unknown lot is reported as a validation error, not NotFound.
  EXPECT_EQ(error_text([&] {
              repo_.adjust_quantity({base::Uuid::new_v4(), dec("1"), "r", std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt});
            }),
            "Validation error: Lot not found");
}

TEST_F(LotTest, Reservations) {
  auto l = lot("10");
  for (const char* q : {"0", "-1"}) {
    EXPECT_EQ(error_text([&] { repo_.reserve_quantity(reserve(l, q)); }),
              "Validation error: Reserve quantity must be positive");
  }
  auto in = reserve(l, "10");
  in.expires_in_seconds = 3600;
  // Reserving all 10 with a one-hour expiry stores expires_at one hour past the fixed clock time
  // and leaves nothing available.
  const auto held = repo_.reserve_quantity(in);
  EXPECT_EQ(text("SELECT expires_at FROM lot_reservations"), "2025-03-01T11:00:00+00:00");
  EXPECT_EQ(last(l).transaction_type, LotTransactionType::kReserved);
  EXPECT_EQ(error_text([&] { repo_.reserve_quantity(reserve(l, "1")); }),
            "Insufficient stock for SKU S: requested 1, available 0");
  // Releasing journals the reservation back as -10, and the reservation can then be neither
  // released nor confirmed again.
  repo_.release_reservation(held);
  EXPECT_EQ(last(l).reason, "Reservation released");
  EXPECT_EQ(last(l).quantity.to_string(), "-10");
  EXPECT_EQ(error_text([&] { repo_.release_reservation(held); }), "Record not found");
  EXPECT_EQ(error_text([&] { repo_.confirm_reservation(held); }), "Record not found");
  EXPECT_EQ(repo_.get_lot(l.id)->quantity_reserved.to_string(), "0");

  const auto kept = repo_.reserve_quantity(reserve(l, "8"));
  // Remaining drops from 10 to 5 even though 8 is reserved, so confirming fails and confirmed_at
  // stays null.
  repo_.adjust_quantity({l.id, dec("-5"), "damage", std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt});
  EXPECT_EQ(error_text([&] { repo_.confirm_reservation(kept); }),
            "Insufficient stock for SKU S: requested 8, available 5");
  EXPECT_EQ(text("SELECT confirmed_at FROM lot_reservations WHERE id = '" + kept.to_string() +
                 "'"),
            "<null>");
  // Back at 10, confirming takes the 8 out of stock: remaining is 10 - 8 = 2 and reserved returns
  // to 0.
  repo_.adjust_quantity({l.id, dec("5"), "found", std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt});
  repo_.confirm_reservation(kept);
  auto after = repo_.get_lot(l.id);
  EXPECT_EQ(after->quantity_remaining.to_string(), "2");
  EXPECT_EQ(after->quantity_reserved.to_string(), "0");
  EXPECT_EQ(last(l).reason, "Reservation confirmed");
  EXPECT_EQ(error_text([&] { repo_.confirm_reservation(kept); }), "Record not found");
}

TEST_F(LotTest, Transfers) {
  // The lot starts with all 10 units at location 1.
  auto l = lot("10", "T", 1);
  core::TransferLotQuantity t{l.id, dec("0"), 1, 2, std::nullopt, std::nullopt};
  EXPECT_EQ(error_text([&] { repo_.transfer_quantity(t); }),
            "Validation error: Transfer quantity must be positive");
  t.quantity = dec("11");
  EXPECT_EQ(error_text([&] { repo_.transfer_quantity(t); }),
            "Validation error: Insufficient quantity at source location 1: requested 11, "
            "available 10");
  // A source location with no row gets its own message, different from the shortfall one.
  t.from_location_id = 9;
  EXPECT_EQ(error_text([&] { repo_.transfer_quantity(t); }),
            "Validation error: Lot " + l.id.to_string() + " has no quantity at source location 9");
  t.from_location_id = 1;
  t.quantity = dec("10");
  auto moved = repo_.transfer_quantity(t);
  EXPECT_EQ(moved.reference_type, "transfer");
  EXPECT_EQ(moved.from_location_id, 1);
  // Emptying location 1 keeps its row at "0" instead of deleting it.
  EXPECT_EQ(repo_.quantity_at_location(l.id, 1)->to_string(), "0");
  EXPECT_EQ(repo_.quantity_at_location(l.id, 2)->to_string(), "10");
  // With the same source and destination the move nets to zero: location 2 keeps 10, there are
  // still two location rows and the lot total is unchanged.
  t = {l.id, dec("4"), 2, 2, std::nullopt, std::nullopt};
  repo_.transfer_quantity(t);
  EXPECT_EQ(repo_.quantity_at_location(l.id, 2)->to_string(), "10");
  EXPECT_EQ(repo_.get_locations(l.id).size(), 2u);
  EXPECT_EQ(repo_.get_lot(l.id)->quantity_remaining.to_string(), "10");
}

TEST_F(LotTest, Split) {
  auto src = lot("10.00", "LOT-ABC-1");
  // Holding 4 of 10 leaves 6 free to split, so 7 fails and 6 succeeds.
  const auto held = repo_.reserve_quantity(reserve(src, "4"));
  for (const char* q : {"0", "-2"}) {
    EXPECT_EQ(error_text([&] { repo_.split_lot({src.id, dec(q), std::nullopt, std::nullopt}); }),
              "Validation error: Split quantity must be positive");
  }
  // Reserved goods stay behind.
  EXPECT_EQ(error_text([&] { repo_.split_lot({src.id, dec("7"), std::nullopt, std::nullopt}); }),
            "Validation error: Insufficient quantity to split");
  const auto rows = journal_rows();
  auto part = repo_.split_lot({src.id, dec("6"), std::nullopt, std::string("odd pallet")});
  // The new lot's number is the source number plus "-SPLIT", and its notes join the source number
  // and the given reason.
  EXPECT_EQ(part.lot_number, "LOT-ABC-1-SPLIT");
  EXPECT_EQ(part.quantity_remaining.to_string(), "6");
  EXPECT_EQ(part.notes, "Split from LOT-ABC-1: odd pallet");
  // The source keeps its two-decimal scale ("4.00") while the new lot shows "6".
  EXPECT_EQ(repo_.get_lot(src.id)->quantity_remaining.to_string(), "4.00");
  // A split writes two rows: a -6 kSplit row on the source that refers to the new lot, and a row
  // on the new lot that refers back to the source.
  EXPECT_EQ(journal_rows(), rows + 2);
  auto out = last(src);
  EXPECT_EQ(out.transaction_type, LotTransactionType::kSplit);
  EXPECT_EQ(out.quantity.to_string(), "-6");
  EXPECT_EQ(out.reference_id, part.id);
  auto in = last(part);
  EXPECT_EQ(in.reason, "Split from lot LOT-ABC-1");
  EXPECT_EQ(in.reference_id, src.id);
  // The release adds one row; the second split would reuse the "-SPLIT" number, so it conflicts
  // and adds no rows, which leaves the total at rows + 3.
  repo_.release_reservation(held);
  EXPECT_EQ(error_of([&] { repo_.split_lot({src.id, dec("1"), std::nullopt, std::nullopt}); })
                .kind(),
            CommerceError::Kind::kConflict);
  EXPECT_EQ(journal_rows(), rows + 3);
}

TEST_F(LotTest, Merge) {
  auto a = lot("2", "A");
  auto b = lot("3.5", "B");
  auto other = lot("1", "O", std::nullopt, "s");
  EXPECT_EQ(error_text([&] { repo_.merge_lots({{a.id}, std::nullopt, std::nullopt}); }),
            "Validation error: Need at least 2 lots to merge");
  EXPECT_EQ(error_text([&] { repo_.merge_lots({{a.id, a.id}, std::nullopt, std::nullopt}); }),
            "Validation error: Cannot merge a lot with itself");
  // SKU comparison is case-sensitive: "s" and "S" count as different.
  EXPECT_EQ(error_text([&] { repo_.merge_lots({{a.id, other.id}, std::nullopt, std::nullopt}); }),
            "Validation error: Cannot merge lots with different SKUs");
  const auto missing = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] { repo_.merge_lots({{a.id, missing}, std::nullopt, std::nullopt}); }),
            "Validation error: Lot " + missing.to_string() + " not found");
  // Any reserved quantity on a source lot blocks the merge until it is released.
  const auto held = repo_.reserve_quantity(reserve(b, "1"));
  EXPECT_EQ(error_text([&] { repo_.merge_lots({{a.id, b.id}, std::nullopt, std::nullopt}); }),
            "Validation error: Cannot merge lot B: reserved or quarantined quantity cannot be "
            "merged");
  repo_.release_reservation(held);
  const auto rows = journal_rows();
  // Sources are listed b first; the merged total is 3.5 + 2 = 5.5.
  auto merged = repo_.merge_lots({{b.id, a.id}, std::nullopt, std::string("tidy")});
  // The merged number is "MERGED-" followed by the clock's time as digits, so a second merge at
  // the same instant collides, as c and d show below.
  EXPECT_EQ(merged.lot_number, "MERGED-20250301100000");
  EXPECT_EQ(merged.quantity_remaining.to_string(), "5.5");
  EXPECT_EQ(merged.notes, "Merged lots: tidy");
  EXPECT_EQ(repo_.get_lot(a.id)->status, LotStatus::kConsumed);
  EXPECT_EQ(column(a, "quantity_remaining"), "0");
  // Three rows: one per source lot, each emptied to zero and marked Consumed, plus one on the
  // merged lot that refers to b, the first id given.
  EXPECT_EQ(journal_rows(), rows + 3);
  EXPECT_EQ(last(a).reason, "Merged into lot MERGED-20250301100000");
  EXPECT_EQ(last(merged).reference_id, b.id);
  auto c = lot("1", "C");
  auto d = lot("1", "D");
  EXPECT_EQ(error_of([&] { repo_.merge_lots({{c.id, d.id}, std::nullopt, std::nullopt}); }).kind(),
            CommerceError::Kind::kConflict);
}

TEST_F(LotTest, QuarantineAddsToWhatIsHeld) {
  auto l = lot("100");
  // With 30 of 100 reserved, quarantine holds the free 70 and journals +70.
  repo_.reserve_quantity(reserve(l, "30"));
  auto q = repo_.quarantine(l.id, "mould");
  EXPECT_EQ(q.status, LotStatus::kQuarantine);
  EXPECT_EQ(q.quantity_quarantined.to_string(), "70");
  EXPECT_EQ(last(l).quantity.to_string(), "70");
  EXPECT_EQ(last(l).reference_type, "quarantine");
  // Quarantining again holds no more: the held amount stays 70 and the new row records 0.
  auto again = repo_.quarantine(l.id, "still mould");
  EXPECT_EQ(again.quantity_quarantined.to_string(), "70");
  EXPECT_EQ(last(l).quantity.to_string(), "0");
  // Quarantined and reserved units together leave nothing to reserve.
  EXPECT_EQ(error_text([&] { repo_.reserve_quantity(reserve(l, "1")); }),
            "Insufficient stock for SKU S: requested 1, available 0");
  // Release returns the lot to Active and journals the 70 coming back.
  auto released = repo_.release_quarantine(l.id);
  EXPECT_EQ(released.status, LotStatus::kActive);
  EXPECT_EQ(released.quantity_quarantined.to_string(), "0");
  EXPECT_EQ(last(l).quantity.to_string(), "70");
  EXPECT_EQ(last(l).reason, "Released from quarantine");
  // With less remaining than reserved nothing is free, and quarantine holds nothing more.
  repo_.adjust_quantity({l.id, dec("-90"), "loss", std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt});
  EXPECT_EQ(repo_.quarantine(l.id, "again").quantity_quarantined.to_string(), "0");
  EXPECT_EQ(last(l).quantity.to_string(), "0");
  EXPECT_EQ(error_of([&] { repo_.quarantine(base::Uuid::new_v4(), "x"); }).kind(),
            CommerceError::Kind::kNotFound);
  EXPECT_EQ(error_of([&] { repo_.release_quarantine(base::Uuid::new_v4()); }).kind(),
            CommerceError::Kind::kNotFound);
}

TEST_F(LotTest, ExpiryComparesWithTheClock) {
  auto make = [&](const char* number, std::int64_t seconds_from_now) {
    core::CreateLot in;
    in.sku = "S";
    in.lot_number = number;
    in.quantity = dec("1");
    in.expiration_date = clock_.now().checked_add_seconds(seconds_from_now);
    return repo_.create_lot(in);
  };
  // Each expiry date is an offset from the fixed clock time, given in seconds.
  make("HOUR-AGO", -3600);
  make("YESTERDAY", -86400);
  make("SOON", 10 * 86400);
  make("LATER", 40 * 86400);
  auto held = make("HELD", 86400);
  core::UpdateLot up;
  up.status = LotStatus::kQuarantine;
  // HELD expires within the window but is quarantined, and the expiring query leaves it out.
  repo_.update_lot(held.id, up);
  auto numbers = [](const std::vector<core::Lot>& lots) {
    std::vector<std::string> out;
    for (const auto& l : lots) out.push_back(l.lot_number);
    return out;
  };
  // Only SOON qualifies for 30 days: LATER is 40 days out, HELD is quarantined, and the other two
  // have already expired.
  EXPECT_EQ(numbers(repo_.expiring_lots(30)), std::vector<std::string>{"SOON"});
  // Expired lots come back oldest expiry first, so YESTERDAY precedes HOUR-AGO.
  EXPECT_EQ(numbers(repo_.expired_lots()), (std::vector<std::string>{"YESTERDAY", "HOUR-AGO"}));
  // A negative window returns nothing.
  EXPECT_TRUE(repo_.expiring_lots(-1).empty());
}

TEST_F(LotTest, CertificatesTraceAndBatches) {
  auto l = lot("5", "L");
  core::CreateLotCertificate cert;
  cert.lot_id = l.id;
  cert.certificate_type = core::CertificateType::kMsds;
  auto made = repo_.add_certificate(cert);
  // The certificate type is stored in lowercase.
  EXPECT_EQ(text("SELECT certificate_type FROM lot_certificates"), "msds");
  EXPECT_EQ(repo_.get_certificates(l.id)[0].created_at, made.created_at);
  repo_.delete_certificate(made.id);
  // Deleting an already deleted certificate raises no error.
  repo_.delete_certificate(made.id);
  cert.lot_id = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] { repo_.add_certificate(cert); }),
            "Validation error: FOREIGN KEY constraint failed");

  auto used = consume(l, "2");
  repo_.consume_quantity(used);
  auto other = consume(l, "1");
  // The trace maps only the exact text "order" to kOrder, so "Order" becomes kOther; advancing the
  // clock keeps the two usages in time order.
  other.reference_type = "Order";
  clock_.advance_seconds(1);
  repo_.consume_quantity(other);
  auto t = repo_.trace(l.id);
  // The lot was created without work or purchase order references, so it has no origins.
  EXPECT_TRUE(t.origins.empty());
  ASSERT_EQ(t.usages.size(), 2u);
  EXPECT_EQ(t.usages[0].kind, core::LotTraceKind::kOrder);
  EXPECT_EQ(t.usages[0].quantity.to_string(), "-2");
  EXPECT_EQ(t.usages[1].kind, core::LotTraceKind::kOther);

  std::vector<core::CreateLot> inputs(3);
  for (auto& in : inputs) in.sku = "B";
  inputs[0].lot_number = inputs[1].lot_number = "SAME";
  inputs[2].lot_number = "OTHER";
  // Both "SAME" inputs pass validation, but the second hits the unique number and fails alone at
  // index 1 while the other two still succeed.
  auto result = repo_.create_lots_batch(inputs);
  EXPECT_EQ(result.total, 3u);
  ASSERT_EQ(result.failed.size(), 1u);
  EXPECT_EQ(result.failed[0].index, 1u);
  const auto a = result.succeeded[0].id;
  // A size of 2 means the repeated id is returned twice and the unknown id is left out.
  EXPECT_EQ(repo_.get_lots_batch({a, base::Uuid::new_v4(), a}).size(), 2u);
}

}  // namespace
}  // namespace veltrane::db
