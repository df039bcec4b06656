/*
 * Exposes the fraud domain to Python as the Fraud class. Each function turns its string arguments
 * (UUIDs and snake_case enum names) into a core input or filter, calls the backend's fraud
 * repository and converts what comes back into Python records. Assessment creation is the
 * exception and goes through the embedded facade. Wherever a method calls require for the fraud
 * feature, its arguments are parsed first, so a malformed id or enum is reported even on a build
 * without fraud support. The method table at the end binds each function under its Python
 * signature and docstring.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/fraud.h"
#include "embedded/facade/operations.h"
#include "python/api/operations.h"
#include "python/binding/frame.h"
#include "python/inputs/operations.h"
#include "python/records/operations.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// This is the one feature flag the file checks. is_supported only asks about it, while every
// repository-backed method calls require on it before touching the repository.
constexpr auto kFeature = db::Feature::kFraud;

// Any text that is not a known signal type is refused through parse_enum_text, with this message
// prefix.
core::FraudSignalType signal_type_arg(const std::string& text) {
  return parse_enum_text<core::FraudSignalType>(text, "Invalid fraud signal type: ");
}

core::FraudDecision decision_arg(const std::string& text) {
  return parse_enum_text<core::FraudDecision>(text, "Invalid fraud decision: ");
}

// The get, update and delete rule methods all parse their id here, so a bad rule id is always
// reported under the same argument name.
base::Uuid rule_id(const std::string& text) {
  return parse_uuid_arg(text, "fraud_rule");
}

// Returns the backend's answer instead of calling require, so Python callers can test for fraud
// support before using the other methods.
bool is_supported(const Fraud& api) {
  return api.store().backend().supports(kFeature);
}

// Signals are taken by value so each signal's details can be moved into the core input rather than
// copied. Every signal type is parsed before the order id, so when both are wrong the bad signal
// type is reported first.
FraudAssessment create_assessment(const Fraud& api, std::string order_id,
                                  std::vector<FraudSignalInput> signals) {
  core::CreateFraudAssessment input;
  input.signals.reserve(signals.size());
  for (FraudSignalInput& signal : signals) {
    input.signals.push_back(core::FraudSignalInput{signal_type_arg(signal.signal_type),
                                                   signal.score, std::move(signal.details)});
  }
  input.order_id = parse_uuid_arg(order_id, "order_id");
  // This is the only method here that makes no require call of its own before handing the input
  // on.
  return fraud_assessment_to_py(embedded::fraud_create_assessment(api.store().backend(), input));
}

std::optional<FraudAssessment> get_assessment(const Fraud& api, std::string order_id) {
  const base::Uuid key = parse_uuid_arg(order_id, "order_id");
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // A missing assessment comes back as an empty optional, which the method returns to Python as
  // nothing found.
  return optional_to_py<FraudAssessment>(backend.fraud().get_assessment(key),
                                         &fraud_assessment_to_py);
}

std::vector<FraudAssessment> list_assessments(const Fraud& api, std::optional<std::string> decision,
                                              std::optional<double> min_risk_score,
                                              std::optional<bool> unreviewed_only,
                                              std::optional<std::uint32_t> limit,
                                              std::optional<std::uint32_t> offset) {
  core::FraudAssessmentFilter filter;
  // decision is parsed only when given, so an absent decision leaves that filter unset.
  if (decision) filter.decision = decision_arg(*decision);
  filter.min_risk_score = min_risk_score;
  // unreviewed_only defaults to false, so an omitted flag does not narrow the list to unreviewed
  // assessments.
  filter.unreviewed_only = unreviewed_only.value_or(false);
  // limit and offset pass through unchanged and stay unset when the caller omits them.
  filter.limit = limit;
  filter.offset = offset;
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return each_to_py<FraudAssessment>(backend.fraud().list_assessments(filter),
                                     &fraud_assessment_to_py);
}

FraudAssessment review_assessment(const Fraud& api, std::string order_id, std::string decision,
                                  std::string reviewer, std::optional<std::string> notes) {
  const base::Uuid key = parse_uuid_arg(order_id, "order_id");
  // The verdict is parsed before the feature check, so a decision name that is not a FraudDecision
  // fails first.
  const core::FraudDecision verdict = decision_arg(decision);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // reviewer and notes are passed through as given, and notes may be empty.
  return fraud_assessment_to_py(backend.fraud().review_assessment(key, verdict, reviewer, notes));
}

FraudRule create_rule(const Fraud& api, std::string name, std::string signal_type, double threshold,
                      std::string action, std::optional<std::string> description) {
  core::CreateFraudRule input;
  input.signal_type = signal_type_arg(signal_type);
  // action is parsed with the same FraudDecision names as assessment decisions, so a rule's action
  // is one of the decisions an assessment can carry.
  input.action = decision_arg(action);
  input.name = std::move(name);
  input.description = std::move(description);
  input.threshold = threshold;
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return fraud_rule_to_py(backend.fraud().create_rule(input));
}

std::optional<FraudRule> get_rule(const Fraud& api, std::string id) {
  const base::Uuid key = rule_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return optional_to_py<FraudRule>(backend.fraud().get_rule(key), &fraud_rule_to_py);
}

FraudRule update_rule(const Fraud& api, std::string id, std::optional<std::string> name,
                      std::optional<std::string> description, std::optional<double> threshold,
                      std::optional<std::string> action, std::optional<bool> enabled) {
  const base::Uuid key = rule_id(id);
  core::UpdateFraudRule update;
  // Only action needs parsing. name, threshold and enabled are copied across as optionals, so each
  // one stays unset when the caller passes None.
  if (action) update.action = decision_arg(*action);
  update.name = std::move(name);
  // None leaves the description as it is; there is no way to clear it from here.
  if (description) update.description = std::optional<std::string>(std::move(*description));
  update.threshold = threshold;
  update.enabled = enabled;
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return fraud_rule_to_py(backend.fraud().update_rule(key, update));
}

std::vector<FraudRule> list_rules(const Fraud& api, std::optional<std::string> signal_type,
                                  std::optional<std::string> action, std::optional<bool> enabled,
                                  std::optional<std::uint32_t> limit,
                                  std::optional<std::uint32_t> offset) {
  core::FraudRuleFilter filter;
  if (signal_type) filter.signal_type = signal_type_arg(*signal_type);
  if (action) filter.action = decision_arg(*action);
  // enabled, limit and offset pass through as optionals, while the two enum filters are parsed
  // only when present.
  filter.enabled = enabled;
  filter.limit = limit;
  filter.offset = offset;
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return each_to_py<FraudRule>(backend.fraud().list_rules(filter), &fraud_rule_to_py);
}

void delete_rule(const Fraud& api, std::string id) {
  const base::Uuid key = rule_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // Nothing is returned, so whatever the repository does for an unknown id is what the Python
  // caller sees.
  backend.fraud().delete_rule(key);
}

std::vector<FraudRule> get_active_rules(const Fraud& api) {
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // No filter is taken, and the repository's active_rules alone decides which rules are returned.
  return each_to_py<FraudRule>(backend.fraud().active_rules(), &fraud_rule_to_py);
}

// Each entry pairs a function with its Python signature line (the text before the -- separator)
// and docstring, and the third string gives a short label for each method.
constexpr MethodDef kFraudMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the fraud backend is available on this engine build.">(),
    api_method<&create_assessment,
               "create_assessment($self, order_id, signals)\n--\n\n"
               "Create a fraud assessment for an order from a list of `FraudSignalInput`.",
               "create fraud assessment">(),
    api_method<&get_assessment,
               "get_assessment($self, order_id)\n--\n\n"
               "Get the fraud assessment for an order, if one exists.",
               "get fraud assessment">(),
    api_method<&list_assessments,
               "list_assessments($self, decision=None, min_risk_score=None, "
               "unreviewed_only=None, limit=None, offset=None)\n--\n\n"
               "List fraud assessments, optionally filtered.",
               "list fraud assessments">(),
    api_method<&review_assessment,
               "review_assessment($self, order_id, decision, reviewer, notes=None)\n--\n\n"
               "Record a manual review decision on an assessment.",
               "review fraud assessment">(),
    api_method<&create_rule,
               "create_rule($self, name, signal_type, threshold, action, description=None)"
               "\n--\n\nCreate a fraud rule.",
               "create fraud rule">(),
    api_method<&get_rule, "get_rule($self, id)\n--\n\nGet a fraud rule by ID.", "get fraud rule">(),
    api_method<&update_rule,
               "update_rule($self, id, name=None, description=None, threshold=None, "
               "action=None, enabled=None)\n--\n\n"
               "Update a fraud rule. Only the provided fields change.",
               "update fraud rule">(),
    api_method<&list_rules,
               "list_rules($self, signal_type=None, action=None, enabled=None, limit=None, "
               "offset=None)\n--\n\nList fraud rules, optionally filtered.",
               "list fraud rules">(),
    api_method<&delete_rule, "delete_rule($self, id)\n--\n\nDelete a fraud rule.",
               "delete fraud rule">(),
    api_method<&get_active_rules,
               "get_active_rules($self)\n--\n\nAll currently enabled fraud rules.",
               "get active fraud rules">(),
};

}  // namespace

// Registers the Fraud class with the method table above and a class docstring that states the
// string conventions for enums and timestamps.
constinit ClassDef Fraud::py_class = module_made_class<Fraud>(
    "Fraud",
    "Fraud operations: signal-based risk assessments, manual review, and\nconfigurable rules. "
    "Enums cross as snake_case strings, timestamps as\nRFC3339 strings.",
    kFraudMethods);

}  // namespace veltrane::python
