/*
 * Checks a custom object's values, a JSON object, against its field definitions and throws
 * CommerceError::invalid_input naming the first offending field. validate_custom_object_values
 * refuses unknown keys first, then walks the definitions in order, handling absence, null and
 * lists itself and passing each scalar or list element to validate_custom_value, which returns a
 * message or nothing by field type.
 */
#include "core/custom_object_values.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>

#include "base/decimal.h"
#include "base/json_number.h"
#include "base/time.h"
#include "base/unicode.h"
#include "base/uuid.h"
#include "core/errors.h"
#include "core/validation.h"

namespace veltrane::core {
namespace {

constexpr std::string_view kValuesPath = "custom_object.values";

// Key "color" gives "custom_object.values.color"; element_path adds the index, as
// "custom_object.values.tags[2]".
std::string field_path(std::string_view key) {
  std::string path(kValuesPath);
  path += '.';
  path += key;
  return path;
}

std::string element_path(std::string_view key, std::size_t index) {
  return field_path(key) + "[" + std::to_string(index) + "]";
}

[[noreturn]] void fail(std::string field, std::string_view message) {
  throw CommerceError::invalid_input(std::move(field), std::string(message));
}

// An optional sign, then decimal digits only, within the signed 64-bit range.
bool is_i64_text(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    digits.remove_prefix(1);
  }
  // A bare sign or empty text is refused before from_chars is asked.
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  // from_chars takes a "-" but not a "+".
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits beyond the 64-bit range make from_chars report an error, so "9223372036854775808" is
  // refused while "-9223372036854775808" is accepted.
  return ec == std::errc() && end == text.data() + text.size();
}

// A floating-point JSON number counts as a decimal when its shortest round-trip form is
// positional (first digit between 1e-5 and 1e15), never in exponent notation.
bool is_plain_decimal_double(double value) {
  std::string text;
  base::json::append_double(text, value);
  // Text holding an exponent letter or an 'n' is refused; what remains must also be read by
  // Decimal::parse.
  if (text.find_first_of("eEn") != std::string::npos) return false;
  return base::Decimal::parse(text).has_value();
}

bool is_rfc3339(const std::string& text) {
  // Only runtime_error counts as a refusal; any other exception from parse_rfc3339 reaches the
  // caller.
  try {
    base::parse_rfc3339(text);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

}  // namespace

std::optional<std::string_view> validate_custom_value(CustomFieldType type,
                                                      const base::json::Value& value) {
  switch (type) {
    case CustomFieldType::kString: {
      const std::string* s = value.if_string();
      if (!s) return "must be a string";
      // A string of nothing but white space is refused just like the empty string.
      if (base::trim_white_space(*s).empty()) return "cannot be empty";
      return std::nullopt;
    }
    case CustomFieldType::kInteger: {
      if (value.is_integer()) return std::nullopt;
      const std::string* s = value.if_string();
      // Besides JSON integers, a string holding 64-bit integer text such as "42" is accepted; a
      // JSON 42.5 is not.
      if (s && is_i64_text(*s)) return std::nullopt;
      return "must be an integer";
    }
    case CustomFieldType::kDecimal: {
      // Integers, positional doubles such as 12.5, and strings Decimal::parse reads are all
      // accepted.
      if (value.is_integer()) return std::nullopt;
      if (const double* d = value.if_double(); d && is_plain_decimal_double(*d)) {
        return std::nullopt;
      }
      const std::string* s = value.if_string();
      if (s && base::Decimal::parse(*s)) return std::nullopt;
      return "must be a decimal";
    }
    case CustomFieldType::kBoolean:
      if (value.is_bool()) return std::nullopt;
      return "must be a boolean";
    case CustomFieldType::kDateTime: {
      const std::string* s = value.if_string();
      if (s && is_rfc3339(*s)) return std::nullopt;
      return "must be an RFC3339 datetime string";
    }
    case CustomFieldType::kUuid: {
      const std::string* s = value.if_string();
      if (s && base::Uuid::parse(*s)) return std::nullopt;
      return "must be a UUID string";
    }
    case CustomFieldType::kJson:
      // Any JSON value is accepted; null never reaches here from validate_custom_object_values.
      return std::nullopt;
  }
  return std::nullopt;
}

void validate_custom_object_values(const std::vector<CustomFieldDefinition>& definitions,
                                   const base::json::Value& values) {
  const base::json::Object* members = values.if_object();
  if (!members) fail(std::string(kValuesPath), "must be a JSON object");

  // Unknown keys are reported smallest first, whatever their order in the text.
  const std::string* unknown = nullptr;
  for (const base::json::Member& member : *members) {
    bool known = false;
    for (const CustomFieldDefinition& definition : definitions) {
      if (definition.key == member.key) {
        known = true;
        break;
      }
    }
    // Keeps the smallest unknown key: with unknown "zeta" and "alpha" the error names "alpha"
    // whichever comes first.
    if (!known && (!unknown || member.key < *unknown)) unknown = &member.key;
  }
  if (unknown) fail(field_path(*unknown), "unknown field");

  for (const CustomFieldDefinition& definition : definitions) {
    // The key goes through validate_sku before its value is looked up, so a fault there throws
    // ahead of any value check.
    validate_sku(definition.key);
    const base::json::Value* value = values.find(definition.key);
    // A missing key and an explicit null are both treated as absent; only a required field fails.
    if (!value || value->is_null()) {
      if (definition.required) fail(field_path(definition.key), "is required");
      continue;
    }
    if (definition.list) {
      const base::json::Array* elements = value->if_array();
      if (!elements) fail(field_path(definition.key), "must be an array");
      for (std::size_t i = 0; i < elements->size(); ++i) {
        const base::json::Value& element = (*elements)[i];
        // Null elements are refused even in optional lists, with the index in the path, as
        // tags[0].
        if (element.is_null()) fail(element_path(definition.key, i), "cannot be null");
        if (auto message = validate_custom_value(definition.field_type, element)) {
          fail(element_path(definition.key, i), *message);
        }
      }
    } else {
      // Only arrays are refused here; an object goes on to validate_custom_value, which accepts it
      // for kJson.
      if (value->is_array()) fail(field_path(definition.key), "must be a scalar value");
      if (auto message = validate_custom_value(definition.field_type, *value)) {
        fail(field_path(definition.key), *message);
      }
    }
  }
}

}  // namespace veltrane::core
