/*
 * Tests the transfer order repository: validation and numbering on create, per-line receipts with
 * their quantity checks and status changes, shipping, cancelling, and listing with filters, paging
 * and a hard cap. The fixture's create helper builds orders from from_ to to_. Each line gets a
 * new random product id and a quantity parsed from decimal text. Later calls in each test work on
 * orders returned by earlier ones, so the statuses checked depend on the order of the calls.
 */
#include "db/repos/transfer_orders.h"

#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::CommerceError;
using core::TransferOrderStatus;

class TransferOrderTest : public StoreTest {
 protected:
  TransferOrderRepository repo_{db_.pool_handle(), clock_};
  base::Uuid from_ = base::Uuid::new_v4();
  base::Uuid to_ = base::Uuid::new_v4();

  core::TransferOrder create(std::vector<const char*> quantities) {
    core::CreateTransferOrder in;
    in.source_warehouse_id = from_;
    in.destination_warehouse_id = to_;
    // No sku is given, so every line is stored with the empty sku.
    for (const char* q : quantities) in.items.push_back({base::Uuid::new_v4(), dec(q)});
    return repo_.create(in);
  }
};

TEST_F(TransferOrderTest, CreateChecksAndNumbers) {
  core::CreateTransferOrder in;
  in.source_warehouse_id = from_;
  in.destination_warehouse_id = from_;
  // With equal warehouses and no items, the warehouse check reports first.
  EXPECT_EQ(error_text([&] { repo_.create(in); }),
            "Validation error: source and destination warehouses must differ");
  in.destination_warehouse_id = to_;
  EXPECT_EQ(error_text([&] { repo_.create(in); }),
            "Validation error: a transfer order requires at least one item");
  // Zero and negative line quantities are accepted at creation.
  auto o = create({"5", "0", "-2"});
  // The number is TO- followed by the first eight characters of the id text.
  EXPECT_EQ(o.number, "TO-" + o.id.to_string().substr(0, 8));
  EXPECT_EQ(o.status, TransferOrderStatus::kDraft);
  ASSERT_EQ(o.items.size(), 3u);
  // Lines of one order share the empty sku and keep their insertion order.
  EXPECT_EQ(o.items[0].quantity.to_string(), "5");
  EXPECT_EQ(o.items[2].quantity.to_string(), "-2");
  EXPECT_EQ(o.items[1].sku, "");
  EXPECT_EQ(o.items[1].quantity_received.to_string(), "0");
  EXPECT_EQ(repo_.get(o.id)->items[2].id, o.items[2].id);
  EXPECT_FALSE(repo_.get(base::Uuid::new_v4()));
}

TEST_F(TransferOrderTest, ReceiveLine) {
  auto o = create({"10", "2"});
  const auto line = o.items[0].id;
  // A zero quantity is refused even before the order ships.
  EXPECT_EQ(error_text([&] { repo_.receive_line(o.id, line, dec("0")); }),
            "Validation error: receive quantity must be positive");
  repo_.ship(o.id);
  auto partial = repo_.receive_line(o.id, line, dec("4"));
  EXPECT_EQ(partial.status, TransferOrderStatus::kPartiallyReceived);
  // After 4 of 10 are received, adding 7 would give 11 > 10. The message carries all three
  // numbers, and 6 is then accepted, reaching exactly 10.
  EXPECT_EQ(error_text([&] { repo_.receive_line(o.id, line, dec("7")); }),
            "Validation error: receiving 7 would exceed the 10 expected on this line (4 already "
            "received)");
  repo_.receive_line(o.id, line, dec("6"));
  clock_.advance_seconds(9);
  // Only when every line is complete (10 of 10 and 2 of 2) does the order become received.
  // received_at takes the advanced clock time.
  auto done = repo_.receive_line(o.id, o.items[1].id, dec("2"));
  EXPECT_EQ(done.status, TransferOrderStatus::kReceived);
  EXPECT_EQ(done.received_at, clock_.now());
  EXPECT_EQ(done.items[0].quantity_received.to_string(), "10");
  EXPECT_EQ(error_of([&] { repo_.receive_line(o.id, base::Uuid::new_v4(), dec("1")); }).kind(),
            CommerceError::Kind::kNotFound);
  // A line of another order is not found through this one.
  auto other = create({"1"});
  EXPECT_EQ(error_of([&] { repo_.receive_line(o.id, other.items[0].id, dec("1")); }).kind(),
            CommerceError::Kind::kNotFound);
  // A stored quantity that does not read fails the receipt and writes nothing.
  exec("UPDATE transfer_order_items SET quantity = 'ten' WHERE id = '" +
       other.items[0].id.to_string() + "'");
  // A stored quantity that cannot be parsed fails the receipt with the conversion text, and
  // quantity_received stays 0.
  EXPECT_EQ(error_text([&] { repo_.receive_line(other.id, other.items[0].id, dec("1")); }),
            "Database error: Conversion error from type Text at index: 0, Invalid decimal for "
            "transfer_order_item.quantity: 'ten' - invalid digit 't' at position 0");
  EXPECT_EQ(text("SELECT quantity_received FROM transfer_order_items WHERE id = '" +
                 other.items[0].id.to_string() + "'"),
            "0");
}

TEST_F(TransferOrderTest, DraftAndCancelledOrdersTakeReceipts) {
  auto o = create({"3"});
  // A draft order takes a receipt without shipping and becomes partially received.
  EXPECT_EQ(repo_.receive_line(o.id, o.items[0].id, dec("1")).status,
            TransferOrderStatus::kPartiallyReceived);
  auto c = create({"3"});
  repo_.cancel(c.id);
  auto still = repo_.receive_line(c.id, c.items[0].id, dec("3"));
  // A cancelled order keeps its status and gets no received_at, yet the line's received quantity
  // is still updated.
  EXPECT_EQ(still.status, TransferOrderStatus::kCancelled);
  EXPECT_FALSE(still.received_at);
  EXPECT_EQ(still.items[0].quantity_received.to_string(), "3");
}

TEST_F(TransferOrderTest, ShipAndCancel) {
  auto o = create({"3"});
  EXPECT_EQ(error_of([&] { repo_.ship(base::Uuid::new_v4()); }).kind(),
            CommerceError::Kind::kNotFound);
  auto shipped = repo_.ship(o.id);
  EXPECT_EQ(shipped.status, TransferOrderStatus::kInTransit);
  // Shipping sets each line's shipped quantity to its full quantity.
  EXPECT_EQ(shipped.items[0].quantity_shipped.to_string(), "3");
  repo_.receive_line(o.id, o.items[0].id, dec("3"));
  EXPECT_EQ(error_text([&] { repo_.cancel(o.id); }),
            "Validation error: Cannot cancel a transfer order in status received");
  // Shipping a received order puts it back in transit, after which cancelling is allowed.
  EXPECT_EQ(repo_.ship(o.id).status, TransferOrderStatus::kInTransit);
  EXPECT_EQ(repo_.cancel(o.id).status, TransferOrderStatus::kCancelled);
  EXPECT_EQ(error_text([&] { repo_.cancel(o.id); }),
            "Validation error: Cannot cancel a transfer order in status cancelled");
  EXPECT_EQ(error_of([&] { repo_.cancel(base::Uuid::new_v4()); }).kind(),
            CommerceError::Kind::kNotFound);
}

TEST_F(TransferOrderTest, ListFiltersPagesAndLoadsLines) {
  auto first = create({"1", "2"});
  clock_.advance_seconds(1);
  auto second = create({"3"});
  repo_.ship(second.id);
  core::TransferOrderFilter f;
  auto all = repo_.list(f);
  ASSERT_EQ(all.size(), 2u);
  // The order created one second later is listed first.
  EXPECT_EQ(all[0].id, second.id);
  EXPECT_EQ(all[1].items.size(), 2u);
  // Listed orders carry their lines in insertion order.
  EXPECT_EQ(all[1].items[1].quantity.to_string(), "2");
  f.status = TransferOrderStatus::kDraft;
  ASSERT_EQ(repo_.list(f).size(), 1u);
  EXPECT_EQ(repo_.list(f)[0].id, first.id);
  f = {};
  f.destination_warehouse_id = from_;
  // Filtering on the source warehouse as destination matches nothing.
  EXPECT_TRUE(repo_.list(f).empty());
  // Over 500 orders: lines come in more than one chunk; the cap holds.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1100) "
       "INSERT INTO transfer_orders (id, number, source_warehouse_id, destination_warehouse_id, "
       "created_at, updated_at) SELECT printf('00000000-0000-4000-8000-%012d', i), 'TO-x', '" +
       from_.to_string() + "', '" + to_.to_string() +
       "', '2020-01-01T00:00:00Z', '2020-01-01T00:00:00Z' FROM n;"
       "INSERT INTO transfer_order_items (id, transfer_order_id, product_id, sku, quantity) "
       "SELECT printf('10000000-0000-4000-8000-%012d', rowid), id, id, '', '1' "
       "FROM transfer_orders WHERE number = 'TO-x';");
  f = {};
  // With no limit the page holds 500.
  EXPECT_EQ(repo_.list(f).size(), 500u);
  f.limit = 5000;
  auto capped = repo_.list(f);
  // A limit of 5000 is capped at 1000. The last of them still has its line, so lines are loaded
  // for the whole page.
  ASSERT_EQ(capped.size(), 1000u);
  EXPECT_EQ(capped[999].items.size(), 1u);
  f.limit.reset();
  f.offset = 1000;
  // Offset 1000 of 1102 leaves 102 under the default limit.
  EXPECT_EQ(repo_.list(f).size(), 102u);
}

}  // namespace
}  // namespace veltrane::db
