#include "db/database.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "base/exit_fence.h"
#include "base/waiting.h"
#include "core/errors.h"
#include "db/aggregates.h"
#include "db/fork_safety.h"
#include "db/migrations.h"

namespace veltrane::db {
namespace {

std::atomic<uint64_t> g_memory_counter{0};
std::atomic<uint64_t> g_new_file_counter{0};
std::atomic<void (*)(const std::string&)> g_memory_folder_made_hook{nullptr};
std::atomic<bool (*)(pid_t)> g_liveness_probe{nullptr};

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
bool may_exist(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// The store every new store of the process starts from; null where new stores are migrated
// instead (a test replaced the FTS5 probe, or SQLite could not give the bytes).
const MigratedImage* store_template() {
  if (fts5_probe_replaced()) return nullptr;
  // Migrated once, in a private in-memory database: a store's own file may already be
  // shared with another process.
  // Built with no lock held and the first one kept (two threads opening the process's first
  // stores at once may both build it): a forked child whose parent's thread was building it
  // builds its own, where it would wait for good on a one-time initialisation's guard.
  static std::atomic<const std::optional<MigratedImage>*> built{nullptr};
  const std::optional<MigratedImage>* image = built.load(std::memory_order_acquire);
  if (image == nullptr) {
    auto* made = new std::optional<MigratedImage>(MigratedImage::build([] {
      auto conn = Connection::open(":memory:");
      init_connection(*conn);
      return conn;
    }));
    if (built.compare_exchange_strong(image, made, std::memory_order_acq_rel)) {
      image = made;
    } else {
      delete made;
    }
  }
  return *image ? &**image : nullptr;
}

// The value of `digits` when it is a number as std::to_string writes it, at most `max`.
std::optional<uint64_t> canonical_number(std::string_view digits, uint64_t max) {
  if (digits.empty() || digits.size() > 20 || (digits[0] == '0' && digits.size() > 1)) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The process number a name carries, as std::to_string writes one; never 0.
std::optional<pid_t> pid_of(std::string_view digits) {
  const auto pid = canonical_number(digits, std::numeric_limits<pid_t>::max());
  if (!pid || *pid == 0) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

// Whether process `pid` may run: one that runs under another user, or a new process that took
// the number, counts.
bool may_run(pid_t pid) {
  if (auto probe = g_liveness_probe.load()) return probe(pid);
  return kill(pid, 0) == 0 || errno != ESRCH;
}

// The name create_store_file stages `path` under in process `pid`: "<path>.new-<pid>-<n>".
std::string staged_name(const std::string& path, pid_t pid, uint64_t n) {
  return path + ".new-" + std::to_string(pid) + "-" + std::to_string(n);
}

// Removes the files that processes which no longer run staged for `path` and left behind when
// they died: an empty or partial file, a whole image, or a second link to the store. Only
// regular files named as create_store_file names them, beside `path`, are touched; one whose
// process runs (or whose number a new process has taken) is kept. A file removed from under a
// live creator that only looked dead (another PID namespace on a shared directory) costs that
// creator its copy, never its store: its link fails and it migrates instead. Best effort: a
// directory that cannot be read or written is left as it is.
void remove_stale_staged_files(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + ".new-";
  if (prefix.size() == 5) return;  // `path` names a directory
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    name.remove_prefix(prefix.size());
    const size_t dash = name.find('-');
    if (dash == std::string_view::npos) continue;
    const auto pid = pid_of(name.substr(0, dash));
    if (!pid || !canonical_number(name.substr(dash + 1), UINT64_MAX)) continue;
    struct stat st;
    if (fstatat(dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    if (may_run(*pid)) continue;
    stale.emplace_back(entry->d_name);
  }
  // Removed once the listing is read: a directory changed while it is listed may skip names.
  for (const std::string& name : stale) unlinkat(dirfd(listing), name.c_str(), 0);
  closedir(listing);
}

// Makes the missing store file `path` hold `image`. The bytes go to a new name beside it that
// is then linked to `path`, which fails when `path` exists: another process opening the same
// path sees no file or the whole store, and a file made meanwhile is never replaced. False
// when the store is to be made by migrating: `path` exists now, a journal that SQLite would
// replay onto the copy is there, or the file system refused.
bool create_store_file(const std::string& path, std::span<const unsigned char> image) {
  if (may_exist(path + "-wal") || may_exist(path + "-journal")) return false;
  std::string staged;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    staged = staged_name(path, getpid(), g_new_file_counter.fetch_add(1));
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

// ---- The folders of ":memory:" stores -----------------------------------------------------
//
// A store's folder is "veltrane_memdb_<pid>_XXXXXX" (mkdtemp's suffix), its file
// "veltrane_memdb_<pid>_<n>.db". The folder is locked before its file is made and until it is
// gone, which holds where process numbers mean nothing (PID namespaces sharing the directory):
// a folder with files and no lock is a dead store's, an empty one may be one being made.
// Earlier versions' folders ("veltrane_XXXXXX") carry no lock, so nothing proves them dead:
// they are never touched.

constexpr std::string_view kMemoryPrefix = "veltrane_memdb_";

// Whether `s` is what mkdtemp puts in place of "XXXXXX".
bool is_mkdtemp_suffix(std::string_view s) {
  if (s.size() != 6) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

// The process of a store's folder, or nothing when `name` is no folder of ours.
std::optional<pid_t> memory_folder_pid(std::string_view name) {
  if (!name.starts_with(kMemoryPrefix)) return std::nullopt;
  name.remove_prefix(kMemoryPrefix.size());
  const size_t sep = name.find('_');
  if (sep == std::string_view::npos || !is_mkdtemp_suffix(name.substr(sep + 1))) {
    return std::nullopt;
  }
  return pid_of(name.substr(0, sep));
}

// The process and number of a store file's name, or of its -wal, -shm or -journal companion.
std::optional<std::pair<pid_t, uint64_t>> memory_file_name(std::string_view name) {
  if (!name.starts_with(kMemoryPrefix)) return std::nullopt;
  name.remove_prefix(kMemoryPrefix.size());
  const size_t sep = name.find('_');
  const size_t ext = name.find(".db");
  if (sep == std::string_view::npos || ext == std::string_view::npos || ext < sep) {
    return std::nullopt;
  }
  const std::string_view suffix = name.substr(ext + 3);
  if (!suffix.empty() && suffix != "-wal" && suffix != "-shm" && suffix != "-journal") {
    return std::nullopt;
  }
  const auto pid = pid_of(name.substr(0, sep));
  const auto n = canonical_number(name.substr(sep + 1, ext - sep - 1), UINT64_MAX);
  if (!pid || !n) return std::nullopt;
  return std::make_pair(*pid, *n);
}

// Removes the folder `name` in the directory `parent` when it holds nothing but one store's
// file or companions, all regular files of this user, and the store's process no longer runs.
void remove_memory_folder_if_stale(int parent, const std::string& name, pid_t pid) {
  const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  // A store that lives keeps a lock on its folder, which holds where its process's number
  // means nothing (another PID namespace sharing the directory). A file system without such
  // locks gave its owner none either: the number alone decides there. One being made waits
  // for its lock while this is held, and has no file yet.
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)) {
    close(fd);
    return;
  }
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return;
  }
  std::vector<std::string> files;
  std::optional<std::pair<pid_t, uint64_t>> store;
  bool only_the_store = true;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view file = entry->d_name;
    if (file == "." || file == "..") continue;
    const auto of = memory_file_name(file);
    struct stat fst;
    if (!of || (store && *store != *of) || of->first != pid ||
        fstatat(dirfd(listing), entry->d_name, &fst, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(fst.st_mode) || fst.st_uid != geteuid()) {
      only_the_store = false;
      break;
    }
    store = of;
    files.emplace_back(file);
  }
  // An empty folder may be one whose process has not yet taken its lock: it stays.
  if (only_the_store && store && !may_run(pid)) {
    // Another cleaner may be removing the same names: what it removed first is simply gone.
    for (const std::string& file : files) unlinkat(dirfd(listing), file.c_str(), 0);
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
  }
  closedir(listing);
}

// The ":memory:" stores alive in this process. A store that a thread still holds as the process
// exits is never released (a daemon thread's, or one that __main__'s globals hold while such a
// thread lives, since CPython then never frees them), so the exit fence's closing removes its
// folder. Made as the library loads and never destroyed: a fork takes its lock, and may come
// after static destructors ran.
struct LiveStores {
  std::mutex mutex;
  std::set<MemoryDatabaseGuard*> guards;
  std::set<std::string> cleaned;  // the directories this process cleaned
};
LiveStores& g_live = *new LiveStores;
LiveStores& live_stores() { return g_live; }

// Takes the lock a living store keeps on its folder `dir`; -1 where there is none to take. A
// cleaner holds the folder only while it looks inside: the lock is waited for, since a store
// that went on without it could be taken for a dead one.
int lock_memory_folder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = flock(fd, LOCK_SH | LOCK_NB);
  if (rc != 0 && errno == EWOULDBLOCK) {
    base::Waiting waiting;
    while ((rc = flock(fd, LOCK_SH)) != 0 && errno == EINTR) {
    }
  }
  if (rc != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Cleans `dir` at this process's first store there, and later stores pay nothing: a killed
// process's folder waits for the next process to look, which a host that crashes in a loop
// starts each time.
void remove_stale_memory_stores_once(const std::string& dir) {
  try {
    {
      std::lock_guard lock(live_stores().mutex);
      if (!live_stores().cleaned.insert(dir).second) return;
    }
    remove_stale_memory_stores(dir);
  } catch (const std::exception&) {
    // Best effort: a store is opened all the same.
  }
}

}  // namespace

// A fork copies the set: never in the middle of a change, with its lock held by a thread the
// child does not have.
void lock_live_memory_stores() { live_stores().mutex.lock(); }
void unlock_live_memory_stores() { live_stores().mutex.unlock(); }

void close_inherited_memory_folder_locks() {
  for (MemoryDatabaseGuard* guard : live_stores().guards) {
    if (guard->lock_ >= 0) close(guard->lock_);
    guard->lock_ = -1;
  }
}

void set_memory_folder_made_hook(void (*hook)(const std::string& dir)) {
  g_memory_folder_made_hook.store(hook);
}

void set_process_liveness_probe(bool (*probe)(pid_t pid)) { g_liveness_probe.store(probe); }

void remove_stale_memory_stores(const std::string& dir) {
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return;
  std::vector<std::pair<std::string, pid_t>> candidates;
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
    const auto pid = memory_folder_pid(entry->d_name);
    if (!pid || may_run(*pid)) continue;
    candidates.emplace_back(entry->d_name, *pid);
  }
  // Removed once the listing is read: a directory changed while it is listed may skip names.
  for (const auto& [name, pid] : candidates) {
    remove_memory_folder_if_stale(dirfd(listing), name, pid);
  }
  closedir(listing);
}

MemoryDatabaseGuard::MemoryDatabaseGuard(std::string dir, std::string path, int lock)
    : dir_(std::move(dir)), path_(std::move(path)), lock_(lock), maker_(getpid()) {
  // Each time, as it takes no lock: a once-only guard could be copied mid-way into a child.
  base::at_exit_fence_closed(&MemoryDatabaseGuard::remove_live_folders);
  std::lock_guard live(live_stores().mutex);
  live_stores().guards.insert(this);
}

std::shared_ptr<MemoryDatabaseGuard> MemoryDatabaseGuard::create(
    std::span<const unsigned char> contents) {
  uint64_t n = g_memory_counter.fetch_add(1);
  std::string base = temp_dir();
  if (base.empty()) base = ".";
  const std::string pid = std::to_string(getpid());
  // A fresh private directory: nobody else can plant a file or a link where
  // the store will be created.
  std::string tmpl = base + "/" + std::string(kMemoryPrefix) + pid + "_XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    throw core::CommerceError::database_error(std::string("cannot create temporary directory: ") +
                                              std::strerror(errno));
  }
  if (auto hook = g_memory_folder_made_hook.load()) hook(tmpl);
  const int lock = lock_memory_folder(tmpl);
  auto fail = [&](const char* what, int err) {
    rmdir(tmpl.c_str());
    if (lock >= 0) close(lock);
    return core::CommerceError::database_error(std::string(what) + std::strerror(err));
  };
  if (tmpl.front() != '/') {
    // A relative TMPDIR is taken against today's working directory: the pool's
    // later opens and the final clean-up must find the same files after a chdir.
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) throw fail("cannot create temporary directory: ", errno);
    tmpl = std::string(cwd) + "/" + tmpl;
    free(cwd);
  }
  std::string path =
      tmpl + "/" + std::string(kMemoryPrefix) + pid + "_" + std::to_string(n) + ".db";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw fail("cannot create temporary database: ", errno);
  auto guard = std::shared_ptr<MemoryDatabaseGuard>(new MemoryDatabaseGuard(tmpl, path, lock));
  bool written = write_all(fd, contents);
  int err = errno;
  close(fd);
  if (!written) {
    throw core::CommerceError::database_error(std::string("cannot create temporary database: ") +
                                              std::strerror(err));
  }
  remove_stale_memory_stores_once(tmpl.substr(0, tmpl.rfind('/')));
  return guard;
}

MemoryDatabaseGuard::~MemoryDatabaseGuard() {
  {
    std::lock_guard live(live_stores().mutex);
    live_stores().guards.erase(this);
  }
  remove_folder();
  if (lock_ >= 0) close(lock_);
}

void MemoryDatabaseGuard::remove_folder() const {
  // A forked child runs its copies of its parent's stores' destructors and exit handlers: the
  // folder is the parent's, which goes on using it.
  if (getpid() != maker_) return;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    unlink((path_ + suffix).c_str());
  }
  rmdir(dir_.c_str());
}

void MemoryDatabaseGuard::remove_live_folders() {
  // Every thread that could still use these files has stopped: the work in flight has left the
  // fence, and the rest never runs again (parked by the fence or by the interpreter). No thread
  // parks holding the set's lock: nothing inside it waits or parks.
  std::lock_guard live(live_stores().mutex);
  for (const MemoryDatabaseGuard* guard : live_stores().guards) guard->remove_folder();
}

namespace {

// The settings of init_connection; `wal` switches the file to write-ahead logging. The settings
// text holds the switch in its place among the others (the busy time-out must come before it).
void set_up(Connection& conn, bool wal) {
  constexpr std::string_view kWalSwitch = "PRAGMA journal_mode = WAL;\n";
  const std::string_view settings = connection_settings_sql();
  const std::size_t at = settings.find(kWalSwitch);
  if (at == std::string_view::npos) {
    conn.execute_batch(std::string(settings));  // a settings text without the switch
  } else {
    conn.execute_batch(std::string(settings.substr(0, at)));
    if (wal) conn.execute_batch(std::string(kWalSwitch));
    conn.execute_batch(std::string(settings.substr(at + kWalSwitch.size())));
  }
  int rc = register_decimal_aggregates(conn.raw());
  if (rc != SQLITE_OK) throw conn.last_error(rc);
}

// Whether the file is in write-ahead logging already (reading its header puts the connection
// in that mode when it is).
bool in_wal_mode(Connection& conn) {
  conn.execute_batch("PRAGMA schema_version;");
  auto st = conn.prepare("PRAGMA journal_mode");
  return st.step() && st.column_text(0) == "wal";
}

}  // namespace

void init_connection(Connection& conn) { set_up(conn, true); }

SqliteDatabase SqliteDatabase::open(const DatabaseConfig& config) {
  if (config.path.empty()) {
    // SQLite would give every pooled connection a private database of its own.
    throw core::CommerceError::invalid_input("db_path", "cannot be empty");
  }
  if (config.path.find('\0') != std::string::npos) {
    // SQLite reads the path up to the first NUL and would open another file.
    throw core::CommerceError::invalid_input("db_path", "cannot contain NUL characters");
  }
  if (auto refused = refused_after_fork(config.path)) {
    throw core::CommerceError::database_error(*refused);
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
  } else {
    // At every open, not only when creating: a creator killed between linking the store into
    // place and removing the staged name leaves a second link to a store that now exists.
    remove_stale_staged_files(path);
    if (!may_exist(path)) {
      const MigratedImage* image = store_template();
      copied = image != nullptr && create_store_file(path, image->new_store());
    }
  }
  PoolSettings settings;
  settings.size = size;
  settings.connection_timeout = config.connection_timeout;
  // A file that may not hold the store yet keeps its journal mode until it is migrated:
  // switching to write-ahead logging rewrites the file's header, which a failed open must not
  // leave behind. A file in that mode already is set up as every store is.
  auto migrated = std::make_shared<std::atomic<bool>>(copied);
  std::shared_ptr<ConnectionPool> pool;
  try {
    const bool temporary = guard != nullptr;
    pool = ConnectionPool::create(
        [path, temporary, migrated] {
          auto conn = Connection::open(path);
          // A file SQLite opened read-only cannot be migrated nor switched: the switch is tried
          // at once, so that it fails as it does on every such store, with SQLite's text.
          set_up(*conn, migrated->load() || in_wal_mode(*conn) ||
                            sqlite3_db_readonly(conn->raw(), "main") == 1);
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
    try {
      conn->execute_batch("PRAGMA journal_mode = WAL;");
    } catch (const SqliteError& e) {
      throw core::CommerceError::database_error(e.text());
    }
    // The connections opened before follow the file into write-ahead logging by themselves.
    migrated->store(true);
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
