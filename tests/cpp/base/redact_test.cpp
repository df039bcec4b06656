#include "base/redact.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrane::base {
namespace {

constexpr std::string_view kMark = "<x>";

TEST(RedactSecret, EverySpellingOfTheSecretGoes) {
  // The secret: a/b é+c %, with a blank and a character above U+FFFF.
  const std::string secret = "a/b \xC3\xA9+c%\xF0\x9F\x94\x91";
  const std::string spellings[] = {
      secret,
      "a\\/b \\u00e9+c%\\ud83d\\udd11",           // JSON, lower-case hex
      "a\\/b \\u00E9+c%\\uD83D\\uDD11",           // JSON, upper-case hex
      "\\u0061\\u002fb\\u0020\xC3\xA9\\u002bc\\u0025\\ud83d\\udd11",  // every character escaped
      "a%2Fb%20%C3%A9%2Bc%25%F0%9F%94%91",        // percent-encoded
      "a%2fb+%c3%a9%2bc%25%f0%9f%94%91",          // form-encoded, lower-case hex
      "a/b%20\xC3%A9+c%\\ud83d\\udd11",           // mixed within one occurrence
  };
  for (const std::string& spelling : spellings) {
    EXPECT_EQ(redact_secret("key=" + spelling + "; again " + spelling + ".", secret, kMark),
              "key=<x>; again <x>.")
        << spelling;
  }
}

TEST(RedactSecret, NearMissesAndOtherTextStay) {
  const std::string secret = "vs_Key/1";
  const std::string kept[] = {
      "vs_key/1",         // case matters outside hex digits
      "vs_Key/",          // cut short
      "vs_Key\\u002",     // a broken escape
      "vs_Key%2/1",       // a broken percent-encoding
      "vs_Key\\\\/1",     // an escaped backslash is not the slash
      "",
  };
  for (const std::string& text : kept) EXPECT_EQ(redact_secret(text, secret, kMark), text) << text;
  EXPECT_EQ(redact_secret("abc", "", kMark), "abc");
  // A "%" of the secret itself, spelled raw before digits that read as an encoding.
  EXPECT_EQ(redact_secret("[k%25]", "k%25", kMark), "[<x>]");
  EXPECT_EQ(redact_secret("[k%2525]", "k%25", kMark), "[<x>]");
}

TEST(RedactSecret, ControlCharacters) {
  const std::pair<std::string, bool> cases[] = {
      {"plain key", false},     {"tab\there", true},   {"cr\rx", true},
      {"lf\nx", true},          {std::string("nul\0x", 5), true},
      {"del\x7Fx", true},       {"c1\xC2\x85x", true},  {"latin \xC2\xA0\xC3\xA9", false},
  };
  for (const auto& [text, control] : cases) EXPECT_EQ(has_control_character(text), control) << text;
}

}  // namespace
}  // namespace veltrane::base
