/*
 * Reduces signal scores to one risk, their maximum floored at zero, and maps it to review from
 * exactly 0.8 upward, else accept.
 */
#include "core/models/fraud.h"

#include <cmath>

namespace veltrane::core {

double fraud_risk_score(const std::vector<FraudSignalInput>& signals) {
  double risk = 0.0;
  for (const auto& s : signals) risk = std::fmax(risk, s.score);
  return risk;
}

FraudDecision compute_fraud_decision(double risk_score) {
  return risk_score >= 0.8 ? FraudDecision::kReview : FraudDecision::kAccept;
}

}  // namespace veltrane::core
