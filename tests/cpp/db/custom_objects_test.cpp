/*
 * Tests the custom object repository: types that carry a field schema, and records whose JSON
 * values are checked against that schema. A type must exist before records of it can be created;
 * records are found by the type's handle, and deleting a type removes its records. The tests cover
 * handle and schema validation, the exact JSON written to `fields_json` and `values_json`, version
 * and timestamp bumps on update, owner pairing rules, list filtering and paging, and strict
 * parsing of stored JSON.
 */
#include "db/repos/custom_objects.h"

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
namespace json = base::json;
using core::CustomFieldType;

// Fixture whose helpers build types with a fixed display name and records whose values come from a
// JSON string.
class CustomObjectTest : public StoreTest {
 protected:
  CustomObjectRepository repo_{db_.pool_handle(), clock_};

  core::CustomObjectType make_type(std::string handle,
                                   std::vector<core::CustomFieldDefinition> fields = {}) {
    core::NewCustomObjectType in;
    in.handle = std::move(handle);
    in.display_name = "Display";
    in.fields = std::move(fields);
    return repo_.create_type(in);
  }
  core::CustomObject make_object(std::string type, const char* values,
                                 std::optional<std::string> handle = std::nullopt) {
    // Advancing the clock one second before each record gives every record its own `created_at`,
    // which lets the newest-first order of `list_objects` be checked.
    clock_.advance_seconds(1);
    core::NewCustomObject in;
    in.type_handle = std::move(type);
    in.handle = std::move(handle);
    in.values = json::parse(values);
    return repo_.create_object(in);
  }
};

TEST_F(CustomObjectTest, TypeSchemaIsStoredExactlyAndValidated) {
  // Field definitions list key, type, required, list and description in the order they are
  // serialised; a null description and escaped quotes both round-trip.
  auto t = make_type("size", {{"size", CustomFieldType::kDecimal, true, false, std::nullopt},
                              {"tags", CustomFieldType::kString, false, true, "free \"text\""}});
  EXPECT_EQ(t.version, 1);
  EXPECT_EQ(t.description, "");
  EXPECT_EQ(
      text("SELECT fields_json FROM custom_object_types"),
      R"([{"key":"size","field_type":"decimal","required":true,"list":false,"description":null},)"
      R"({"key":"tags","field_type":"string","required":false,"list":true,"description":"free \"text\""}])");
  auto back = repo_.get_type(t.id);
  ASSERT_EQ(back->fields.size(), 2u);
  EXPECT_EQ(*back->fields[1].description, "free \"text\"");
  EXPECT_EQ(make_type("empty").fields.size(), 0u);
  EXPECT_EQ(text("SELECT fields_json FROM custom_object_types WHERE handle = 'empty'"), "[]");

  // Field keys must be unique, but the check is case-sensitive, so "a" and "A" may coexist.
  EXPECT_EQ(error_text([&] {
              make_type("dup", {{"a"}, {"a"}});
            }),
            "Invalid input: custom_object_type.fields - duplicate field key: a");
  EXPECT_EQ(make_type("case", {{"a"}, {"A"}}).fields.size(), 2u);
  // Handles are checked with the same rules and messages as SKUs: only letters, digits, hyphens
  // and underscores, at most 100 characters.
  EXPECT_EQ(
      error_text([&] { make_type("a b"); }),
      "Validation error: SKU can only contain alphanumeric characters, hyphens, and underscores");
  EXPECT_EQ(error_text([&] { make_type(std::string(101, 'x')); }),
            "Validation error: SKU cannot exceed 100 characters");
  // Handle uniqueness is exact, so "size" conflicts while "SIZE" is accepted as a new type.
  EXPECT_EQ(error_text([&] { make_type("size"); }),
            "Conflict: custom_object_type.handle already exists: size");
  EXPECT_EQ(make_type("SIZE").handle, "SIZE");
  core::NewCustomObjectType blank;
  blank.handle = "blank";
  // A display name of only spaces is treated as empty and rejected.
  blank.display_name = "   ";
  EXPECT_EQ(error_text([&] { repo_.create_type(blank); }),
            "Invalid input: custom_object_type.display_name - cannot be empty");
  // The handle is kept with its spaces and looked up exactly.
  make_type(" abc ");
  EXPECT_FALSE(repo_.get_type_by_handle("abc"));
  EXPECT_TRUE(repo_.get_type_by_handle(" abc "));
  // A stored field type written as "String" does not match the lowercase form the repository
  // writes, so reading the type fails with a conversion error.
  exec(
      "UPDATE custom_object_types SET fields_json = "
      "'[{\"key\":\"a\",\"field_type\":\"String\",\"required\":true,\"list\":false}]' "
      "WHERE handle = 'SIZE'");
  const std::string e = error_text([&] { repo_.get_type_by_handle("SIZE"); });
  EXPECT_EQ(e.rfind("Database error: Conversion error from type Text at index: 0, Invalid JSON for "
                    "custom_object_type.fields_json: '",
                    0),
            0u)
      << e;
}

TEST_F(CustomObjectTest, UpdateListAndDeleteTypes) {
  auto t = make_type("alpha");
  clock_.advance_seconds(5);
  // An update with no changes still bumps the version from 1 to 2 and stamps `updated_at` from the
  // clock.
  auto u = repo_.update_type(t.id, {});
  EXPECT_EQ(u.version, 2);
  EXPECT_EQ(u.updated_at, clock_.now());
  // The missing id is reported before the empty display name is validated.
  EXPECT_EQ(error_text([&] {
              core::CustomObjectTypeUpdate bad;
              bad.display_name = "";
              repo_.update_type(base::Uuid::new_v4(), bad);
            }),
            "Record not found");
  make_type("beta");
  make_type("a_c");
  make_type("50pct");
  core::CustomObjectTypeFilter f;
  // Search is trimmed and case-insensitive, so " A_C " finds "a_c"; "%" is matched literally and
  // finds nothing, and a blank search is ignored.
  f.search = " A_C ";
  auto found = repo_.list_types(f);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].handle, "a_c");
  f.search = "%";
  EXPECT_TRUE(repo_.list_types(f).empty());
  f.search = "  ";
  EXPECT_EQ(repo_.list_types(f).size(), 4u);
  // A limit of zero returns nothing rather than falling back to the default.
  f.limit = 0;
  EXPECT_TRUE(repo_.list_types(f).empty());
  f.limit = 2;
  f.offset = 1;
  auto page = repo_.list_types(f);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].handle, "a_c");
  // The type is given a record first to show that deleting the type also deletes its records.
  make_object("alpha", "{}");
  repo_.delete_type(t.id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM custom_object_records"), 0);
  EXPECT_EQ(error_text([&] { repo_.delete_type(t.id); }), "Record not found");
}

TEST_F(CustomObjectTest, RecordsAreValidatedAndStoredWithSortedMembers) {
  // Field "l" is a required list of UUIDs; an empty list still satisfies "required".
  make_type("box", {{"a", CustomFieldType::kInteger},
                    {"b", CustomFieldType::kString},
                    {"l", CustomFieldType::kUuid, true, true}});
  make_type("other");
  // The integer field accepts the string "12" as written, and `values_json` is stored with its
  // members sorted by key.
  auto o = make_object("box", R"({"l": [], "b": "x", "a": "12"})", "h1");
  EXPECT_EQ(o.version, 1);
  EXPECT_EQ(o.type_handle, "box");
  EXPECT_EQ(text("SELECT values_json FROM custom_object_records"), R"({"a":"12","b":"x","l":[]})");
  EXPECT_EQ(repo_.get_object_by_handle("box", "h1")->id, o.id);
  // Records without a handle may repeat, while a handle must be unique only within its type, so
  // "h1" is refused under box but allowed under other.
  make_object("box", R"({"l": []})");
  make_object("box", R"({"l": []})");
  EXPECT_EQ(error_text([&] { make_object("box", R"({"l": []})", "h1"); }),
            "Conflict: custom_object.handle already exists for type box: h1");
  EXPECT_EQ(make_object("other", "{}", "h1").handle, "h1");
  EXPECT_EQ(error_text([&] { make_object("box", "{}"); }),
            "Invalid input: custom_object.values.l - is required");
  // The type handle is looked up exactly, so " box " is not found, yet a blank handle is rejected
  // as empty before any lookup.
  EXPECT_EQ(error_text([&] { make_object(" box ", R"({"l": []})"); }), "Record not found");
  EXPECT_EQ(error_text([&] { make_object("  ", "{}"); }),
            "Invalid input: custom_object.type_handle - cannot be empty");
  core::NewCustomObject half;
  // The owner pairing is checked before the type is looked up, so the nonexistent type never
  // matters here.
  half.type_handle = "nowhere";
  half.owner_type = "customer";
  EXPECT_EQ(
      error_text([&] { repo_.create_object(half); }),
      "Invalid input: custom_object.owner - owner_type and owner_id must be provided together");
  half.type_handle = "other";
  // Empty strings count as both owner parts being provided, and they are stored as given.
  half.owner_id = "";
  half.owner_type = "";
  half.values = json::parse("{}");
  EXPECT_EQ(*repo_.create_object(half).owner_id, "");
  // Five records: "h1", two without a handle, "h1" under other, and the empty-owner one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM custom_object_records"), 5);
}

TEST_F(CustomObjectTest, UpdateListAndDeleteRecords) {
  auto t = make_type("box", {{"a", CustomFieldType::kInteger}});
  auto o = make_object("box", R"({"a": 1})", "h");
  clock_.advance_seconds(1);
  core::CustomObjectUpdate u;
  u.handle = "h";
  // Rewriting the same handle still counts as an update and bumps the version to 2.
  auto same = repo_.update_object(o.id, u);
  EXPECT_EQ(same.version, 2);
  EXPECT_EQ(same.updated_at, clock_.now());
  u = {};
  u.owner_type = "customer";
  EXPECT_EQ(
      error_text([&] { repo_.update_object(o.id, u); }),
      "Invalid input: custom_object.owner - owner_type and owner_id must be provided together");
  u.owner_id = "c1";
  u.values = json::parse(R"({"a": "x"})");
  EXPECT_EQ(error_text([&] { repo_.update_object(o.id, u); }),
            "Invalid input: custom_object.values.a - must be an integer");
  // With values omitted, the stored values are kept and not revalidated, while the owner is
  // updated; failed updates above did not bump the version, so this makes 3.
  u.values.reset();
  auto owned = repo_.update_object(o.id, u);
  EXPECT_EQ(*owned.owner_type, "customer");
  EXPECT_EQ(*owned.handle, "h");
  EXPECT_EQ(json::write_compact(owned.values), R"({"a":1})");
  // A new required field applies only when values are written again.
  core::CustomObjectTypeUpdate tu;
  tu.fields = std::vector<core::CustomFieldDefinition>{{"a", CustomFieldType::kInteger},
                                                       {"z", CustomFieldType::kString, true}};
  repo_.update_type(t.id, tu);
  // An empty update bumps the version to 4 without checking the stored values against the new
  // schema.
  EXPECT_EQ(repo_.update_object(o.id, {}).version, 4);
  u = {};
  u.values = json::parse(R"({"a": 2})");
  EXPECT_EQ(error_text([&] { repo_.update_object(o.id, u); }),
            "Invalid input: custom_object.values.z - is required");
  EXPECT_EQ(error_text([&] { repo_.update_object(base::Uuid::new_v4(), {}); }), "Record not found");

  auto newer = make_object("box", R"({"z": "q"})");
  core::CustomObjectFilter f;
  // Unlike `create_object`, the list filter trims the type handle, and newest records come first.
  f.type_handle = " box ";
  auto listed = repo_.list_objects(f);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, newer.id);
  // The owner type is matched case-sensitively, and an owner id without a type is rejected as for
  // writes.
  f.owner_type = "Customer";
  f.owner_id = "c1";
  EXPECT_TRUE(repo_.list_objects(f).empty());
  f.owner_type = "customer";
  EXPECT_EQ(repo_.list_objects(f).size(), 1u);
  f = {};
  f.owner_id = "c1";
  EXPECT_EQ(
      error_text([&] { repo_.list_objects(f); }),
      "Invalid input: custom_object.owner - owner_type and owner_id must be provided together");
  f = {};
  // An unknown type handle yields an empty list, not an error.
  f.type_handle = "nope";
  EXPECT_TRUE(repo_.list_objects(f).empty());
  f = {};
  f.limit = 0;
  EXPECT_TRUE(repo_.list_objects(f).empty());
  repo_.delete_object(o.id);
  EXPECT_FALSE(repo_.get_object(o.id));
  EXPECT_EQ(error_text([&] { repo_.delete_object(o.id); }), "Record not found");
}

TEST_F(CustomObjectTest, ListsDefaultToOneHundredAndCapAtOneThousand) {
  auto t = make_type("many");
  // Inserts 1001 records straight through SQL with a recursive counter, avoiding a thousand
  // repository calls.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) "
      "INSERT INTO custom_object_records (id, type_id, values_json, created_at, updated_at) "
      "SELECT printf('00000000-0000-4000-8000-%012d', i), '" +
      t.id.to_string() +
      "', '{}', '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00' FROM n");
  // An unset limit returns 100 rows; a larger limit is capped at 1000.
  EXPECT_EQ(repo_.list_objects({}).size(), 100u);
  core::CustomObjectFilter f;
  f.limit = 5000;
  EXPECT_EQ(repo_.list_objects(f).size(), 1000u);
}

}  // namespace
}  // namespace veltrane::db
