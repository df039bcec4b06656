/*
 * Binds per-SKU cost records and inventory valuation to Python as CostAccountingApi. Amount
 * arguments become base::Decimal through decimal_from_py_float or opt_decimal_from_py_float, and
 * each error names its argument. Results return through item_cost_to_py, inventory_valuation_to_py
 * or decimal_to_py_float. set_item_cost goes through the embedded facade; the other calls use the
 * backend's cost_accounting repository directly.
 */
#include "python/api/cost_accounting.h"

#include <optional>
#include <string>
#include <utility>

#include "base/unicode.h"
#include "db/repos/cost_accounting.h"
#include "embedded/facade/cost_accounting.h"
#include "python/binding/errors.h"
#include "python/binding/frame.h"
#include "python/records/finance.h"
#include "python/values/amount.h"
#include "python/values/readers.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

// Named strictly, so that a misspelt method never values the stock some other way.
core::CostMethod cost_method_arg(const std::optional<std::string>& text) {
  // None selects the average method.
  if (!text) return core::CostMethod::kAverage;
  const std::string lower = base::to_lower(*text);
  // Lowercases the text, so it matches when it differs from a method's enum_text only in case.
  for (auto method : {core::CostMethod::kAverage, core::CostMethod::kFifo, core::CostMethod::kLifo,
                      core::CostMethod::kStandard, core::CostMethod::kSpecific}) {
    if (lower == core::enum_text(method)) return method;
  }
  throw ArgumentError("Invalid cost_method (expected average, fifo, lifo, standard, or specific)");
}

// Returns None when the repository has no cost for the SKU.
std::optional<ItemCost> get_item_cost(const CostAccountingApi& api, std::string sku) {
  std::optional<core::ItemCost> cost = api.store().backend().cost_accounting().get_item_cost(sku);
  if (!cost) return std::nullopt;
  return item_cost_to_py(std::move(*cost));
}

// Each cost is converted separately, so None stays an empty optional and a bad value raises naming
// its field.
ItemCost set_item_cost(const CostAccountingApi& api, std::string sku,
                       std::optional<Amount> standard_cost, std::optional<Amount> material_cost,
                       std::optional<Amount> labor_cost, std::optional<Amount> overhead_cost) {
  core::SetItemCost input;
  input.standard_cost = opt_decimal_from_py_float(standard_cost, "standard_cost");
  input.material_cost = opt_decimal_from_py_float(material_cost, "material_cost");
  input.labor_cost = opt_decimal_from_py_float(labor_cost, "labor_cost");
  input.overhead_cost = opt_decimal_from_py_float(overhead_cost, "overhead_cost");
  input.sku = std::move(sku);
  return item_cost_to_py(
      embedded::cost_accounting_set_item_cost(api.store().backend(), std::move(input)));
}

// Both amounts are converted before the call. quantity.from_float is passed on unchanged.
ItemCost update_average_cost(const CostAccountingApi& api, std::string sku, Amount quantity,
                             Amount unit_cost) {
  const base::Decimal qty = decimal_from_py_float(quantity, "quantity");
  const base::Decimal cost = decimal_from_py_float(unit_cost, "unit_cost");
  return item_cost_to_py(
      api.store().backend().cost_accounting().update_average_cost(sku, qty, cost,
                                                                  quantity.from_float));
}

InventoryValuation get_inventory_valuation(const CostAccountingApi& api,
                                           std::optional<std::string> cost_method) {
  const core::CostMethod method = cost_method_arg(cost_method);
  return inventory_valuation_to_py(
      api.store().backend().cost_accounting().inventory_valuation(method));
}

// The decimal total is returned to Python as a float.
double get_total_inventory_value(const CostAccountingApi& api) {
  return decimal_to_py_float(api.store().backend().cost_accounting().total_inventory_value());
}

constexpr MethodDef kCostAccountingMethods[] = {
    api_method<&get_item_cost, "get_item_cost($self, sku)\n--\n\n">(),
    api_method<&set_item_cost,
               "set_item_cost($self, sku, standard_cost=None, material_cost=None, "
               "labor_cost=None, overhead_cost=None)\n--\n\n">(),
    api_method<&update_average_cost,
               "update_average_cost($self, sku, quantity, unit_cost)\n--\n\n">(),
    api_method<&get_inventory_valuation,
               "get_inventory_valuation($self, cost_method=None)\n--\n\n">(),
    api_method<&get_total_inventory_value, "get_total_inventory_value($self)\n--\n\n">(),
};

}  // namespace

// Registered under the Python name CostAccountingApi with an empty class docstring.
constinit ClassDef CostAccountingApi::py_class =
    module_made_class<CostAccountingApi>("CostAccountingApi", "", kCostAccountingMethods);

}  // namespace veltrane::python
