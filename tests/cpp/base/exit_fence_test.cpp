#include "base/exit_fence.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/hash.h"
#include "base/http.h"
#include "base/waiting.h"
#include "fakes/silent_listener.h"

namespace veltrane::base {
namespace {

// Each case runs in forked processes that install the fence, start threads and exit while they
// run. A process that crashes, or hangs past its alarm, fails the case.
constexpr unsigned kDeadlineSeconds = 60;
constexpr int kFailed = 3;

// The statuses of `runs` processes that each run `body` and then exit(0), at most 8 at a time;
// `before_fence`, when given, runs before the fence is installed (an exit handler it registers
// runs after the fence has closed).
std::vector<int> exit_statuses(int runs, const std::function<void()>& body,
                               const std::function<void()>& before_fence = nullptr) {
  std::vector<int> statuses;
  for (int started = 0; started < runs;) {
    std::vector<pid_t> children;
    for (; started < runs && children.size() < 8; ++started) {
      const pid_t pid = fork();
      if (pid == 0) {
        alarm(kDeadlineSeconds);
        if (before_fence) before_fence();
        install_exit_fence();
        body();
        exit(0);
      }
      if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        break;
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      statuses.push_back(status);
    }
  }
  return statuses;
}

void expect_clean_exits(const std::vector<int>& statuses) {
  for (std::size_t n = 0; n < statuses.size(); ++n) {
    const int s = statuses[n];
    EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0)
        << "process " << n << ": "
        << (WIFSIGNALED(s) ? "signal " + std::to_string(WTERMSIG(s))
                           : "status " + std::to_string(WEXITSTATUS(s)));
  }
}

// Threads that hash in stretches of fenced work for as long as the process runs.
void start_hashing(int threads) {
  for (int t = 0; t < threads; ++t) {
    std::thread([] {
      const std::string text(256, 'x');
      for (;;) {
        ExitFenced fenced;
        for (int n = 0; n < 64; ++n) sha256(text);
      }
    }).detach();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(ExitFence, AProcessExitsCleanlyWhileThreadsHash) {
  // Without the fence, OpenSSL's clean-up runs under the digests: a crash in most runs.
  expect_clean_exits(exit_statuses(40, [] { start_hashing(4); }));
}

TEST(ExitFence, AWaitInsideTheFenceDoesNotHoldTheExit) {
  expect_clean_exits(exit_statuses(4, [] {
    std::atomic<bool> waiting{false};
    std::thread([&] {
      ExitFenced fenced;
      Waiting wait;
      waiting = true;
      pause();  // never ends by itself
    }).detach();
    while (!waiting) std::this_thread::yield();
  }));
}

TEST(ExitFence, HelpersEndSoThatTheWorkWaitingForThemStops) {
  expect_clean_exits(exit_statuses(4, [] {
    std::atomic<int> running{0};
    std::thread([&] {
      ExitFenced fenced;
      std::vector<std::thread> helpers;
      for (int h = 0; h < 3; ++h) {
        helpers.emplace_back([&] {
          ExitFencedHelper helper;
          if (!helper.entered()) return;
          ++running;
          while (!exit_fence_closed()) sha256("part");
          exit_point();  // a vector pass's safe point: a helper returns from it, never parks
        });
      }
      for (std::thread& helper : helpers) helper.join();
      exit_point();
      _exit(kFailed);  // the work went on past its safe point
    }).detach();
    while (running < 3) std::this_thread::yield();
  }));
}

int g_wait_pipe[2];

// Registered before the fence, so it runs once the fence has closed and the work has stopped:
// it ends the wait, then gives a thread that went on past it the time to say so.
void end_the_wait_after_closing() {
  (void)!write(g_wait_pipe[1], "x", 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

TEST(ExitFence, AWaitEndingAfterTheFenceClosedParksItsThread) {
  const auto register_the_end = [] {
    if (pipe(g_wait_pipe) != 0) _exit(kFailed);
    atexit(&end_the_wait_after_closing);
  };
  expect_clean_exits(exit_statuses(4, [] {
    std::atomic<bool> waiting{false};
    std::thread([&] {
      ExitFenced fenced;
      {
        Waiting wait;
        waiting = true;
        char byte;
        (void)!read(g_wait_pipe[0], &byte, 1);
      }
      _exit(kFailed);  // engine work under the libraries' clean-up
    }).detach();
    while (!waiting) std::this_thread::yield();
  }, register_the_end));
}

TEST(ExitFence, AHelpersRequestEndsAsTheFenceCloses) {
  // Never answered: only the fence can end the request before its limit, long past the alarm.
  const testing::SilentListener server;
  expect_clean_exits(exit_statuses(2, [&] {
    std::atomic<bool> sending{false};
    std::thread([&] {
      ExitFenced fenced;
      std::thread helper([&] {
        ExitFencedHelper helper;
        if (!helper.entered()) return;
        http::Request request;
        request.url = server.url("http", "/");
        request.timeout = std::chrono::minutes(5);
        sending = true;
        try {
          http::send(request);
        } catch (const http::HttpError& e) {
          // A helper does not park: its request fails, so that the work waiting for it stops.
          if (std::string(e.what()) == "request failed: the process is exiting") return;
        }
        _exit(kFailed);
      });
      helper.join();
      exit_point();
      _exit(kFailed);
    }).detach();
    while (!sending) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the request is under way
  }));
}

int g_fork_pipe[2];

TEST(ExitFence, AForkedChildDoesNotWaitForItsParentsWork) {
  expect_clean_exits(exit_statuses(2, [] {
    ASSERT_EQ(pipe(g_fork_pipe), 0);
    std::atomic<bool> inside{false};
    std::thread([&] {
      ExitFenced fenced;  // without a safe point: only the end of the stretch leaves it
      inside = true;
      char byte;
      (void)!read(g_fork_pipe[0], &byte, 1);
    }).detach();
    while (!inside) std::this_thread::yield();
    const pid_t child = fork();
    if (child == 0) {
      alarm(kDeadlineSeconds);  // a child's alarm is its own
      exit(0);                  // the thread inside the fence is not the child's
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) _exit(kFailed);
    (void)!write(g_fork_pipe[1], "x", 1);  // the parent's own work ends, and so it can exit
  }));
}

std::atomic<bool> g_action_ran{false};

// Registered before the fence, so it runs after the fence closed.
void check_after_closing() {
  ExitFencedHelper late;
  const bool ok = exit_fence_closed() && !late.entered() && g_action_ran;
  _exit(ok ? 0 : kFailed);
}

TEST(ExitFence, ClosesBeforeEarlierExitHandlersAndRunsItsActions) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(kDeadlineSeconds);
    atexit(&check_after_closing);
    install_exit_fence();
    at_exit_fence_closed([] { g_action_ran = true; });
    if (exit_fence_closed()) _exit(kFailed);
    ExitFencedHelper early;
    if (!early.entered()) _exit(kFailed);
    exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  expect_clean_exits({status});
}

}  // namespace
}  // namespace veltrane::base
