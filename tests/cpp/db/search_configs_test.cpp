/*
 * Tests the search-config store. Its four list columns are written as compact JSON text, read back
 * equal, and accepted on reading in several JSON shapes, with failures that quote the stored text.
 * Non-finite numbers are refused on create and update. A single config carries the active flag,
 * and the name filter is literal and ignores ASCII case. The `create` helper steps the clock one
 * second before each insert, so every row gets its own creation time.
 */
#include "db/repos/search_configs.h"

#include <limits>

#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

class SearchConfigTest : public StoreTest {
 protected:
  SearchConfigRepository repo_{db_.pool_handle(), clock_};

  // The one-second step makes creation times strictly increase in call order, which the paging
  // check at the end relies on.
  core::SearchConfig create(std::string name) {
    clock_.advance_seconds(1);
    core::CreateSearchConfig in;
    in.name = std::move(name);
    return repo_.create(in);
  }
};

// Written JSON keeps the struct field order. Numbers keep a decimal point or an exponent (1.0,
// 1e16, 1.5e-7), embedded quotes are escaped, and an absent `max_values` is written as null.
TEST_F(SearchConfigTest, ListsAreStoredAsCompactJsonAndReadBack) {
  core::CreateSearchConfig in;
  in.name = "main";
  in.searchable_fields = {{"title", 1.0, core::TokenizerType::kNgram, true},
                          {"body", 0.25, core::TokenizerType::kStandard, false},
                          {"sku", 1e16, core::TokenizerType::kKeyword, true}};
  in.facets = {{"color", core::FacetType::kRange, "Colour \"x\"", -3, std::nullopt},
               {"size", core::FacetType::kValue, "Size", 0, 7u}};
  in.synonyms = {{"tv", {"television", "telly"}}};
  in.boost_rules = {{"brand", "acme", 1.5e-7}};
  auto c = repo_.create(in);
  // A new config starts inactive.
  EXPECT_FALSE(c.is_active);
  EXPECT_EQ(c.created_at, c.updated_at);
  // The weight 1 is stored as "1.0", not "1". This pins the exact text, not just the values read
  // back.
  EXPECT_EQ(text("SELECT searchable_fields FROM search_configs"),
            R"([{"field_name":"title","weight":1.0,"tokenizer":"ngram","enabled":true},)"
            R"({"field_name":"body","weight":0.25,"tokenizer":"standard","enabled":false},)"
            R"({"field_name":"sku","weight":1e16,"tokenizer":"keyword","enabled":true}])");
  EXPECT_EQ(text("SELECT facets FROM search_configs"),
            R"([{"field_name":"color","facet_type":"range","display_name":"Colour \"x\"",)"
            R"("sort_order":-3,"max_values":null},{"field_name":"size","facet_type":"value",)"
            R"("display_name":"Size","sort_order":0,"max_values":7}])");
  EXPECT_EQ(text("SELECT synonyms FROM search_configs"),
            R"([{"canonical":"tv","synonyms":["television","telly"]}])");
  EXPECT_EQ(text("SELECT boost_rules FROM search_configs"),
            R"([{"field":"brand","value_match":"acme","boost_factor":1.5e-7}])");
  auto back = repo_.get(c.id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->searchable_fields, in.searchable_fields);
  EXPECT_EQ(back->facets, in.facets);
  EXPECT_EQ(back->synonyms, in.synonyms);
  EXPECT_EQ(back->boost_rules, in.boost_rules);
  // A config created with no facets stores the list as "[]" rather than NULL and reads back as
  // empty.
  auto empty = create("empty");
  EXPECT_EQ(text("SELECT facets FROM search_configs WHERE name = 'empty'"), "[]");
  EXPECT_TRUE(repo_.get(empty.id)->facets.empty());
}

// The reader accepts surrounding whitespace, keys in any order, unknown keys such as "extra", an
// enum written as a one-key object, and a positional array in field order. It rejects a tokenizer
// spelled with a capital letter. Each failure names the table and column and quotes the stored
// text followed by "...".
TEST_F(SearchConfigTest, LenientReadingAndItsFailures) {
  auto c = create("x");
  auto set = [&](const std::string& column, const std::string& json) {
    exec("UPDATE search_configs SET " + column + " = '" + json + "'");
  };
  set("facets",
      R"( [ {"max_values": null, "extra": [1], "sort_order": 2, "display_name": "D",)"
      R"( "facet_type": {"hierarchical": null}, "field_name": "f"}, ["g", "value", "G", 1, 4] ] )");
  auto back = repo_.get(c.id);
  ASSERT_EQ(back->facets.size(), 2u);
  EXPECT_EQ(back->facets[0].facet_type, core::FacetType::kHierarchical);
  EXPECT_FALSE(back->facets[0].max_values);
  EXPECT_EQ(*back->facets[1].max_values, 4u);
  set("searchable_fields",
      R"([{"field_name":"t","weight":1,"tokenizer":"Standard","enabled":true}])");
  // `rfind` with position 0 tests that the message starts with this prefix. The reader's reason
  // after " - " is left open.
  const std::string e = error_text([&] { repo_.get(c.id); });
  EXPECT_EQ(e.rfind("Database error: Conversion error from type Text at index: 0, Invalid JSON for "
                    "search_config.searchable_fields: "
                    "'[{\"field_name\":\"t\",\"weight\":1,\"tokenizer\":\"Standar...' - ",
                    0),
            0u)
      << e;
  set("searchable_fields", "[]");
  set("boost_rules", R"([["f","v"]])");
  // Clearing `searchable_fields` first makes `boost_rules` the only column that can fail. The
  // two-element array is short of the three a BoostRule needs. Column 10 of [["f","v"]] is the
  // inner closing bracket, where reading stops. The quoted text gets "..." even though it is shown
  // in full.
  const std::string short_text = error_text([&] { repo_.get(c.id); });
  EXPECT_NE(short_text.find(R"(search_config.boost_rules: '[["f","v"]]...' - )"), std::string::npos)
      << short_text;
  EXPECT_NE(short_text.find("struct BoostRule with 3 elements"), std::string::npos) << short_text;
  // The reason says where reading stopped, as the JSON reader's own faults do.
  EXPECT_TRUE(short_text.ends_with("elements at line 1 column 10")) << short_text;
}

// JSON has no form for NaN or infinity, so these values are refused before writing. The count of 1
// shows that neither the failed create nor the failed update left a row.
TEST_F(SearchConfigTest, NonFiniteWeightsAreRefusedSoEveryRowStaysReadable) {
  core::CreateSearchConfig in;
  in.name = "n";
  in.searchable_fields = {{"t", std::numeric_limits<double>::quiet_NaN()}};
  EXPECT_EQ(error_text([&] { repo_.create(in); }),
            "Validation error: weight must be a finite number");
  auto c = create("ok");
  core::UpdateSearchConfig u;
  u.boost_rules = std::vector<core::BoostRule>{{"f", "v", std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(error_text([&] { repo_.update(c.id, u); }),
            "Validation error: boost_factor must be a finite number");
  EXPECT_EQ(count("SELECT COUNT(*) FROM search_configs"), 1);
}

// An update that changes only the facets keeps the name and stamps `updated_at` with the current
// clock. `set_active` clears the previously active config and stamps its update time too.
TEST_F(SearchConfigTest, UpdateSetActiveAndGetActive) {
  auto a = create("Tabby");
  auto b = create("ABC");
  clock_.advance_seconds(1);
  core::UpdateSearchConfig u;
  u.facets = std::vector<core::FacetConfig>{};
  auto same = repo_.update(a.id, u);
  EXPECT_EQ(same.updated_at, clock_.now());
  EXPECT_EQ(same.name, "Tabby");
  EXPECT_EQ(error_text([&] { repo_.update(base::Uuid::new_v4(), {}); }), "Record not found");
  EXPECT_FALSE(repo_.get_active());
  repo_.set_active(a.id);
  clock_.advance_seconds(1);
  EXPECT_TRUE(repo_.set_active(b.id).is_active);
  EXPECT_FALSE(repo_.get(a.id)->is_active);
  EXPECT_EQ(repo_.get(a.id)->updated_at, clock_.now());
  EXPECT_EQ(repo_.get_active()->id, b.id);
  // An unknown id leaves every flag and time as it was.
  const std::string before =
      text("SELECT group_concat(is_active || updated_at) FROM search_configs");
  // Advancing the clock before the failing call means any row it touched would show a new
  // `updated_at`, so the unchanged snapshot proves nothing was written.
  clock_.advance_seconds(1);
  EXPECT_EQ(error_text([&] { repo_.set_active(base::Uuid::new_v4()); }), "Record not found");
  EXPECT_EQ(text("SELECT group_concat(is_active || updated_at) FROM search_configs"), before);
  // Deleting the same id twice raises no error. Once the active config is gone, `get_active` finds
  // nothing.
  repo_.delete_config(b.id);
  repo_.delete_config(b.id);
  EXPECT_FALSE(repo_.get_active());
}

// "ab" matches Tabby and ABC in any case. "a_c" matches only a_c, because the underscore is not a
// wildcard. "%" matches only 50%.
TEST_F(SearchConfigTest, NameFilterMatchesLiterallyIgnoringAsciiCase) {
  create("Tabby");
  create("ABC");
  create("a_c");
  create("50%");
  core::SearchConfigFilter f;
  f.name = "ab";
  EXPECT_EQ(repo_.list(f).size(), 2u);
  f.name = "a_c";
  auto literal = repo_.list(f);
  ASSERT_EQ(literal.size(), 1u);
  EXPECT_EQ(literal[0].name, "a_c");
  f.name = "%";
  ASSERT_EQ(repo_.list(f).size(), 1u);
  EXPECT_EQ(repo_.list(f)[0].name, "50%");
  // All four configs are inactive. The expected a_c at offset 1 fits a newest-first order: 50%,
  // a_c, ABC, Tabby.
  f = {};
  f.is_active = false;
  f.limit = 2;
  f.offset = 1;
  auto page = repo_.list(f);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].name, "a_c");
}

}  // namespace
}  // namespace veltrane::db
