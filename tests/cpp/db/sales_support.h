// A private in-memory store with a fixed clock, and small helpers for the sales and stock
// storage tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/clock.h"
#include "base/decimal.h"
#include "base/time.h"
#include "core/errors.h"
#include "db/database.h"
#include "db/repo_support.h"
#include "form_match.h"
#include "shared_test_support.h"

namespace veltrane::db::testing {

using veltrane::testing::dec;

inline base::Timestamp ts(const char* text) {
  return base::parse_rfc3339(text);
}

// The CommerceError that `body` throws; fails the test when it returns normally.
template <class Body>
core::CommerceError error_of(Body&& body) {
  try {
    std::forward<Body>(body)();
  } catch (const core::CommerceError& e) {
    return e;
  }
  ADD_FAILURE() << "expected a CommerceError";
  return core::CommerceError::internal("no error");
}

using veltrane::testing::error_text;

// A generated number for `column` that is already stored: `make()` gives a new record's
// number. Forced to repeat on every draw but the last, the call still succeeds with another
// number of the same form; forced on every draw, it fails with `failure`.
template <class Make>
void expect_repeated_number_drawn_again(const std::string& column, const std::string& form,
                                        const std::string& failure, Make make) {
  const std::string taken = make();
  EXPECT_TRUE(matches_form(taken, form)) << taken;
  force_generated_numbers(column, taken, kNumberDraws - 1);
  const std::string fresh = make();
  EXPECT_NE(fresh, taken);
  EXPECT_TRUE(matches_form(fresh, form)) << fresh;
  force_generated_numbers(column, taken, kNumberDraws);
  EXPECT_EQ(error_text(make), failure);
  force_generated_numbers(column, "", 0);
}

class StoreTest : public ::testing::Test {
 protected:
  SqliteDatabase db_ = SqliteDatabase::open({":memory:", 2});
  base::FixedClock clock_{ts("2025-03-01T10:00:00Z")};

  int64_t count(const std::string& sql) {
    auto conn = get_pooled_connection(db_);
    return query_int64(*conn, sql, {});
  }
  std::string text(const std::string& sql) {
    auto conn = get_pooled_connection(db_);
    auto st = conn->prepare(sql);
    EXPECT_TRUE(st.step()) << sql;
    if (st.is_null(0)) return "<null>";
    return std::string(st.column_text(0));
  }
  void exec(const std::string& sql) {
    auto conn = get_pooled_connection(db_);
    conn->execute_batch(sql);
  }
};

}  // namespace veltrane::db::testing
