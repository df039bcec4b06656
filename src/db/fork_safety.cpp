#include "db/fork_safety.h"

#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "db/connection.h"
#include "db/database.h"

namespace veltrane::db {
namespace {

// Made once and never destroyed: a fork or a close may come after static destructors ran.
struct Registry {
  std::mutex mutex;
  std::set<Connection*> connections;
  // Files a thread of the parent was using as this process forked.
  std::vector<Connection::FileId> refused;
};
Registry* g_registry = nullptr;

// SQLite's static mutexes, outermost first as SQLite nests them: OPEN (shared cache) is held
// while MAIN is taken, PRNG while MAIN is (seeding looks up the default VFS), VFS1 while an
// allocation takes MEM, which nests inside every other. The application mutexes fit between.
constexpr int kStaticMutexes[] = {
    SQLITE_MUTEX_STATIC_OPEN, SQLITE_MUTEX_STATIC_PRNG, SQLITE_MUTEX_STATIC_MAIN,
    SQLITE_MUTEX_STATIC_VFS1, SQLITE_MUTEX_STATIC_VFS2, SQLITE_MUTEX_STATIC_VFS3,
    SQLITE_MUTEX_STATIC_APP1, SQLITE_MUTEX_STATIC_APP2, SQLITE_MUTEX_STATIC_APP3,
    SQLITE_MUTEX_STATIC_LRU,  SQLITE_MUTEX_STATIC_PMEM, SQLITE_MUTEX_STATIC_MEM,
};
constexpr int kStaticCount = sizeof kStaticMutexes / sizeof kStaticMutexes[0];
sqlite3_mutex* g_static[kStaticCount] = {};  // null where SQLite was built without mutexes

std::atomic<void (*)()> g_next_child_hook{nullptr};
// Taken from the armed one as a fork starts, so that neither process calls it again.
void (*g_child_hook)() = nullptr;

// One order for every lock a fork takes, outermost first: the ":memory:" stores' set, the
// connections' registry, then SQLite's. None is held while its holder waits for anything, so
// the fork waits only for short stretches of work. (The exit fence's handler takes no lock.)
void before_fork() {
  lock_live_memory_stores();
  g_registry->mutex.lock();
  for (sqlite3_mutex* m : g_static) sqlite3_mutex_enter(m);
  g_child_hook = g_next_child_hook.exchange(nullptr);
}

void release_locks() {
  for (int i = kStaticCount - 1; i >= 0; --i) sqlite3_mutex_leave(g_static[i]);
  g_registry->mutex.unlock();
  unlock_live_memory_stores();
}

bool contains(const std::vector<Connection::FileId>& files,
              const std::optional<Connection::FileId>& file) {
  if (!file) return false;
  for (const Connection::FileId& f : files) {
    if (f == *file) return true;
  }
  return false;
}

// In the child, with its only thread: the mutexes were taken by this very thread before the
// fork, so it may let go of them. Then every inherited connection goes, so that SQLite's record
// of each file counts only the connections this process opens itself: a connection that waited
// in a pool, with no transaction, is closed, without the checkpoint a last close makes: the
// write-ahead log stays the parent's (SQLite would first ask for an exclusive lock on the file,
// which the parent's real shared locks refuse, but the parent may let go of them meanwhile). A
// connection a thread was inside (in use, or being opened or closed) is left untouched, for
// its file's record may be locked by that thread for good; its file's other connections stay
// too, since closing them takes that lock, and the file may not be opened again here.
void after_fork_in_child() {
  close_inherited_memory_folder_locks();
  release_locks();
  if (g_child_hook != nullptr) g_child_hook();
  Registry& registry = *g_registry;
  std::vector<Connection*> closable;
  for (Connection* conn : registry.connections) {
    const bool idle = conn->idle() && sqlite3_txn_state(conn->raw(), nullptr) == SQLITE_TXN_NONE;
    if (idle) {
      closable.push_back(conn);
    } else if (conn->file() && !contains(registry.refused, conn->file())) {
      registry.refused.push_back(*conn->file());
    }
  }
  for (Connection* conn : closable) {
    if (!contains(registry.refused, conn->file())) conn->close_inherited();
  }
  registry.connections.clear();
}

void after_fork_in_parent() { release_locks(); }

}  // namespace

void install_fork_handlers() {
  static const bool installed = [] {
    g_registry = new Registry;
    sqlite3_initialize();
    for (int i = 0; i < kStaticCount; ++i) g_static[i] = sqlite3_mutex_alloc(kStaticMutexes[i]);
    return pthread_atfork(&before_fork, &after_fork_in_parent, &after_fork_in_child) == 0;
  }();
  (void)installed;
}

namespace {
// Installed as the library loads, before any thread runs: a fork while a thread was inside the
// once-only set-up would leave the child's first open waiting for good on it.
const bool g_installed_at_load = (install_fork_handlers(), true);
}  // namespace

void track_connection(Connection* conn) {
  std::lock_guard lock(g_registry->mutex);
  g_registry->connections.insert(conn);
}

void untrack_connection(Connection* conn) {
  std::lock_guard lock(g_registry->mutex);
  g_registry->connections.erase(conn);
}

std::optional<std::string> refused_after_fork(const std::string& path) {
  install_fork_handlers();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  std::lock_guard lock(g_registry->mutex);
  if (!contains(g_registry->refused, Connection::FileId{st.st_dev, st.st_ino})) return std::nullopt;
  return "this process was forked while a thread of its parent was inside a call on this "
         "store: a child may not open it; start the child with spawn or forkserver, or fork "
         "while no thread is inside a call on that store";
}

void set_next_child_fork_hook(void (*hook)()) { g_next_child_hook.store(hook); }

}  // namespace veltrane::db
