/*
 * Tests the units of measure repository: unit classes, units with conversion factors, a movable
 * base unit per class, conversion rules of SKU or SYSTEM type, guarded deletes, and list caps. The
 * fixture's uom helper abbreviates each unit to its name's first character. Its rule helper always
 * uses factor 2.5 and the default rule type. Stored rule types are read back through an
 * enumeration parser, so unknown stored text fails the whole listing.
 */
#include "db/repos/units_of_measure.h"

#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::CommerceError;

class UnitOfMeasureTest : public StoreTest {
 protected:
  UnitOfMeasureRepository repo_{db_.pool_handle(), clock_};

  core::UnitOfMeasure uom(const base::Uuid& class_id, const std::string& name, const char* f) {
    return repo_.create_uom({class_id, name, name.substr(0, 1), dec(f)});
  }
  core::UnitConversionRule rule(const base::Uuid& from, const base::Uuid& to) {
    core::CreateConversionRule in;
    in.from_uom_id = from;
    in.to_uom_id = to;
    in.factor = dec("2.5");
    return repo_.create_rule(in);
  }
};

TEST_F(UnitOfMeasureTest, BaseUnitMoves) {
  auto mass = repo_.create_class({"mass", std::nullopt});
  // A class may start without a base unit.
  EXPECT_FALSE(mass.base_uom_id);
  auto kg = uom(mass.id, "kg", "1");
  auto g = uom(mass.id, "g", "0.001");
  // A new unit is not made base, even with factor 1.
  EXPECT_FALSE(kg.is_base);
  EXPECT_FALSE(repo_.list_classes()[0].base_uom_id);
  EXPECT_TRUE(repo_.set_base_uom(kg.id).is_base);
  clock_.advance_seconds(1);
  // Moving the base to g clears kg's flag and repoints the class. Factors are not rescaled: kg
  // stays 1 and g stays 0.001.
  auto base = repo_.set_base_uom(g.id);
  EXPECT_TRUE(base.is_base);
  EXPECT_EQ(base.updated_at, clock_.now());
  core::UnitOfMeasureFilter f;
  f.class_id = mass.id;
  auto units = repo_.list_uoms(f);
  ASSERT_EQ(units.size(), 2u);
  // g is listed before kg although it was created second.
  EXPECT_EQ(units[0].name, "g");
  EXPECT_FALSE(units[1].is_base);
  EXPECT_EQ(units[1].factor.to_string(), "1");
  EXPECT_EQ(units[0].factor.to_string(), "0.001");
  EXPECT_EQ(repo_.list_classes()[0].base_uom_id, g.id);
  EXPECT_EQ(error_of([&] { repo_.set_base_uom(base::Uuid::new_v4()); }).kind(),
            CommerceError::Kind::kNotFound);
  // An unknown class id fails its foreign key and maps to a validation error.
  EXPECT_EQ(error_text([&] { uom(base::Uuid::new_v4(), "x", "1"); }),
            "Validation error: FOREIGN KEY constraint failed");
}

TEST_F(UnitOfMeasureTest, GuardedDeletes) {
  auto c = repo_.create_class({"count", "pieces"});
  auto each = uom(c.id, "each", "1");
  auto box = uom(c.id, "box", "12");
  auto r = rule(box.id, each.id);
  // A class with units, or a unit used by a rule, is refused with a conflict.
  EXPECT_EQ(error_text([&] { repo_.delete_class(c.id); }),
            "Conflict: unit class still has units of measure");
  EXPECT_EQ(error_text([&] { repo_.delete_uom(each.id); }),
            "Conflict: unit of measure is still referenced by a conversion rule");
  repo_.delete_rule(r.id);
  repo_.set_base_uom(each.id);
  // The base unit can be deleted, and the class still names its id afterwards.
  repo_.delete_uom(each.id);
  repo_.delete_uom(box.id);
  EXPECT_EQ(repo_.list_classes()[0].base_uom_id, each.id);
  repo_.delete_class(c.id);
  EXPECT_TRUE(repo_.list_classes().empty());
  // Repeated deletes of ids that are already gone raise no error.
  repo_.delete_class(c.id);
  repo_.delete_uom(each.id);
  repo_.delete_rule(r.id);
}

TEST_F(UnitOfMeasureTest, RuleTypes) {
  core::CreateConversionRule in;
  in.rule_type = core::ConversionRuleType::kSku;
  // A SKU rule needs a product id, and a SYSTEM rule must not have one.
  EXPECT_EQ(error_text([&] { repo_.create_rule(in); }),
            "Validation error: SKU conversion rules require a product_id");
  in.rule_type = core::ConversionRuleType::kSystem;
  in.product_id = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] { repo_.create_rule(in); }),
            "Validation error: SYSTEM conversion rules must not carry a product_id");
  in.rule_type = core::ConversionRuleType::kSku;
  auto sku = repo_.create_rule(in);
  EXPECT_EQ(sku.product_id, in.product_id);
  // The rule type is stored in upper case.
  EXPECT_EQ(text("SELECT rule_type FROM unit_conversion_rules"), "SKU");
  clock_.advance_seconds(1);
  auto system = rule(base::Uuid::new_v4(), base::Uuid::new_v4());
  EXPECT_EQ(system.factor.to_string(), "2.5");
  // The rule created one second later is listed first.
  EXPECT_EQ(repo_.list_rules()[0].id, system.id);
  exec("UPDATE unit_conversion_rules SET rule_type = 'system' WHERE rule_type = 'SYSTEM'");
  // Lower-case stored text still reads as SYSTEM.
  EXPECT_EQ(repo_.list_rules()[0].rule_type, core::ConversionRuleType::kSystem);
  exec("UPDATE unit_conversion_rules SET rule_type = 'GLOBAL' WHERE rule_type = 'SKU'");
  // An unknown stored type fails the whole list with the enumeration's name.
  EXPECT_EQ(error_text([&] { repo_.list_rules(); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::unit_of_measure::ConversionRuleType for "
            "conversion_rule.rule_type: 'GLOBAL' - Matching variant not found");
}

TEST_F(UnitOfMeasureTest, ListCaps) {
  auto c = repo_.create_class({"c", std::nullopt});
  // With 1100 units, the default page is 500 and a limit of 5000 is capped at 1000.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1100) "
       "INSERT INTO units_of_measure (id, unit_class_id, name, abbreviation, created_at, "
       "updated_at) SELECT printf('00000000-0000-4000-8000-%012d', i), '" + c.id.to_string() +
       "', 'u', 'u', '2020-01-01T00:00:00Z', '2020-01-01T00:00:00Z' FROM n;");
  core::UnitOfMeasureFilter f;
  EXPECT_EQ(repo_.list_uoms(f).size(), 500u);
  f.limit = 5000;
  EXPECT_EQ(repo_.list_uoms(f).size(), 1000u);
}

}  // namespace
}  // namespace veltrane::db
