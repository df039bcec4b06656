// The process's exit, fenced off from the engine's work on other threads.
//
// exit() runs the C library's exit handlers (OpenSSL's clean-up among them) and destroys static
// objects while the process's other threads go on. Work that uses such state meanwhile, on a
// thread that no interpreter lock stops (a digest, a TLS request, a vector pass), reads freed
// memory. The fence closes as exit() begins, before any of that clean-up: it waits for the work
// inside it to stop, and no thread goes on with such work afterwards.
//
// Every stretch of engine work that runs without the interpreter lock, and every task of the
// engine's own threads, runs inside the fence. A thread inside it stops for good (parks) when it
// meets a closed fence: as it enters or leaves, at the end of a wait, or at a safe point of long
// work. Threads that are waited for by work inside the fence (the helpers of a vector pass) are
// helpers: they end instead of parking, so that the work that waits for them stops too.
//
// Why that is enough: once the handler returns, every thread that ran engine work without the
// interpreter lock has either left the fence (and parked on the way out, or left before it
// closed and reaches only the interpreter, which stops it, or its queue, whose next task parks)
// or parked inside it; a parked thread never runs again, so what the clean-up frees after the
// handler is never touched. The handler never waits for a thread that cannot stop: waits step
// out of the fence, and a lock that may be held where a thread parks (the sync runtime's) is
// taken before entering, never inside, so no thread inside waits for what a parked one holds;
// the other locks taken inside are let go of before any safe point. Threads holding the
// interpreter lock need no fence: CPython has finished by the time exit() runs, and stops every
// thread that asks for the lock.
#pragma once

namespace veltrane::base {

// Registers the handler that closes the fence as the process exits, once OpenSSL and libcurl are
// initialised (it initialises them first): exit handlers run in the reverse order of their
// registration, so their clean-ups, registered before it, run after it, and so do the
// destructors of the static objects made before it. Later calls do nothing.
void install_exit_fence();

// Called by the closing handler once the work in flight has stopped, before any library is torn
// down; `action` must not wait for other threads. At most 4 actions; false when there is no room.
bool at_exit_fence_closed(void (*action)());

// A stretch of work inside the fence, for the life of the object. Entering a closed fence parks
// the thread for good, and so does leaving a closing one: the process is exiting, and what
// follows the work (taking the interpreter lock back, the next task) must not run either. Enter
// only while holding no lock that work inside the fence may wait for.
class ExitFenced {
 public:
  ExitFenced() noexcept;
  ~ExitFenced();
  ExitFenced(const ExitFenced&) = delete;
  ExitFenced& operator=(const ExitFenced&) = delete;
};

// The fence entered by a helper thread that work inside the fence waits for. A helper never
// parks: when the fence has closed it does not enter (entered() is false, and the helper must
// return without working), and once it closes the helper ends its part at its next safe point.
class ExitFencedHelper {
 public:
  ExitFencedHelper() noexcept;
  ~ExitFencedHelper();
  ExitFencedHelper(const ExitFencedHelper&) = delete;
  ExitFencedHelper& operator=(const ExitFencedHelper&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

// Whether the fence has closed: the process is exiting.
bool exit_fence_closed() noexcept;

// A safe point of long work: once the fence has closed, a thread of work leaves it and parks here
// for good. A helper, or a thread outside the fence, returns: it must end its part at once.
void exit_point() noexcept;

// Waiting (waiting.h) steps out of the fence for the length of a wait, so that the closing never
// waits for a wait, and steps back in after it, parking when the fence has closed meanwhile.
// Helpers stay inside. Returns what step_back_into_exit_fence needs.
int step_out_of_exit_fence() noexcept;
void step_back_into_exit_fence(int stepped_out) noexcept;

}  // namespace veltrane::base
