/*
 * Exercises the repository that holds ingested outside orders: each order's lines must be mapped
 * to a product, marked ignored, or marked non-physical before the order can post. The fixture
 * gives the repository the store's connection pool and the test clock, so advancing `clock_` moves
 * the time stamps the repository writes. The helpers ingest an order with one line of quantity
 * 2.50 per SKU and build a mapping that points a line at a fresh product id. The tests cover
 * ingest, the posting rules, line mapping within one order, filtered listing, deletion and how
 * stored column values read back.
 */
#include "db/repos/purgatory.h"

#include "b2b_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

class PurgatoryTest : public StoreTest {
 protected:
  PurgatoryRepository repo_{db_.pool_handle(), clock_};

  // Every order gets external id "EXT-1", and ingesting twice in one test still gives two orders.
  // The SKU strings are taken by value so each can be moved into its line.
  core::PurgatoryOrder ingest(std::vector<std::string> skus,
                              std::optional<base::Uuid> channel = {}) {
    core::IngestPurgatoryOrder in;
    in.external_order_id = "EXT-1";
    in.channel_id = channel;
    for (auto& sku : skus) in.items.push_back({std::move(sku), dec("2.50"), std::nullopt});
    return repo_.ingest(in);
  }
  // Only `product_id` is set, so `map_line` resolves the line through a product and leaves both
  // flags at their defaults.
  core::MapPurgatoryLine to_product() {
    core::MapPurgatoryLine m;
    m.product_id = base::Uuid::new_v4();
    return m;
  }
};

TEST_F(PurgatoryTest, IngestStoresTheLinesInSkuOrder) {
  // The lines are given as B then A but come back sorted by SKU, so A is first.
  auto o = ingest({"B", "A"});
  ASSERT_EQ(o.items.size(), 2u);
  EXPECT_EQ(o.items[0].external_sku, "A");
  EXPECT_EQ(o.items[1].external_sku, "B");
  EXPECT_EQ(o.items[0].quantity.to_string(), "2.50");
  EXPECT_FALSE(o.is_posted);
  // Without metadata the column stores the JSON text null, not SQL NULL.
  EXPECT_TRUE(o.metadata.is_null());
  EXPECT_EQ(text("SELECT metadata FROM purgatory_orders"), "null");
  // No line is mapped yet, so both lines count as unresolved.
  EXPECT_EQ(o.unresolved_count(), 2u);
  auto read = repo_.get(o.id);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->items.size(), 2u);
  // An unknown id gives an empty result rather than an error.
  EXPECT_FALSE(repo_.get(base::Uuid::new_v4()));
}

TEST_F(PurgatoryTest, AnOrderWithoutLinesIsRefused) {
  EXPECT_EQ(error_text([&] { ingest({}); }),
            "Validation error: an ingested order requires at least one line");
  // The refused ingest leaves no order row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM purgatory_orders"), 0);
}

// A line counts as resolved when it has a product, is ignored, or is non-physical; all three ways
// are used here.
TEST_F(PurgatoryTest, PostWaitsUntilEveryLineIsResolved) {
  auto o = ingest({"A", "B", "C"});
  repo_.map_line(o.id, o.items[0].id, to_product());
  core::MapPurgatoryLine ignore;
  ignore.ignore_item = true;
  repo_.map_line(o.id, o.items[1].id, ignore);
  EXPECT_EQ(error_text([&] { repo_.post(o.id); }), "Validation error: 1 line(s) still unresolved");
  core::MapPurgatoryLine virtual_line;
  virtual_line.non_physical = true;
  repo_.map_line(o.id, o.items[2].id, virtual_line);
  // The clock moves so that `post` can be seen to set `updated_at` to the current time.
  clock_.advance_seconds(10);
  auto posted = repo_.post(o.id);
  EXPECT_TRUE(posted.is_posted);
  EXPECT_FALSE(posted.hold_reason);
  EXPECT_EQ(posted.updated_at, clock_.now());
  EXPECT_EQ(posted.items.size(), 3u);
  // Posting twice is a conflict. An unknown id is reported as not found.
  EXPECT_EQ(error_text([&] { repo_.post(o.id); }), "Conflict: order is already posted");
  EXPECT_EQ(error_text([&] { repo_.post(base::Uuid::new_v4()); }), "Record not found");
}

TEST_F(PurgatoryTest, AnOrderWithoutLinesNeverPosts) {
  const std::string id = base::Uuid::new_v4().to_string();
  // The row is written with raw SQL because `ingest` refuses an order with no lines. `post` still
  // refuses it and reports 0 unresolved lines, so a post needs at least one line as well as every
  // line resolved.
  exec("INSERT INTO purgatory_orders (id, external_order_id, is_posted, metadata, created_at, "
       "updated_at) VALUES ('" + id + "', 'E', 0, 'null', '2025-01-01T00:00:00Z', "
       "'2025-01-01T00:00:00Z')");
  EXPECT_EQ(error_text([&] { repo_.post(*base::Uuid::parse(id)); }),
            "Validation error: 0 line(s) still unresolved");
}

TEST_F(PurgatoryTest, MapLineRefusesALineOfAnotherOrderAndChangesNothing) {
  auto mine = ingest({"A"});
  auto other = ingest({"B"});
  // The clock moves so that any write to the order would show in `updated_at`.
  clock_.advance_seconds(5);
  EXPECT_EQ(error_text([&] { repo_.map_line(mine.id, other.items[0].id, to_product()); }),
            "Record not found");
  // A line that belongs to another order is refused even with an empty mapping.
  EXPECT_EQ(error_text([&] { repo_.map_line(mine.id, other.items[0].id, {}); }),
            "Record not found");
  EXPECT_EQ(error_text([&] { repo_.map_line(base::Uuid::new_v4(), mine.items[0].id, to_product()); }),
            "Record not found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM purgatory_line_items WHERE product_id IS NOT NULL"), 0);
  // The refused calls wrote no product and left the order's time stamp alone.
  EXPECT_EQ(repo_.get(mine.id)->updated_at, mine.updated_at);

  // An empty mapping on the order's own line still updates the order's time stamp but leaves the
  // line unresolved.
  auto touched = repo_.map_line(mine.id, mine.items[0].id, {});
  EXPECT_EQ(touched.updated_at, clock_.now());
  EXPECT_FALSE(touched.items[0].is_resolved());
}

TEST_F(PurgatoryTest, MapLineStillChangesAPostedOrder) {
  auto o = ingest({"A"});
  repo_.map_line(o.id, o.items[0].id, to_product());
  repo_.post(o.id);
  core::MapPurgatoryLine flags;
  flags.ignore_item = true;
  // Posting does not lock the lines. Setting `ignore_item` keeps the product mapped earlier.
  auto after = repo_.map_line(o.id, o.items[0].id, flags);
  EXPECT_TRUE(after.is_posted);
  EXPECT_TRUE(after.items[0].ignore_item);
  EXPECT_TRUE(after.items[0].product_id);
}

TEST_F(PurgatoryTest, ListLoadsTheLinesOfEveryOrderInBatches) {
  const auto channel = base::Uuid::new_v4();
  for (int i = 0; i < 600; ++i) {
    // Orders made one second apart have a strict creation order, and the listing returns them
    // newest first.
    clock_.advance_seconds(1);
    // Only even-numbered orders get the channel, so 300 of the 600 carry it.
    ingest({"S" + std::to_string(i), "A"}, i % 2 == 0 ? std::optional(channel) : std::nullopt);
  }
  core::PurgatoryOrderFilter f;
  f.limit = 1000;
  auto orders = repo_.list(f);
  ASSERT_EQ(orders.size(), 600u);
  // Within an order "A" sorts before "S…", so the SKU that is unique to the order is the second
  // line.
  EXPECT_EQ(orders.front().items[1].external_sku, "S599");
  EXPECT_EQ(orders.back().items[1].external_sku, "S0");
  for (const auto& o : orders) {
    ASSERT_EQ(o.items.size(), 2u);
    // Each line's order id matches its order, so the batched line loads did not mix lines between
    // orders.
    EXPECT_EQ(o.items[0].purgatory_order_id, o.id);
    EXPECT_EQ(o.items[0].external_sku, "A");
  }
  f.channel_id = channel;
  EXPECT_EQ(repo_.list(f).size(), 300u);
  f.is_posted = true;
  EXPECT_TRUE(repo_.list(f).empty());
  // With no limit set, the listing returns at most 500 of the 600 orders.
  EXPECT_EQ(repo_.list({}).size(), 500u);
}

TEST_F(PurgatoryTest, DeleteRemovesTheOrderAndItsLines) {
  auto o = ingest({"A", "B"});
  repo_.delete_order(o.id);
  // Deleting an order that is already gone raises no error.
  repo_.delete_order(o.id);
  EXPECT_FALSE(repo_.get(o.id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM purgatory_line_items"), 0);
}

TEST_F(PurgatoryTest, StoredFormsReadBack) {
  auto o = ingest({"A"});
  // An empty `channel_id` string reads back as no channel, and any nonzero `non_physical` value
  // reads back as true.
  exec("UPDATE purgatory_orders SET channel_id = ''");
  exec("UPDATE purgatory_line_items SET non_physical = 2");
  auto read = repo_.get(o.id);
  EXPECT_FALSE(read->channel_id);
  EXPECT_TRUE(read->items[0].non_physical);
  // Text that is not a UUID makes the read fail, and the message names the column.
  exec("UPDATE purgatory_orders SET channel_id = 'nope'");
  EXPECT_NE(error_text([&] { repo_.get(o.id); }).find("Invalid UUID for purgatory_order.channel_id"),
            std::string::npos);
}

}  // namespace
}  // namespace veltrane::db
