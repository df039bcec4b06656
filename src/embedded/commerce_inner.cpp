/*
 * Builds a store's shared state from one opened database and keeps its payment counters. The
 * database is copied into the backend and then moved into the vector handle, so both share one
 * pool.
 */
#include "embedded/commerce_inner.h"

namespace veltrane::embedded {

void CommerceMetrics::count_completed_payment(double amount) {
  if (!enabled()) return;
  completed_payments_.fetch_add(1);
  double seen = completed_payment_total_.load();
  // On failure compare_exchange_weak reloads seen with the current total, so each retry adds
  // amount to the latest value and no concurrent add is lost.
  while (!completed_payment_total_.compare_exchange_weak(seen, seen + amount)) {
  }
}

std::shared_ptr<CommerceInner> CommerceInner::open(const std::string& db_path) {
  bool memory = db_path == ":memory:";
  db::SqliteDatabase db = db::SqliteDatabase::open({db_path, memory ? 4u : 5u});
  std::optional<std::string> path;
  if (!memory) path = db_path;
  return std::shared_ptr<CommerceInner>(new CommerceInner(std::move(db), std::move(path)));
}

// backend_ is declared before vector_db_, so it is built from db before db is moved away;
// reordering those members would hand the backend a moved-from database.
CommerceInner::CommerceInner(db::SqliteDatabase db, std::optional<std::string> path)
    : backend_(db),
      metrics_(std::make_shared<CommerceMetrics>()),
      event_bus_(std::make_unique<EventBus>()),
      vector_db_(std::move(db)),
      db_path_(std::move(path)) {}

bool CommerceInner::opened_before_fork() const {
  return made_.inherited();
}

}  // namespace veltrane::embedded
