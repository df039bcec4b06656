#include "python/binding/signal_watch.h"

#include <pthread.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/exit_fence.h"
#include "base/fork_generation.h"
#include "db/connection.h"
#include "db/resumed_waits.h"
#include "python/binding/errors.h"
#include "python/binding/interpreter_lock.h"
#include "python/binding/py_ref.h"

// Alternatives weighed: PyOS_InterruptOccurred needs the interpreter lock (which a waiting call
// has given up) and knows SIGINT only; the wakeup fd (signal.set_wakeup_fd) belongs to the host,
// asyncio's loop among others, and reading it would steal its bytes. Chaining the actions keeps
// Python's handling whole: Python's C handler still trips the handler and writes the wakeup fd,
// once per signal, and the interpreter runs the handler as it would have.

namespace veltrane::python {
namespace {

using Handler = void (*)(int);
using InfoHandler = void (*)(int, siginfo_t*, void*);

// The thread Python calls main (threading.main_thread()): the only one that runs Python's signal
// handlers. In a forked child, the forking thread.
std::atomic<unsigned long> g_main_thread{0};
// The chained signals noted since a watch last began or handlers last ran for a call: a bit
// each (signal_bit).
std::atomic<std::uint64_t> g_arrived{0};
// How many watched signals arrived in all: a call compares it with its count at its start to
// learn whether the bits noted meanwhile are its own or older than the call.
std::atomic<std::uint64_t> g_arrivals{0};
// Each signal's latest arrival, as its place in g_arrivals: a watch keeps the bit of a signal
// noted before it only when that signal arrived since its call began. A bit kept for the arrival
// of another signal would be stale: Ctrl-C's, handled while no call ran, would end a wait that
// only the call's own Ctrl-C may end.
std::atomic<std::uint64_t> g_latest_arrival[64];
// The signals whose Python handler is known to raise (Python's own default_int_handler for
// SIGINT), learnt as the watch begins and after handlers ran: only the main thread touches it.
std::uint64_t g_known_raising = 0;

constexpr int signal_slot(int number) { return number <= 64 ? number - 1 : 63; }

constexpr std::uint64_t signal_bit(int number) { return std::uint64_t{1} << signal_slot(number); }

// Whether a call of the main thread watches already: the outermost one, whose watch a handler's
// own calls share. Only the main thread touches it (and a forked child's only thread).
bool g_watching = false;

// `_signal.getsignal` and `_signal.default_int_handler`, learnt once: a watch asks for them under
// a store mutex, where no import may run (the host's __import__ is Python code, in which a handler
// could run and the thread could wait for the interpreter lock).
PyObject* g_getsignal = nullptr;
PyObject* g_default_int_handler = nullptr;

thread_local CallSignals* t_call = nullptr;
// The interpreter state given up where a waiting call may run handlers in place.
thread_local PyThreadState* t_handler_state = nullptr;

// The action a chained one calls once it noted the arrival: the one it was set in front of,
// called as that action asked to be called (one of the two is set). Python's own C handler, on
// most signals; another library's (faulthandler's) where that one stands in front of Python's.
// Ready once set, never changed after.
struct Next {
  std::atomic<Handler> plain{nullptr};
  std::atomic<InfoHandler> with_info{nullptr};
  std::atomic<bool> ready{false};
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free &&
                  std::atomic<std::int64_t>::is_always_lock_free &&
                  std::atomic<std::size_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free &&
                  std::atomic<Handler>::is_always_lock_free &&
                  std::atomic<InfoHandler>::is_always_lock_free,
              "the chained action may touch only lock-free atomics");

// One chained function per action chained in front of, each calling its own: an action that
// saved a chained one as its previous and calls it (faulthandler's with chain=True) reaches the
// action behind that one, not the one in front of itself, unless a lost race left the same
// chained function on both sides of it (see the frames below). Set once and never changed, so
// that a signal that lands while another action is chained finds its own intact. Claimed with
// lock-free atomics alone: a slot may be claimed with the interpreter lock, by a waiting thread
// without it, or in the chained function itself. Two claimed at once for one action both call
// it, which is harmless.
constexpr std::size_t kChainSlots = 32;
Next g_next[kChainSlots];
std::atomic<std::size_t> g_slots_claimed{0};

// The signals that had a Python handler as the actions were last chained with the interpreter
// lock held: their actions are chained again, without it, when another was put in their place.
std::atomic<std::uint64_t> g_handled{0};

void chain_again_if_replaced(int number) noexcept;

// The chained functions in progress, on any thread: a frame each, keyed by its thread, signal and
// slot (frame_key), with where its thread's stack stood. An action that calls the one it replaced
// may find a chained function there that calls, through it, that same action again:
// faulthandler's with chain=True saves whatever stands as it registers, and a chained function
// that another writer's race left in place of its unregistered action (see write_in_place_of) is
// then both in front of it and behind it. However the action passes the signal on (a direct call
// with the details it was given or a copy, raise, pthread_kill, kill of its own process), the
// cycle comes back into the same chained function on the same thread for the same signal, nested
// deeper on the stack, turn after turn: within microseconds, or as slowly as the action works
// (faulthandler's dump of every thread, an action that spins). So that is what is bounded, and
// nothing is guessed from who sent the signal: a chained function that finds kMaxNesting frames
// of its own key in progress above it, each entered within the last kCycleWindow, or
// kMaxInProgress of them whatever their age, or that runs nested on the thread's alternate
// signal stack with too little of it left for another turn, passes the signal on no further
// (its arrival is still noted), and the stack stays whole. Signals that nest legitimately come
// as fast as something sends them: to a thread busy in an action that lets the signal nest
// (SA_NODEFER), a sender at 200 Hz nests hundreds deep in a few seconds, each a few milliseconds
// after the last, as in plain Python, whose stack grows by a signal frame each time until it is
// gone. Past kMaxInProgress such a sender reaches the action no more until the nesting unwinds:
// the price of a bound that holds at any pace.
struct Frame {
  std::atomic<std::uint64_t> key{0};  // 0 where free; kClaiming while its fields are written
  std::atomic<std::uintptr_t> stack{0};
  std::atomic<std::int64_t> entered{0};  // CLOCK_MONOTONIC, in nanoseconds
};
constexpr std::uint64_t kClaiming = std::uint64_t{1} << 63;
constexpr std::size_t kFrames = 256;
constexpr int kMaxNesting = 8;
constexpr std::int64_t kCycleWindow = 10'000'000;
// A few turns of faulthandler's dump each take a slow cycle's time; 64 of the deepest a turn
// takes (a signal frame and a dump) fit a default thread stack many times over.
constexpr int kMaxInProgress = 64;
Frame g_frames[kFrames];

// Async-signal-safe.
std::int64_t monotonic_now() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Async-signal-safe: a raw system call. The thread's id stands above bit 16.
std::uint64_t frame_key(int number, std::size_t slot) {
  const auto thread = static_cast<std::uint32_t>(syscall(SYS_gettid));
  return (std::uint64_t{thread} << 16) | (static_cast<std::uint64_t>(number & 0xff) << 8) | slot;
}

// What one more turn of a cycle takes of an alternate signal stack: the kernel's signal frame
// (its size depends on the processor's registers) and room for the action it calls.
// faulthandler's stack is about 18 KiB, a few such turns: a cycle can run out of it long before
// kMaxNesting.
std::uintptr_t turn_room() {
  unsigned long frame = 0;
#ifdef AT_MINSIGSTKSZ
  frame = getauxval(AT_MINSIGSTKSZ);
#endif
  // A sysconf call where the C library makes it one.
  const auto least = static_cast<unsigned long>(MINSIGSTKSZ);
  if (frame < least) frame = least;
  return frame + 8192;
}
const std::uintptr_t g_turn_room = turn_room();

// Whether a chained function nested at `stack` has room on the thread's alternate signal stack,
// if it runs on it, for the action it calls to bring the signal round once more.
bool room_for_another_turn(std::uintptr_t stack) {
  stack_t alternate{};
  if (sigaltstack(nullptr, &alternate) != 0 || (alternate.ss_flags & SS_ONSTACK) == 0) {
    return true;
  }
  const auto bottom = reinterpret_cast<std::uintptr_t>(alternate.ss_sp);
  return stack > bottom && stack - bottom >= g_turn_room;
}

// Takes back the frames of threads that have ended (asked of the kernel): a thread that left a
// chained function by siglongjmp and then ended never comes back for them. In a fork child every
// thread of the parent has ended. True when any was taken back.
bool take_back_frames_of_ended_threads() {
  const pid_t process = getpid();
  bool taken = false;
  for (Frame& frame : g_frames) {
    std::uint64_t key = frame.key.load();
    if (key == 0 || (key & kClaiming) != 0) continue;
    const auto thread = static_cast<pid_t>(key >> 16);
    if (syscall(SYS_tgkill, process, thread, 0) == 0 || errno != ESRCH) continue;
    taken = frame.key.compare_exchange_strong(key, 0) || taken;
  }
  return taken;
}

constexpr std::size_t kComesRound = kFrames;
constexpr std::size_t kNoFrame = kFrames + 1;

// The frame claimed for `key` at `stack`, kComesRound where the signal comes back round a cycle,
// or kNoFrame where every frame is taken by live threads (the signal is then passed on without
// one). Only this thread writes frames with its own key, and a signal nested in between claims
// and frees its own before this goes on.
std::size_t enter_frame(std::uint64_t key, std::uintptr_t stack) {
  const std::int64_t now = monotonic_now();
  int in_progress = 0;
  int lately = 0;
  for (Frame& frame : g_frames) {
    if (frame.key.load() != key) continue;
    // Stacks grow down: a frame still in progress stands higher than any function nested in it.
    // One at or below this point was left without returning (siglongjmp).
    if (frame.stack.load() <= stack) {
      frame.key.store(0);
    } else {
      ++in_progress;
      if (now - frame.entered.load() < kCycleWindow) ++lately;
    }
  }
  if (lately >= kMaxNesting || in_progress >= kMaxInProgress ||
      (in_progress > 0 && !room_for_another_turn(stack))) {
    return kComesRound;
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t index = 0; index < kFrames; ++index) {
      std::uint64_t free = 0;
      Frame& frame = g_frames[index];
      if (frame.key.compare_exchange_strong(free, key | kClaiming)) {
        frame.stack.store(stack);
        frame.entered.store(now);
        frame.key.store(key);
        return index;
      }
    }
    if (pass == 0 && !take_back_frames_of_ended_threads()) break;
  }
  return kNoFrame;
}

// Runs on whichever thread the signal lands, interrupting anything: lock-free atomics and
// async-signal-safe calls only, and errno kept for the code it interrupted. Where the stack
// stands is read from the function's own frame, never from a local's address: a sanitizer may
// keep locals in the heap.
template <std::size_t Slot>
void chained(int number, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  // Stamped before the bit is noted: a watch that takes the bit finds the stamp of its arrival.
  g_latest_arrival[signal_slot(number)].store(g_arrivals.fetch_add(1) + 1);
  g_arrived.fetch_or(signal_bit(number));
  const std::uint64_t key = frame_key(number, Slot);
  const std::size_t frame =
      enter_frame(key, reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
  if (frame != kComesRound) {
    errno = saved_errno;
    if (InfoHandler next = g_next[Slot].with_info.load()) {
      next(number, info, context);
    } else if (Handler plain = g_next[Slot].plain.load()) {
      plain(number);
    }
    // Unless a signal nested here took it back as left (on another stack, which may stand
    // higher) and another frame claimed it since.
    std::uint64_t mine = key;
    if (frame < kFrames) g_frames[frame].key.compare_exchange_strong(mine, 0);
  }
  // The action called may have put itself back in place of this one (faulthandler's with
  // chain=True does each time it passed a signal on): the next arrival would go unnoted.
  if ((g_handled.load() & signal_bit(number)) != 0) chain_again_if_replaced(number);
  errno = saved_errno;
}

template <std::size_t... Slot>
constexpr std::array<InfoHandler, kChainSlots> chained_functions(std::index_sequence<Slot...>) {
  return {&chained<Slot>...};
}
constexpr std::array<InfoHandler, kChainSlots> kChained =
    chained_functions(std::make_index_sequence<kChainSlots>{});

bool is_chained(const struct sigaction& action) {
  if ((action.sa_flags & SA_SIGINFO) == 0) return false;
  for (InfoHandler function : kChained) {
    if (action.sa_sigaction == function) return true;
  }
  return false;
}

// The chained function that calls `action`; null when every one is taken by others.
// Async-signal-safe.
InfoHandler chained_in_front_of(const struct sigaction& action) noexcept {
  const bool takes_info = (action.sa_flags & SA_SIGINFO) != 0;
  for (std::size_t slot = 0; slot < kChainSlots; ++slot) {
    const Next& next = g_next[slot];
    if (next.ready.load() && (takes_info ? next.with_info.load() == action.sa_sigaction
                                         : next.plain.load() == action.sa_handler)) {
      return kChained[slot];
    }
  }
  std::size_t slot = g_slots_claimed.load();
  do {
    if (slot == kChainSlots) return nullptr;
  } while (!g_slots_claimed.compare_exchange_weak(slot, slot + 1));
  Next& next = g_next[slot];
  if (takes_info) {
    next.with_info.store(action.sa_sigaction);
  } else {
    next.plain.store(action.sa_handler);
  }
  next.ready.store(true);
  return kChained[slot];
}

// Whether two actions read of one signal are the same as far as their writers set them: function,
// flags and mask.
bool same_action(const struct sigaction& one, const struct sigaction& other) {
  constexpr int kSettable = SA_SIGINFO | SA_RESTART | SA_NODEFER | SA_ONSTACK | SA_RESETHAND |
                            SA_NOCLDSTOP | SA_NOCLDWAIT;
  if (one.sa_handler != other.sa_handler ||
      (one.sa_flags & kSettable) != (other.sa_flags & kSettable)) {
    return false;
  }
  for (int number = 1; number < NSIG; ++number) {
    if (sigismember(&one.sa_mask, number) != sigismember(&other.sa_mask, number)) return false;
  }
  return true;
}

// Writes `wanted` as the action of `number` in place of `expected`, read of it just before. The
// write hands back, in the same step, what it replaced: where that is another writer's action,
// set since the read, it is put back at once, and so on for a writer that came in between again
// (a few times at most). Another writer loses its action only to one that lands between two of
// these adjacent writes. False where `wanted` was taken back so: the caller reads again.
// Async-signal-safe.
bool write_in_place_of(int number, struct sigaction expected, struct sigaction wanted) {
  for (int tries = 0; tries < 4; ++tries) {
    struct sigaction replaced {};
    if (sigaction(number, &wanted, &replaced) != 0 || same_action(replaced, expected)) {
      return tries == 0;
    }
    expected = wanted;
    wanted = replaced;
  }
  return false;
}

bool is_function(const struct sigaction& action) {
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

// Reads the action of `number` as libc's sigaction reads it, from the kernel itself where its
// layout is known: a sanitizer's runtime that stands in front of libc may misreport it (g++ 16's
// ASan reads SIGRTMAX's as SIG_DFL whatever it is), leaving a Python handler there unchained.
// Only the read: writes go through libc, which sets the restorer and refuses its own signals,
// and hand back what they replaced truly. Async-signal-safe.
bool read_action(int number, struct sigaction& action) noexcept {
#if defined(__linux__) && defined(__x86_64__)
  struct KernelAction {
    Handler handler;
    unsigned long flags;
    void (*restorer)();
    std::uint64_t mask;  // the kernel's sigset: 64 signals, the size it requires
  } kernel{};
  static_assert(sizeof(KernelAction) == 32, "x86_64's kernel sigaction");
  if (syscall(SYS_rt_sigaction, number, nullptr, &kernel, sizeof kernel.mask) != 0) return false;
  action = {};
  action.sa_handler = kernel.handler;
  action.sa_flags = static_cast<int>(kernel.flags);
  action.sa_restorer = kernel.restorer;
  std::memcpy(&action.sa_mask, &kernel.mask, sizeof kernel.mask);
  return true;
#else
  return sigaction(number, nullptr, &action) == 0;
#endif
}

// Sets a chained function in front of `action`, the action of `number` just read, unless it is
// the default or ignoring (no function to call). The flags and the mask stay the action's
// (SA_SIGINFO added, to pass on what an action that asks for it is given): the code the signal
// interrupts sees what it saw. False where another writer's action came in between: the caller
// reads again. Async-signal-safe.
bool chain_action(int number, const struct sigaction& action) noexcept {
  if (!is_function(action) || is_chained(action)) return true;
  InfoHandler in_front = chained_in_front_of(action);
  if (in_front == nullptr) return true;
  struct sigaction with_ours = action;
  with_ours.sa_sigaction = in_front;
  with_ours.sa_flags |= SA_SIGINFO;
  return write_in_place_of(number, action, with_ours);
}

void chain_again_if_replaced(int number) noexcept {
  for (int tries = 0; tries < 4; ++tries) {
    struct sigaction action {};
    if (!read_action(number, action) || chain_action(number, action)) return;
  }
}

// The signals of g_handled whose chained action another was put in place of since: by another
// thread (faulthandler.unregister, a C library putting back what it replaced), or by an action
// the chained one called. Without the interpreter lock, between the stretches of a wait.
void chain_again_those_replaced() noexcept {
  std::uint64_t handled = g_handled.load();
  while (handled != 0) {
    const int slot = __builtin_ctzll(handled);
    handled &= handled - 1;
    chain_again_if_replaced(slot + 1);
  }
}

// The host's Python-level handler of `number`, as Python's table holds it: a new reference, or
// null with an exception set for a number the platform does not have. Asked with no argument
// tuple (getsignal takes one argument, and small ints are cached): a watch asks under a store
// mutex, where an allocation could start a collection whose finalizers run Python code.
PyObject* python_handler_of(int number) {
  PyRef argument(PyLong_FromLong(number));
  return argument ? PyObject_CallOneArg(g_getsignal, argument.get()) : nullptr;
}

// Whether Python has a handler of the host's for `number` (a callable; not SIG_DFL, SIG_IGN, or
// None for an action Python did not set). Asks Python's own table, which no other library's
// action can change: what the action of a signal is says nothing certain of whose it is.
bool python_handles(int number) {
  PyRef handler(python_handler_of(number));
  if (!handler) {
    PyErr_Clear();  // a number the platform does not have
    return false;
  }
  return PyCallable_Check(handler.get()) != 0;
}

}  // namespace

// Chains, with the interpreter lock held, the action of every signal that has a Python handler:
// Python's own C handler, or another library's action in front of it. The actions stay chained
// between calls, so that a signal that lands while a call works is noted too; a handler the host
// set since (signal.signal puts Python's action back), or an action another library set since,
// is chained by the next watch, or as the wait it came in goes on.
void chain_signal_actions() {
  if (g_getsignal == nullptr) return;
  std::uint64_t handled = 0;
  for (int number = 1; number < NSIG && number <= 64; ++number) {
    struct sigaction action {};
    if (!read_action(number, action) || !is_function(action) ||
        !python_handles(number)) {
      continue;
    }
    handled |= signal_bit(number);
    if (!chain_action(number, action)) chain_again_if_replaced(number);
  }
  g_handled.store(handled);
}

namespace {

// A fork copies the watch of a call in progress on the parent's main thread, which the child
// does not have: the forking thread is the child's main one, as Python makes it, and watches
// nothing yet. The chained actions are the child's as well.
void after_fork_in_child() {
  g_main_thread.store(PyThread_get_thread_ident());
  g_watching = false;
  g_arrived.store(0);
  // The frames of the parent's threads, which the child does not have.
  for (Frame& frame : g_frames) frame.key.store(0);
}

// False with the exception set when the Python code it runs raised.
bool learn_main_thread() {
  PyRef threading(PyImport_ImportModule("threading"));
  PyRef main(threading ? PyObject_CallMethod(threading.get(), "main_thread", nullptr) : nullptr);
  PyRef ident(main ? PyObject_GetAttrString(main.get(), "ident") : nullptr);
  const unsigned long id = ident ? PyLong_AsUnsignedLong(ident.get()) : 0;
  if (PyErr_Occurred()) return false;
  g_main_thread.store(id);
  return true;
}

// False with the exception set when the import raised.
bool learn_signal_module() {
  PyRef module(PyImport_ImportModule("_signal"));
  PyRef getsignal(module ? PyObject_GetAttrString(module.get(), "getsignal") : nullptr);
  PyRef raising(module ? PyObject_GetAttrString(module.get(), "default_int_handler") : nullptr);
  if (!getsignal || !raising) return false;
  g_getsignal = getsignal.release();
  g_default_int_handler = raising.release();
  return true;
}

}  // namespace

bool start_signal_handling() {
  // The interpreter lock orders the callers; no once_flag, which a fork could copy mid-call
  // (learning calls Python, which may hand the interpreter lock to a thread that forks), leaving
  // the child's every later call waiting for good. Learnt only once it all succeeded: a handler
  // that raised in that Python code (Ctrl-C) fails the import, and the next import learns anew.
  static bool learnt = false;
  if (!learnt) {
    if (!learn_main_thread() || !learn_signal_module()) return false;
    pthread_atfork(nullptr, nullptr, &after_fork_in_child);
    learnt = true;
  }
  chain_signal_actions();
  return true;
}

namespace {

// Whether SIGINT's Python handler is tripped, taking the trip: asked as a watch begins, for a
// Ctrl-C that came while the call worked. It is owed then, and run where the call's handlers run;
// tripping it anew instead would write the host's wakeup fd a second time for one signal.
bool take_tripped_sigint() {
  return PyOS_InterruptOccurred() != 0;
}

// The interpreter lock is this thread's now.
bool holds_interpreter() {
#if PY_VERSION_HEX >= 0x030D0000
  return PyThreadState_GetUnchecked() != nullptr;
#else
  // Up to 3.11 the current state is the process's, whichever thread holds the lock.
  PyThreadState* current = _PyThreadState_UncheckedGet();
  return current != nullptr && current == PyGILState_GetThisThreadState();
#endif
}

// Learns g_known_raising, with the interpreter lock held.
void learn_known_raising() {
  g_known_raising = 0;
  if (g_getsignal == nullptr) return;
  PyRef handler(python_handler_of(SIGINT));
  if (handler && handler.get() == g_default_int_handler) g_known_raising = signal_bit(SIGINT);
  if (PyErr_Occurred()) PyErr_Clear();
}

// SIGINT's Python handler, called as the interpreter calls it; -1 with an exception set when it
// raised.
int run_owed_sigint() {
  if (g_getsignal == nullptr) return 0;
  PyRef handler(python_handler_of(SIGINT));
  if (!handler) return -1;
  if (!PyCallable_Check(handler.get())) return 0;  // set to SIG_IGN or SIG_DFL since
  PyObject* frame = reinterpret_cast<PyObject*>(PyEval_GetFrame());
  PyRef result(PyObject_CallFunction(handler.get(), "iO", SIGINT, frame ? frame : Py_None));
  return result ? 0 : -1;
}

}  // namespace

// What a child raises that a signal handler forked while its parent's call waited: the call is
// the parent's, and the child leaves it touching nothing the parent uses.
constexpr const char* kForkedInHandler =
    "Fork error: a signal handler forked this process while the call waited: the call goes on "
    "in the process that made it";

struct SignalWatchAccess {
  // With the interpreter lock held: true when the call is to end, a handler having raised (its
  // exception kept for the call's boundary) or forked this process.
  static bool run_in_place(CallSignals& call) {
    g_arrived.store(0);
    // Within the handler only its own calls' waits may run handlers, not the engine's work that
    // it causes (a store's release).
    PyThreadState* const granted = set_handler_state(nullptr);
    const std::uint64_t commits_before = db::commits_on_this_thread();
    // The handler's own calls wait and retry afresh, leaving the call's resumed waits alone.
    const db::WaitsSetAside waits = db::set_aside_waits();
    const int handled = run_handlers(call);
    db::restore_waits(waits);
    // What the handler committed is its own: the call may still be made again.
    call.commits_at_start_ += db::commits_on_this_thread() - commits_before;
    set_handler_state(granted);
    if (base::fork_generation() != call.generation_) {
      // A child back in its parent's call leaves it now: with what the handler raised (the
      // child's own sys.exit, say), as Python's own waits would, else with the fork error.
      if (handled < 0) call.raised_ = take_current_exception();
      call.forked_ = true;
      db::refuse_commits_on_this_thread(true);
      return true;
    }
    if (handled < 0) {
      call.raised_ = take_current_exception();
      // The call unwinds: what it committed on the way would stand although it fails.
      db::refuse_commits_on_this_thread(true);
    }
    // A handler may have set another (signal.signal puts Python's own action back, unchained)
    // or changed which signals have one: the rest of the wait meets their signals too.
    learn_known_raising();
    chain_signal_actions();
    return call.raised_ != nullptr;
  }

  static int run_handlers(CallSignals& call) {
    if (call.sigint_owed_) {
      call.sigint_owed_ = false;
      if (run_owed_sigint() < 0) return -1;
    }
    return PyErr_CheckSignals();
  }

  static void watch(CallSignals& call) {
    if (call.watching_) return;
    if (PyThread_get_thread_ident() != g_main_thread.load()) return;
    call.watching_ = true;
    call.given_up_ = false;
    // A handler run in place may call the engine: that call shares the watch of the call it
    // interrupted.
    if (g_watching) return;
    g_watching = true;
    call.outermost_ = true;
    // The bits noted before this call began are of signals whose handlers ran already; those
    // noted since are the call's own, met by this first wait.
    const std::uint64_t noted = g_arrived.exchange(0);
    std::uint64_t own = 0;
    for (int slot = 0; slot < 64; ++slot) {
      const std::uint64_t bit = std::uint64_t{1} << slot;
      if ((noted & bit) != 0 && g_latest_arrival[slot].load() > call.arrivals_at_start_) {
        own |= bit;
      }
    }
    if (own != 0) g_arrived.fetch_or(own);
    learn_known_raising();
    chain_signal_actions();
    // Without a chained action (a handler set since the last watch) a Ctrl-C that came while the
    // call worked has tripped Python's handler only; it ends the wait all the same.
    if (take_tripped_sigint()) {
      call.sigint_owed_ = true;
      g_arrived.fetch_or(signal_bit(SIGINT));
    }
  }

  static bool interrupts(CallSignals& call) {
    if (!call.watching_) return false;
    if (call.raised_ != nullptr || call.given_up_ || call.forked_) return true;  // unwinding
    chain_again_those_replaced();
    const std::uint64_t arrived = g_arrived.load();
    if (arrived == 0) return false;
    if (!holding_store_mutex()) {
      if (holds_interpreter()) return run_in_place(call);
      if (PyThreadState* state = t_handler_state) {
        // The interpreter lock is taken back for the handlers and given up again as it was, out
        // of the exit fence meanwhile: the handler is Python's work, not the engine's.
        const int fenced = base::step_out_of_exit_fence();
        take_back_interpreter(state);
        const bool ends = run_in_place(call);
        PyEval_SaveThread();
        base::step_back_into_exit_fence(fenced);
        return ends;
      }
    }
    // Under a store mutex the handler cannot run: the wait ends so that the call lets go of the
    // store and can be made again, resuming its waits where they stood (db::GivenUpWaits). A
    // call that committed already cannot, as a second run would commit that twice: its wait goes
    // on, unless a handler known to raise is due (Ctrl-C's).
    if ((arrived & g_known_raising) == 0 &&
        db::commits_on_this_thread() != call.commits_at_start_) {
      return false;
    }
    call.given_up_ = true;
    // Until the boundary: a later step that needs no wait (the next item of a batch whose items
    // commit one by one) would otherwise commit, and the call could not be made again.
    db::refuse_commits_on_this_thread(true);
    return true;
  }

  static CallSignals::Outcome settle(CallSignals& call) noexcept {
    call.watching_ = false;
    // Taken before any handler runs, whose own calls wait and retry.
    const db::GivenUpWaits waited = db::take_given_up_waits();
    // Handlers run from here on, and the call may be made again: both commit as usual.
    if (call.given_up_ || call.raised_ != nullptr || call.forked_) {
      db::refuse_commits_on_this_thread(false);
    }
    if (call.outermost_) {
      call.outermost_ = false;
      g_watching = false;
    }
    if (call.forked_ && call.raised_ == nullptr) {
      Py_XDECREF(take_current_exception());
      PyErr_SetString(PyExc_RuntimeError, kForkedInHandler);
      return CallSignals::Outcome::kFail;
    }
    if (call.raised_ != nullptr) {
      // The handler's exception alone, as Python's own interrupted calls raise it.
      PyObject* raised = call.raised_;
      call.raised_ = nullptr;
      Py_XDECREF(take_current_exception());
      restore_exception(raised);
      return CallSignals::Outcome::kFail;
    }
    const bool given_up = call.given_up_;
    call.given_up_ = false;
    if (!given_up && !call.sigint_owed_) return CallSignals::Outcome::kKeep;
    const bool again = given_up && db::commits_on_this_thread() == call.commits_at_start_;
    // The handlers run now, ahead of the interpreter's own check after the call: what arrived is
    // handled, and what arrives from here on is the next run's.
    const std::uint64_t arrivals = g_arrivals.load();
    g_arrived.store(0);
    PyObject* failure = take_current_exception();
    if (run_handlers(call) < 0) {
      Py_XDECREF(failure);
      return CallSignals::Outcome::kFail;
    }
    if (again) {
      Py_XDECREF(failure);
      db::resume_waits(waited);
      call.resumes_ = true;
      call.commits_at_start_ = db::commits_on_this_thread();
      call.arrivals_at_start_ = arrivals;
      return CallSignals::Outcome::kRunAgain;
    }
    restore_exception(failure);
    return CallSignals::Outcome::kKeep;
  }
};

CallSignals::CallSignals() noexcept
    : outer_(t_call),
      commits_at_start_(db::commits_on_this_thread()),
      arrivals_at_start_(g_arrivals.load(std::memory_order_relaxed)),
      generation_(base::fork_generation()) {
  t_call = this;
}

CallSignals::~CallSignals() {
  // A run made again that met no wait leaves nothing resumed to a later call.
  if (resumes_) db::resume_waits(db::GivenUpWaits{});
  Py_XDECREF(raised_);
  t_call = outer_;
}

CallSignals::Outcome CallSignals::settle() noexcept {
  return SignalWatchAccess::settle(*this);
}

void watch_signals() {
  if (CallSignals* call = t_call) SignalWatchAccess::watch(*call);
}

bool signal_interrupts_wait() {
  CallSignals* call = t_call;
  return call != nullptr && SignalWatchAccess::interrupts(*call);
}

PyThreadState* set_handler_state(PyThreadState* state) noexcept {
  PyThreadState* replaced = t_handler_state;
  t_handler_state = state;
  return replaced;
}

}  // namespace veltrane::python
