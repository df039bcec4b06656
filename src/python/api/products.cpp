/*
 * Exposes the product catalogue to Python as the Products class: creating a product with optional
 * variants, fetching one by ID, looking up a variant by SKU, and listing and counting. The read
 * functions take the backend from the shared store and call its products repository directly.
 * create instead goes through the embedded catalog facade and also passes the store's event bus.
 * No backend feature check is made in these functions.
 */
#include "python/api/products.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/uuid.h"
#include "db/repos/products.h"
#include "embedded/facade/catalog.h"
#include "python/binding/errors.h"
#include "python/binding/frame.h"
#include "python/inputs/sales.h"
#include "python/inputs/sales_to_core.h"
#include "python/records/sales.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

Product create(const Products& api, std::string name, std::optional<std::string> description,
               std::optional<std::vector<CreateProductVariantInput>> variants) {
  core::CreateProduct input;
  input.name = std::move(name);
  input.description = std::move(description);
  // None keeps variants unset, while an empty Python list engages it as an empty vector, so the
  // facade receives the two as different inputs.
  if (variants) {
    input.variants.emplace();
    input.variants->reserve(variants->size());
    for (const CreateProductVariantInput& variant : *variants) {
      // Variants are converted in list order, and the capacity reserved above means the pushes do
      // not reallocate.
      input.variants->push_back(product_variant_input_to_core(variant));
    }
  }
  embedded::CommerceInner& store = api.store();
  // Unlike the reads below, creation goes through the facade and takes the event bus along with
  // the backend.
  return product_to_py(
      embedded::products_create(store.backend(), store.event_bus(), std::move(input)));
}

std::optional<Product> get(const Products& api, std::string id) {
  const base::Uuid product_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  std::optional<core::Product> product = api.store().backend().products().get(product_id);
  // A missing product returns an empty optional instead of an error.
  if (!product) return std::nullopt;
  return product_to_py(std::move(*product));
}

std::optional<ProductVariant> get_variant_by_sku(const Products& api, std::string sku) {
  // The SKU is passed as given, with no case folding or trimming here.
  std::optional<core::ProductVariant> variant =
      api.store().backend().products().get_variant_by_sku(sku);
  if (!variant) return std::nullopt;
  return product_variant_to_py(std::move(*variant));
}

std::vector<Product> list(const Products& api) {
  // A default-built ProductFilter is the only filter used, so Python cannot narrow this list.
  return each_to_py<Product>(api.store().backend().products().list(core::ProductFilter{}),
                             &product_to_py);
}

std::uint64_t count(const Products& api) {
  // Uses the same default filter as list, so both ask the repository about the same set.
  return api.store().backend().products().count(core::ProductFilter{});
}

constexpr MethodDef kProductsMethods[] = {
    api_method<&create,
               "create($self, name, description=None, variants=None)\n--\n\n"
               "Create a new product.\n\n"
               "Args:\n"
               "    name: Product name\n"
               "    description: Product description (optional)\n"
               "    variants: List of CreateProductVariantInput (optional)\n\n"
               "Returns:\n"
               "    Product: The created product",
               "create product">(),
    api_method<&get,
               "get($self, id)\n--\n\n"
               "Get a product by ID.\n\n"
               "Args:\n"
               "    id: Product UUID\n\n"
               "Returns:\n"
               "    Product or None if not found",
               "get product">(),
    api_method<&get_variant_by_sku,
               "get_variant_by_sku($self, sku)\n--\n\n"
               "Get a product variant by SKU.\n\n"
               "Args:\n"
               "    sku: Product variant SKU\n\n"
               "Returns:\n"
               "    ProductVariant or None if not found",
               "get variant">(),
    api_method<&list,
               "list($self)\n--\n\n"
               "List all products.\n\n"
               "Returns:\n"
               "    List[Product]: All products",
               "list products">(),
    api_method<&count,
               "count($self)\n--\n\n"
               "Count products.\n\n"
               "Returns:\n"
               "    int: Number of products",
               "count products">(),
};

}  // namespace

// The Python class name matches the C++ type, and the table above supplies all its methods.
constinit ClassDef Products::py_class =
    module_made_class<Products>("Products", "Product catalog operations.", kProductsMethods);

}  // namespace veltrane::python
