// Preloaded into a test's child process (LD_PRELOAD): the process kills itself with SIGKILL at
// the rename whose target is the path in VELTRANE_KILL_AT_RENAME, right after the rename, or
// right before it when VELTRANE_KILL_WHEN is "before". Read at every call, so the child arms it
// by setting the variable when it reaches the step under test.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  const char* target = std::getenv("VELTRANE_KILL_AT_RENAME");
  const bool armed = target != nullptr && std::strcmp(target, to) == 0;
  const char* when = std::getenv("VELTRANE_KILL_WHEN");
  const bool before = when != nullptr && std::strcmp(when, "before") == 0;
  if (armed && before) ::kill(::getpid(), SIGKILL);
  const int result = real(from, to);
  if (armed && !before) ::kill(::getpid(), SIGKILL);
  return result;
}
