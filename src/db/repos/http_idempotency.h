// Stored HTTP responses for replaying a repeated request with the same
// idempotency key, across restarts and processes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "db/pool.h"

namespace veltrane::db {

struct StoredHttpResponse {
  std::string tenant;
  std::string idempotency_key;
  std::string request_fingerprint;
  uint16_t response_status = 0;
  std::optional<std::string> content_type;
  std::vector<uint8_t> response_body;
  base::Timestamp created_at;  // kept to the millisecond
};

class HttpIdempotencyRepository {
 public:
  explicit HttpIdempotencyRepository(std::shared_ptr<ConnectionPool> pool) : pool_(std::move(pool)) {}

  // Drops the entry when it was stored at or before `expired_at`, then returns
  // what remains for the tenant and key.
  std::optional<StoredHttpResponse> lookup(const std::string& tenant, const std::string& key,
                                           const base::Timestamp& expired_at);
  // True when stored; false when the tenant and key already had an entry,
  // which is never replaced.
  bool store(const StoredHttpResponse& response);
  // Removes entries stored before `cutoff`; returns how many.
  uint64_t purge(const base::Timestamp& cutoff);

 private:
  std::shared_ptr<ConnectionPool> pool_;
};

}  // namespace veltrane::db
