/*
 * Checks that the B2B facade functions carry out channel, company, price level, price schedule and
 * held-order operations against the backend's repositories, and that their failures reach the
 * caller with the repository or database message unchanged. Each test opens its own in-memory
 * store and works through the backend held by the fixture. `exec` runs raw SQL against that same
 * database so a test can break the schema under the facade. `missing_` is a fresh UUID that
 * matches no row, used to trigger lookup failures.
 */
#include <gtest/gtest.h>

#include <memory>

#include "base/uuid.h"
#include "core/errors.h"
#include "db/repos/channels.h"
#include "db/repos/companies.h"
#include "db/repos/price_levels.h"
#include "db/repos/price_schedules.h"
#include "db/repos/purgatory.h"
#include "embedded/commerce_inner.h"
#include "embedded/facade/b2b.h"
#include "shared_test_support.h"

namespace veltrane::embedded {
namespace {

using veltrane::testing::dec;
using veltrane::testing::error_text;

class B2bFacade : public ::testing::Test {
 protected:
  std::shared_ptr<CommerceInner> store_ = CommerceInner::open(":memory:");
  // This reference is initialised from `store_`, so it must stay declared after `store_`.
  const db::DatabaseBackend& backend_ = store_->backend();
  const base::Uuid missing_ = base::Uuid::new_v4();

  // Runs several statements in one batch on a pooled connection from the backend's own database,
  // so the facade sees the change.
  void exec(const std::string& sql) {
    auto conn = db::get_pooled_connection(backend_.database());
    conn->execute_batch(sql);
  }
};

TEST_F(B2bFacade, CreationFailuresPassThrough) {
  // Renaming the tables makes the inserts fail inside SQLite. The test expects the "no such table"
  // text to come back wrapped only as a database error.
  exec("ALTER TABLE channels RENAME TO channels_gone;"
       "ALTER TABLE price_schedules RENAME TO price_schedules_gone;");
  core::CreateChannel channel;
  channel.name = "Shop";
  EXPECT_EQ(error_text([&] { channels_create(backend_, channel); }),
            "Database error: no such table: channels");
  core::CreatePriceSchedule schedule;
  schedule.name = "Summer";
  EXPECT_EQ(error_text([&] { price_schedules_create(backend_, schedule); }),
            "Database error: no such table: price_schedules");
}

TEST_F(B2bFacade, ChannelOperationsPassThrough) {
  core::CreateChannel in;
  in.name = "Shop";
  auto c = channels_create(backend_, in);
  // Reads back through the repository to confirm the facade stored the row, not just returned it.
  EXPECT_EQ(backend_.channels().get(c.id)->name, "Shop");
  core::UpdateChannel rename;
  rename.name = "Store";
  EXPECT_EQ(channels_update(backend_, c.id, rename).name, "Store");
  EXPECT_EQ(error_text([&] { channels_update(backend_, missing_, rename); }), "Record not found");
  core::ChannelProductSyncItem item;
  item.channel_sku = "S";
  item.product_id = base::Uuid::new_v4();
  // One item in, one item synced.
  EXPECT_EQ(channels_sync_products(backend_, c.id, {item}), 1u);
  // With product_id cleared and delete left false, the sync is rejected by validation rather than
  // written.
  item.product_id.reset();
  EXPECT_EQ(error_text([&] { channels_sync_products(backend_, c.id, {item}); }),
            "Validation error: product_id is required when delete is false");
}

TEST_F(B2bFacade, CompanyAndPriceOperationsPassThrough) {
  core::CreateCompany company;
  company.name = "Acme";
  auto acme = backend_.companies().create(company);
  core::UpdateCompany update;
  update.phone = "+1 555";
  EXPECT_EQ(companies_update(backend_, acme.id, update).phone, "+1 555");
  EXPECT_EQ(error_text([&] { companies_update(backend_, missing_, update); }), "Record not found");

  core::CreatePriceLevel level;
  level.name = "Gold";
  level.code = "GOLD";
  auto gold = backend_.price_levels().create(level);
  const auto product = base::Uuid::new_v4();
  EXPECT_EQ(price_levels_set_entry(backend_, gold.id, product, dec("3.30")).price.to_string(),
            "3.30");
  // An unknown level id breaks the foreign key, and that failure comes back as a validation error.
  EXPECT_EQ(error_text([&] { price_levels_set_entry(backend_, missing_, product, dec("1")); }),
            "Validation error: FOREIGN KEY constraint failed");

  core::CreatePriceSchedule schedule;
  schedule.name = "Summer";
  schedule.priority = 3;
  auto summer = price_schedules_create(backend_, schedule);
  EXPECT_EQ(backend_.price_schedules().get(summer.id)->priority, 3);
  core::UpdatePriceSchedule later;
  later.priority = 4;
  EXPECT_EQ(price_schedules_update(backend_, summer.id, later).priority, 4);
  EXPECT_EQ(error_text([&] { price_schedules_update(backend_, missing_, later); }),
            "Record not found");
  EXPECT_EQ(price_schedules_set_entry(backend_, summer.id, product, dec("2.20")).price.to_string(),
            "2.20");
  EXPECT_EQ(error_text([&] { price_schedules_set_entry(backend_, missing_, product, dec("1")); }),
            "Validation error: FOREIGN KEY constraint failed");
}

TEST_F(B2bFacade, HeldOrderOperationsPassThrough) {
  core::IngestPurgatoryOrder in;
  in.external_order_id = "EXT";
  // Ingesting an order with no lines is refused before anything is stored.
  EXPECT_EQ(error_text([&] { purgatory_ingest(backend_, in); }),
            "Validation error: an ingested order requires at least one line");
  in.items.push_back({"SKU", dec("1"), std::nullopt});
  auto held = purgatory_ingest(backend_, in);
  EXPECT_EQ(backend_.purgatory().get(held.id)->items.size(), 1u);
  core::MapPurgatoryLine map;
  map.product_id = base::Uuid::new_v4();
  // Maps the first line of the held order, using both the order id and that line's id.
  auto mapped = purgatory_map_line(backend_, held.id, held.items[0].id, map);
  EXPECT_EQ(mapped.items[0].product_id, map.product_id);
  // A real order with an unknown line id still yields "Record not found".
  EXPECT_EQ(error_text([&] { purgatory_map_line(backend_, held.id, missing_, map); }),
            "Record not found");
}

}  // namespace
}  // namespace veltrane::embedded
