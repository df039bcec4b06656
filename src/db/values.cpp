/*
 * Reads typed values back from statement rows and parses stored texts into UUIDs, decimals,
 * timestamps, dates and currency codes. Each reader first checks the column's stored type, then
 * that the text is valid UTF-8, then its own format. Parsers share one `try_*` step that returns
 * an optional and fills a message; `require` then raises that message as a SqliteError conversion
 * (the text parsers) or as a CommerceError database error (the field parsers). The rest builds
 * LIMIT/OFFSET clauses, sums decimal columns and escapes LIKE patterns.
 */
#include "db/values.h"

#include "base/unicode.h"
#include "core/errors.h"
#include "db/error_mapping.h"

namespace veltrane::db {
namespace {

// The failure always reports index 0 and a Text type, whatever column failed, so the message
// itself must name the record and column.
SqliteError conversion(std::string message) {
  return SqliteError::conversion(0, StoredType::Text, std::move(message));
}

// For example ("UUID", "order", "id", "x", "bad length") gives "Invalid UUID for order.id: 'x' -
// bad length".
std::string invalid_message(std::string_view what, std::string_view record, std::string_view column,
                            std::string_view text, std::string_view fault) {
  std::string m = "Invalid ";
  m += what;
  m += " for ";
  m += record;
  m += '.';
  m += column;
  m += ": '";
  m += text;
  m += "' - ";
  m += fault;
  return m;
}

// Each parser below returns the value or fills `message`; the two families
// wrap the message in their own failure.
std::optional<base::Uuid> try_uuid(std::string_view text, std::string_view record,
                                   std::string_view column, std::string& message) {
  // `message` is written only on failure, so a caller must not read it after a successful parse.
  std::string fault;
  auto id = base::Uuid::parse(text, &fault);
  if (!id) message = invalid_message("UUID", record, column, text, fault);
  return id;
}

std::optional<base::Decimal> try_decimal(std::string_view text, std::string_view record,
                                         std::string_view column, std::string& message) {
  std::string fault;
  auto d = base::Decimal::parse(text, &fault);
  if (!d) message = invalid_message("decimal", record, column, text, fault);
  return d;
}

std::optional<base::Timestamp> try_datetime(std::string_view text, std::string_view record,
                                            std::string_view column, std::string& message) {
  // The datetime parser gives no fault text, so every datetime failure carries the same fixed
  // explanation.
  auto t = base::parse_datetime_text(text);
  if (!t) message = invalid_message("datetime", record, column, text, "expected RFC3339 or SQLite datetime");
  return t;
}

// Stored codes are checked by bytes: exactly three, each an ASCII letter.
std::optional<core::CurrencyCode> stored_currency_code(std::string_view text, std::string& fault) {
  // Counting bytes means a non-ASCII character is caught by one of the two checks: "US" fails with
  // "got 2", and "U€" (four bytes) fails on length.
  if (text.size() != 3) {
    fault = "currency code must be exactly 3 characters, got " + std::to_string(text.size());
    return std::nullopt;
  }
  for (char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
      fault = "currency code must contain only ASCII letters";
      return std::nullopt;
    }
  }
  // Passing both byte checks does not guarantee a value: the result is whatever
  // parse_currency_code returns.
  return core::parse_currency_code(text);
}

StoredType type_of(const Statement& row, int column) { return row.column_type(column); }

}  // namespace

std::string invalid_column_message(std::string_view type_name, std::string_view record,
                                   std::string_view column, std::string_view text,
                                   std::string_view fault) {
  return invalid_message(type_name, record, column, text, fault);
}

// ---- Row readers ----------------------------------------------------------------

namespace {

// Stored texts are nearly always ASCII, which is valid UTF-8 as it stands.
bool is_ascii(std::string_view text) {
  // ORing every byte sets the high bit if any byte is 0x80 or above, so one comparison decides; an
  // empty text gives 0 and counts as ASCII.
  unsigned char any = 0;
  for (char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

// The TEXT value at `i`, which must be valid UTF-8.
std::string checked_text_at(const Statement& row, int i) {
  std::string_view text = row.column_text(i);
  // The full UTF-8 scan runs only when the cheap ASCII test fails.
  if (!is_ascii(text) && !base::is_valid_utf8(text)) {
    throw SqliteError::conversion(i, StoredType::Text, kInvalidUtf8Text);
  }
  // The view from the statement is copied into an owned string before it is returned.
  return std::string(text);
}

}  // namespace

std::optional<std::string> read_optional_text_column(const Statement& row, std::string_view column) {
  int i = row.column_index(column);
  StoredType type = type_of(row, i);
  // NULL becomes none; any other non-TEXT type, such as an INTEGER, is a wrong-type error rather
  // than a conversion.
  if (type == StoredType::Null) return std::nullopt;
  if (type != StoredType::Text) throw SqliteError::wrong_type(i, std::string(column), type);
  return checked_text_at(row, i);
}

std::string read_text_column(const Statement& row, std::string_view column) {
  int i = row.column_index(column);
  StoredType type = type_of(row, i);
  if (type != StoredType::Text) throw SqliteError::wrong_type(i, std::string(column), type);
  return checked_text_at(row, i);
}

core::CurrencyCode read_currency_column(const Statement& row) {
  int i = row.column_index("currency");
  StoredType type = type_of(row, i);
  if (type != StoredType::Text) throw SqliteError::wrong_type(i, "currency", type);
  // Unlike checked_text_at, this takes no ASCII fast path and always runs the full UTF-8 check.
  std::string_view text = row.column_text(i);
  // The UTF-8 check comes before the code's own rule, as for any stored text.
  if (!base::is_valid_utf8(text)) {
    throw SqliteError::conversion(i, StoredType::Text, kInvalidUtf8Text);
  }
  std::string fault;
  auto code = stored_currency_code(text, fault);
  // `fault` here holds whatever stored_currency_code wrote, without the "Invalid ... for ..."
  // wrapping the text parser adds.
  if (!code) throw SqliteError::conversion(i, StoredType::Text, fault);
  return *code;
}

std::optional<int64_t> read_optional_integer_at(const Statement& row, int position) {
  StoredType type = row.column_type(position);
  if (type == StoredType::Null) return std::nullopt;
  if (type != StoredType::Integer) {
    // Only a position is known here, so the reported name comes from the statement itself.
    throw SqliteError::wrong_type(position, std::string(row.column_name(position)), type);
  }
  return row.column_int64(position);
}

std::optional<int64_t> read_optional_integer_column(const Statement& row, std::string_view column) {
  return read_optional_integer_at(row, row.column_index(column));
}

int64_t read_integer_column(const Statement& row, std::string_view column) {
  int i = row.column_index(column);
  StoredType type = type_of(row, i);
  if (type != StoredType::Integer) throw SqliteError::wrong_type(i, std::string(column), type);
  return row.column_int64(i);
}

// ---- Text parsers and field parsers --------------------------------------------------

namespace {

// The two families differ only in how a failure travels.
struct AsConversion {
  // Marked noreturn so `require` can dereference the optional right after calling it.
  [[noreturn]] static void fail(std::string message) { throw conversion(std::move(message)); }
};
struct AsField {
  [[noreturn]] static void fail(std::string message) {
    throw core::CommerceError::database_error(std::move(message));
  }
};

template <class Family, class T>
T require(std::optional<T> value, std::string& message) {
  // The message is moved out only on failure; on success it is ignored.
  if (!value) Family::fail(std::move(message));
  return std::move(*value);
}

// NULL and the empty text are both "none" in an optional column.
template <class Parse>
auto if_present(const std::optional<std::string>& text, Parse&& parse)
    -> std::optional<decltype(parse(std::string_view()))> {
  // Only a truly empty string counts as absent: a text of spaces is still handed to the parser and
  // fails there.
  if (!text || text->empty()) return std::nullopt;
  return parse(*text);
}

}  // namespace

base::Uuid parse_uuid_text(std::string_view text, std::string_view record, std::string_view column) {
  std::string m;
  return require<AsConversion>(try_uuid(text, record, column, m), m);
}

std::optional<base::Uuid> parse_optional_uuid_text(const std::optional<std::string>& text,
                                                   std::string_view record, std::string_view column) {
  return if_present(text, [&](std::string_view t) { return parse_uuid_text(t, record, column); });
}

base::Decimal parse_decimal_text(std::string_view text, std::string_view record,
                                 std::string_view column) {
  std::string m;
  return require<AsConversion>(try_decimal(text, record, column, m), m);
}

std::optional<base::Decimal> parse_optional_decimal_text(const std::optional<std::string>& text,
                                                         std::string_view record,
                                                         std::string_view column) {
  return if_present(text, [&](std::string_view t) { return parse_decimal_text(t, record, column); });
}

base::Timestamp parse_datetime_value(std::string_view text, std::string_view record,
                                     std::string_view column) {
  std::string m;
  return require<AsConversion>(try_datetime(text, record, column, m), m);
}

std::optional<base::Timestamp> parse_optional_datetime_value(const std::optional<std::string>& text,
                                                             std::string_view record,
                                                             std::string_view column) {
  return if_present(text, [&](std::string_view t) { return parse_datetime_value(t, record, column); });
}

base::Date parse_date_column(std::string_view text, std::string_view record, std::string_view column) {
  // The date parser reports failure by throwing TimeParseError rather than returning an optional,
  // so it is caught and rewrapped as a conversion with the same message shape.
  try {
    return base::parse_date(text);
  } catch (const base::TimeParseError& e) {
    throw conversion(invalid_message("date", record, column, text, e.what()));
  }
}

core::CurrencyCode parse_currency_code_text(std::string_view text, std::string_view record) {
  std::string fault;
  auto code = stored_currency_code(text, fault);
  std::string m;
  if (!code) {
    // The message is built only when the code was refused; on success `m` stays empty and
    // `require` returns the value.
    m = invalid_message("veltrane_primitives::money::CurrencyCode", record, "currency", text, fault);
  }
  return require<AsConversion>(code, m);
}

base::Uuid parse_uuid_field(std::string_view text, std::string_view record, std::string_view column) {
  std::string m;
  return require<AsField>(try_uuid(text, record, column, m), m);
}

std::optional<base::Uuid> parse_optional_uuid_field(const std::optional<std::string>& text,
                                                    std::string_view record, std::string_view column) {
  return if_present(text, [&](std::string_view t) { return parse_uuid_field(t, record, column); });
}

base::Decimal parse_decimal_field(std::string_view text, std::string_view record,
                                  std::string_view column) {
  std::string m;
  return require<AsField>(try_decimal(text, record, column, m), m);
}

base::Timestamp parse_datetime_field(std::string_view text, std::string_view record,
                                     std::string_view column) {
  std::string m;
  return require<AsField>(try_datetime(text, record, column, m), m);
}

std::optional<base::Timestamp> parse_optional_datetime_field(const std::optional<std::string>& text,
                                                             std::string_view record,
                                                             std::string_view column) {
  return if_present(text, [&](std::string_view t) { return parse_datetime_field(t, record, column); });
}

std::string datetime_to_rfc3339(const base::Timestamp& t) { return t.to_rfc3339(); }

// ---- Lists, search and sums -----------------------------------------------------------

void append_limit_offset(std::string& sql, std::optional<uint32_t> limit,
                         std::optional<uint32_t> offset) {
  // Examples: no limit gives 500, 2000 gives 1000, and 0 is kept as "LIMIT 0", which returns no
  // rows.
  uint32_t n = !limit ? 500 : (*limit > 1000 ? 1000 : *limit);
  sql += " LIMIT ";
  sql += std::to_string(n);
  if (offset) {
    sql += " OFFSET ";
    sql += std::to_string(*offset);
  }
}

void append_uncapped_paging(std::string& sql, std::optional<uint32_t> limit,
                            std::optional<uint32_t> offset) {
  if (limit) {
    sql += " LIMIT ";
    sql += std::to_string(*limit);
  } else if (offset) {
    // SQLite accepts OFFSET only after a LIMIT, and a negative limit means no limit, so an offset
    // alone still works.
    sql += " LIMIT -1";
  }
  if (offset) {
    sql += " OFFSET ";
    sql += std::to_string(*offset);
  }
}

base::Decimal sum_decimal_query(Connection& conn, std::string_view sql,
                                std::span<const SqlParam> params, std::string_view record,
                                std::string_view column) {
  // Returned unchanged when there are no rows or every row is NULL or empty.
  base::Decimal sum;
  try {
    auto st = conn.prepare(sql);
    st.bind_all(params);
    while (st.step()) {
      StoredType type = st.column_type(0);
      if (type == StoredType::Null) continue;
      if (type != StoredType::Text) {
        throw SqliteError::wrong_type(0, std::string(st.column_name(0)), type);
      }
      std::string_view text = st.column_text(0);
      // An empty text is skipped like NULL instead of failing to parse as a decimal.
      if (text.empty()) continue;
      if (!base::is_valid_utf8(text)) {
        throw SqliteError::conversion(0, StoredType::Text, kInvalidUtf8Text);
      }
      // The field parser throws CommerceError, which passes straight through the SqliteError
      // handler below and so is not mapped again.
      auto next = sum.checked_add(parse_decimal_field(text, record, column));
      // checked_add gives no value on overflow; that is reported with the record and column named.
      if (!next) {
        throw core::CommerceError::database_error("Decimal overflow summing " + std::string(record) +
                                                  "." + std::string(column));
      }
      sum = *next;
    }
  } catch (const SqliteError& e) {
    // Only SqliteErrors from prepare, bind, step and the type and UTF-8 checks reach this mapping.
    throw map_sqlite_error(e);
  }
  return sum;
}

std::string escape_like_pattern(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // For example "50%_off" becomes "50\%\_off", matching only the literal text under "ESCAPE
    // '\'".
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace veltrane::db
