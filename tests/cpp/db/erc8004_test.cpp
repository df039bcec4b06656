/*
 * Tests the agent identity, reputation and validation repositories against one store and the
 * fixture's clock. It covers identity registration, updates and wallet binding, feedback indexes,
 * value ranges, summaries and responses, and validation requests and responses. The fixture builds
 * all three repositories on the same pool and clock. Two helpers fill inputs under registry "reg",
 * with feedback always given to agent "7". Tests move the clock between calls to see which
 * timestamps are kept or replaced. Some write rows directly with exec to place values that the
 * repositories then reject or scale when reading.
 */
#include "db/repos/agent_identities.h"
#include "db/repos/agent_reputation.h"
#include "db/repos/agent_validation.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

class Erc8004Test : public StoreTest {
 protected:
  AgentIdentityRepository identities_{db_.pool_handle(), clock_};
  AgentReputationRepository reputation_{db_.pool_handle(), clock_};
  AgentValidationRepository validation_{db_.pool_handle(), clock_};

  // Registers an identity with a wallet and an EIP-712 proof. The negative chain id is stored as
  // given, as the first test checks.
  core::AgentIdentity identity(const std::string& agent_id) {
    core::RegisterAgentIdentityInput in;
    in.agent_registry = "reg";
    in.agent_id = agent_id;
    in.agent_uri = "ipfs://" + agent_id;
    in.agent_wallet = "0xwallet";
    in.wallet_proof_type = core::AgentWalletProofType::kEip712;
    in.wallet_proof = "sig";
    in.wallet_proof_chain_id = -5;
    return identities_.register_identity(in);
  }
  // Gives feedback to agent "7" under "reg". The value is an integer read at `decimals` places,
  // with an optional first tag.
  core::AgentFeedback feedback(const std::string& client, __int128 value, uint8_t decimals,
                               std::optional<std::string> tag1 = {}) {
    core::GiveFeedbackInput in;
    in.agent_registry = "reg";
    in.agent_id = "7";
    in.client_address = client;
    in.value = value;
    in.value_decimals = decimals;
    in.tag1 = std::move(tag1);
    return reputation_.give_feedback(in);
  }
};

TEST_F(Erc8004Test, IdentitiesRegisterMergeAndBindWallets) {
  const auto a = identity("1");
  EXPECT_TRUE(a.active);
  EXPECT_EQ(a.wallet_proof_chain_id, -5);
  // A second registration with the same registry and agent id is a conflict.
  EXPECT_EQ(error_of([&] { identity("1"); }).kind(), core::CommerceError::Kind::kConflict);
  // The wallet was stored as "0xwallet", so this upper-case lookup finding nothing shows that case
  // is not folded.
  EXPECT_EQ(identities_.get_by_wallet("0xWALLET"), std::nullopt);

  core::UpdateAgentIdentityInput change;
  change.owner_address = "0xowner";
  auto b = identities_.update("reg", "1", change);
  EXPECT_EQ(b.owner_address, "0xowner");
  // An update naming only the owner address leaves the other fields, such as the proof, as they
  // were.
  EXPECT_EQ(b.wallet_proof, "sig");  // kept
  EXPECT_EQ(error_of([&] { identities_.update("reg", "nope", change); }).text(),
            "Record not found");

  // Setting a new wallet with no proof also clears the earlier proof type and proof.
  b = identities_.set_agent_wallet("reg", "1", "0xnew", std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt);
  EXPECT_EQ(b.agent_wallet, "0xnew");
  EXPECT_EQ(b.wallet_proof_type, std::nullopt);
  EXPECT_EQ(b.wallet_proof, std::nullopt);
  EXPECT_EQ(identities_.clear_agent_wallet("reg", "1").agent_wallet, std::nullopt);
  EXPECT_EQ(error_of([&] { identities_.clear_agent_wallet("reg", "nope"); }).text(),
            "Record not found");

  core::RegisterAgentIdentityInput bad;
  bad.agent_registry = "reg";
  bad.agent_id = "2";
  bad.agent_uri = "u";
  // Registration with a freshly generated agent_card_id is refused as a validation error.
  bad.agent_card_id = base::Uuid::new_v4();
  EXPECT_EQ(error_of([&] { identities_.register_identity(bad); }).kind(),
            core::CommerceError::Kind::kValidationError);
}

TEST_F(Erc8004Test, IdentityListsCountsAndMetadata) {
  identity("1");
  identity("2");
  core::AgentIdentityFilter f;
  f.agent_registry = "reg";
  // The limit caps list() at one row, while count() ignores it and reports both.
  f.limit = 1;
  EXPECT_EQ(identities_.list(f).size(), 1u);
  EXPECT_EQ(identities_.count(f), 2);
  f.active = false;
  EXPECT_EQ(identities_.count(f), 0);
  // The raw value 'EIP_712' makes get() fail with a parse error that quotes the stored text. The
  // value 'eip712', written next, reads back as kEip712.
  exec("UPDATE agent_identities SET wallet_proof_type = 'EIP_712' WHERE agent_id = '1'");
  EXPECT_NE(error_of([&] { identities_.get("reg", "1"); })
                .text()
                .find("Invalid veltrane_core::models::erc8004::AgentWalletProofType for "
                      "agent_identity.wallet_proof_type: 'EIP_712' - Matching variant not found"),
            std::string::npos);
  exec("UPDATE agent_identities SET wallet_proof_type = 'eip712' WHERE agent_id = '1'");
  EXPECT_EQ(identities_.get("reg", "1")->wallet_proof_type, core::AgentWalletProofType::kEip712);

  // Metadata is set for agent "none", which has no identity, and the value holds bytes including a
  // NUL.
  identities_.set_metadata("reg", "none", {"k", std::string("\x00\x01", 2)});
  const std::string created = text("SELECT created_at FROM agent_identity_metadata");
  clock_.set(ts("2025-03-02T00:00:00Z"));
  // Overwriting the key keeps the created_at of the first write, even though the clock moved in
  // between.
  identities_.set_metadata("reg", "none", {"k", "v2"});
  EXPECT_EQ(identities_.get_metadata("reg", "none", "k"), "v2");
  EXPECT_EQ(text("SELECT created_at FROM agent_identity_metadata"), created);
  identities_.delete_metadata("reg", "none", "k");
  // Deleting an already deleted key does not throw.
  identities_.delete_metadata("reg", "none", "k");
  EXPECT_EQ(identities_.get_metadata("reg", "none", "k"), std::nullopt);
}

TEST_F(Erc8004Test, FeedbackIndexesRangesAndRevocation) {
  // Feedback indexes count per client from 1. Revoking index 1 does not free it, so c1's next is
  // 2, while c2 starts again at 1.
  EXPECT_EQ(feedback("c1", 5, 0).feedback_index, 1);
  reputation_.revoke_feedback("reg", "7", "c1", 1);
  EXPECT_EQ(feedback("c1", 5, 0).feedback_index, 2);
  EXPECT_EQ(feedback("c2", 5, 0).feedback_index, 1);
  EXPECT_EQ(error_of([&] { feedback("c1", 1, 19); }).text(),
            "Validation error: value_decimals must be between 0 and 18");
  // INT64_MAX + 1 is refused, but INT64_MIN at 18 decimals is accepted as the smallest value.
  EXPECT_EQ(error_of([&] { feedback("c1", static_cast<__int128>(INT64_MAX) + 1, 0); }).text(),
            "Validation error: feedback value exceeds i64 range");
  EXPECT_EQ(feedback("c1", INT64_MIN, 18).value, INT64_MIN);
  clock_.set(ts("2025-03-01T11:00:00Z"));
  // Revoking an already revoked entry sets revoked_at again, to the clock's new time.
  const auto again = reputation_.revoke_feedback("reg", "7", "c1", 1);
  EXPECT_EQ(again.revoked_at, ts("2025-03-01T11:00:00Z"));
  EXPECT_EQ(error_of([&] { reputation_.revoke_feedback("reg", "7", "c9", 1); }).text(),
            "Record not found");
  // c1 holds indexes 1, 2 and 3; the two refused calls took none. A client with no feedback gives
  // 0.
  EXPECT_EQ(reputation_.get_last_index("reg", "7", "c1"), 3);
  EXPECT_EQ(reputation_.get_last_index("reg", "7", "c9"), 0);

  core::AgentFeedbackFilter f;
  // An empty client list filters nothing. Four entries exist and three are unrevoked, since c1's
  // first was revoked.
  f.client_addresses = std::vector<std::string>{};
  EXPECT_EQ(reputation_.read_all_feedback(f).size(), 3u);
  f.include_revoked = true;
  EXPECT_EQ(reputation_.read_all_feedback(f).size(), 4u);
  f.client_addresses = std::vector<std::string>{"c2"};
  EXPECT_EQ(reputation_.read_all_feedback(f).size(), 1u);
}

TEST_F(Erc8004Test, FeedbackSummariesAndResponses) {
  feedback("c1", 5, 0, "quality");
  feedback("c2", 455, 2, "quality");
  feedback("c3", -3, 1);
  // The two tagged values, 5 at scale 0 and 455 at scale 2, are brought to two places: 500 + 455 =
  // 955.
  const auto s = reputation_.get_summary("reg", "7", {"c1", "c2"}, std::string("quality"), {});
  EXPECT_EQ(s.count, 2u);
  EXPECT_EQ(static_cast<int64_t>(s.summary_value), 955);
  EXPECT_EQ(s.summary_value_decimals, 2);
  const auto one = reputation_.get_summary("reg", "7", {"c3"}, {}, {});
  EXPECT_EQ(static_cast<int64_t>(one.summary_value), -3);
  EXPECT_EQ(reputation_.get_summary("reg", "7", {"nobody"}, {}, {}).count, 0u);
  // Summaries refuse an empty client list, unlike read_all_feedback, which treats it as all
  // clients.
  EXPECT_EQ(error_of([&] { reputation_.get_summary("reg", "7", {}, {}, {}); }).text(),
            "Validation error: client_addresses must be provided");
  feedback("c4", INT64_MAX, 0);
  feedback("c4", 1, 18);
  // Another writer's scale beyond the 18 places written here.
  exec("UPDATE agent_feedback SET value_decimals = 40 WHERE client_address = 'c4' AND value = 1");
  EXPECT_EQ(error_of([&] { reputation_.get_summary("reg", "7", {"c4"}, {}, {}); }).text(),
            "Validation error: decimal scaling overflow");

  core::AppendFeedbackResponseInput r;
  r.agent_registry = "reg";
  r.agent_id = "7";
  r.client_address = "c1";
  r.feedback_index = 1;
  r.responder_address = "0xr";
  r.response_uri = "ipfs://r";
  EXPECT_EQ(reputation_.append_response(r).responder_address, "0xr");
  r.responder_address = "0xs";
  reputation_.append_response(r);
  // An empty responder list counts every response; a list counts only the named responders.
  EXPECT_EQ(reputation_.get_response_count("reg", "7", "c1", 1, std::vector<std::string>{}), 2);
  EXPECT_EQ(reputation_.get_response_count("reg", "7", "c1", 1, std::vector<std::string>{"0xs"}),
            1);
  r.feedback_index = 9;
  EXPECT_EQ(error_of([&] { reputation_.append_response(r); }).text(), "Record not found");
  // Four clients, c1 to c4, have given feedback to agent "7".
  EXPECT_EQ(reputation_.get_clients("reg", "7").size(), 4u);
}

TEST_F(Erc8004Test, Validations) {
  // The request is keyed by its hash "0xh", so repeating it is a conflict.
  core::RequestValidationInput req{"0xh", "reg", "7", "0xvalidator", "ipfs://req"};
  validation_.request_validation(req);
  EXPECT_EQ(error_of([&] { validation_.request_validation(req); }).kind(),
            core::CommerceError::Kind::kConflict);
  // A request has no status until it gets a response.
  EXPECT_EQ(validation_.get_validation_status("0xh"), std::nullopt);
  // The 0 to 100 range is checked before the lookup. So 101 on a missing hash is a validation
  // error, while 100 finds nothing.
  EXPECT_EQ(error_of([&] { validation_.respond_validation("0xmissing", {101}); }).text(),
            "Validation error: validation response must be between 0 and 100");
  EXPECT_EQ(error_of([&] { validation_.respond_validation("0xmissing", {100}); }).text(),
            "Record not found");
  validation_.respond_validation("0xh", {90, std::nullopt, std::nullopt, std::string("t")});
  clock_.set(ts("2025-03-01T10:00:01Z"));
  // The second response replaces the response and last_update but keeps the validator from the
  // request.
  const auto second = validation_.respond_validation("0xh", {95});
  EXPECT_EQ(second.validator_address, "0xvalidator");
  const auto status = validation_.get_validation_status("0xh");
  EXPECT_EQ(status->response, 95);
  EXPECT_EQ(status->last_update, ts("2025-03-01T10:00:01Z"));
  const auto all = validation_.get_summary("reg", "7", std::vector<std::string>{}, {});
  EXPECT_EQ(all.count, 2u);
  // One request yet a count of 2, so each response is counted. The average of 90 and 95 comes out
  // as 92, and only the first response carries tag "t".
  EXPECT_EQ(all.average_response, 92);
  EXPECT_EQ(validation_.get_summary("reg", "7", {}, std::string("t")).count, 1u);
  // An agent with no validations averages 0 rather than failing.
  EXPECT_EQ(validation_.get_summary("reg", "8", {}, {}).average_response, 0);
  EXPECT_EQ(validation_.get_agent_validations("reg", "7"), std::vector<std::string>{"0xh"});
  EXPECT_EQ(validation_.get_validator_requests("0xother").size(), 0u);
}

}  // namespace
}  // namespace veltrane::db
