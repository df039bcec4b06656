/*
 * Checks that lossy_utf8 leaves well-formed UTF-8 unchanged and puts one replacement character for
 * each maximal ill-formed part.
 */
#include "embedded/events/lossy_utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace veltrane::embedded {
namespace {

constexpr char kR[] = "\xEF\xBF\xBD";  // U+FFFD

TEST(LossyUtf8, ReplacesEachMaximalIllFormedPart) {
  // Valid text, including an embedded NUL (the length-6 constructor keeps it), passes through
  // unchanged. A truncated sequence whose bytes so far are valid becomes a single replacement. A
  // byte that cannot begin or continue a valid sequence gets a replacement of its own.
  const std::pair<std::string, std::string> cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\x80", kR},
      {"a\xFF"
       "b",
       std::string("a") + kR + "b"},
      {"\xC0\xAF", std::string(kR) + kR},           // overlong lead, stray continuation
      {"\xE0\x80\xAF", std::string(kR) + kR + kR},  // E0 needs A0..BF next
      {"\xED\xA0\x80", std::string(kR) + kR + kR},  // a surrogate
      {"\xF0\x9F\x98", kR},                         // truncated four-byte sequence
      {"\xF0\x9F\x98"
       "A",
       std::string(kR) + "A"},
      {"\xE2\x82", kR},
      {"\xF4\x90\x80\x80", std::string(kR) + kR + kR + kR},  // above U+10FFFF
      {"\xF5\x80", std::string(kR) + kR},
      {std::string("nul\0ok", 6), std::string("nul\0ok", 6)},
      {"", ""},
  };
  // Each case is checked on its own, so a failure names the input that went wrong.
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(lossy_utf8(input), expected);
  }
}

}  // namespace
}  // namespace veltrane::embedded
