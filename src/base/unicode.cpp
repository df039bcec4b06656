/*
 * Classifies code points and case-maps, trims, counts and checks UTF-8 text by binary search over
 * generated tables: sorted ranges for yes/no properties, packed start-and-category words for
 * general categories, and case runs backed by a sorted list of multi-character mappings.
 * decode_utf8 and append_utf8 are the byte-level core. Each text function walks its input forwards
 * with decode_utf8, or backwards with decode_utf8_before, and copies an invalid byte through as
 * one character. ASCII bytes take a fast path in the public functions and never reach the tables.
 */
#include "base/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace veltrane::base {
namespace {

// An inclusive range; tables of these must be sorted by first and must not overlap, since
// in_ranges checks only the nearest range starting at or below c.
struct CodeRange {
  char32_t first;
  char32_t last;
};

// first, first + stride, ... up to last map to themselves plus delta. Case pairs often
// alternate upper, lower, upper, ..., which stride 2 covers in one entry.
struct CaseRun {
  char32_t first;
  char32_t last;
  // Step between mapped code points; 1 maps every code point of the run.
  std::uint8_t stride;
  // Signed offset added to each mapped code point; negative for mappings that go down.
  std::int32_t delta;
};

// A mapping to two or three code points; unused slots are 0.
struct FullMapping {
  char32_t code_point;
  char32_t to[3];
};

#include "base/unicode_tables.inc"

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;
// general_category places a code point above five low bits that hold the category, enough for the
// 30 values of GeneralCategory.
constexpr int kCategoryBits = 5;
constexpr std::uint32_t kCategoryMask = (1u << kCategoryBits) - 1;

static_assert(static_cast<int>(GeneralCategory::kCn) == 29,
              "GeneralCategory must follow the generator's category order");

// Indexed by GeneralCategory's value, so this order must match the enum, which the static_assert
// above pins at its last entry.
constexpr std::string_view kCategoryNames[] = {
    "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps", "Pe",
    "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn",
};

template <std::size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t c) {
  // upper_bound finds the first range starting after c; only the range just before it can contain
  // c. Example: with ranges {0x10..0x1F, 0x30..0x3F}, c = 0x35 is found in the second range, and c
  // = 0x25 fails the last check against the first.
  const auto* it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                    [](char32_t v, const CodeRange& r) { return v < r.first; });
  return it != std::begin(ranges) && c <= std::prev(it)->last;
}

bool is_cased(char32_t c) {
  return in_ranges(kCased, c);
}
bool is_case_ignorable(char32_t c) {
  return in_ranges(kCaseIgnorable, c);
}

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The character that ends at `end`, moving `end` to its first byte. When the bytes before
// `end` do not end a well-formed sequence, the last byte alone is taken as an invalid
// character (nullopt). Because lead bytes are never continuation bytes, this splits text
// exactly as decoding forwards does.
std::optional<char32_t> decode_utf8_before(std::string_view text, std::size_t& end) {
  // Precondition: end > 0. Steps back over at most three continuation bytes, the most a four-byte
  // sequence has after its lead, and never past the start of text.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start])))
    --start;
  std::size_t pos = start;
  std::optional<char32_t> c = decode_utf8(text, pos);
  // pos == end rejects a sequence that decodes but stops short of end, such as a two-byte
  // character followed by a stray continuation byte; only the last byte is then given up.
  if (c && pos == end) {
    end = start;
    return c;
  }
  --end;
  return std::nullopt;
}

template <std::size_t R, std::size_t F>
void append_case_mapped(std::string& out, char32_t c, const CaseRun (&runs)[R],
                        const FullMapping (&full)[F]) {
  // Runs are sorted by first, and only the last run with first <= c is tried. Example: a run
  // {0x100, 0x105, 2, +1} maps 0x100, 0x102 and 0x104 to the next code point, while 0x101 fails
  // the stride test and falls through to the full mappings.
  const auto* run = std::upper_bound(std::begin(runs), std::end(runs), c,
                                     [](char32_t v, const CaseRun& r) { return v < r.first; });
  if (run != std::begin(runs)) {
    --run;
    if (c <= run->last && (c - run->first) % run->stride == 0) {
      append_utf8(out, static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta));
      return;
    }
  }
  // Full mappings are sorted by code_point; a code point found in neither table is copied
  // unchanged.
  const auto* m =
      std::lower_bound(std::begin(full), std::end(full), c,
                       [](const FullMapping& f, char32_t v) { return f.code_point < v; });
  if (m != std::end(full) && m->code_point == c) {
    for (char32_t t : m->to)
      if (t != 0) append_utf8(out, t);
    return;
  }
  append_utf8(out, c);
}

// Final_Sigma: the sigma spanning [start, end) follows a cased letter and no cased letter
// follows it, case-ignorable characters (apostrophes, combining marks, ...) skipped on both
// sides. An invalid byte is neither cased nor case-ignorable.
bool is_final_sigma(std::string_view text, std::size_t start, std::size_t end) {
  std::optional<char32_t> c;
  std::size_t before = start;
  // Walks backwards one character at a time until it reaches a character that is not
  // case-ignorable, an invalid byte, or the start of text, which means nothing cased precedes.
  do {
    if (before == 0) return false;
    c = decode_utf8_before(text, before);
  } while (c && is_case_ignorable(*c));
  if (!c || !is_cased(*c)) return false;
  std::size_t after = end;
  // Going forwards, the first character that is not case-ignorable decides; an invalid byte or the
  // end of text counts as no cased letter following.
  while (after < text.size()) {
    c = decode_utf8(text, after);
    if (!c) return true;
    if (!is_case_ignorable(*c)) return !is_cased(*c);
  }
  return true;
}

}  // namespace

std::string_view unicode_version() {
  return kUnicodeVersionText;
}

GeneralCategory general_category(char32_t c) {
  if (c > kMaxCodePoint) return GeneralCategory::kCn;
  // Setting all five low bits makes key larger than every entry whose start is c, whatever its
  // category, so upper_bound lands on the first run starting after c. Example: c = 0x42 gives key
  // 0x85F, which passes an entry for a run starting at 0x41 (0x820 plus its category).
  const std::uint32_t key = (static_cast<std::uint32_t>(c) << kCategoryBits) | kCategoryMask;
  // The first run starts at U+0000, so there is always one before `it`.
  const auto* it = std::upper_bound(std::begin(kCategoryRuns), std::end(kCategoryRuns), key);
  return static_cast<GeneralCategory>(*std::prev(it) & kCategoryMask);
}

std::string_view general_category_name(GeneralCategory category) {
  const auto index = static_cast<std::size_t>(category);
  // Values outside the table fall back to "Cn".
  return index < std::size(kCategoryNames) ? kCategoryNames[index] : std::string_view("Cn");
}

bool is_white_space(char32_t c) {
  // Tab, line feed, vertical tab, form feed and carriage return are 0x09 to 0x0D.
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return in_ranges(kWhiteSpace, c);
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return in_ranges(kAlphabetic, c);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return in_ranges(kNumeric, c);
}

std::string to_lower(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[pos]);
    // An ASCII byte is always a complete character, so it is mapped without decoding.
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b));
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    const std::optional<char32_t> c = decode_utf8(utf8, pos);
    if (!c) {
      // An invalid byte is copied as the raw byte; decode_utf8 has already moved pos past just
      // that one byte.
      out.push_back(utf8[start]);
    } else if (*c == kCapitalSigma) {
      // Capital sigma depends on its neighbours, so it bypasses the tables; to_upper has no such
      // case.
      append_utf8(out, is_final_sigma(utf8, start, pos) ? kFinalSigma : kSmallSigma);
    } else {
      append_case_mapped(out, *c, kLowerRuns, kLowerFull);
    }
  }
  return out;
}

std::string to_upper(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[pos]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'a' && b <= 'z' ? b - ('a' - 'A') : b));
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    const std::optional<char32_t> c = decode_utf8(utf8, pos);
    if (!c) {
      out.push_back(utf8[start]);
    } else {
      append_case_mapped(out, *c, kUpperRuns, kUpperFull);
    }
  }
  return out;
}

std::string_view trim_start_white_space(std::string_view utf8) {
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    std::size_t next = pos;
    const std::optional<char32_t> c = decode_utf8(utf8, next);
    // Stops at an invalid byte as well as at the first character that is not white space.
    if (!c || !is_white_space(*c)) break;
    pos = next;
  }
  return utf8.substr(pos);
}

std::string_view trim_end_white_space(std::string_view utf8) {
  std::size_t end = utf8.size();
  while (end > 0) {
    std::size_t start = end;
    // Mirrors the forward trim from the end, also stopping at an invalid byte.
    const std::optional<char32_t> c = decode_utf8_before(utf8, start);
    if (!c || !is_white_space(*c)) break;
    end = start;
  }
  return utf8.substr(0, end);
}

std::string_view trim_white_space(std::string_view utf8) {
  return trim_end_white_space(trim_start_white_space(utf8));
}

std::size_t char_count(std::string_view utf8) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    // decode_utf8 always advances pos by at least one byte here, so the loop ends and an invalid
    // byte counts as one character.
    if (static_cast<unsigned char>(utf8[pos]) < 0x80)
      ++pos;
    else
      decode_utf8(utf8, pos);
    ++count;
  }
  return count;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // decode_utf8 moves pos even on failure, but the first failure already settles the answer.
    if (!decode_utf8(text, pos)) return false;
  }
  return true;
}

std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  // The allowed range of the second byte rules out overlong forms, surrogates and values
  // above U+10FFFF; later continuation bytes are 0x80..0xBF.
  std::size_t length = 0;
  char32_t c = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // Leads 0x80..0xC1 and 0xF5..0xFF take the else branch: continuation bytes, the overlong
  // two-byte leads 0xC0 and 0xC1, and leads that could only start values above U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    // Examples: E0 80 80 would be an overlong zero and fails low = 0xA0; ED A0 80 would be the
    // surrogate U+D800 and fails high = 0x9F.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    // Example: F4 90 80 80 would be U+110000 and fails high = 0x8F.
    if (lead == 0xF4) high = 0x8F;
  } else {
    ++pos;
    return std::nullopt;
  }
  // A truncated sequence gives up only its lead byte, so the continuation bytes after it are then
  // each read as an invalid character of their own.
  if (text.size() - pos < length) {
    ++pos;
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(pos + i);
    if (b < low || b > high) {
      ++pos;
      return std::nullopt;
    }
    // Only the second byte has a narrowed range.
    low = 0x80;
    high = 0xBF;
    c = (c << 6) | (b & 0x3F);
  }
  pos += length;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c > kMaxCodePoint || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // Example: U+00E9 gives 0xC0 | 0x03 = 0xC3, then 0x80 | 0x29 = 0xA9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace veltrane::base
