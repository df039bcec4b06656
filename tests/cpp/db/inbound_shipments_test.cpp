/*
 * Tests InboundShipmentRepository: creating a shipment for a supplier with item lines, receiving
 * quantities line by line, moving between statuses, and listing. create() gives each line a new
 * random id next to its SKU and expected quantity. Results are checked both in the values each
 * call returns and in later reads. Refusals are checked by their exact error text.
 */
#include "db/repos/inbound_shipments.h"

#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::InboundShipmentStatus;

class InboundShipmentTest : public StoreTest {
 protected:
  InboundShipmentRepository repo_{db_.pool_handle(), clock_};
  base::Uuid supplier_ = base::Uuid::new_v4();

  core::InboundShipment create(std::vector<std::pair<const char*, const char*>> lines) {
    core::CreateInboundShipment in;
    in.supplier_id = supplier_;
    for (auto [sku, q] : lines) in.items.push_back({base::Uuid::new_v4(), sku, dec(q)});
    return repo_.create(in);
  }
};

TEST_F(InboundShipmentTest, CreateNumbersAndOrdersLinesBySku) {
  // An empty list of lines is refused.
  EXPECT_EQ(error_text([&] { create({}); }),
            "Validation error: an inbound shipment requires at least one item");
  const auto s = create({{"B-2", "1"}, {"A-1", "2"}});
  // The number is 'ASN-' followed by the first eight characters of the shipment id's text.
  EXPECT_EQ(s.number, "ASN-" + s.id.to_string().substr(0, 8));
  EXPECT_EQ(s.status, InboundShipmentStatus::kPending);
  EXPECT_FALSE(s.received_at);
  // The value from create, from get and from list must all hold lines sorted by SKU ('A-1' before
  // 'B-2', though it was added second), each with nothing received yet.
  for (const auto& read : {s, *repo_.get(s.id), repo_.list({})[0]}) {
    ASSERT_EQ(read.items.size(), 2u);
    EXPECT_EQ(read.items[0].sku, "A-1");
    EXPECT_EQ(read.items[1].quantity_received.to_string(), "0");
  }
  EXPECT_FALSE(repo_.get(base::Uuid::new_v4()));
}

TEST_F(InboundShipmentTest, ReceiveLineNeverExceedsTheExpectedQuantity) {
  const auto s = create({{"A", "10"}});
  const auto line = s.items[0].id;
  // Receiving 4 of 10 makes the shipment partially received with no received_at. The remaining 6
  // complete it and set received_at.
  const auto partial = repo_.receive_line(s.id, line, dec("4"));
  EXPECT_EQ(partial.status, InboundShipmentStatus::kPartiallyReceived);
  EXPECT_FALSE(partial.received_at);
  const auto full = repo_.receive_line(s.id, line, dec("6"));
  EXPECT_EQ(full.status, InboundShipmentStatus::kReceived);
  EXPECT_TRUE(full.received_at);
  // Any further amount, even 1, is refused, since 10 + 1 would pass the 10 expected.
  EXPECT_EQ(error_text([&] { repo_.receive_line(s.id, line, dec("1")); }),
            "Validation error: receiving 1 would exceed the 10 expected on this line");
  for (const char* q : {"0", "-1"}) {
    EXPECT_EQ(error_text([&] { repo_.receive_line(s.id, line, dec(q)); }),
              "Validation error: receive quantity must be positive");
  }
  const auto other = create({{"B", "10"}});
  // A line id that belongs to another shipment is not found under this one.
  EXPECT_EQ(error_text([&] { repo_.receive_line(other.id, line, dec("1")); }), "Record not found");
  EXPECT_EQ(repo_.get(s.id)->items[0].quantity_received.to_string(), "10");
  EXPECT_EQ(error_text([&] { repo_.cancel(s.id); }),
            "Validation error: Cannot cancel an inbound shipment in status received");
}

TEST_F(InboundShipmentTest, TwoLinesCompleteTogether) {
  const auto s = create({{"A", "5"}, {"B", "5"}});
  // With one of two lines complete the shipment is still partial; once both are complete it is
  // received.
  EXPECT_EQ(repo_.receive_line(s.id, s.items[0].id, dec("5")).status,
            InboundShipmentStatus::kPartiallyReceived);
  EXPECT_EQ(repo_.receive_line(s.id, s.items[1].id, dec("5")).status,
            InboundShipmentStatus::kReceived);
}

TEST_F(InboundShipmentTest, AnUnreadableStoredQuantityFailsAndRollsBack) {
  const auto s = create({{"A", "10"}});
  // The stored received quantity is overwritten with text that is not a decimal.
  exec("UPDATE inbound_shipment_items SET quantity_received = 'lots'");
  // receive_line must fail with a message naming the field and the value. Because of the rollback,
  // both the bad text and the pending status stay as they were.
  EXPECT_NE(error_text([&] {
              repo_.receive_line(s.id, s.items[0].id, dec("1"));
            }).find("inbound_shipment_item.quantity_received: 'lots'"),
            std::string::npos);
  EXPECT_EQ(text("SELECT quantity_received FROM inbound_shipment_items"), "lots");
  EXPECT_EQ(text("SELECT status FROM inbound_shipments"), "pending");
}

TEST_F(InboundShipmentTest, StatusChanges) {
  const auto s = create({{"A", "10"}});
  // In transit, arrived and cancelled can follow one after another, but cancelling a second time
  // is refused.
  EXPECT_EQ(repo_.mark_in_transit(s.id).status, InboundShipmentStatus::kInTransit);
  EXPECT_EQ(repo_.mark_arrived(s.id).status, InboundShipmentStatus::kArrived);
  EXPECT_EQ(repo_.cancel(s.id).status, InboundShipmentStatus::kCancelled);
  EXPECT_EQ(error_text([&] { repo_.cancel(s.id); }),
            "Validation error: Cannot cancel an inbound shipment in status cancelled");
  // A cancelled shipment still records what arrives, and stays cancelled.
  const auto after = repo_.receive_line(s.id, s.items[0].id, dec("3"));
  EXPECT_EQ(after.status, InboundShipmentStatus::kCancelled);
  EXPECT_EQ(after.items[0].quantity_received.to_string(), "3");
  EXPECT_EQ(error_text([&] { repo_.mark_arrived(base::Uuid::new_v4()); }), "Record not found");
}

TEST_F(InboundShipmentTest, ListCapsAndChunksLines) {
  // The 600 shipments are created one second apart, each with one line, so ordering by created_at
  // is strict.
  for (int i = 0; i < 600; ++i) {
    clock_.advance_seconds(1);
    create({{"A", "1"}});
  }
  // Without a limit the list stops at 500. A limit of 5000 returns all 600, newest first, each
  // still with its one line.
  EXPECT_EQ(repo_.list({}).size(), 500u);
  const auto all = repo_.list({.limit = 5000});
  ASSERT_EQ(all.size(), 600u);
  EXPECT_GT(all[0].created_at, all[599].created_at);
  for (const auto& s : all) ASSERT_EQ(s.items.size(), 1u);
  EXPECT_EQ(repo_.list({.status = InboundShipmentStatus::kArrived}).size(), 0u);
  // For this supplier, offset 598 leaves two of the 600 shipments, fewer than the limit of 3.
  EXPECT_EQ(repo_.list({.supplier_id = supplier_, .limit = 3, .offset = 598}).size(), 2u);
}

}  // namespace
}  // namespace veltrane::db
