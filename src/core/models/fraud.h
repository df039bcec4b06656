// Fraud screening: one scored assessment per order, and stored rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/fraud.h"

namespace veltrane::core {

// A signal as submitted, with no order or detection time yet; fraud_risk_score reads only its
// score, so type and details never change the risk.
struct FraudSignalInput {
  FraudSignalType signal_type = FraudSignalType::kVelocitySpike;
  double score = 0.0;
  std::string details;
};

// The stored form of an input signal, adding the order it belongs to and when it was detected.
struct FraudSignal {
  base::Uuid order_id;
  FraudSignalType signal_type = FraudSignalType::kVelocitySpike;
  double score = 0.0;
  std::string details;
  base::Timestamp detected_at;
};

// Holds a risk score and a decision next to the signals; the two functions below derive such a
// pair from scores, e.g. scores 0.3 and 0.85 give risk 0.85 and review, while 0.3 and 0.79 give
// 0.79 and accept.
struct FraudAssessment {
  base::Uuid order_id;
  double risk_score = 0.0;
  std::vector<FraudSignal> signals;
  FraudDecision decision = FraudDecision::kAccept;
  std::optional<std::string> reviewed_by;
  std::optional<std::string> review_notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// A rule for one signal type with a threshold, 0.5 by default, and the decision it names, review
// by default; a new rule starts enabled.
struct FraudRule {
  base::Uuid id;
  std::string name;
  std::optional<std::string> description;
  FraudSignalType signal_type = FraudSignalType::kVelocitySpike;
  double threshold = 0.5;
  FraudDecision action = FraudDecision::kReview;
  bool enabled = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateFraudAssessment {
  base::Uuid order_id;
  std::vector<FraudSignalInput> signals;
};

struct CreateFraudRule {
  std::string name;
  std::optional<std::string> description;
  FraudSignalType signal_type = FraudSignalType::kVelocitySpike;
  double threshold = 0.5;
  FraudDecision action = FraudDecision::kReview;
};

// A partial change of a rule; it has no signal_type field, so this struct cannot carry a change of
// a rule's type.
struct UpdateFraudRule {
  std::optional<std::string> name;
  // Outer absent: unchanged; inner absent: cleared.
  std::optional<std::optional<std::string>> description;
  std::optional<double> threshold;
  std::optional<FraudDecision> action;
  std::optional<bool> enabled;
};

// unreviewed_only defaults to false, so by default this field does not narrow by review state.
struct FraudAssessmentFilter {
  std::optional<FraudDecision> decision;
  std::optional<double> min_risk_score;
  bool unreviewed_only = false;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

struct FraudRuleFilter {
  std::optional<FraudSignalType> signal_type;
  std::optional<FraudDecision> action;
  std::optional<bool> enabled;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

// The highest score, never below 0 (NaN scores ignored).
double fraud_risk_score(const std::vector<FraudSignalInput>& signals);
// Review from a risk of 0.8 up, else accept.
FraudDecision compute_fraud_decision(double risk_score);

}  // namespace veltrane::core
