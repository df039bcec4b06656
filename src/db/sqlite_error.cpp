/*
 * Builds the kind, result code and text of each SqliteError, and tests whether a failure is worth
 * another attempt. Only Kind::Sqlite carries a result code; the other named constructors store 0
 * and a fixed message format. has_message records whether the text came from SQLite or from
 * describe_result_code, and the busy test searches the text only in the first case.
 */
#include "db/sqlite_error.h"

#include <sqlite3.h>

namespace veltrane::db {

const char* stored_type_name(StoredType type) {
  switch (type) {
    case StoredType::Null: return "Null";
    case StoredType::Integer: return "Integer";
    case StoredType::Real: return "Real";
    case StoredType::Text: return "Text";
    case StoredType::Blob: return "Blob";
  }
  // A value outside the enumerators is named as Null.
  return "Null";
}

std::string describe_result_code(int extended_code) {
  // SQLite's own descriptions are per primary code; constraint failures get
  // their specific kind so that a unique violation always says "UNIQUE".
  switch (extended_code) {
    case SQLITE_CONSTRAINT_UNIQUE: return "UNIQUE constraint failed";
    case SQLITE_CONSTRAINT_PRIMARYKEY: return "PRIMARY KEY must be UNIQUE";
    case SQLITE_CONSTRAINT_FOREIGNKEY: return "FOREIGN KEY constraint failed";
    case SQLITE_CONSTRAINT_NOTNULL: return "NOT NULL constraint failed";
    case SQLITE_CONSTRAINT_CHECK: return "CHECK constraint failed";
    case SQLITE_CONSTRAINT_TRIGGER: return "constraint failed in a trigger";
    case SQLITE_CONSTRAINT_FUNCTION: return "constraint failed in a function";
    case SQLITE_CONSTRAINT_ROWID: return "UNIQUE constraint failed: rowid";
    default: break;
  }
  // Any other code gets SQLite's own fixed text for it.
  return sqlite3_errstr(extended_code);
}

SqliteError SqliteError::sqlite(int extended_code, std::optional<std::string> message) {
  if (message) return SqliteError(Kind::Sqlite, extended_code, true, std::move(*message));
  // No message given: the stored text is the fixed description, which the locked-text search in
  // is_busy_or_locked ignores.
  return SqliteError(Kind::Sqlite, extended_code, false, describe_result_code(extended_code));
}

SqliteError SqliteError::no_rows() {
  return SqliteError(Kind::NoRows, 0, false, "Query returned no rows");
}

// Column 2, Text and "bad uuid" give "Conversion error from type Text at index: 2, bad uuid".
SqliteError SqliteError::conversion(int column, StoredType type, std::string message) {
  std::string text = "Conversion error from type ";
  text += stored_type_name(type);
  text += " at index: ";
  text += std::to_string(column);
  text += ", ";
  text += message;
  return SqliteError(Kind::Conversion, 0, false, std::move(text));
}

SqliteError SqliteError::wrong_type(int column, std::string name, StoredType type) {
  std::string text = "Invalid column type ";
  text += stored_type_name(type);
  text += " at index: ";
  text += std::to_string(column);
  text += ", name: ";
  text += name;
  return SqliteError(Kind::WrongType, 0, false, std::move(text));
}

SqliteError SqliteError::missing_column(std::string name) {
  return SqliteError(Kind::MissingColumn, 0, false, "Invalid column name: " + name);
}

SqliteError SqliteError::column_range(int column) {
  return SqliteError(Kind::ColumnRange, 0, false, "Invalid column index: " + std::to_string(column));
}

SqliteError SqliteError::param_count(int given, int needed) {
  return SqliteError(Kind::ParamCount, 0, false,
                     "Wrong number of parameters passed to query. Got " + std::to_string(given) +
                         ", needed " + std::to_string(needed));
}

bool SqliteError::is_busy_or_locked() const noexcept {
  if (kind_ != Kind::Sqlite) return false;
  // The low byte is the primary code, so extended busy and locked codes count too: 517 & 0xff is
  // SQLITE_BUSY.
  int primary = primary_code();
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return true;
  // A message from SQLite that reports a lock under another code also counts as busy.
  return has_message_ && (text_.find("database is locked") != std::string::npos ||
                          text_.find("database table is locked") != std::string::npos);
}

}  // namespace veltrane::db
