// The event writer: one compact JSON object per event. Every value is formatted straight into
// the output or into a small stack buffer, so writing allocates only when the output grows.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "base/unicode.h"
#include "core/enums/enum_text.h"
#include "core/events/commerce_event.h"
#include "core/events/event_table.h"

namespace veltrane::core::events {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// A JSON string. Text that is not valid UTF-8 still gives valid JSON: each byte that does not
// begin a well-formed sequence is written as U+FFFD.
void put_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      std::size_t next = i;
      if (base::decode_utf8(text, next)) {
        i = next;
        continue;
      }
      out.append(text.substr(run, i - run));
      out.append("\xEF\xBF\xBD");
      i = next;
      run = i;
      continue;
    }
    out.append(text.substr(run, i - run));
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      default: {
        const char escape[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
    ++i;
    run = i;
  }
  out.append(text.substr(run));
  out.push_back('"');
}

// Appends `value` with at least `width` digits.
void put_padded(std::string& out, std::uint64_t value, int width) {
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  for (int n = static_cast<int>(end - digits); n < width; ++n) out.push_back('0');
  out.append(digits, end);
}

// Four digits for years 0 to 9999; any other year with a sign and at least four digits.
void put_year(std::string& out, std::int32_t year) {
  if (year < 0) {
    out.push_back('-');
  } else if (year > 9999) {
    out.push_back('+');
  }
  const std::int64_t magnitude = year < 0 ? -static_cast<std::int64_t>(year) : year;
  put_padded(out, static_cast<std::uint64_t>(magnitude), 4);
}

void put_date_text(std::string& out, std::int32_t year, unsigned month, unsigned day) {
  put_year(out, year);
  out.push_back('-');
  put_padded(out, month, 2);
  out.push_back('-');
  put_padded(out, day, 2);
}

void put(std::string& out, value::Uuid, const base::Uuid& id) {
  char text[38];
  std::size_t n = 0;
  text[n++] = '"';
  const auto& bytes = id.bytes();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text[n++] = '-';
    text[n++] = kHexDigits[bytes[i] >> 4];
    text[n++] = kHexDigits[bytes[i] & 0xF];
  }
  text[n++] = '"';
  out.append(text, n);
}

void put(std::string& out, value::Text, const std::string& text) {
  put_string(out, text);
}

void put(std::string& out, value::TextList, const std::vector<std::string>& texts) {
  out.push_back('[');
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out.push_back(',');
    put_string(out, texts[i]);
  }
  out.push_back(']');
}

// The coefficient's digits with the point before the last `scale` of them, never an exponent,
// trailing zeros kept: the text reads back with the same scale.
void put(std::string& out, value::Decimal, const base::Decimal& amount) {
  char digits[40];  // the coefficient has at most 29 digits; the scale at most 28
  char* end = digits + sizeof digits;
  char* begin = end;
  unsigned __int128 coefficient = amount.coefficient();
  do {
    *--begin = static_cast<char>('0' + static_cast<int>(coefficient % 10));
    coefficient /= 10;
  } while (coefficient != 0);
  const std::size_t scale = amount.scale();
  while (static_cast<std::size_t>(end - begin) <= scale) *--begin = '0';

  out.push_back('"');
  if (amount.sign_bit()) out.push_back('-');
  const std::size_t integral = static_cast<std::size_t>(end - begin) - scale;
  out.append(begin, integral);
  if (scale != 0) {
    out.push_back('.');
    out.append(begin + integral, scale);
  }
  out.push_back('"');
}

// Seconds always; a fraction of 3, 6 or 9 digits only as the sub-second part needs; then Z.
void put(std::string& out, value::Timestamp, const base::Timestamp& at) {
  const base::CivilTime t = at.civil();
  out.push_back('"');
  put_date_text(out, t.year, t.month, t.day);
  out.push_back('T');
  put_padded(out, t.hour, 2);
  out.push_back(':');
  put_padded(out, t.minute, 2);
  out.push_back(':');
  put_padded(out, t.second, 2);
  if (t.nanos != 0) {
    out.push_back('.');
    if (t.nanos % 1'000'000 == 0) {
      put_padded(out, t.nanos / 1'000'000, 3);
    } else if (t.nanos % 1'000 == 0) {
      put_padded(out, t.nanos / 1'000, 6);
    } else {
      put_padded(out, t.nanos, 9);
    }
  }
  out.append("Z\"");
}

void put(std::string& out, value::Date, const base::Date& date) {
  out.push_back('"');
  put_date_text(out, date.year(), date.month(), date.day());
  out.push_back('"');
}

// A CurrencyCode always holds three upper-case ASCII letters.
void put(std::string& out, value::Currency, const CurrencyCode& code) {
  out.push_back('"');
  out.append(code.text());
  out.push_back('"');
}

template <typename Tag>
requires std::is_integral_v<value::type_t<Tag>>
void put(std::string& out, Tag, value::type_t<Tag> number) {
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, end);
}

// Event texts of the enumerations are lower-case snake_case ASCII: nothing to escape.
template <DomainEnum E>
void put(std::string& out, value::Enum<E>, E choice) {
  out.push_back('"');
  out.append(enum_json_text(choice));
  out.push_back('"');
}

template <typename Tag>
void put(std::string& out, value::Optional<Tag>, const value::type_t<value::Optional<Tag>>& maybe) {
  if (maybe) {
    put(out, Tag{}, *maybe);
  } else {
    out.append("null");
  }
}

template <typename Record>
void put_record(std::string& out, const Record& record) {
  using Traits = EventTraits<Record>;
  out.append("{\"type\":\"");
  out.append(Traits::kTag);
  out.push_back('"');
  // Keys are the table's snake_case identifiers and need no escaping.
  std::apply(
      [&](const auto&... field) {
        ((out.append(",\""), out.append(field.key), out.append("\":"),
          put(out, typename std::remove_cvref_t<decltype(field)>::Tag{}, record.*(field.member))),
         ...);
      },
      Traits::kFields);
  out.push_back('}');
}

}  // namespace

void CommerceEvent::serialize(std::string& out) const {
  std::visit([&](const auto& record) { put_record(out, record); }, value_);
}

}  // namespace veltrane::core::events
