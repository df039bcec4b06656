/*
 * Binds purchase-order and supplier operations to a Python class. Each function reads its Python
 * arguments into core input or filter values, makes one call into the purchase-order storage of
 * the store's backend, and converts the result with the supplier or purchase-order converters.
 * Listing orders is the one call that goes through the embedded facade instead. Identifiers are
 * parsed before any storage call, so an unreadable ID fails without reaching the store. The method
 * table pairs each function with its Python signature text and the words that head its failures.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "core/enums/enum_text.h"
#include "db/backend.h"
#include "db/repos/purchase_orders.h"
#include "embedded/facade/purchasing.h"
#include "python/api/purchasing.h"
#include "python/binding/frame.h"
#include "python/records/purchasing.h"
#include "python/values/conversions.h"
#include "python/values/list_filters.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Every purchase-order and supplier ID argument except the supplier of a new order is read through
// here, with an empty name and the omitted-fault kind, so all of them are handled alike.
base::Uuid order_id(const std::string& text) {
  return parse_uuid_arg(text, "", UuidFault::kOmitted);
}

// Lower-cased as a whole (full Unicode, no trimming), then one of the stored texts exactly;
// the American "canceled" names the cancelled status too.
core::PurchaseOrderStatus status_filter(const std::string& text) {
  const std::string lower = base::to_lower(text);
  // Checked before the stored texts are matched, so "Canceled" and "CANCELED" both lower to
  // "canceled" and give kCancelled.
  if (lower == "canceled") return core::PurchaseOrderStatus::kCancelled;
  if (auto status = core::match_enum_text<core::PurchaseOrderStatus>(lower)) return *status;
  // The message repeats the caller's text as given, not the lowered form.
  throw ArgumentError("Invalid purchase order status: " + text);
}

Supplier create_supplier(const PurchaseOrders& api, std::string name,
                         std::optional<std::string> email, std::optional<std::string> phone) {
  // Email and phone stay absent when not passed; the name is moved in with no check made in this
  // function.
  core::CreateSupplier input;
  input.name = std::move(name);
  input.email = std::move(email);
  input.phone = std::move(phone);
  return supplier_to_py(api.store().backend().purchase_orders().create_supplier(input));
}

std::optional<Supplier> get_supplier(const PurchaseOrders& api, std::string id) {
  return optional_to_py<Supplier>(
      api.store().backend().purchase_orders().get_supplier(order_id(id)), &supplier_to_py);
}

std::vector<Supplier> list_suppliers(const PurchaseOrders& api) {
  // A default filter with no criteria set, so nothing narrows the list.
  return each_to_py<Supplier>(
      api.store().backend().purchase_orders().list_suppliers(core::SupplierFilter{}),
      &supplier_to_py);
}

PurchaseOrder create(const PurchaseOrders& api, std::string supplier_id) {
  core::CreatePurchaseOrder input;
  // The supplier is the only input, read under the name "supplier".
  input.supplier_id = parse_uuid_arg(supplier_id, "supplier", UuidFault::kOmitted);
  return purchase_order_to_py(api.store().backend().purchase_orders().create(input));
}

std::optional<PurchaseOrder> get(const PurchaseOrders& api, std::string id) {
  return optional_to_py<PurchaseOrder>(api.store().backend().purchase_orders().get(order_id(id)),
                                       &purchase_order_to_py);
}

std::vector<PurchaseOrder> list(const PurchaseOrders& api, std::optional<std::string> supplier_id,
                                std::optional<std::string> status,
                                std::optional<std::string> from_date,
                                std::optional<std::string> to_date,
                                std::optional<std::string> min_total,
                                std::optional<std::string> max_total,
                                std::optional<std::uint32_t> limit,
                                std::optional<std::uint32_t> offset) {
  core::PurchaseOrderFilter filter;
  filter.supplier_id = parse_opt_uuid_filter(supplier_id, "supplier_id");
  // Status is set only when passed. An unknown status throws here, after supplier_id is read and
  // before the date and total filters are parsed.
  if (status) filter.status = status_filter(*status);
  filter.from_date = parse_opt_timestamp_filter(from_date, "from_date");
  filter.to_date = parse_opt_timestamp_filter(to_date, "to_date");
  // Totals arrive as text and are parsed as decimals, so they stay exact rather than passing
  // through a float.
  filter.min_total = parse_opt_decimal_filter(min_total, "min_total");
  filter.max_total = parse_opt_decimal_filter(max_total, "max_total");
  // Limit and offset go into the filter unchanged; no default page size is applied here.
  filter.limit = limit;
  filter.offset = offset;
  // This list is the only call in the file that goes through the embedded facade rather than
  // straight to the repository.
  return each_to_py<PurchaseOrder>(embedded::purchase_orders_list(api.store().backend(), filter),
                                   &purchase_order_to_py);
}

PurchaseOrder submit(const PurchaseOrders& api, std::string id) {
  return purchase_order_to_py(api.store().backend().purchase_orders().submit(order_id(id)));
}

PurchaseOrder approve(const PurchaseOrders& api, std::string id, std::string approved_by) {
  // The key is parsed first, so a bad ID is refused before the approver's name is used;
  // approved_by is passed on as given.
  const base::Uuid key = order_id(id);
  return purchase_order_to_py(api.store().backend().purchase_orders().approve(key, approved_by));
}

PurchaseOrder send(const PurchaseOrders& api, std::string id) {
  return purchase_order_to_py(api.store().backend().purchase_orders().send(order_id(id)));
}

PurchaseOrder cancel(const PurchaseOrders& api, std::string id) {
  return purchase_order_to_py(api.store().backend().purchase_orders().cancel(order_id(id)));
}

std::int64_t count(const PurchaseOrders& api) {
  // Counts with an empty filter; unlike list, count takes no criteria from Python.
  return api.store().backend().purchase_orders().count(core::PurchaseOrderFilter{});
}

// The text before "--\n\n" is the signature CPython exposes as __text_signature__; the last text
// names the action that heads a failure's message.
constexpr MethodDef kPurchaseOrderMethods[] = {
    api_method<&create_supplier,
               "create_supplier($self, name, email=None, phone=None)\n--\n\nCreate a new supplier.",
               "create supplier">(),
    api_method<&get_supplier, "get_supplier($self, id)\n--\n\nGet a supplier by ID.",
               "get supplier">(),
    api_method<&list_suppliers, "list_suppliers($self)\n--\n\nList all suppliers.",
               "list suppliers">(),
    api_method<&create, "create($self, supplier_id)\n--\n\nCreate a new purchase order.",
               "create PO">(),
    api_method<&get, "get($self, id)\n--\n\nGet a purchase order by ID.", "get PO">(),
    api_method<&list,
               "list($self, supplier_id=None, status=None, from_date=None, to_date=None, "
               "min_total=None, max_total=None, limit=None, offset=None)\n--\n\n"
               "List purchase orders with optional filtering and pagination.",
               "list POs">(),
    api_method<&submit, "submit($self, id)\n--\n\nSubmit PO for approval.", "submit PO">(),
    api_method<&approve, "approve($self, id, approved_by)\n--\n\nApprove a purchase order.",
               "approve PO">(),
    api_method<&send, "send($self, id)\n--\n\nSend PO to supplier.", "send PO">(),
    api_method<&cancel, "cancel($self, id)\n--\n\nCancel a purchase order.", "cancel PO">(),
    api_method<&count, "count($self)\n--\n\nCount purchase orders.", "count POs">(),
};

}  // namespace

// constinit builds the class definition from the method table at compile time, so it exists before
// any Python code loads the module.
constinit ClassDef PurchaseOrders::py_class = module_made_class<PurchaseOrders>(
    "PurchaseOrders", "Purchase order management operations.", kPurchaseOrderMethods);

}  // namespace veltrane::python
