/*
 * Binds the SupplierSkus Python class over the supplier-SKUs feature of the store's backend. Costs
 * and quantities arrive as strings and are parsed with parse_decimal_arg, and currencies with
 * parse_currency_arg, each only when given. Reads, listings and deletes go through
 * purchasing::granted for kFeature and then the backend's supplier_skus repository, while create,
 * update and bulk_upsert call the embedded facade with the backend directly. is_supported lets
 * Python ask whether that feature is available before calling the others.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/supplier_skus.h"
#include "embedded/facade/purchasing.h"
#include "python/api/purchasing.h"
#include "python/binding/frame.h"
#include "python/inputs/purchasing.h"
#include "python/records/purchasing.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// The single feature every gated call in this file passes to purchasing::supported and
// purchasing::granted.
constexpr db::Feature kFeature = db::Feature::kSupplierSkus;

// Names the argument "supplier SKU" for parse errors of the ID.
base::Uuid sku_id(const std::string& text) {
  return parse_uuid_arg(text, "supplier SKU", UuidFault::kOmitted);
}

// None stays empty; a given string must parse as a decimal, and name labels its error.
std::optional<base::Decimal> optional_decimal(const std::optional<std::string>& text,
                                              std::string_view name) {
  if (!text) return std::nullopt;
  return parse_decimal_arg(*text, name);
}

// None stays empty, so the currency is left to whatever the facade does when it is unset.
std::optional<core::CurrencyCode> optional_currency(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return parse_currency_arg(*text, CurrencyRefusal::kBare);
}

bool is_supported(const SupplierSkus& api) {
  return purchasing::supported(api, kFeature);
}

// Parsing order is product, supplier, unit cost, currency, then minimum order quantity; the first
// failure raises before the facade is called, so nothing is written.
SupplierSku create(const SupplierSkus& api, std::string product_id, std::string supplier_id,
                   std::string sku, std::optional<std::string> unit_cost,
                   std::optional<std::string> currency, std::optional<std::string> min_order_qty,
                   std::optional<std::int32_t> lead_time_days) {
  core::CreateSupplierSku input;
  input.product_id = parse_uuid_arg(product_id, "product", UuidFault::kOmitted);
  input.supplier_id = parse_uuid_arg(supplier_id, "supplier", UuidFault::kOmitted);
  input.unit_cost = optional_decimal(unit_cost, "unit_cost");
  input.currency = optional_currency(currency);
  input.min_order_qty = optional_decimal(min_order_qty, "min_order_qty");
  input.sku = std::move(sku);
  input.lead_time_days = lead_time_days;
  return supplier_sku_to_py(embedded::supplier_skus_create(api.store().backend(), input));
}

std::optional<SupplierSku> get(const SupplierSkus& api, std::string id) {
  const base::Uuid key = sku_id(id);
  return optional_to_py<SupplierSku>(purchasing::granted(api, kFeature).supplier_skus().get(key),
                                     &supplier_sku_to_py);
}

SupplierSku update(const SupplierSkus& api, std::string id, std::optional<std::string> sku,
                   std::optional<std::string> unit_cost, std::optional<std::string> currency,
                   std::optional<std::string> min_order_qty,
                   std::optional<std::int32_t> lead_time_days, std::optional<bool> is_preferred) {
  // The ID is parsed first; every omitted field stays empty in the input, which is what makes the
  // update partial.
  const base::Uuid key = sku_id(id);
  core::UpdateSupplierSku input;
  input.unit_cost = optional_decimal(unit_cost, "unit_cost");
  input.currency = optional_currency(currency);
  input.min_order_qty = optional_decimal(min_order_qty, "min_order_qty");
  input.sku = std::move(sku);
  input.lead_time_days = lead_time_days;
  // is_preferred can be changed by update but not set by create.
  input.is_preferred = is_preferred;
  return supplier_sku_to_py(embedded::supplier_skus_update(api.store().backend(), key, input));
}

std::vector<SupplierSku> list(const SupplierSkus& api, std::optional<std::string> supplier_id,
                              std::optional<std::string> product_id,
                              std::optional<std::uint32_t> limit,
                              std::optional<std::uint32_t> offset) {
  core::SupplierSkuFilter filter;
  // These IDs are optional and are parsed with their Python keyword names, unlike create, which
  // names them "product" and "supplier".
  filter.supplier_id = parse_optional_uuid_arg(supplier_id, "supplier_id");
  filter.product_id = parse_optional_uuid_arg(product_id, "product_id");
  filter.limit = limit;
  filter.offset = offset;
  // Goes through purchasing::granted for kFeature before the repository is reached.
  return each_to_py<SupplierSku>(purchasing::granted(api, kFeature).supplier_skus().list(filter),
                                 &supplier_sku_to_py);
}

// Returns nothing to Python; any failure surfaces only as an exception.
void delete_sku(const SupplierSkus& api, std::string id) {
  const base::Uuid key = sku_id(id);
  purchasing::granted(api, kFeature).supplier_skus().delete_sku(key);
}

// In sequence order; the first unreadable element refuses the whole call, nothing written.
std::uint64_t bulk_upsert(const SupplierSkus& api, std::string supplier_id,
                          std::vector<SupplierSkuBulkItemInput> items) {
  // The supplier ID is parsed before any item, so a bad supplier raises before the items are read.
  const base::Uuid supplier = parse_uuid_arg(supplier_id, "supplier", UuidFault::kOmitted);
  std::vector<core::SupplierSkuBulkItem> rows;
  // One row is built per item, so the reserve sizes the vector exactly.
  rows.reserve(items.size());
  // Items are taken by non-const reference so each sku string can be moved into its row instead of
  // copied.
  for (SupplierSkuBulkItemInput& item : items) {
    core::SupplierSkuBulkItem row;
    row.product_id = parse_uuid_arg(item.product_id, "product", UuidFault::kOmitted);
    row.unit_cost = optional_decimal(item.unit_cost, "unit_cost");
    row.sku = std::move(item.sku);
    rows.push_back(std::move(row));
  }
  // The count returned by the facade is passed to Python unchanged.
  return embedded::supplier_skus_bulk_upsert(api.store().backend(), supplier, rows);
}

// is_supported is the only entry given no action text.
constexpr MethodDef kSupplierSkuMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the supplier-SKUs backend is available on this engine build.">(),
    api_method<&create,
               "create($self, product_id, supplier_id, sku, unit_cost=None, currency=None, "
               "min_order_qty=None, lead_time_days=None)\n--\n\n"
               "Create a supplier SKU.",
               "create supplier SKU">(),
    api_method<&get, "get($self, id)\n--\n\nGet a supplier SKU by ID.", "get supplier SKU">(),
    api_method<&update,
               "update($self, id, sku=None, unit_cost=None, currency=None, min_order_qty=None, "
               "lead_time_days=None, is_preferred=None)\n--\n\n"
               "Update a supplier SKU (partial).",
               "update supplier SKU">(),
    api_method<&list,
               "list($self, supplier_id=None, product_id=None, limit=None, offset=None)\n--\n\n"
               "List supplier SKUs matching the filter.",
               "list supplier SKUs">(),
    api_method<&delete_sku, "delete($self, id)\n--\n\nDelete a supplier SKU.",
               "delete supplier SKU">(),
    api_method<&bulk_upsert,
               "bulk_upsert($self, supplier_id, items)\n--\n\n"
               "Bulk upsert supplier SKUs for a supplier, keyed by internal product.\n"
               "Returns the number of records upserted.",
               "bulk upsert supplier SKUs">(),
};

}  // namespace

// The class docstring tells Python callers that money travels as exact decimal strings, matching
// the string parsing above.
constinit ClassDef SupplierSkus::py_class = module_made_class<SupplierSkus>(
    "SupplierSkus", "Supplier SKU operations. Money is exchanged as exact decimal strings.",
    kSupplierSkuMethods);

}  // namespace veltrane::python
