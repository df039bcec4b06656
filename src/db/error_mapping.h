// Turns SQLite-layer failures into the domain's CommerceError at the
// repository boundary.
#pragma once

#include "core/errors.h"
#include "db/sqlite_error.h"

namespace veltrane::db {

// Unique and primary-key violations become Conflict, other constraint
// failures ValidationError, a full disk Internal, no rows NotFound, and
// everything else DatabaseError with the failure's text.
core::CommerceError map_sqlite_error(const SqliteError& error);

}  // namespace veltrane::db
