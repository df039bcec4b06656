// Product model: products with their attributes and SEO data, variants with their options,
// the inputs that create and change them, the catalogue filter and the slug rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/product.h"

namespace veltrane::core {

struct ProductAttribute {
  std::string name;
  std::string value;
  std::optional<std::string> group;
  bool is_visible = true;
  bool is_variation = false;

  friend bool operator==(const ProductAttribute&, const ProductAttribute&) = default;
};

struct SeoMetadata {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::vector<std::string> keywords;

  friend bool operator==(const SeoMetadata&, const SeoMetadata&) = default;
};

struct VariantOption {
  std::string name;
  std::string value;

  friend bool operator==(const VariantOption&, const VariantOption&) = default;
};

struct Product {
  base::Uuid id;
  std::string name;
  std::string slug;
  std::string description;
  ProductStatus status = ProductStatus::kDraft;
  ProductType product_type = ProductType::kSimple;
  std::vector<ProductAttribute> attributes;
  std::optional<SeoMetadata> seo;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct ProductVariant {
  base::Uuid id;
  base::Uuid product_id;
  std::string sku;
  std::string name;
  base::Decimal price;
  std::optional<base::Decimal> compare_at_price;
  std::optional<base::Decimal> cost;
  std::optional<std::string> barcode;
  std::optional<base::Decimal> weight;
  std::optional<std::string> weight_unit;
  std::vector<VariantOption> options;
  bool is_default = false;
  bool is_active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateProductVariant {
  std::string sku;
  std::optional<std::string> name;  // absent: the SKU
  base::Decimal price;
  std::optional<base::Decimal> compare_at_price;
  std::optional<base::Decimal> cost;
  std::optional<std::string> barcode;
  std::optional<base::Decimal> weight;
  std::optional<std::string> weight_unit;
  std::optional<std::vector<VariantOption>> options;
  std::optional<bool> is_default;
};

// A new product is always a draft.
struct CreateProduct {
  std::string name;
  std::optional<std::string> slug;  // absent: slugify(name)
  std::optional<std::string> description;
  std::optional<ProductType> product_type;
  std::optional<std::vector<ProductAttribute>> attributes;
  std::optional<SeoMetadata> seo;
  std::optional<std::vector<CreateProductVariant>> variants;
};

// An absent field leaves the column unchanged; the type cannot change and SEO data can only
// be replaced.
struct UpdateProduct {
  std::optional<std::string> name;
  std::optional<std::string> slug;
  std::optional<std::string> description;
  std::optional<ProductStatus> status;
  std::optional<std::vector<ProductAttribute>> attributes;
  std::optional<SeoMetadata> seo;
};

// Without `status`, archived products are left out. The cursor is the (name, id text) of the
// last product of the previous page. A price bound keeps a product when one of its active
// variants is priced within it.
struct ProductFilter {
  std::optional<std::string> search;
  std::optional<std::string> category;
  std::optional<std::pair<std::string, std::string>> cursor;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
  std::optional<base::Decimal> min_price;
  std::optional<base::Decimal> max_price;
  std::optional<bool> in_stock;
  std::optional<ProductStatus> status;
  std::optional<ProductType> product_type;
};

// Lower-cases (full Unicode), keeps letters and digits of any script and joins the runs
// between other characters with single hyphens: "Summer Sale -- 2025!" -> "summer-sale-2025".
std::string slugify(std::string_view text);

}  // namespace veltrane::core
