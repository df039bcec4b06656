/*
 * Exposes backorders to Python as BackorderApi. Each method reads its arguments and makes one
 * call, either into the backorder repository or, for creation, into the embedded facade. It then
 * turns the result into a Python record. Priority text is read leniently here, while ids and
 * quantities go through the shared readers. The methods share no state beyond the store reached
 * through the api object.
 */
#include "python/api/backorders.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "core/models/backorder.h"
#include "db/repos/backorders.h"
#include "embedded/facade/backorders.h"
#include "python/binding/frame.h"
#include "python/records/inventory.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Lenient: any text outside the four names (after lower-casing, without trimming) leaves the
// priority to the repository's default.
std::optional<core::BackorderPriority> parse_priority(const std::optional<std::string>& text) {
  // A missing priority and an unknown name end the same way, with an empty result. For example,
  // "High" lower-cases to "high" and yields kHigh, while "urgent" yields nothing.
  if (!text) return std::nullopt;
  const std::string lower = base::to_lower(*text);
  if (lower == "low") return core::BackorderPriority::kLow;
  if (lower == "normal") return core::BackorderPriority::kNormal;
  if (lower == "high") return core::BackorderPriority::kHigh;
  if (lower == "critical") return core::BackorderPriority::kCritical;
  return std::nullopt;
}

Backorder create_backorder(const BackorderApi& api, std::string order_id, std::string customer_id,
                           std::string sku, Amount quantity, std::optional<std::string> priority) {
  // The two ids are parsed before the quantity, so when several arguments are bad, the first one
  // in this order decides the failure.
  core::CreateBackorder input;
  input.order_id = parse_uuid_arg(order_id, "order", UuidFault::kOmitted);
  input.customer_id = parse_uuid_arg(customer_id, "customer", UuidFault::kOmitted);
  input.priority = parse_priority(priority);
  input.quantity = decimal_from_py_float(quantity, "quantity");
  input.sku = std::move(sku);
  // Creation goes through the embedded facade, which takes the whole backend rather than the
  // repository that the other methods call.
  return backorder_to_py(embedded::backorders_create(api.store().backend(), std::move(input)));
}

std::optional<Backorder> get_backorder(const BackorderApi& api, std::string id) {
  const base::Uuid backorder_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  auto backorder = api.store().backend().backorders().get(backorder_id);
  // A missing backorder comes back empty instead of raising.
  if (!backorder) return std::nullopt;
  return backorder_to_py(std::move(*backorder));
}

std::vector<Backorder> list_backorders(const BackorderApi& api) {
  // An empty filter narrows nothing on this side.
  return backorders_to_py_list(api.store().backend().backorders().list(core::BackorderFilter{}));
}

Backorder fulfill_backorder(const BackorderApi& api, std::string id, Amount quantity) {
  core::FulfillBackorder input;
  input.backorder_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  input.quantity = decimal_from_py_float(quantity, "quantity");
  // The flag saying the quantity arrived as a Python float is passed beside the converted decimal.
  input.from_float = quantity.from_float;
  // Fulfilment through this API is always recorded as drawn from inventory; the caller cannot pick
  // another source.
  input.source_type = core::FulfillmentSourceType::kInventory;
  return backorder_to_py(api.store().backend().backorders().fulfill(std::move(input)));
}

Backorder cancel_backorder(const BackorderApi& api, std::string id) {
  const base::Uuid backorder_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  return backorder_to_py(api.store().backend().backorders().cancel(backorder_id));
}

BackorderSummary get_summary(const BackorderApi& api) {
  return backorder_summary_to_py(api.store().backend().backorders().get_summary());
}

std::vector<Backorder> get_overdue_backorders(const BackorderApi& api) {
  return backorders_to_py_list(api.store().backend().backorders().get_overdue());
}

// Domain failures of this class raise their text alone: no operation words.
constexpr MethodDef kBackorderMethods[] = {
    api_method<&create_backorder,
               "create_backorder($self, order_id, customer_id, sku, quantity, "
               "priority=None)\n--\n\n">(),
    api_method<&get_backorder, "get_backorder($self, id)\n--\n\n">(),
    api_method<&list_backorders, "list_backorders($self)\n--\n\n">(),
    api_method<&fulfill_backorder, "fulfill_backorder($self, id, quantity)\n--\n\n">(),
    api_method<&cancel_backorder, "cancel_backorder($self, id)\n--\n\n">(),
    api_method<&get_summary, "get_summary($self)\n--\n\n">(),
    api_method<&get_overdue_backorders, "get_overdue_backorders($self)\n--\n\n">(),
};

}  // namespace

// Registers the class as BackorderApi with an empty docstring. Each entry of the table carries
// only the CPython text signature, name(...) followed by \n--\n\n, so Python sees the parameters
// but no description.
constinit ClassDef BackorderApi::py_class =
    module_made_class<BackorderApi>("BackorderApi", "", kBackorderMethods);

}  // namespace veltrane::python
