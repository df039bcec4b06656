// Input classes of operations and search: custom field definitions, fraud signals, and the
// parts of a search configuration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "python/binding/class_def.h"

namespace veltrane::python {

// Each member is read and written from Python through the same-named attribute listed in
// operations.cpp, where py_class is defined.
struct CustomFieldDefinitionInput {
  std::string key;
  std::string field_type;
  bool required = false;
  bool list = false;
  std::optional<std::string> description;
  static ClassDef py_class;
};

struct FraudSignalInput {
  std::string signal_type;
  // A plain double with no range of its own.
  double score = 0.0;
  std::string details;
  static ClassDef py_class;
};

struct SearchFieldInput {
  std::string field_name;
  double weight = 0.0;
  std::optional<std::string> tokenizer;
  // std::optional<bool>, so None stays distinct from False.
  std::optional<bool> enabled;
  static ClassDef py_class;
};

struct FacetConfigInput {
  std::string field_name;
  std::string display_name;
  std::optional<std::string> facet_type;
  std::optional<std::int32_t> sort_order;
  // Unsigned, unlike sort_order, so it cannot hold a negative count.
  std::optional<std::uint32_t> max_values;
  static ClassDef py_class;
};

// synonyms is the only list-valued member among these inputs.
struct SynonymGroupInput {
  std::string canonical;
  std::vector<std::string> synonyms;
  static ClassDef py_class;
};

struct BoostRuleInput {
  std::string field;
  std::string value_match;
  double boost_factor = 0.0;
  static ClassDef py_class;
};

}  // namespace veltrane::python
