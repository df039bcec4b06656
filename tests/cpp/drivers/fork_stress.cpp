// Forks a process again and again while its threads make and drop ":memory:" stores' folders;
// each child makes one of its own. A lock of the engine copied held into a child hangs it,
// which shows at a few in tens of thousands of forks: too slow for the tests, run by
// `make stress`. Usage: fork_stress [forks]; exits 1 when a child hung (killed after 10 s), 2
// when `forks` is not a positive whole number.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "db/database.h"

namespace {

// The whole text, as a count above zero: a run of no forks reports that no child hung, which
// proves nothing, and a word, a count cut short or one out of range is no count the caller gave.
bool read_forks(std::string_view text, int& forks) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, forks);
  return error == std::errc() && stop == end && forks > 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  int forks = 30000;
  if (argc > 2) {
    std::fprintf(stderr, "usage: fork_stress [forks]\n");
    return 2;
  }
  if (argc == 2 && !read_forks(argv[1], forks)) {
    std::fprintf(stderr,
                 "fork_stress: the number of forks must be a whole number above 0, not '%s'\n",
                 argv[1]);
    return 2;
  }
  char folder[] = "/tmp/veltrane_fork_stress_XXXXXX";
  if (mkdtemp(folder) == nullptr) return 2;
  setenv("TMPDIR", folder, 1);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      while (!stop.load()) veltrane::db::MemoryDatabaseGuard::create();
    });
  }
  int hung = 0;
  for (int n = 0; n < forks; ++n) {
    const pid_t child = fork();
    if (child == 0) {
      veltrane::db::MemoryDatabaseGuard::create();
      _exit(0);
    }
    if (child < 0) break;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ++hung;
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        break;
      }
      std::this_thread::sleep_for(100us);
    }
  }
  stop.store(true);
  for (std::thread& thread : threads) thread.join();
  std::filesystem::remove_all(folder);
  std::printf("%d forks, %d children hung\n", forks, hung);
  return hung == 0 ? 0 : 1;
}
