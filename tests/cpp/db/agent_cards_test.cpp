/*
 * Tests the agent card repository against the in-memory store of StoreTest. It covers creating
 * cards with defaults and JSON-encoded lists, filtering, updating, the suspend, verify and
 * reactivate cycle, and deletion. It also covers reading rows that hold unexpected values and
 * creating cards in batches. Each test builds input through card() and checks both the returned
 * struct and the raw column text that column() reads back.
 */
#include "db/repos/agent_cards.h"

#include <functional>

#include "db/repos/agent_identities.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::TrustLevel;
using core::X402Asset;
using core::X402Network;

class AgentCardTest : public StoreTest {
 protected:
  // Built from the fixture's pool handle and clock, so every read and write reaches the same store
  // that exec(), count() and text() query.
  AgentCardRepository repo_{db_.pool_handle(), clock_};

  // Minimal valid input: the wallet doubles as the name suffix, so card("0xa") is named "Agent
  // 0xa". Wallets must be distinct, and the conflict checks below rely on that.
  static core::CreateAgentCard card(std::string wallet) {
    core::CreateAgentCard in;
    in.name = "Agent " + wallet;
    in.wallet_address = std::move(wallet);
    in.public_key = "ab";
    return in;
  }
  // Reads a column's stored text with plain SQL, bypassing the repository's decoding; a NULL comes
  // back as "<null>". The name is spliced into the query unquoted, so pass only column names.
  std::string column(const core::AgentCard& c, const std::string& name) {
    return text("SELECT " + name + " FROM agent_cards WHERE id = '" + c.id.to_string() + "'");
  }
};

TEST_F(AgentCardTest, CreateWithDefaultsAndLists) {
  const auto c = repo_.create(card("0xa"));
  // Without lists in the input the repository fills in one network and one asset, while absent
  // skills stay empty in the struct and NULL in the row.
  EXPECT_EQ(c.supported_networks, std::vector<X402Network>{X402Network::kVelChain});
  EXPECT_EQ(c.supported_assets, std::vector<X402Asset>{X402Asset::kUsdc});
  EXPECT_TRUE(c.a2a_skills.empty());
  EXPECT_EQ(column(c, "a2a_skills"), "<null>");
  EXPECT_EQ(column(c, "endpoint_protocol"), "<null>");
  EXPECT_EQ(c.trust_level, TrustLevel::kStandard);
  EXPECT_TRUE(c.active);
  EXPECT_FALSE(c.requires_kyc);

  core::CreateAgentCard in = card("0xb");
  in.supported_networks = std::vector<X402Network>{};
  in.supported_assets = std::vector<X402Asset>{X402Asset::kUsdt, X402Asset::kVtUsd};
  in.a2a_skills = std::vector<core::A2ASkill>{core::A2ASkill::kSell, core::A2ASkill::kRequestQuote};
  const auto b = repo_.create(in);
  // An explicitly empty list is kept as "[]" rather than replaced by the default, and enum lists
  // are stored as JSON arrays of lowercase names in input order.
  EXPECT_EQ(column(b, "supported_networks"), "[]");
  EXPECT_EQ(column(b, "supported_assets"), R"(["usdt","vtusd"])");
  EXPECT_EQ(column(b, "a2a_skills"), R"(["sell","request_quote"])");
  // A second card with wallet "0xa" is refused as a conflict, and the row count stays at two.
  EXPECT_EQ(error_of([&] { repo_.create(card("0xa")); }).kind(),
            core::CommerceError::Kind::kConflict);
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_cards"), 2);
}

TEST_F(AgentCardTest, FiltersMatchWholeItems) {
  // Creates a card with the given networks and trust level; the tests below query through filters
  // and ignore the returned card.
  auto make = [&](const char* wallet, std::vector<X402Network> networks, TrustLevel level) {
    core::CreateAgentCard in = card(wallet);
    in.supported_networks = std::move(networks);
    in.trust_level = level;
    return repo_.create(in);
  };
  make("0xsepolia", {X402Network::kBaseSepolia}, TrustLevel::kSandbox);
  make("0xbase", {X402Network::kBase, X402Network::kArcTestnet}, TrustLevel::kVerified);
  make("0xent", {X402Network::kEthereum}, TrustLevel::kEnterprise);
  core::AgentCardFilter f;
  // Network filters match a whole list item: kBase finds only "0xbase", not the Base Sepolia card,
  // and kArc finds nothing although one card lists kArcTestnet.
  f.supported_network = X402Network::kBase;
  ASSERT_EQ(repo_.list(f).size(), 1u);
  EXPECT_EQ(repo_.list(f)[0].wallet_address, "0xbase");
  f.supported_network = X402Network::kArcTestnet;
  EXPECT_EQ(repo_.count(f), 1);
  f.supported_network = X402Network::kArc;
  EXPECT_EQ(repo_.count(f), 0);
  f = {};
  f.min_trust_level = TrustLevel::kVerified;
  // A minimum trust level keeps cards at that level or above, here the verified and the enterprise
  // card.
  EXPECT_EQ(repo_.count(f), 2);
  f.limit = 1;
  EXPECT_EQ(repo_.list(f).size(), 1u);
  // The limit trims list(), but count() still reports every match.
  EXPECT_EQ(repo_.count(f), 2);
  f = {};
  f.active = false;
  // list_active returns all three active cards even though the filter asks for inactive ones.
  EXPECT_EQ(repo_.list_active(f).size(), 3u);
}

TEST_F(AgentCardTest, UpdateVerifySuspendAndDelete) {
  const auto c = repo_.create(card("0xa"));
  // Writes spellings the repository does not produce itself. An update that changes nothing still
  // rewrites the row, turning "vt_usd" into "vtusd" and "Business" into "enterprise".
  exec("UPDATE agent_cards SET supported_assets = '[\"vt_usd\"]', trust_level = 'Business'");
  core::UpdateAgentCard none;
  const auto rewritten = repo_.update(c.id, none);
  EXPECT_EQ(column(rewritten, "supported_assets"), R"(["vtusd"])");
  EXPECT_EQ(column(rewritten, "trust_level"), "enterprise");
  core::UpdateAgentCard change;
  change.a2a_skills = std::vector<core::A2ASkill>{};
  change.name = "Renamed";
  EXPECT_EQ(repo_.update(c.id, change).name, "Renamed");
  // Setting skills to an empty list stores NULL, the same as never giving skills.
  EXPECT_EQ(column(c, "a2a_skills"), "<null>");

  const auto suspended = repo_.suspend(c.id, "fraud");
  EXPECT_FALSE(suspended.active);
  const auto verified = repo_.verify(c.id, TrustLevel::kVerified, "kyc");
  EXPECT_EQ(verified.trust_level, TrustLevel::kVerified);
  // verify() changes the trust level but leaves a suspended card inactive; only reactivate() turns
  // it back on and clears the suspension reason.
  EXPECT_FALSE(verified.active);
  const auto back = repo_.reactivate(c.id);
  EXPECT_TRUE(back.active);
  EXPECT_EQ(back.suspension_reason, std::nullopt);

  AgentIdentityRepository identities(db_.pool_handle(), clock_);
  core::RegisterAgentIdentityInput id;
  id.agent_registry = "r";
  id.agent_id = "1";
  id.agent_uri = "u";
  id.agent_card_id = c.id;
  identities.register_identity(id);
  // Deleting a card clears the card reference of an identity registered against it, and the
  // identity itself remains readable.
  repo_.delete_card(c.id);
  EXPECT_EQ(identities.get("r", "1")->agent_card_id, std::nullopt);
  const auto missing = base::Uuid::new_v4();
  // Each write on an unknown id fails with the same "Record not found" text.
  for (auto call : std::vector<std::function<void()>>{
           [&] { repo_.delete_card(missing); }, [&] { repo_.update(missing, none); },
           [&] { repo_.suspend(missing, "x"); }, [&] { repo_.reactivate(missing); }}) {
    EXPECT_EQ(error_of(call).text(), "Record not found");
  }
}

TEST_F(AgentCardTest, UnreadableRows) {
  const auto c = repo_.create(card("0xa"));
  // Trust level text is read case-insensitively, and the integer 2 in requires_kyc is read as
  // false.
  exec("UPDATE agent_cards SET trust_level = 'Verified', requires_kyc = 2");
  EXPECT_EQ(repo_.get(c.id)->trust_level, TrustLevel::kVerified);
  EXPECT_FALSE(repo_.get(c.id)->requires_kyc);
  // A value matching no trust level makes get() fail, with a message naming the type, the column
  // and the stored value.
  exec("UPDATE agent_cards SET trust_level = 'gold'");
  EXPECT_NE(
      error_of([&] { repo_.get(c.id); })
          .text()
          .find("Invalid veltrane_core::models::agent_card::TrustLevel for agent_card.trust_level: "
                "'gold' - Matching variant not found"),
      std::string::npos);
  // An unknown item inside a JSON list makes the whole list() call fail instead of skipping the
  // row.
  exec("UPDATE agent_cards SET trust_level = 'standard', supported_networks = '[\"mars\"]'");
  const std::string e = error_of([&] { repo_.list({}); }).text();
  EXPECT_NE(e.find("Invalid JSON for agent_card.supported_networks: '[\"mars\"]...' - "
                   "unknown variant `mars`"),
            std::string::npos)
      << e;
}

TEST_F(AgentCardTest, Batches) {
  // The third input repeats wallet "0x1", so index 2 is the only conflicting entry.
  std::vector<core::CreateAgentCard> inputs{card("0x1"), card("0x2"), card("0x1"), card("0x3"),
                                            card("0x4")};
  // The atomic batch fails as a conflict and leaves no rows, while create_batch below stores the
  // other four and reports the duplicate by its index with no id.
  EXPECT_EQ(error_of([&] { repo_.create_batch_atomic(inputs); }).kind(),
            core::CommerceError::Kind::kConflict);
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_cards"), 0);
  const auto r = repo_.create_batch(inputs);
  EXPECT_EQ(r.total, 5u);
  EXPECT_EQ(r.success_count, 4u);
  EXPECT_EQ(r.failure_count, 1u);
  ASSERT_EQ(r.failed.size(), 1u);
  EXPECT_EQ(r.failed[0].index, 2u);
  EXPECT_EQ(r.failed[0].id, std::nullopt);
  EXPECT_EQ(r.failed[0].kind, core::BatchFailureKind::kConflict);
  // get_batch returns only the ids that exist, and refuses a list of more than 1000 ids with a
  // validation error.
  EXPECT_EQ(repo_.get_batch({r.succeeded[0].id, base::Uuid::new_v4()}).size(), 1u);
  EXPECT_EQ(error_of([&] {
              repo_.get_batch(std::vector<base::Uuid>(1001, base::Uuid::new_v4()));
            }).text(),
            "Validation error: Batch size 1001 exceeds maximum of 1000");
}

}  // namespace
}  // namespace veltrane::db
