// Whether a stored text has the form a pattern describes.
#pragma once

#include <string>

namespace veltrane::db {

// `text` matches the regular expression `pattern` whole. Kept out of line: std::regex costs
// every test file that instantiates it seconds of compile time.
bool matches_form(const std::string& text, const std::string& pattern);

}  // namespace veltrane::db
