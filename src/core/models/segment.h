// Customer segments with stored (never evaluated) rules, and explicit memberships.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/segment.h"

namespace veltrane::core {

// One stored condition: a field name and a value kept as text, and an operator that defaults to
// equality.
struct SegmentRule {
  std::string field;
  RuleOperator op = RuleOperator::kEq;
  std::string value;

  friend bool operator==(const SegmentRule&, const SegmentRule&) = default;
};

struct Segment {
  base::Uuid id;
  std::string name;
  std::optional<std::string> description;
  SegmentType segment_type = SegmentType::kStatic;
  std::vector<SegmentRule> rules;
  // A 64-bit count kept on the segment itself, beside the explicit SegmentMembership rows.
  int64_t member_count = 0;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// A membership is the pair of segment and customer ids, with the time the customer joined.
struct SegmentMembership {
  base::Uuid segment_id;
  base::Uuid customer_id;
  base::Timestamp joined_at;
};

struct CreateSegment {
  std::string name;
  std::optional<std::string> description;
  SegmentType segment_type = SegmentType::kStatic;
  std::vector<SegmentRule> rules;
};

// There is no segment_type here, so this type cannot change a segment's type. A present rules
// value is a whole list.
struct UpdateSegment {
  std::optional<std::string> name;
  // Absent leaves the description; a present empty value clears it.
  std::optional<std::optional<std::string>> description;
  std::optional<std::vector<SegmentRule>> rules;
};

struct SegmentFilter {
  std::optional<SegmentType> segment_type;
  std::optional<std::string> name;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

}  // namespace veltrane::core
