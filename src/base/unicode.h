// Unicode character classes, case mapping, trimming and UTF-8 coding for text held as
// UTF-8 in std::string. All answers come from tables generated from one fixed version of
// the Unicode Character Database (unicode_version()), never from the host's locale.
//
// Text is expected to be valid UTF-8. Invalid bytes never crash anything: each byte that
// does not begin a well-formed sequence is taken as one character of its own that is
// neither white space, alphabetic, numeric nor cased. Case mapping copies it unchanged,
// char_count counts it as one, and trimming stops at it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane::base {

// The Unicode version the tables were generated from, e.g. "15.0.0".
std::string_view unicode_version();

// General categories; Cn covers every unassigned code point and every value that is not a
// code point at all.
// clang-format off
enum class GeneralCategory {
  kLu, kLl, kLt, kLm, kLo,
  kMn, kMc, kMe,
  kNd, kNl, kNo,
  kPc, kPd, kPs, kPe, kPi, kPf, kPo,
  kSm, kSc, kSk, kSo,
  kZs, kZl, kZp,
  kCc, kCf, kCs, kCo, kCn,
};
// clang-format on
GeneralCategory general_category(char32_t c);
// The two-letter short name, e.g. "Lu".
std::string_view general_category_name(GeneralCategory category);

// The White_Space property.
bool is_white_space(char32_t c);
// The Alphabetic property.
bool is_alphabetic(char32_t c);
// General category Nd, Nl or No.
bool is_numeric(char32_t c);

// Full case mappings (one character may become up to three), without language-specific
// rules. to_lower applies the Final_Sigma rule: a capital sigma preceded by a cased letter
// and not followed by one (case-ignorable characters in between are skipped) becomes the
// final form U+03C2.
std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);

// Removes White_Space characters from both ends, the start or the end.
std::string_view trim_white_space(std::string_view utf8);
std::string_view trim_start_white_space(std::string_view utf8);
std::string_view trim_end_white_space(std::string_view utf8);

// Number of Unicode scalar values (invalid bytes count one each).
std::size_t char_count(std::string_view utf8);

bool is_valid_utf8(std::string_view text);

// Decodes the character at pos and moves pos past it. On an ill-formed sequence (overlong,
// surrogate, above U+10FFFF, truncated, stray continuation byte) returns nullopt and moves
// pos past that one byte. At or past the end of text returns nullopt, pos unchanged.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of c; a surrogate or a value above U+10FFFF is appended as
// U+FFFD, the replacement character.
void append_utf8(std::string& out, char32_t c);

}  // namespace veltrane::base
