// The shared state of one open store. Every API object of a store holds a
// counted handle on the same CommerceInner; domain calls take its mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/fork_generation.h"
#include "db/backend.h"
#include "db/database.h"
#include "embedded/events/event_bus.h"

namespace veltrane::embedded {

// Business counters of one store. Domain methods add to them while counting
// is enabled; nothing in the module reads them.
class CommerceMetrics {
 public:
  void count_completed_payment(double amount);
  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }
  uint64_t completed_payments() const { return completed_payments_.load(); }
  double completed_payment_total() const { return completed_payment_total_.load(); }

 private:
  std::atomic<bool> enabled_{true};
  std::atomic<uint64_t> completed_payments_{0};
  std::atomic<double> completed_payment_total_{0.0};
};

class CommerceInner {
 public:
  // Opens the store: ":memory:" exactly gives a private temporary store of at
  // most 4 connections; any other text is a file path with at most 5.
  // Throws CommerceError when the store cannot be opened.
  static std::shared_ptr<CommerceInner> open(const std::string& db_path);

  // The one lock of the store: held for the whole of a domain call.
  std::timed_mutex& mutex() { return mutex_; }
  // Set when a call ends abnormally while holding the lock; every later call is refused.
  // Engine failures travel as values and never get here, so only a test probe sets it.
  bool lock_poisoned() const { return lock_poisoned_.load(std::memory_order_relaxed); }
  void poison_lock() { lock_poisoned_.store(true, std::memory_order_relaxed); }

  const db::DatabaseBackend& backend() const { return backend_; }
  CommerceMetrics& metrics() { return *metrics_; }
  EventBus& event_bus() { return *event_bus_; }
  // A second handle on the same open database (one pool), for vector search.
  const std::optional<db::SqliteDatabase>& vector_db() const { return vector_db_; }
  // Whether this process forked since the store was opened (a child's inherited copy).
  bool opened_before_fork() const;
  // The path as given; absent for ":memory:".
  const std::optional<std::string>& db_path() const { return db_path_; }

 private:
  CommerceInner(db::SqliteDatabase db, std::optional<std::string> path);

  std::timed_mutex mutex_;
  std::atomic<bool> lock_poisoned_{false};
  base::ForkStamp made_;
  // Released in this order when the last holder goes.
  db::DatabaseBackend backend_;
  std::shared_ptr<CommerceMetrics> metrics_;
  std::unique_ptr<EventBus> event_bus_;
  std::optional<db::SqliteDatabase> vector_db_;
  std::optional<std::string> db_path_;
};

}  // namespace veltrane::embedded
