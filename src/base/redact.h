// Keeping a credential out of every text that leaves the process: redaction of the spellings
// an answer may echo it in, and the check that refuses a credential no header can carry.
#pragma once

#include <string>
#include <string_view>

namespace veltrane::base {

// `text` with every spelling of `secret` replaced by `mark`. A spelling writes each character
// of the secret as it is, JSON-escaped (\uXXXX, a surrogate pair above U+FFFF, "\/" for "/",
// the short escapes such as \" and \n) or percent-encoded byte by byte (%XX, "+" for a blank),
// mixed freely; hex digits in either case. An empty secret changes nothing.
std::string redact_secret(std::string_view text, std::string_view secret, std::string_view mark);

// True when `text` holds a control character: U+0000 to U+001F, U+007F or U+0080 to U+009F.
bool has_control_character(std::string_view text);

}  // namespace veltrane::base
