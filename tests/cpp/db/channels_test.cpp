/*
 * Tests ChannelRepository against the StoreTest fixture's database and clock. Most tests build
 * channels with `make` and then drive create, update, set_lock, delete_channel, list,
 * sync_products and list_product_mappings. They check the returned records, raw column text read
 * with `text` and `count`, and error messages caught by `error_text`. `clock_` is advanced between
 * calls so that the timestamps show which operations stamp `updated_at` and which leave it alone.
 */
#include "db/repos/channels.h"

#include "b2b_support.h"
#include "base/json_reader.h"

namespace veltrane::db {
namespace {

using namespace testing;

class ChannelTest : public StoreTest {
 protected:
  // The repository is built from the fixture's pool handle and clock, so stored timestamps equal
  // `clock_.now()` at the moment of each call.
  ChannelRepository repo_{db_.pool_handle(), clock_};

  // Fixes the type to kFulfillmentChannel and the integration to "shopify". The list filter test
  // and the partial-update test both rely on these two values.
  core::Channel make(std::string name = "Shop", std::vector<std::string> tags = {}) {
    core::CreateChannel in;
    in.name = std::move(name);
    in.channel_type = core::ChannelType::kFulfillmentChannel;
    in.integration = "shopify";
    in.tags = std::move(tags);
    return repo_.create(in);
  }
  // Each call draws a new random product id, so two upserts of the same SKU carry different
  // product ids. That difference lets a test see which item replaced a mapping.
  core::ChannelProductSyncItem upsert(std::string sku, std::optional<std::string> internal = {}) {
    core::ChannelProductSyncItem item;
    item.channel_sku = std::move(sku);
    item.product_id = base::Uuid::new_v4();
    item.internal_sku = std::move(internal);
    return item;
  }
  // Sets no product_id: a delete item needs none, while an upsert without one fails the whole
  // batch.
  core::ChannelProductSyncItem removal(std::string sku) {
    core::ChannelProductSyncItem item;
    item.channel_sku = std::move(sku);
    item.delete_mapping = true;
    return item;
  }
};

// Leaves channel_type unset, and the stored type then reads "sales_channel". The metadata keys
// come back sorted: {"b":1,"a":[true]} is stored as {"a":[true],"b":1}.
TEST_F(ChannelTest, CreateStoresAnActiveUnlockedChannel) {
  core::CreateChannel in;
  in.name = "Shop";
  in.metadata = base::json::parse(R"({"b":1,"a":[true]})");
  auto c = repo_.create(in);
  EXPECT_EQ(c.status, core::ChannelStatus::kActive);
  EXPECT_FALSE(c.api_locked);
  EXPECT_EQ(c.created_at, clock_.now());
  EXPECT_EQ(c.updated_at, c.created_at);
  EXPECT_EQ(text("SELECT tags FROM channels"), "[]");
  EXPECT_EQ(text("SELECT metadata FROM channels"), R"({"a":[true],"b":1})");
  EXPECT_EQ(text("SELECT channel_type FROM channels"), "sales_channel");
  EXPECT_FALSE(repo_.get(base::Uuid::new_v4()));
}

// Both refused calls run 60 s after locking, yet name, status and updated_at still hold the values
// from the lock.
TEST_F(ChannelTest, ALockedChannelRefusesUpdateAndDeleteAndKeepsUpdatedAt) {
  auto c = make();
  clock_.advance_seconds(60);
  auto locked = repo_.set_lock(c.id, true);
  EXPECT_TRUE(locked.api_locked);
  clock_.advance_seconds(60);
  core::UpdateChannel rename;
  rename.name = "Other";
  EXPECT_EQ(error_text([&] { repo_.update(c.id, rename); }), "Conflict: channel is API-locked");
  EXPECT_EQ(error_text([&] { repo_.delete_channel(c.id); }), "Conflict: channel is API-locked");
  auto stored = repo_.get(c.id);
  EXPECT_EQ(stored->name, "Shop");
  EXPECT_EQ(stored->status, core::ChannelStatus::kActive);
  EXPECT_EQ(stored->updated_at, locked.updated_at);

  // After unlocking, the same rename goes through. For ids that do not exist, both update and
  // set_lock fail with "Record not found".
  repo_.set_lock(c.id, false);
  EXPECT_EQ(repo_.update(c.id, rename).name, "Other");
  EXPECT_EQ(error_text([&] { repo_.update(base::Uuid::new_v4(), rename); }), "Record not found");
  EXPECT_EQ(error_text([&] { repo_.set_lock(base::Uuid::new_v4(), true); }), "Record not found");
}

TEST_F(ChannelTest, UpdateWritesOnlyTheGivenFields) {
  auto c = make("Shop", {"a"});
  clock_.advance_seconds(5);
  // An empty UpdateChannel still moves updated_at to the current time and keeps the tags.
  auto same = repo_.update(c.id, {});
  EXPECT_EQ(same.updated_at, clock_.now());
  EXPECT_EQ(same.tags, std::vector<std::string>{"a"});
  core::UpdateChannel in;
  in.status = core::ChannelStatus::kPaused;
  in.tags = std::vector<std::string>{"x", "y"};
  in.default_warehouse_id = base::Uuid::new_v4();
  auto u = repo_.update(c.id, in);
  EXPECT_EQ(u.status, core::ChannelStatus::kPaused);
  EXPECT_EQ(u.tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(u.default_warehouse_id, in.default_warehouse_id);
  EXPECT_EQ(u.integration, "shopify");
  EXPECT_EQ(u.channel_type, core::ChannelType::kFulfillmentChannel);
}

TEST_F(ChannelTest, DeleteIsSoftAndHiddenFromEveryList) {
  auto gone = make("Gone");
  auto kept = make("Kept");
  clock_.advance_seconds(30);
  repo_.delete_channel(gone.id);
  // Deleting an already deleted channel raises no error, and updated_at keeps its creation value
  // although the clock moved 30 s.
  repo_.delete_channel(gone.id);
  auto read = repo_.get(gone.id);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, core::ChannelStatus::kDeleted);
  EXPECT_EQ(read->updated_at, gone.updated_at);
  // A deleted channel is hidden from every list, even one filtered on status kDeleted.
  auto all = repo_.list({});
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].id, kept.id);
  core::ChannelFilter deleted;
  deleted.status = core::ChannelStatus::kDeleted;
  EXPECT_TRUE(repo_.list(deleted).empty());
  EXPECT_EQ(error_text([&] { repo_.delete_channel(base::Uuid::new_v4()); }), "Record not found");
}

// B is created 1 s after A, so it is listed first.
TEST_F(ChannelTest, ListFiltersNewestFirst) {
  auto first = make("A");
  clock_.advance_seconds(1);
  auto second = make("B");
  repo_.set_lock(second.id, true);
  auto all = repo_.list({});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, second.id);
  core::ChannelFilter f;
  f.api_locked = false;
  f.integration = "shopify";
  f.channel_type = core::ChannelType::kFulfillmentChannel;
  auto unlocked = repo_.list(f);
  ASSERT_EQ(unlocked.size(), 1u);
  EXPECT_EQ(unlocked[0].id, first.id);
  // The integration filter compares case-sensitively: "Shopify" matches nothing.
  f.integration = "Shopify";
  EXPECT_TRUE(repo_.list(f).empty());
  core::ChannelFilter none;
  // A limit of 0 returns no rows.
  none.limit = 0;
  EXPECT_TRUE(repo_.list(none).empty());
}

TEST_F(ChannelTest, SyncProductsCountsAndKeepsCreatedAtOfAReplacedMapping) {
  auto c = make();
  repo_.set_lock(c.id, true);  // the lock does not guard the mappings
  // An empty batch changes nothing and counts 0.
  EXPECT_EQ(repo_.sync_products(c.id, {}), 0u);
  // "a-1" and "A-1" are distinct SKUs, so all three items count.
  EXPECT_EQ(repo_.sync_products(c.id, {upsert("a-1"), upsert("B-1", "INT-B"), upsert("A-1")}), 3u);
  const auto created = clock_.now();
  clock_.advance_seconds(10);
  auto replacement = upsert("B-1");
  // Counts 2: the replacement and the removal of "a-1". Removing the absent "missing" does not
  // count.
  EXPECT_EQ(repo_.sync_products(c.id, {replacement, removal("a-1"), removal("missing")}), 2u);
  auto mappings = repo_.list_product_mappings(c.id);
  ASSERT_EQ(mappings.size(), 2u);
  EXPECT_EQ(mappings[0].channel_sku, "A-1");
  EXPECT_EQ(mappings[1].channel_sku, "B-1");
  EXPECT_EQ(mappings[1].product_id, replacement.product_id);
  // The replacing item carries no internal SKU, so the stored "INT-B" is cleared to "".
  EXPECT_EQ(mappings[1].internal_sku, "");
  // The mapping keeps its created_at from the first sync, while updated_at takes the time of the
  // replacement.
  EXPECT_EQ(mappings[1].created_at, created);
  EXPECT_EQ(mappings[1].updated_at, clock_.now());
  EXPECT_TRUE(repo_.list_product_mappings(base::Uuid::new_v4()).empty());
}

// Byte order puts upper case before lower case ('A' 0x41, 'B' 0x42, 'a' 0x61), giving A-1, B-1,
// a-1.
TEST_F(ChannelTest, MappingsComeInByteOrder) {
  auto c = make();
  repo_.sync_products(c.id, {upsert("a-1"), upsert("B-1"), upsert("A-1")});
  auto mappings = repo_.list_product_mappings(c.id);
  ASSERT_EQ(mappings.size(), 3u);
  EXPECT_EQ(mappings[0].channel_sku, "A-1");
  EXPECT_EQ(mappings[1].channel_sku, "B-1");
  EXPECT_EQ(mappings[2].channel_sku, "a-1");
}

TEST_F(ChannelTest, ASyncItemWithoutProductRollsBackTheWholeBatch) {
  auto c = make();
  auto bad = upsert("X");
  // The invalid item comes after a valid one, so the count of 0 below shows the batch was rolled
  // back rather than stopped partway.
  bad.product_id.reset();
  EXPECT_EQ(error_text([&] { repo_.sync_products(c.id, {upsert("A"), bad}); }),
            "Validation error: product_id is required when delete is false");
  EXPECT_EQ(count("SELECT COUNT(*) FROM channel_product_mappings"), 0);
}

TEST_F(ChannelTest, ASyncForAMissingChannelFailsAtCommit) {
  const auto missing = base::Uuid::new_v4();
  // Removals for an unknown channel succeed and count 0. An upsert fails on the foreign key, which
  // surfaces as a validation error.
  EXPECT_EQ(repo_.sync_products(missing, {removal("A")}), 0u);
  EXPECT_EQ(error_text([&] { repo_.sync_products(missing, {upsert("A")}); }),
            "Validation error: FOREIGN KEY constraint failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM channel_product_mappings"), 0);
}

TEST_F(ChannelTest, AnUnreadableStatusFailsTheRead) {
  auto c = make();
  exec("UPDATE channels SET status = 'archived'");
  EXPECT_EQ(error_text([&] { repo_.get(c.id); }).find(
                "Invalid veltrane_core::models::channel::ChannelStatus for channel.status: "
                "'archived' - Matching variant not found") != std::string::npos,
            true);
  // Upper-case 'PAUSED' still reads as kPaused, unlike the unknown 'archived'.
  exec("UPDATE channels SET status = 'PAUSED'");
  EXPECT_EQ(repo_.get(c.id)->status, core::ChannelStatus::kPaused);
}

}  // namespace
}  // namespace veltrane::db
