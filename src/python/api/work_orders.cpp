/*
 * Exposes work-order operations to Python as the methods of the WorkOrders class. `create` and
 * `list` go through the embedded manufacturing facade functions, which take the backend. `get`,
 * `start`, `complete`, `cancel` and `count` call the backend's work-order repository directly.
 * Priority texts are read two ways: leniently in `create`, where an unknown name is dropped, and
 * strictly in `list` through `parse_enum_text`. Quantities arrive as `Amount` and are converted to
 * decimals with `decimal_from_py_float`.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "db/backend.h"
#include "db/repos/work_orders.h"
#include "embedded/facade/manufacturing.h"
#include "python/api/manufacturing.h"
#include "python/binding/frame.h"
#include "python/records/manufacturing.h"
#include "python/values/amount.h"
#include "python/values/conversions.h"
#include "python/values/list_filters.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Creating is lenient: a text that names no priority (" high", "critical") leaves the default.
std::optional<core::WorkOrderPriority> lenient_priority(const std::string& text) {
  // Matching is done on the lowercased text against each priority's `enum_text`; it is exact apart
  // from letter case.
  const std::string lower = base::to_lower(text);
  for (auto priority : {core::WorkOrderPriority::kLow, core::WorkOrderPriority::kNormal,
                        core::WorkOrderPriority::kHigh, core::WorkOrderPriority::kUrgent}) {
    if (lower == core::enum_text(priority)) return priority;
  }
  // An empty result is indistinguishable from an omitted priority once `create` assigns it.
  return std::nullopt;
}

WorkOrder create(const WorkOrders& api, std::string product_id, Amount quantity_to_build,
                 std::optional<std::string> bom_id, std::optional<std::string> priority,
                 std::optional<std::string> notes) {
  core::CreateWorkOrder input;
  // The product is required; the BOM is parsed only when given.
  input.product_id = parse_uuid_arg(product_id, "product", UuidFault::kOmitted);
  if (bom_id) input.bom_id = parse_uuid_arg(*bom_id, "BOM", UuidFault::kOmitted);
  // A given priority text that matches nothing stores an empty value here, the same as passing no
  // priority at all.
  if (priority) input.priority = lenient_priority(*priority);
  // The quantity is converted after the ids, so a malformed id is reported before a bad quantity.
  input.quantity_to_build = decimal_from_py_float(quantity_to_build, "quantity_to_build");
  input.notes = std::move(notes);
  // Creation goes through the facade, with the whole backend, rather than through the repository
  // directly.
  return work_order_to_py(embedded::work_orders_create(api.store().backend(), input));
}

std::optional<WorkOrder> get(const WorkOrders& api, std::string id) {
  return optional_to_py<WorkOrder>(
      api.store().backend().work_orders().get(parse_uuid_arg(id, "", UuidFault::kOmitted)),
      &work_order_to_py);
}

std::vector<WorkOrder> list(const WorkOrders& api, std::optional<std::string> product_id,
                            std::optional<std::string> bom_id, std::optional<std::string> status,
                            std::optional<std::string> priority,
                            std::optional<std::string> assigned_to,
                            std::optional<std::string> work_center_id,
                            std::optional<bool> overdue_only, std::optional<std::uint32_t> limit,
                            std::optional<std::uint32_t> offset) {
  core::WorkOrderFilter filter;
  // `parse_opt_uuid_filter` takes the optional itself, so no `if` guard is needed here, unlike in
  // `create`.
  filter.product_id = parse_opt_uuid_filter(product_id, "product_id");
  filter.bom_id = parse_opt_uuid_filter(bom_id, "bom_id");
  if (status) {
    // Here an unknown status or priority text is rejected, with the given message prefix, instead
    // of being ignored.
    filter.status = parse_enum_text<core::WorkOrderStatus>(*status, "Invalid work order status: ");
  }
  if (priority) {
    filter.priority =
        parse_enum_text<core::WorkOrderPriority>(*priority, "Invalid work order priority: ");
  }
  filter.assigned_to = parse_opt_uuid_filter(assigned_to, "assigned_to");
  // The work centre stays as text and is not parsed as a UUID, unlike the other id filters.
  filter.work_center_id = std::move(work_center_id);
  // Limit, offset and `overdue_only` are passed through as given, with no defaults applied on this
  // side.
  filter.overdue_only = overdue_only;
  filter.limit = limit;
  filter.offset = offset;
  // Listing, like creation, goes through the facade instead of the repository.
  return each_to_py<WorkOrder>(embedded::work_orders_list(api.store().backend(), filter),
                               &work_order_to_py);
}

WorkOrder start(const WorkOrders& api, std::string id) {
  return work_order_to_py(
      api.store().backend().work_orders().start(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

// The quantity adds to what is already completed.
WorkOrder complete(const WorkOrders& api, std::string id, Amount quantity_completed) {
  const base::Uuid work_order = parse_uuid_arg(id, "", UuidFault::kOmitted);
  // Both the decimal and the `from_float` flag of the original `Amount` go to the repository, so
  // it can tell whether the quantity came from a float.
  const base::Decimal quantity = decimal_from_py_float(quantity_completed, "quantity_completed");
  return work_order_to_py(api.store().backend().work_orders().complete(
      work_order, quantity, quantity_completed.from_float));
}

WorkOrder cancel(const WorkOrders& api, std::string id) {
  return work_order_to_py(
      api.store().backend().work_orders().cancel(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

std::int64_t count(const WorkOrders& api) {
  // This counts with an empty filter and applies none of the criteria that `list` accepts.
  return api.store().backend().work_orders().count(core::WorkOrderFilter{});
}

// The docstring signatures list parameters in the same order as the C++ functions take them.
constexpr MethodDef kWorkOrderMethods[] = {
    api_method<&create,
               "create($self, product_id, quantity_to_build, bom_id=None, priority=None, "
               "notes=None)\n--\n\n"
               "Create a new work order.",
               "create work order">(),
    api_method<&get, "get($self, id)\n--\n\nGet a work order by ID.", "get work order">(),
    api_method<&list,
               "list($self, product_id=None, bom_id=None, status=None, priority=None, "
               "assigned_to=None, work_center_id=None, overdue_only=None, limit=None, "
               "offset=None)\n--\n\n"
               "List work orders with optional filtering and pagination.",
               "list work orders">(),
    api_method<&start, "start($self, id)\n--\n\nStart a work order.", "start work order">(),
    api_method<&complete, "complete($self, id, quantity_completed)\n--\n\nComplete a work order.",
               "complete work order">(),
    api_method<&cancel, "cancel($self, id)\n--\n\nCancel a work order.", "cancel work order">(),
    api_method<&count, "count($self)\n--\n\nCount work orders.", "count work orders">(),
};

}  // namespace

// The class docstring here is non-empty, so the builder gives this class a `Py_tp_doc` slot.
constinit ClassDef WorkOrders::py_class = module_made_class<WorkOrders>(
    "WorkOrders", "Work order management operations.", kWorkOrderMethods);

}  // namespace veltrane::python
