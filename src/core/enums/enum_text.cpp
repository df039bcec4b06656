/*
 * Implements, by variant position, the writing and parsing of enumeration texts, driven entirely
 * by an EnumInfo table. Parsing picks an input normalisation and a comparison from the table's
 * parser kind. It then scans the text forms and aliases and returns either an index or a failure
 * message. JSON and stored-text matching are separate byte-for-byte scans. Writing looks up the
 * range-checked text at an index and appends it either bare or cut and padded by a TextFormat.
 */
#include "core/enums/enum_text.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/unicode.h"

namespace veltrane::core {
namespace {

constexpr char fold_ascii(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Sizes are compared first. Since only ASCII letters are folded, byte lengths must be equal and
// multi-byte UTF-8 sequences must match exactly.
bool equal_folded(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
  }
  return true;
}

bool equal_exact(std::string_view a, std::string_view b) noexcept { return a == b; }

// First variant whose text form or one of its aliases matches `text`. Tables guarantee that no
// two candidates match the same input, so the order of comparison does not matter.
template <typename Equal>
std::optional<std::size_t> find_candidate(const EnumInfo& info, std::string_view text,
                                          Equal equal) {
  // Scans variants in declaration order and returns the first match's position, which is also the
  // enumerator's underlying value.
  for (std::size_t i = 0; i < info.variants.size(); ++i) {
    const EnumVariant& v = info.variants[i];
    if (equal(text, v.text)) return i;
    // Aliases are peeled off a local copy of the list, so the table is left untouched. For "po
    // purchaseorder" the loop compares "po" and then "purchaseorder".
    for (std::string_view rest = v.aliases; !rest.empty();) {
      if (equal(text, take_alias(rest))) return i;
    }
  }
  return std::nullopt;
}

EnumIndexParseResult normalising_failure(const EnumInfo& info, std::string_view input) {
  std::string message;
  // The message is the prefix followed by the input as passed, neither trimmed nor recased.
  message.reserve(info.failure_prefix.size() + input.size());
  message.append(info.failure_prefix);
  message.append(input);
  return {std::nullopt, std::move(message)};
}

EnumIndexParseResult exact_failure() { return {std::nullopt, std::string(kNoMatchingVariant)}; }

// The first `chars` characters of `text`.
std::string_view take_chars(std::string_view text, std::size_t chars) {
  // pos counts bytes and seen counts characters. The loop stops early when the text runs out, so a
  // precision beyond the text's length keeps the whole text.
  std::size_t pos = 0;
  for (std::size_t seen = 0; seen < chars && pos < text.size(); ++seen) {
    base::decode_utf8(text, pos);  // moves past one character, or one invalid byte
  }
  return text.substr(0, pos);
}

void append_fill(std::string& out, char32_t fill, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) base::append_utf8(out, fill);
}

}  // namespace

void append_formatted_text(std::string& out, std::string_view text, const TextFormat& format) {
  std::size_t chars = base::char_count(text);
  // Precision cuts first and width pads what remains. For "pending" with precision 3 and width 6,
  // the text becomes "pen" and three fill characters are added.
  if (format.precision && *format.precision < chars) {
    text = take_chars(text, *format.precision);
    chars = *format.precision;
  }
  // With no width, or a width the text already reaches, the text is appended unpadded.
  if (!format.width || *format.width <= chars) {
    out.append(text);
    return;
  }
  // For example, "pending" (7 characters) centred in width 10 gives a pad of 3: one fill character
  // before the text and two after.
  const std::size_t pad = *format.width - chars;
  std::size_t before = 0;
  switch (format.align) {
    case TextAlign::kLeft:
      break;
    case TextAlign::kRight:
      before = pad;
      break;
    case TextAlign::kCenter:
      before = pad / 2;  // an odd remainder goes after the text
      break;
  }
  append_fill(out, format.fill, before);
  out.append(text);
  append_fill(out, format.fill, pad - before);
}

std::string_view enum_text_at(const EnumInfo& info, std::size_t index) {
  // The index is checked before the span is read; an index past the table throws std::out_of_range
  // naming the type path.
  if (index >= info.variants.size()) throw_enum_out_of_range(info);
  return info.variants[index].text;
}

EnumIndexParseResult parse_enum_index(const EnumInfo& info, std::string_view text) {
  // Each parser kind chooses its own normalisation and comparison. Exact kinds fail with
  // kNoMatchingVariant, and normalising kinds fail with the prefix plus the input.
  switch (info.parser) {
    case EnumParser::kNone:
      break;
    case EnumParser::kExact:
      if (auto i = find_candidate(info, text, equal_folded)) return {i, {}};
      return exact_failure();
    case EnumParser::kExactCaseSensitive:
      if (auto i = find_candidate(info, text, equal_exact)) return {i, {}};
      return exact_failure();
    case EnumParser::kTrimming:
      // Candidates are lower-case, so folding both sides equals folding the input alone.
      if (auto i = find_candidate(info, base::trim_white_space(text), equal_folded)) {
        return {i, {}};
      }
      return normalising_failure(info, text);
    case EnumParser::kLowerCasing:
      // The lower- and upper-casing kinds compare byte for byte after conversion. Table texts and
      // aliases must therefore already be in that case, or they can never match.
      if (auto i = find_candidate(info, base::to_lower(text), equal_exact)) return {i, {}};
      return normalising_failure(info, text);
    case EnumParser::kUpperCasing:
      if (auto i = find_candidate(info, base::to_upper(text), equal_exact)) return {i, {}};
      return normalising_failure(info, text);
  }
  // Reached for kNone and for any parser value outside the cases above.
  return {std::nullopt, "no text parser for " + std::string(info.type_path)};
}

std::optional<std::size_t> parse_enum_json_index(const EnumInfo& info, std::string_view text) {
  for (std::size_t i = 0; i < info.variants.size(); ++i) {
    const EnumVariant& v = info.variants[i];
    // A variant with no JSON form falls back to its text form. Text aliases are not consulted
    // here; only json_alias is.
    const std::string_view form = v.json.empty() ? v.text : v.json;
    if (text == form || (!v.json_alias.empty() && text == v.json_alias)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> match_enum_text_index(const EnumInfo& info, std::string_view text) {
  for (std::size_t i = 0; i < info.variants.size(); ++i) {
    // Only the text form matches, byte for byte, with no aliases and no case folding.
    if (text == info.variants[i].text) return i;
  }
  return std::nullopt;
}

void write_enum_index(std::string& out, const EnumInfo& info, std::size_t index,
                      const TextFormat& format) {
  const std::string_view text = enum_text_at(info, index);
  // Only kAppend skips the format; kNone and kFormatting both cut and pad.
  if (info.writer == EnumWriter::kAppend) {
    out.append(text);
  } else {
    append_formatted_text(out, text, format);
  }
}

void throw_enum_out_of_range(const EnumInfo& info) {
  // The message names the full type path, for example "veltrane_core::models::cart::CartStatus".
  throw std::out_of_range("value outside the variants of " + std::string(info.type_path));
}

}  // namespace veltrane::core
