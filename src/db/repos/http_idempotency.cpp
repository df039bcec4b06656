/*
 * Keeps HTTP responses per tenant and idempotency key in SQLite so a repeated request can be
 * replayed. `lookup` first deletes the key's entry if it has expired, then reads what is left;
 * `store` inserts but never overwrites; `purge` deletes entries by age. Every SQLite failure,
 * including failing to get a pooled connection, is rethrown as a database error that carries
 * SQLite's own text.
 */
#include "db/repos/http_idempotency.h"

#include "core/errors.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

// Failures here keep the SQLite layer's text without further mapping.
[[noreturn]] void fail(const SqliteError& e) { throw core::CommerceError::database_error(e.text()); }

// Acquiring a connection fails the same way a query does, so callers only ever see CommerceError.
PooledConnection take(ConnectionPool& pool) {
  try {
    return pool.acquire();
  } catch (const SqliteError& e) {
    fail(e);
  }
}

}  // namespace

std::optional<StoredHttpResponse> HttpIdempotencyRepository::lookup(
    const std::string& tenant, const std::string& key, const base::Timestamp& expired_at) {
  PooledConnection conn = take(*pool_);
  try {
    {
      // The inner scope ends the DELETE statement before the SELECT is prepared. Because `<=` is
      // used, an entry stored exactly at `expired_at` is removed and is never returned.
      auto st = conn->prepare(
          "DELETE FROM http_idempotency_keys "
          "WHERE tenant = ?1 AND idempotency_key = ?2 AND created_at <= ?3");
      st.bind_text(1, tenant);
      st.bind_text(2, key);
      st.bind_int64(3, expired_at.unix_millis());
      st.run();
    }
    auto st = conn->prepare(
        "SELECT request_fingerprint, response_status, content_type, response_body, created_at "
        "FROM http_idempotency_keys WHERE tenant = ?1 AND idempotency_key = ?2");
    st.bind_text(1, tenant);
    st.bind_text(2, key);
    if (!st.step()) return std::nullopt;
    StoredHttpResponse r;
    r.tenant = tenant;
    r.idempotency_key = key;
    r.request_fingerprint = read_text_column(st, "request_fingerprint");
    int64_t status = read_integer_column(st, "response_status");
    // The status must fit a uint16_t. For example, a stored 70000 raises a conversion error on
    // column 1 instead of being truncated.
    if (status < 0 || status > 65535) {
      throw SqliteError::conversion(1, StoredType::Integer,
                                    "out of range integral type conversion attempted");
    }
    r.response_status = static_cast<uint16_t>(status);
    r.content_type = read_optional_text_column(st, "content_type");
    // Only a BLOB body is accepted. A TEXT or NULL body is a wrong-type error, not an empty body.
    if (st.column_type(3) != StoredType::Blob) {
      throw SqliteError::wrong_type(3, "response_body", st.column_type(3));
    }
    auto body = st.column_blob(3);
    r.response_body.assign(body.begin(), body.end());
    int64_t millis = read_integer_column(st, "created_at");
    auto at = base::Timestamp::from_unix_millis(millis);
    // from_unix_millis gives nothing for a value it cannot represent, and the raw millisecond
    // count is put in the error.
    if (!at) {
      throw core::CommerceError::database_error("http_idempotency_keys.created_at out of range: " +
                                                std::to_string(millis));
    }
    r.created_at = *at;
    return r;
  } catch (const SqliteError& e) {
    fail(e);
  }
}

bool HttpIdempotencyRepository::store(const StoredHttpResponse& r) {
  PooledConnection conn = take(*pool_);
  try {
    auto st = conn->prepare(
        "INSERT INTO http_idempotency_keys (tenant, idempotency_key, request_fingerprint, "
        "response_status, content_type, response_body, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
        "ON CONFLICT(tenant, idempotency_key) DO NOTHING");
    st.bind_text(1, r.tenant);
    st.bind_text(2, r.idempotency_key);
    st.bind_text(3, r.request_fingerprint);
    st.bind_int64(4, r.response_status);
    if (r.content_type) {
      st.bind_text(5, *r.content_type);
    } else {
      st.bind_null(5);
    }
    st.bind_blob(6, r.response_body);
    st.bind_int64(7, r.created_at.unix_millis());
    st.run();
    // changes() is 1 after an insert and 0 when ON CONFLICT skipped the row, so a duplicate
    // returns false and the first response stays.
    return conn->changes() == 1;
  } catch (const SqliteError& e) {
    fail(e);
  }
}

uint64_t HttpIdempotencyRepository::purge(const base::Timestamp& cutoff) {
  PooledConnection conn = take(*pool_);
  try {
    // The comparison is strictly before, so an entry stored exactly at `cutoff` survives here but
    // would be dropped by lookup's `<=`.
    auto st = conn->prepare("DELETE FROM http_idempotency_keys WHERE created_at < ?1");
    st.bind_int64(1, cutoff.unix_millis());
    st.run();
    return static_cast<uint64_t>(conn->changes());
  } catch (const SqliteError& e) {
    fail(e);
  }
}

}  // namespace veltrane::db
