#include "db/database.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "db/aggregates.h"
#include "db/migrations.h"

namespace veltrane::db {
namespace {

std::atomic<uint64_t> g_memory_counter{0};

std::string temp_dir() {
  if (const char* dir = getenv("TMPDIR")) return dir;
  return "/tmp";
}

}  // namespace

std::shared_ptr<MemoryDatabaseGuard> MemoryDatabaseGuard::create() {
  uint64_t n = g_memory_counter.fetch_add(1);
  std::string base = temp_dir();
  if (base.empty()) base = ".";
  // A fresh private directory: nobody else can plant a file or a link where
  // the store will be created.
  std::string tmpl = base + "/veltrane_XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    throw core::CommerceError::database_error(std::string("cannot create temporary directory: ") +
                                              std::strerror(errno));
  }
  if (tmpl.front() != '/') {
    // A relative TMPDIR is taken against today's working directory: the pool's
    // later opens and the final clean-up must find the same files after a chdir.
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) {
      int err = errno;
      rmdir(tmpl.c_str());
      throw core::CommerceError::database_error(std::string("cannot create temporary directory: ") +
                                                std::strerror(err));
    }
    tmpl = std::string(cwd) + "/" + tmpl;
    free(cwd);
  }
  std::string path = tmpl + "/veltrane_memdb_" + std::to_string(getpid()) + "_" + std::to_string(n) + ".db";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    int err = errno;
    rmdir(tmpl.c_str());
    throw core::CommerceError::database_error(std::string("cannot create temporary database: ") +
                                              std::strerror(err));
  }
  close(fd);
  return std::shared_ptr<MemoryDatabaseGuard>(new MemoryDatabaseGuard(tmpl, path));
}

MemoryDatabaseGuard::~MemoryDatabaseGuard() {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    unlink((path_ + suffix).c_str());
  }
  rmdir(dir_.c_str());
}

void init_connection(Connection& conn) {
  conn.execute_batch("PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 30000;");
  conn.execute_batch("PRAGMA journal_mode = WAL;");
  conn.execute_batch(
      "PRAGMA synchronous = NORMAL;PRAGMA cache_size = -16000;PRAGMA temp_store = MEMORY;"
      "PRAGMA mmap_size = 268435456;PRAGMA wal_autocheckpoint = 10000;");
  int rc = register_decimal_aggregates(conn.raw());
  if (rc != SQLITE_OK) throw conn.last_error(rc);
}

SqliteDatabase SqliteDatabase::open(const DatabaseConfig& config) {
  if (config.path.empty()) {
    // SQLite would give every pooled connection a private database of its own.
    throw core::CommerceError::invalid_input("db_path", "cannot be empty");
  }
  if (config.path.find('\0') != std::string::npos) {
    // SQLite reads the path up to the first NUL and would open another file.
    throw core::CommerceError::invalid_input("db_path", "cannot contain NUL characters");
  }
  std::string path = config.path;
  uint32_t size = config.max_connections;
  std::shared_ptr<MemoryDatabaseGuard> guard;
  if (config.path == ":memory:") {
    guard = MemoryDatabaseGuard::create();
    path = guard->path();
    if (size == 0) size = 1;
  }
  PoolSettings settings;
  settings.size = size;
  settings.connection_timeout = config.connection_timeout;
  std::shared_ptr<ConnectionPool> pool;
  try {
    pool = ConnectionPool::create(
        [path] {
          auto conn = Connection::open(path);
          init_connection(*conn);
          return conn;
        },
        settings, guard);
  } catch (const SqliteError& e) {
    throw core::CommerceError::database_error(e.text());
  }
  SqliteDatabase db(std::move(pool));
  PooledConnection conn = get_pooled_connection(db);
  run_migrations(*conn, embedded_migrations());
  return db;
}

PooledConnection get_pooled_connection(const SqliteDatabase& db) {
  try {
    return db.pool().acquire();
  } catch (const SqliteError& e) {
    throw core::CommerceError::database_error(e.text());
  }
}

}  // namespace veltrane::db
