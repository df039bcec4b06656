#include "db/repos/hybrid_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

#include "base/unicode.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/repos/customers.h"
#include "db/repos/products.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

constexpr std::string_view kCustomerLabel = "customer";

template <class Entity>
struct Ranked {
  Entity entity;
  float distance = 0;
  float score = 0;
};

struct Statements {
  std::string vector_sql;
  std::string keyword_sql;
};

// NaN distances sort last, so that the order is total.
template <class Hit>
void sort_by_distance(std::vector<Hit>& hits) {
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    const bool an = std::isnan(a.distance), bn = std::isnan(b.distance);
    if (an || bn) return !an && bn;
    return a.distance < b.distance;
  });
}

bool has_non_white_space(const std::string& text) {
  return !base::trim_white_space(text).empty();
}

// A keyword query FTS5 cannot read, or a store without the full-text tables, gives no hits;
// any other failure is the search's failure.
bool keyword_pass_absent(const SqliteError& e) {
  return e.kind() == SqliteError::Kind::Sqlite && e.primary_code() == 1;  // SQLITE_ERROR
}

template <class Entity, class ReadEntity, class IdOf>
std::vector<Ranked<Entity>> run_search(const VectorSearchService& service, const std::string& query,
                                       uint64_t limit, const Statements& sql,
                                       ReadEntity read_entity, IdOf id_of) {
  const EmbeddingResult embedded = service.embeddings->embed_one(query);
  const std::vector<float>& q = embedded.embedding;

  std::vector<Ranked<Entity>> vector_hits;
  {
    PooledConnection conn = take_connection(*service.pool);
    mapped([&] {
      auto st = conn->prepare(sql.vector_sql);
      const int embedding_column = st.column_index("embedding");
      while (st.step()) {
        std::optional<Entity> entity;
        try {
          entity = read_entity(st);
        } catch (const SqliteError&) {
          continue;  // an unreadable row is no hit
        }
        if (st.column_type(embedding_column) != StoredType::Blob) continue;
        const float c = cosine_similarity(q, embedding_from_blob(st.column_blob(embedding_column)));
        const float distance = 1.0f - c;
        // fmin takes 1 over a NaN, so a vector holding NaN scores 0 and sorts last.
        vector_hits.push_back(
            {std::move(*entity), distance, 1.0f - std::fmin(distance * 0.5f, 1.0f)});
      }
    });
  }
  sort_by_distance(vector_hits);
  if (vector_hits.size() > limit) vector_hits.resize(limit);

  if (!has_non_white_space(query)) return vector_hits;

  std::vector<Entity> keyword_hits;
  {
    PooledConnection conn = take_connection(*service.pool);
    const int64_t bound_limit = limit > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                                    ? std::numeric_limits<int64_t>::max()
                                    : static_cast<int64_t>(limit);
    try {
      auto st = conn->prepare(sql.keyword_sql);
      st.bind_text(1, query);
      st.bind_int64(2, bound_limit);
      while (st.step()) {
        try {
          keyword_hits.push_back(read_entity(st));
        } catch (const SqliteError& e) {
          if (e.kind() == SqliteError::Kind::Sqlite) throw;
        }
      }
    } catch (const SqliteError& e) {
      if (!keyword_pass_absent(e)) throw map_sqlite_error(e);
      keyword_hits.clear();
    }
  }
  if (keyword_hits.empty()) return vector_hits;

  std::vector<Ranked<Entity>> fused;
  std::unordered_map<std::string, std::size_t> index;
  auto add = [&](const Entity& entity, std::size_t rank) {
    const std::string id = id_of(entity);
    auto [it, inserted] = index.emplace(id, fused.size());
    if (inserted) fused.push_back({entity, 0.0f, 0.0f});
    fused[it->second].score += 1.0f / (static_cast<float>(rank) + 60.0f);
  };
  for (std::size_t r = 0; r < vector_hits.size(); ++r) add(vector_hits[r].entity, r + 1);
  for (std::size_t r = 0; r < keyword_hits.size(); ++r) add(keyword_hits[r], r + 1);
  float max_total = 0.0f;
  for (const auto& h : fused) max_total = std::max(max_total, h.score);
  for (auto& h : fused) {
    h.score = max_total > 0.0f ? h.score / max_total : 0.0f;
    h.distance = (1.0f - h.score) + (1.0f - h.score);
  }
  std::stable_sort(fused.begin(), fused.end(), [](const auto& a, const auto& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.distance < b.distance;
  });
  if (fused.size() > limit) fused.resize(limit);
  return fused;
}

}  // namespace

float cosine_similarity(const std::vector<float>& q, const std::vector<float>& s) {
  if (q.empty() || q.size() != s.size()) return 0.0f;
  float dot = 0.0f, qq = 0.0f, ss = 0.0f;
  for (std::size_t i = 0; i < q.size(); ++i) {
    dot += q[i] * s[i];
    qq += q[i] * q[i];
    ss += s[i] * s[i];
  }
  const float d = std::sqrt(qq) * std::sqrt(ss);
  return d == 0.0f ? 0.0f : dot / d;
}

core::Customer read_search_customer_row(const Statement& row) {
  core::Customer c;
  c.id = parse_uuid_text(read_text_column(row, "id"), kCustomerLabel, "id");
  c.email = read_text_column(row, "email");
  c.first_name = read_text_column(row, "first_name");
  c.last_name = read_text_column(row, "last_name");
  c.phone = read_optional_text_column(row, "phone");
  c.status = parse_enum_column<core::CustomerStatus>(read_text_column(row, "status"),
                                                     kCustomerLabel, "status");
  c.accepts_marketing = read_int32_column(row, "accepts_marketing") != 0;
  c.email_verified = read_int32_column(row, "email_verified") != 0;
  c.tags = parse_string_list_json(read_text_column(row, "tags"), kCustomerLabel, "tags");
  c.metadata = parse_optional_json_value(read_optional_text_column(row, "metadata"), kCustomerLabel,
                                         "metadata");
  auto address = [&](std::string_view column) -> std::optional<base::Uuid> {
    auto text = read_optional_text_column(row, column);
    if (!text) return std::nullopt;
    return base::Uuid::parse(*text);
  };
  c.default_shipping_address_id = address("default_shipping_address_id");
  c.default_billing_address_id = address("default_billing_address_id");
  c.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kCustomerLabel, "created_at");
  c.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kCustomerLabel, "updated_at");
  return c;
}

std::vector<ProductSearchHit> hybrid_search_products(const VectorSearchService& service,
                                                     const std::string& query, uint64_t limit) {
  static const Statements kSql{
      "SELECT p.*, pe.embedding\n"
      "                 FROM product_embeddings pe\n"
      "                 JOIN products p ON p.id = pe.product_id",
      "SELECT p.*, bm25(product_fts) AS bm25_score\n"
      "                 FROM product_fts\n"
      "                 JOIN products p ON p.id = product_fts.entity_id\n"
      "                 WHERE product_fts MATCH ?\n"
      "                 ORDER BY bm25_score\n"
      "                 LIMIT ?"};
  auto ranked = run_search<core::Product>(
      service, query, limit, kSql, [](const Statement& st) { return read_product_row(st); },
      [](const core::Product& p) { return p.id.to_string(); });
  std::vector<ProductSearchHit> out;
  out.reserve(ranked.size());
  for (auto& r : ranked) out.push_back({std::move(r.entity), r.distance, r.score});
  return out;
}

std::vector<CustomerSearchHit> hybrid_search_customers(const VectorSearchService& service,
                                                       const std::string& query, uint64_t limit) {
  static const Statements kSql{
      "SELECT c.*, ce.embedding\n"
      "                 FROM customer_embeddings ce\n"
      "                 JOIN customers c ON c.id = ce.customer_id",
      "SELECT c.*, bm25(customer_fts) AS bm25_score\n"
      "                 FROM customer_fts\n"
      "                 JOIN customers c ON c.id = customer_fts.entity_id\n"
      "                 WHERE customer_fts MATCH ?\n"
      "                 ORDER BY bm25_score\n"
      "                 LIMIT ?"};
  auto ranked = run_search<core::Customer>(
      service, query, limit, kSql, [](const Statement& st) { return read_search_customer_row(st); },
      [](const core::Customer& c) { return c.id.to_string(); });
  std::vector<CustomerSearchHit> out;
  out.reserve(ranked.size());
  for (auto& r : ranked) out.push_back({std::move(r.entity), r.distance, r.score});
  return out;
}

}  // namespace veltrane::db
