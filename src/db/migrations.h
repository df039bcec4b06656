// The schema's ordered migrations and the procedure that applies them.
#pragma once

#include <span>
#include <string_view>

#include "db/connection.h"

namespace veltrane::db {

struct Migration {
  std::string_view name;  // "NNN_title"
  std::string_view sql;   // exact bytes; the checksum binds them
};

// Every migration compiled into the module, in application order.
std::span<const Migration> embedded_migrations();

// SHA-256 of a migration text as 64 lower-case hex digits.
std::string migration_checksum(std::string_view sql);

// Brings the schema up to date on `conn`: records each applied migration in
// `_migrations` with its checksum, fills checksums missing from older ledgers
// and refuses a recorded migration whose text has changed. Throws
// CommerceError (DatabaseError).
void run_migrations(Connection& conn, std::span<const Migration> migrations);

// Whether the connection's SQLite has FTS5, which the full-text migration needs; a store
// without it skips that migration unrecorded, so a later open with FTS5 applies it. Tests
// replace the probe to open a store as a build without FTS5 would; null restores the real one.
using Fts5Probe = bool (*)(Connection& conn);
void set_fts5_probe(Fts5Probe probe);

}  // namespace veltrane::db
