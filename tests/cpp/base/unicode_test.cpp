#include "base/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace veltrane::base {
namespace {

std::string utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

struct CaseCase {
  std::string_view input;
  std::string_view expected;
};

TEST(UnicodeTest, ToUpperUsesFullMappings) {
  const CaseCase cases[] = {
      {"Hello, World 123", "HELLO, WORLD 123"},
      {"ß", "SS"},
      {"straße", "STRASSE"},
      {"ﬁx", "FIX"},                // U+FB01 ligature
      {"ŉ", "ʼN"},                  // U+0149
      {"ΐ", "\u0399\u0308\u0301"},  // three code points
      {"ᾳ", "\u0391\u0399"},        // ypogegrammeni becomes capital iota
      {"éàü", "ÉÀÜ"},
      {"\U00010428", "\U00010400"},  // Deseret, four bytes
      {"\u212A", "\u212A"},          // the Kelvin sign is already upper case
      {"日本", "日本"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_upper(c.input), c.expected) << c.input;
}

TEST(UnicodeTest, ToLowerUsesFullMappingsAndFinalSigma) {
  const CaseCase cases[] = {
      {"Hello, World 123", "hello, world 123"},
      {"İ", "i\u0307"},      // U+0130 keeps its dot as a combining mark
      {"\u212A", "k"},       // Kelvin sign
      {"\u2126", "\u03C9"},  // Ohm sign
      {"ÀÉÎ", "àéî"},
      {"\U00010400", "\U00010428"},
      {"ß", "ß"},
      {"Σ", "σ"},  // alone: no cased letter before it
      {"ΟΔΟΣ", "οδος"},
      {"ΟΔΟΣ ΟΔΟΣ.", "οδος οδος."},
      {"ΣΑ", "σα"},
      {"ΑΣΑ", "ασα"},
      {"ΑΣΣ", "ασς"},
      {"Α'Σ", "α'ς"},  // case-ignorable characters are skipped before...
      {"ΑΣ'", "ας'"},  // ...and after
      {"ΑΣ'Α", "ασ'α"},
      {"Α\u0301Σ", "α\u0301ς"},
      {"1Σ", "1σ"},          // a digit is not cased
      {"ΑΣ\xFF", "ας\xFF"},  // an invalid byte is not cased
      {"\xFFΣ", "\xFFσ"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.input), c.expected) << c.input;
}

TEST(UnicodeTest, CaseMappingPassesInvalidBytesThrough) {
  const std::string_view cases[] = {
      "\xFF", "a\xFE", "\xC3",         "\xE2\x82", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
      "\x80", "\xC3(", "\xF0\x9F\x98",
  };
  for (std::string_view input : cases) {
    const std::string expected_lower = [&] {
      std::string s(input);
      for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      return s;
    }();
    EXPECT_EQ(to_lower(input), expected_lower);
    EXPECT_EQ(to_upper(std::string(input) + "é"), to_upper(input) + "É");
  }
  EXPECT_EQ(to_upper("a\xFF"
                     "b"),
            "A\xFF"
            "B");
  EXPECT_EQ(to_lower("\xC3"
                     "A"),
            "\xC3"
            "a");
}

struct ClassCase {
  char32_t c;
  bool white_space;
  bool alphabetic;
  bool numeric;
};

TEST(UnicodeTest, CharacterClasses) {
  const ClassCase cases[] = {
      {U' ', true, false, false},
      {U'\t', true, false, false},
      {0x1C, false, false, false},  // a separator control, but not White_Space
      {0x85, true, false, false},
      {0xA0, true, false, false},     // no-break space
      {0x3000, true, false, false},   // ideographic space
      {0x200B, false, false, false},  // zero width space
      {0xFEFF, false, false, false},
      {U'A', false, true, false},
      {U'z', false, true, false},
      {U'5', false, false, true},
      {U'_', false, false, false},
      {U'-', false, false, false},
      {U'é', false, true, false},
      {0x216B, false, true, true},   // Roman numeral twelve: Nl
      {0xB2, false, false, true},    // superscript two: No
      {0x0663, false, false, true},  // Arabic-Indic digit three: Nd
      {0x4E00, false, true, false},
      {0x0345, false, true, false},  // a combining mark with Other_Alphabetic
      {0x0300, false, false, false},
      {0x1F600, false, false, false},
      {0xD800, false, false, false},
      {0x110000, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_white_space(c.c), c.white_space) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_alphabetic(c.c), c.alphabetic) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_numeric(c.c), c.numeric) << std::hex << static_cast<unsigned>(c.c);
  }
}

TEST(UnicodeTest, WhiteSpaceIsExactlyTheUnicodeSet) {
  auto listed = [](char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
  };
  for (char32_t c = 0; c <= 0x10FFFF; ++c)
    ASSERT_EQ(is_white_space(c), listed(c)) << static_cast<unsigned>(c);
}

TEST(UnicodeTest, GeneralCategory) {
  const std::pair<char32_t, std::string_view> cases[] = {
      {U'A', "Lu"},     {U'a', "Ll"},     {0x01C5, "Lt"},     {0x0300, "Mn"},  {U'7', "Nd"},
      {0x2163, "Nl"},   {0xBD, "No"},     {U' ', "Zs"},       {0x2028, "Zl"},  {0x0000, "Cc"},
      {0x00AD, "Cf"},   {0xD800, "Cs"},   {0xE000, "Co"},     {0x0378, "Cn"},  {0x4E00, "Lo"},
      {0x9FFF, "Lo"},   {0xAC01, "Lo"},   {0x20000, "Lo"},    {0xF0000, "Co"}, {0x10FFFD, "Co"},
      {0x10FFFF, "Cn"}, {0x110000, "Cn"}, {0xFFFFFFFF, "Cn"},
  };
  for (const auto& [c, name] : cases)
    EXPECT_EQ(general_category_name(general_category(c)), name)
        << std::hex << static_cast<unsigned>(c);
}

struct TrimCase {
  std::string_view input;
  std::string_view both;
  std::string_view start;
  std::string_view end;
};

TEST(UnicodeTest, Trimming) {
  const TrimCase cases[] = {
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\u3000\u00A0x\u2029", "x", "x\u2029", "\u3000\u00A0x"},
      {"\t\n\v\f\r x \u0085", "x", "x \u0085", "\t\n\v\f\r x"},
      {"\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"},
      {"\x1Cx\x1C", "\x1Cx\x1C", "\x1Cx\x1C", "\x1Cx\x1C"},
      {" \t\u3000 ", "", "", ""},
      {"", "", "", ""},
      {" é ", "é", "é ", " é"},
      {" \xFF ", "\xFF", "\xFF ", " \xFF"},
      {"a\xE3\x80", "a\xE3\x80", "a\xE3\x80", "a\xE3\x80"},  // truncated U+3000 stays
      {"\x80\xE3\x80\x80", "\x80", "\x80\xE3\x80\x80", "\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.input), c.both) << c.input;
    EXPECT_EQ(trim_start_white_space(c.input), c.start) << c.input;
    EXPECT_EQ(trim_end_white_space(c.input), c.end) << c.input;
  }
}

TEST(UnicodeTest, CharCountCountsScalarValuesAndInvalidBytes) {
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "é";
  ASSERT_EQ(hundred.size(), 200u);
  EXPECT_EQ(char_count(hundred), 100u);
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"", 0},         {"abc", 3},   {"ß日\U00010400", 3}, {"\xFF\xFE", 2},
      {"\xE2\x82", 2}, {"a\xC3", 2}, {"\xC0\x80", 2},      {"\xED\xA0\x80", 3},
  };
  for (const auto& [input, count] : cases) EXPECT_EQ(char_count(input), count) << input;
}

TEST(UnicodeTest, Utf8Validation) {
  const std::string_view valid[] = {"",
                                    "a",
                                    "é",
                                    "\xEF\xBF\xBF",
                                    "\xF4\x8F\xBF\xBF",
                                    "\xE0\xA0\x80",
                                    "\xF0\x90\x80\x80",
                                    "\xED\x9F\xBF"};
  for (std::string_view s : valid) EXPECT_TRUE(is_valid_utf8(s)) << s;
  const std::string_view invalid[] = {
      "\xC0\xAF",
      "\xC1\xBF",
      "\xE0\x80\xAF",
      "\xE0\x9F\xBF",
      "\xED\xA0\x80",
      "\xF0\x8F\xBF\xBF",
      "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80",
      "\x80",
      "\xC3",
      "\xE2\x82\x41",
      "a\xFF",
      std::string_view("\xC3\x00", 2),
  };
  for (std::string_view s : invalid) EXPECT_FALSE(is_valid_utf8(s)) << s;
}

TEST(UnicodeTest, DecodeSkipsOneByteOnError) {
  const std::string_view text =
      "\xE2\x82"
      "A\xE2\x82\xAC";
  std::size_t pos = 0;
  EXPECT_EQ(decode_utf8(text, pos), std::nullopt);
  EXPECT_EQ(pos, 1u);
  EXPECT_EQ(decode_utf8(text, pos), std::nullopt);
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(decode_utf8(text, pos), U'A');
  EXPECT_EQ(decode_utf8(text, pos), U'€');
  EXPECT_EQ(pos, text.size());
  EXPECT_EQ(decode_utf8(text, pos), std::nullopt);
  EXPECT_EQ(pos, text.size());
}

TEST(UnicodeTest, EncodeDecodeRoundTripsEveryScalarValue) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c == 0xD800) c = 0xE000;
    const std::string s = utf8(c);
    const std::size_t expected_size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    ASSERT_EQ(s.size(), expected_size) << static_cast<unsigned>(c);
    std::size_t pos = 0;
    ASSERT_EQ(decode_utf8(s, pos), c);
    ASSERT_EQ(pos, s.size());
  }
  EXPECT_EQ(utf8(0xD800), "\uFFFD");
  EXPECT_EQ(utf8(0xDFFF), "\uFFFD");
  EXPECT_EQ(utf8(0x110000), "\uFFFD");
}

}  // namespace
}  // namespace veltrane::base
