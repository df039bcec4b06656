// Preloaded into a test's host (LD_PRELOAD): another writer of a signal's action that lands
// between a reader's look at the action and its write, every time it is armed. Once armed for a
// signal, the next write of that signal's action is preceded by the other writer's own:
//   mode 1: a function of its own (other_writer), with SA_RESTART and SIGUSR2 in its mask;
//   else:   the function that stands, changed by each bit of the mode: 2 turns SA_RESTART over,
//           4 adds SIGUSR2 to its mask, 8 turns SA_ONSTACK over (as siginterrupt, or a library
//           setting the same handler again, would).
// The writer's function counts its calls and notes whether SIGUSR2 was blocked as it ran.
#include <dlfcn.h>
#include <signal.h>

#include <atomic>

namespace {

std::atomic<int> g_number{0};
std::atomic<int> g_mode{0};
std::atomic<int> g_calls{0};
std::atomic<bool> g_masked{false};

using Real = int (*)(int, const struct sigaction*, struct sigaction*);

Real real_sigaction() {
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sigaction"));
  return real;
}

void other_writer(int, siginfo_t*, void*) {
  g_calls.fetch_add(1);
  sigset_t blocked;
  g_masked.store(pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 &&
                 sigismember(&blocked, SIGUSR2) == 1);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void veltrane_arm_sigaction_race(int number,
                                                                                   int mode) {
  g_mode.store(0);
  g_number.store(number);
  g_mode.store(mode);
}

extern "C" __attribute__((visibility("default"))) int veltrane_other_writer_calls() {
  return g_calls.load();
}

extern "C" __attribute__((visibility("default"))) int veltrane_other_writer_masked() {
  return g_masked.load() ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) void* veltrane_other_writer() {
  return reinterpret_cast<void*>(&other_writer);
}

extern "C" __attribute__((visibility("default"))) int sigaction(int number,
                                                                const struct sigaction* action,
                                                                struct sigaction* replaced) {
  if (action != nullptr && number == g_number.load()) {
    const int mode = g_mode.exchange(0);
    if (mode != 0) {
      struct sigaction other {};
      if (mode == 1) {
        other.sa_sigaction = &other_writer;
        other.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&other.sa_mask);
        sigaddset(&other.sa_mask, SIGUSR2);
      } else {
        real_sigaction()(number, nullptr, &other);
        if ((mode & 2) != 0) other.sa_flags ^= SA_RESTART;
        if ((mode & 4) != 0) sigaddset(&other.sa_mask, SIGUSR2);
        if ((mode & 8) != 0) other.sa_flags ^= SA_ONSTACK;
      }
      real_sigaction()(number, &other, nullptr);
    }
  }
  return real_sigaction()(number, action, replaced);
}
