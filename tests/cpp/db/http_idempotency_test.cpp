/*
 * Tests HttpIdempotencyRepository, which keeps one stored HTTP response per tenant and idempotency
 * key. Lookup returns that response only while it is newer than a cutoff, and purge deletes older
 * rows. response() builds a record with a fixed fingerprint, status and content type, and a body
 * that holds a zero byte and 0xff, so the body must come back byte for byte. at() converts Unix
 * milliseconds into a Timestamp. The last test writes bad rows directly to check the errors lookup
 * reports.
 */
#include "db/repos/http_idempotency.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "db/backend.h"

namespace veltrane::db {
namespace {

base::Timestamp at(int64_t millis) { return *base::Timestamp::from_unix_millis(millis); }

StoredHttpResponse response(std::string tenant, std::string key, int64_t millis) {
  StoredHttpResponse r;
  r.tenant = std::move(tenant);
  r.idempotency_key = std::move(key);
  r.request_fingerprint = "fp";
  r.response_status = 201;
  r.content_type = "application/json";
  r.response_body = {'{', '}', 0, 0xff};
  r.created_at = at(millis);
  return r;
}

class IdempotencyTest : public ::testing::Test {
 protected:
  DatabaseBackend backend_{SqliteDatabase::open({":memory:", 1})};
  HttpIdempotencyRepository repo_ = backend_.http_idempotency();
};

TEST_F(IdempotencyTest, StoresOnceAndNeverReplaces) {
  EXPECT_TRUE(repo_.store(response("t", "k", 1000)));
  auto other = response("t", "k", 2000);
  other.response_status = 500;
  // A second store under the same tenant and key returns false. The first response, with status
  // 201 and created_at 1000, stays unchanged.
  EXPECT_FALSE(repo_.store(other));
  auto found = repo_.lookup("t", "k", at(0));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->response_status, 201);
  EXPECT_EQ(found->content_type, "application/json");
  EXPECT_EQ(found->response_body, (std::vector<uint8_t>{'{', '}', 0, 0xff}));
  EXPECT_EQ(found->created_at, at(1000));
  EXPECT_EQ(found->request_fingerprint, "fp");
}

TEST_F(IdempotencyTest, LookupCutoffIsInclusive) {
  repo_.store(response("t", "k", 1000));
  // Lookup returns an entry only when its created_at is strictly after the cutoff: 1000 passes a
  // cutoff of 999 but not a cutoff of 1000.
  EXPECT_TRUE(repo_.lookup("t", "k", at(999)));
  EXPECT_FALSE(repo_.lookup("t", "k", at(1000)));
  // The expired entry is gone for good.
  EXPECT_FALSE(repo_.lookup("t", "k", at(0)));
}

TEST_F(IdempotencyTest, PurgeCutoffIsExclusive) {
  repo_.store(response("t", "a", 1000));
  repo_.store(response("t", "b", 5000));
  // Purge deletes rows whose created_at is strictly before the cutoff and returns how many it
  // deleted. The row at 1000 survives a cutoff of 1000 and goes at 1001, while the row at 5000
  // stays.
  EXPECT_EQ(repo_.purge(at(1000)), 0u);
  EXPECT_EQ(repo_.purge(at(1001)), 1u);
  EXPECT_FALSE(repo_.lookup("t", "a", at(0)));
  EXPECT_TRUE(repo_.lookup("t", "b", at(0)));
}

TEST_F(IdempotencyTest, TenantsAreIndependentAndContentTypeOptional) {
  auto plain = response("one", "k", 1000);
  // Clearing content_type stores it as missing, and it reads back as an empty optional. The same
  // key under tenant 'two' is a separate row that keeps its content type.
  plain.content_type.reset();
  repo_.store(plain);
  repo_.store(response("two", "k", 1000));
  EXPECT_FALSE(repo_.lookup("one", "k", at(0))->content_type);
  EXPECT_TRUE(repo_.lookup("two", "k", at(0))->content_type);
}

TEST_F(IdempotencyTest, BadStoredValuesAreReported) {
  // Each case gives status, content_type, response_body and created_at. The bad values are
  // statuses outside the field's range, a blob content type, a text body, and the largest 64-bit
  // created_at, which SQLite stores but the timestamp conversion rejects.
  struct Case {
    const char* values;  // status, content type, body, created_at
    const char* text;
  } cases[] = {
      {"70000, NULL, x'00', 1", "Database error: Conversion error from type Integer at index: 1, "
                                "out of range integral type conversion attempted"},
      {"-1, NULL, x'00', 1", "Database error: Conversion error from type Integer at index: 1, "
                             "out of range integral type conversion attempted"},
      {"200, x'05', x'00', 1", "Database error: Invalid column type Blob at index: 2, name: "
                           "content_type"},
      {"200, NULL, 'text', 1", "Database error: Invalid column type Text at index: 3, name: "
                               "response_body"},
      {"200, NULL, x'00', 9223372036854775807",
       "Database error: http_idempotency_keys.created_at out of range: 9223372036854775807"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values);
    {
      // The inner block ends the pooled connection's lifetime before lookup runs.
      auto conn = get_pooled_connection(backend_.database());
      // Clearing the table first makes each case's row the only one for ('t', 'k').
      conn->execute_batch("DELETE FROM http_idempotency_keys");
      conn->execute_batch(
          std::string("INSERT INTO http_idempotency_keys VALUES ('t', 'k', 'fp', ") + c.values +
          ")");
    }
    // Each bad row must make lookup throw a CommerceError of database kind with the exact
    // conversion text. If lookup returns normally, the test reaches FAIL().
    try {
      repo_.lookup("t", "k", at(0));
      FAIL();
    } catch (const core::CommerceError& e) {
      EXPECT_EQ(e.kind(), core::CommerceError::Kind::kDatabaseError);
      EXPECT_EQ(e.text(), c.text);
    }
  }
}

}  // namespace
}  // namespace veltrane::db
