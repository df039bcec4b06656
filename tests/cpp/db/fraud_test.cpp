/*
 * Tests the fraud repository against a store fixture whose clock the tests move by hand, so every
 * timestamp the repository writes can be compared exactly. Assessments are built from signal
 * scores, and the tests check the risk and decision derived from them, the JSON text the signals
 * are stored as, and the errors for non-finite scores, duplicates and unknown orders. Listing
 * filters, reviews and rule updates are then checked against rows made a second apart.
 */
#include "db/repos/fraud.h"

#include <limits>

#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::FraudDecision;
using core::FraudSignalType;

class FraudTest : public StoreTest {
 protected:
  // Shares the fixture's pool and clock, so clock_.advance_seconds moves the times the repository
  // stamps.
  FraudRepository repo_{db_.pool_handle(), clock_};

  // Each score becomes a kProxyVpn signal with details "d". The one-second step gives each
  // assessment its own creation time, and the fresh default order keeps calls clear of the unique
  // order_id.
  core::FraudAssessment assess(std::vector<double> scores,
                               base::Uuid order = base::Uuid::new_v4()) {
    core::CreateFraudAssessment in;
    in.order_id = order;
    for (double s : scores) in.signals.push_back({FraudSignalType::kProxyVpn, s, "d"});
    clock_.advance_seconds(1);
    return repo_.create_assessment(in);
  }
  // Every rule made here has threshold 0.25, action kReject and description "why".
  core::FraudRule rule(std::string name, FraudSignalType type) {
    clock_.advance_seconds(1);
    return repo_.create_rule({std::move(name), "why", type, 0.25, FraudDecision::kReject});
  }
};

// Risk is the largest score, floored at zero: {} and {-2.0} give 0.0, while {5.0} stays 5.0 with
// no upper bound. Review starts at 0.8, so 0.79 is accepted.
TEST_F(FraudTest, RiskIsTheHighestScoreAndReviewStartsAtPointEight) {
  struct Case {
    std::vector<double> scores;
    double risk;
    FraudDecision decision;
  } cases[] = {
      {{}, 0.0, FraudDecision::kAccept},           {{0.3, 0.8}, 0.8, FraudDecision::kReview},
      {{0.79, 0.5}, 0.79, FraudDecision::kAccept}, {{5.0}, 5.0, FraudDecision::kReview},
      {{-2.0}, 0.0, FraudDecision::kAccept},
  };
  for (const auto& c : cases) {
    auto a = assess(c.scores);
    EXPECT_EQ(a.risk_score, c.risk);
    EXPECT_EQ(a.decision, c.decision);
    // Every signal is kept, even one that does not raise the risk.
    EXPECT_EQ(a.signals.size(), c.scores.size());
  }
}

TEST_F(FraudTest, SignalsAreStoredAsExactJson) {
  const auto order = base::Uuid::parse("6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab").value();
  core::CreateFraudAssessment in;
  in.order_id = order;
  // 1e-6 stays in exponent form, 2.5e20 is written 2.5e+20, 3.0 keeps its fraction and 0.00001 is
  // written in decimal. The quote and newline in the details are escaped, and the UTF-8 bytes are
  // written raw.
  for (double s : {1e-6, 2.5e20, 3.0, 0.00001}) {
    in.signals.push_back({FraudSignalType::kVelocitySpike, s, "a\"b\n\xC3\xA9"});
  }
  auto a = repo_.create_assessment(in);
  const std::string one =
      R"({"order_id":"6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab","signal_type":"velocity_spike","score":)";
  const std::string rest = R"(,"details":"a\"b\n)"
                           "\xC3\xA9"
                           R"(","detected_at":"2025-03-01T10:00:00Z"})";
  EXPECT_EQ(text("SELECT signals FROM fraud_assessments"),
            "[" + one + "1e-6" + rest + "," + one + "2.5e+20" + rest + "," + one + "3.0" + rest +
                "," + one + "0.00001" + rest + "]");
  ASSERT_EQ(a.signals.size(), 4u);
  EXPECT_EQ(a.signals[0].details, "a\"b\n\xC3\xA9");
  EXPECT_EQ(a.signals[1].score, 2.5e20);
  // Each signal is stamped with the assessment's creation time.
  EXPECT_EQ(a.signals[2].detected_at, a.created_at);
  EXPECT_EQ(a.created_at, a.updated_at);
  EXPECT_EQ(a.signals[3].order_id, order);
}

TEST_F(FraudTest, ANonFiniteScoreStoresNothing) {
  const std::string text = error_text([&] {
    assess({0.5, std::numeric_limits<double>::infinity()});
  });
  // Only the start of the message is compared, up to the quoted column text.
  EXPECT_EQ(text.rfind("Database error: Conversion error from type Text at index: 0, Invalid JSON "
                       "for fraud_assessment.signals: '",
                       0),
            0u)
      << text;
  // The failed insert leaves no row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM fraud_assessments"), 0);
}

TEST_F(FraudTest, DuplicateReviewAndListing) {
  auto a = assess({0.9});
  auto b = assess({0.8});
  // A second assessment for the same order breaks the unique order_id.
  EXPECT_EQ(error_text([&] { assess({0.1}, a.order_id); }),
            "Conflict: UNIQUE constraint failed: fraud_assessments.order_id");
  EXPECT_EQ(error_text([&] {
              repo_.review_assessment(base::Uuid::new_v4(), FraudDecision::kReject, "r", {});
            }),
            "Record not found");
  clock_.advance_seconds(5);
  // A review changes the decision but keeps the risk score.
  auto reviewed = repo_.review_assessment(a.order_id, FraudDecision::kReject, "ann", "fine");
  EXPECT_EQ(reviewed.decision, FraudDecision::kReject);
  EXPECT_EQ(reviewed.risk_score, 0.9);
  EXPECT_EQ(reviewed.updated_at, clock_.now());
  core::FraudAssessmentFilter f;
  f.unreviewed_only = true;
  auto open = repo_.list_assessments(f);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].order_id, b.order_id);
  f = {};
  f.decision = FraudDecision::kReject;
  EXPECT_EQ(repo_.list_assessments(f).size(), 1u);
  f = {};
  // The minimum is inclusive: 0.9 and 0.8 both pass.
  f.min_risk_score = 0.8;
  EXPECT_EQ(repo_.list_assessments(f).size(), 2u);
  // A limit of zero returns nothing rather than everything.
  f.limit = 0;
  EXPECT_TRUE(repo_.list_assessments(f).empty());
  // b comes first, although a was updated last.
  EXPECT_EQ(repo_.list_assessments({})[0].order_id, b.order_id);
  // Uppercase text still reads back as a decision, but an unknown value fails on read and names
  // the column and the value.
  exec("UPDATE fraud_assessments SET decision = 'REVIEW'");
  EXPECT_EQ(repo_.get_assessment(b.order_id)->decision, FraudDecision::kReview);
  exec("UPDATE fraud_assessments SET decision = 'maybe'");
  EXPECT_EQ(error_text([&] { repo_.get_assessment(b.order_id); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::fraud::FraudDecision for fraud_assessment.decision: 'maybe' - "
            "Matching variant not found");
}

TEST_F(FraudTest, RulesAreStoredUpdatedListedAndDeleted) {
  auto r1 = rule("one", FraudSignalType::kProxyVpn);
  auto r2 = rule("two", FraudSignalType::kUnusualTime);
  EXPECT_TRUE(r1.enabled);
  EXPECT_EQ(*r1.description, "why");
  clock_.advance_seconds(3);
  core::UpdateFraudRule u;
  // An engaged outer optional holding nothing clears the description; leaving the field unset
  // would keep it.
  u.description = std::optional<std::string>();
  u.enabled = false;
  u.threshold = 0.75;
  auto updated = repo_.update_rule(r1.id, u);
  EXPECT_FALSE(updated.description);
  EXPECT_FALSE(updated.enabled);
  EXPECT_EQ(updated.threshold, 0.75);
  EXPECT_EQ(updated.signal_type, FraudSignalType::kProxyVpn);
  EXPECT_EQ(updated.updated_at, clock_.now());
  clock_.advance_seconds(1);
  // An empty update still moves updated_at.
  EXPECT_EQ(repo_.update_rule(r2.id, {}).updated_at, clock_.now());
  EXPECT_EQ(error_text([&] { repo_.update_rule(base::Uuid::new_v4(), {}); }), "Record not found");
  // Only enabled rules are active, so the disabled r1 is left out.
  auto active = repo_.active_rules();
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].id, r2.id);
  core::FraudRuleFilter f;
  f.enabled = false;
  EXPECT_EQ(repo_.list_rules(f).size(), 1u);
  f = {};
  f.signal_type = FraudSignalType::kUnusualTime;
  f.action = FraudDecision::kReject;
  EXPECT_EQ(repo_.list_rules(f)[0].id, r2.id);
  repo_.delete_rule(r2.id);
  // Deleting a rule that is already gone raises no error.
  repo_.delete_rule(r2.id);
  EXPECT_FALSE(repo_.get_rule(r2.id));
  EXPECT_EQ(repo_.list_rules({}).size(), 1u);
}

}  // namespace
}  // namespace veltrane::db
