/*
 * Binds vendor return operations to a Python class. Arguments arrive as strings and are parsed
 * into ids, decimals, currencies and enums before one backend call, whose result becomes a Python
 * record. Creation converts each item input into a return line and goes through the embedded
 * facade on the store's backend. Reads and the submit, process and cancel transitions go through
 * purchasing::granted with the vendor-returns feature. Enum arguments use folded_or_quoted, whose
 * error quotes the rejected text, and the method table is fixed into VendorReturns::py_class.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/vendor_returns.h"
#include "embedded/facade/purchasing.h"
#include "python/api/engagement.h"
#include "python/api/purchasing.h"
#include "python/binding/frame.h"
#include "python/inputs/purchasing.h"
#include "python/records/purchasing.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

constexpr db::Feature kFeature = db::Feature::kVendorReturns;

base::Uuid return_id(const std::string& text) {
  return parse_uuid_arg(text, "vendor_return", UuidFault::kOmitted);
}

// Returns the matched enum value or throws ArgumentError with the refusal prefix followed by the
// raw text, e.g. "Invalid vendor return status: " with "bogus" gives "Invalid vendor return
// status: bogus".
template <core::DomainEnum E>
E folded_or_quoted(const std::string& text, const char* refusal) {
  if (auto value = match_enum_arg<E>(text)) return *value;
  throw ArgumentError(refusal + text);
}

// Converts one item input; product_id, quantity and unit_cost are parsed in that order, and errors
// name only the field, not which item failed.
core::CreateVendorReturnItem line_of(const VendorReturnItemInput& item) {
  core::CreateVendorReturnItem line;
  line.product_id = parse_uuid_arg(item.product_id, "product_id", UuidFault::kOmitted);
  line.quantity = parse_decimal_arg(item.quantity, "quantity");
  line.unit_cost = parse_decimal_arg(item.unit_cost, "unit_cost");
  // A reason is optional; without one, line.reason keeps its default.
  if (item.reason) {
    line.reason =
        folded_or_quoted<core::VendorReturnReason>(*item.reason, "Invalid vendor return reason: ");
  }
  return line;
}

bool is_supported(const VendorReturns& api) {
  return purchasing::supported(api, kFeature);
}

VendorReturn create(const VendorReturns& api, std::string supplier_id,
                    std::vector<VendorReturnItemInput> items,
                    std::optional<std::string> purchase_order_id,
                    std::optional<std::string> currency, std::optional<std::string> notes) {
  core::CreateVendorReturn input;
  // Items are converted before supplier_id is parsed, so a bad item is reported ahead of a bad
  // supplier id; the item count is not checked in this function.
  input.items.reserve(items.size());
  for (const VendorReturnItemInput& item : items) input.items.push_back(line_of(item));
  input.supplier_id = parse_uuid_arg(supplier_id, "supplier_id", UuidFault::kOmitted);
  input.purchase_order_id = parse_optional_uuid_arg(purchase_order_id, "purchase_order_id");
  // Currency is parsed only when given, and notes are stored unparsed.
  if (currency) input.currency = parse_currency_arg(*currency, CurrencyRefusal::kBare);
  input.notes = std::move(notes);
  return vendor_return_to_py(embedded::vendor_returns_create(api.store().backend(), input));
}

std::optional<VendorReturn> get(const VendorReturns& api, std::string id) {
  // The id is parsed before the grant, and a missing return comes back as an empty optional.
  const base::Uuid key = return_id(id);
  return optional_to_py<VendorReturn>(purchasing::granted(api, kFeature).vendor_returns().get(key),
                                      &vendor_return_to_py);
}

std::vector<VendorReturn> list(const VendorReturns& api, std::optional<std::string> supplier_id,
                               std::optional<std::string> status,
                               std::optional<std::uint32_t> limit,
                               std::optional<std::uint32_t> offset) {
  core::VendorReturnFilter filter;
  filter.supplier_id = parse_optional_uuid_arg(supplier_id, "supplier_id");
  // Only a given status is parsed; limit and offset are forwarded without checks.
  if (status) {
    filter.status =
        folded_or_quoted<core::VendorReturnStatus>(*status, "Invalid vendor return status: ");
  }
  filter.limit = limit;
  filter.offset = offset;
  return each_to_py<VendorReturn>(purchasing::granted(api, kFeature).vendor_returns().list(filter),
                                  &vendor_return_to_py);
}

VendorReturn submit(const VendorReturns& api, std::string id) {
  const base::Uuid key = return_id(id);
  return vendor_return_to_py(purchasing::granted(api, kFeature).vendor_returns().submit(key));
}

// generate_credit is forwarded unchanged to the repository's process call.
VendorReturn process(const VendorReturns& api, std::string id, bool generate_credit) {
  const base::Uuid key = return_id(id);
  return vendor_return_to_py(
      purchasing::granted(api, kFeature).vendor_returns().process(key, generate_credit));
}

VendorReturn cancel(const VendorReturns& api, std::string id) {
  const base::Uuid key = return_id(id);
  return vendor_return_to_py(purchasing::granted(api, kFeature).vendor_returns().cancel(key));
}

// Entries pair each function with its CPython text signature and docstring, and every operation
// but is_supported with a label.
constexpr MethodDef kVendorReturnMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the vendor-returns backend is available on this engine build.">(),
    api_method<&create,
               "create($self, supplier_id, items, purchase_order_id=None, currency=None, "
               "notes=None)\n--\n\n"
               "Create a vendor return (draft). At least one item is required.",
               "create vendor return">(),
    api_method<&get, "get($self, id)\n--\n\nGet a vendor return by ID.", "get vendor return">(),
    api_method<&list,
               "list($self, supplier_id=None, status=None, limit=None, offset=None)\n--\n\n"
               "List vendor returns, optionally filtered.",
               "list vendor returns">(),
    api_method<&submit, "submit($self, id)\n--\n\nSubmit a draft vendor return to the supplier.",
               "submit vendor return">(),
    api_method<&process,
               "process($self, id, generate_credit)\n--\n\n"
               "Process a vendor return, optionally generating a vendor credit.",
               "process vendor return">(),
    api_method<&cancel, "cancel($self, id)\n--\n\nCancel a vendor return.",
               "cancel vendor return">(),
};

}  // namespace

constinit ClassDef VendorReturns::py_class = module_made_class<VendorReturns>(
    "VendorReturns",
    "Vendor return operations. Money and quantities are exchanged as exact\n"
    "decimal strings, timestamps as RFC 3339 strings, enums as snake_case.",
    kVendorReturnMethods);

}  // namespace veltrane::python
