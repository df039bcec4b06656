/*
 * Binds customer-segment operations to Python as methods of the Segments class, covering the
 * segments and their customer memberships. Each function parses string ids and snake_case enum
 * names, converts rule inputs into core rules and obtains the backend through checked(), which
 * requires the segments feature. It then converts the repository's result into Python records. Ids
 * are always parsed before checked(), so a malformed id is reported ahead of a missing feature.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/segments.h"
#include "python/api/engagement.h"
#include "python/binding/frame.h"
#include "python/inputs/engagement.h"
#include "python/records/engagement.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

constexpr auto kFeature = db::Feature::kSegments;

// Membership calls parse segment and customer ids with their own labels, while get, update and
// delete pass an empty one.
base::Uuid segment_key(const std::string& text) {
  return parse_uuid_arg(text, "segment", UuidFault::kOmitted);
}

base::Uuid customer_key(const std::string& text) {
  return parse_uuid_arg(text, "customer", UuidFault::kOmitted);
}

// All or nothing: the first unknown operator refuses the whole list.
std::vector<core::SegmentRule> rules_to_core(std::vector<SegmentRuleInput> inputs) {
  std::vector<core::SegmentRule> rules;
  rules.reserve(inputs.size());
  for (SegmentRuleInput& input : inputs) {
    // Only the operator is checked; each rule's field and value are moved across unchecked.
    std::optional<core::RuleOperator> op = match_enum_arg<core::RuleOperator>(input.op);
    // The message quotes the operator text, e.g. Invalid segment operator 'bogus' for an unmatched
    // 'bogus'.
    if (!op) throw ArgumentError("Invalid segment operator '" + input.op + "'");
    rules.push_back(core::SegmentRule{std::move(input.field), *op, std::move(input.value)});
  }
  return rules;
}

// Returns the backend only once require() passes, so each repository call below follows the
// feature check.
const db::DatabaseBackend& checked(const Segments& api) {
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return backend;
}

bool is_supported(const Segments& api) {
  return api.store().backend().supports(kFeature);
}

Segment create(const Segments& api, std::string name, std::optional<std::string> description,
               std::optional<std::string> segment_type, std::vector<SegmentRuleInput> rules) {
  core::CreateSegment input;
  // segment_type is set only when given; otherwise the input keeps its default.
  if (segment_type) {
    input.segment_type = enum_arg_or<core::SegmentType>(
        *segment_type, "Invalid segment_type (use static or dynamic)");
  }
  // rules is not optional here, so an empty Python list becomes an empty rule vector.
  input.rules = rules_to_core(std::move(rules));
  input.name = std::move(name);
  input.description = std::move(description);
  return segment_to_py(checked(api).segments().create(input));
}

std::optional<Segment> get(const Segments& api, std::string id) {
  const base::Uuid key = parse_uuid_arg(id, "", UuidFault::kOmitted);
  return optional_to_py<Segment>(checked(api).segments().get(key), &segment_to_py);
}

Segment update(const Segments& api, std::string id, std::optional<std::string> name,
               std::optional<std::string> description,
               std::optional<std::vector<SegmentRuleInput>> rules) {
  const base::Uuid key = parse_uuid_arg(id, "", UuidFault::kOmitted);
  core::UpdateSegment change;
  // Rules are replaced only when a list is supplied, and an unknown operator refuses the whole
  // update before the backend is reached.
  if (rules) change.rules = rules_to_core(std::move(*rules));
  change.name = std::move(name);
  if (description) change.description = std::move(description);
  return segment_to_py(checked(api).segments().update(key, change));
}

std::vector<Segment> list(const Segments& api, std::optional<std::string> segment_type,
                          std::optional<std::string> name, std::optional<std::uint32_t> limit,
                          std::optional<std::uint32_t> offset) {
  core::SegmentFilter filter;
  if (segment_type) {
    // Same enum as in create, but with a shorter error message.
    filter.segment_type = enum_arg_or<core::SegmentType>(*segment_type, "Invalid segment_type");
  }
  filter.name = std::move(name);
  filter.limit = limit;
  filter.offset = offset;
  return each_to_py<Segment>(checked(api).segments().list(filter), &segment_to_py);
}

void delete_segment(const Segments& api, std::string id) {
  const base::Uuid key = parse_uuid_arg(id, "", UuidFault::kOmitted);
  checked(api).segments().remove(key);
}

// Both ids are parsed, segment first, before the feature check.
SegmentMembership add_member(const Segments& api, std::string segment_id, std::string customer_id) {
  const base::Uuid segment = segment_key(segment_id);
  const base::Uuid customer = customer_key(customer_id);
  return segment_membership_to_py(checked(api).segments().add_member(segment, customer));
}

void remove_member(const Segments& api, std::string segment_id, std::string customer_id) {
  const base::Uuid segment = segment_key(segment_id);
  const base::Uuid customer = customer_key(customer_id);
  checked(api).segments().remove_member(segment, customer);
}

std::vector<SegmentMembership> list_members(const Segments& api, std::string segment_id,
                                            std::optional<std::uint32_t> limit,
                                            std::optional<std::uint32_t> offset) {
  const base::Uuid segment = segment_key(segment_id);
  // limit and offset go to the repository unchanged, None included.
  return each_to_py<SegmentMembership>(checked(api).segments().list_members(segment, limit, offset),
                                       &segment_membership_to_py);
}

bool is_member(const Segments& api, std::string segment_id, std::string customer_id) {
  const base::Uuid segment = segment_key(segment_id);
  const base::Uuid customer = customer_key(customer_id);
  return checked(api).segments().is_member(segment, customer);
}

constexpr MethodDef kSegmentsMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the segments backend is available on this engine build.">(),
    api_method<&create,
               "create($self, name, description=None, segment_type=None, rules=...)\n--\n\n"
               "Create a customer segment. `segment_type` is \"static\" (default) or\n"
               "\"dynamic\"; `rules` is a list of `SegmentRuleInput`.",
               "create segment">(),
    api_method<&get, "get($self, id)\n--\n\nGet a segment by ID.", "get segment">(),
    api_method<&update,
               "update($self, id, name=None, description=None, rules=None)\n--\n\n"
               "Update a segment's name, description, and/or rules.",
               "update segment">(),
    api_method<&list,
               "list($self, segment_type=None, name=None, limit=None, offset=None)\n--\n\n"
               "List segments, optionally filtered by type or name.",
               "list segments">(),
    api_method<&delete_segment, "delete($self, id)\n--\n\nDelete a segment.", "delete segment">(),
    api_method<&add_member,
               "add_member($self, segment_id, customer_id)\n--\n\n"
               "Add a customer to a (static) segment, returning the membership record.",
               "add segment member">(),
    api_method<&remove_member,
               "remove_member($self, segment_id, customer_id)\n--\n\n"
               "Remove a customer from a segment.",
               "remove segment member">(),
    api_method<&list_members,
               "list_members($self, segment_id, limit=None, offset=None)\n--\n\n"
               "List a segment's members.",
               "list segment members">(),
    api_method<&is_member,
               "is_member($self, segment_id, customer_id)\n--\n\n"
               "Whether a customer is a member of a segment.",
               "check segment membership">(),
};

}  // namespace

// Registered with an empty class docstring and the method table above.
constinit ClassDef Segments::py_class =
    module_made_class<Segments>("Segments", "", kSegmentsMethods);

}  // namespace veltrane::python
