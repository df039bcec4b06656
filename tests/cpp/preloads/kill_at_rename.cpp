// Preloaded into a test's child process (LD_PRELOAD): the process kills itself with SIGKILL at
// a chosen system call, right after it, or right before it when VELTRANE_KILL_WHEN is "before".
// - rename: the one whose target is the path in VELTRANE_KILL_AT_RENAME, read at every call, so
//   the child arms it by setting the variable when it reaches the step under test.
// - open, write, fdatasync, link: the one named by VELTRANE_KILL_AT_CALL whose file (the path
//   opened, the file behind the descriptor, the link's source) starts with VELTRANE_KILL_AT_PATH;
//   both read once, at the first such call, since every write of the process passes here.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool before() {
  const char* when = std::getenv("VELTRANE_KILL_WHEN");
  return when != nullptr && std::strcmp(when, "before") == 0;
}

struct CallTarget {
  const char* call = std::getenv("VELTRANE_KILL_AT_CALL");
  const char* prefix = std::getenv("VELTRANE_KILL_AT_PATH");
};

const CallTarget& target() {
  static const CallTarget armed;
  return armed;
}

bool armed_for(const char* call, const char* path) {
  const CallTarget& armed = target();
  return armed.call != nullptr && armed.prefix != nullptr && path != nullptr &&
         std::strcmp(armed.call, call) == 0 &&
         std::strncmp(path, armed.prefix, std::strlen(armed.prefix)) == 0;
}

bool armed_for(const char* call, int fd) {
  const CallTarget& armed = target();
  if (armed.call == nullptr || std::strcmp(armed.call, call) != 0) return false;
  char file[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), file, sizeof file - 1);
  if (n < 0) return false;
  file[n] = '\0';
  return armed_for(call, file);
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Runs `call` with the kill placed around it as armed.
template <class Call>
auto killing(bool armed, Call call) {
  const bool early = before();
  if (armed && early) ::kill(::getpid(), SIGKILL);
  auto result = call();
  if (armed && !early) ::kill(::getpid(), SIGKILL);
  return result;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  static const auto real_rename = real<int (*)(const char*, const char*)>("rename");
  const char* target = std::getenv("VELTRANE_KILL_AT_RENAME");
  const bool armed = target != nullptr && std::strcmp(target, to) == 0;
  return killing(armed, [&] { return real_rename(from, to); });
}

extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  static const auto real_open = real<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  return killing(armed_for("open", path), [&] { return real_open(path, flags, mode); });
}

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* data,
                                                                size_t size) {
  static const auto real_write = real<ssize_t (*)(int, const void*, size_t)>("write");
  return killing(armed_for("write", fd), [&] { return real_write(fd, data, size); });
}

extern "C" __attribute__((visibility("default"))) int fdatasync(int fd) {
  static const auto real_fdatasync = real<int (*)(int)>("fdatasync");
  return killing(armed_for("fdatasync", fd), [&] { return real_fdatasync(fd); });
}

extern "C" __attribute__((visibility("default"))) int link(const char* from, const char* to) {
  static const auto real_link = real<int (*)(const char*, const char*)>("link");
  return killing(armed_for("link", from), [&] { return real_link(from, to); });
}
