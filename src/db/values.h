// Stored forms of values and their readers: how identifiers, decimals,
// timestamps, dates and currency codes live in TEXT columns, and the exact
// failure texts when a stored value cannot be read back.
//
// Two families differ only in how a failure travels: the row readers and
// text parsers throw SqliteError (a conversion failure, which the repository
// maps to "Database error: Conversion error from type Text at index: 0, ..."),
// the field parsers throw CommerceError DatabaseError with the bare message.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/enum_text.h"
#include "core/money.h"
#include "db/connection.h"

namespace veltrane::db {

// ---- Row readers (SqliteError) -------------------------------------------------

std::string read_text_column(const Statement& row, std::string_view column);
std::optional<std::string> read_optional_text_column(const Statement& row, std::string_view column);
core::CurrencyCode read_currency_column(const Statement& row);
std::optional<int64_t> read_optional_integer_at(const Statement& row, int position);
int64_t read_integer_column(const Statement& row, std::string_view column);
std::optional<int64_t> read_optional_integer_column(const Statement& row, std::string_view column);

// ---- Text parsers (SqliteError) ------------------------------------------------

base::Uuid parse_uuid_text(std::string_view text, std::string_view record, std::string_view column);
std::optional<base::Uuid> parse_optional_uuid_text(const std::optional<std::string>& text,
                                                   std::string_view record, std::string_view column);
base::Decimal parse_decimal_text(std::string_view text, std::string_view record,
                                 std::string_view column);
std::optional<base::Decimal> parse_optional_decimal_text(const std::optional<std::string>& text,
                                                         std::string_view record,
                                                         std::string_view column);
base::Timestamp parse_datetime_value(std::string_view text, std::string_view record,
                                     std::string_view column);
std::optional<base::Timestamp> parse_optional_datetime_value(const std::optional<std::string>& text,
                                                             std::string_view record,
                                                             std::string_view column);
base::Date parse_date_column(std::string_view text, std::string_view record, std::string_view column);
core::CurrencyCode parse_currency_code_text(std::string_view text, std::string_view record);

// ---- Field parsers (CommerceError) ---------------------------------------------

base::Uuid parse_uuid_field(std::string_view text, std::string_view record, std::string_view column);
std::optional<base::Uuid> parse_optional_uuid_field(const std::optional<std::string>& text,
                                                    std::string_view record, std::string_view column);
base::Decimal parse_decimal_field(std::string_view text, std::string_view record,
                                  std::string_view column);
base::Timestamp parse_datetime_field(std::string_view text, std::string_view record,
                                     std::string_view column);
std::optional<base::Timestamp> parse_optional_datetime_field(const std::optional<std::string>& text,
                                                             std::string_view record,
                                                             std::string_view column);

// ---- Writers ----------------------------------------------------------------------

// RFC 3339 with "+00:00" and a 0/3/6/9-digit fraction.
std::string datetime_to_rfc3339(const base::Timestamp& t);

// The message of a typed text column that failed to parse:
// "Invalid <type> for <record>.<column>: '<text>' - <fault>".
std::string invalid_column_message(std::string_view type_name, std::string_view record,
                                   std::string_view column, std::string_view text,
                                   std::string_view fault);

// A stored enumeration text read with the enumeration's own parser; a text it
// refuses is a conversion failure naming the type:
// "Invalid veltrane_core::models::order::OrderStatus for order.status: 'x' - ...".
template <core::DomainEnum E>
E parse_enum_column(std::string_view text, std::string_view record, std::string_view column) {
  auto parsed = core::parse_enum<E>(text);
  if (parsed.value) return *parsed.value;
  throw SqliteError::conversion(
      0, StoredType::Text,
      invalid_column_message(core::enum_type_path<E>(), record, column, text, parsed.error));
}

// ---- Lists, search and sums -------------------------------------------------------

// Appends " LIMIT n" (500 when absent, at most 1000) and " OFFSET m" when given.
void append_limit_offset(std::string& sql, std::optional<uint32_t> limit,
                         std::optional<uint32_t> offset);
// Appends " LIMIT n" and " OFFSET m" as given, with no default and no cap; an offset alone
// is " LIMIT -1 OFFSET m"; neither appends nothing.
void append_uncapped_paging(std::string& sql, std::optional<uint32_t> limit,
                            std::optional<uint32_t> offset);
// Exact sum of the decimal texts in the first column of `sql`'s rows (NULL
// and empty texts skipped). Throws CommerceError.
base::Decimal sum_decimal_query(Connection& conn, std::string_view sql,
                                std::span<const SqlParam> params, std::string_view record,
                                std::string_view column);

// Backslash before every "%", "_" and backslash, for "LIKE ? ESCAPE '\'".
std::string escape_like_pattern(std::string_view text);

}  // namespace veltrane::db
