#include "python/binding/signal_watch.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "python/binding/errors.h"
#include "python/binding/py_ref.h"

// Alternatives weighed: PyOS_InterruptOccurred needs the interpreter lock (which a waiting call
// has given up) and knows SIGINT only; the wakeup fd (signal.set_wakeup_fd) belongs to the host,
// asyncio's loop among others, and reading it would steal its bytes. Chaining the actions keeps
// Python's handling whole: Python's C handler still trips the handler and writes the wakeup fd,
// once per signal, and the interpreter runs the handler as it would have.

namespace veltrane::python {
namespace {

using Handler = void (*)(int);

// The one C function CPython installs for every signal with a Python-level handler; null while
// none is known.
std::atomic<Handler> g_python_handler{nullptr};
// The thread Python calls main (threading.main_thread()): the only one that runs Python's signal
// handlers. In a forked child, the forking thread.
std::atomic<unsigned long> g_main_thread{0};
// A watched signal arrived since the watch began.
std::atomic<bool> g_arrived{false};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<Handler>::is_always_lock_free,
              "the chained action may touch only lock-free atomics");

// The actions the watch replaced. Only the watching thread, the main one, touches them (and a
// forked child's only thread).
struct sigaction g_replaced[NSIG];
bool g_chained[NSIG];
int g_chained_count = 0;

// A wait of this thread's call ended because a watched signal arrived.
thread_local bool t_interrupted = false;

// Runs on whichever thread the signal lands, interrupting anything: lock-free atomics only, and
// errno kept for the code it interrupted.
void chained(int number) {
  const int saved_errno = errno;
  g_arrived.store(true);
  if (Handler python = g_python_handler.load()) python(number);
  errno = saved_errno;
}

// Puts back what the watch replaced, where the action is still ours: C code of the host that set
// its own meanwhile keeps it.
void put_back() noexcept {
  for (int number = 1; number < NSIG && g_chained_count > 0; ++number) {
    if (!g_chained[number]) continue;
    g_chained[number] = false;
    --g_chained_count;
    struct sigaction now {};
    if (sigaction(number, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
        now.sa_handler == &chained) {
      sigaction(number, &g_replaced[number], nullptr);
    }
  }
}

// A fork copies the actions of a watch in progress on the parent's main thread, which the child
// does not have: they are put back, and the forking thread is the child's main one, as Python
// makes it.
void after_fork_in_child() {
  g_main_thread.store(PyThread_get_thread_ident());
  put_back();
  g_arrived.store(false);
  signal_watch_detail::t_watching = false;
  t_interrupted = false;
}

void learn_main_thread() {
  PyRef threading(PyImport_ImportModule("threading"));
  PyRef main(threading ? PyObject_CallMethod(threading.get(), "main_thread", nullptr) : nullptr);
  PyRef ident(main ? PyObject_GetAttrString(main.get(), "ident") : nullptr);
  const unsigned long id = ident ? PyLong_AsUnsignedLong(ident.get()) : 0;
  if (PyErr_Occurred()) {
    PyErr_Clear();
    return;
  }
  g_main_thread.store(id);
  pthread_atfork(nullptr, nullptr, &after_fork_in_child);
}

// Python's C handler is the action of any signal whose Python-level handler is a callable.
void learn_python_handler() {
  PyRef module(PyImport_ImportModule("_signal"));
  PyRef getsignal(module ? PyObject_GetAttrString(module.get(), "getsignal") : nullptr);
  if (!getsignal) {
    PyErr_Clear();
    return;
  }
  for (int number = 1; number < NSIG; ++number) {
    PyRef handler(PyObject_CallFunction(getsignal.get(), "i", number));
    if (!handler) {
      PyErr_Clear();  // a number the platform does not have
      continue;
    }
    if (!PyCallable_Check(handler.get())) continue;  // SIG_DFL, SIG_IGN or None
    struct sigaction action {};
    if (sigaction(number, nullptr, &action) != 0 || (action.sa_flags & SA_SIGINFO) != 0 ||
        action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN ||
        action.sa_handler == &chained) {
      continue;
    }
    g_python_handler.store(action.sa_handler);
    return;
  }
}

}  // namespace

void learn_signal_handling() {
  // The interpreter lock orders the callers; no once_flag, which a fork could copy mid-call
  // (learning calls Python, which may hand the interpreter lock to a thread that forks), leaving
  // the child's every later call waiting for good.
  static bool main_thread_learnt = false;
  if (!main_thread_learnt) {
    main_thread_learnt = true;
    learn_main_thread();
  }
  if (g_python_handler.load() == nullptr) learn_python_handler();
}

void watch_signals() {
  if (signal_watch_detail::t_watching) return;
  const Handler python = g_python_handler.load();
  if (python == nullptr || PyThread_get_thread_ident() != g_main_thread.load()) return;
  signal_watch_detail::t_watching = true;
  t_interrupted = false;
  g_arrived.store(false);
  // A signal that came before this point, while the call worked, has tripped Python's handler
  // only: the interpreter runs it as the call returns, as for any C call.
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction action {};
    if (sigaction(number, nullptr, &action) != 0 || (action.sa_flags & SA_SIGINFO) != 0 ||
        action.sa_handler != python) {
      continue;
    }
    g_replaced[number] = action;
    // The flags and the mask stay Python's: the code the signal interrupts sees what it saw.
    struct sigaction wrapped = action;
    wrapped.sa_handler = &chained;
    if (sigaction(number, &wrapped, nullptr) == 0) {
      g_chained[number] = true;
      ++g_chained_count;
    }
  }
}

bool signal_interrupts_wait() {
  if (!signal_watch_detail::t_watching || !g_arrived.load()) return false;
  t_interrupted = true;
  return true;
}

void end_signal_watch() noexcept {
  signal_watch_detail::t_watching = false;
  put_back();
  if (!t_interrupted) return;
  t_interrupted = false;
  PyObject* failure = take_current_exception();
  if (failure == nullptr) return;  // the call completed all the same
  if (PyErr_CheckSignals() < 0) {
    // The handler's exception alone, as Python's own interrupted calls raise it.
    Py_DECREF(failure);
  } else {
    restore_exception(failure);
  }
}

}  // namespace veltrane::python
