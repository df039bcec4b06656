#include "db/repos/hybrid_search.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/exit_fence.h"
#include "base/fork_held_mutex.h"
#include "base/unicode.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/repos/customers.h"
#include "db/repos/products.h"
#include "db/repos/vector_kernels.h"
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
  // Every stored vector with its row id, in the vector table's own order (row id order): the
  // order in which the join of vectors and entities meets them.
  std::string rank_sql;
  // The same for the row ids from ?1 to ?2.
  std::string range_sql;
  // The smallest and largest row id of the vector table, NULLs when it is empty: two seeks,
  // where min and max in one select would scan the table.
  std::string bounds_sql;
  // The entity of one stored vector's row id; no row when the entity is gone.
  std::string entity_sql;
  std::string keyword_sql;
};

// One scanned vector and its distance. The scan meets rows in row id order, so the row id
// stands for the scan's position.
struct Candidate {
  float distance = 0;
  int64_t rowid = 0;
};

// Smaller distance first, NaN last, then the scan's order: the order a stable sort of the
// whole scan by distance gives.
bool ranks_before(const Candidate& a, const Candidate& b) {
  const bool an = std::isnan(a.distance), bn = std::isnan(b.distance);
  if (an != bn) return bn;
  if (!an && a.distance != b.distance) return a.distance < b.distance;
  return a.rowid < b.rowid;
}

// The best `capacity` candidates offered, in a heap whose top is the worst of them. The order
// is total, so the best are the same whatever order they are offered in.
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

float norm_of(std::span<const float> q) {
  float qq = 0.0f;
  for (float x : q) qq += x * x;
  return std::sqrt(qq);
}

// Cosine distances of stored vectors to one query vector, with the arithmetic of a plain loop:
// c = 0 when the lengths differ or the query is empty, else dot / (|q| |s|) with float sums in
// index order, 0 when that denominator is 0; distance = 1 - c. Vectors of the query's length
// wait in a block until the kernel's lanes are full.
class VectorRanker {
 public:
  VectorRanker(std::span<const float> q, float q_norm, uint64_t capacity, const LaneKernel& kernel)
      : q_(q), q_norm_(q_norm), best_(capacity), kernel_(kernel), block_(kernel.lanes * q.size()) {}

  void add(std::span<const uint8_t> blob, int64_t rowid) {
    if (q_.empty() || blob.size() / 4 != q_.size()) {
      best_.offer({1.0f, rowid});  // cosine 0
      return;
    }
    decode_embedding(blob, block_.data() + waiting_ * q_.size());
    slots_[waiting_++] = {0.0f, rowid};
    if (waiting_ == kernel_.lanes) flush();
  }

  std::vector<Candidate> best() && {
    flush();
    return std::move(best_).take();
  }

 private:
  void flush() {
    if (waiting_ == 0) return;
    const float* rows[kMostLanes];
    for (std::size_t k = 0; k < kernel_.lanes; ++k) {
      rows[k] = k < waiting_ ? block_.data() + k * q_.size() : q_.data();  // summed, ignored
    }
    float dot[kMostLanes], ss[kMostLanes];
    kernel_.sums(q_.data(), rows, q_.size(), dot, ss);
    for (std::size_t k = 0; k < waiting_; ++k) {
      const float d = q_norm_ * std::sqrt(ss[k]);
      const float c = d == 0.0f ? 0.0f : dot[k] / d;
      slots_[k].distance = 1.0f - c;
      best_.offer(slots_[k]);
    }
    waiting_ = 0;
  }

  std::span<const float> q_;
  float q_norm_;
  BestCandidates best_;
  const LaneKernel& kernel_;
  std::vector<float> block_;
  Candidate slots_[kMostLanes];
  std::size_t waiting_ = 0;
};

// Adds every row `st` steps through to `ranker`. Rows whose vector is no BLOB are no
// candidates; a failing step is the pass's failure.
void rank_rows(Statement& st, VectorRanker& ranker) {
  for (uint32_t n = 1; st.step(); ++n) {
    // A safe point every few thousand rows: a process that exits stops the pass here (the
    // thread of the call parks, a helper ends its part).
    if (n % 4096 == 0 && base::exit_fence_closed()) {
      base::exit_point();
      throw core::CommerceError::internal("the process is exiting");
    }
    if (st.column_type(1) != StoredType::Blob) continue;
    ranker.add(st.column_blob(1), st.column_int64(0));
  }
}

struct Query {
  std::span<const float> q;
  float norm;
  const LaneKernel& kernel;
};

// Never held copied into a forked child: the child's next search would wait for good.
base::ForkHeldMutex& g_tuning_mutex = base::ForkHeldMutex::make();
VectorPassTuning g_tuning;

VectorPassTuning current_tuning() {
  std::lock_guard lock(g_tuning_mutex);
  return g_tuning;
}

// Workers never outnumber the cores this process may run on, nor 8.
constexpr uint32_t kMostWorkers = 8;
// Values a worker should have to sum before another thread pays for itself.
constexpr uint64_t kValuesPerWorker = uint64_t{1} << 20;

uint32_t usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<uint32_t>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

struct RowidBounds {
  int64_t low = 0;
  int64_t high = -1;  // below low: no rows
};

RowidBounds read_bounds(Connection& conn, const std::string& bounds_sql) {
  auto st = conn.prepare(bounds_sql);
  RowidBounds bounds;
  if (st.step() && !st.is_null(0) && !st.is_null(1)) {
    bounds = {st.column_int64(0), st.column_int64(1)};
  }
  return bounds;
}

// Row ids from `low` to `high`, split into `parts` ranges of about the same span.
class RowidRanges {
 public:
  RowidRanges(RowidBounds bounds, uint64_t parts) : low_(bounds.low) {
    if (bounds.high < bounds.low) return;
    span_ = static_cast<unsigned __int128>(static_cast<uint64_t>(bounds.high) -
                                           static_cast<uint64_t>(bounds.low)) + 1;
    parts_ = static_cast<uint64_t>(std::min<unsigned __int128>(parts, span_));
  }
  uint64_t count() const { return parts_; }
  // The first and last row id of range k < count(). Unsigned sums wrap where the last range
  // ends at the largest row id.
  std::pair<int64_t, int64_t> range(uint64_t k) const {
    return {static_cast<int64_t>(start(k)), static_cast<int64_t>(start(k + 1) - 1)};
  }

 private:
  uint64_t start(uint64_t k) const {
    return static_cast<uint64_t>(low_) + static_cast<uint64_t>(span_ * k / parts_);
  }
  int64_t low_;
  unsigned __int128 span_ = 0;
  uint64_t parts_ = 0;
};

// Restores a connection's busy time-out when it goes.
class BusyTimeout {
 public:
  BusyTimeout(Connection& conn, int ms) : conn_(conn) {
    auto st = conn_.prepare("PRAGMA busy_timeout");
    saved_ = st.step() ? static_cast<int>(st.column_int64(0)) : 0;
    sqlite3_busy_timeout(conn_.raw(), ms);
  }
  ~BusyTimeout() { sqlite3_busy_timeout(conn_.raw(), saved_); }
  BusyTimeout(const BusyTimeout&) = delete;
  BusyTimeout& operator=(const BusyTimeout&) = delete;

 private:
  Connection& conn_;
  int saved_ = 0;
};

// Several connections reading one snapshot of the store, each ranking ranges of row ids on a
// thread of its own. SQLite has no call that hands one snapshot to another connection, so the
// snapshot is fixed by holding the write lock while every reader begins: nothing can commit in
// between, so they all see the same last commit.
class SharedSnapshot {
 public:
  // The readers, or nothing where one connection ranks alone: a single usable core, a small
  // table, a pool without spare connections, or a write lock held elsewhere (the pass does not
  // wait for it).
  static std::optional<SharedSnapshot> take(ConnectionPool& pool, Connection& conn,
                                            const Statements& sql, std::size_t dims,
                                            const VectorPassTuning& tuning) {
    uint32_t workers = std::min(tuning.workers, kMostWorkers);
    if (workers == 0) {
      workers = std::min(usable_cores(), kMostWorkers);
      if (workers < 2) return std::nullopt;
      const RowidBounds guess = read_bounds(conn, sql.bounds_sql);
      if (guess.high < guess.low) return std::nullopt;
      const uint64_t rows = static_cast<uint64_t>(guess.high) - static_cast<uint64_t>(guess.low);
      const uint64_t values = rows > std::numeric_limits<uint64_t>::max() / std::max<std::size_t>(dims, 1)
                                  ? std::numeric_limits<uint64_t>::max()
                                  : rows * dims;
      workers = static_cast<uint32_t>(std::min<uint64_t>(workers, values / kValuesPerWorker));
    }
    if (workers < 2) return std::nullopt;
    SharedSnapshot shared;
    shared.readers_ = pool.acquire_now(workers, kMostWorkers);
    if (shared.readers_.size() < 2) return std::nullopt;
    {
      BusyTimeout no_wait(conn, 0);
      try {
        conn.begin_immediate();
      } catch (const SqliteError&) {
        return std::nullopt;
      }
      try {
        for (std::size_t r = 0; r < shared.readers_.size(); ++r) {
          Connection& reader = *shared.readers_[r];
          reader.execute_batch("BEGIN");
          shared.bounds_ = read_bounds(reader, sql.bounds_sql);  // the read that fixes it
          if (tuning.reader_began) tuning.reader_began(static_cast<uint32_t>(r));
        }
      } catch (...) {
        detail::rollback_quietly(conn);
        throw;
      }
      conn.rollback();
    }
    if (tuning.after_snapshot) tuning.after_snapshot(static_cast<uint32_t>(shared.readers_.size()));
    shared.taking_range_ = tuning.taking_range;
    return shared;
  }

  // A connection inside the snapshot.
  Connection& reader() const { return *readers_.front(); }

  std::vector<Candidate> rank(const Statements& sql, const Query& query, uint64_t capacity) {
    // More ranges than workers: a worker whose rows are done early takes another range.
    const RowidRanges ranges(bounds_, 4 * uint64_t{readers_.size()});
    std::atomic<uint64_t> next{0};
    std::vector<std::vector<Candidate>> found(readers_.size());
    std::vector<std::exception_ptr> failed(readers_.size());
    auto work = [&](std::size_t w) {
      try {
        VectorRanker ranker(query.q, query.norm, capacity, query.kernel);
        auto st = readers_[w]->prepare(sql.range_sql);
        for (uint64_t k; (k = next.fetch_add(1)) < ranges.count();) {
          if (taking_range_) taking_range_(static_cast<uint32_t>(w));
          const auto [first, last] = ranges.range(k);
          st.reset();
          st.bind_int64(1, first);
          st.bind_int64(2, last);
          rank_rows(st, ranker);
        }
        found[w] = std::move(ranker).best();
      } catch (...) {
        failed[w] = std::current_exception();
        next.store(ranges.count());  // the others stop at their next range
      }
    };
    std::vector<std::thread> threads;
    threads.reserve(readers_.size() - 1);
    for (std::size_t w = 1; w < readers_.size(); ++w) {
      try {
        threads.emplace_back([&work, w] {
          // Joined by the call's thread, inside the exit fence: a helper, which ends its part
          // instead of parking, so that the call stops too.
          base::ExitFencedHelper fenced;
          if (fenced.entered()) work(w);
        });
      } catch (const std::system_error&) {
        break;  // the threads started take every range between them
      }
    }
    work(0);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& e : failed) {
      if (e) std::rethrow_exception(e);
    }
    BestCandidates best(capacity);
    for (const auto& part : found) {
      for (const Candidate& c : part) best.offer(c);
    }
    return std::move(best).take();
  }

 private:
  SharedSnapshot() = default;
  std::vector<PooledConnection> readers_;
  RowidBounds bounds_;
  std::function<void(uint32_t worker)> taking_range_;
};

// The first `limit` readable entities in the order a full scan would rank them: the best
// candidates are ranked from the vectors alone, then their entities read; where some cannot be
// read, the scan is ranked again keeping twice as many. All of it sees one snapshot.
template <class Entity, class ReadEntity>
std::vector<Ranked<Entity>> vector_pass(ConnectionPool& pool, Connection& conn,
                                        const Statements& sql, std::span<const float> q,
                                        uint64_t limit, ReadEntity read_entity) {
  const VectorPassTuning tuning = current_tuning();
  const LaneKernel* kernel = lane_kernel(tuning.simd_width);
  const Query query{q, norm_of(q), kernel ? *kernel : *lane_kernel()};
  std::optional<SharedSnapshot> shared = SharedSnapshot::take(pool, conn, sql, q.size(), tuning);
  std::optional<ReadTransaction> alone;
  if (!shared) alone.emplace(conn);
  Connection& reader = shared ? shared->reader() : conn;
  auto rank = [&](uint64_t capacity) {
    if (shared) return shared->rank(sql, query, capacity);
    VectorRanker ranker(query.q, query.norm, capacity, query.kernel);
    auto st = conn.prepare(sql.rank_sql);
    rank_rows(st, ranker);
    return std::move(ranker).best();
  };

  std::unordered_set<int64_t> unreadable;
  std::vector<Ranked<Entity>> hits;
  constexpr uint64_t kMost = std::numeric_limits<uint64_t>::max();
  for (uint64_t capacity = limit;; capacity = capacity > kMost / 2 ? kMost : 2 * capacity) {
    const std::vector<Candidate> ranked = rank(capacity);
    hits.clear();
    auto st = reader.prepare(sql.entity_sql);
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
    vector_hits = mapped(
        [&] { return vector_pass<Entity>(*service.pool, *conn, sql, q, limit, read_entity); });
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

void set_vector_pass_tuning(VectorPassTuning tuning) {
  std::lock_guard lock(g_tuning_mutex);
  g_tuning = std::move(tuning);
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
  // Never destroyed: a search may run on another thread while the process exits.
  static const Statements& kSql = *new Statements{
      "SELECT rowid, embedding FROM product_embeddings",
      "SELECT rowid, embedding FROM product_embeddings WHERE rowid BETWEEN ?1 AND ?2",
      "SELECT (SELECT min(rowid) FROM product_embeddings), (SELECT max(rowid) FROM product_embeddings)",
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
  // Never destroyed: a search may run on another thread while the process exits.
  static const Statements& kSql = *new Statements{
      "SELECT rowid, embedding FROM customer_embeddings",
      "SELECT rowid, embedding FROM customer_embeddings WHERE rowid BETWEEN ?1 AND ?2",
      "SELECT (SELECT min(rowid) FROM customer_embeddings), (SELECT max(rowid) FROM customer_embeddings)",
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
