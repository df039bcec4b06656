#include "base/fork_held_mutex.h"

#include <pthread.h>

namespace veltrane::base {

// Every such mutex, newest first; the list's own lock is taken first at a fork, so no mutex is
// added halfway through one.
struct ForkHeldMutexes {
  std::mutex mutex;
  ForkHeldMutex* first = nullptr;

  static ForkHeldMutexes& all() {
    static ForkHeldMutexes* const list = [] {
      auto* made = new ForkHeldMutexes;
      pthread_atfork(&before_fork, &after_fork, &after_fork);
      return made;
    }();
    return *list;
  }

  // No holder takes another of them, so the order of the list is as good as any.
  static void before_fork() {
    ForkHeldMutexes& list = all();
    list.mutex.lock();
    for (ForkHeldMutex* m = list.first; m != nullptr; m = m->next_) m->mutex_.lock();
  }
  static void after_fork() {
    ForkHeldMutexes& list = all();
    for (ForkHeldMutex* m = list.first; m != nullptr; m = m->next_) m->mutex_.unlock();
    list.mutex.unlock();
  }
};

ForkHeldMutex& ForkHeldMutex::make() {
  ForkHeldMutexes& list = ForkHeldMutexes::all();
  auto* made = new ForkHeldMutex;
  std::lock_guard lock(list.mutex);
  made->next_ = list.first;
  list.first = made;
  return *made;
}

}  // namespace veltrane::base
