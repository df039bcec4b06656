// A fixed-size pool of configured connections to one database file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/fork_generation.h"
#include "db/connection.h"

namespace veltrane::db {

class ConnectionPool;

// A connection borrowed from the pool; it goes back when this handle goes.
// It keeps the pool (and so the database files of an in-memory store) alive.
class PooledConnection {
 public:
  PooledConnection(PooledConnection&&) noexcept = default;
  PooledConnection& operator=(PooledConnection&&) = delete;
  ~PooledConnection();

  Connection& operator*() const { return *conn_; }
  Connection* operator->() const { return conn_.get(); }
  Connection& get() const { return *conn_; }

 private:
  friend class ConnectionPool;
  PooledConnection(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Connection> conn,
                   std::chrono::steady_clock::time_point opened)
      : pool_(std::move(pool)), conn_(std::move(conn)), opened_(opened) {}

  std::shared_ptr<ConnectionPool> pool_;
  std::unique_ptr<Connection> conn_;
  std::chrono::steady_clock::time_point opened_;
};

struct PoolSettings {
  uint32_t size = 5;
  std::chrono::milliseconds connection_timeout{30000};
  std::chrono::seconds idle_timeout{600};
  std::chrono::seconds max_lifetime{1800};
};

class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
 public:
  // Opens one connection and prepares it; throws SqliteError on failure.
  using Factory = std::function<std::unique_ptr<Connection>()>;

  // Builds the pool and opens every connection, retrying opens that failed on
  // a busy or locked database with growing waits until the connection
  // time-out; fails with the "timed out waiting for connection" text when the
  // pool cannot be filled, at once when an open failed for another reason.
  // `keep_alive` is released after the connections are closed.
  static std::shared_ptr<ConnectionPool> create(Factory factory, PoolSettings settings,
                                                std::shared_ptr<void> keep_alive = nullptr);
  ~ConnectionPool();

  // Waits at most the connection time-out for a free connection (or for a
  // replacement to open, as in create). On failure throws SqliteError (busy)
  // with "timed out waiting for connection", plus ": " and the last open
  // failure when one was recorded.
  PooledConnection acquire();

  // Up to `count` connections without waiting, for helpers of one call that can do with fewer:
  // idle ones first, then new ones while the pool holds at most `extra` connections beyond its
  // size. Those extra connections stay in the pool when given back. Never throws for a busy
  // pool or a failed open: it returns what it got.
  std::vector<PooledConnection> acquire_now(uint32_t count, uint32_t extra);

  uint32_t size() const { return settings_.size; }
  // Number of connections currently idle in the pool.
  size_t idle_count() const;

  // Test seam: the idle connections count as idle for longer than the idle time-out, so the next
  // takers replace them as they would after that time.
  void age_idle_connections();

 private:
  struct Idle {
    std::unique_ptr<Connection> conn;
    std::chrono::steady_clock::time_point opened;
    std::chrono::steady_clock::time_point returned;
  };
  friend class PooledConnection;
  ConnectionPool(Factory factory, PoolSettings settings, std::shared_ptr<void> keep_alive)
      : keep_alive_(std::move(keep_alive)), factory_(std::move(factory)), settings_(settings) {}
  void give_back(std::unique_ptr<Connection> conn, std::chrono::steady_clock::time_point opened);
  // Waits, holding `lock` on return, until a connection is idle or may be opened; false once the
  // deadline passed without, or the wait was given up, which `given_up` then says (as it does
  // for open_with_retry's null).
  bool wait_until_available(std::unique_lock<std::mutex>& lock, bool& given_up,
                            std::chrono::steady_clock::time_point deadline);
  std::unique_ptr<Connection> open_with_retry(std::chrono::steady_clock::time_point deadline,
                                              bool& given_up);
  std::string timeout_text() const;

  // Declared first so that it is destroyed last, after every connection.
  std::shared_ptr<void> keep_alive_;
  Factory factory_;
  PoolSettings settings_;
  mutable std::mutex mutex_;
  // Its waiters in a forked child's copy are threads the child does not have.
  base::ForkLeaked<std::condition_variable> available_;
  std::vector<Idle> idle_;
  uint32_t missing_ = 0;  // connections that must be (re)opened by the next taker
  uint32_t extra_ = 0;    // connections opened beyond the size by acquire_now
  std::optional<std::string> last_failure_;
};

}  // namespace veltrane::db
