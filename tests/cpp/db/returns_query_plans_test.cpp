// The per-operation statements of returns and receiving find their rows through an index, so
// their cost stays flat as returns, receipts and shipments pile up.
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

class ReturnsPlanTest : public StoreTest {
 protected:
  std::string plan(const std::string& sql) {
    auto conn = get_pooled_connection(db_);
    auto st = conn->prepare("EXPLAIN QUERY PLAN " + sql);
    std::string out;
    while (st.step()) out += std::string(st.column_text(3)) + "\n";
    return out;
  }
};

TEST_F(ReturnsPlanTest, SingleRecordStatementsSearchAnIndex) {
  const char* statements[] = {
      "SELECT COALESCE(SUM(ri.quantity), 0) FROM return_items ri JOIN returns r ON ri.return_id "
      "= r.id WHERE ri.order_item_id = ? AND r.status NOT IN ('rejected', 'cancelled')",
      "SELECT * FROM returns WHERE idempotency_key = ?",
      "SELECT id, return_id FROM return_items WHERE return_id = ?",
      "SELECT quantity FROM put_aways WHERE receipt_id = ?1 AND status = 'completed'",
      "SELECT * FROM receipt_items WHERE receipt_id = ?1 ORDER BY line_number",
      "SELECT * FROM receipts WHERE receipt_number = ?1",
      "SELECT * FROM inbound_shipment_items WHERE inbound_shipment_id = ? ORDER BY sku",
  };
  for (const char* sql : statements) {
    const std::string p = plan(sql);
    EXPECT_EQ(p.find("SCAN"), std::string::npos) << sql << "\n" << p;
  }
}

// Newest-first pages walk an index in its order and stop at their page, never sorting the
// whole table.
TEST_F(ReturnsPlanTest, PagesWalkTheCreationIndex) {
  const char* statements[] = {
      "SELECT * FROM returns WHERE 1=1 ORDER BY created_at DESC, id DESC LIMIT 500",
      "SELECT * FROM receipts WHERE 1=1 ORDER BY created_at DESC LIMIT 500",
      "SELECT * FROM inbound_shipments WHERE 1=1 ORDER BY created_at DESC LIMIT 500",
  };
  for (const char* sql : statements) {
    const std::string p = plan(sql);
    EXPECT_NE(p.find("USING INDEX"), std::string::npos) << sql << "\n" << p;
    EXPECT_EQ(p.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << p;
  }
}

}  // namespace
}  // namespace veltrane::db
