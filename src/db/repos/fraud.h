// Fraud screening storage: assessments scored from their signals, and stored rules.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/fraud.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class FraudRepository {
 public:
  explicit FraudRepository(std::shared_ptr<ConnectionPool> pool,
                           const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // Scores the signals, stores the assessment and returns it read back. A second assessment
  // of one order is a Conflict.
  core::FraudAssessment create_assessment(const core::CreateFraudAssessment& input);
  std::optional<core::FraudAssessment> get_assessment(const base::Uuid& order_id);
  std::vector<core::FraudAssessment> list_assessments(const core::FraudAssessmentFilter& filter);
  core::FraudAssessment review_assessment(const base::Uuid& order_id, core::FraudDecision decision,
                                          const std::string& reviewed_by,
                                          const std::optional<std::string>& review_notes);
  core::FraudRule create_rule(const core::CreateFraudRule& input);
  std::optional<core::FraudRule> get_rule(const base::Uuid& id);
  core::FraudRule update_rule(const base::Uuid& id, const core::UpdateFraudRule& update);
  std::vector<core::FraudRule> list_rules(const core::FraudRuleFilter& filter);
  // An unknown id is no error.
  void delete_rule(const base::Uuid& id);
  // Every enabled rule, newest first, unpaged.
  std::vector<core::FraudRule> active_rules();

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

// The signals column: compact JSON, members in fixed order, detected_at in Z form.
std::string fraud_signals_to_json(const std::vector<core::FraudSignal>& signals);
core::FraudAssessment read_fraud_assessment_row(const Statement& row);
core::FraudRule read_fraud_rule_row(const Statement& row);

}  // namespace veltrane::db
