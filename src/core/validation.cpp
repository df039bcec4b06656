/*
 * Implements the input rules declared alongside: each rule trims where it calls for it, runs its
 * checks in a fixed order and throws at the first failure, so that order decides which message a
 * caller sees. Text is walked code point by code point through base::decode_utf8, and bytes that
 * do not decode reach predicates as nullopt. Most rules throw ValidationError through fail, while
 * required lengths and nil ids throw InvalidInput naming the field.
 */
#include "core/validation.h"

#include <optional>
#include <string>

#include "base/unicode.h"
#include "core/errors.h"

namespace veltrane::core {
namespace {

[[noreturn]] void fail(std::string message) {
  throw CommerceError::validation_error(std::move(message));
}

// Takes char32_t so it serves both decoded code points and single bytes; byte callers cast through
// unsigned char so values stay within 0 to 255.
bool is_ascii_alnum(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// ASCII letters and digits, or any other Alphabetic or numeric character.
bool is_alphanumeric(char32_t c) {
  return is_ascii_alnum(c) || base::is_alphabetic(c) || base::is_numeric(c);
}

// Calls `pred` on every character; a byte that is not UTF-8 is passed as nullopt.
// Returns true when `pred` holds for all of them.
template <class Pred>
bool all_chars(std::string_view text, Pred pred) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!pred(base::decode_utf8(text, pos))) return false;
  }
  return true;
}

template <class Pred>
bool any_char(std::string_view text, Pred pred) {
  // Any holds exactly when not all fail, so this stops at the first character where pred is true.
  return !all_chars(text, [&](std::optional<char32_t> c) { return !pred(c); });
}

// C0 controls, DEL and the C1 range: tab (0x09) and U+0085 count, space (0x20) does not.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_email_local_char(char c) {
  if (is_ascii_alnum(static_cast<unsigned char>(c))) return true;
  static constexpr std::string_view kMarks = "!#$%&'*+-./=?^_{|}~`";
  return kMarks.find(c) != std::string_view::npos;
}

bool is_email_label_char(char c) {
  return is_ascii_alnum(static_cast<unsigned char>(c)) || c == '-';
}

// Called only with a nonempty, all-ASCII domain, which validate_email checks first; front and back
// need it nonempty.
void validate_email_domain(std::string_view domain) {
  if (domain.find('.') == std::string_view::npos) {
    fail("Email domain must contain at least one dot");
  }
  if (domain.front() == '.' || domain.back() == '.') {
    fail("Email domain cannot start or end with a dot");
  }
  if (domain.find("..") != std::string_view::npos) {
    fail("Email domain cannot contain consecutive dots");
  }
  std::size_t start = 0;
  // For "mail.example.com" the labels are "mail", "example" and "com"; after the last one start
  // becomes size + 1, which ends the loop.
  while (start <= domain.size()) {
    std::size_t end = domain.find('.', start);
    if (end == std::string_view::npos) end = domain.size();
    std::string_view label = domain.substr(start, end - start);
    if (label.size() > 63) fail("Email domain labels cannot exceed 63 characters");
    if (!label.empty() && (label.front() == '-' || label.back() == '-')) {
      fail("Email domain labels cannot start or end with a hyphen");
    }
    for (char c : label) {
      if (!is_email_label_char(c)) fail("Email domain contains unsupported characters");
    }
    start = end + 1;
  }
}

}  // namespace

void validate_required_length(std::string_view field, std::string_view value,
                              std::size_t max_length) {
  // Length is counted after trimming and in code points, so "  Zoë  " is 3 characters though "Zoë"
  // is 4 bytes.
  std::string_view trimmed = base::trim_white_space(value);
  if (trimmed.empty()) {
    throw CommerceError::invalid_input(std::string(field), "cannot be empty");
  }
  if (base::char_count(trimmed) > max_length) {
    throw CommerceError::invalid_input(
        std::string(field), "cannot exceed " + std::to_string(max_length) + " characters");
  }
}

void validate_required_length(std::string_view prefix, const RequiredText& suffix,
                              std::string_view value) {
  // For example kOrderShippingAddress with kAddressLine1Suffix reports as
  // "order.shipping_address.line1" with a limit of 255.
  std::string field(prefix);
  field += suffix.field;
  validate_required_length(field, value, suffix.max_length);
}

void validate_email(std::string_view value) {
  std::string_view email = base::trim_white_space(value);
  if (email.empty()) fail("Email cannot be empty");
  if (base::char_count(email) > 254) fail("Email cannot exceed 254 characters");
  // Runs on the trimmed text, so only whitespace inside the address fails here.
  if (any_char(email, [](std::optional<char32_t> c) { return c && base::is_white_space(*c); })) {
    fail("Email cannot contain whitespace");
  }
  if (any_char(email, [](std::optional<char32_t> c) { return c && is_control(*c); })) {
    fail("Email cannot contain control characters");
  }
  // Undecodable bytes fail here too, which is what makes byte offsets equal character offsets
  // below.
  if (any_char(email, [](std::optional<char32_t> c) { return !c || *c > 0x7F; })) {
    fail("Email must use ASCII or punycode characters");
  }
  // From here on every character is one ASCII byte.
  std::size_t at = email.find('@');
  if (at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos) {
    fail("Email must contain exactly one @ symbol");
  }
  std::string_view local = email.substr(0, at);
  std::string_view domain = email.substr(at + 1);
  if (local.empty()) fail("Email local part (before @) cannot be empty");
  if (domain.empty()) fail("Email domain (after @) cannot be empty");
  if (local.size() > 64) fail("Email local part cannot exceed 64 characters");
  // Reading front and back needs local nonempty, which was checked just above.
  if (local.front() == '.' || local.back() == '.') {
    fail("Email local part cannot start or end with a dot");
  }
  if (local.find("..") != std::string_view::npos) {
    fail("Email local part cannot contain consecutive dots");
  }
  for (char c : local) {
    if (!is_email_local_char(c)) fail("Email local part contains unsupported characters");
  }
  validate_email_domain(domain);
}

void validate_sku(std::string_view value) {
  std::string_view sku = base::trim_white_space(value);
  if (sku.empty()) fail("SKU cannot be empty");
  if (base::char_count(sku) > 100) fail("SKU cannot exceed 100 characters");
  // Letters and digits of any script pass, as do - and _; a byte that is not UTF-8 fails.
  if (!all_chars(sku, [](std::optional<char32_t> c) {
        return c && (is_alphanumeric(*c) || *c == U'-' || *c == U'_');
      })) {
    fail("SKU can only contain alphanumeric characters, hyphens, and underscores");
  }
}

void validate_phone(std::string_view value) {
  std::string_view phone = base::trim_white_space(value);
  if (phone.empty()) fail("Phone number cannot be empty");
  std::size_t digits = 0;
  // Walks bytes, so any non-ASCII byte is an invalid character; "+1 (555) 123-4567" holds 11
  // digits and passes.
  for (char c : phone) {
    if (is_ascii_digit(c)) {
      ++digits;
    } else if (c != ' ' && c != '(' && c != ')' && c != '+' && c != '-') {
      fail("Phone number contains invalid characters");
    }
  }
  if (digits < 7) fail("Phone number must have at least 7 digits");
  if (digits > 15) fail("Phone number cannot exceed 15 digits");
}

void validate_currency_code(std::string_view value) {
  // Length is in code points but the loop checks bytes, so a multibyte character passes this test
  // and fails the next; " USD" fails here.
  if (base::char_count(value) != 3) fail("Currency code must be exactly 3 characters");
  for (char c : value) {
    if (c < 'A' || c > 'Z') fail("Currency code must be uppercase letters only");
  }
}

void validate_postal_code(std::string_view value) {
  std::string_view code = base::trim_white_space(value);
  if (code.empty()) fail("Postal code cannot be empty");
  std::size_t length = base::char_count(code);
  // "SW1A 1AA" is 8 characters and passes, inner space included.
  if (length < 3) fail("Postal code must be at least 3 characters");
  if (length > 10) fail("Postal code cannot exceed 10 characters");
  if (!all_chars(code, [](std::optional<char32_t> c) {
        return c && (is_alphanumeric(*c) || *c == U' ' || *c == U'-');
      })) {
    fail("Postal code contains invalid characters");
  }
}

void validate_price(const base::Decimal& value) {
  if (value < base::Decimal()) fail("Price cannot be negative");
}

void validate_not_nil(std::string_view field, const base::Uuid& id) {
  if (id.is_nil()) throw CommerceError::invalid_input(std::string(field), "cannot be nil");
}

void validate_quantity_positive(std::int64_t quantity) {
  if (quantity <= 0) fail("Quantity must be greater than zero");
}

}  // namespace veltrane::core
