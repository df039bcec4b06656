// Input classes of engagement: segment rules and loyalty tiers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "python/binding/class_def.h"

namespace veltrane::python {

struct SegmentRuleInput {
  std::string field;
  std::string op;  // Python's `operator`
  std::string value;
  static ClassDef py_class;
};

struct LoyaltyTierInput {
  std::string name;
  std::int64_t min_points = 0;
  double multiplier = 1.0;
  std::vector<std::string> perks;
  static ClassDef py_class;
};

}  // namespace veltrane::python
