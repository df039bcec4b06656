/*
 * Defines the Python field tables and signature docstrings of the two engagement input classes,
 * SegmentRuleInput and LoyaltyTierInput.
 */
#include "python/inputs/engagement.h"

#include "python/binding/classes.h"

namespace veltrane::python {
namespace {

constexpr FieldDef kSegmentRuleInputFields[] = {
    settable_field<&SegmentRuleInput::field>("field"),
    settable_field<&SegmentRuleInput::op>(
        "operator",
        "One of: eq, neq, gt, gte, lt, lte, contains, in, between, starts_with,\nends_with"),
    settable_field<&SegmentRuleInput::value>("value"),
};

constexpr FieldDef kLoyaltyTierInputFields[] = {
    settable_field<&LoyaltyTierInput::name>("name"),
    settable_field<&LoyaltyTierInput::min_points>("min_points"),
    settable_field<&LoyaltyTierInput::multiplier>("multiplier"),
    settable_field<&LoyaltyTierInput::perks>("perks"),
};

}  // namespace

constinit ClassDef SegmentRuleInput::py_class =
    input_class<SegmentRuleInput,
                "SegmentRuleInput(field, operator, value)\n--\n\n"
                "A segment rule (field/operator/value) passed to create/update.",
                kSegmentRuleInputFields>();

// Read as a signature block, min_points=0 is an int default of 0, multiplier=1.0 a float default
// (whole 1, fraction 0, scale 10, so 1.0), and perks=... the native empty value, leaving only name
// required.
constinit ClassDef LoyaltyTierInput::py_class =
    input_class<LoyaltyTierInput,
                "LoyaltyTierInput(name, min_points=0, multiplier=1.0, perks=...)\n--\n\n",
                kLoyaltyTierInputFields>();

}  // namespace veltrane::python
