// Search configuration profiles: stored tuning for a catalogue search.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/enum_info.h"

namespace veltrane::core {

// Tokenizer chosen for each searchable field.
enum class TokenizerType { kStandard, kNgram, kEdge, kKeyword };
template <>
struct EnumTraits<TokenizerType> {
  // Each entry pairs an enumerator's name with its lower-case text, listed in enumerator order.
  static constexpr EnumVariant kVariants[] = {
      {"Standard", "standard"},
      {"Ngram", "ngram"},
      {"Edge", "edge"},
      {"Keyword", "keyword"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::search_config::TokenizerType",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class FacetType { kValue, kRange, kHierarchical };
template <>
struct EnumTraits<FacetType> {
  // Entries are listed in the same order as the FacetType enumerators.
  static constexpr EnumVariant kVariants[] = {
      {"Value", "value"},
      {"Range", "range"},
      {"Hierarchical", "hierarchical"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::search_config::FacetType",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// weight defaults to 1.0 and enabled to true. The defaulted equality compares weight as a double
// exactly, so 0.1 + 0.2 is not equal to 0.3.
struct SearchField {
  std::string field_name;
  double weight = 1.0;
  TokenizerType tokenizer = TokenizerType::kStandard;
  bool enabled = true;
  friend bool operator==(const SearchField&, const SearchField&) = default;
};

struct FacetConfig {
  std::string field_name;
  FacetType facet_type = FacetType::kValue;
  std::string display_name;
  int32_t sort_order = 0;
  std::optional<uint32_t> max_values;
  friend bool operator==(const FacetConfig&, const FacetConfig&) = default;
};

// The defaulted equality compares synonyms element by element, so the same words in another order
// are unequal.
struct SynonymGroup {
  std::string canonical;
  std::vector<std::string> synonyms;
  friend bool operator==(const SynonymGroup&, const SynonymGroup&) = default;
};

struct BoostRule {
  std::string field;
  std::string value_match;
  // A factor of 1.0 is the default.
  double boost_factor = 1.0;
  friend bool operator==(const BoostRule&, const BoostRule&) = default;
};

// is_active defaults to false; CreateSearchConfig carries no is_active field, while
// UpdateSearchConfig does.
struct SearchConfig {
  base::Uuid id;
  std::string name;
  std::optional<std::string> description;
  std::vector<SearchField> searchable_fields;
  std::vector<FacetConfig> facets;
  std::vector<SynonymGroup> synonyms;
  std::vector<BoostRule> boost_rules;
  bool is_active = false;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateSearchConfig {
  std::string name;
  std::optional<std::string> description;
  std::vector<SearchField> searchable_fields;
  std::vector<FacetConfig> facets;
  std::vector<SynonymGroup> synonyms;
  std::vector<BoostRule> boost_rules;
};

// Each list is optional as a whole, so an update carries a full list or none. description is a
// single optional here, so this type cannot ask for it to be cleared.
struct UpdateSearchConfig {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::vector<SearchField>> searchable_fields;
  std::optional<std::vector<FacetConfig>> facets;
  std::optional<std::vector<SynonymGroup>> synonyms;
  std::optional<std::vector<BoostRule>> boost_rules;
  std::optional<bool> is_active;
};

struct SearchConfigFilter {
  std::optional<bool> is_active;
  std::optional<std::string> name;  // substring, ASCII case ignored
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

}  // namespace veltrane::core
