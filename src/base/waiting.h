// Waiting for something another party holds: a lock of another connection or process, a pooled
// connection, a mutex of another thread, the pause before a retry. The embedding may give up, for
// the length of the wait, what the waiting thread holds and the holder may need to finish (the
// Python interpreter lock): a host thread may be the holder.
#pragma once

namespace veltrane::base {

struct WaitHooks {
  // Called on the waiting thread as a wait begins; returns what `end` needs to take it all back,
  // or null when there was nothing to give up.
  void* (*begin)() = nullptr;
  // Called on the same thread once the wait is over, with what `begin` returned. It may never
  // return (the embedding shut down meanwhile: the thread must not go on), and never throws.
  void (*end)(void*) = nullptr;
  // Whether the waiting thread is to wait no longer: the embedding shut down while it waited,
  // and it can only go back once its caller lets go of what it holds, or the embedding's caller
  // is to be interrupted (a signal its thread must handle). Null: never.
  bool (*given_up)() = nullptr;
};

// Installs the hooks every later wait calls (either null: nothing is given up). Meant to be called
// before waits begin on other threads: a wait that begins while the hooks change may pair the old
// begin with the new end.
void set_wait_hooks(WaitHooks hooks);

// Whether the calling thread is to wait no longer (the `given_up` hook): for waits that hold no
// Waiting, such as a network transfer's polling, which fails then as on a time-out.
bool wait_given_up();

// A wait, for the life of the object. Hold no lock across it that a thread holding what the hooks
// give up could ask for: the hooks take it back at the end, while such a lock is still held. Work
// inside the exit fence steps out of it for the wait (exit_fence.h): a thread whose wait ends
// once the process has begun to exit parks here for good.
class Waiting {
 public:
  Waiting();
  ~Waiting();
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

  // Whether this wait is to end now, failing as on a time-out (a busy failure), so that its
  // caller unwinds and lets go of what it holds. Asked as the wait begins and, in a long wait,
  // between short stretches of it.
  bool given_up() const;

 private:
  void (*end_)(void*) = nullptr;
  void* token_ = nullptr;
  int fenced_ = 0;
};

}  // namespace veltrane::base
