/*
 * Collects the EnumInfo tables of every type in AllDomainEnums into one constant array and proves
 * each at build time. The checks are that text, alias and JSON forms are well formed and
 * unambiguous for the table's parser, that the enum's enumerators match the table's names in
 * order, and that no two types share a name. make_registry runs the per-type checks as it builds
 * kRegistry. names_distinct checks the list as a whole, so a bad table fails compilation.
 * all_enum_infos exposes the array in list order, and find_enum_info searches it linearly.
 */
#include "core/enums/registry.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "core/enums/all_enums.h"
#include "core/enums/enum_text.h"

namespace veltrane::core {
namespace {

// ---- Compile-time checks of every table: a slip in a table fails the build. ----

constexpr bool is_text_char(char c) { return c > ' ' && c < 0x7F; }

// Accepts only non-empty strings of printable ASCII without spaces (0x21 to 0x7E). A space inside
// a text or JSON form therefore fails the table.
constexpr bool is_text(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_text_char(c)) return false;
  }
  return true;
}

constexpr bool has_upper(std::string_view s) {
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

constexpr bool has_lower(std::string_view s) {
  for (char c : s) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

// The first character must be an uppercase ASCII letter and the rest ASCII letters or digits. So
// "Net15" passes while "net_15" fails.
constexpr bool is_variant_name(std::string_view s) {
  if (s.empty() || s[0] < 'A' || s[0] > 'Z') return false;
  for (char c : s) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// ASCII-only lower-casing for the case-insensitive duplicate pass; bytes outside A to Z pass
// through unchanged.
constexpr char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// A variant's text form followed by its aliases.
struct Candidates {
  // Eight slots hold the text plus at most seven aliases, the cap aliases_well_formed enforces. So
  // a table that passes never has an alias dropped.
  std::string_view items[8];
  std::size_t count = 0;
};

constexpr Candidates candidates_of(const EnumVariant& v) {
  Candidates c;
  c.items[c.count++] = v.text;
  // take_alias consumes rest, so the loop ends once every alias has been taken or eight entries
  // are filled.
  for (std::string_view rest = v.aliases; !rest.empty() && c.count < 8;) {
    c.items[c.count++] = take_alias(rest);
  }
  return c;
}

constexpr bool aliases_well_formed(std::string_view aliases) {
  if (aliases.empty()) return true;
  std::size_t listed = 0;
  // Counts aliases as they are taken. "vtusd usdc usdt" yields three and passes, while a doubled
  // space yields an empty alias that is_text rejects.
  for (std::string_view rest = aliases; !rest.empty(); ++listed) {
    if (!is_text(take_alias(rest))) return false;  // catches doubled or stray spaces
  }
  // A trailing space would leave an empty last alias that take_alias never reports.
  return aliases.back() != ' ' && listed < 8;
}

// No input may match two candidates, so a parser's answer never depends on comparison order.
constexpr bool candidates_distinct(const EnumInfo& info, bool folded) {
  for (std::size_t i = 0; i < info.variants.size(); ++i) {
    const Candidates a = candidates_of(info.variants[i]);
    // j starts at i, so each pair of variants is compared once. When i equals j, y starts past x,
    // so a variant's own text and aliases must also differ from each other.
    for (std::size_t j = i; j < info.variants.size(); ++j) {
      const Candidates b = candidates_of(info.variants[j]);
      for (std::size_t x = 0; x < a.count; ++x) {
        for (std::size_t y = (i == j ? x + 1 : 0); y < b.count; ++y) {
          // In the folded pass "Visa" and "visa" count as duplicates; in the exact pass they do
          // not.
          if (folded ? equal_folded(a.items[x], b.items[y]) : a.items[x] == b.items[y]) {
            return false;
          }
        }
      }
    }
  }
  return true;
}

constexpr std::string_view json_form(const EnumVariant& v) {
  // A variant without a json string uses its text, so tables that set neither have JSON forms
  // equal to their texts.
  return v.json.empty() ? v.text : v.json;
}

constexpr bool json_forms_distinct(const EnumInfo& info) {
  for (std::size_t i = 0; i < info.variants.size(); ++i) {
    for (std::size_t j = 0; j < info.variants.size(); ++j) {
      const EnumVariant& a = info.variants[i];
      const EnumVariant& b = info.variants[j];
      if (i != j && json_form(a) == json_form(b)) return false;
      // This check also runs when i equals j, so a json_alias equal to its own variant's JSON form
      // is rejected too.
      if (!a.json_alias.empty() && a.json_alias == json_form(b)) return false;
      if (i != j && !a.json_alias.empty() && a.json_alias == b.json_alias) return false;
    }
  }
  return true;
}

constexpr bool table_ok(const EnumInfo& info) {
  // enum_module of the table must be non-empty, and enum_name must pass is_variant_name.
  constexpr std::string_view kPrefix = "veltrane_core::models::";
  if (!info.type_path.starts_with(kPrefix) || enum_module(info).empty() ||
      !is_variant_name(enum_name(info))) {
    return false;
  }
  // PrepaymentTargetType and PrintPayloadKind sit at this two-row minimum.
  if (info.variants.size() < 2) return false;

  const bool normalising = info.parser == EnumParser::kTrimming ||
                           info.parser == EnumParser::kLowerCasing ||
                           info.parser == EnumParser::kUpperCasing;
  // Trimming and case-changing parsers must name a failure_prefix, and any other parser must leave
  // it empty. So CouponStatus carries "Unknown coupon status: " and CardBrand carries none.
  if (normalising == info.failure_prefix.empty()) return false;

  for (const EnumVariant& v : info.variants) {
    if (!is_variant_name(v.name) || !is_text(v.text)) return false;
    if (!aliases_well_formed(v.aliases)) return false;
    // A table whose parser is kNone may list no aliases.
    if (!v.aliases.empty() && info.parser == EnumParser::kNone) return false;
    if (!v.json.empty() && !is_text(v.json)) return false;
    if (!v.json_alias.empty() && !is_text(v.json_alias)) return false;
    const Candidates c = candidates_of(v);
    for (std::size_t k = 0; k < c.count; ++k) {
      // The input is lower- or upper-cased before it is compared, so a candidate in the other
      // case could never match.
      if ((info.parser == EnumParser::kTrimming || info.parser == EnumParser::kLowerCasing) &&
          has_upper(c.items[k])) {
        return false;
      }
      if (info.parser == EnumParser::kUpperCasing && has_lower(c.items[k])) return false;
    }
  }

  if (!candidates_distinct(info, /*folded=*/false)) return false;
  // The folded pass is needed only for exact and trimming parsers. After the case checks above, a
  // lower- or upper-casing table has candidates in one case, where folded and exact equality
  // agree.
  if ((info.parser == EnumParser::kExact || info.parser == EnumParser::kTrimming) &&
      !candidates_distinct(info, /*folded=*/true)) {
    return false;
  }
  return json_forms_distinct(info);
}

// How the compiler spells an enumerator value: "ns::Type::kName", or "(ns::Type)7" for a value
// that names no enumerator.
template <auto V>
constexpr std::string_view enumerator_spelling() {
  const std::string_view f = __PRETTY_FUNCTION__;
  // Takes the text after "V = " up to the next ';' or ']', so this relies on the format of
  // __PRETTY_FUNCTION__.
  const std::size_t start = f.find("V = ") + 4;
  return f.substr(start, f.find_first_of(";]", start) - start);
}

constexpr bool spells_variant(std::string_view spelling, std::string_view name) {
  // Requires "::k" right before name. For "Visa", a spelling such as
  // "veltrane::core::CardBrand::kVisa" matches, but one ending in "kSuperVisa" does not. The
  // length test keeps substr in range.
  return spelling.size() > name.size() + 3 && spelling.ends_with(name) &&
         spelling.substr(spelling.size() - name.size() - 3, 3) == "::k";
}

// The enum class declares exactly the table's variants, in the table's order, as k<Name>.
template <typename E, std::size_t... I>
constexpr bool enumerators_match(std::index_sequence<I...>) {
  constexpr const EnumInfo& info = EnumTraits<E>::kInfo;
  // Each index I, cast to E, must spell k followed by row I's name. The value one past the last
  // row must spell as a cast, such as "(veltrane::core::CardBrand)8" for CardBrand's eight rows,
  // which shows no enumerator is declared there.
  return (spells_variant(enumerator_spelling<static_cast<E>(I)>(), info.variants[I].name) &&
          ...) &&
         enumerator_spelling<static_cast<E>(sizeof...(I))>().starts_with("(");
}

template <typename... E>
constexpr bool names_distinct(EnumTypeList<E...>) {
  // Distinct short names keep find_enum_info's short-name lookup unambiguous.
  constexpr std::array<std::string_view, sizeof...(E)> names = {enum_name(EnumTraits<E>::kInfo)...};
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = i + 1; j < names.size(); ++j) {
      if (names[i] == names[j]) return false;
    }
  }
  return true;
}

template <typename E>
constexpr bool check_enum() {
  static_assert(table_ok(EnumTraits<E>::kInfo), "malformed enumeration table");
  // enum_count<E>() decides how many indices are checked, and the value equal to it is the probe
  // for an extra enumerator.
  static_assert(enumerators_match<E>(std::make_index_sequence<enum_count<E>()>{}),
                "enumerators differ from the table's variant names");
  return true;
}

template <typename... E>
constexpr std::array<const EnumInfo*, sizeof...(E)> make_registry(EnumTypeList<E...>) {
  // The fold instantiates every per-type static_assert before any pointer is stored.
  static_assert((check_enum<E>() && ...));
  return {&EnumTraits<E>::kInfo...};
}

static_assert(names_distinct(AllDomainEnums{}), "two enumerations share a name");

// The pointers refer to static constexpr kInfo members, so the array is fully formed at compile
// time.
constexpr auto kRegistry = make_registry(AllDomainEnums{});

}  // namespace

// The span covers kRegistry in AllDomainEnums order and refers to static storage.
std::span<const EnumInfo* const> all_enum_infos() noexcept { return kRegistry; }

const EnumInfo* find_enum_info(std::string_view name) noexcept {
  for (const EnumInfo* info : kRegistry) {
    // Matches either the full type_path or the short enum_name. Short names pass is_variant_name,
    // so they contain no ':' and cannot equal any type_path. An unmatched or empty name returns
    // nullptr.
    if (info->type_path == name || enum_name(*info) == name) return info;
  }
  return nullptr;
}

}  // namespace veltrane::core
