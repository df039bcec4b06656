// A signal that the host's main thread must handle (one with a Python-level handler: SIGINT by
// default, SIGTERM and others once the host set one) ends that thread's waits: the call fails,
// lets go of its store, and its handler runs at the call's boundary, where the handler's
// exception is what the call raises.
//
// CPython offers no way to learn, without the interpreter lock and without running a handler,
// that such a signal arrived. So while a call on the main thread waits, the C-level action of
// every signal that Python handles is chained: a small async-signal-safe function notes the
// arrival and calls Python's own C handler, which trips the Python handler as before. The
// actions are put back as the call returns. Python's handlers change only on the main thread
// (signal.signal refuses any other), and that thread is inside the call meanwhile.
#pragma once

#include "python/binding/python.h"

namespace veltrane::python {

namespace signal_watch_detail {
// Whether this thread chained the signals' actions for the call it is in.
inline thread_local bool t_watching = false;
}  // namespace signal_watch_detail

// Learns, with the interpreter lock held, which thread Python calls main and which C function
// Python installs for the signals it handles (none is known while no signal has a Python
// handler, and it is learnt again at a later call). Called as the module starts, and as a store
// or a sync runtime opens while none is known.
void learn_signal_handling();

// Begins the watch for the rest of the call, with the interpreter lock held: on the main thread,
// from its first wait on. Elsewhere, or when watching already, it does nothing.
void watch_signals();

// Whether a watched signal arrived during this thread's watch; asked without the interpreter
// lock. A wait that learns it ends as given up, and the call is marked as interrupted.
bool signal_interrupts_wait();

// Ends the watch at the call's boundary, with the interpreter lock held and no store mutex: the
// actions are put back and, when the call failed because a signal ended one of its waits, the
// handler runs now and its exception (with the call's failure as its context) replaces the
// call's. A call that completed keeps its result: the interpreter runs the handler right after.
void end_signal_watch() noexcept;

inline bool watching_signals() { return signal_watch_detail::t_watching; }

}  // namespace veltrane::python
