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
std::atomic<uint64_t> g_new_file_counter{0};

std::string temp_dir() {
  if (const char* dir = getenv("TMPDIR")) return dir;
  return "/tmp";
}

bool write_all(int fd, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

// Whether there is something at `path`, or there may be (lstat failed otherwise than ENOENT).
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// The store every new store of the process starts from; null where new stores are migrated
// instead (a test replaced the FTS5 probe, or SQLite could not give the bytes).
const MigratedImage* store_template() {
  if (fts5_probe_replaced()) return nullptr;
  // Migrated once, in a private in-memory database: a store's own file may already be
  // shared with another process.
  static const std::optional<MigratedImage> image = MigratedImage::build([] {
    auto conn = Connection::open(":memory:");
    init_connection(*conn);
    return conn;
  });
  return image ? &*image : nullptr;
}

// Makes the missing store file `path` hold `image`. The bytes go to a new name beside it that
// is then linked to `path`, which fails when `path` exists: another process opening the same
// path sees no file or the whole store, and a file made meanwhile is never replaced. False
// when the store is to be made by migrating: `path` exists now, a journal that SQLite would
// replay onto the copy is there, or the file system refused.
bool create_store_file(const std::string& path, std::span<const unsigned char> image) {
  if (exists(path + "-wal") || exists(path + "-journal")) return false;
  std::string staged;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    staged = path + ".new-" + std::to_string(getpid()) + "-" +
             std::to_string(g_new_file_counter.fetch_add(1));
    // The mode SQLite gives a database file it creates.
    fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool made = write_all(fd, image) && fdatasync(fd) == 0;
  close(fd);
  made = made && link(staged.c_str(), path.c_str()) == 0;
  unlink(staged.c_str());
  return made;
}

}  // namespace

std::shared_ptr<MemoryDatabaseGuard> MemoryDatabaseGuard::create(
    std::span<const unsigned char> contents) {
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
  auto guard = std::shared_ptr<MemoryDatabaseGuard>(new MemoryDatabaseGuard(tmpl, path));
  bool written = write_all(fd, contents);
  int err = errno;
  close(fd);
  if (!written) {
    throw core::CommerceError::database_error(std::string("cannot create temporary database: ") +
                                              std::strerror(err));
  }
  return guard;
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
  // The memory map covers the whole store where the address space allows (SQLite caps it at
  // its compiled-in limit): a read through the map is no copy into the page cache.
  constexpr const char* kMmap = sizeof(void*) >= 8 ? "PRAGMA mmap_size = 1099511627776;"
                                                   : "PRAGMA mmap_size = 268435456;";
  conn.execute_batch(
      std::string("PRAGMA synchronous = NORMAL;PRAGMA cache_size = -16000;"
                  "PRAGMA temp_store = MEMORY;") +
      kMmap + "PRAGMA wal_autocheckpoint = 10000;");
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
  bool copied = false;
  if (config.path == ":memory:") {
    const MigratedImage* image = store_template();
    guard = image ? MemoryDatabaseGuard::create(image->new_store()) : MemoryDatabaseGuard::create();
    copied = image != nullptr;
    path = guard->path();
    if (size == 0) size = 1;
  } else if (!exists(path)) {
    const MigratedImage* image = store_template();
    copied = image != nullptr && create_store_file(path, image->new_store());
  }
  PoolSettings settings;
  settings.size = size;
  settings.connection_timeout = config.connection_timeout;
  std::shared_ptr<ConnectionPool> pool;
  try {
    const bool temporary = guard != nullptr;
    pool = ConnectionPool::create(
        [path, temporary] {
          auto conn = Connection::open(path);
          init_connection(*conn);
          // The files go with the store: a checkpoint as the last connection closes would
          // only write what is removed next.
          if (temporary) {
            sqlite3_db_config(conn->raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
          }
          return conn;
        },
        settings, guard);
  } catch (const SqliteError& e) {
    throw core::CommerceError::database_error(e.text());
  }
  SqliteDatabase db(std::move(pool));
  if (!copied) {
    PooledConnection conn = get_pooled_connection(db);
    run_migrations(*conn, embedded_migrations());
  }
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
