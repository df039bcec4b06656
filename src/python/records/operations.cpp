/*
 * Binds the operations and search records to Python and converts them to and from the core models.
 * Field tables list each member under its Python name, bind enums as text, and sometimes carry a
 * second descriptive string. Each static py_class is built from its table at constant
 * initialization. The *_to_py functions take core values by value, move strings, vectors and JSON
 * values into new records, and rebuild nested lists element by element. The *_inputs_to_core
 * functions go the other way: they fill defaults for absent optional inputs, parse enum text, and
 * throw ArgumentError at the first unknown value, so no partial list is returned.
 */
#include "python/records/operations.h"

#include <string>
#include <utility>

#include "python/binding/classes.h"
#include "python/binding/errors.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

// As for the manufacturing records, every enum field below goes through form::Enum in
// EnumStyle::kText.
template <class E>
using Text = form::Enum<E, EnumStyle::kText>;

// These texts are shared by several tables so the timestamp, signal type and decision wording stay
// identical across ActivityLogEntry, TopologySnapshot and the three fraud records.
constexpr const char kTimestampDoc[] = "RFC3339 timestamp";
constexpr const char kSignalTypeDoc[] = "Snake-case signal type";
constexpr const char kDecisionDoc[] = "accept, review, reject";

// distance and score are separate doubles copied from the search result. Nothing here derives one
// from the other.
constexpr FieldDef kProductSearchResultFields[] = {
    field<&ProductSearchResult::id>("id"),
    field<&ProductSearchResult::name>("name"),
    field<&ProductSearchResult::description>("description"),
    field<&ProductSearchResult::distance>("distance"),
    field<&ProductSearchResult::score>("score"),
};

constexpr FieldDef kCustomerSearchResultFields[] = {
    field<&CustomerSearchResult::id>("id"),
    field<&CustomerSearchResult::name>("name"),
    field<&CustomerSearchResult::email>("email"),
    field<&CustomerSearchResult::distance>("distance"),
    field<&CustomerSearchResult::score>("score"),
};

// The four counts and total_count are signed 64-bit, while dimensions is unsigned 32-bit.
// total_count is its own member, not a sum computed here.
constexpr FieldDef kEmbeddingStatsFields[] = {
    field<&EmbeddingStats::product_count>("product_count"),
    field<&EmbeddingStats::customer_count>("customer_count"),
    field<&EmbeddingStats::order_count>("order_count"),
    field<&EmbeddingStats::inventory_count>("inventory_count"),
    field<&EmbeddingStats::total_count>("total_count"),
    field<&EmbeddingStats::model>("model"),
    field<&EmbeddingStats::dimensions>("dimensions"),
};

// The same definition type appears nested in CustomObjectType::fields, so this class is also the
// element type of that list.
constexpr FieldDef kCustomFieldDefinitionFields[] = {
    field<&CustomFieldDefinition::key>("key"),
    field<&CustomFieldDefinition::field_type, Text<core::CustomFieldType>>("field_type"),
    field<&CustomFieldDefinition::required>("required"),
    field<&CustomFieldDefinition::list>("list"),
    field<&CustomFieldDefinition::description>("description"),
};

constexpr FieldDef kCustomObjectTypeFields[] = {
    field<&CustomObjectType::id>("id"),
    field<&CustomObjectType::handle>("handle"),
    field<&CustomObjectType::display_name>("display_name"),
    field<&CustomObjectType::description>("description"),
    field<&CustomObjectType::fields>("fields"),
    field<&CustomObjectType::created_at>("created_at"),
    field<&CustomObjectType::updated_at>("updated_at"),
    field<&CustomObjectType::version>("version"),
};

// The Python name differs from the member here: values is exposed as values_json.
constexpr FieldDef kCustomObjectFields[] = {
    field<&CustomObject::id>("id"),
    field<&CustomObject::type_id>("type_id"),
    field<&CustomObject::type_handle>("type_handle"),
    field<&CustomObject::handle>("handle"),
    field<&CustomObject::owner_type>("owner_type"),
    field<&CustomObject::owner_id>("owner_id"),
    field<&CustomObject::values>("values_json", "Values JSON string (always an object)."),
    field<&CustomObject::created_at>("created_at"),
    field<&CustomObject::updated_at>("updated_at"),
    field<&CustomObject::version>("version"),
};

// subject_type and action are free strings, not enums. actor_kind is the only entry parsed as a
// text enum.
constexpr FieldDef kActivityLogEntryFields[] = {
    field<&ActivityLogEntry::id>("id"),
    field<&ActivityLogEntry::subject_type>("subject_type", "Subject record type (e.g. sales_order)"),
    field<&ActivityLogEntry::subject_id>("subject_id"),
    field<&ActivityLogEntry::action>("action", "Machine action key (e.g. status_changed)"),
    field<&ActivityLogEntry::summary>("summary"),
    field<&ActivityLogEntry::actor_kind, Text<core::ActorKind>>(
        "actor_kind", "user, system, integration, agent"),
    field<&ActivityLogEntry::actor>("actor"),
    field<&ActivityLogEntry::metadata>("metadata", "Metadata as a JSON string"),
    field<&ActivityLogEntry::created_at>("created_at", kTimestampDoc),
};

// The five figures are the unsigned members filled by topology_snapshot_to_py. health is the only
// enum.
constexpr FieldDef kTopologySnapshotFields[] = {
    field<&TopologySnapshot::id>("id"),
    field<&TopologySnapshot::channels_total>("channels_total"),
    field<&TopologySnapshot::channels_active>("channels_active"),
    field<&TopologySnapshot::warehouses_total>("warehouses_total"),
    field<&TopologySnapshot::products_total>("products_total"),
    field<&TopologySnapshot::open_orders>("open_orders"),
    field<&TopologySnapshot::health, Text<core::HealthGrade>>(
        "health", "Snake-case health grade: unknown, healthy, degraded, critical"),
    field<&TopologySnapshot::signals>("signals", "Free-form diagnostic signals as a JSON string"),
    field<&TopologySnapshot::captured_at>("captured_at", kTimestampDoc),
};

// FraudSignal is registered on its own and is also the element type of FraudAssessment::signals.
constexpr FieldDef kFraudSignalFields[] = {
    field<&FraudSignal::order_id>("order_id"),
    field<&FraudSignal::signal_type, Text<core::FraudSignalType>>("signal_type", kSignalTypeDoc),
    field<&FraudSignal::score>("score", "Confidence score (0.0 - 1.0)"),
    field<&FraudSignal::details>("details"),
    field<&FraudSignal::detected_at>("detected_at", kTimestampDoc),
};

// needs_review has no counterpart in the core assessment; fraud_assessment_to_py computes it
// before the record reaches Python.
constexpr FieldDef kFraudAssessmentFields[] = {
    field<&FraudAssessment::order_id>("order_id"),
    field<&FraudAssessment::risk_score>("risk_score",
                                        "Overall risk score (0.0 = safe, 1.0 = high risk)"),
    field<&FraudAssessment::signals>("signals"),
    field<&FraudAssessment::decision, Text<core::FraudDecision>>("decision", kDecisionDoc),
    field<&FraudAssessment::reviewed_by>("reviewed_by"),
    field<&FraudAssessment::review_notes>("review_notes"),
    field<&FraudAssessment::needs_review>(
        "needs_review", "True when the decision is review and no reviewer has acted yet"),
    field<&FraudAssessment::created_at>("created_at", kTimestampDoc),
    field<&FraudAssessment::updated_at>("updated_at", kTimestampDoc),
};

// signal_type and action reuse the FraudSignal and FraudAssessment enum types together with their
// shared texts.
constexpr FieldDef kFraudRuleFields[] = {
    field<&FraudRule::id>("id"),
    field<&FraudRule::name>("name"),
    field<&FraudRule::description>("description"),
    field<&FraudRule::signal_type, Text<core::FraudSignalType>>("signal_type", kSignalTypeDoc),
    field<&FraudRule::threshold>("threshold", "Score threshold that triggers the rule (0.0 - 1.0)"),
    field<&FraudRule::action, Text<core::FraudDecision>>("action", kDecisionDoc),
    field<&FraudRule::enabled>("enabled"),
    field<&FraudRule::created_at>("created_at", kTimestampDoc),
    field<&FraudRule::updated_at>("updated_at", kTimestampDoc),
};

// This table and the three after it describe the element types of SearchConfig's four lists, and
// each element type is also a class of its own.
constexpr FieldDef kSearchFieldFields[] = {
    field<&SearchField::field_name>("field_name"),
    field<&SearchField::weight>("weight"),
    field<&SearchField::tokenizer, Text<core::TokenizerType>>("tokenizer",
                                                              "standard, ngram, edge, keyword"),
    field<&SearchField::enabled>("enabled"),
};

constexpr FieldDef kFacetConfigFields[] = {
    field<&FacetConfig::field_name>("field_name"),
    field<&FacetConfig::facet_type, Text<core::FacetType>>("facet_type",
                                                           "value, range, hierarchical"),
    field<&FacetConfig::display_name>("display_name"),
    field<&FacetConfig::sort_order>("sort_order"),
    field<&FacetConfig::max_values>("max_values"),
};

constexpr FieldDef kSynonymGroupFields[] = {
    field<&SynonymGroup::canonical>("canonical"),
    field<&SynonymGroup::synonyms>("synonyms"),
};

constexpr FieldDef kBoostRuleFields[] = {
    field<&BoostRule::field>("field"),
    field<&BoostRule::value_match>("value_match"),
    field<&BoostRule::boost_factor>("boost_factor"),
};

// The four list members are listed like scalars; their elements are records of the part classes
// registered below.
constexpr FieldDef kSearchConfigFields[] = {
    field<&SearchConfig::id>("id"),
    field<&SearchConfig::name>("name"),
    field<&SearchConfig::description>("description"),
    field<&SearchConfig::searchable_fields>("searchable_fields"),
    field<&SearchConfig::facets>("facets"),
    field<&SearchConfig::synonyms>("synonyms"),
    field<&SearchConfig::boost_rules>("boost_rules"),
    field<&SearchConfig::is_active>("is_active"),
    field<&SearchConfig::created_at>("created_at"),
    field<&SearchConfig::updated_at>("updated_at"),
};

}  // namespace

// Each registration gives the Python class name and its description text. None of the operations
// records passes a text form.
constinit ClassDef ProductSearchResult::py_class =
    record_class<ProductSearchResult, kProductSearchResultFields>(
        "ProductSearchResult", "Product search result with similarity score.");
constinit ClassDef CustomerSearchResult::py_class =
    record_class<CustomerSearchResult, kCustomerSearchResultFields>(
        "CustomerSearchResult", "Customer search result with similarity score.");
constinit ClassDef EmbeddingStats::py_class =
    record_class<EmbeddingStats, kEmbeddingStatsFields>("EmbeddingStats", "Embedding statistics.");
constinit ClassDef CustomFieldDefinition::py_class =
    record_class<CustomFieldDefinition, kCustomFieldDefinitionFields>(
        "CustomFieldDefinition", "Custom field definition (output).");
constinit ClassDef CustomObjectType::py_class =
    record_class<CustomObjectType, kCustomObjectTypeFields>("CustomObjectType",
                                                            "Custom object type (schema) output.");
constinit ClassDef CustomObject::py_class = record_class<CustomObject, kCustomObjectFields>(
    "CustomObject", "Custom object record output.");
constinit ClassDef ActivityLogEntry::py_class =
    record_class<ActivityLogEntry, kActivityLogEntryFields>(
        "ActivityLogEntry", "A single append-only activity log entry for a subject record.");
constinit ClassDef TopologySnapshot::py_class =
    record_class<TopologySnapshot, kTopologySnapshotFields>(
        "TopologySnapshot", "A captured operational topology snapshot.");
constinit ClassDef FraudSignal::py_class = record_class<FraudSignal, kFraudSignalFields>(
    "FraudSignal", "A single fraud signal recorded against an order.");
constinit ClassDef FraudAssessment::py_class =
    record_class<FraudAssessment, kFraudAssessmentFields>("FraudAssessment",
                                                          "A fraud risk assessment for an order.");
constinit ClassDef FraudRule::py_class = record_class<FraudRule, kFraudRuleFields>(
    "FraudRule", "A configurable fraud detection rule.");
constinit ClassDef SearchField::py_class = record_class<SearchField, kSearchFieldFields>(
    "SearchField", "A searchable field on a search configuration.");
constinit ClassDef FacetConfig::py_class = record_class<FacetConfig, kFacetConfigFields>(
    "FacetConfig", "A facet on a search configuration.");
constinit ClassDef SynonymGroup::py_class = record_class<SynonymGroup, kSynonymGroupFields>(
    "SynonymGroup", "A synonym group on a search configuration.");
constinit ClassDef BoostRule::py_class = record_class<BoostRule, kBoostRuleFields>(
    "BoostRule", "A relevance boost rule on a search configuration.");
constinit ClassDef SearchConfig::py_class = record_class<SearchConfig, kSearchConfigFields>(
    "SearchConfig", "A search configuration. Timestamps are RFC3339 strings.");

// Built member by member rather than by position. fields is reserved to the source size, then each
// core definition is rebuilt with key and description moved, keeping the source order. A type with
// no fields gives an empty list.
CustomObjectType custom_object_type_to_py(core::CustomObjectType t) {
  CustomObjectType out;
  out.id = t.id;
  out.handle = std::move(t.handle);
  out.display_name = std::move(t.display_name);
  out.description = std::move(t.description);
  out.fields.reserve(t.fields.size());
  for (core::CustomFieldDefinition& f : t.fields) {
    out.fields.push_back(CustomFieldDefinition{std::move(f.key), f.field_type, f.required, f.list,
                                               std::move(f.description)});
  }
  out.created_at = t.created_at;
  out.updated_at = t.updated_at;
  out.version = t.version;
  return out;
}

// Positional initialization: handle, owner_type and owner_id are all optional strings, so their
// order must match the struct or they swap silently. values is moved as a JSON value, not
// reparsed.
CustomObject custom_object_to_py(core::CustomObject o) {
  return CustomObject{o.id,
                      o.type_id,
                      std::move(o.type_handle),
                      std::move(o.handle),
                      std::move(o.owner_type),
                      std::move(o.owner_id),
                      std::move(o.values),
                      o.created_at,
                      o.updated_at,
                      o.version};
}

// subject_type, action and summary are adjacent strings set by position, so the struct's order
// must be kept. metadata is moved; actor_kind is copied.
ActivityLogEntry activity_log_entry_to_py(core::ActivityLogEntry e) {
  return ActivityLogEntry{e.id,
                          std::move(e.subject_type),
                          e.subject_id,
                          std::move(e.action),
                          std::move(e.summary),
                          e.actor_kind,
                          std::move(e.actor),
                          std::move(e.metadata),
                          e.created_at};
}

// The figures are held signed in storage; the caller gave them unsigned, so their bits are
// shown as the unsigned figure again.
TopologySnapshot topology_snapshot_to_py(core::TopologySnapshot s) {
  // A non-negative stored figure keeps its value through the cast, e.g. 12 open orders stay 12.
  // health and captured_at are copied and signals is moved.
  return TopologySnapshot{s.id,
                          static_cast<std::uint64_t>(s.channels_total),
                          static_cast<std::uint64_t>(s.channels_active),
                          static_cast<std::uint64_t>(s.warehouses_total),
                          static_cast<std::uint64_t>(s.products_total),
                          static_cast<std::uint64_t>(s.open_orders),
                          s.health,
                          std::move(s.signals),
                          s.captured_at};
}

// Assembled member by member. The signals are rebuilt in source order with details moved; an
// assessment without signals gives an empty list.
FraudAssessment fraud_assessment_to_py(core::FraudAssessment a) {
  FraudAssessment out;
  out.order_id = a.order_id;
  out.risk_score = a.risk_score;
  out.signals.reserve(a.signals.size());
  for (core::FraudSignal& s : a.signals) {
    out.signals.push_back(
        FraudSignal{s.order_id, s.signal_type, s.score, std::move(s.details), s.detected_at});
  }
  out.decision = a.decision;
  // Computed from the input before reviewed_by is moved out. A review decision without a reviewer
  // gives true, a review with a reviewer gives false, and accept or reject gives false either way.
  out.needs_review = a.decision == core::FraudDecision::kReview && !a.reviewed_by;
  out.reviewed_by = std::move(a.reviewed_by);
  out.review_notes = std::move(a.review_notes);
  out.created_at = a.created_at;
  out.updated_at = a.updated_at;
  return out;
}

// threshold, the two enums and enabled are copied. description stays empty when the rule has none.
FraudRule fraud_rule_to_py(core::FraudRule r) {
  return FraudRule{r.id,        std::move(r.name), std::move(r.description),
                   r.signal_type, r.threshold,     r.action,
                   r.enabled,   r.created_at,      r.updated_at};
}

// Each of the four lists is copied in source order, with its element strings moved. No reserve is
// made, so each push_back may grow its vector.
SearchConfig search_config_to_py(core::SearchConfig c) {
  SearchConfig out;
  out.id = c.id;
  out.name = std::move(c.name);
  out.description = std::move(c.description);
  for (core::SearchField& f : c.searchable_fields) {
    out.searchable_fields.push_back(
        SearchField{std::move(f.field_name), f.weight, f.tokenizer, f.enabled});
  }
  for (core::FacetConfig& f : c.facets) {
    out.facets.push_back(FacetConfig{std::move(f.field_name), f.facet_type,
                                     std::move(f.display_name), f.sort_order, f.max_values});
  }
  // Each group's synonyms vector is moved whole, keeping the canonical term and its synonyms in
  // the caller's order.
  for (core::SynonymGroup& g : c.synonyms) {
    out.synonyms.push_back(SynonymGroup{std::move(g.canonical), std::move(g.synonyms)});
  }
  for (core::BoostRule& r : c.boost_rules) {
    out.boost_rules.push_back(BoostRule{std::move(r.field), std::move(r.value_match),
                                        r.boost_factor});
  }
  out.is_active = c.is_active;
  out.created_at = c.created_at;
  out.updated_at = c.updated_at;
  return out;
}

// Each field starts with kStandard and enabled true, and the tokenizer is replaced only when the
// caller gave one. Example: name "title", weight 2.0, no tokenizer and no enabled give {title,
// 2.0, kStandard, true}.
std::vector<core::SearchField> search_field_inputs_to_core(std::vector<SearchFieldInput> inputs) {
  std::vector<core::SearchField> fields;
  fields.reserve(inputs.size());
  for (SearchFieldInput& input : inputs) {
    core::SearchField field{std::move(input.field_name), input.weight,
                            core::TokenizerType::kStandard, input.enabled.value_or(true)};
    if (input.tokenizer) {
      // Only field_name was moved, so the tokenizer text is still whole for the error message. A
      // throw here discards every field already converted.
      auto tokenizer = core::parse_enum<core::TokenizerType>(*input.tokenizer);
      if (!tokenizer) throw ArgumentError("Invalid tokenizer '" + *input.tokenizer + "'");
      field.tokenizer = *tokenizer.value;
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

// Unlike the other inputs, field_type is required. Each definition's type is parsed before
// anything is moved out of it.
std::vector<core::CustomFieldDefinition> custom_field_inputs_to_core(
    std::vector<CustomFieldDefinitionInput> inputs) {
  std::vector<core::CustomFieldDefinition> fields;
  fields.reserve(inputs.size());
  for (CustomFieldDefinitionInput& input : inputs) {
    auto type = core::parse_enum<core::CustomFieldType>(input.field_type);
    if (!type) {
      throw ArgumentError("Invalid custom field type '" + input.field_type +
                          "': Matching variant not found");
    }
    // key and description are moved only after a successful parse, so a refused input still holds
    // its own text.
    fields.push_back(core::CustomFieldDefinition{std::move(input.key), *type.value, input.required,
                                                 input.list, std::move(input.description)});
  }
  return fields;
}

// An absent facet_type becomes kValue and an absent sort_order becomes 0. max_values is passed on
// as given, present or not.
std::vector<core::FacetConfig> facet_config_inputs_to_core(std::vector<FacetConfigInput> inputs) {
  std::vector<core::FacetConfig> facets;
  facets.reserve(inputs.size());
  for (FacetConfigInput& input : inputs) {
    core::FacetConfig facet{std::move(input.field_name), core::FacetType::kValue,
                            std::move(input.display_name), input.sort_order.value_or(0),
                            input.max_values};
    if (input.facet_type) {
      auto type = core::parse_enum<core::FacetType>(*input.facet_type);
      // display_name was already moved, but facet_type was not, so the message quotes the caller's
      // text. A throw discards the facets built so far.
      if (!type) throw ArgumentError("Invalid facet type '" + *input.facet_type + "'");
      facet.facet_type = *type.value;
    }
    facets.push_back(std::move(facet));
  }
  return facets;
}

}  // namespace veltrane::python
