/*
 * Tests ShipmentRepository: tracking links derived for each carrier, creation with items and
 * events, lookups, merging updates, paged listing and counts, status changes, rows that fail to
 * decode, and single versus batch calls. The fixture builds inputs for one order with a fixed
 * recipient and address. stored() reads a column as raw text through SQL, with NULL shown as
 * "<null>", so tests can compare what was written with what the repository returns. Times come
 * from the shared test clock, which tests advance to order rows.
 */
#include "db/repos/shipments.h"


#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::ShipmentStatus;
using core::ShippingCarrier;

class ShipmentTest : public StoreTest {
 protected:
  ShipmentRepository repo_{db_.pool_handle(), clock_};
  // Every input() belongs to this order unless a test overrides order_id.
  base::Uuid order_ = base::Uuid::new_v4();

  core::CreateShipment input(std::optional<ShippingCarrier> carrier = std::nullopt,
                             std::optional<std::string> tracking = std::nullopt) {
    core::CreateShipment in;
    in.order_id = order_;
    in.recipient_name = "Ada";
    in.shipping_address = "1 Main St";
    in.carrier = carrier;
    in.tracking_number = std::move(tracking);
    return in;
  }
  std::string stored(const core::Shipment& s, const std::string& column) {
    // The column name is pasted into the SQL, so callers pass only fixed names.
    return text("SELECT " + column + " FROM shipments WHERE id = '" + s.id.to_string() + "'");
  }
};

TEST_F(ShipmentTest, TrackingLinksPerCarrier) {
  struct Case {
    ShippingCarrier carrier;
    std::string number;
    std::optional<std::string> link_end;  // none: no link
  };
  const std::vector<Case> cases = {
      {ShippingCarrier::kUps, "1Z99", "/track?tracknum=1Z99"},
      {ShippingCarrier::kUps, "1Z999AA10123456784", "/track?tracknum=1Z999AA10123456784"},
      {ShippingCarrier::kFedEx, "7489", "/apps/fedextrack/?tracknumbers=7489"},
      {ShippingCarrier::kUsps, "94001", "/go/TrackConfirmAction?tLabels=94001"},
      {ShippingCarrier::kDhl, "JD01", "?submit=1&tracking-id=JD01"},
      {ShippingCarrier::kOnTrac, "C100", "/tracking/?number=C100"},
      // A number cannot add a path step, a query or a fragment.
      {ShippingCarrier::kLaserShip, "AB 1/..", "/track/AB%201%2F.."},
      {ShippingCarrier::kLaserShip, "..", "/track/%2E%2E"},
      {ShippingCarrier::kUps, "a&b=c#d?é", "/track?tracknum=a%26b%3Dc%23d%3F%C3%A9"},
      {ShippingCarrier::kUps, "", "/track?tracknum="},
      {ShippingCarrier::kOther, "1Z99", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const auto s = repo_.create(input(c.carrier, c.number));
    EXPECT_EQ(s.tracking_number, c.number);
    if (c.link_end) {
      ASSERT_TRUE(s.tracking_url);
      EXPECT_TRUE(s.tracking_url->starts_with("https://")) << *s.tracking_url;
      EXPECT_TRUE(s.tracking_url->ends_with(*c.link_end)) << *s.tracking_url;
      EXPECT_EQ(stored(s, "tracking_url"), *s.tracking_url);
    } else {
      EXPECT_FALSE(s.tracking_url);
      EXPECT_EQ(stored(s, "tracking_url"), "<null>");
    }
  }
  // Without a tracking number there is no link, whatever the carrier.
  EXPECT_FALSE(repo_.create(input(ShippingCarrier::kUps)).tracking_url);
}

TEST_F(ShipmentTest, CreateAndReadBack) {
  auto in = input(ShippingCarrier::kDhl, "JD01");
  in.weight_kg = dec("2.50");
  in.signature_required = true;
  for (const char* sku : {"B", "A", "C"})
    in.items.push_back({std::nullopt, std::nullopt, sku, sku, 2});
  const auto s = repo_.create(in);
  EXPECT_TRUE(matches_form(s.shipment_number, R"(^SHP-\d{14}-[0-9A-F]{8}$)"))
      << s.shipment_number;
  // The shipment number is SHP-, a 14-digit creation timestamp at characters 4 to 17, a dash and 8
  // hex digits.
  EXPECT_EQ(s.shipment_number.substr(4, 14), "20250301100000");
  EXPECT_EQ(s.status, ShipmentStatus::kPending);
  EXPECT_EQ(s.shipping_method, core::ShippingMethod::kStandard);
  // created_at is stored as text with a +00:00 offset, and all three items carry the same stamp.
  EXPECT_EQ(stored(s, "created_at"), "2025-03-01T10:00:00+00:00");
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipment_items WHERE created_at = "
                  "'2025-03-01T10:00:00+00:00'"),
            3);

  core::CreateShipmentEvent early{"scan", "Hub", std::nullopt, ts("2025-03-01T08:00:00Z")};
  repo_.add_event(s.id, early);
  repo_.add_event(s.id, {"out", std::nullopt, "On its way", ts("2025-03-02T08:00:00Z")});
  // An event given no time takes its created_at as event_time, as checked below.
  repo_.add_event(s.id, {"now", std::nullopt, std::nullopt, std::nullopt});

  const auto got = repo_.get(s.id);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->items.size(), 3u);
  EXPECT_EQ(got->items[0].sku, "B");
  EXPECT_EQ(got->items[2].sku, "C");
  EXPECT_EQ(got->items[1].id, s.items[1].id);
  ASSERT_EQ(got->events.size(), 3u);
  // Events come back newest event_time first: "out", then "now" at the clock time, then the
  // earlier "scan" at Hub; items keep their insertion order and ids.
  EXPECT_EQ(got->events[0].event_type, "out");
  EXPECT_EQ(got->events[1].event_type, "now");
  EXPECT_EQ(got->events[1].event_time, got->events[1].created_at);
  EXPECT_EQ(got->events[2].location, "Hub");
  EXPECT_EQ(got->weight_kg->to_string(), "2.50");
  EXPECT_TRUE(got->signature_required);
  // A new shipment starts at version 1.
  EXPECT_EQ(got->version, 1);
  EXPECT_FALSE(repo_.get(base::Uuid::new_v4()));

  // Items come and go on their own; an event for no shipment is the database's refusal.
  const auto extra = repo_.add_item(s.id, {std::nullopt, std::nullopt, "D", "D", -1});
  EXPECT_EQ(repo_.get_items(s.id).back().quantity, -1);
  repo_.remove_item(extra.id);
  // Removing an already removed item raises no error.
  repo_.remove_item(extra.id);
  EXPECT_EQ(repo_.get_items(s.id).size(), 3u);
  // An event for an unknown shipment fails as a database error from the foreign key, not as a
  // validation error.
  EXPECT_EQ(error_text([&] { repo_.add_event(base::Uuid::new_v4(), early); }),
            "Database error: FOREIGN KEY constraint failed");
}

TEST_F(ShipmentTest, Lookups) {
  const auto a = repo_.create(input(ShippingCarrier::kUps, "TRACK-1"));
  EXPECT_EQ(repo_.get_by_number(a.shipment_number)->id, a.id);
  EXPECT_EQ(repo_.get_by_tracking_number("TRACK-1")->id, a.id);
  // Tracking lookup is case-sensitive.
  EXPECT_FALSE(repo_.get_by_tracking_number("track-1"));
  EXPECT_FALSE(repo_.get_by_number("SHP-none"));
}

TEST_F(ShipmentTest, UpdateMergesAndDerivesTheLink) {
  auto in = input(ShippingCarrier::kUps, "OLD");
  in.notes = "fragile";
  const auto s = repo_.create(in);
  core::UpdateShipment only_number;
  only_number.tracking_number = "NEW";
  clock_.advance_seconds(5);
  // Only the number changes: the link is rebuilt from the stored carrier, notes are kept, and
  // updated_at moves to the clock.
  auto u = repo_.update(s.id, only_number);
  EXPECT_TRUE(u.tracking_url->ends_with("/track?tracknum=NEW"));
  EXPECT_EQ(u.notes, "fragile");
  EXPECT_EQ(u.updated_at, clock_.now());

  core::UpdateShipment to_other;
  to_other.carrier = ShippingCarrier::kOther;
  to_other.status = ShipmentStatus::kDelivered;
  // Switching to carrier other drops the link but keeps the tracking number.
  u = repo_.update(s.id, to_other);
  EXPECT_FALSE(u.tracking_url);
  EXPECT_EQ(u.tracking_number, "NEW");
  EXPECT_EQ(u.status, ShipmentStatus::kDelivered);
  EXPECT_EQ(stored(s, "tracking_url"), "<null>");

  EXPECT_EQ(error_text([&] { repo_.update(base::Uuid::new_v4(), only_number); }),
            "Record not found");
}

TEST_F(ShipmentTest, ListsPagesAndCounts) {
  const base::Uuid other = base::Uuid::new_v4();
  for (int i = 0; i < 150; ++i) {
    clock_.advance_seconds(1);
    // 150 shipments one second apart; odd i uses UPS and even i DHL, so 75 are UPS.
    repo_.create(input(i % 2 ? ShippingCarrier::kUps : ShippingCarrier::kDhl));
  }
  auto in = input();
  in.order_id = other;
  in.items.push_back({std::nullopt, std::nullopt, "S", "S", 1});
  repo_.create(in);
  // list_for_order returns at most 100 rows, newest first; the newest was created 150 seconds
  // after the start.
  const auto page = repo_.list_for_order(order_);
  ASSERT_EQ(page.size(), 100u);
  EXPECT_GT(page[0].created_at, page[99].created_at);
  EXPECT_EQ(page[0].created_at, ts("2025-03-01T10:02:30Z"));
  core::ShipmentFilter f;
  f.carrier = ShippingCarrier::kUps;
  f.limit = 500;
  // Limit 500 lifts the default cap, so all 75 UPS rows return; offset 70 then leaves 5.
  EXPECT_EQ(repo_.list(f).size(), 75u);
  f.offset = 70;
  EXPECT_EQ(repo_.list(f).size(), 5u);
  core::ShipmentFilter of_other;
  of_other.order_id = other;
  const auto listed = repo_.list(of_other);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].items.size(), 1u);
  // count takes in every order's shipments, 151 in all, and ignores limit and offset, since f
  // still carries offset 70.
  EXPECT_EQ(repo_.count({}), 151);
  EXPECT_EQ(repo_.count(f), 75);
}

TEST_F(ShipmentTest, StatusChanges) {
  const auto s = repo_.create(input(ShippingCarrier::kUps, "FIRST"));
  // Marking a pending shipment delivered is allowed; it sets delivered_at but not shipped_at.
  const auto delivered = repo_.mark_delivered(s.id);
  EXPECT_EQ(delivered.delivered_at, clock_.now());
  EXPECT_FALSE(delivered.shipped_at);
  clock_.advance_seconds(60);
  // Moving back to processing is allowed too and keeps delivered_at.
  const auto processing = repo_.mark_processing(s.id);
  EXPECT_EQ(processing.status, ShipmentStatus::kProcessing);
  EXPECT_EQ(processing.delivered_at, delivered.delivered_at);

  // Shipping with no number keeps the stored number and link; each ship call resets shipped_at to
  // the clock, and a new number rebuilds the link.
  auto shipped = repo_.ship(s.id, std::nullopt);
  EXPECT_EQ(shipped.tracking_number, "FIRST");
  EXPECT_TRUE(shipped.tracking_url->ends_with("FIRST"));
  EXPECT_EQ(shipped.shipped_at, clock_.now());
  clock_.advance_seconds(60);
  shipped = repo_.ship(s.id, "SECOND");
  EXPECT_EQ(shipped.shipped_at, clock_.now());
  EXPECT_TRUE(shipped.tracking_url->ends_with("tracknum=SECOND"));

  // With carrier `other` a new number leaves the stored link as it was.
  const auto plain = repo_.create(input(ShippingCarrier::kOther));
  EXPECT_FALSE(repo_.ship(plain.id, "X").tracking_url);

  EXPECT_EQ(repo_.put_on_hold(s.id).status, ShipmentStatus::kOnHold);
  EXPECT_EQ(repo_.mark_in_transit(s.id).status, ShipmentStatus::kInTransit);
  EXPECT_EQ(repo_.cancel(s.id).status, ShipmentStatus::kCancelled);

  const base::Uuid missing = base::Uuid::new_v4();
  // Deleting a missing id is silent, while cancel and ship report "Record not found".
  EXPECT_NO_THROW(repo_.delete_shipment(missing));
  EXPECT_EQ(error_text([&] { repo_.cancel(missing); }), "Record not found");
  EXPECT_EQ(error_text([&] { repo_.ship(missing, "X"); }), "Record not found");
  // Two rows remain: the cancelled s and the plain shipment.
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments"), 2);
}

TEST_F(ShipmentTest, UnreadableRowsFailWithTheirColumn) {
  const auto s = repo_.create(input());
  // Direct SQL writes a status that has no enum value and an empty shipping_cost.
  exec("UPDATE shipments SET status = 'lost', shipping_cost = '' WHERE id = '" + s.id.to_string() +
       "'");
  // Both the single read and the list fail with an error that names the enum type and the
  // shipment.status column.
  EXPECT_EQ(error_text([&] { repo_.get(s.id); }),
            "Database error: Invalid veltrane_core::models::shipment::ShipmentStatus for "
            "shipment.status: 'lost' - Matching variant not found");
  EXPECT_EQ(error_text([&] { repo_.list({}); }),
            "Database error: Invalid veltrane_core::models::shipment::ShipmentStatus for "
            "shipment.status: 'lost' - Matching variant not found");
  exec("UPDATE shipments SET status = 'pending'");
  // Once the status is valid again, the empty shipping_cost reads as no cost.
  EXPECT_FALSE(repo_.get(s.id)->shipping_cost);
}

TEST_F(ShipmentTest, Batches) {
  std::vector<core::CreateShipment> inputs(1001, input());
  // 1001 exceeds the maximum of 1000, and both batch forms refuse before writing any row.
  EXPECT_EQ(error_text([&] { repo_.create_batch_atomic(inputs); }),
            "Validation error: Batch size 1001 exceeds maximum of 1000");
  EXPECT_EQ(error_text([&] { repo_.create_batch(inputs); }),
            "Validation error: Batch size 1001 exceeds maximum of 1000");
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments"), 0);
  inputs.pop_back();
  inputs[0].items.push_back({std::nullopt, std::nullopt, "S", "S", 3});
  // A batch of exactly 1000 succeeds, and the items of each input are stored with it.
  const auto created = repo_.create_batch_atomic(inputs);
  ASSERT_EQ(created.size(), 1000u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments"), 1000);
  EXPECT_EQ(repo_.get(created[0].id)->items.at(0).quantity, 3);

  // The per-item form returns a summary with success and total counts.
  const auto per_item = repo_.create_batch({input(), input()});
  EXPECT_EQ(per_item.success_count, 2u);
  EXPECT_EQ(per_item.total, 2u);

  // An atomic update that meets a missing id changes nothing.
  core::UpdateShipment note;
  note.notes = "changed";
  EXPECT_EQ(error_text([&] {
              // The first update is rolled back when the second id is missing, so no notes are
              // stored.
              repo_.update_batch_atomic({{created[0].id, note}, {base::Uuid::new_v4(), note}});
            }),
            "Record not found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE notes IS NOT NULL"), 0);
  core::UpdateShipment to_dhl;
  to_dhl.carrier = ShippingCarrier::kDhl;
  to_dhl.tracking_number = "D1";
  // Results follow input order: the carrier and number update builds a DHL link, and the
  // notes-only update leaves the status pending.
  const auto updated = repo_.update_batch_atomic({{created[1].id, to_dhl}, {created[2].id, note}});
  ASSERT_EQ(updated.size(), 2u);
  EXPECT_TRUE(updated[0].tracking_url->ends_with("tracking-id=D1"));
  EXPECT_EQ(updated[1].notes, "changed");
  EXPECT_EQ(updated[1].status, ShipmentStatus::kPending);
  const auto per_item_update =
      repo_.update_batch({{created[3].id, note}, {base::Uuid::new_v4(), note}});
  // The per-item update goes on past the missing id and reports it by its index, 1.
  EXPECT_EQ(per_item_update.success_count, 1u);
  EXPECT_EQ(per_item_update.failed.at(0).index, 1u);

  // The per-item delete keeps items and events; the atomic one removes them.
  repo_.add_event(created[0].id, {"scan", std::nullopt, std::nullopt, std::nullopt});
  // Per-item delete counts the missing id as a success and only cancels the shipment; the atomic
  // delete also leaves the row cancelled but removes its items and events.
  const auto deleted = repo_.delete_batch({created[0].id, base::Uuid::new_v4()});
  EXPECT_EQ(deleted.success_count, 2u);
  auto kept = repo_.get(created[0].id);
  EXPECT_EQ(kept->status, ShipmentStatus::kCancelled);
  EXPECT_EQ(kept->items.size(), 1u);
  EXPECT_EQ(kept->events.size(), 1u);
  repo_.delete_batch_atomic({created[0].id});
  kept = repo_.get(created[0].id);
  EXPECT_EQ(kept->status, ShipmentStatus::kCancelled);
  EXPECT_TRUE(kept->items.empty());
  EXPECT_TRUE(kept->events.empty());

  // get_batch skips unknown ids and returns a repeated id only once.
  const auto found = repo_.get_batch({created[5].id, base::Uuid::new_v4(), created[5].id});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, created[5].id);
}

}  // namespace
}  // namespace veltrane::db
