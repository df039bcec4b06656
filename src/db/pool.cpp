#include "db/pool.h"

#include <algorithm>
#include <thread>

#include "base/waiting.h"
#include "db/resumed_waits.h"

namespace veltrane::db {

using Clock = std::chrono::steady_clock;

namespace {
constexpr auto kGivenUpCheck = std::chrono::milliseconds(100);
}  // namespace

PooledConnection::~PooledConnection() {
  // A forked child's copy of the pool is not given back to: its lock may be held for good by a
  // thread the child does not have (a waiter that woke as the process forked), and the
  // connection is the parent's, never rolled back here.
  if (conn_ && pool_ && !pool_->available_.inherited()) pool_->give_back(std::move(conn_), opened_);
}

std::shared_ptr<ConnectionPool> ConnectionPool::create(Factory factory, PoolSettings settings,
                                                       std::shared_ptr<void> keep_alive) {
  settings.size = std::max<uint32_t>(settings.size, 1);
  std::shared_ptr<ConnectionPool> pool(
      new ConnectionPool(std::move(factory), settings, std::move(keep_alive)));
  auto deadline = Clock::now() + settings.connection_timeout;
  for (uint32_t i = 0; i < settings.size; ++i) {
    bool given_up = false;
    auto conn = pool->open_with_retry(deadline, given_up);
    if (!conn) throw SqliteError::sqlite(SQLITE_BUSY, pool->timeout_text());
    auto now = Clock::now();
    conn->set_idle(true);
    pool->idle_.push_back(Idle{std::move(conn), now, now});
  }
  return pool;
}

ConnectionPool::~ConnectionPool() = default;

std::string ConnectionPool::timeout_text() const {
  std::string text = "timed out waiting for connection";
  if (last_failure_) {
    text += ": ";
    text += *last_failure_;
  }
  return text;
}

std::unique_ptr<Connection> ConnectionPool::open_with_retry(Clock::time_point deadline,
                                                            bool& given_up) {
  auto wait = std::chrono::milliseconds(10);
  for (;;) {
    try {
      return factory_();
    } catch (const SqliteError& e) {
      std::lock_guard lock(mutex_);
      last_failure_ = e.text();
      // Only another holder of the file's locks can make a later try succeed: a missing
      // directory, a denied permission or a file that is no database fails at once.
      if (!e.is_busy_or_locked()) return nullptr;
    }
    auto now = Clock::now();
    if (now >= deadline) return nullptr;
    base::Waiting waiting;
    // In short stretches, so that a wait given up ends within one.
    const auto until = std::min<Clock::time_point>(now + wait, deadline);
    while (Clock::now() < until) {
      given_up = waiting.given_up();
      if (given_up) return nullptr;
      std::this_thread::sleep_for(std::min<Clock::duration>(kGivenUpCheck, until - Clock::now()));
    }
    wait = std::min(wait * 2, std::chrono::milliseconds(1000));
  }
}

PooledConnection ConnectionPool::acquire() {
  // A run of a call made again after its wait here was given up waits what was left of it.
  const Clock::time_point began =
      Clock::now() - std::chrono::microseconds(detail::take_resumed_pool_wait());
  const Clock::time_point deadline = began + settings_.connection_timeout;
  bool given_up = false;
  const auto timed_out = [&] {
    if (given_up) {
      detail::pool_wait_given_up(static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count()));
    }
    return SqliteError::sqlite(SQLITE_BUSY, timeout_text());
  };
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!wait_until_available(lock, given_up, deadline)) throw timed_out();
    auto now = Clock::now();
    if (!idle_.empty()) {
      Idle idle = std::move(idle_.back());
      idle_.pop_back();
      idle.conn->set_idle(false);
      bool expired = now - idle.returned > settings_.idle_timeout ||
                     now - idle.opened > settings_.max_lifetime;
      if (!expired) return PooledConnection(shared_from_this(), std::move(idle.conn), idle.opened);
      // Worn-out connections are replaced by the taker instead of by a
      // maintenance thread: the pool owns no threads.
      ++missing_;
      lock.unlock();
      idle.conn.reset();
      lock.lock();
      continue;
    }
    --missing_;
    lock.unlock();
    auto conn = open_with_retry(deadline, given_up);
    if (conn) return PooledConnection(shared_from_this(), std::move(conn), Clock::now());
    lock.lock();
    ++missing_;
    available_->notify_one();
    throw timed_out();
  }
}

bool ConnectionPool::wait_until_available(std::unique_lock<std::mutex>& lock, bool& given_up,
                                          Clock::time_point deadline) {
  auto available = [&] { return !idle_.empty() || missing_ > 0; };
  while (!available()) {
    if (Clock::now() >= deadline) return false;
    // The wait gives up what its holders may need to give a connection back, and takes it back
    // only after the pool's lock is released: a holder gives back under that lock.
    lock.unlock();
    {
      base::Waiting waiting;
      std::unique_lock wait_lock(mutex_);
      // In short stretches, so that a wait given up ends within one. Asked without the pool's
      // lock: a signal's handler may run there, and use the pool.
      while (!available() && Clock::now() < deadline) {
        wait_lock.unlock();
        given_up = waiting.given_up();
        wait_lock.lock();
        // A connection given back meanwhile woke no one.
        if (given_up || available()) break;
        available_->wait_until(wait_lock, std::min(deadline, Clock::now() + kGivenUpCheck));
      }
    }
    lock.lock();
    if (given_up) return false;
  }
  return true;
}

std::vector<PooledConnection> ConnectionPool::acquire_now(uint32_t count, uint32_t extra) {
  std::vector<PooledConnection> taken;
  taken.reserve(count);  // nothing given back (which locks) while the lock is held
  std::unique_lock lock(mutex_);
  const auto now = Clock::now();
  while (taken.size() < count && !idle_.empty()) {
    Idle idle = std::move(idle_.back());
    idle_.pop_back();
    idle.conn->set_idle(false);
    if (now - idle.returned > settings_.idle_timeout || now - idle.opened > settings_.max_lifetime) {
      ++missing_;  // replaced by a later taker, as in acquire
      lock.unlock();
      idle.conn.reset();
      lock.lock();
      continue;
    }
    taken.push_back(PooledConnection(shared_from_this(), std::move(idle.conn), idle.opened));
  }
  while (taken.size() < count && extra_ < extra) {
    ++extra_;
    lock.unlock();
    std::unique_ptr<Connection> conn;
    try {
      conn = factory_();
    } catch (const SqliteError&) {
    }
    lock.lock();
    if (!conn) {
      --extra_;
      break;
    }
    taken.push_back(PooledConnection(shared_from_this(), std::move(conn), Clock::now()));
  }
  return taken;
}

void ConnectionPool::give_back(std::unique_ptr<Connection> conn, Clock::time_point opened) {
  // A connection must never return inside a transaction another user would inherit.
  if (conn->in_transaction()) {
    try {
      conn->rollback();
    } catch (const SqliteError&) {
      conn.reset();
    }
  }
  {
    std::lock_guard lock(mutex_);
    if (conn) {
      conn->set_idle(true);
      idle_.push_back(Idle{std::move(conn), opened, Clock::now()});
    } else {
      ++missing_;
    }
  }
  available_->notify_one();
}

size_t ConnectionPool::idle_count() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

void ConnectionPool::age_idle_connections() {
  std::lock_guard lock(mutex_);
  const auto long_ago = Clock::now() - settings_.idle_timeout - std::chrono::seconds(1);
  for (Idle& idle : idle_) idle.returned = std::min(idle.returned, long_ago);
}

}  // namespace veltrane::db
