// The per-operation statements of the engagement stores reach their rows through an index,
// so their cost does not grow with the history kept in the tables.
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

// Checks query plans against the fixture's store, with no data needed.
class EngagementQueryPlanTest : public StoreTest {
 protected:
  // The detail lines of EXPLAIN QUERY PLAN that read a whole table without an index.
  std::vector<std::string> full_scans(const std::string& sql) {
    auto conn = get_pooled_connection(db_);
    // EXPLAIN QUERY PLAN only plans the statement, so the ? parameters stay unbound and nothing
    // runs.
    auto st = conn->prepare("EXPLAIN QUERY PLAN " + sql);
    std::vector<std::string> scans;
    while (st.step()) {
      // Column 3 of each plan row is the human-readable detail text.
      std::string detail(st.column_text(3));
      // A line counts as a full scan when it starts with "SCAN " and names no index. "SCAN
      // gift_cards" counts, but "SCAN gift_cards USING INDEX x" and any "SEARCH" line do not.
      if (detail.rfind("SCAN ", 0) == 0 && detail.find(" USING ") == std::string::npos) {
        scans.push_back(detail);
      }
    }
    return scans;
  }
};

// The list includes ORDER BY pages and a correlated subquery in an UPDATE. Those must read through
// an index too, even when sorting rather than filtering.
TEST_F(EngagementQueryPlanTest, OperationsUseIndexes) {
  const char* statements[] = {
      "SELECT current_balance, status, expires_at FROM gift_cards WHERE id = ?",
      "SELECT * FROM gift_cards WHERE code = ?",
      "SELECT * FROM gift_cards WHERE 1=1 ORDER BY created_at DESC LIMIT 20",
      "SELECT * FROM gift_card_transactions WHERE gift_card_id = ? ORDER BY created_at DESC",
      "SELECT current_balance, status, expires_at FROM store_credits WHERE id = ?",
      "SELECT * FROM store_credits WHERE 1=1 ORDER BY created_at DESC LIMIT -1 OFFSET 2",
      "SELECT * FROM store_credit_transactions WHERE store_credit_id = ? ORDER BY created_at DESC",
      "SELECT points_balance, lifetime_points FROM loyalty_accounts WHERE id = ?",
      "SELECT * FROM loyalty_accounts WHERE customer_id = ? AND program_id = ?",
      "SELECT * FROM loyalty_transactions WHERE account_id = ? ORDER BY created_at DESC",
      "SELECT COUNT(*) FROM reviews WHERE product_id = ? AND status = 'approved'",
      "SELECT rating, COUNT(*) FROM reviews WHERE product_id = ? AND status = 'approved' GROUP "
      "BY rating",
      "SELECT * FROM reviews WHERE 1=1 ORDER BY created_at DESC LIMIT 500",
      "UPDATE segments SET member_count = (SELECT COUNT(*) FROM segment_memberships WHERE "
      "segment_id = ?), updated_at = ? WHERE id = ?",
      "SELECT * FROM segment_memberships WHERE segment_id = ? ORDER BY joined_at DESC LIMIT 500",
      "SELECT * FROM wishlist_items WHERE wishlist_id IN (?, ?) ORDER BY added_at",
      "SELECT * FROM wishlists WHERE 1=1 ORDER BY created_at DESC LIMIT 500",
      "SELECT * FROM rewards WHERE 1=1 ORDER BY created_at DESC LIMIT 500",
      "SELECT * FROM subscription_plans WHERE id IN (?1, ?2)",
      "SELECT id FROM subscription_plan_items WHERE plan_id IN (?, ?)",
      "SELECT * FROM subscriptions WHERE subscription_number = ?1",
      "SELECT * FROM subscriptions WHERE 1=1 AND plan_id IN (?, ?) ORDER BY created_at DESC",
      "SELECT * FROM subscriptions WHERE 1=1 ORDER BY created_at DESC LIMIT 500",
      "SELECT id FROM subscription_items WHERE subscription_id IN (?, ?)",
      "SELECT * FROM billing_cycles WHERE 1=1 ORDER BY period_start DESC LIMIT 500",
      "SELECT id FROM subscription_events WHERE subscription_id = ?1 ORDER BY created_at DESC, "
      "rowid DESC",
  };
  // Streaming the statement names which one failed, since the loop otherwise gives no hint.
  for (const char* sql : statements) EXPECT_EQ(full_scans(sql), std::vector<std::string>{}) << sql;
}

}  // namespace
}  // namespace veltrane::db
