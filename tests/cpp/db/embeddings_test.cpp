/*
 * Tests the SQLite embedding store and the hybrid search built on it. Vectors are kept as float
 * blobs with a metadata row per entity. Searches rank by vector distance and by FTS5 bm25, fuse
 * the two lists with reciprocal rank fusion, and scale scores so the best is 1. A fake embedding
 * server answers query texts with vectors each test sets. The later tests use tuning hooks to run
 * the vector pass with several workers and check that it reads one snapshot and ranks alone,
 * without waiting, when a write lock is held elsewhere; the last test checks that a store without
 * FTS5 still searches and builds the index on a later open.
 */
#include "db/repos/embeddings.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "base/waiting.h"
#include "db/migrations.h"
#include "db/repos/hybrid_search.h"
#include "fakes/fake_embeddings.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using veltrane::testing::FakeEmbeddings;

// service_ is declared after fake_, and members are built in declaration order, so fake_.url() is
// ready when make_service runs.
class EmbeddingStoreTest : public StoreTest {
 protected:
  FakeEmbeddings fake_;
  VectorSearchService service_ = make_service(db_);

  VectorSearchService make_service(const SqliteDatabase& db) {
    EmbeddingServiceSettings settings;
    settings.endpoint = fake_.url();
    settings.head_timeout = settings.body_timeout = std::chrono::seconds(10);
    // With no rows stored, the model and dimensions that stats report come from this service's
    // defaults.
    return create_embedding_service(&db, "k", settings);
  }
  void upsert(EmbeddedEntity kind, const std::string& id, std::vector<float> v,
              const std::string& hash = "h") {
    // Every row written through this helper records model 'm', which stats report once any row
    // exists.
    upsert_entity_embedding(service_, kind, id, v, hash, "m");
  }
  std::string product(const std::string& name, const std::string& description = "",
                      SqliteDatabase* db = nullptr) {
    const std::string id = base::Uuid::new_v4().to_string();
    // Values are pasted into the SQL, so callers pass texts without quotes; the id doubles as the
    // slug.
    const std::string sql = "INSERT INTO products (id, name, slug, description) VALUES ('" + id +
                            "', '" + name + "', '" + id + "', '" + description + "')";
    auto conn = get_pooled_connection(db ? *db : db_);
    conn->execute_batch(sql);
    return id;
  }
  std::string customer(const std::string& first, const std::string& last) {
    const std::string id = base::Uuid::new_v4().to_string();
    exec("INSERT INTO customers (id, email, first_name, last_name) VALUES ('" + id + "', '" + id +
         "@x.test', '" + first + "', '" + last + "')");
    return id;
  }
};

TEST_F(EmbeddingStoreTest, BlobLayoutAndUpsertReplaces) {
  upsert(EmbeddedEntity::kProduct, "p1", {1.0f, -2.0f}, "first");
  // Each float is stored as its 4 raw bytes in order, so two floats give 16 hex digits.
  EXPECT_EQ(text("SELECT hex(embedding) FROM product_embeddings"), "0000803F000000C0");
  clock_.advance_seconds(1);
  // Upserting the same id replaces both the vector and its metadata row; one float gives 8 hex
  // digits.
  upsert(EmbeddedEntity::kProduct, "p1", {3.0f}, "second");
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_embeddings"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM embedding_metadata"), 1);
  EXPECT_EQ(text("SELECT text_hash FROM embedding_metadata"), "second");
  EXPECT_EQ(text("SELECT hex(embedding) FROM product_embeddings"), "00004040");
  EXPECT_EQ(embedding_from_blob(embedding_to_blob(std::vector<float>{0.5f, -0.0f, 7.25f})),
            (std::vector<float>{0.5f, -0.0f, 7.25f}));
}

TEST_F(EmbeddingStoreTest, AFailingBookkeepingRowLeavesNeitherRow) {
  // The trigger aborts the metadata insert; the vector row written for the same upsert must roll
  // back with it, so both writes share one transaction.
  exec(
      "CREATE TRIGGER no_meta BEFORE INSERT ON embedding_metadata BEGIN "
      "SELECT RAISE(ABORT, 'bookkeeping refused'); END");
  EXPECT_EQ(error_text([&] { upsert(EmbeddedEntity::kCustomer, "c1", {1.0f}); }),
            "Validation error: bookkeeping refused");
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_embeddings"), 0);
}

TEST_F(EmbeddingStoreTest, StatsAndClear) {
  // With no rows, model and dimensions fall back to the service's configured values.
  auto empty = collect_embedding_stats(service_);
  EXPECT_EQ(empty.total_count, 0);
  EXPECT_EQ(empty.model, "text-embedding-3-small");
  EXPECT_EQ(empty.dimensions, 1536u);
  upsert(EmbeddedEntity::kCustomer, "c1", {1.0f, 2.0f, 3.0f});
  upsert(EmbeddedEntity::kProduct, "p1", {1.0f});
  upsert(EmbeddedEntity::kProduct, "p2", {1.0f});
  // Empty product blobs are skipped, so the customer blob of 3 floats sets the dimensions.
  exec("UPDATE product_embeddings SET embedding = X'' ");
  auto stats = collect_embedding_stats(service_);
  EXPECT_EQ(stats.product_count, 2);
  EXPECT_EQ(stats.customer_count, 1);
  EXPECT_EQ(stats.total_count, 3);
  EXPECT_EQ(stats.model, "m");
  EXPECT_EQ(stats.dimensions, 3u) << "empty product blobs are passed over";
  // A 6-byte blob yields 1, so the byte length is divided by 4 and rounded down, and a non-empty
  // product blob is read ahead of the customer one.
  exec("UPDATE product_embeddings SET embedding = X'000000000000'");
  EXPECT_EQ(collect_embedding_stats(service_).dimensions, 1u);
  // Clearing returns the rows removed and takes their metadata rows with them; a kind with no
  // embeddings removes 0.
  EXPECT_EQ(clear_entity_embeddings(service_, core::SearchEntityType::kProduct), 2);
  EXPECT_EQ(clear_entity_embeddings(service_, core::SearchEntityType::kOrder), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM embedding_metadata"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_embeddings"), 0);
}

TEST_F(EmbeddingStoreTest, WithoutAStoreVectorSearchIsNotPermitted) {
  // Without a database pointer the service cannot be built at all.
  EXPECT_EQ(error_text([&] { create_embedding_service(nullptr, "k"); }),
            "Operation not permitted: Vector search requires SQLite database. Use Commerce::new() "
            "instead of with_database() or with_postgres().");
}

TEST_F(EmbeddingStoreTest, FusionOfVectorAndKeywordRankings) {
  const auto a = product("Alpha lamp");
  const auto b = product("zebra zebra zebra", "zebra");
  const auto c = product("Gamma chair");
  const auto d = product("zebra stool", "a tall stool with a long plain description");
  upsert(EmbeddedEntity::kProduct, a, {1.0f, 0.0f});
  upsert(EmbeddedEntity::kProduct, b, {0.8f, 0.6f});
  upsert(EmbeddedEntity::kProduct, c, {0.0f, 1.0f});
  fake_.set("zebra", {1.0f, 0.0f});
  // For query {1,0} the vector list is a (distance 0), b (0.2), c (1); the keyword list is b, then
  // d, which has no vector. With k = 60, b totals 1/62 + 1/61 ≈ 0.03252, a 1/61, d 1/62 and c
  // 1/63. Dividing by b's total gives 1, 0.5041 and 0.4959, and limit 3 drops c.
  auto hits = hybrid_search_products(service_, "zebra", 3);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].product.id.to_string(), b);
  EXPECT_FLOAT_EQ(hits[0].score, 1.0f);
  // The expected distances here equal 2·(1 − score), for example 2·(1 − 0.5041) ≈ 0.9919, and not
  // the cosine distances.
  EXPECT_FLOAT_EQ(hits[0].distance, 0.0f);
  EXPECT_EQ(hits[1].product.id.to_string(), a);
  EXPECT_NEAR(hits[1].score, 0.5041f, 1e-4);
  EXPECT_NEAR(hits[1].distance, 0.9919f, 1e-4);
  EXPECT_EQ(hits[2].product.id.to_string(), d);
  EXPECT_NEAR(hits[2].score, 0.4959f, 1e-4);
  EXPECT_NEAR(hits[2].distance, 1.0081f, 1e-4);
  EXPECT_TRUE(hybrid_search_products(service_, "zebra", 0).empty());
  EXPECT_EQ(fake_.request_count(), 2u) << "limit 0 still asks for the query's vector";
}

TEST_F(EmbeddingStoreTest, KeywordOnlyAndVectorOnlyScores) {
  const auto first = customer("Zed", "Zed");
  const auto second = customer("Zed", "Other");
  // No customer has a vector, so only the keyword list counts. Totals 1/61 and 1/62 scale to 1 and
  // 61/62 ≈ 0.98387, and 2·(1 − 0.98387) ≈ 0.03226.
  auto hits = hybrid_search_customers(service_, "zed", 10);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].customer.id.to_string(), first);
  EXPECT_FLOAT_EQ(hits[0].score, 1.0f);
  EXPECT_EQ(hits[1].customer.id.to_string(), second);
  EXPECT_NEAR(hits[1].score, 0.98387f, 1e-5);
  EXPECT_NEAR(hits[1].distance, 0.03226f, 1e-5);

  // No keyword match: the vector list with the vector scores; other lengths and zero vectors
  // sit at distance 1.
  const auto same = product("one"), opposite = product("two"), shorter = product("three"),
             zero = product("four");
  upsert(EmbeddedEntity::kProduct, same, {2.0f, 0.0f, 0.0f});
  upsert(EmbeddedEntity::kProduct, opposite, {-1.0f, 0.0f, 0.0f});
  upsert(EmbeddedEntity::kProduct, shorter, {1.0f, 0.0f});
  upsert(EmbeddedEntity::kProduct, zero, {0.0f, 0.0f, 0.0f});
  const auto broken = product("five");
  // A NaN component makes the distance NaN; that product ranks last with score 0.
  upsert(EmbeddedEntity::kProduct, broken, {std::nanf(""), 0.0f, 0.0f});
  fake_.set("nothing matches", {1.0f, 0.0f, 0.0f});
  fake_.set("\"unbalanced", {1.0f, 0.0f, 0.0f});
  // Both queries give the same vector-only list, so a query with no keyword match and one with a
  // stray quote are handled alike.
  for (const char* query : {"nothing matches", "\"unbalanced"}) {
    auto vector_only = hybrid_search_products(service_, query, 10);
    ASSERT_EQ(vector_only.size(), 5u) << query;
    EXPECT_EQ(vector_only[0].product.id.to_string(), same);
    // Vector-only scores follow 1 − distance/2: distance 0 gives 1, 1 gives 0.5 and 2 gives 0.
    EXPECT_FLOAT_EQ(vector_only[0].score, 1.0f);
    EXPECT_FLOAT_EQ(vector_only[1].distance, 1.0f);
    EXPECT_FLOAT_EQ(vector_only[1].score, 0.5f);
    EXPECT_FLOAT_EQ(vector_only[2].distance, 1.0f);
    EXPECT_EQ(vector_only[3].product.id.to_string(), opposite);
    EXPECT_FLOAT_EQ(vector_only[3].distance, 2.0f);
    EXPECT_FLOAT_EQ(vector_only[3].score, 0.0f);
    EXPECT_EQ(vector_only[4].product.id.to_string(), broken);
    EXPECT_TRUE(std::isnan(vector_only[4].distance));
    EXPECT_EQ(vector_only[4].score, 0.0f);
  }
}

TEST_F(EmbeddingStoreTest, AFailingVectorPassIsAnError) {
  upsert(EmbeddedEntity::kProduct, product("p"), {1.0f});
  // The view replaces the table, so reading an embedding evaluates abs() of the smallest 64-bit
  // integer, which SQLite rejects as an integer overflow; that error must reach the caller.
  exec(
      "DROP TABLE product_embeddings; CREATE VIEW product_embeddings AS "
      "SELECT id AS product_id, CAST(abs(-9223372036854775807 - 1) AS BLOB) AS embedding "
      "FROM products");
  fake_.set("p", {1.0f});
  const std::string e = error_text([&] { hybrid_search_products(service_, "p", 5); });
  EXPECT_EQ(e, "Database error: integer overflow");
}

TEST_F(EmbeddingStoreTest, EmbeddingFailureIsReturned) {
  // The fake replies without vectors, so embedding the query fails before any ranking.
  fake_.answer_without_vectors();
  EXPECT_EQ(error_text([&] { hybrid_search_products(service_, "x", 5); }),
            "External service error: OpenAI response missing embeddings");
}

// The whole ranking against an independent computation: float32 cosines by brute force, the
// keyword order from the same file's FTS5 table, reciprocal rank fusion with k = 60.
TEST_F(EmbeddingStoreTest, RankingMatchesABruteForceOracle) {
  std::map<std::string, std::vector<float>> vectors;
  std::vector<std::string> ids;
  for (int i = 0; i < 40; ++i) {
    // A word of its own per product, and lengths that keep the bm25 values apart.
    std::string desc = "w" + std::to_string(i) + " common";
    for (int k = 0; k < i % 9; ++k) desc += " filler";
    const auto id = product("item" + std::to_string(i), desc);
    std::vector<float> v{std::sin(1.3f * i + 0.1f), std::cos(0.7f * i), 0.05f * i - 1.0f,
                         std::sin(0.37f * i * i)};
    upsert(EmbeddedEntity::kProduct, id, v);
    vectors[id] = v;
    ids.push_back(id);
  }
  // near(i, j, w) is product i's vector plus w times product j's, so the query sits between the
  // two products its words name.
  auto near = [&](int i, int j, float weight) {
    std::vector<float> v = vectors[ids[i]];
    for (std::size_t k = 0; k < v.size(); ++k) v[k] += weight * vectors[ids[j]][k];
    return v;
  };
  const std::pair<std::string, std::vector<float>> queries[] = {
      {"w3", vectors[ids[3]]},
      {"w5 OR w12", near(12, 5, 0.3f)},
      {"w7 OR w30", near(30, 7, 0.5f)},
  };
  for (const auto& [query, qv] : queries) {
    fake_.set(query, qv);
    const uint64_t limit = 7;
    // Vector list.
    std::vector<std::pair<float, std::string>> by_distance;
    for (const auto& [id, v] : vectors) {
      float dot = 0, qq = 0, ss = 0;
      for (std::size_t k = 0; k < v.size(); ++k) {
        dot += qv[k] * v[k];
        qq += qv[k] * qv[k];
        ss += v[k] * v[k];
      }
      by_distance.emplace_back(1.0f - dot / (std::sqrt(qq) * std::sqrt(ss)), id);
    }
    std::sort(by_distance.begin(), by_distance.end());
    // Only the top limit of each list enters the fusion, so a product outside both top-7 lists
    // cannot appear.
    by_distance.resize(limit);
    // Keyword list.
    std::vector<std::string> keyword;
    {
      auto conn = get_pooled_connection(db_);
      auto st = conn->prepare(
          "SELECT entity_id FROM product_fts WHERE product_fts MATCH ? ORDER BY bm25(product_fts) "
          "LIMIT ?");
      st.bind_text(1, query);
      st.bind_int64(2, limit);
      while (st.step()) keyword.emplace_back(st.column_text(0));
    }
    ASSERT_FALSE(keyword.empty()) << query;
    std::map<std::string, float> totals;
    for (std::size_t r = 0; r < by_distance.size(); ++r) {
      // Rank r adds 1/(r + 60) with r counted from 1, so first place adds 1/61.
      totals[by_distance[r].second] += 1.0f / (static_cast<float>(r + 1) + 60.0f);
    }
    for (std::size_t r = 0; r < keyword.size(); ++r) {
      totals[keyword[r]] += 1.0f / (static_cast<float>(r + 1) + 60.0f);
    }
    float max_total = 0;
    for (const auto& [id, t] : totals) max_total = std::max(max_total, t);
    std::vector<std::pair<float, std::string>> expected;
    // Dividing by the largest total scales the best hit to 1, matching the search's own scores.
    for (const auto& [id, t] : totals) expected.emplace_back(t / max_total, id);
    std::sort(expected.begin(), expected.end(),
              [](const auto& x, const auto& y) { return x.first > y.first; });
    expected.resize(std::min<std::size_t>(limit, expected.size()));
    for (std::size_t i = 1; i < expected.size(); ++i) {
      // With a tie, the order would depend on the sort, so the fixture must have none.
      ASSERT_NE(expected[i - 1].first, expected[i].first) << "the fixture must be free of ties";
    }
    auto hits = hybrid_search_products(service_, query, limit);
    ASSERT_EQ(hits.size(), expected.size()) << query;
    for (std::size_t i = 0; i < hits.size(); ++i) {
      EXPECT_EQ(hits[i].product.id.to_string(), expected[i].second) << query << " #" << i;
      EXPECT_NEAR(hits[i].score, expected[i].first, 1e-6) << query << " #" << i;
    }
  }
}

// Several workers ranking ranges of rows on connections of their own read one snapshot: every
// reader begins while the pass holds the write lock, so a writer can neither commit between two
// of them nor, committing once they hold it, change anything the pass returns; a write lock
// held elsewhere makes the pass rank alone at once instead of waiting.
class SharedSnapshotTest : public EmbeddingStoreTest {
 protected:
  // Stores 40 products with distinct vectors and sets query_ as the fake's answer to 'zq'; path_
  // names the main database file so extra connections can open it.
  void SetUp() override {
    for (int i = 0; i < 40; ++i) {
      const auto id = product("item" + std::to_string(i));
      upsert(EmbeddedEntity::kProduct, id,
             {std::sin(1.3f * i), std::cos(0.7f * i), 0.05f * i - 1.0f});
    }
    fake_.set("zq", query_);
    path_ = text("SELECT file FROM pragma_database_list WHERE name = 'main'");
  }
  // Resets the tuning so later tests run the default vector pass.
  void TearDown() override { set_vector_pass_tuning({}); }

  // Returns id and distance pairs, so whole rankings can be compared across runs.
  std::vector<std::pair<std::string, float>> ranking(uint64_t limit = 10) {
    std::vector<std::pair<std::string, float>> out;
    for (const auto& h : hybrid_search_products(service_, "zq", limit)) {
      out.emplace_back(h.product.id.to_string(), h.distance);
    }
    return out;
  }
  // A product whose vector is the query's own: it would rank first.
  std::string add_best(Connection& conn) {
    const std::string id = base::Uuid::new_v4().to_string();
    conn.execute_batch("INSERT INTO products (id, name, slug) VALUES ('" + id + "', 'n', '" + id +
                       "')");
    // The vector goes straight into the table on the given connection, so it joins that
    // connection's open transaction.
    auto st = conn.prepare("INSERT INTO product_embeddings (product_id, embedding) VALUES (?, ?)");
    st.bind_text(1, id);
    st.bind_blob(2, embedding_to_blob(query_));
    st.run();
    return id;
  }

  std::vector<float> query_{0.3f, -0.2f, 0.9f};
  std::string path_;
};

TEST_F(SharedSnapshotTest, AWriterCommittingDuringThePassChangesNothingItReturns) {
  // Every row is in the ranking and every worker ranks some of them, so a single reader whose
  // snapshot came after the write shows.
  constexpr uint64_t kEveryRow = 100;
  // One worker and no hooks give the reference ranking of all 40 rows.
  set_vector_pass_tuning({1, 0, {}});
  const auto alone = ranking(kEveryRow);
  ASSERT_EQ(alone.size(), 40u);
  auto writer = Connection::open(path_);
  // With no busy wait, a write tried while the pass holds the lock fails at once with a busy or
  // locked error instead of blocking.
  writer->execute_batch("PRAGMA busy_timeout = 0");
  std::string added;
  // Replaces every vector with one that would rank first, when the write lock is free.
  auto write = [&] {
    writer->execute_batch("BEGIN IMMEDIATE");
    writer->execute_batch("DELETE FROM product_embeddings");
    added = add_best(*writer);
    writer->execute_batch("COMMIT");
  };
  std::vector<uint32_t> refused;  // the readers after whose beginning the lock was held
  uint32_t workers = 0;
  std::mutex mutex;
  std::condition_variable all_ranking;
  std::set<uint32_t> ranking_workers;
  VectorPassTuning tuning;
  tuning.workers = 3;
  // Each reader tries the write right after it begins; a refusal shows the pass held the write
  // lock then, and any other error still fails the test.
  tuning.reader_began = [&](uint32_t reader) {
    try {
      write();
    } catch (const SqliteError& e) {
      if (!e.is_busy_or_locked()) throw;
      refused.push_back(reader);
    }
  };
  // After the snapshot the lock is free: this write is not caught, so it must commit, and the
  // workers must still return the old rows.
  tuning.after_snapshot = [&](uint32_t n) {
    workers = n;
    write();
  };
  // A worker's first range waits for every other worker's first: each ranks one at least.
  tuning.taking_range = [&](uint32_t worker) {
    std::unique_lock lock(mutex);
    // Only a worker's first range waits; its later ranges return at once.
    if (!ranking_workers.insert(worker).second) return;
    all_ranking.notify_all();
    // The 10-second bound keeps the test from hanging if fewer workers take ranges.
    all_ranking.wait_for(lock, std::chrono::seconds(10),
                         [&] { return ranking_workers.size() == workers; });
  };
  set_vector_pass_tuning(tuning);
  EXPECT_EQ(ranking(kEveryRow), alone);
  EXPECT_EQ(workers, 3u);
  // Readers 0 to 2 were each refused, so every one began while the lock was held.
  EXPECT_EQ(refused, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(ranking_workers, (std::set<uint32_t>{0, 1, 2}));
  set_vector_pass_tuning({3, 0, {}});
  const auto later = ranking(kEveryRow);  // the write did commit
  // The write deleted every vector and added one, so a single row remains and it is the added
  // product.
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].first, added);
}

// Kept at namespace scope because the wait hook below captures nothing.
std::atomic<int> g_waits_begun{0};

TEST_F(SharedSnapshotTest, AWriteLockHeldElsewhereMakesThePassRankAlone) {
  set_vector_pass_tuning({1, 0, {}});
  const auto alone = ranking();
  std::atomic<uint32_t> workers = 0;
  // The hook records the worker count; it stays 0 when the pass ranks alone.
  set_vector_pass_tuning({3, 0, [&](uint32_t n) { workers = n; }});
  auto writer = Connection::open(path_);
  // Holds the write lock, with an uncommitted row, until the search either starts a wait or ends.
  writer->execute_batch("BEGIN IMMEDIATE");
  add_best(*writer);
  // The pass's connection would wait up to 30 s for the lock, each step of SQLite's busy wait a
  // wait of the engine's. The lock is let go once one begins, so that a pass that waits
  // finishes, taking it.
  g_waits_begun = 0;
  // Counts each wait the engine begins; the hook returns a null handle and the second hook does
  // nothing.
  base::set_wait_hooks({[]() -> void* {
                          ++g_waits_begun;
                          return nullptr;
                        },
                        [](void*) {}, nullptr});
  auto search = std::async(std::launch::async, [&] { return ranking(); });
  // Spins until the search finishes or first waits; either way the lock is released next, so a
  // waiting pass can finish.
  while (search.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
         g_waits_begun.load() == 0) {
  }
  writer->execute_batch("ROLLBACK");
  EXPECT_EQ(search.get(), alone);
  base::set_wait_hooks({});
  // No wait began and the count stayed 0, so the pass saw the lock, ranked alone and missed the
  // uncommitted row.
  EXPECT_EQ(g_waits_begun.load(), 0) << "the pass waited for the write lock";
  EXPECT_EQ(workers, 0u);
  // With the lock released, the same search uses 3 workers and returns the same list.
  EXPECT_EQ(ranking(), alone);
  EXPECT_EQ(workers, 3u);
}

TEST_F(SharedSnapshotTest, RowIdsAtBothEndsSplitLikeAnyOther) {
  auto writer = Connection::open(path_);
  std::vector<std::string> ends;
  // The largest and smallest 64-bit row ids and -3, each on a product with the query's own vector.
  for (const char* rowid : {"9223372036854775807", "-9223372036854775808", "-3"}) {
    const std::string id = add_best(*writer);
    writer->execute_batch("UPDATE product_embeddings SET rowid = " + std::string(rowid) +
                          " WHERE product_id = '" + id + "'");
    ends.push_back(id);
  }
  set_vector_pass_tuning({1, 0, {}});
  const auto alone = ranking();
  ASSERT_EQ(alone.size(), 10u);
  // Equal distances rank in row id order.
  EXPECT_EQ(alone[0].first, ends[1]);
  EXPECT_EQ(alone[1].first, ends[2]);
  EXPECT_EQ(alone[2].first, ends[0]);
  // Each worker count must split the row id span so that both extreme rows are still ranked and
  // the order stays the same.
  for (uint32_t workers : {2u, 3u, 8u}) {
    set_vector_pass_tuning({workers, 0, {}});
    EXPECT_EQ(ranking(), alone) << workers;
  }
}

// Reports FTS5 as missing, so the open skips the bm25 migration.
bool no_fts5(Connection&) {
  return false;
}

TEST(EmbeddingStoreWithoutFts5, SearchUsesVectorsAndALaterOpenBuildsTheIndex) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("veltrane_fts5_" + base::Uuid::new_v4().to_string());
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "store.db").string();
  FakeEmbeddings fake;
  EmbeddingServiceSettings settings;
  settings.endpoint = fake.url();
  {
    // Reset right after the open so the second open below uses the real probe.
    set_fts5_probe(no_fts5);
    auto db = SqliteDatabase::open({path, 2});
    set_fts5_probe(nullptr);
    auto conn = get_pooled_connection(db);
    EXPECT_EQ(
        query_int64(*conn, "SELECT COUNT(*) FROM _migrations WHERE name = '028_bm25_search'", {}),
        0);
    conn->execute_batch(
        "INSERT INTO products (id, name, slug) VALUES ('00000000-0000-4000-8000-000000000001', "
        "'zebra', 'z');"
        "INSERT INTO customers (id, email, first_name, last_name) VALUES "
        "('00000000-0000-4000-8000-000000000002', 'z@x.test', 'Zed', 'Zed');");
    auto service = create_embedding_service(&db, "k", settings);
    upsert_entity_embedding(service, EmbeddedEntity::kProduct,
                            "00000000-0000-4000-8000-000000000001", std::vector<float>{0.0f, 1.0f},
                            "h", "m");
    fake.set("zebra", {1.0f, 0.0f});
    // With no index only the vector list counts: {0,1} against {1,0} is distance 1, which gives
    // score 0.5.
    auto hits = hybrid_search_products(service, "zebra", 5);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FLOAT_EQ(hits[0].distance, 1.0f);
    EXPECT_FLOAT_EQ(hits[0].score, 0.5f);
  }
  {
    auto db = SqliteDatabase::open({path, 2});
    auto conn = get_pooled_connection(db);
    // The second open applies the skipped migration and indexes rows that already exist.
    EXPECT_EQ(
        query_int64(*conn, "SELECT COUNT(*) FROM _migrations WHERE name = '028_bm25_search'", {}),
        1);
    EXPECT_EQ(
        query_int64(*conn, "SELECT COUNT(*) FROM product_fts WHERE product_fts MATCH 'zebra'", {}),
        1);
    EXPECT_EQ(
        query_int64(*conn, "SELECT COUNT(*) FROM customer_fts WHERE customer_fts MATCH 'zed'", {}),
        1);
    auto service = create_embedding_service(&db, "k", settings);
    auto hits = hybrid_search_products(service, "zebra", 5);
    ASSERT_EQ(hits.size(), 1u);
    // The product now leads both the keyword and the vector list, so its fused total is the
    // maximum and scales to 1.
    EXPECT_FLOAT_EQ(hits[0].score, 1.0f);
    // Rows indexed when the search came in are replaced, not doubled, by a later change.
    conn->execute_batch(
        "UPDATE products SET name = 'okapi' WHERE slug = 'z';"
        "UPDATE customers SET first_name = 'Ola' WHERE email = 'z@x.test';");
    // The updates replace the indexed rows, so each table still holds one.
    EXPECT_EQ(query_int64(*conn, "SELECT COUNT(*) FROM product_fts", {}), 1);
    EXPECT_EQ(
        query_int64(*conn, "SELECT COUNT(*) FROM product_fts WHERE product_fts MATCH 'okapi'", {}),
        1);
    EXPECT_EQ(query_int64(*conn, "SELECT COUNT(*) FROM customer_fts", {}), 1);
    EXPECT_EQ(
        query_int64(*conn, "SELECT COUNT(*) FROM customer_fts WHERE customer_fts MATCH 'ola'", {}),
        1);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace veltrane::db
