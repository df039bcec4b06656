/*
 * Keeps entity vectors in one table per kind, plus shared rows in embedding_metadata, and maps
 * each kind to its table and id column through kKinds. Vectors are written through
 * embedding_to_blob and read through decode_embedding, so stored bytes have the same order on any
 * host. Writers change a kind's vector rows and metadata rows together inside one write
 * transaction. collect_embedding_stats counts the metadata rows and infers dimensions from stored
 * BLOB lengths.
 */
#include "db/repos/embeddings.h"

#include <bit>
#include <cstring>

#include "base/clock.h"
#include "core/enums/enum_text.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

// One row of kKinds: the search kind, its vector table and the column that holds the record id.
// SQL here builds table names only from these constants.
struct KindTables {
  core::SearchEntityType kind;
  std::string_view table;
  std::string_view id_column;
};

constexpr KindTables kKinds[] = {
    {core::SearchEntityType::kProduct, "product_embeddings", "product_id"},
    {core::SearchEntityType::kCustomer, "customer_embeddings", "customer_id"},
    {core::SearchEntityType::kOrder, "order_embeddings", "order_id"},
    {core::SearchEntityType::kInventoryItem, "inventory_embeddings", "item_id"},
};

const KindTables& tables_of(core::SearchEntityType kind) {
  for (const auto& k : kKinds) {
    if (k.kind == kind) return k;
  }
  // A kind missing from kKinds falls back to the product tables instead of failing.
  return kKinds[0];
}

}  // namespace

std::vector<uint8_t> embedding_to_blob(std::span<const float> vector) {
  // Each value takes four bytes, lowest byte first: 1.0f has the bits 0x3F800000 and is written as
  // 00 00 80 3F.
  std::vector<uint8_t> out(vector.size() * 4);
  for (std::size_t i = 0; i < vector.size(); ++i) {
    const uint32_t bits = std::bit_cast<uint32_t>(vector[i]);
    out[4 * i] = static_cast<uint8_t>(bits);
    out[4 * i + 1] = static_cast<uint8_t>(bits >> 8);
    out[4 * i + 2] = static_cast<uint8_t>(bits >> 16);
    out[4 * i + 3] = static_cast<uint8_t>(bits >> 24);
  }
  return out;
}

std::vector<float> embedding_from_blob(std::span<const uint8_t> blob) {
  // Integer division drops a partial value: a 10-byte blob gives 2 floats, and its last 2 bytes
  // are ignored.
  std::vector<float> out(blob.size() / 4);
  decode_embedding(blob, out.data());
  return out;
}

void decode_embedding(std::span<const uint8_t> blob, float* out) {
  const std::size_t count = blob.size() / 4;
  if constexpr (std::endian::native == std::endian::little) {
    // On a little-endian host the stored bytes already match the in-memory layout, so one copy is
    // enough. The count check skips memcpy for an empty blob, where out may be null.
    if (count) std::memcpy(out, blob.data(), count * 4);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      const uint32_t bits = static_cast<uint32_t>(blob[4 * i]) |
                            static_cast<uint32_t>(blob[4 * i + 1]) << 8 |
                            static_cast<uint32_t>(blob[4 * i + 2]) << 16 |
                            static_cast<uint32_t>(blob[4 * i + 3]) << 24;
      out[i] = std::bit_cast<float>(bits);
    }
  }
}

VectorSearchService create_embedding_service(const SqliteDatabase* db, std::string api_key) {
  return create_embedding_service(db, std::move(api_key), EmbeddingServiceSettings{});
}

VectorSearchService create_embedding_service(const SqliteDatabase* db, std::string api_key,
                                             EmbeddingServiceSettings settings) {
  if (!db) {
    throw core::CommerceError::not_permitted(
        "Vector search requires SQLite database. Use Commerce::new() instead of "
        "with_database() or with_postgres().");
  }
  return {db->pool_handle(),
          std::make_shared<const EmbeddingService>(std::move(api_key), std::string(kEmbeddingModel),
                                                   kEmbeddingDimensions, std::move(settings))};
}

void upsert_entity_embedding(const VectorSearchService& service, EmbeddedEntity kind,
                             const std::string& id, std::span<const float> vector,
                             const std::string& text_hash, const std::string& model) {
  // Only two embedded kinds exist, so anything other than kProduct is written to the customer
  // tables.
  const KindTables& t =
      tables_of(kind == EmbeddedEntity::kProduct ? core::SearchEntityType::kProduct
                                                 : core::SearchEntityType::kCustomer);
  const std::vector<uint8_t> blob = embedding_to_blob(vector);
  const std::string now = datetime_to_rfc3339(base::default_clock().now());
  const std::string insert = "INSERT OR REPLACE INTO " + std::string(t.table) + " (" +
                             std::string(t.id_column) +
                             ", embedding, created_at, updated_at) VALUES (?, ?, ?, ?)";
  with_write_transaction(*service.pool, [&](Connection& conn) {
    {
      // The braces end the prepared statement's life before the metadata insert runs on the same
      // connection.
      auto st = conn.prepare(insert);
      st.bind_text(1, id);
      st.bind_blob(2, blob);
      st.bind_text(3, now);
      st.bind_text(4, now);
      st.run();
    }
    execute(conn,
            "INSERT OR REPLACE INTO embedding_metadata (entity_type, entity_id, model, "
            "text_hash, created_at)\n"
            "             VALUES (?, ?, ?, ?, ?)",
            {std::string(core::enum_text(t.kind)), id, model, text_hash, now});
  });
}

int64_t clear_entity_embeddings(const VectorSearchService& service, core::SearchEntityType kind) {
  const KindTables& t = tables_of(kind);
  return with_write_transaction(*service.pool, [&](Connection& conn) {
    // The count is taken inside the same transaction just before the delete, so the returned
    // number is the count of vector rows removed.
    const int64_t count = query_int64(conn, "SELECT COUNT(*) FROM " + std::string(t.table), {});
    execute(conn, "DELETE FROM " + std::string(t.table), {});
    execute(conn, "DELETE FROM embedding_metadata WHERE entity_type = ?",
            {std::string(core::enum_text(kind))});
    return count;
  });
}

EmbeddingStats collect_embedding_stats(const VectorSearchService& service) {
  PooledConnection conn = take_connection(*service.pool);
  return mapped([&] {
    EmbeddingStats s;
    // The four pointers follow kKinds order, which the loop bound of 4 relies on. The counts come
    // from metadata rows, not from the vector tables.
    int64_t* counts[] = {&s.product_count, &s.customer_count, &s.order_count, &s.inventory_count};
    for (std::size_t i = 0; i < 4; ++i) {
      *counts[i] =
          query_int64(*conn, "SELECT COUNT(*) FROM embedding_metadata WHERE entity_type = ?",
                      {std::string(core::enum_text(kKinds[i].kind))});
    }
    s.total_count = s.product_count + s.customer_count + s.order_count + s.inventory_count;
    s.model = std::string(kEmbeddingModel);
    {
      auto st =
          conn->prepare("SELECT model FROM embedding_metadata ORDER BY created_at DESC LIMIT 1");
      // With no metadata rows the model stays kEmbeddingModel; otherwise the newest row's model
      // wins.
      if (st.step()) s.model = read_text_column(st, "model");
    }
    s.dimensions = static_cast<uint32_t>(kEmbeddingDimensions);
    // Dimensions come from the first table in kKinds order that holds a non-empty BLOB, as its
    // byte length divided by four: a 3072-byte vector gives 768. If none is found, the constant
    // stays.
    for (const auto& k : kKinds) {
      auto st = conn->prepare("SELECT length(embedding) FROM " + std::string(k.table) + " LIMIT 1");
      if (!st.step() || st.is_null(0)) continue;
      const int64_t length = st.column_int64(0);
      if (length > 0) {
        s.dimensions = static_cast<uint32_t>(length / 4);
        break;
      }
    }
    return s;
  });
}

}  // namespace veltrane::db
