// Record classes of operations and search: search hits and embedding counts, custom object
// types and records, activity log entries, topology snapshots, fraud
// assessments and rules, and search configurations with their parts. Scores, weights and
// boost factors are the stored doubles; figures and counts are whole integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_value.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/activity_log.h"
#include "core/enums/fraud.h"
#include "core/enums/topology_snapshot.h"
#include "core/custom_object_values.h"
#include "core/models/custom_object.h"
#include "core/models/activity_log.h"
#include "core/models/fraud.h"
#include "core/models/search_config.h"
#include "core/models/topology_snapshot.h"
#include "python/binding/class_def.h"
#include "python/inputs/operations.h"

namespace veltrane::python {

// A product hit from a search; distance and score default to 0.0 on a default-built value.
struct ProductSearchResult {
  base::Uuid id;
  std::string name;
  std::string description;
  double distance = 0.0;
  double score = 0.0;
  static ClassDef py_class;
};

// Same shape as ProductSearchResult, with email in the place of description.
struct CustomerSearchResult {
  base::Uuid id;
  std::string name;
  std::string email;
  double distance = 0.0;
  double score = 0.0;
  static ClassDef py_class;
};

// A default-built value has every count 0, dimensions 0 and an empty model name.
struct EmbeddingStats {
  std::int64_t product_count = 0;
  std::int64_t customer_count = 0;
  std::int64_t order_count = 0;
  std::int64_t inventory_count = 0;
  std::int64_t total_count = 0;
  std::string model;
  std::uint32_t dimensions = 0;
  static ClassDef py_class;
};

// A default-built definition is an optional, non-list kString field with no description.
struct CustomFieldDefinition {
  std::string key;
  core::CustomFieldType field_type = core::CustomFieldType::kString;
  bool required = false;
  bool list = false;
  std::optional<std::string> description;
  static ClassDef py_class;
};

struct CustomObjectType {
  base::Uuid id;
  std::string handle;
  std::string display_name;
  std::string description;
  // Filled by custom_object_type_to_py in the core type's field order.
  std::vector<CustomFieldDefinition> fields;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  std::int32_t version = 1;
  static ClassDef py_class;
};

struct CustomObject {
  base::Uuid id;
  base::Uuid type_id;
  std::string type_handle;
  std::optional<std::string> handle;
  std::optional<std::string> owner_type;
  std::optional<std::string> owner_id;
  // Exposed to Python under the name values_json rather than values.
  base::json::Value values;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  std::int32_t version = 1;
  static ClassDef py_class;
};

struct ActivityLogEntry {
  base::Uuid id;
  std::string subject_type;
  base::Uuid subject_id;
  std::string action;
  std::string summary;
  core::ActorKind actor_kind = core::ActorKind::kUser;
  std::optional<std::string> actor;
  base::json::Value metadata;
  base::Timestamp created_at;
  static ClassDef py_class;
};

// A default-built snapshot has all figures 0 and health kUnknown.
struct TopologySnapshot {
  base::Uuid id;
  // The figures are unsigned here; topology_snapshot_to_py casts the core figures into these
  // members.
  std::uint64_t channels_total = 0;
  std::uint64_t channels_active = 0;
  std::uint64_t warehouses_total = 0;
  std::uint64_t products_total = 0;
  std::uint64_t open_orders = 0;
  core::HealthGrade health = core::HealthGrade::kUnknown;
  base::json::Value signals;
  base::Timestamp captured_at;
  static ClassDef py_class;
};

struct FraudSignal {
  base::Uuid order_id;
  core::FraudSignalType signal_type = core::FraudSignalType::kVelocitySpike;
  double score = 0.0;
  std::string details;
  base::Timestamp detected_at;
  static ClassDef py_class;
};

struct FraudAssessment {
  base::Uuid order_id;
  double risk_score = 0.0;
  std::vector<FraudSignal> signals;
  core::FraudDecision decision = core::FraudDecision::kAccept;
  std::optional<std::string> reviewed_by;
  std::optional<std::string> review_notes;
  // Not stored anywhere. fraud_assessment_to_py sets it true only for a review decision with no
  // reviewed_by.
  bool needs_review = false;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// A default-built rule has threshold 0.0, action kReview and is enabled.
struct FraudRule {
  base::Uuid id;
  std::string name;
  std::optional<std::string> description;
  core::FraudSignalType signal_type = core::FraudSignalType::kVelocitySpike;
  double threshold = 0.0;
  core::FraudDecision action = core::FraudDecision::kReview;
  bool enabled = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct SearchField {
  std::string field_name;
  double weight = 0.0;
  core::TokenizerType tokenizer = core::TokenizerType::kStandard;
  bool enabled = true;
  static ClassDef py_class;
};

struct FacetConfig {
  std::string field_name;
  core::FacetType facet_type = core::FacetType::kValue;
  std::string display_name;
  std::int32_t sort_order = 0;
  // Absent unless the caller or the stored facet gives a value; both converters copy it through
  // unchanged.
  std::optional<std::uint32_t> max_values;
  static ClassDef py_class;
};

struct SynonymGroup {
  std::string canonical;
  std::vector<std::string> synonyms;
  static ClassDef py_class;
};

struct BoostRule {
  std::string field;
  std::string value_match;
  double boost_factor = 0.0;
  static ClassDef py_class;
};

struct SearchConfig {
  base::Uuid id;
  std::string name;
  std::optional<std::string> description;
  std::vector<SearchField> searchable_fields;
  std::vector<FacetConfig> facets;
  std::vector<SynonymGroup> synonyms;
  std::vector<BoostRule> boost_rules;
  // A default-built configuration is inactive and has four empty lists.
  bool is_active = false;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// These converters take the core value by value and move its strings, lists and JSON values out,
// so the passed value is left moved-from.
CustomObjectType custom_object_type_to_py(core::CustomObjectType type);
CustomObject custom_object_to_py(core::CustomObject object);
ActivityLogEntry activity_log_entry_to_py(core::ActivityLogEntry entry);
TopologySnapshot topology_snapshot_to_py(core::TopologySnapshot snapshot);
FraudAssessment fraud_assessment_to_py(core::FraudAssessment assessment);
FraudRule fraud_rule_to_py(core::FraudRule rule);
SearchConfig search_config_to_py(core::SearchConfig config);

// Input objects of a search configuration as the storage's values, in the caller's order. An
// unknown tokenizer or facet type is refused with the caller's text: "Invalid tokenizer
// '<text>'", "Invalid facet type '<text>'".
std::vector<core::SearchField> search_field_inputs_to_core(std::vector<SearchFieldInput> inputs);
// Field definitions as the storage's values, in the caller's order; the first unknown field
// type is refused: "Invalid custom field type '<text>': Matching variant not found".
std::vector<core::CustomFieldDefinition> custom_field_inputs_to_core(
    std::vector<CustomFieldDefinitionInput> inputs);
// Facet inputs become storage values in the caller's order, with kValue and 0 filled in for an
// absent facet_type or sort_order.
std::vector<core::FacetConfig> facet_config_inputs_to_core(std::vector<FacetConfigInput> inputs);

}  // namespace veltrane::python
