#include "db/waiting_vfs.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>

#include "base/waiting.h"
#include "db/resumed_waits.h"

namespace veltrane::db {
namespace {

constexpr const char* kName = "veltrane-waiting";

// Every call goes to the platform's layer with its own handle, so its files and their methods are
// its own; only the sleep is bracketed.
sqlite3_vfs* g_base = nullptr;

int x_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  return g_base->xOpen(g_base, name, file, flags, out_flags);
}
int x_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  return g_base->xDelete(g_base, name, sync_dir);
}
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_base->xAccess(g_base, name, flags, out);
}
int x_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return g_base->xFullPathname(g_base, name, size, out);
}
void* x_dl_open(sqlite3_vfs*, const char* name) { return g_base->xDlOpen(g_base, name); }
void x_dl_error(sqlite3_vfs*, int size, char* out) { g_base->xDlError(g_base, size, out); }
void (*x_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return g_base->xDlSym(g_base, handle, symbol);
}
void x_dl_close(sqlite3_vfs*, void* handle) { g_base->xDlClose(g_base, handle); }
int x_randomness(sqlite3_vfs*, int size, char* out) {
  return g_base->xRandomness(g_base, size, out);
}
int x_sleep(sqlite3_vfs*, int microseconds) {
  // SQLite's busy handler counts its steps, not the time they took: steps an earlier run of the
  // call waited already pass at once, and so do those of a wait given up, so that the statement
  // fails as busy.
  const int due = detail::busy_sleep_due(microseconds);
  if (due <= 0) return 0;
  base::Waiting waiting;
  if (waiting.given_up()) {
    detail::busy_wait_given_up();
    return 0;
  }
  const auto began = std::chrono::steady_clock::now();
  g_base->xSleep(g_base, due);
  const auto passed = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - began);
  detail::busy_sleep_taken(due, static_cast<std::uint64_t>(passed.count()));
  // SQLite counts a step whole, also when a signal ended its sleep early: a step so ended for a
  // wait given up, the last one too, is where the wait was given up.
  if (passed.count() < due && waiting.given_up()) detail::busy_wait_given_up();
  return microseconds;
}
int x_current_time(sqlite3_vfs*, double* out) { return g_base->xCurrentTime(g_base, out); }
int x_get_last_error(sqlite3_vfs*, int size, char* out) {
  return g_base->xGetLastError(g_base, size, out);
}
int x_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
  return g_base->xCurrentTimeInt64(g_base, out);
}
int x_set_system_call(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
  return g_base->xSetSystemCall(g_base, name, call);
}
sqlite3_syscall_ptr x_get_system_call(sqlite3_vfs*, const char* name) {
  return g_base->xGetSystemCall(g_base, name);
}
const char* x_next_system_call(sqlite3_vfs*, const char* name) {
  return g_base->xNextSystemCall(g_base, name);
}

const char* register_vfs() {
  if (sqlite3_initialize() != SQLITE_OK) return nullptr;
  g_base = sqlite3_vfs_find(nullptr);
  if (g_base == nullptr) return nullptr;
  static sqlite3_vfs vfs{};
  vfs.iVersion = g_base->iVersion < 3 ? g_base->iVersion : 3;
  vfs.szOsFile = g_base->szOsFile;
  vfs.mxPathname = g_base->mxPathname;
  vfs.zName = kName;
  vfs.xOpen = x_open;
  vfs.xDelete = x_delete;
  vfs.xAccess = x_access;
  vfs.xFullPathname = x_full_pathname;
  vfs.xDlOpen = g_base->xDlOpen ? x_dl_open : nullptr;
  vfs.xDlError = g_base->xDlError ? x_dl_error : nullptr;
  vfs.xDlSym = g_base->xDlSym ? x_dl_sym : nullptr;
  vfs.xDlClose = g_base->xDlClose ? x_dl_close : nullptr;
  vfs.xRandomness = x_randomness;
  vfs.xSleep = x_sleep;
  vfs.xCurrentTime = x_current_time;
  vfs.xGetLastError = g_base->xGetLastError ? x_get_last_error : nullptr;
  if (vfs.iVersion >= 2) {
    vfs.xCurrentTimeInt64 = g_base->xCurrentTimeInt64 ? x_current_time_int64 : nullptr;
  }
  if (vfs.iVersion >= 3) {
    vfs.xSetSystemCall = g_base->xSetSystemCall ? x_set_system_call : nullptr;
    vfs.xGetSystemCall = g_base->xGetSystemCall ? x_get_system_call : nullptr;
    vfs.xNextSystemCall = g_base->xNextSystemCall ? x_next_system_call : nullptr;
  }
  if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) return nullptr;
  return kName;
}

}  // namespace

const char* waiting_vfs_name() {
  static const char* const name = register_vfs();
  return name;
}

}  // namespace veltrane::db
