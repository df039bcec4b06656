// State that several Python objects share by counted reference and that one mutex guards: the
// store behind a Commerce object and all the API objects it hands out.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace veltrane::python {

template <class State>
class SharedState {
 public:
  template <class... Args>
  static SharedState make(Args&&... args) {
    return SharedState(std::make_shared<Cell>(std::forward<Args>(args)...));
  }

  // The mutex of the state; API methods hold it around their domain work.
  std::timed_mutex& mutex() const { return cell_->mutex; }
  // The state itself, for code that holds mutex().
  State& state() const { return cell_->state; }

 private:
  struct Cell {
    template <class... Args>
    explicit Cell(Args&&... args) : state(std::forward<Args>(args)...) {}
    std::timed_mutex mutex;
    State state;
  };
  explicit SharedState(std::shared_ptr<Cell> cell) : cell_(std::move(cell)) {}

  std::shared_ptr<Cell> cell_;
};

// The native value of an API object: something that names the mutex its methods run under.
template <class A>
concept StoreBound = requires(const A& api) {
  { api.mutex() } -> std::same_as<std::timed_mutex&>;
};

// A native value whose mutex can be poisoned: once it is, calls under it are refused.
template <class A>
concept PoisonableLock = requires(const A& api) {
  { api.lock_poisoned() } -> std::same_as<bool>;
};

// A native value that may be a copy a forked child inherited: inherited_error() is then the
// text every call on it is refused with, before anything of it is touched; null otherwise.
template <class A>
concept ForkAware = requires(const A& api) {
  { api.inherited_error() } -> std::same_as<const char*>;
};

}  // namespace veltrane::python
