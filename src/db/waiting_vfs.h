// The file system layer under every engine connection: the platform's own, except that its
// sleeps (SQLite's busy wait for another connection's lock, its retries while a write-ahead log
// is being recovered) are waits in the sense of base/waiting.h.
#pragma once

namespace veltrane::db {

// The name to open connections with; registered on first use, never as SQLite's default, so the
// host's own connections in the same process keep theirs. Null when SQLite has no default layer
// to build on, in which case connections open with SQLite's default.
const char* waiting_vfs_name();

}  // namespace veltrane::db
