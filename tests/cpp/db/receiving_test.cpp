/*
 * Tests the receiving repository against the database of the StoreTest fixture, covering receipts,
 * their lines, status changes, received quantities, put-away tasks and their totals, receipts
 * built from purchase orders, and batch creation. Each test starts from one warehouse and one
 * location made in SetUp. The helpers build receipts with lines of SKU "S", receive lines and
 * put-away tasks. Many checks compare exact error texts or raw row counts, so they depend on the
 * repository's messages and table names staying as they are.
 */
#include "db/repos/receiving.h"

#include <algorithm>

#include "db/repos/purchase_orders.h"
#include "db/repos/warehouse.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::PutAwayStatus;
using core::ReceiptStatus;

class ReceivingTest : public StoreTest {
 protected:
  // Built from the base fixture's db_ and clock_, so every repository in a test shares one pool
  // and one clock.
  ReceivingRepository repo_{db_.pool_handle(), clock_};
  // Stay 0 until SetUp runs, after which they hold real ids that the helpers and the tests use.
  int32_t warehouse_ = 0;
  int32_t location_ = 0;

  void SetUp() override {
    WarehouseRepository warehouses(db_.pool_handle());
    core::CreateWarehouse w;
    w.code = "W";
    w.name = "W";
    warehouse_ = warehouses.create_warehouse(w).id;
    core::CreateLocation l;
    l.warehouse_id = warehouse_;
    l.code = "A";
    location_ = warehouses.create_location(l).id;
  }

  // Each string in expected becomes one line of SKU "S" with that quantity, so {} gives a receipt
  // with no lines; leaving number empty lets the repository generate one.
  core::Receipt receipt(std::vector<const char*> expected,
                        std::optional<std::string> number = std::nullopt) {
    core::CreateReceipt in;
    in.warehouse_id = warehouse_;
    in.receipt_number = std::move(number);
    for (const char* q : expected) in.items.push_back({.sku = "S", .expected_quantity = dec(q)});
    return repo_.create_receipt(in);
  }

  // Builds one line of a receive request that names a receipt item id and the quantity received.
  core::ReceiveItemLine got(const base::Uuid& line, const char* quantity) {
    return {.item_id = line, .received_quantity = dec(quantity)};
  }

  // Targets the receipt's first line, so r must have at least one line, and always sends the task
  // to the fixture's location.
  core::PutAway task(const core::Receipt& r, const char* quantity) {
    const auto line = repo_.get_receipt_items(r.id)[0];
    return repo_.create_put_away({.receipt_id = r.id,
                                  .receipt_item_id = line.id,
                                  .sku = "S",
                                  .to_location_id = location_,
                                  .quantity = dec(quantity)});
  }
};

TEST_F(ReceivingTest, CreateNumbersLinesAndTotals) {
  const auto r = receipt({"5", "2.5"});
  // The pattern requires "RCV-", eight digits, a dash and six uppercase hex characters.
  EXPECT_TRUE(matches_form(r.receipt_number, "^RCV-\\d{8}-[0-9A-F]{6}$"));
  // substr(4, 8) skips the four-character "RCV-" prefix and takes the eight digits that the
  // pattern above requires.
  EXPECT_EQ(r.receipt_number.substr(4, 8), "20250301");
  // The receipt total is the sum of its line quantities: 5 + 2.5 = 7.5.
  EXPECT_EQ(r.expected_quantity.to_string(), "7.5");
  EXPECT_EQ(r.status, ReceiptStatus::kExpected);
  const auto lines = repo_.get_receipt_items(r.id);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].line_number, 1);
  EXPECT_EQ(lines[1].line_number, 2);
  EXPECT_EQ(lines[1].status, core::ReceiptItemStatus::kPending);
  EXPECT_EQ(repo_.get_receipt_by_number(r.receipt_number)->id, r.id);
  EXPECT_FALSE(repo_.get_receipt(base::Uuid::new_v4()));
  EXPECT_FALSE(repo_.get_receipt_by_number("nope"));
}

TEST_F(ReceivingTest, CreateFailuresStoreNothing) {
  // A receipt with no lines and number GR-1 is stored first, so reusing that number must fail.
  receipt({}, "GR-1");
  // rfind(prefix, 0) == 0 checks that the message starts with the prefix.
  EXPECT_EQ(error_text([&] { receipt({"1"}, "GR-1"); }).rfind("Conflict: ", 0), 0u);
  core::CreateReceipt in;
  in.warehouse_id = warehouse_ + 100;
  in.items.push_back({.sku = "S", .expected_quantity = dec("1")});
  EXPECT_NE(error_text([&] { repo_.create_receipt(in); }).find("FOREIGN KEY constraint failed"),
            std::string::npos);
  // Only the GR-1 receipt remains: neither failing create left a receipt or a line behind,
  // including the line of the duplicate.
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipts"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipt_items"), 0);
}

TEST_F(ReceivingTest, StoredTextsRead) {
  const auto r = receipt({});
  // The stored texts are written directly, bypassing the repository, so the test shows that
  // reading maps "PO" and a padded, capitalised " Expected " to the matching enum values.
  exec("UPDATE receipts SET receipt_type = 'PO', status = ' Expected '");
  const auto read = repo_.get_receipt(r.id);
  EXPECT_EQ(read->receipt_type, core::ReceiptType::kPurchaseOrder);
  EXPECT_EQ(read->status, ReceiptStatus::kExpected);
  exec("UPDATE receipts SET receipt_type = ' other'");
  // A text that matches no variant fails the read, and the message names the column and quotes the
  // raw value.
  EXPECT_NE(error_text([&] {
              repo_.get_receipt(r.id);
            }).find("receipt.receipt_type: ' other' - Matching variant not found"),
            std::string::npos);
}

TEST_F(ReceivingTest, FlowTexts) {
  const auto r = receipt({"1"});
  // Order of the flow: expected, then start_receiving to in_progress, then complete_receiving to
  // received; each step is refused from any other status.
  EXPECT_EQ(error_text([&] { repo_.complete_receiving(r.id); }),
            "Validation error: Can only complete 'in_progress' receipts");
  repo_.start_receiving(r.id);
  EXPECT_EQ(error_text([&] { repo_.start_receiving(r.id); }),
            "Validation error: Can only start receiving for 'expected' receipts");
  EXPECT_EQ(error_text([&] { repo_.delete_receipt(r.id); }),
            "Validation error: Can only delete receipts in 'expected' status");
  const auto done = repo_.complete_receiving(r.id);
  EXPECT_EQ(done.status, ReceiptStatus::kReceived);
  EXPECT_TRUE(done.completed_date);
  // A line with nothing received is still marked received on completion.
  EXPECT_EQ(repo_.get_receipt_items(r.id)[0].status, core::ReceiptItemStatus::kReceived);
  EXPECT_EQ(error_text([&] { repo_.cancel_receipt(r.id); }),
            "Validation error: Cannot cancel a receipt in received status (goods already "
            "received)");
  // An unknown id is reported as a missing record, not as a status error.
  EXPECT_EQ(error_text([&] { repo_.start_receiving(base::Uuid::new_v4()); }), "Record not found");
  const auto other = receipt({"1"});
  // Deleting an expected receipt also removes its lines.
  repo_.delete_receipt(other.id);
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM receipt_items WHERE receipt_id = '" + other.id.to_string() + "'"),
      0);
}

TEST_F(ReceivingTest, ReceiveItems) {
  const auto r = receipt({"10", "3"});
  const auto lines = repo_.get_receipt_items(r.id);
  auto first = got(lines[0].id, "4");
  first.serial_numbers = std::vector<std::string>{"A", "B"};
  // Receiving any quantity moves an expected receipt to in_progress and stamps received_date; the
  // serial list is stored as one comma-joined text.
  const auto after = repo_.receive_items({r.id, {first}});
  EXPECT_EQ(after.status, ReceiptStatus::kInProgress);
  EXPECT_TRUE(after.received_date);
  EXPECT_EQ(after.received_quantity.to_string(), "4");
  auto rejected = got(lines[1].id, "0");
  rejected.rejected_quantity = dec("2");
  // Quantities add up across calls: 4 + 6 = 10 on the first line, which reaches its expected 10.
  const auto second = repo_.receive_items({r.id, {got(lines[0].id, "6"), rejected}});
  // The first receive sets received_date, and later receives leave it unchanged.
  EXPECT_EQ(second.received_date, after.received_date);
  EXPECT_EQ(second.received_quantity.to_string(), "10");
  const auto now = repo_.get_receipt_items(r.id);
  EXPECT_EQ(now[0].status, core::ReceiptItemStatus::kReceived);
  EXPECT_EQ(now[0].serial_numbers, std::optional<std::string>("A,B"));
  // The second line, with 0 received and 2 rejected, stays pending, and rejected units do not
  // count in the receipt total of 10.
  EXPECT_EQ(now[1].status, core::ReceiptItemStatus::kPending);
  EXPECT_EQ(now[1].rejected_quantity.to_string(), "2");
}

TEST_F(ReceivingTest, ReceiveItemsIsAllOrNothingAndStaysOnItsReceipt) {
  const auto r = receipt({"10"});
  const auto other = receipt({"10"});
  const auto mine = repo_.get_receipt_items(r.id)[0].id;
  const auto theirs = repo_.get_receipt_items(other.id)[0].id;
  // The second entry names a line of another receipt, so the whole call fails.
  EXPECT_EQ(error_text([&] {
              repo_.receive_items({r.id, {got(mine, "4"), got(theirs, "1")}});
            }),
            "Record not found");
  // The valid first entry was not applied either: the receipt stays expected and both lines still
  // show 0.
  EXPECT_EQ(repo_.get_receipt(r.id)->status, ReceiptStatus::kExpected);
  EXPECT_EQ(repo_.get_receipt_items(r.id)[0].received_quantity.to_string(), "0");
  EXPECT_EQ(repo_.get_receipt_items(other.id)[0].received_quantity.to_string(), "0");
}

TEST_F(ReceivingTest, CountsAgreeWithLists) {
  receipt({});
  const auto r = receipt({});
  repo_.start_receiving(r.id);
  const core::ReceiptFilter filter{.warehouse_id = warehouse_,
                                   .receipt_type = core::ReceiptType::kPurchaseOrder,
                                   .status = ReceiptStatus::kInProgress};
  // The match of 1 depends on receipts made without a type counting as kPurchaseOrder and on only
  // the started receipt being in_progress.
  EXPECT_EQ(repo_.count(filter), 1);
  EXPECT_EQ(repo_.list(filter).size(), 1u);
  // A random supplier matches nothing, while an empty filter counts both receipts.
  EXPECT_EQ(repo_.count({.supplier_id = base::Uuid::new_v4()}), 0);
  EXPECT_EQ(repo_.count({}), 2);
}

TEST_F(ReceivingTest, PutAwayTotalsFollowCompletedTasks) {
  const auto r = receipt({"5"});
  const auto a = task(r, "3");
  const auto b = task(r, "2");
  EXPECT_EQ(a.status, PutAwayStatus::kPending);
  // The receipt's put_away_quantity is the sum over its completed tasks only: 3, then 3 + 2 = 5.
  repo_.complete_put_away({.id = a.id});
  EXPECT_EQ(repo_.get_receipt(r.id)->put_away_quantity.to_string(), "3");
  repo_.complete_put_away({.id = b.id});
  EXPECT_EQ(repo_.get_receipt(r.id)->put_away_quantity.to_string(), "5");
  // Completing an already completed task updates its notes but does not add its quantity again.
  const auto again = repo_.complete_put_away({.id = a.id, .notes = "twice"});
  EXPECT_EQ(again.notes, std::optional<std::string>("twice"));
  EXPECT_EQ(repo_.get_receipt(r.id)->put_away_quantity.to_string(), "5");
  // Cancelling a completed task takes its 3 out of the total, leaving 2.
  repo_.cancel_put_away(a.id);
  EXPECT_EQ(repo_.get_receipt(r.id)->put_away_quantity.to_string(), "2");
  // Reassigning b also takes its 2 out of the total, leaving 0.
  repo_.assign_put_away(b.id, "sam");
  EXPECT_EQ(repo_.get_receipt(r.id)->put_away_quantity.to_string(), "0");
}

TEST_F(ReceivingTest, PutAwayOperations) {
  const auto r = receipt({"5"});
  const auto a = task(r, "1");
  const auto b = task(r, "1");
  EXPECT_EQ(repo_.assign_put_away(a.id, "sam").assigned_to, std::optional<std::string>("sam"));
  EXPECT_EQ(repo_.start_put_away(a.id).status, PutAwayStatus::kInProgress);
  // The started task a drops out of the pending list, so only b remains.
  ASSERT_EQ(repo_.get_pending_put_aways(r.id).size(), 1u);
  EXPECT_EQ(repo_.get_pending_put_aways(r.id)[0].id, b.id);
  // A limit of 0 returns no rows instead of meaning no limit.
  EXPECT_EQ(repo_.list_put_aways({.limit = 0}).size(), 0u);
  EXPECT_EQ(repo_.count_put_aways({.assigned_to = "sam"}), 1);
  EXPECT_EQ(repo_.count_put_aways({.receipt_id = r.id}), 2);
  const auto nobody = base::Uuid::new_v4();
  // Assign, start and cancel report an unknown id as a database error, while complete reports a
  // missing record.
  EXPECT_EQ(error_text([&] { repo_.assign_put_away(nobody, "x"); }),
            "Database error: Failed to assign put-away");
  EXPECT_EQ(error_text([&] { repo_.start_put_away(nobody); }),
            "Database error: Failed to start put-away");
  EXPECT_EQ(error_text([&] { repo_.cancel_put_away(nobody); }),
            "Database error: Failed to cancel put-away");
  EXPECT_EQ(error_text([&] { repo_.complete_put_away({.id = nobody}); }), "Record not found");
  const auto line = repo_.get_receipt_items(r.id)[0];
  EXPECT_EQ(error_text([&] {
              // A destination that names no location is refused before any row is written, as the
              // count of 2 below shows.
              repo_.create_put_away({.receipt_id = r.id,
                                     .receipt_item_id = line.id,
                                     .sku = "S",
                                     .to_location_id = location_ + 100,
                                     .quantity = dec("1")});
            }).rfind("Validation error: ", 0),
            0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM put_aways"), 2);
  // A destination that names no location leaves the task and the receipt's total as they were.
  EXPECT_EQ(error_text([&] {
              repo_.complete_put_away({.id = b.id, .to_location_id = 999});
            }).rfind("Validation error: ", 0),
            0u);
  EXPECT_EQ(repo_.get_put_away(b.id)->status, PutAwayStatus::kPending);
  EXPECT_EQ(repo_.get_receipt(r.id)->put_away_quantity.to_string(), "0");
}

TEST_F(ReceivingTest, ReceiptFromAPurchaseOrder) {
  PurchaseOrderRepository orders(db_.pool_handle(), clock_);
  core::CreateSupplier supplier_input;
  supplier_input.name = "Forge";
  // The supplier id goes through a string and back through parse before it is used on the order
  // and compared with the receipt.
  const std::string supplier = orders.create_supplier(supplier_input).id.to_string();
  core::CreatePurchaseOrder order;
  order.supplier_id = *base::Uuid::parse(supplier);
  order.items.push_back(
      {.sku = "A", .name = "Anvil", .quantity = dec("4"), .unit_cost = dec("2.50")});
  order.items.push_back(
      {.sku = "B", .name = "Bolt", .quantity = dec("1.5"), .unit_cost = dec("0")});
  const std::string po = orders.create(order).id.to_string();
  const auto r = repo_.create_from_purchase_order(*base::Uuid::parse(po), warehouse_);
  EXPECT_EQ(r.receipt_type, core::ReceiptType::kPurchaseOrder);
  EXPECT_EQ(r.reference_type, std::optional<std::string>("purchase_order"));
  EXPECT_EQ(r.reference_id, base::Uuid::parse(po));
  EXPECT_EQ(r.supplier_id, base::Uuid::parse(supplier));
  EXPECT_EQ(r.notes, std::optional<std::string>("Created from PO " + po));
  // The receipt's expected total is the sum of the order quantities: 4 + 1.5 = 5.5.
  EXPECT_EQ(r.expected_quantity.to_string(), "5.5");
  EXPECT_TRUE(r.receipt_number.starts_with("RCV-"));
  auto lines = repo_.get_receipt_items(r.id);
  ASSERT_EQ(lines.size(), 2u);
  // Lines are sorted by SKU so the checks below do not depend on the order in which they are read.
  std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.sku < b.sku; });
  EXPECT_EQ(lines[0].description, std::optional<std::string>("Anvil"));
  // The unit cost keeps the order's scale, so 2.50 stays "2.50".
  EXPECT_EQ(lines[0].unit_cost->to_string(), "2.50");
  EXPECT_EQ(lines[1].unit_cost->to_string(), "0");
  // An order that names nothing gives a receipt without lines or supplier.
  const auto empty = repo_.create_from_purchase_order(base::Uuid::new_v4(), warehouse_);
  EXPECT_FALSE(empty.supplier_id);
  EXPECT_TRUE(repo_.get_receipt_items(empty.id).empty());
}

TEST_F(ReceivingTest, Batches) {
  core::CreateReceipt good;
  good.warehouse_id = warehouse_;
  core::CreateReceipt bad = good;
  bad.warehouse_id = warehouse_ + 100;
  // Each input is created separately, so the middle one with an unknown warehouse fails while both
  // copies of good succeed.
  const auto result = repo_.create_batch({good, bad, good});
  EXPECT_EQ(result.succeeded.size(), 2u);
  ASSERT_EQ(result.failed.size(), 1u);
  // A failure keeps its position in the input list and has no id.
  EXPECT_EQ(result.failed[0].index, 1u);
  EXPECT_FALSE(result.failed[0].id);
  EXPECT_EQ(result.total, 3u);
  // get_batch skips ids it cannot find and returns only the stored receipt.
  const auto found = repo_.get_batch({result.succeeded[0].id, base::Uuid::new_v4()});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, result.succeeded[0].id);
}

}  // namespace
}  // namespace veltrane::db
