// The native value of Commerce and of every API object: one counted handle on
// the shared state of an open store.
#pragma once

#include <memory>
#include <mutex>

#include "embedded/commerce_inner.h"

namespace veltrane::python {

class StoreRef {
 public:
  StoreRef() = default;
  explicit StoreRef(std::shared_ptr<embedded::CommerceInner> inner) : inner_(std::move(inner)) {}
  StoreRef(const StoreRef&) = default;
  StoreRef& operator=(const StoreRef&) = default;
  ~StoreRef();

  // The store's one lock; the call frame holds it around the domain work.
  std::timed_mutex& mutex() const { return inner_->mutex(); }
  bool lock_poisoned() const { return inner_->lock_poisoned(); }
  // Set when this process is a forked child and the store was opened before the fork.
  const char* inherited_error() const;
  embedded::CommerceInner& store() const { return *inner_; }

 private:
  std::shared_ptr<embedded::CommerceInner> inner_;
};

}  // namespace veltrane::python
