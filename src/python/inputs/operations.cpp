/*
 * Describes to Python six input classes for custom field definitions, fraud signals and the parts
 * of a search configuration. Each class pairs a table of FieldDef entries with a docstring, and
 * input_class joins the struct type, docstring and table into the ClassDef that the struct's
 * header declares. Each table entry names the Python attribute for one struct member, sometimes
 * with doc text. Each docstring opens with the constructor signature in CPython's text-signature
 * form, ending at the "--" line. The tables sit in an anonymous namespace, so only these
 * definitions can refer to them.
 */
#include "python/inputs/operations.h"

#include "python/binding/classes.h"

namespace veltrane::python {
namespace {

// The signature's defaults, required=False and list=False, agree with the struct's member
// initialisers. description's default of None matches its std::optional type.
constexpr FieldDef kCustomFieldDefinitionInputFields[] = {
    settable_field<&CustomFieldDefinitionInput::key>("key"),
    settable_field<&CustomFieldDefinitionInput::field_type>("field_type"),
    settable_field<&CustomFieldDefinitionInput::required>("required"),
    settable_field<&CustomFieldDefinitionInput::list>("list"),
    settable_field<&CustomFieldDefinitionInput::description>("description"),
};

// Built with field where the other five tables use settable_field. All three arguments appear in
// the signature without defaults.
constexpr FieldDef kFraudSignalInputFields[] = {
    field<&FraudSignalInput::signal_type>("signal_type"),
    field<&FraudSignalInput::score>("score"),
    field<&FraudSignalInput::details>("details"),
};

// The tokenizer names appear only as the attribute's doc text. tokenizer and enabled default to
// None in the signature, matching their std::optional members.
constexpr FieldDef kSearchFieldInputFields[] = {
    settable_field<&SearchFieldInput::field_name>("field_name"),
    settable_field<&SearchFieldInput::weight>("weight"),
    settable_field<&SearchFieldInput::tokenizer>("tokenizer",
                                                 "One of: standard, ngram, edge, keyword"),
    settable_field<&SearchFieldInput::enabled>("enabled"),
};

constexpr FieldDef kFacetConfigInputFields[] = {
    settable_field<&FacetConfigInput::field_name>("field_name"),
    settable_field<&FacetConfigInput::display_name>("display_name"),
    settable_field<&FacetConfigInput::facet_type>("facet_type",
                                                  "One of: value, range, hierarchical"),
    settable_field<&FacetConfigInput::sort_order>("sort_order"),
    settable_field<&FacetConfigInput::max_values>("max_values"),
};

constexpr FieldDef kSynonymGroupInputFields[] = {
    settable_field<&SynonymGroupInput::canonical>("canonical"),
    settable_field<&SynonymGroupInput::synonyms>("synonyms"),
};

constexpr FieldDef kBoostRuleInputFields[] = {
    settable_field<&BoostRuleInput::field>("field"),
    settable_field<&BoostRuleInput::value_match>("value_match"),
    settable_field<&BoostRuleInput::boost_factor>("boost_factor"),
};

}  // namespace

// Being constinit, each ClassDef must be constant-initialised, so it is complete before any
// dynamic initialisation or module code can read it.
constinit ClassDef CustomFieldDefinitionInput::py_class =
    input_class<CustomFieldDefinitionInput,
                "CustomFieldDefinitionInput(key, field_type, required=False, list=False, "
                "description=None)\n--\n\n"
                "Input for defining a custom field in a type schema.",
                kCustomFieldDefinitionInputFields>();

// The signal names and the 0.0 - 1.0 range are stated only in the docstring; score itself is a
// plain double.
constinit ClassDef FraudSignalInput::py_class =
    input_class<FraudSignalInput,
                "FraudSignalInput(signal_type, score, details)\n--\n\n"
                "One fraud signal to submit with an assessment.\n\n"
                "`signal_type` is a snake_case string: velocity_spike, address_mismatch,\n"
                "high_value_first_order, geo_ip_anomaly, bin_country_mismatch,\n"
                "device_fingerprint, proxy_vpn, disposable_email, payment_retries,\n"
                "unusual_time. `score` is a confidence in the range 0.0 - 1.0.",
                kFraudSignalInputFields>();

constinit ClassDef SearchFieldInput::py_class =
    input_class<SearchFieldInput,
                "SearchFieldInput(field_name, weight, tokenizer=None, enabled=None)\n--\n\n"
                "A searchable field passed to create/update.",
                kSearchFieldInputFields>();

// facet_type, sort_order and max_values default to None, matching their std::optional members.
constinit ClassDef FacetConfigInput::py_class =
    input_class<FacetConfigInput,
                "FacetConfigInput(field_name, display_name, facet_type=None, sort_order=None, "
                "max_values=None)\n--\n\n"
                "A facet configuration passed to create/update.",
                kFacetConfigInputFields>();

constinit ClassDef SynonymGroupInput::py_class =
    input_class<SynonymGroupInput,
                "SynonymGroupInput(canonical, synonyms)\n--\n\n"
                "A synonym group passed to create/update.",
                kSynonymGroupInputFields>();

constinit ClassDef BoostRuleInput::py_class =
    input_class<BoostRuleInput,
                "BoostRuleInput(field, value_match, boost_factor)\n--\n\n"
                "A relevance boost rule passed to create/update.",
                kBoostRuleInputFields>();

}  // namespace veltrane::python
