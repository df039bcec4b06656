// The per-operation statements of agent commerce read through an index, never a whole table
// that grows with history.
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

// Fixture that asks SQLite how it would run a statement, without running it.
class AgentQueryPlanTest : public StoreTest {
 protected:
  // Every step of SQLite's plan for `sql`, joined.
  std::string plan(const std::string& sql) {
    // The statement is only prepared behind EXPLAIN QUERY PLAN, so its ? parameters need no values
    // and no rows change.
    auto conn = get_pooled_connection(db_);
    auto st = conn->prepare("EXPLAIN QUERY PLAN " + sql);
    std::string out;
    while (st.step()) {
      // Column 3 of each EXPLAIN QUERY PLAN row holds the step's text, such as "SCAN t" or "SEARCH
      // t USING INDEX i (...)".
      out += st.column_text(3);
      out += "; ";
    }
    return out;
  }
};

TEST_F(AgentQueryPlanTest, StatementsUseIndexes) {
  // Statements with ORDER BY created_at need an index on that column as well; otherwise SQLite
  // reports a scan plus a temporary sort.
  const char* statements[] = {
      "SELECT MAX(nonce) FROM x402_payment_intents WHERE payer_address = ?",
      "SELECT * FROM x402_payment_intents WHERE idempotency_key = ?",
      "SELECT public_key FROM agent_cards WHERE wallet_address = ?",
      "UPDATE x402_payment_intents SET status = ?, updated_at = ? WHERE status IN (?, ?) AND "
      "valid_until < ?",
      "SELECT * FROM x402_payment_intents WHERE 1=1 ORDER BY created_at DESC LIMIT ? OFFSET ?",
      "SELECT * FROM x402_payment_intents WHERE cart_id = ? ORDER BY created_at DESC",
      "SELECT id, balance FROM x402_credit_accounts WHERE payer_address = ? AND asset = ? AND "
      "network = ?",
      "SELECT * FROM x402_credit_transactions ORDER BY created_at DESC LIMIT ?",
      "SELECT COALESCE(MAX(feedback_index), 0) + 1 FROM agent_feedback WHERE agent_registry = ? "
      "AND agent_id = ? AND client_address = ?",
      "SELECT * FROM agent_feedback WHERE 1=1 AND is_revoked = 0 ORDER BY created_at DESC LIMIT ? "
      "OFFSET ?",
      "SELECT response, response_hash, tag, created_at FROM agent_validation_responses WHERE "
      "request_hash = ? ORDER BY created_at DESC LIMIT 1",
      "SELECT * FROM agent_identities WHERE agent_wallet = ?",
      "SELECT * FROM agent_identities WHERE 1=1 ORDER BY created_at DESC LIMIT ? OFFSET ?",
      "SELECT * FROM agent_cards WHERE 1=1 ORDER BY created_at DESC LIMIT ? OFFSET ?",
      "SELECT * FROM a2a_quotes WHERE 1=1 ORDER BY created_at DESC LIMIT ? OFFSET ?",
      "SELECT * FROM a2a_purchases WHERE 1=1 AND order_id = ? ORDER BY created_at DESC LIMIT ? "
      "OFFSET ?",
      "SELECT status, signing_hash, sequence_number, batch_id, cart_id, amount, asset, network "
      "FROM x402_payment_intents WHERE id = ?",
  };
  for (const char* sql : statements) {
    const std::string p = plan(sql);
    // The joined plan fails when it contains SCAN and no USING at all; "SCAN t USING INDEX i"
    // walks an index and passes.
    const bool bare_scan =
        p.find("SCAN ") != std::string::npos && p.find(" USING ") == std::string::npos;
    // On failure the message shows the statement and its full plan.
    EXPECT_FALSE(bare_scan) << sql << "\n" << p;
  }
}

}  // namespace
}  // namespace veltrane::db
