/*
 * Tests the product repository. Creation fills defaults: a slug made from the name, draft status,
 * simple type and version 1. It rejects duplicate slugs and SKUs, and the first variant given
 * becomes the default. The attributes and seo JSON columns are written in a fixed form and read
 * back leniently. Updates bump the version, while archiving does not. Variant SKUs are validated,
 * and deactivated variants drop out of listings but keep their SKU taken. Listing filters by
 * search, category, status, price, stock and cursor, and batch operations come in atomic and
 * per-item forms.
 */
#include "db/repos/products.h"

#include "db/repos/inventory.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

class ProductTest : public StoreTest {
 protected:
  ProductRepository repo_{db_.pool_handle(), clock_};

  // Sets only SKU and price; the variant's name and other fields keep their defaults.
  static core::CreateProductVariant variant(std::string sku, const char* price) {
    core::CreateProductVariant v;
    v.sku = std::move(sku);
    v.price = dec(price);
    return v;
  }
  core::Product make(std::string name, std::vector<core::CreateProductVariant> variants = {}) {
    core::CreateProduct p;
    p.name = std::move(name);
    // variants is assigned only when some are given, so a plain make leaves the request's variants
    // unset.
    if (!variants.empty()) p.variants = std::move(variants);
    return repo_.create(p);
  }
  void set_status(const core::Product& p, core::ProductStatus s) {
    core::UpdateProduct u;
    u.status = s;
    repo_.update(p.id, u);
  }
};

TEST_F(ProductTest, CreateFillsDefaults) {
  auto p = make("Summer Shirt");
  // The slug is the lower-cased name with the space turned into a hyphen.
  EXPECT_EQ(p.slug, "summer-shirt");
  EXPECT_EQ(p.status, core::ProductStatus::kDraft);
  EXPECT_EQ(p.product_type, core::ProductType::kSimple);
  EXPECT_EQ(p.created_at, p.updated_at);
  // COALESCE turns a NULL seo into visible text, since NULL would null the whole concatenation.
  // Defaults are an empty description, '[]' attributes, no seo and version 1.
  EXPECT_EQ(text("SELECT description || '|' || attributes || '|' || COALESCE(seo, 'NULL') || '|' "
                 "|| version FROM products"),
            "|[]|NULL|1");
  EXPECT_TRUE(repo_.get_variants(p.id).empty());
  EXPECT_EQ(repo_.get_by_slug("summer-shirt")->id, p.id);
  // Slug lookup is exact, so a differently cased slug finds nothing.
  EXPECT_FALSE(repo_.get_by_slug("SUMMER-SHIRT"));
  EXPECT_FALSE(repo_.get(base::Uuid::new_v4()));
}

TEST_F(ProductTest, SlugsAndSkusAreUnique) {
  auto p = make("Summer Shirt", {variant("SS-1", "10")});
  repo_.archive(p.id);
  // Archiving does not free the slug. A doubled space and a trailing '!' map to the same
  // 'summer-shirt', so the new name collides.
  EXPECT_EQ(error_text([&] { make("Summer  shirt!"); }), "Duplicate product slug: summer-shirt");
  make("!!!");
  // A name of only punctuation gives an empty slug, so a second such name collides on the empty
  // slug.
  EXPECT_EQ(error_text([&] { make("???"); }), "Duplicate product slug: ");
  // Two variants with the same SKU in one creation are refused, as is a SKU already held by
  // another product. The failed creations leave no 'other' product behind.
  EXPECT_EQ(error_text([&] {
              make("Other", {variant("A", "1"), variant("A", "2")});
            }),
            "Duplicate SKU: A");
  EXPECT_EQ(error_text([&] { make("Other", {variant("SS-1", "1")}); }), "Duplicate SKU: SS-1");
  EXPECT_FALSE(repo_.get_by_slug("other"));
}

TEST_F(ProductTest, VariantsOfACreation) {
  auto in = variant("B-2", "19.90");
  in.is_default = true;  // creation decides by position
  auto p = make("Cap", {variant("Z-1", "5"), in});
  auto variants = repo_.get_variants(p.id);
  ASSERT_EQ(variants.size(), 2u);
  EXPECT_EQ(variants[0].sku, "Z-1");
  EXPECT_TRUE(variants[0].is_default);
  // A variant with no name takes its SKU as the name. The price keeps its scale as written
  // ('19.90'), and variants share the product's creation time.
  EXPECT_EQ(variants[0].name, "Z-1");
  EXPECT_EQ(variants[1].price.to_string(), "19.90");
  EXPECT_FALSE(variants[1].is_default);
  EXPECT_EQ(variants[1].created_at, p.created_at);
}

TEST_F(ProductTest, JsonColumnsRoundTrip) {
  core::CreateProduct in;
  in.name = "Mug";
  in.attributes = std::vector<core::ProductAttribute>{
      {"category", "kitchen", {}, true, false}, {"colour", "blue \"navy\"", "look", false, true}};
  in.seo = core::SeoMetadata{"Mug", {}, {"mug", "cup"}};
  auto p = repo_.create(in);
  EXPECT_EQ(
      text("SELECT attributes FROM products"),
      R"([{"name":"category","value":"kitchen","group":null,"is_visible":true,"is_variation":false},{"name":"colour","value":"blue \"navy\"","group":"look","is_visible":false,"is_variation":true}])");
  EXPECT_EQ(text("SELECT seo FROM products"),
            R"({"title":"Mug","description":null,"keywords":["mug","cup"]})");
  auto read = repo_.get(p.id);
  EXPECT_EQ(read->attributes, *in.attributes);
  EXPECT_EQ(read->seo, in.seo);

  // Reading is lenient. Keys may come in any order, an unknown key 'x' is ignored, a missing group
  // reads as empty, and a positional array fills the fields in order. An empty seo string reads as
  // no seo.
  exec(
      R"(UPDATE products SET attributes = '[{"value":"v","x":0,"name":"n","is_variation":false,"is_visible":true},["a","b",null,true,true]]', seo = '')");
  read = repo_.get(p.id);
  ASSERT_EQ(read->attributes.size(), 2u);
  EXPECT_FALSE(read->attributes[0].group);
  EXPECT_EQ(read->attributes[1].name, "a");
  EXPECT_FALSE(read->seo);
  exec("UPDATE products SET seo = 'null'");
  // A seo of 'null' is rejected. An attribute object missing is_visible fails with the field
  // named. Status is read regardless of case ('ACTIVE'), but an unknown word such as 'inactive'
  // fails.
  EXPECT_NE(error_text([&] { repo_.get(p.id); }).find("Invalid JSON for product.seo: 'null...' - "),
            std::string::npos);
  exec(
      R"(UPDATE products SET seo = NULL, attributes = '[{"name":"n","value":"v","is_variation":false}]')");
  EXPECT_NE(error_text([&] { repo_.get(p.id); }).find("missing field `is_visible`"),
            std::string::npos);
  exec("UPDATE products SET attributes = '[]', status = 'ACTIVE'");
  EXPECT_EQ(repo_.get(p.id)->status, core::ProductStatus::kActive);
  exec("UPDATE products SET status = 'inactive'");
  EXPECT_NE(error_text([&] { repo_.get(p.id); })
                .find("Invalid veltrane_core::models::product::ProductStatus for product.status: "
                      "'inactive' - Matching variant not found"),
            std::string::npos);
}

TEST_F(ProductTest, UpdateUnderTheVersion) {
  auto p = make("Hat");
  auto q = make("Scarf");
  core::UpdateProduct u;
  u.slug = "scarf";
  // Taking another product's slug is refused. Setting a product's own current slug is fine, and a
  // successful update moves the version from 1 to 2.
  EXPECT_EQ(error_text([&] { repo_.update(p.id, u); }), "Duplicate product slug: scarf");
  u.slug = "hat";
  u.status = core::ProductStatus::kArchived;
  clock_.advance_seconds(5);
  auto updated = repo_.update(p.id, u);
  EXPECT_EQ(updated.status, core::ProductStatus::kArchived);
  EXPECT_EQ(updated.updated_at, clock_.now());
  EXPECT_EQ(count("SELECT version FROM products WHERE slug = 'hat'"), 2);
  const base::Uuid missing = base::Uuid::new_v4();
  // The not-found message carries the missing id.
  EXPECT_EQ(error_text([&] { repo_.update(missing, {}); }),
            "Product not found: " + missing.to_string());
  repo_.archive(q.id);
  // Archiving an unknown id does not throw. Archiving q leaves its version at 1, unlike update.
  repo_.archive(missing);
  EXPECT_EQ(count("SELECT version FROM products WHERE slug = 'scarf'"), 1);
}

TEST_F(ProductTest, VariantOperations) {
  auto p = make("Tee");
  auto v = repo_.create_variant(p.id, variant("TS-RED-M", "12"));
  // The new variant takes its SKU as its name, is not the default and stores its options as '[]'.
  EXPECT_EQ(v.name, "TS-RED-M");
  EXPECT_FALSE(v.is_default);
  EXPECT_EQ(text("SELECT options FROM product_variants"), "[]");
  // The whitespace-only SKU is reported as empty, and a SKU longer than 100 characters or
  // containing a space is refused. A SKU already taken gives the duplicate message.
  const std::pair<std::string, std::string> bad[] = {
      {std::string(101, 'A'), "Validation error: SKU cannot exceed 100 characters"},
      {"TS RED",
       "Validation error: SKU can only contain alphanumeric characters, hyphens, and underscores"},
      {"   ", "Validation error: SKU cannot be empty"},
      {"TS-RED-M", "Duplicate SKU: TS-RED-M"},
  };
  for (const auto& [sku, message] : bad) {
    EXPECT_EQ(error_text([&] { repo_.create_variant(p.id, variant(sku, "1")); }), message) << sku;
  }
  // An unknown product id surfaces as the store's foreign-key failure, reported as a validation
  // error.
  EXPECT_EQ(error_text([&] { repo_.create_variant(base::Uuid::new_v4(), variant("NEW", "1")); }),
            "Validation error: FOREIGN KEY constraint failed");

  auto change = variant("IGNORED", "15.00");
  change.name = std::nullopt;
  // The update keeps the stored SKU. With name left empty, the variant's name becomes the SKU
  // passed in ('IGNORED'), and the version goes to 2.
  auto updated = repo_.update_variant(v.id, change);
  EXPECT_EQ(updated.sku, "TS-RED-M");
  EXPECT_EQ(updated.name, "IGNORED");
  EXPECT_EQ(updated.price.to_string(), "15.00");
  EXPECT_EQ(count("SELECT version FROM product_variants"), 2);
  const base::Uuid missing = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] { repo_.update_variant(missing, change); }),
            "Product variant not found: " + missing.to_string());

  // Deactivating twice is harmless. get_variants then omits the variant, but get_variant still
  // returns it with is_active false.
  repo_.deactivate_variant(v.id);
  repo_.deactivate_variant(v.id);
  EXPECT_TRUE(repo_.get_variants(p.id).empty());
  EXPECT_FALSE(repo_.get_variant(v.id)->is_active);
  // SKU lookup is case-sensitive and still finds deactivated variants. The SKU also stays taken
  // for every other product.
  EXPECT_TRUE(repo_.get_variant_by_sku("TS-RED-M"));
  EXPECT_FALSE(repo_.get_variant_by_sku("ts-red-m"));
  EXPECT_EQ(error_text([&] { repo_.create_variant(make("Other").id, variant("TS-RED-M", "1")); }),
            "Duplicate SKU: TS-RED-M");
}

TEST_F(ProductTest, ListingFilters) {
  auto a = make("Alpha 50% off");
  core::CreateProduct b;
  b.name = "Beta";
  b.description = "sold at 50 each";
  b.attributes = std::vector<core::ProductAttribute>{{"category", "tools", {}, true, false}};
  auto beta = repo_.create(b);
  core::CreateProduct c;
  c.name = "Gamma";
  c.attributes = std::vector<core::ProductAttribute>{{"kind", "tools", "category", true, false},
                                                     {"category", "toys", {}, true, false}};
  repo_.create(c);
  auto d = make("Delta");
  repo_.archive(d.id);

  auto names = [&](const core::ProductFilter& f) {
    std::vector<std::string> out;
    for (const auto& p : repo_.list(f)) out.push_back(p.name);
    return out;
  };
  // Without filters the archived Delta is left out, and the rest come back in name order.
  EXPECT_EQ(names({}), (std::vector<std::string>{"Alpha 50% off", "Beta", "Gamma"}));
  core::ProductFilter f;
  // '%' is matched literally. Unescaped, the pattern would also match Beta's description 'sold at
  // 50 each'. The search ignores case, as 'ALPHA' shows.
  f.search = "50%";
  EXPECT_EQ(names(f), std::vector<std::string>{"Alpha 50% off"});
  f.search = "ALPHA";
  EXPECT_EQ(names(f), std::vector<std::string>{"Alpha 50% off"});
  f = {};
  f.category = "tools";
  // Gamma matches 'tools' although its attribute named category holds 'toys'; its 'tools' value
  // sits on an attribute whose group is 'category'. 't%' matches nothing, so the wildcard is taken
  // literally here too.
  EXPECT_EQ(names(f), (std::vector<std::string>{"Beta", "Gamma"}));
  f.category = "t%";
  EXPECT_TRUE(names(f).empty());
  f = {};
  f.status = core::ProductStatus::kArchived;
  EXPECT_EQ(names(f), std::vector<std::string>{"Delta"});
  EXPECT_EQ(repo_.count(f), 1u);
  f = {};
  f.limit = 0;
  EXPECT_TRUE(names(f).empty());
  f = {};
  // With a cursor of Beta's name and id only later rows return. The offset of 5 does not drop
  // Gamma, and count ignores both cursor and offset, giving 3.
  f.cursor = std::pair(std::string("Beta"), beta.id.to_string());
  f.offset = 5;
  EXPECT_EQ(names(f), std::vector<std::string>{"Gamma"});
  EXPECT_EQ(repo_.count(f), 3u);
  (void)a;
}

TEST_F(ProductTest, StockAndPriceFilters) {
  InventoryRepository stock{db_.pool_handle(), clock_};
  auto in_range = make("A in range", {variant("A5", "5"), variant("A15", "15")});
  make("B too dear", {variant("B5", "5"), variant("B25", "25")});
  auto hidden = make("C deactivated", {variant("C15", "15")});
  // C's only variant is deactivated, so C can no longer match on price.
  repo_.deactivate_variant(repo_.get_variants(hidden.id)[0].id);
  make("D edge", {variant("D20", "20.00")});
  make("E none");
  core::CreateInventoryItem item;
  item.sku = "A15";
  item.name = "A15";
  item.initial_quantity = dec("0");
  stock.create_item(item);
  item.sku = "D20";
  item.initial_quantity = dec("3");
  stock.create_item(item);

  core::ProductFilter price;
  // A product matches if some active variant is priced within 10 to 20 inclusive. A matches
  // through 15 and D through exactly 20.00. B's 5 and 25 are both outside the range.
  price.min_price = dec("10");
  price.max_price = dec("20");
  auto priced = repo_.list(price);
  ASSERT_EQ(priced.size(), 2u);
  EXPECT_EQ(priced[0].id, in_range.id);
  EXPECT_EQ(priced[1].name, "D edge");
  EXPECT_EQ(repo_.count(price), 2u);
  price.offset = 1;
  // Offset 1 skips A, leaving D.
  price.limit = 5;
  auto paged = repo_.list(price);
  ASSERT_EQ(paged.size(), 1u);
  EXPECT_EQ(paged[0].name, "D edge");

  core::ProductFilter stocked;
  // Stock is looked up by SKU. A15 has quantity 0 and does not count, so only D, with 3 units, is
  // in stock.
  stocked.in_stock = true;
  auto yes = repo_.list(stocked);
  ASSERT_EQ(yes.size(), 1u);
  EXPECT_EQ(yes[0].name, "D edge");
  stocked.in_stock = false;
  // in_stock false returns the four products without stock: A, B, C and E.
  EXPECT_EQ(repo_.count(stocked), 4u);
}

TEST_F(ProductTest, Batches) {
  std::vector<core::CreateProduct> many(1001);
  // 1001 items exceed the 1000 maximum and are refused before anything is written. Exactly 1000
  // are accepted.
  EXPECT_EQ(error_text([&] { repo_.create_batch_atomic(many); }),
            "Validation error: Batch size 1001 exceeds maximum of 1000");
  many.resize(1000);
  for (size_t i = 0; i < many.size(); ++i) many[i].name = "P" + std::to_string(i);
  EXPECT_EQ(repo_.create_batch_atomic(many).size(), 1000u);
  EXPECT_EQ(repo_.count({}), 1000u);
  core::ProductFilter big;
  big.limit = 2000;
  // A limit of 2000 returns all 1000 rows.
  EXPECT_EQ(repo_.list(big).size(), 1000u);

  core::CreateProduct x, y;
  x.name = "Same";
  y.name = "Other";
  // The per-item batch commits the first 'Same' and 'Other'. It reports the second 'Same' at index
  // 1 as a conflict.
  auto result = repo_.create_batch({x, x, y});
  EXPECT_EQ(result.success_count, 2u);
  ASSERT_EQ(result.failed.size(), 1u);
  EXPECT_EQ(result.failed[0].index, 1u);
  EXPECT_EQ(result.failed[0].kind, core::BatchFailureKind::kConflict);
  EXPECT_EQ(result.failed[0].error, "Duplicate product slug: same");
  x.name = "Fresh";
  // The atomic form fails on the duplicate and rolls back, so even the first 'Fresh' is not
  // stored.
  EXPECT_EQ(error_text([&] {
              repo_.create_batch_atomic({x, x});
            }),
            "Duplicate product slug: fresh");
  EXPECT_FALSE(repo_.get_by_slug("fresh"));

  auto same = repo_.get_by_slug("same")->id;
  const base::Uuid missing = base::Uuid::new_v4();
  core::UpdateProduct rename;
  rename.name = "Renamed";
  // The per-item update renames 'same' (version 2) and reports the missing id as not found.
  auto updated = repo_.update_batch({{same, rename}, {missing, rename}});
  ASSERT_EQ(updated.failed.size(), 1u);
  EXPECT_EQ(updated.failed[0].kind, core::BatchFailureKind::kNotFound);
  EXPECT_EQ(updated.failed[0].id, missing.to_string());
  // The atomic update fails on the missing id and rolls back its rename, so the version stays 2.
  EXPECT_EQ(error_text([&] {
              repo_.update_batch_atomic({{same, rename}, {missing, rename}});
            }),
            "Product not found: " + missing.to_string());
  EXPECT_EQ(count("SELECT version FROM products WHERE slug = 'same'"), 2);

  // The atomic delete archives rather than removes the product, skips the missing id and leaves
  // the version at 2.
  repo_.delete_batch_atomic({same, missing});
  auto archived = repo_.get(same);
  EXPECT_EQ(archived->status, core::ProductStatus::kArchived);
  EXPECT_EQ(count("SELECT version FROM products WHERE slug = 'same'"), 2);
  // Deleting only a missing id still counts as one success. get_batch collapses the repeated id
  // and skips the unknown one.
  EXPECT_EQ(repo_.delete_batch({missing}).success_count, 1u);
  EXPECT_EQ(repo_.get_batch({same, same, missing}).size(), 1u);
}

}  // namespace
}  // namespace veltrane::db
