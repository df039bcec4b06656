// The one retrying write transaction: BEGIN IMMEDIATE, run the body, commit;
// retried with back-off while another connection holds the write lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/errors.h"
#include "db/error_mapping.h"
#include "db/pool.h"
#include "db/resumed_waits.h"

namespace veltrane::db {

// Thrown by a body that must keep its writes and still fail: the transaction
// commits, then the carried error is thrown to the caller.
class CommitThenFail {
 public:
  explicit CommitThenFail(core::CommerceError error) : error_(std::move(error)) {}
  const core::CommerceError& error() const { return error_; }

 private:
  core::CommerceError error_;
};

namespace detail {

// Milliseconds to wait before retry `n` (from 1) given the current back-off;
// advances this thread's jitter state.
uint64_t retry_delay_ms(uint64_t backoff_ms, uint32_t retry);
// Sleeps the `pause_us` microseconds before attempt `retries` of a retrying write, in stretches
// short enough that a pause given up (base::Waiting::given_up) ends within one. Given up, it
// records where the write stood, what was left of the pause with it, and throws the write's busy
// failure: `failure`, or a plain busy one when the run made no attempt yet.
void pause_before_attempt(uint64_t pause_us, uint32_t retries, uint64_t backoff_ms,
                          const std::optional<SqliteError>& failure);

// Replaces the sleep between attempts, which is then never given up (tests
// observe the waits, in whole milliseconds, instead of taking them); null
// restores real sleeping.
using SleepHook = void (*)(uint64_t ms);
void set_sleep_hook(SleepHook hook);

// Foreign keys deferred for one attempt ("PRAGMA defer_foreign_keys = ON"), which SQLite ends
// with the transaction; the connection is told when the attempt is over.
class DeferredForeignKeys {
 public:
  explicit DeferredForeignKeys(Connection& conn) : conn_(conn) { conn_.defer_foreign_keys(); }
  ~DeferredForeignKeys() { conn_.end_deferred_foreign_keys(); }
  DeferredForeignKeys(const DeferredForeignKeys&) = delete;
  DeferredForeignKeys& operator=(const DeferredForeignKeys&) = delete;

 private:
  Connection& conn_;
};

// Rolls back, keeping quiet about a failure: the failure that led here is the one to report.
void rollback_quietly(Connection& conn);

}  // namespace detail

// A read transaction on one connection: the statements inside see one snapshot. Nothing is
// written inside it, so it ends with a rollback.
class ReadTransaction {
 public:
  explicit ReadTransaction(Connection& conn) : conn_(conn) { conn_.execute_batch("BEGIN"); }
  ~ReadTransaction() {
    if (conn_.in_transaction()) detail::rollback_quietly(conn_);
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  Connection& conn_;
};

inline constexpr uint32_t kMaxWriteRetries = 50;

// Runs `body(Connection&)` inside one write transaction on a pooled
// connection and returns its value. A SqliteError that is busy or locked is
// retried up to kMaxWriteRetries times after the first attempt, 51 attempts in
// all (pauses from 1 ms doubling up to 200 ms plus 0-49 ms of jitter); any
// other SqliteError is mapped to a CommerceError; a CommerceError from the
// body rolls back and propagates unchanged, and any other exception rolls
// back and becomes DatabaseError with its text.
template <class Body>
auto with_write_transaction(ConnectionPool& pool, Body&& body)
    -> std::invoke_result_t<Body&, Connection&> {
  using Result = std::invoke_result_t<Body&, Connection&>;
  const GivenUpWaits start = detail::start_retrying_write();
  uint64_t backoff = start.backoff_ms;
  uint32_t retries = start.retries;
  uint64_t pause_us = start.pause_us;
  std::optional<SqliteError> failure;
  for (;;) {
    if (pause_us > 0) detail::pause_before_attempt(pause_us, retries, backoff, failure);
    detail::begin_attempt();
    std::optional<core::CommerceError> after_commit;
    try {
      PooledConnection conn = pool.acquire();
      detail::DeferredForeignKeys deferred(*conn);
      conn->begin_immediate();
      try {
        if constexpr (std::is_void_v<Result>) {
          try {
            body(*conn);
          } catch (const CommitThenFail& f) {
            after_commit = f.error();
          }
          conn->commit();
          if (after_commit) throw *after_commit;
          return;
        } else {
          std::optional<Result> value;
          try {
            value.emplace(body(*conn));
          } catch (const CommitThenFail& f) {
            after_commit = f.error();
          }
          conn->commit();
          if (after_commit) throw *after_commit;
          return std::move(*value);
        }
      } catch (...) {
        if (conn->in_transaction()) detail::rollback_quietly(*conn);
        throw;
      }
    } catch (const SqliteError& e) {
      failure = e;
    } catch (const core::CommerceError&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      // Any other failure of the body leaves as a database error with its own text,
      // so that callers only ever see CommerceError.
      throw core::CommerceError::database_error(e.what());
    }
    if (!failure->is_busy_or_locked()) throw map_sqlite_error(*failure);
    // An attempt whose wait was given up is made again with the call, where it stood: the last
    // one too, which has not failed as busy yet.
    if (detail::attempt_given_up()) {
      detail::retrying_write_given_up(retries, backoff, 0);
      throw map_sqlite_error(*failure);
    }
    if (retries >= kMaxWriteRetries) throw map_sqlite_error(*failure);
    ++retries;
    pause_us = detail::retry_delay_ms(backoff, retries) * 1000;
    backoff = backoff * 2 >= 200 ? 200 : backoff * 2;
  }
}

}  // namespace veltrane::db
