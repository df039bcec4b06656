/*
 * Gives Python a PriceLevels class for named price levels and their per-product fixed prices. Each
 * function parses its string arguments first, then calls backend.require with this file's feature,
 * then uses the price-level repository and converts the result into a Python record. Because
 * parsing comes before require, a malformed argument raises even on a build that lacks the
 * feature. set_entry is the one function that skips require and goes through the embedded facade
 * with the raw backend. Levels, entries and their listings all key on the level ID parsed by
 * level_id.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/price_levels.h"
#include "embedded/facade/b2b.h"
#include "python/api/b2b.h"
#include "python/binding/frame.h"
#include "python/records/b2b.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// The feature that is_supported reports and every require call in this file checks.
constexpr auto kFeature = db::Feature::kPriceLevels;

// Shared by every function that names an existing level, so they all read its ID the same way.
base::Uuid level_id(const std::string& text) {
  return parse_uuid_arg(text, "price level", UuidFault::kOmitted);
}

base::Uuid product_id(const std::string& text) {
  return parse_uuid_arg(text, "product", UuidFault::kOmitted);
}

// The error does not echo the rejected text; any name that parse_enum does not match, such as
// "discount", gets the same message.
core::PriceAdjustmentType adjustment_type(const std::string& text) {
  if (auto parsed = core::parse_enum<core::PriceAdjustmentType>(text)) return *parsed.value;
  throw ArgumentError("Invalid price adjustment type");
}

// Asks the backend directly, with no purchasing helper, unlike the purchasing classes.
bool is_supported(const PriceLevels& api) {
  return api.store().backend().supports(kFeature);
}

PriceLevel create(const PriceLevels& api, std::string name, std::string code,
                  std::optional<std::string> description,
                  std::optional<std::string> adjustment_type_text,
                  std::optional<std::string> adjustment_value,
                  std::optional<std::string> currency) {
  core::CreatePriceLevel input;
  // Absent adjustment fields keep the input's defaults; the type and the value are read
  // independently, so either may be given alone.
  if (adjustment_type_text) input.adjustment_type = adjustment_type(*adjustment_type_text);
  if (adjustment_value) {
    input.adjustment_value = parse_decimal_arg(*adjustment_value, "adjustment_value");
  }
  // Currency is accepted only at creation; update takes no currency argument.
  if (currency) input.currency = parse_currency_arg(*currency, CurrencyRefusal::kBare);
  input.name = std::move(name);
  input.code = std::move(code);
  input.description = std::move(description);
  const db::DatabaseBackend& backend = api.store().backend();
  // Runs after every argument is parsed and immediately before the repository call.
  backend.require(kFeature);
  return price_level_to_py(backend.price_levels().create(std::move(input)));
}

std::optional<PriceLevel> get(const PriceLevels& api, std::string id) {
  const base::Uuid key = level_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return optional_to_py<PriceLevel>(backend.price_levels().get(key), &price_level_to_py);
}

PriceLevel update(const PriceLevels& api, std::string id, std::optional<std::string> name,
                  std::optional<std::string> description,
                  std::optional<std::string> adjustment_type_text,
                  std::optional<std::string> adjustment_value, std::optional<bool> is_active) {
  const base::Uuid key = level_id(id);
  // Every optional left unset marks a field the caller did not pass, which is what lets the
  // docstring call this a partial update.
  core::UpdatePriceLevel input;
  if (adjustment_type_text) input.adjustment_type = adjustment_type(*adjustment_type_text);
  if (adjustment_value) {
    input.adjustment_value = parse_decimal_arg(*adjustment_value, "adjustment_value");
  }
  input.name = std::move(name);
  input.description = std::move(description);
  input.is_active = is_active;
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return price_level_to_py(backend.price_levels().update(key, std::move(input)));
}

std::vector<PriceLevel> list(const PriceLevels& api, std::optional<bool> is_active,
                             std::optional<std::uint32_t> limit,
                             std::optional<std::uint32_t> offset) {
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // The filter is built positionally, so the order is_active, limit, offset must match the member
  // order of PriceLevelFilter.
  return each_to_py<PriceLevel>(
      backend.price_levels().list(core::PriceLevelFilter{is_active, limit, offset}),
      &price_level_to_py);
}

// Named delete_level because delete is a C++ keyword; the method table still exposes it to Python
// as delete.
void delete_level(const PriceLevels& api, std::string id) {
  const base::Uuid key = level_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  backend.price_levels().delete_level(key);
}

PriceLevelEntry set_entry(const PriceLevels& api, std::string id, std::string product,
                          std::string price) {
  const base::Uuid key = level_id(id);
  const base::Uuid product_key = product_id(product);
  const base::Decimal amount = parse_decimal_arg(price, "price");
  // The embedded facade receives the raw backend, so no require call precedes this write.
  return price_entry_to_py(
      embedded::price_levels_set_entry(api.store().backend(), key, product_key, amount));
}

void delete_entry(const PriceLevels& api, std::string id, std::string product) {
  const base::Uuid key = level_id(id);
  const base::Uuid product_key = product_id(product);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  backend.price_levels().delete_entry(key, product_key);
}

std::vector<PriceLevelEntry> list_entries(const PriceLevels& api, std::string id) {
  const base::Uuid key = level_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return each_to_py<PriceLevelEntry>(
      backend.price_levels().list_entries(key),
      [](core::PriceLevelEntry entry) { return price_entry_to_py(std::move(entry)); });
}

// Each entry binds a function to its Python signature and docstring text, plus a short action
// phrase; the delete entry's Python name differs from its C++ name.
constexpr MethodDef kPriceLevelsMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the price-levels backend is available on this engine build.">(),
    api_method<&create,
               "create($self, name, code, description=None, adjustment_type=None, "
               "adjustment_value=None, currency=None)\n--\n\n"
               "Create a price level. `adjustment_type` is none, percentage_discount,\n"
               "or percentage_markup; `adjustment_value` is a percentage as an exact\n"
               "decimal string (e.g. \"10\" for 10%).",
               "create price level">(),
    api_method<&get, "get($self, id)\n--\n\nGet a price level by ID.", "get price level">(),
    api_method<&update,
               "update($self, id, name=None, description=None, adjustment_type=None, "
               "adjustment_value=None, is_active=None)\n--\n\n"
               "Update a price level (partial).",
               "update price level">(),
    api_method<&list,
               "list($self, is_active=None, limit=None, offset=None)\n--\n\n"
               "List price levels matching the filter.",
               "list price levels">(),
    api_method<&delete_level, "delete($self, id)\n--\n\nDelete a price level and its entries.",
               "delete price level">(),
    api_method<&set_entry,
               "set_entry($self, id, product_id, price)\n--\n\n"
               "Upsert a per-product fixed price entry (exact decimal string).",
               "set price level entry">(),
    api_method<&delete_entry,
               "delete_entry($self, id, product_id)\n--\n\nRemove a per-product entry.",
               "delete price level entry">(),
    api_method<&list_entries,
               "list_entries($self, id)\n--\n\nList per-product entries for a level.",
               "list price level entries">(),
};

}  // namespace

// The class docstring states the exchange formats the parsers above enforce.
constinit ClassDef PriceLevels::py_class = module_made_class<PriceLevels>(
    "PriceLevels",
    "Price level operations. Money is exchanged as exact decimal strings,\n"
    "enums as snake_case strings.",
    kPriceLevelsMethods);

}  // namespace veltrane::python
