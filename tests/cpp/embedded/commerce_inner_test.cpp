/*
 * Tests that CommerceInner::open builds a store around a SQLite backend. An in-memory path gives
 * no db_path, a pool of four connections that the vector-search handle shares, and a separate
 * event bus for each store. A file path is kept, pooled by five, and leaves its file on disk once
 * the store is released. An empty path raises a CommerceError carrying the database's message, and
 * CommerceMetrics counts and sums completed payments.
 */
#include "embedded/commerce_inner.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/errors.h"

namespace veltrane::embedded {
namespace {

TEST(CommerceInner, MemoryStoreHasNoPathAndItsOwnBus) {
  auto a = CommerceInner::open(":memory:");
  auto b = CommerceInner::open(":memory:");
  EXPECT_FALSE(a->db_path());
  EXPECT_EQ(a->backend().name(), "sqlite");
  EXPECT_EQ(a->backend().database().pool().size(), 4u);
  ASSERT_TRUE(a->vector_db());
  // The vector-search handle is the same pool, not a second one.
  EXPECT_EQ(&a->vector_db()->pool(), &a->backend().database().pool());
  // Each open call yields its own bus, and a new bus's store starts at sequence zero.
  EXPECT_NE(&a->event_bus(), &b->event_bus());
  EXPECT_EQ(a->event_bus().store()->sequence(), 0u);
}

TEST(CommerceInner, FilePathIsKeptAndPooledByFive) {
  char tmpl[] = "/tmp/veltrane_inner_XXXXXX";
  // mkdtemp rewrites the trailing X characters in place, so the template must be a writable array
  // rather than a string literal.
  std::string dir = mkdtemp(tmpl);
  {
    // The store lives only inside this block, so it is destroyed before the file check below.
    auto inner = CommerceInner::open(dir + "/store.db");
    EXPECT_EQ(inner->db_path(), dir + "/store.db");
    EXPECT_EQ(inner->backend().database().pool().size(), 5u);
  }
  EXPECT_TRUE(std::filesystem::exists(dir + "/store.db"));
  std::filesystem::remove_all(dir);
}

TEST(CommerceInner, UnopenableStoreReportsTheDatabaseError) {
  try {
    CommerceInner::open("");
    // Reached only if open returns instead of throwing.
    FAIL();
  } catch (const veltrane::core::CommerceError& e) {
    EXPECT_EQ(e.text(), "Invalid input: db_path - cannot be empty");
  }
}

TEST(CommerceMetrics, CountsCompletedPayments) {
  CommerceMetrics m;
  m.count_completed_payment(10.5);
  m.count_completed_payment(0.25);
  EXPECT_EQ(m.completed_payments(), 2u);
  // 10.5 plus 0.25 gives 10.75, and the count rises by one per call.
  EXPECT_DOUBLE_EQ(m.completed_payment_total(), 10.75);
}

}  // namespace
}  // namespace veltrane::embedded
