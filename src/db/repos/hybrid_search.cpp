#include "db/repos/hybrid_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/unicode.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/repos/customers.h"
#include "db/repos/products.h"
#include "db/transaction.h"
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
  // Every stored vector with its row id, in the vector table's own order: the order in which
  // the join of vectors and entities meets them.
  std::string rank_sql;
  // The entity of one stored vector's row id; no row when the entity is gone.
  std::string entity_sql;
  std::string keyword_sql;
};

// One scanned vector: its distance and where the scan met it.
struct Candidate {
  float distance = 0;
  uint64_t position = 0;
  int64_t rowid = 0;
};

// Smaller distance first, NaN last, then the scan's order: the order a stable sort of the
// whole scan by distance gives.
bool ranks_before(const Candidate& a, const Candidate& b) {
  const bool an = std::isnan(a.distance), bn = std::isnan(b.distance);
  if (an != bn) return bn;
  if (!an && a.distance != b.distance) return a.distance < b.distance;
  return a.position < b.position;
}

// The best `capacity` candidates offered, in a heap whose top is the worst of them.
class BestCandidates {
 public:
  explicit BestCandidates(uint64_t capacity) : capacity_(capacity) {}

  void offer(const Candidate& c) {
    if (heap_.size() < capacity_) {
      heap_.push_back(c);
      std::push_heap(heap_.begin(), heap_.end(), ranks_before);
    } else if (capacity_ > 0 && ranks_before(c, heap_.front())) {
      std::pop_heap(heap_.begin(), heap_.end(), ranks_before);
      heap_.back() = c;
      std::push_heap(heap_.begin(), heap_.end(), ranks_before);
    }
  }

  // Best first.
  std::vector<Candidate> take() && {
    std::sort_heap(heap_.begin(), heap_.end(), ranks_before);
    return std::move(heap_);
  }

 private:
  uint64_t capacity_;
  std::vector<Candidate> heap_;
};

// Rows scored together: each row keeps its own sums in index order, one lane per row.
constexpr std::size_t kLanes = 8;

// dot[r] = sum of q[i] * row_r[i] and ss[r] = sum of row_r[i]^2, i from 0 up, in float, for
// the kLanes rows of n values laid one after the other in `rows`.
void lane_sums(const float* q, const float* rows, std::size_t n, float* dot, float* ss) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const float* r[kLanes];
  for (std::size_t k = 0; k < kLanes; ++k) r[k] = rows + k * n;
  __m128 dot_lo = _mm_setzero_ps(), dot_hi = _mm_setzero_ps();
  __m128 ss_lo = _mm_setzero_ps(), ss_hi = _mm_setzero_ps();
  for (; i + 4 <= n; i += 4) {
    __m128 a0 = _mm_loadu_ps(r[0] + i), a1 = _mm_loadu_ps(r[1] + i);
    __m128 a2 = _mm_loadu_ps(r[2] + i), a3 = _mm_loadu_ps(r[3] + i);
    __m128 b0 = _mm_loadu_ps(r[4] + i), b1 = _mm_loadu_ps(r[5] + i);
    __m128 b2 = _mm_loadu_ps(r[6] + i), b3 = _mm_loadu_ps(r[7] + i);
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);  // a_j now holds value i + j of rows 0..3
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    const __m128 lo[4] = {a0, a1, a2, a3}, hi[4] = {b0, b1, b2, b3};
    for (std::size_t j = 0; j < 4; ++j) {
      const __m128 qj = _mm_set1_ps(q[i + j]);
      dot_lo = _mm_add_ps(dot_lo, _mm_mul_ps(qj, lo[j]));
      ss_lo = _mm_add_ps(ss_lo, _mm_mul_ps(lo[j], lo[j]));
      dot_hi = _mm_add_ps(dot_hi, _mm_mul_ps(qj, hi[j]));
      ss_hi = _mm_add_ps(ss_hi, _mm_mul_ps(hi[j], hi[j]));
    }
  }
  _mm_storeu_ps(dot, dot_lo);
  _mm_storeu_ps(dot + 4, dot_hi);
  _mm_storeu_ps(ss, ss_lo);
  _mm_storeu_ps(ss + 4, ss_hi);
#else
  std::fill(dot, dot + kLanes, 0.0f);
  std::fill(ss, ss + kLanes, 0.0f);
#endif
  for (; i < n; ++i) {
    for (std::size_t k = 0; k < kLanes; ++k) {
      const float v = rows[k * n + i];
      dot[k] += q[i] * v;
      ss[k] += v * v;
    }
  }
}

// Cosine distances of stored vectors to one query vector, with the arithmetic of a plain loop:
// c = 0 when the lengths differ or the query is empty, else dot / (|q| |s|) with float sums in
// index order, 0 when that denominator is 0; distance = 1 - c. Vectors of the query's length
// wait in a block until kLanes of them can be summed together.
class VectorRanker {
 public:
  VectorRanker(std::span<const float> q, uint64_t capacity)
      : q_(q), best_(capacity), block_(kLanes * q.size()) {
    float qq = 0.0f;
    for (float x : q_) qq += x * x;
    q_norm_ = std::sqrt(qq);
  }

  void add(std::span<const uint8_t> blob, uint64_t position, int64_t rowid) {
    if (q_.empty() || blob.size() / 4 != q_.size()) {
      best_.offer({1.0f, position, rowid});  // cosine 0
      return;
    }
    decode_embedding(blob, block_.data() + waiting_ * q_.size());
    slots_[waiting_++] = {0.0f, position, rowid};
    if (waiting_ == kLanes) flush();
  }

  std::vector<Candidate> best() && {
    flush();
    return std::move(best_).take();
  }

 private:
  void flush() {
    if (waiting_ == 0) return;
    float dot[kLanes], ss[kLanes];
    lane_sums(q_.data(), block_.data(), q_.size(), dot, ss);
    for (std::size_t k = 0; k < waiting_; ++k) {
      const float d = q_norm_ * std::sqrt(ss[k]);
      const float c = d == 0.0f ? 0.0f : dot[k] / d;
      slots_[k].distance = 1.0f - c;
      best_.offer(slots_[k]);
    }
    waiting_ = 0;
  }

  std::span<const float> q_;
  float q_norm_ = 0.0f;
  BestCandidates best_;
  std::vector<float> block_;  // lanes left over from an earlier block are summed and ignored
  Candidate slots_[kLanes];
  std::size_t waiting_ = 0;
};

// The best `capacity` stored vectors of the scan, best first. Rows whose vector is no BLOB are
// no candidates; a failing step is the pass's failure.
std::vector<Candidate> rank_stored_vectors(Connection& conn, const std::string& rank_sql,
                                           std::span<const float> q, uint64_t capacity) {
  VectorRanker ranker(q, capacity);
  auto st = conn.prepare(rank_sql);
  for (uint64_t position = 0; st.step(); ++position) {
    if (st.column_type(1) != StoredType::Blob) continue;
    ranker.add(st.column_blob(1), position, st.column_int64(0));
  }
  return std::move(ranker).best();
}

// The first `limit` readable entities in the order a full scan would rank them: the best
// candidates are ranked from the vectors alone, then their entities read; where some cannot be
// read, the scan is ranked again keeping twice as many. All of it sees one snapshot.
template <class Entity, class ReadEntity>
std::vector<Ranked<Entity>> vector_pass(Connection& conn, const Statements& sql,
                                        std::span<const float> q, uint64_t limit,
                                        ReadEntity read_entity) {
  ReadTransaction snapshot(conn);
  std::unordered_set<int64_t> unreadable;
  std::vector<Ranked<Entity>> hits;
  constexpr uint64_t kMost = std::numeric_limits<uint64_t>::max();
  for (uint64_t capacity = limit;; capacity = capacity > kMost / 2 ? kMost : 2 * capacity) {
    const std::vector<Candidate> ranked = rank_stored_vectors(conn, sql.rank_sql, q, capacity);
    hits.clear();
    auto st = conn.prepare(sql.entity_sql);
    for (const Candidate& c : ranked) {
      if (hits.size() == limit) break;
      if (unreadable.contains(c.rowid)) continue;
      st.reset();
      st.bind_int64(1, c.rowid);
      if (!st.step()) {
        unreadable.insert(c.rowid);  // a vector without its entity is no hit
        continue;
      }
      try {
        // fmin takes 1 over a NaN, so a vector holding NaN scores 0.
        hits.push_back({read_entity(st), c.distance, 1.0f - std::fmin(c.distance * 0.5f, 1.0f)});
      } catch (const SqliteError&) {
        unreadable.insert(c.rowid);  // an unreadable row is no hit
      }
    }
    if (hits.size() == limit || ranked.size() < capacity) return hits;
  }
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
    vector_hits = mapped([&] { return vector_pass<Entity>(*conn, sql, q, limit, read_entity); });
  }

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
      "SELECT rowid, embedding FROM product_embeddings",
      "SELECT p.* FROM product_embeddings pe JOIN products p ON p.id = pe.product_id\n"
      "                 WHERE pe.rowid = ?",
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
      "SELECT rowid, embedding FROM customer_embeddings",
      "SELECT c.* FROM customer_embeddings ce JOIN customers c ON c.id = ce.customer_id\n"
      "                 WHERE ce.rowid = ?",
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
