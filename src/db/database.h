// An open store: a shared handle on the pool of configured connections to
// one SQLite file (or to a private temporary file standing for ":memory:").
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "db/pool.h"

namespace veltrane::db {

struct DatabaseConfig {
  std::string path;  // ":memory:" exactly selects a private temporary store
  uint32_t max_connections = 5;
  // Waiting for a free or new connection; fixed in production, shortened by tests.
  std::chrono::milliseconds connection_timeout{30000};
};

// The pragmas every connection gets, as SQL: src/db/connection_settings.sql, compiled in.
std::string_view connection_settings_sql();

// Pragmas and aggregates every connection gets before the pool hands it out.
void init_connection(Connection& conn);

class SqliteDatabase {
 public:
  // Opens (creating when missing) and migrates the store. A new store (":memory:" or a
  // missing file) is made as a copy of a store migrated once per process. Throws
  // CommerceError.
  static SqliteDatabase open(const DatabaseConfig& config);

  ConnectionPool& pool() const { return *pool_; }
  const std::shared_ptr<ConnectionPool>& pool_handle() const { return pool_; }

 private:
  explicit SqliteDatabase(std::shared_ptr<ConnectionPool> pool) : pool_(std::move(pool)) {}
  std::shared_ptr<ConnectionPool> pool_;
};

// A connection from the store's pool, waiting at most the connection time-out.
// Throws CommerceError DatabaseError "timed out waiting for connection...".
PooledConnection get_pooled_connection(const SqliteDatabase& db);

// The private temporary file behind a ":memory:" store: made in a new 0700
// directory of $TMPDIR ("veltrane_memdb_<pid>_XXXXXX", locked while the store
// lives), removed with its -wal and -shm companions and the directory when
// the last holder goes, or as the process exits while a thread still holds it
// (the exit fence's closing, base/exit_fence.h). Only the process that made
// it removes it: a forked child leaves its parent's stores alone. The first
// one a process makes in a directory first removes there what killed
// processes left (remove_stale_memory_stores).
class MemoryDatabaseGuard {
 public:
  // The file starts with `contents`.
  static std::shared_ptr<MemoryDatabaseGuard> create(std::span<const unsigned char> contents = {});
  ~MemoryDatabaseGuard();
  MemoryDatabaseGuard(const MemoryDatabaseGuard&) = delete;
  MemoryDatabaseGuard& operator=(const MemoryDatabaseGuard&) = delete;
  const std::string& path() const { return path_; }

 private:
  MemoryDatabaseGuard(std::string dir, std::string path, int lock);
  // Removes the folder and its files when this process made them.
  void remove_folder() const;
  // The exit fence's action: the folders of the stores still held as the process exits.
  static void remove_live_folders();
  friend void close_inherited_memory_folder_locks();
  std::string dir_;
  std::string path_;
  int lock_;      // the open directory holding a shared flock, or -1
  pid_t maker_;  // the process that made the folder, the only one that removes it
};

// The lock of the set of live ":memory:" stores, which a fork takes (db/fork_safety.cpp): the
// child's copy is then never in the middle of a change.
void lock_live_memory_stores();
void unlock_live_memory_stores();

// In a forked child, as it forks: closes its copies of the descriptors holding its parent's
// folder locks, so that a folder its parent left behind (killed) is not kept from cleaners for
// as long as the child lives. The parent's own descriptors keep its locks.
void close_inherited_memory_folder_locks();

// Removes from `dir` the folders of ":memory:" stores whose processes no longer run (killed
// with a store open): a directory of this user, not a link, named as this version names them,
// holding nothing but one store's file or its -wal, -shm and -journal companions (regular
// files of this user) of that process. A folder whose process may run (its number is in use,
// by whichever process) or whose lock a store holds is kept, and so are an empty one (being
// made, maybe), one with anything else inside and an earlier version's. Best effort and
// silent: what cannot be read or removed stays.
void remove_stale_memory_stores(const std::string& dir);

// Test seams. `hook` is called on the creating thread once a ":memory:" store's folder `dir`
// is made, before its lock is taken; `probe` answers whether a process may run in place of
// kill(2) (every process dead: a cleaner in another PID namespace). Null restores the default.
void set_memory_folder_made_hook(void (*hook)(const std::string& dir));
void set_process_liveness_probe(bool (*probe)(pid_t pid));

}  // namespace veltrane::db
