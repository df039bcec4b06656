/*
 * Tests two repositories. IntegrationMappingRepository maps an external value to an internal one
 * within a three-part scope, which key() and resolve() fix as 'shopify', 'carrier', 'name'. It is
 * checked for create, bulk upsert, update, exact resolve and delete. A file-backed fixture checks
 * that a database failure in resolve is raised as an error rather than treated as no match.
 * IntegrationFieldMappingRepository holds per-account rules that map a source field to a
 * destination field with a transform. It is checked for the stored transform text, bulk create and
 * delete, and distinct groups.
 */
#include "db/repos/integration_field_mappings.h"
#include "db/repos/integration_mappings.h"

#include "b2b_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

core::CreateIntegrationMappingInput key(std::string external, std::string internal) {
  return {"shopify", "carrier", "name", std::move(external), std::move(internal)};
}

class IntegrationMappingTest : public StoreTest {
 protected:
  IntegrationMappingRepository repo_{db_.pool_handle(), clock_};

  std::optional<std::string> resolve(const std::string& external) {
    return repo_.resolve("shopify", "carrier", "name", external);
  }
};

TEST_F(IntegrationMappingTest, BulkUpsertOfOneNewKeyTwiceKeepsTheSecondValue) {
  EXPECT_EQ(repo_.bulk_upsert({}), 0u);
  // The count is 2 because both rows in the batch are counted. They share one key, so a single row
  // remains, holding the later value.
  EXPECT_EQ(repo_.bulk_upsert({key("ups", "UPS-1"), key("ups", "UPS-2")}), 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_mappings"), 1);
  EXPECT_EQ(resolve("ups"), "UPS-2");
}

TEST_F(IntegrationMappingTest, AReUpsertKeepsIdAndCreatedAtAndReactivates) {
  auto m = repo_.create(key("dhl", "DHL"));
  core::UpdateIntegrationMapping off;
  off.is_active = false;
  // A deactivated mapping is hidden from resolve, but get still finds it.
  repo_.update(m.id, off);
  EXPECT_EQ(resolve("dhl"), std::nullopt);
  EXPECT_TRUE(repo_.get(m.id));
  clock_.advance_seconds(9);
  // An upsert on an existing key updates that row in place. It keeps its id and created_at, takes
  // the new value, becomes active again, and gets an updated_at equal to the advanced clock.
  EXPECT_EQ(repo_.bulk_upsert({key("dhl", "DHL Express")}), 1u);
  auto again = repo_.get(m.id);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->is_active);
  EXPECT_EQ(again->internal_value, "DHL Express");
  EXPECT_EQ(again->created_at, m.created_at);
  EXPECT_EQ(again->updated_at, clock_.now());
  EXPECT_EQ(resolve("dhl"), "DHL Express");
}

TEST_F(IntegrationMappingTest, ResolveIsExact) {
  repo_.create(key("x", "X"));
  EXPECT_EQ(resolve("x"), "X");
  // Resolve matches exactly: a leading space, different letter case or a different third scope
  // part finds nothing.
  EXPECT_EQ(resolve(" x"), std::nullopt);
  EXPECT_EQ(resolve("X"), std::nullopt);
  EXPECT_EQ(repo_.resolve("shopify", "carrier", "other", "x"), std::nullopt);
}

TEST_F(IntegrationMappingTest, ADuplicateCreateIsAConflict) {
  repo_.create(key("x", "X"));
  // The same key with a different internal value is a conflict, but a key that differs only in
  // letter case is a separate mapping.
  auto e = error_of([&] { repo_.create(key("x", "Y")); });
  EXPECT_EQ(e.kind(), core::CommerceError::Kind::kConflict);
  repo_.create(key("X", "Y"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_mappings"), 2);
}

TEST_F(IntegrationMappingTest, UpdateListAndDelete) {
  auto b = repo_.create({"shopify", "status", "state", "b", "B"});
  auto a = repo_.create({"shopify", "carrier", "name", "a", "A"});
  clock_.advance_seconds(1);
  // An empty update leaves the value as it was but still sets updated_at to the current time.
  auto same = repo_.update(a.id, {});
  EXPECT_EQ(same.internal_value, "A");
  EXPECT_EQ(same.updated_at, clock_.now());
  EXPECT_EQ(error_text([&] { repo_.update(base::Uuid::new_v4(), {}); }), "Record not found");
  auto all = repo_.list({});
  ASSERT_EQ(all.size(), 2u);
  // a comes first in the unfiltered list even though b was created first.
  EXPECT_EQ(all[0].id, a.id);
  core::IntegrationMappingFilter f;
  f.mapping_group = "status";
  ASSERT_EQ(repo_.list(f).size(), 1u);
  EXPECT_EQ(repo_.list(f)[0].id, b.id);
  repo_.delete_mapping(b.id);
  // Deleting an id that is already gone does not throw.
  repo_.delete_mapping(b.id);
  EXPECT_FALSE(repo_.get(b.id));
}

class IntegrationMappingFileTest : public FileStoreTest {
 protected:
  IntegrationMappingRepository repo_{db_.pool_handle(), clock_};
};

TEST_F(IntegrationMappingFileTest, AFailingResolveIsAnErrorNotNone) {
  repo_.create(key("x", "X"));
  // Renaming the table away makes resolve's query fail. resolve must then raise a database error
  // that mentions 'no such table', not return nullopt.
  exec("ALTER TABLE integration_mappings RENAME TO integration_mappings_gone");
  auto e = error_of([&] { repo_.resolve("shopify", "carrier", "name", "x"); });
  EXPECT_EQ(e.kind(), core::CommerceError::Kind::kDatabaseError);
  EXPECT_NE(e.text().find("no such table"), std::string::npos) << e.text();
}

class FieldMappingTest : public StoreTest {
 protected:
  IntegrationFieldMappingRepository repo_{db_.pool_handle(), clock_};

  // Builds an uppercase rule that writes to 'name'. Tests vary only the group, the source field
  // and the account.
  core::NewIntegrationFieldMapping rule(std::string group, std::string source = "title",
                                        std::string account = "acct-1") {
    core::NewIntegrationFieldMapping in;
    in.integration_account = std::move(account);
    in.mapping_group = std::move(group);
    in.source_field = std::move(source);
    in.destination_field = "name";
    in.transform = core::FieldTransform::kUppercase;
    return in;
  }
};

TEST_F(FieldMappingTest, CreateUpdateAndTheStoredTransform) {
  auto r = repo_.create(rule("products"));
  EXPECT_EQ(r.transform, core::FieldTransform::kUppercase);
  EXPECT_FALSE(r.template_text);
  // The transform is stored as lower-case text, and a missing template as NULL, which ifnull turns
  // into '-'.
  EXPECT_EQ(text("SELECT transform || ifnull(template, '-') FROM integration_field_mappings"),
            "uppercase-");
  clock_.advance_seconds(1);
  core::UpdateIntegrationFieldMapping in;
  in.template_text = "{{title}}";
  in.is_active = false;
  // Update changes only the fields it sets, so the transform stays uppercase.
  auto u = repo_.update(r.id, in);
  EXPECT_EQ(u.template_text, "{{title}}");
  EXPECT_FALSE(u.is_active);
  EXPECT_EQ(u.transform, core::FieldTransform::kUppercase);
  EXPECT_EQ(u.updated_at, clock_.now());
  EXPECT_EQ(error_text([&] { repo_.update(base::Uuid::new_v4(), in); }), "Record not found");

  // Stored transform text is read regardless of case ('TRIM' gives kTrim), but surrounding spaces
  // are not trimmed: ' trim' makes get and list fail with the same message.
  exec("UPDATE integration_field_mappings SET transform = 'TRIM'");
  EXPECT_EQ(repo_.get(r.id)->transform, core::FieldTransform::kTrim);
  exec("UPDATE integration_field_mappings SET transform = ' trim'");
  const std::string failure = error_text([&] { repo_.get(r.id); });
  EXPECT_NE(failure.find("Invalid veltrane_core::models::integration_field_mapping::FieldTransform "
                         "for ifm.transform: ' trim' - Matching variant not found"),
            std::string::npos)
      << failure;
  EXPECT_EQ(error_text([&] { repo_.list({}); }), failure);
}

TEST_F(FieldMappingTest, BulkCreateAndBulkDelete) {
  EXPECT_EQ(repo_.bulk_create({}), 0u);
  // Identical rules are not merged; all three are created.
  EXPECT_EQ(repo_.bulk_create({rule("a"), rule("a"), rule("b")}), 3u);
  auto rules = repo_.list({});
  ASSERT_EQ(rules.size(), 3u);
  const auto kept = rules[2].id;
  // A repeated id is deleted once and an unknown id not at all, so the count is 1. Removing the
  // first two listed rules leaves the third.
  EXPECT_EQ(repo_.bulk_delete({rules[0].id, rules[0].id, base::Uuid::new_v4()}), 1u);
  EXPECT_EQ(repo_.bulk_delete({rules[1].id}), 1u);
  auto left = repo_.list({});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, kept);
}

TEST_F(FieldMappingTest, DistinctGroupsOfOneAccount) {
  repo_.bulk_create({rule("orders"), rule("Orders"), rule("customers"), rule("orders", "sku"),
                     rule("other", "x", "acct-2")});
  // One rule is deactivated before the groups are read.
  auto inactive = repo_.list({})[0];
  core::UpdateIntegrationFieldMapping off;
  off.is_active = false;
  repo_.update(inactive.id, off);
  // Each group of acct-1 is returned once and the case of group names is kept, with 'Orders'
  // sorted before the lower-case names. Another account's group is left out, and the account name
  // is matched case-sensitively.
  EXPECT_EQ(repo_.distinct_groups("acct-1"),
            (std::vector<std::string>{"Orders", "customers", "orders"}));
  EXPECT_TRUE(repo_.distinct_groups("ACCT-1").empty());
  core::IntegrationFieldMappingFilter f;
  f.integration_account = "acct-1";
  f.mapping_group = "orders";
  f.is_active = true;
  EXPECT_EQ(repo_.list(f).size(), 2u);
}

}  // namespace
}  // namespace veltrane::db
