// What the three-way match reads of receiving: the lines of every receipt of a purchase order
// except cancelled ones, through an index on the receipt's reference.
#include <algorithm>
#include <string>
#include <vector>

#include "db/repos/receiving.h"
#include "db/repos/warehouse.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

// Each test gets one warehouse from SetUp. order_ is a fresh id per test, so no earlier receipt
// can share its reference.
class PurchaseOrderReceiptsTest : public StoreTest {
 protected:
  ReceivingRepository repo_{db_.pool_handle(), clock_};
  int32_t warehouse_ = 0;
  const base::Uuid order_ = base::Uuid::new_v4();

  void SetUp() override {
    core::CreateWarehouse w;
    w.code = "W";
    w.name = "W";
    warehouse_ = WarehouseRepository(db_.pool_handle()).create_warehouse(w).id;
  }

  // Makes a receipt with one line per entry of received, named S0, S1 and so on, each expecting
  // 100. It then receives the i-th line that get_receipt_items returns with received[i].
  core::Receipt receipt(const base::Uuid& reference, std::vector<const char*> received) {
    core::CreateReceipt in;
    in.warehouse_id = warehouse_;
    in.reference_id = reference;
    for (std::size_t i = 0; i < received.size(); ++i) {
      in.items.push_back({.sku = "S" + std::to_string(i), .expected_quantity = dec("100")});
    }
    core::Receipt r = repo_.create_receipt(in);
    core::ReceiveItems got{.receipt_id = r.id, .items = {}};
    const auto lines = repo_.get_receipt_items(r.id);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      got.items.push_back({.item_id = lines[i].id, .received_quantity = dec(received[i])});
    }
    return repo_.receive_items(got);
  }

  // Writes each line as sku=quantity, so whole results can be compared as sorted strings.
  std::vector<std::string> received_of(const base::Uuid& reference) {
    std::vector<std::string> out;
    for (const auto& line : repo_.purchase_order_receipt_items(reference)) {
      out.push_back(line.sku + "=" + line.received_quantity.to_string());
    }
    return out;
  }
};

// Only three lines belong to live receipts of order_: S0=1 and S1=2 from the first receipt and
// S0=3 from the last. The cancelled 40 and the other reference's 50 are left out.
TEST_F(PurchaseOrderReceiptsTest, EveryReceiptOfTheOrderButCancelledOnes) {
  receipt(order_, {"1", "2"});
  const auto cancelled = receipt(order_, {"40"});
  repo_.cancel_receipt(cancelled.id);
  receipt(base::Uuid::new_v4(), {"50"});
  receipt(order_, {"3"});

  auto lines = received_of(order_);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"S0=1", "S0=3", "S1=2"}));
  EXPECT_TRUE(received_of(base::Uuid::new_v4()).empty());
}

TEST_F(PurchaseOrderReceiptsTest, FindsTheReceiptsThroughAnIndex) {
  auto conn = get_pooled_connection(db_);
  auto st = conn->prepare(
      "EXPLAIN QUERY PLAN SELECT ri.* FROM receipt_items ri JOIN receipts r ON r.id = "
      "ri.receipt_id WHERE r.reference_id = ?1 AND r.status <> 'cancelled' ORDER BY "
      "r.created_at, r.id, ri.line_number");
  std::string plan;
  while (st.step()) plan += std::string(st.column_text(3)) + "\n";
  // Column 3 of SQLite's EXPLAIN QUERY PLAN is the detail text. The test requires no SCAN step and
  // requires the reference index to be named.
  EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
  EXPECT_NE(plan.find("idx_receipts_reference_id"), std::string::npos) << plan;
}

}  // namespace
}  // namespace veltrane::db
