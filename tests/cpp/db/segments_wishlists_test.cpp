/*
 * Tests the segment store and the wishlist store, each with its own fixture over the shared
 * in-memory database. For segments, it covers how rules are written and read as JSON, counting
 * members once per customer, literal name filtering, and deletes that remove memberships in the
 * same transaction. For wishlists, it covers one row per product per list, loading the items of
 * many lists in a fixed number of queries, and item removal and list deletion that fail as a whole
 * when a trigger blocks them.
 */
#include "db/repos/segments.h"
#include "db/repos/wishlists.h"

#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::RuleOperator;

class SegmentsTest : public StoreTest {
 protected:
  SegmentRepository repo_{db_.pool_handle(), clock_};

  core::Segment segment(std::string name, std::vector<core::SegmentRule> rules = {}) {
    core::CreateSegment in;
    in.name = std::move(name);
    in.rules = std::move(rules);
    return repo_.create(in);
  }
};

TEST_F(SegmentsTest, RulesWriterEscapesAndReaderTakesThreeForms) {
  const auto s = segment("VIP", {{"note", RuleOperator::kStartsWith, "a\"b\\c\n\x01"},
                                 {"total", RuleOperator::kGte, "100"}});
  EXPECT_EQ(text("SELECT rules FROM segments"),
            R"([{"field":"note","operator":"starts_with","value":"a\"b\\c\n\u0001"},)"
            R"({"field":"total","operator":"gte","value":"100"}])");
  EXPECT_EQ(repo_.get(s.id)->rules, s.rules);

  // The reader takes three shapes: an object with keys in any order plus unknown keys, a
  // positional [field, operator, value] array, and an operator given as a one-key object.
  const auto read = parse_segment_rules_json(
      R"( [{"value":"1","x":[1],"operator":"eq","field":"a"}, ["b","in","x,y"],)"
      R"( {"field":"c","operator":{"between":null},"value":"1..2"}] )");
  const std::vector<core::SegmentRule> expected = {{"a", RuleOperator::kEq, "1"},
                                                   {"b", RuleOperator::kIn, "x,y"},
                                                   {"c", RuleOperator::kBetween, "1..2"}};
  EXPECT_EQ(read, expected);
  // An uppercase operator, a two-element array, a missing "value" key and a top-level object each
  // throw SqliteError. Every message starts with the conversion prefix.
  for (const char* bad : {R"([{"field":"a","operator":"EQ","value":"1"}])", R"([["a","eq"]])",
                          R"([{"field":"a","value":"1"}])", "{}"}) {
    try {
      parse_segment_rules_json(bad);
      ADD_FAILURE() << bad;
    } catch (const SqliteError& e) {
      EXPECT_EQ(e.text().rfind("Conversion error from type Text at index: 0, Invalid JSON for "
                               "segment.rules: '",
                               0),
                0u)
          << e.text();
    }
  }
}

// The second add, ten seconds later, keeps the first `joined_at` and leaves the member count at 1.
// It still stamps the segment's `updated_at` with the later time.
TEST_F(SegmentsTest, MembershipsAreCountedAndKeptOnce) {
  const auto s = segment("A");
  const auto customer = base::Uuid::new_v4();
  const auto first = repo_.add_member(s.id, customer);
  clock_.advance_seconds(10);
  const auto again = repo_.add_member(s.id, customer);
  EXPECT_EQ(again.joined_at, first.joined_at);
  const auto after = *repo_.get(s.id);
  EXPECT_EQ(after.member_count, 1);
  EXPECT_EQ(after.updated_at, clock_.now());
  EXPECT_TRUE(repo_.is_member(s.id, customer));
  repo_.remove_member(s.id, customer);
  EXPECT_EQ(repo_.get(s.id)->member_count, 0);
  EXPECT_EQ(repo_.count_members(s.id), 0);
}

// An unknown segment id trips the memberships foreign key, reported as a validation error, and
// leaves no membership row behind.
TEST_F(SegmentsTest, UnknownSegmentFailsAtCommit) {
  EXPECT_EQ(error_text([&] { repo_.add_member(base::Uuid::new_v4(), base::Uuid::new_v4()); }),
            "Validation error: FOREIGN KEY constraint failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM segment_memberships"), 0);
}

// "50%" does not match "500 club", since % is literal. "a_c" does not match "abc". "abc" matches
// "abc" and "ABC two" regardless of case.
TEST_F(SegmentsTest, NameFilterMatchesLiterally) {
  segment("50% off");
  segment("500 club");
  segment("abc");
  segment("ABC two");
  core::SegmentFilter f;
  f.name = "50%";
  auto found = repo_.list(f);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "50% off");
  f.name = "a_c";
  EXPECT_TRUE(repo_.list(f).empty());
  f.name = "abc";
  EXPECT_EQ(repo_.list(f).size(), 2u);
}

// The trigger aborts the segment delete, and the membership survives. This shows memberships are
// removed in the same transaction as the segment. After the trigger is dropped, a second `remove`
// of the deleted id raises no error.
TEST_F(SegmentsTest, DeleteIsAllOrNothing) {
  const auto s = segment("A");
  repo_.add_member(s.id, base::Uuid::new_v4());
  exec(
      "CREATE TRIGGER no_segment_delete BEFORE DELETE ON segments BEGIN SELECT RAISE(ABORT, "
      "'blocked'); END");
  EXPECT_EQ(error_text([&] { repo_.remove(s.id); }), "Validation error: blocked");
  EXPECT_EQ(count("SELECT COUNT(*) FROM segment_memberships"), 1);
  exec("DROP TRIGGER no_segment_delete");
  repo_.remove(s.id);
  repo_.remove(s.id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM segment_memberships"), 0);
  EXPECT_FALSE(repo_.get(s.id));
}

class WishlistsTest : public StoreTest {
 protected:
  WishlistRepository repo_{db_.pool_handle(), clock_};

  core::Wishlist wishlist(base::Uuid customer = base::Uuid::new_v4()) {
    // Every list in these tests has the name "Mine", and the third value is false.
    return repo_.create({customer, "Mine", false});
  }
  core::WishlistItem add(const base::Uuid& list, const base::Uuid& product) {
    core::AddWishlistItem in;
    in.product_id = product;
    return repo_.add_item(list, in);
  }
};

// A second add of the same product fails on the unique (wishlist_id, product_id) pair even with a
// different quantity. Its variant id, which is not a UUID, does not fail first. The first item
// keeps its default quantity of 1. Adding to an unknown list fails with "Record not found", and no
// item is written.
TEST_F(WishlistsTest, ProductOnceAndUnknownList) {
  const auto w = wishlist();
  const auto product = base::Uuid::new_v4();
  const auto item = add(w.id, product);
  EXPECT_EQ(item.quantity, 1u);
  core::AddWishlistItem second;
  second.product_id = product;
  second.quantity = 5;
  second.variant_id = "not-a-uuid";
  EXPECT_EQ(error_text([&] { repo_.add_item(w.id, second); }),
            "Conflict: UNIQUE constraint failed: wishlist_items.wishlist_id, "
            "wishlist_items.product_id");
  EXPECT_EQ(repo_.get(w.id)->items.at(0).quantity, 1u);
  EXPECT_EQ(error_text([&] { add(base::Uuid::new_v4(), product); }), "Record not found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM wishlist_items"), 1);
}

// 600 lists belong to one customer. Only the first and last get items, so those sit at opposite
// ends of any id order.
TEST_F(WishlistsTest, ListLoadsEntriesInChunks) {
  const auto customer = base::Uuid::new_v4();
  std::vector<base::Uuid> ids;
  for (int i = 0; i < 600; ++i) ids.push_back(wishlist(customer).id);
  add(ids[0], base::Uuid::new_v4());
  add(ids[599], base::Uuid::new_v4());
  add(ids[599], base::Uuid::new_v4());
  int item_queries = 0;
  {
    // Both connections of the store report the statements they start.
    auto a = get_pooled_connection(db_);
    // The store was opened with two pooled connections. Holding both at once makes the pool hand
    // out each one, so a trace is installed on both before they go back to the pool.
    auto b = get_pooled_connection(db_);
    for (sqlite3* handle : {a->raw(), b->raw()}) {
      sqlite3_trace_v2(
          handle, SQLITE_TRACE_STMT,
          [](unsigned, void* ctx, void* stmt, void*) {
            // Counts only statements that load items for a list of wishlist ids. The callback
            // returns 0, as SQLite requires.
            const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
            if (sql && std::string_view(sql).find("FROM wishlist_items WHERE wishlist_id IN") !=
                           std::string_view::npos) {
              ++*static_cast<int*>(ctx);
            }
            return 0;
          },
          &item_queries);
    }
  }
  core::WishlistFilter f;
  f.customer_id = customer;
  f.limit = 600;
  const auto lists = repo_.list(f);
  ASSERT_EQ(lists.size(), 600u);
  // Loading items for 600 lists takes exactly two IN queries rather than one per list.
  EXPECT_EQ(item_queries, 2);
  size_t with_items = 0;
  for (const auto& w : lists) {
    if (w.id == ids[599]) {
      EXPECT_EQ(w.items.size(), 2u);
    }
    if (w.id == ids[0]) {
      EXPECT_EQ(w.items.size(), 1u);
    }
    with_items += w.items.empty() ? 0 : 1;
  }
  EXPECT_EQ(with_items, 2u);
  auto a = get_pooled_connection(db_);
  auto b = get_pooled_connection(db_);
  // Removes both traces, because their context points at `item_queries`, a local that ends with
  // this test.
  for (sqlite3* handle : {a->raw(), b->raw()}) sqlite3_trace_v2(handle, 0, nullptr, nullptr);
}

TEST_F(WishlistsTest, DeleteAndRemoveItemAreAllOrNothing) {
  const auto w = wishlist();
  const auto product = base::Uuid::new_v4();
  add(w.id, product);
  // One trigger blocks writes to the wishlist row and the other blocks its deletion.
  exec(
      "CREATE TRIGGER no_wishlist_write BEFORE UPDATE ON wishlists BEGIN SELECT RAISE(ABORT, "
      "'blocked'); END;"
      "CREATE TRIGGER no_wishlist_delete BEFORE DELETE ON wishlists BEGIN SELECT RAISE(ABORT, "
      "'blocked'); END");
  // Removing an item also updates the wishlist row, so the update trigger aborts it. The item
  // count of 1 shows the item delete was rolled back with it.
  EXPECT_EQ(error_text([&] { repo_.remove_item(w.id, product); }), "Validation error: blocked");
  EXPECT_EQ(error_text([&] { repo_.remove(w.id); }), "Validation error: blocked");
  EXPECT_EQ(count("SELECT COUNT(*) FROM wishlist_items"), 1);
  exec("DROP TRIGGER no_wishlist_write; DROP TRIGGER no_wishlist_delete");
  repo_.remove_item(w.id, product);
  EXPECT_TRUE(repo_.get(w.id)->items.empty());
  repo_.remove(w.id);
  EXPECT_FALSE(repo_.get(w.id));
}

}  // namespace
}  // namespace veltrane::db
