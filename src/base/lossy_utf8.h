// Bytes read as UTF-8 text, whatever they hold.
#pragma once

#include <string>
#include <string_view>

namespace veltrane::base {

// The bytes with every ill-formed sequence replaced by U+FFFD: one replacement for each maximal
// part of a sequence that could have begun a well-formed character, and one for each other
// stray byte (the Unicode standard's recommended practice).
std::string lossy_utf8(std::string_view bytes);

}  // namespace veltrane::base
