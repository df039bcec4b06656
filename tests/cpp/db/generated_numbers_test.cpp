/*
 * Tests insert_numbered, which inserts a row under a number that is either chosen by the caller or
 * drawn from a generator. When the insert clashes on the number column's uniqueness, it draws a
 * new number and tries again. The fixture sets up an in-memory SQLite table that already holds
 * number 'A' and other 'x'. insert() feeds a scripted list of draws and records each one in
 * draws_, so tests can check both the number that was used and how many draws were made.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/repo_support.h"

namespace veltrane::db {
namespace {

class GeneratedNumbersTest : public ::testing::Test {
 protected:
  // db_ is declared before conn_, so the database is open before the connection is taken from it.
  SqliteDatabase db_ = SqliteDatabase::open({":memory:", 1});
  PooledConnection conn_ = get_pooled_connection(db_);
  std::vector<std::string> draws_;

  void SetUp() override {
    conn_->execute_batch(
        "CREATE TABLE doc (number TEXT UNIQUE NOT NULL, other TEXT UNIQUE);"
        "INSERT INTO doc VALUES ('A', 'x')");
  }

  // Inserts with numbers drawn from `sequence` in turn; `other` goes into the second column.
  std::string insert(std::vector<std::string> sequence, const std::string& other = "",
                     const std::optional<std::string>& chosen = std::nullopt) {
    std::size_t next = 0;
    return insert_numbered(
        "doc.number", chosen,
        [&] {
          // Each draw is recorded before it is returned, so draws are counted even when the insert
          // then fails. at() throws if a test asks for more draws than its script holds.
          draws_.push_back(sequence.at(next));
          return sequence.at(next++);
        },
        [&](const std::string& number) {
          // An empty other is written as NULL, and a UNIQUE column allows NULL more than once, so
          // only the number can clash.
          execute(*conn_, "INSERT INTO doc VALUES (?1, ?2)",
                  {number, other.empty() ? SqlParam(nullptr) : SqlParam(other)});
        });
  }

  // Returns the SQLite error text of a failed insert, or an empty string when the insert succeeds.
  // Exceptions of other types pass through.
  std::string failure_of(std::vector<std::string> sequence, const std::string& other = "",
                         const std::optional<std::string>& chosen = std::nullopt) {
    try {
      insert(std::move(sequence), other, chosen);
    } catch (const SqliteError& e) {
      return e.text();
    }
    return "";
  }
};

TEST_F(GeneratedNumbersTest, ATakenNumberIsDrawnAgain) {
  EXPECT_EQ(insert({"A", "A", "B"}), "B");
  EXPECT_EQ(draws_, (std::vector<std::string>{"A", "A", "B"}));
  EXPECT_EQ(query_int64(*conn_, "SELECT COUNT(*) FROM doc", {}), 2);
}

TEST_F(GeneratedNumbersTest, TheClashStandsAfterEveryDraw) {
  // The script holds kNumberDraws + 1 copies of the taken 'A'. The call stops after kNumberDraws
  // draws and throws the last clash, so one scripted draw is never used.
  EXPECT_EQ(failure_of(std::vector<std::string>(kNumberDraws + 1, "A")),
            "UNIQUE constraint failed: doc.number");
  EXPECT_EQ(draws_.size(), static_cast<std::size_t>(kNumberDraws));
}

TEST_F(GeneratedNumbersTest, OtherFailuresAreNotRetried) {
  // The clash is on doc.other, so the first draw 'B' is not followed by 'C'.
  EXPECT_EQ(failure_of({"B", "C"}, "x"), "UNIQUE constraint failed: doc.other");
  EXPECT_EQ(draws_.size(), 1u);
}

TEST_F(GeneratedNumbersTest, AChosenNumberIsNeverReplaced) {
  EXPECT_EQ(failure_of({"B"}, "", "A"), "UNIQUE constraint failed: doc.number");
  // A chosen number is used as given, whether it clashes ('A') or fits ('C'), and no draw is made.
  EXPECT_EQ(insert({"B"}, "", "C"), "C");
  EXPECT_TRUE(draws_.empty());
}

TEST_F(GeneratedNumbersTest, ForcedNumbersApplyToTheirColumnOnly) {
  // Forcing numbers under a different column name leaves draws for doc.number unchanged.
  force_generated_numbers("other.number", "A", 1);
  EXPECT_EQ(insert({"B"}), "B");
  // The result 'E' shows the generator still ran for 'C' and 'D', but those two draws came out as
  // the taken 'A'. The force is then used up, as the next insert returning 'F' shows.
  force_generated_numbers("doc.number", "A", 2);
  EXPECT_EQ(insert({"C", "D", "E"}), "E");
  EXPECT_EQ(insert({"F"}), "F");
}

}  // namespace
}  // namespace veltrane::db
