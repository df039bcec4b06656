// The one failure type of the SQLite access layer. Repositories never let it
// escape: they turn it into a CommerceError at their boundary.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace veltrane::db {

// SQLite's storage classes as they appear in failure texts.
enum class StoredType { Null, Integer, Real, Text, Blob };
const char* stored_type_name(StoredType type);

class SqliteError : public std::exception {
 public:
  enum class Kind {
    Sqlite,        // a failure reported by SQLite itself
    NoRows,        // a query for one row found none
    Conversion,    // a stored value could not be turned into the typed value
    WrongType,     // a column held another storage class than the reader needs
    MissingColumn, // no column of that name in the row
    ColumnRange,   // a column position beyond the row
    ParamCount,    // bound parameter count differs from the placeholders
  };

  // A failure reported by SQLite; without a message the text is a fixed
  // description of the extended code.
  static SqliteError sqlite(int extended_code, std::optional<std::string> message);
  static SqliteError no_rows();
  static SqliteError conversion(int column, StoredType type, std::string message);
  static SqliteError wrong_type(int column, std::string name, StoredType type);
  static SqliteError missing_column(std::string name);
  static SqliteError column_range(int column);
  static SqliteError param_count(int given, int needed);

  Kind kind() const noexcept { return kind_; }
  int primary_code() const noexcept { return extended_code_ & 0xff; }
  int extended_code() const noexcept { return extended_code_; }
  bool has_message() const noexcept { return has_message_; }
  const std::string& text() const noexcept { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

  // Busy or locked: another connection holds the lock; worth another attempt.
  bool is_busy_or_locked() const noexcept;

 private:
  SqliteError(Kind kind, int code, bool has_message, std::string text)
      : kind_(kind), extended_code_(code), has_message_(has_message), text_(std::move(text)) {}

  Kind kind_;
  int extended_code_;
  bool has_message_;
  std::string text_;
};

// Fixed description of an extended result code, used when SQLite gave no message.
std::string describe_result_code(int extended_code);

// The failure text of the UTF-8 check on a stored text, wherever a text is read.
inline constexpr const char* kInvalidUtf8Text = "invalid utf-8 sequence";

}  // namespace veltrane::db
