/*
 * Stores products and their variants, with attributes, SEO data and variant options kept as JSON
 * text columns written and parsed here. Creating or updating a product runs insert_product or
 * update_in inside with_immediate_transaction. The atomic batch calls hand these same helpers to
 * run_atomic, and the per-item batches call the single-item methods. Product updates and variant
 * updates use a version column for optimistic locking. Listing and counting share
 * filter_conditions. A price bound cannot be expressed in that SQL, so it is applied in memory
 * against the active variant prices fetched by active_prices.
 */
#include "db/repos/products.h"

#include <array>
#include <unordered_map>

#include "base/json_writer.h"
#include "core/enums/enum_text.h"
#include "core/validation.h"
#include "db/batch_shapes.h"
#include "db/json_columns.h"
#include "db/json_records.h"
#include "db/repo_support.h"
#include "db/repos/customers.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;
namespace json = base::json;

constexpr std::string_view kLabel = "product";
constexpr std::string_view kVariantLabel = "product_variant";
// Largest number of ids bound into one IN list. With 1200 ids active_prices runs three queries of
// 500, 500 and 200.
constexpr std::size_t kVariantChunk = 500;
// The field positions here are the indices the parsers pass to JsonRecord, e.g. 2 is "group";
// reordering the array without changing those indices reads the wrong fields.
constexpr std::array<std::string_view, 5> kAttributeFields = {"name", "value", "group",
                                                              "is_visible", "is_variation"};
constexpr std::array<std::string_view, 3> kSeoFields = {"title", "description", "keywords"};
constexpr std::array<std::string_view, 2> kOptionFields = {"name", "value"};

// Absent values are written as JSON null, not omitted, so every object carries every key.
void optional_string(json::Writer& w, const std::optional<std::string>& s) {
  if (s) {
    w.string_value(*s);
  } else {
    w.null_value();
  }
}

// Parses the whole document, then passes the value and the end position of the text to decode. A
// JSON syntax error is rethrown through throw_json_column_error with the record and column names.
template <class Decode>
auto read_json_column(std::string_view text, std::string_view record, std::string_view column,
                      Decode&& decode) {
  try {
    const json::Value value = parse_json_document(text);
    return decode(value, end_position(text));
  } catch (const json::ParseError& e) {
    throw_json_column_error(text, record, column, e);
  }
}

std::vector<core::ProductAttribute> parse_attributes(std::string_view text) {
  // The column must hold an array. Each element must have a name, a value and both booleans; group
  // may be absent.
  return read_json_column(text, kLabel, "attributes", [](const json::Value& v, json::Position at) {
    std::vector<core::ProductAttribute> out;
    for (const json::Value& e : expect_array(v, at)) {
      JsonRecord r(e, "ProductAttribute", kAttributeFields, at);
      core::ProductAttribute a;
      a.name = r.required_string(0);
      a.value = r.required_string(1);
      a.group = r.optional_string(2);
      a.is_visible = r.required_bool(3);
      a.is_variation = r.required_bool(4);
      out.push_back(std::move(a));
    }
    return out;
  });
}

std::optional<core::SeoMetadata> parse_seo(const std::optional<std::string>& text) {
  // NULL and empty text both mean no SEO data. Any other text must be a JSON object, and its
  // keywords list is required.
  if (!text || text->empty()) return std::nullopt;
  return read_json_column(*text, kLabel, "seo", [](const json::Value& v, json::Position at) {
    JsonRecord r(v, "SeoMetadata", kSeoFields, at);
    core::SeoMetadata s;
    s.title = r.optional_string(0);
    s.description = r.optional_string(1);
    s.keywords = r.required_string_list(2);
    return std::optional<core::SeoMetadata>(std::move(s));
  });
}

std::vector<core::VariantOption> parse_options(std::string_view text) {
  return read_json_column(text, kVariantLabel, "options",
                          [](const json::Value& v, json::Position at) {
                            std::vector<core::VariantOption> out;
                            for (const json::Value& e : expect_array(v, at)) {
                              JsonRecord r(e, "VariantOption", kOptionFields, at);
                              out.push_back({r.required_string(0), r.required_string(1)});
                            }
                            return out;
                          });
}

// Binds the single value to the first placeholder and decodes only the first row; no row gives
// nullopt.
std::optional<core::Product> find_product(Connection& conn, std::string_view sql,
                                          const std::string& value) {
  auto st = conn.prepare(sql);
  st.bind_text(1, value);
  if (!st.step()) return std::nullopt;
  return read_product_row(st);
}

std::optional<core::ProductVariant> find_variant(Connection& conn, std::string_view sql,
                                                 const std::string& value) {
  auto st = conn.prepare(sql);
  st.bind_text(1, value);
  if (!st.step()) return std::nullopt;
  return read_variant_row(st);
}

// is_active is written as the literal 1, so v.is_active is not stored. The fourteen parameters
// follow the column order.
void insert_variant(Connection& conn, const core::ProductVariant& v) {
  execute(
      conn,
      "INSERT INTO product_variants (id, product_id, sku, name, price, compare_at_price, cost,\n"
      "            barcode, weight, weight_unit, options, is_default, is_active, created_at, "
      "updated_at)\n         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
      {uuid_param(v.id), uuid_param(v.product_id), v.sku, v.name, decimal_param(v.price),
       optional_decimal_param(v.compare_at_price), optional_decimal_param(v.cost),
       optional_text_param(v.barcode), optional_decimal_param(v.weight),
       optional_text_param(v.weight_unit), variant_options_to_json(v.options),
       bool_param(v.is_default), timestamp_param(v.created_at), timestamp_param(v.updated_at)});
}

// Each call draws a fresh id. The name falls back to the SKU and options to an empty list;
// created_at and updated_at share now.
core::ProductVariant variant_of(const base::Uuid& product_id, const core::CreateProductVariant& in,
                                bool is_default, const base::Timestamp& now) {
  core::ProductVariant v;
  v.id = base::Uuid::new_v4();
  v.product_id = product_id;
  v.sku = in.sku;
  v.name = in.name.value_or(in.sku);
  v.price = in.price;
  v.compare_at_price = in.compare_at_price;
  v.cost = in.cost;
  v.barcode = in.barcode;
  v.weight = in.weight;
  v.weight_unit = in.weight_unit;
  v.options = in.options.value_or(std::vector<core::VariantOption>{});
  v.is_default = is_default;
  v.is_active = true;
  v.created_at = now;
  v.updated_at = now;
  return v;
}

void refuse_taken_sku(Connection& conn, const std::string& sku) {
  // Counts every variant with this SKU, inactive ones included, across all products, so a
  // deactivated variant still holds its SKU.
  if (query_int64(conn, "SELECT COUNT(*) FROM product_variants WHERE sku = ?", {sku}) > 0) {
    throw CommerceError(CommerceError::DuplicateSku{sku});
  }
}

// The product and its variants on an open transaction.
core::Product insert_product(Connection& conn, const core::CreateProduct& in,
                             const base::Timestamp& now) {
  core::Product p;
  p.id = base::Uuid::new_v4();
  p.name = in.name;
  // An explicit slug is used as given; otherwise it is derived from the name. Either way it must
  // be unused.
  p.slug = in.slug ? *in.slug : core::slugify(in.name);
  p.description = in.description.value_or("");
  // The in-memory status and the literal 'draft' in the INSERT must agree, since the returned
  // product is built here, not read back.
  p.status = core::ProductStatus::kDraft;
  p.product_type = in.product_type.value_or(core::ProductType::kSimple);
  p.attributes = in.attributes.value_or(std::vector<core::ProductAttribute>{});
  p.seo = in.seo;
  p.created_at = now;
  p.updated_at = now;
  if (query_int64(conn, "SELECT COUNT(*) FROM products WHERE slug = ?", {p.slug}) > 0) {
    throw CommerceError(CommerceError::DuplicateSlug{p.slug});
  }
  std::optional<std::string> seo;
  if (p.seo) seo = seo_to_json(*p.seo);
  // The nine parameters follow the column order, with status fixed in the SQL.
  execute(conn,
          "INSERT INTO products (id, name, slug, description, status, product_type, attributes, "
          "seo, created_at, updated_at) VALUES (?, ?, ?, ?, 'draft', ?, ?, ?, ?, ?)",
          {uuid_param(p.id), p.name, p.slug, p.description,
           std::string(core::enum_text(p.product_type)), attributes_to_json(p.attributes),
           optional_text_param(seo), timestamp_param(now), timestamp_param(now)});
  if (in.variants) {
    // The first listed variant becomes the default and the rest do not. Each SKU is checked after
    // the earlier variants are inserted, so two equal SKUs in one input throw DuplicateSku on the
    // second.
    for (std::size_t i = 0; i < in.variants->size(); ++i) {
      const auto& variant = (*in.variants)[i];
      refuse_taken_sku(conn, variant.sku);
      insert_variant(conn, variant_of(p.id, variant, i == 0, now));
    }
  }
  // The returned product is the in-memory value and holds no variants.
  return p;
}

core::Product update_in(Connection& conn, const base::Uuid& id, const core::UpdateProduct& in,
                        const base::Timestamp& now) {
  const std::string id_text = id.to_string();
  // The version read first is the one the UPDATE must still find, so a concurrent change between
  // the two statements makes the UPDATE miss.
  int32_t version;
  {
    auto st = conn.prepare("SELECT version FROM products WHERE id = ?");
    st.bind_text(1, id_text);
    if (!st.step()) throw CommerceError(CommerceError::ProductNotFound{id});
    version = read_int32_column(st, "version");
  }
  std::string sql = "UPDATE products SET updated_at = ?";
  std::vector<SqlParam> params{timestamp_param(now)};
  if (in.name) {
    sql += ", name = ?";
    params.emplace_back(*in.name);
  }
  if (in.slug) {
    auto st = conn.prepare("SELECT id FROM products WHERE slug = ?");
    st.bind_text(1, *in.slug);
    // A slug already held by this same product is allowed, so resending the current slug is no
    // conflict.
    if (st.step() && read_text_column(st, "id") != id_text) {
      throw CommerceError(CommerceError::DuplicateSlug{*in.slug});
    }
    sql += ", slug = ?";
    params.emplace_back(*in.slug);
  }
  if (in.description) {
    sql += ", description = ?";
    params.emplace_back(*in.description);
  }
  if (in.status) {
    sql += ", status = ?";
    params.emplace_back(std::string(core::enum_text(*in.status)));
  }
  if (in.attributes) {
    sql += ", attributes = ?";
    params.emplace_back(attributes_to_json(*in.attributes));
  }
  if (in.seo) {
    sql += ", seo = ?";
    params.emplace_back(seo_to_json(*in.seo));
  }
  // The id and the read version are bound last. For example, with version 3 read, the row becomes
  // 4 only if it is still 3; otherwise no row changes.
  sql += ", version = version + 1 WHERE id = ? AND version = ?";
  params.emplace_back(id_text);
  params.emplace_back(int64_t{version});
  execute(conn, sql, params);
  // No changed row after the existence check means the version moved on, which is reported as a
  // version conflict, not as not found.
  if (conn.changes() == 0) throw version_conflict("product", id_text, version);
  auto read = find_product(conn, "SELECT * FROM products WHERE id = ?", id_text);
  if (!read) throw CommerceError(CommerceError::ProductNotFound{id});
  return std::move(*read);
}

// The WHERE fragments shared by the listing and the count, in their fixed order.
std::string filter_conditions(Connection& conn, const core::ProductFilter& f,
                              std::vector<SqlParam>& params) {
  // Checked once per call, and decides below which form the category filter takes.
  const bool use_json = json_functions_available(conn);
  std::string sql;
  if (f.status) {
    sql += " AND status = ?";
    params.emplace_back(std::string(core::enum_text(*f.status)));
  } else {
    // Without a status filter, archived products are hidden; asking for status archived explicitly
    // is the only way to list them.
    sql += " AND status != 'archived'";
  }
  if (f.product_type) {
    sql += " AND product_type = ?";
    params.emplace_back(std::string(core::enum_text(*f.product_type)));
  }
  if (f.search) {
    sql += " AND (name LIKE ? ESCAPE '\\' OR description LIKE ? ESCAPE '\\')";
    // The search text has its LIKE wildcards escaped, then is matched as a substring of the name
    // or the description, with the same pattern bound twice.
    const std::string pattern = "%" + escape_like_pattern(*f.search) + "%";
    params.emplace_back(pattern);
    params.emplace_back(pattern);
  }
  if (f.category) {
    if (use_json) {
      // Matches an attribute whose name or group is "category" and whose value equals the filter
      // exactly.
      sql +=
          " AND EXISTS (SELECT 1 FROM json_each(attributes) attr WHERE "
          "(json_extract(attr.value, '$.name') = 'category' OR json_extract(attr.value, "
          "'$.group') = 'category') AND json_extract(attr.value, '$.value') = ?)";
      params.emplace_back(*f.category);
    } else {
      // The category as the attributes JSON writes it, then escaped for LIKE.
      std::string quoted;
      json::append_escaped_string(quoted, *f.category);
      const std::string value = escape_like_pattern(quoted);
      sql += " AND (attributes LIKE ? ESCAPE '\\' OR attributes LIKE ? ESCAPE '\\')";
      // These patterns rely on attributes_to_json writing keys in the order name, value, group
      // with no spaces. The first matches an attribute named category, and the second one grouped
      // as category. The patterns put no quotes around the value, so it must carry them from the
      // escaped JSON string.
      params.emplace_back("%\"name\":\"category\",\"value\":" + value + "%");
      params.emplace_back("%\"value\":" + value + ",\"group\":\"category\"%");
    }
  }
  if (f.in_stock) {
    // in_stock false uses NOT EXISTS, so a product with no active variant, or with no inventory
    // record, counts as out of stock.
    sql += *f.in_stock ? " AND EXISTS" : " AND NOT EXISTS";
    sql +=
        " (SELECT 1 FROM product_variants pv_stock JOIN inventory_items ii ON ii.sku = "
        "pv_stock.sku JOIN inventory_balances ib ON ib.item_id = ii.id WHERE pv_stock.product_id "
        "= products.id AND pv_stock.is_active = 1 AND CAST(ib.quantity_available AS REAL) > 0)";
  }
  return sql;
}

bool has_price_bound(const core::ProductFilter& f) {
  return f.min_price || f.max_price;
}

bool in_range(const base::Decimal& price, const core::ProductFilter& f) {
  // Both bounds are inclusive; an absent bound does not limit.
  return (!f.min_price || price >= *f.min_price) && (!f.max_price || price <= *f.max_price);
}

// The active variant prices of many products, read in chunks on one connection.
std::unordered_map<base::Uuid, std::vector<base::Decimal>> active_prices(
    Connection& conn, const std::vector<base::Uuid>& ids) {
  // Products with no active variant get no entry, and the callers treat that as failing any price
  // bound.
  std::unordered_map<base::Uuid, std::vector<base::Decimal>> prices;
  for (std::size_t start = 0; start < ids.size(); start += kVariantChunk) {
    const std::size_t n = std::min(kVariantChunk, ids.size() - start);
    std::vector<SqlParam> params;
    params.reserve(n);
    for (std::size_t i = 0; i < n; ++i) params.push_back(uuid_param(ids[start + i]));
    auto st = conn.prepare(
        "SELECT product_id, price FROM product_variants WHERE is_active = 1 AND product_id IN (" +
        sql_placeholders(n) + ")");
    st.bind_all(params);
    while (st.step()) {
      base::Uuid product =
          parse_uuid_text(read_text_column(st, "product_id"), kVariantLabel, "product_id");
      // A product with several active variants collects all their prices, in the order the rows
      // come back.
      prices[product].push_back(
          parse_decimal_text(read_text_column(st, "price"), kVariantLabel, "price"));
    }
  }
  return prices;
}

}  // namespace

// ---- JSON columns -------------------------------------------------------------------------

std::string attributes_to_json(const std::vector<core::ProductAttribute>& attributes) {
  // Key order here is also what the category LIKE patterns in filter_conditions match against, so
  // changing it breaks that filter when JSON functions are unavailable.
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const auto& a : attributes) {
    w.begin_object();
    w.key("name");
    w.string_value(a.name);
    w.key("value");
    w.string_value(a.value);
    w.key("group");
    optional_string(w, a.group);
    w.key("is_visible");
    w.bool_value(a.is_visible);
    w.key("is_variation");
    w.bool_value(a.is_variation);
    w.end_object();
  }
  w.end_array();
  return out;
}

std::string seo_to_json(const core::SeoMetadata& seo) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("title");
  optional_string(w, seo.title);
  w.key("description");
  optional_string(w, seo.description);
  w.key("keywords");
  w.begin_array();
  for (const auto& k : seo.keywords) w.string_value(k);
  w.end_array();
  w.end_object();
  return out;
}

std::string variant_options_to_json(const std::vector<core::VariantOption>& options) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const auto& o : options) {
    w.begin_object();
    w.key("name");
    w.string_value(o.name);
    w.key("value");
    w.string_value(o.value);
    w.end_object();
  }
  w.end_array();
  return out;
}

// ---- Rows -----------------------------------------------------------------------------------

core::Product read_product_row(const Statement& row) {
  core::Product p;
  // A missing SEO column value stays nullopt and is decoded by parse_seo. The attributes text is
  // required.
  const std::string attributes = read_text_column(row, "attributes");
  const std::optional<std::string> seo = read_optional_text_column(row, "seo");
  p.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  p.name = read_text_column(row, "name");
  p.slug = read_text_column(row, "slug");
  p.description = read_text_column(row, "description");
  p.status =
      parse_enum_column<core::ProductStatus>(read_text_column(row, "status"), kLabel, "status");
  p.product_type = parse_enum_column<core::ProductType>(read_text_column(row, "product_type"),
                                                        kLabel, "product_type");
  p.attributes = parse_attributes(attributes);
  p.seo = parse_seo(seo);
  p.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  p.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return p;
}

core::ProductVariant read_variant_row(const Statement& row) {
  core::ProductVariant v;
  const std::string options = read_text_column(row, "options");
  v.id = parse_uuid_text(read_text_column(row, "id"), kVariantLabel, "id");
  v.product_id = parse_uuid_text(read_text_column(row, "product_id"), kVariantLabel, "product_id");
  v.sku = read_text_column(row, "sku");
  v.name = read_text_column(row, "name");
  v.price = parse_decimal_text(read_text_column(row, "price"), kVariantLabel, "price");
  v.compare_at_price = parse_optional_decimal_text(
      read_optional_text_column(row, "compare_at_price"), kVariantLabel, "compare_at_price");
  v.cost =
      parse_optional_decimal_text(read_optional_text_column(row, "cost"), kVariantLabel, "cost");
  v.barcode = read_optional_text_column(row, "barcode");
  v.weight = parse_optional_decimal_text(read_optional_text_column(row, "weight"), kVariantLabel,
                                         "weight");
  v.weight_unit = read_optional_text_column(row, "weight_unit");
  v.options = parse_options(options);
  // Any nonzero integer reads as true.
  v.is_default = read_int32_column(row, "is_default") != 0;
  v.is_active = read_int32_column(row, "is_active") != 0;
  v.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kVariantLabel, "created_at");
  v.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kVariantLabel, "updated_at");
  return v;
}

// ---- Products ---------------------------------------------------------------------------------

core::Product ProductRepository::create(core::CreateProduct input) {
  // The clock is read inside the transaction body, and the product is inserted together with all
  // its variants.
  return with_immediate_transaction(
      *pool_, [&](Connection& conn) { return insert_product(conn, input, clock_->now()); });
}

std::optional<core::Product> ProductRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped(
      [&] { return find_product(*conn, "SELECT * FROM products WHERE id = ?", id.to_string()); });
}

std::optional<core::Product> ProductRepository::get_by_slug(const std::string& slug) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_product(*conn, "SELECT * FROM products WHERE slug = ?", slug); });
}

core::Product ProductRepository::update(const base::Uuid& id, core::UpdateProduct input) {
  return with_immediate_transaction(
      *pool_, [&](Connection& conn) { return update_in(conn, id, input, clock_->now()); });
}

std::vector<core::Product> ProductRepository::list(const core::ProductFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<SqlParam> params;
    std::string sql = "SELECT * FROM products WHERE 1=1" + filter_conditions(*conn, filter, params);
    // Rows come back only after the given (name, id) pair, in the same order as ORDER BY, so the
    // next page can start from the last row seen.
    if (filter.cursor) {
      // One row-value bound, which the listing index seeks to.
      sql += " AND (name, id) > (?, ?)";
      params.emplace_back(filter.cursor->first);
      params.emplace_back(filter.cursor->second);
    }
    sql += " ORDER BY name ASC, id ASC";
    const bool priced = has_price_bound(filter);
    // Without a price bound, paging is left to SQL. A cursor replaces the offset, so the offset is
    // then ignored.
    if (!priced)
      append_limit_offset(sql, filter.limit, filter.cursor ? std::nullopt : filter.offset);
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::Product> products;
    while (st.step()) products.push_back(read_product_row(st));
    // With a price bound, every row matching the other filters is fetched, and paging is done
    // below after filtering.
    if (!priced) return products;

    std::vector<base::Uuid> ids;
    ids.reserve(products.size());
    for (const auto& p : products) ids.push_back(p.id);
    const auto prices = active_prices(*conn, ids);
    std::vector<core::Product> kept;
    // A product is kept once any one of its active variant prices is in range; the break stops it
    // being moved twice.
    for (auto& p : products) {
      auto found = prices.find(p.id);
      if (found == prices.end()) continue;
      for (const auto& price : found->second) {
        if (in_range(price, filter)) {
          kept.push_back(std::move(p));
          break;
        }
      }
    }
    // Offset and limit apply to the filtered list, and here the offset is used even with a cursor.
    // With offset 20 and limit 10, filtered products 21 to 30 are returned, or fewer if fewer
    // remain.
    const std::size_t skip = std::min<std::size_t>(filter.offset.value_or(0), kept.size());
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(skip));
    if (filter.limit && kept.size() > *filter.limit) kept.resize(*filter.limit);
    return kept;
  });
}

uint64_t ProductRepository::count(const core::ProductFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<SqlParam> params;
    std::string conditions = filter_conditions(*conn, filter, params);
    if (!has_price_bound(filter)) {
      auto st = conn->prepare("SELECT COUNT(*) FROM products WHERE 1=1" + conditions);
      st.bind_all(params);
      // COUNT(*) always yields one row, so the step result is not checked.
      st.step();
      return static_cast<uint64_t>(st.column_int64(0));
    }
    // A price bound is met by any active variant in range: decided per product below.
    auto st = conn->prepare("SELECT id FROM products WHERE 1=1" + conditions);
    st.bind_all(params);
    std::vector<base::Uuid> ids;
    while (st.step()) {
      ids.push_back(parse_uuid_field(read_text_column(st, "id"), kLabel, "id"));
    }
    const auto prices = active_prices(*conn, ids);
    uint64_t n = 0;
    for (const auto& id : ids) {
      auto found = prices.find(id);
      if (found == prices.end()) continue;
      for (const auto& price : found->second) {
        if (in_range(price, filter)) {
          ++n;
          break;
        }
      }
    }
    return n;
  });
}

void ProductRepository::archive(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  // Archiving only sets the status and updated_at and leaves the version unchanged. An unknown id
  // changes nothing and is not reported.
  mapped([&] {
    execute(*conn, "UPDATE products SET status = 'archived', updated_at = ? WHERE id = ?",
            {timestamp_param(clock_->now()), uuid_param(id)});
  });
}

// ---- Variants ---------------------------------------------------------------------------------

core::ProductVariant ProductRepository::create_variant(const base::Uuid& product_id,
                                                       core::CreateProductVariant input) {
  // The SKU is validated before a connection is taken. The duplicate check and the insert then run
  // as two statements outside a transaction.
  core::validate_sku(input.sku);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // is_default defaults to false, and other variants keep their default flag.
    const core::ProductVariant v =
        variant_of(product_id, input, input.is_default.value_or(false), clock_->now());
    refuse_taken_sku(*conn, v.sku);
    insert_variant(*conn, v);
    return v;
  });
}

std::optional<core::ProductVariant> ProductRepository::get_variant(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return find_variant(*conn, "SELECT * FROM product_variants WHERE id = ?", id.to_string());
  });
}

std::optional<core::ProductVariant> ProductRepository::get_variant_by_sku(const std::string& sku) {
  PooledConnection conn = take_connection(*pool_);
  return mapped(
      [&] { return find_variant(*conn, "SELECT * FROM product_variants WHERE sku = ?", sku); });
}

core::ProductVariant ProductRepository::update_variant(const base::Uuid& id,
                                                       core::CreateProductVariant in) {
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    const std::string id_text = id.to_string();
    int32_t version;
    {
      auto st = conn.prepare("SELECT version FROM product_variants WHERE id = ?");
      st.bind_text(1, id_text);
      if (!st.step()) throw CommerceError(CommerceError::ProductVariantNotFound{id});
      version = read_int32_column(st, "version");
    }
    // Every column except sku is replaced. An optional absent from the input stores NULL, e.g. no
    // compare_at_price clears it, and the name falls back to the given SKU. is_default and
    // is_active are untouched.
    execute(conn,
            "UPDATE product_variants SET name = ?, price = ?, compare_at_price = ?, cost = ?, "
            "barcode = ?, weight = ?, weight_unit = ?, options = ?, updated_at = ?, version = "
            "version + 1 WHERE id = ? AND version = ?",
            {in.name.value_or(in.sku), decimal_param(in.price),
             optional_decimal_param(in.compare_at_price), optional_decimal_param(in.cost),
             optional_text_param(in.barcode), optional_decimal_param(in.weight),
             optional_text_param(in.weight_unit),
             variant_options_to_json(in.options.value_or(std::vector<core::VariantOption>{})),
             timestamp_param(clock_->now()), id_text, int64_t{version}});
    // As in update_in, a missing row was already ruled out, so no change means the version moved
    // on.
    if (conn.changes() == 0) throw version_conflict("product_variant", id_text, version);
    auto read = find_variant(conn, "SELECT * FROM product_variants WHERE id = ?", id_text);
    if (!read) throw CommerceError(CommerceError::ProductVariantNotFound{id});
    return std::move(*read);
  });
}

void ProductRepository::deactivate_variant(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    // A deactivated variant drops out of get_variants and of price filtering but keeps its SKU
    // taken.
    execute(*conn, "UPDATE product_variants SET is_active = 0, updated_at = ? WHERE id = ?",
            {timestamp_param(clock_->now()), uuid_param(id)});
  });
}

std::vector<core::ProductVariant> ProductRepository::get_variants(const base::Uuid& product_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // The default variant comes first, then the rest by SKU; inactive variants are left out.
    auto st = conn->prepare(
        "SELECT * FROM product_variants WHERE product_id = ? AND is_active = 1 ORDER BY "
        "is_default DESC, sku");
    st.bind_text(1, product_id.to_string());
    std::vector<core::ProductVariant> out;
    while (st.step()) out.push_back(read_variant_row(st));
    return out;
  });
}

// ---- Batches ----------------------------------------------------------------------------------

BatchResult<core::Product> ProductRepository::create_batch(
    std::vector<core::CreateProduct> inputs) {
  // Each product goes through create in its own transaction, so one failing input does not undo
  // the others.
  return run_per_item<core::Product>(
      inputs.size(), [&](std::size_t i) { return create(std::move(inputs[i])); }, no_batch_id);
}

std::vector<core::Product> ProductRepository::create_batch_atomic(
    std::vector<core::CreateProduct> inputs) {
  // All inserts share the connection run_atomic hands over, and the clock is read anew for each
  // product.
  return run_atomic<core::Product>(*pool_, inputs, [&](Connection& conn, const auto& input) {
    return insert_product(conn, input, clock_->now());
  });
}

BatchResult<core::Product> ProductRepository::update_batch(
    std::vector<std::pair<base::Uuid, core::UpdateProduct>> updates) {
  // batch_pair_id_of supplies the ids taken from the pairs for the per-item result.
  return run_per_item<core::Product>(
      updates.size(),
      [&](std::size_t i) { return update(updates[i].first, std::move(updates[i].second)); },
      batch_pair_id_of(updates));
}

std::vector<core::Product> ProductRepository::update_batch_atomic(
    std::vector<std::pair<base::Uuid, core::UpdateProduct>> updates) {
  return run_atomic<core::Product>(*pool_, updates, [&](Connection& conn, const auto& update) {
    return update_in(conn, update.first, update.second, clock_->now());
  });
}

BatchResult<base::Uuid> ProductRepository::delete_batch(std::vector<base::Uuid> ids) {
  // Deleting here means archiving each product one by one; each archived id is returned as that
  // item's result.
  return run_per_item<base::Uuid>(
      ids.size(),
      [&](std::size_t i) {
        archive(ids[i]);
        return ids[i];
      },
      batch_id_of(ids));
}

void ProductRepository::delete_batch_atomic(std::vector<base::Uuid> ids) {
  // Archives all the ids in one call to set_status_by_ids, with a single timestamp.
  set_status_by_ids(*pool_, "products", "archived", clock_->now(), ids);
}

std::vector<core::Product> ProductRepository::get_batch(const std::vector<base::Uuid>& ids) {
  // Rows are decoded with read_product_row, so a bad JSON column fails the call.
  return select_by_ids(*pool_, "products", ids, [](const Statement& row) { return read_product_row(row); });
}

}  // namespace veltrane::db
