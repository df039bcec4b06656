// The embedding store: product and customer vectors as little-endian float32 BLOBs with their
// bookkeeping rows, and the service pair (store plus embeddings client) that vector search
// builds per call.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/enums/vector_search.h"
#include "db/database.h"
#include "db/embedding_service.h"

namespace veltrane::db {

struct VectorSearchService {
  std::shared_ptr<ConnectionPool> pool;
  std::shared_ptr<const EmbeddingService> embeddings;
};

struct EmbeddingStats {
  int64_t product_count = 0;
  int64_t customer_count = 0;
  int64_t order_count = 0;
  int64_t inventory_count = 0;
  int64_t total_count = 0;
  std::string model;
  uint32_t dimensions = 0;
};

// The kinds whose vectors the engine writes.
enum class EmbeddedEntity { kProduct, kCustomer };

// Pairs the store with a client of the production endpoint (30 s time-outs); NotPermitted
// without an SQLite store. Touches neither the network nor the database.
VectorSearchService create_embedding_service(const SqliteDatabase* db, std::string api_key);
// The same with the endpoint, CA file and time-outs given.
VectorSearchService create_embedding_service(const SqliteDatabase* db, std::string api_key,
                                             EmbeddingServiceSettings settings);

// Both rows in one write transaction, replacing any earlier vector of the record.
void upsert_entity_embedding(const VectorSearchService& service, EmbeddedEntity kind,
                             const std::string& id, std::span<const float> vector,
                             const std::string& text_hash, const std::string& model);
// Removes the kind's vectors and bookkeeping rows together; the number of vectors removed.
int64_t clear_entity_embeddings(const VectorSearchService& service, core::SearchEntityType kind);
EmbeddingStats collect_embedding_stats(const VectorSearchService& service);

// The BLOB layout: 4 bytes per value, little-endian IEEE 754, nothing else.
std::vector<uint8_t> embedding_to_blob(std::span<const float> vector);
// floor(bytes / 4) values; trailing bytes ignored.
std::vector<float> embedding_from_blob(std::span<const uint8_t> blob);
// The same values written to `out`, which has room for them.
void decode_embedding(std::span<const uint8_t> blob, float* out);

}  // namespace veltrane::db
