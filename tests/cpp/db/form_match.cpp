/*
 * Checks that a whole text matches a regular expression pattern.
 */
#include "form_match.h"

#include <regex>

namespace veltrane::db {

bool matches_form(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

}  // namespace veltrane::db
