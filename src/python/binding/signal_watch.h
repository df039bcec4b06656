// A signal that arrives while a call on the host's main thread waits is handled as Python handles
// it in its own blocking calls (PEP 475): the handler runs, and if it raises, the wait ends and
// its exception is what the call raises; if it raises nothing, the call goes on as if no signal
// had come.
//
// The handler needs the interpreter lock and must never run under a store mutex (it may use the
// store). A wait that holds none runs it in place and, unless it raised, waits on. A wait under a
// store mutex ends instead, failing as busy: the call rolls back and lets go of the store, the
// handler runs at the call's boundary and, unless it raised, the call is made again from the
// start, its waits resumed where they stood (a busy wait's time, a retrying write's attempts), so
// that it fails when it would have without the signals. It may only be made again while it has
// committed nothing (what a handler run in place committed is the handler's): a wait of a call
// that already committed goes on, and the handler runs as the call returns. A forked child that
// comes back from a handler into its parent's call leaves it at once, with what the handler
// raised there or else a fork error.
//
// CPython offers no way to learn, without the interpreter lock and without running a handler,
// that such a signal arrived. So the C-level action of every signal that has a Python handler is
// chained: a small async-signal-safe function notes the arrival and calls the action it was set
// in front of (Python's own C handler, which trips the Python handler as before, or another
// library's in front of Python's). Which signals have a Python handler is asked of Python's own
// table, never guessed from the actions found. The actions stay chained between calls, so a
// signal that lands while a call works is met by its first wait; a handler set with
// signal.signal since the last wait (which puts Python's own action back) is chained by the next.
// An action put in place of a chained one while a call waits is chained again as the wait goes
// on: after handlers ran in place (which may set handlers), between the wait's stretches (another
// thread's faulthandler.unregister, a C library putting back the action it replaced), and in the
// chained function once the action it called returned (faulthandler's with chain=True puts
// itself back each time it passed a signal on). One chained function serves each distinct action
// chained in front of, 32 in all for the process's life: an action of another library past those
// is left unchained. One that calls the action it replaced, a chained function, still has its
// signals noted and end the wait; one that reaches Python's handler some other way has its
// signals handled once the call returns. The engine's write of an action hands back what it
// replaced, and puts back at once another writer's that came since its read; one that lands
// between those two writes is lost. That can leave a chained function both in front of an action
// and saved by it as the action it calls (faulthandler's with chain=True): a cycle. The signal
// comes back round into the chained function nested on its thread's stack, whichever way the
// action passes it on, turn after turn, as fast or as slowly as the action works. A bound on the
// nesting ends it, so the stack stays whole: 8 turns within 10 ms, fewer on a small alternate
// signal stack, and 64 in progress at once whatever their pace. Its price: on one thread, for
// one signal and one action, a signal nesting past 64 deep (a sender faster than an SA_NODEFER
// action) is not passed on. It counts frames in a table of 256 for the process: where live
// threads hold them all (threads parked inside a chained action), a signal goes on without a
// frame and a cycle on it is not bounded. A frame left by jumping out (siglongjmp) counts until
// a signal of its key enters at or below it, or its thread ends: a thread that jumps out of 8
// chained functions within 10 ms, each from deeper than the last, has its 9th signal dropped,
// and one that jumps out so 64 times at any pace, its 65th.
// The signal reaches no Python handler until the host sets one again with signal.signal (after
// unregistering faulthandler, which would put back what it saved).
#pragma once

#include <cstdint>

#include "python/binding/python.h"

namespace veltrane::python {

// What a call on this thread has met of signals: one per entry point on the stack (a handler run
// in place may call the engine again), the innermost current.
class CallSignals {
 public:
  CallSignals() noexcept;
  ~CallSignals();
  CallSignals(const CallSignals&) = delete;
  CallSignals& operator=(const CallSignals&) = delete;

  // Whether the call's waits were watched: only then is there anything to settle as it returns.
  bool watched() const { return watching_; }

  enum class Outcome {
    kKeep,      // the call's own result or failure stands
    kFail,      // a handler raised: its exception is the current one, in place of the call's
    kRunAgain,  // a wait under a store mutex ended for a handler that raised nothing
  };
  // Ends the watch at the call's boundary, with the interpreter lock held and no store mutex:
  // handlers owed run now. The actions stay chained, for the signals that come between calls.
  Outcome settle() noexcept;

 private:
  friend struct SignalWatchAccess;
  CallSignals* outer_;
  uint64_t commits_at_start_;
  uint64_t arrivals_at_start_;  // the signals that had arrived, in all, as the call began
  uint64_t generation_;         // the process's fork count as the call began
  bool watching_ = false;
  bool outermost_ = false;  // the call whose watch a handler's own calls share
  bool given_up_ = false;   // a wait under a store mutex ended for the handlers to run here
  bool forked_ = false;     // a handler run in place forked, and this is the child
  bool resumes_ = false;    // made again, resuming the waits of a run given up
  bool sigint_owed_ = false;    // a Ctrl-C taken from Python before the watch, not yet handled
  PyObject* raised_ = nullptr;  // what a handler run in place raised
};

// As the module starts, with the interpreter lock held: learns which thread Python calls main,
// by Python code in which a signal handler may run, then does chain_signal_actions. False, with
// the exception set, when that code raised (a Ctrl-C that came meanwhile): the import raises it,
// and an import made again learns anew.
bool start_signal_handling();

// Chains, with the interpreter lock held, the actions of the signals that have a Python handler
// and are not chained yet. Called as the module starts, as a store or a sync runtime opens (a
// host may set its first handler after the import), and as a watch begins.
void chain_signal_actions();

// Begins the watch for the rest of the call, with the interpreter lock held: on the main thread,
// from its first wait on. Elsewhere, or when watching already, it does nothing. A Ctrl-C that
// came while the call worked counts as come during the watch.
void watch_signals();

// Whether the calling thread's wait is to end for a signal; asked without the interpreter lock,
// between stretches of a wait. Where the thread holds no store mutex and gave the interpreter
// lock up where handlers may run (InterpreterUnlocked), the handlers run here: true when one
// raised. Under a store mutex: true when the call can be made again, so that its handler runs
// at its boundary.
bool signal_interrupts_wait();

// Marks the interpreter state a stretch gave up as one where a waiting call may run signal
// handlers; null for none. Returns what it replaces.
PyThreadState* set_handler_state(PyThreadState* state) noexcept;

}  // namespace veltrane::python
