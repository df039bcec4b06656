/*
 * Turns arbitrary text into a slug. It lower-cases the whole text first, then walks it one UTF-8
 * character at a time, copying letters and digits and replacing every other run with at most one
 * hyphen.
 */
#include "core/models/product.h"

#include <optional>

#include "base/unicode.h"

namespace veltrane::core {

std::string slugify(std::string_view text) {
  const std::string lower = base::to_lower(text);
  std::string slug;
  slug.reserve(lower.size());
  bool pending_hyphen = false;
  std::size_t pos = 0;
  while (pos < lower.size()) {
    const std::size_t start = pos;
    // decode_utf8 moves pos past the character; a character that fails to decode counts as a
    // separator.
    const std::optional<char32_t> c = base::decode_utf8(lower, pos);
    if (c && (base::is_alphabetic(*c) || base::is_numeric(*c))) {
      // Separators collapse into one hyphen, and only between kept runs.
      if (pending_hyphen && !slug.empty()) slug += '-';
      pending_hyphen = false;
      // Copies the character's original bytes, from start up to the advanced pos.
      slug.append(lower, start, pos - start);
    } else {
      // Leading and trailing separators never add a hyphen, because the flag is used only before a
      // kept character and only once the slug is non-empty.
      pending_hyphen = true;
    }
  }
  return slug;
}

}  // namespace veltrane::core
