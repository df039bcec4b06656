/*
 * Maps a SQLite failure to a CommerceError by its result codes. Constraint failures split on
 * whether their text mentions UNIQUE, a full disk is matched on the extended code, and a missing
 * row becomes NotFound.
 */
#include "db/error_mapping.h"

#include <sqlite3.h>

namespace veltrane::db {

core::CommerceError map_sqlite_error(const SqliteError& error) {
  using core::CommerceError;
  if (error.kind() == SqliteError::Kind::Sqlite) {
    if (error.primary_code() == SQLITE_CONSTRAINT) {
      if (error.text().find("UNIQUE") != std::string::npos) {
        return CommerceError::conflict(error.text());
      }
      return CommerceError::validation_error(error.text());
    }
    if (error.extended_code() == SQLITE_FULL) {
      return CommerceError::internal("Storage full: database disk is full");
    }
  }
  if (error.kind() == SqliteError::Kind::NoRows) return CommerceError::not_found();
  return CommerceError::database_error(error.text());
}

}  // namespace veltrane::db
