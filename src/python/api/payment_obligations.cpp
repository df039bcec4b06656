/*
 * Gives Python a PaymentObligations class whose functions turn string arguments into core values
 * (UUIDs, exact decimals, ISO dates, snake_case enums), call the payment-obligation store and
 * convert each result into a Python record. Reads, payments, status changes, bill links and the
 * dashboard reach the repository through purchasing::granted with this file's feature, while
 * create hands the raw backend to the embedded facade instead. Every function parses all its
 * arguments before touching the store, so malformed input fails before any store work starts. The
 * method table at the end binds each function to its Python signature and docstring.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/payment_obligations.h"
#include "embedded/facade/purchasing.h"
#include "python/api/engagement.h"
#include "python/api/purchasing.h"
#include "python/binding/frame.h"
#include "python/records/purchasing.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// The one feature that is_supported and every purchasing::granted call in this file check against.
constexpr db::Feature kFeature = db::Feature::kPaymentObligations;

// Shared by get, record_payment, set_status and link_bill, so all four read the obligation ID with
// the same label and fault rule.
base::Uuid obligation_id(const std::string& text) {
  return parse_uuid_arg(text, "payment_obligation", UuidFault::kOmitted);
}

// Used by both list and set_status; text that matches no status raises ArgumentError quoting the
// input, e.g. "Invalid payment obligation status: paid_twice".
core::PaymentObligationStatus status_of(const std::string& text) {
  if (auto status = match_enum_arg<core::PaymentObligationStatus>(text)) {
    return *status;
  }
  throw ArgumentError("Invalid payment obligation status: " + text);
}

// Reports availability only; it does not stop the other methods from being called on a build
// without the feature.
bool is_supported(const PaymentObligations& api) {
  return purchasing::supported(api, kFeature);
}

// Currency is read only when given, otherwise the input keeps its default; notes are passed
// through unchecked, and a missing purchase_order_id stays unset.
PaymentObligation create(const PaymentObligations& api, std::string supplier_id, std::string amount,
                         std::string due_date, std::optional<std::string> purchase_order_id,
                         std::optional<std::string> currency, std::optional<std::string> notes) {
  core::CreatePaymentObligation input;
  input.supplier_id = parse_uuid_arg(supplier_id, "supplier_id", UuidFault::kOmitted);
  input.purchase_order_id = parse_optional_uuid_arg(purchase_order_id, "purchase_order_id");
  input.amount = parse_decimal_arg(amount, "amount");
  if (currency) input.currency = parse_currency_arg(*currency, CurrencyRefusal::kBare);
  input.due_date = parse_date_arg(due_date, "due_date");
  input.notes = std::move(notes);
  return payment_obligation_to_py(
      embedded::payment_obligations_create(api.store().backend(), input));
}

// A missing obligation comes back as None rather than an error, through optional_to_py.
std::optional<PaymentObligation> get(const PaymentObligations& api, std::string id) {
  const base::Uuid key = obligation_id(id);
  return optional_to_py<PaymentObligation>(
      purchasing::granted(api, kFeature).payment_obligations().get(key), &payment_obligation_to_py);
}

// Each absent argument leaves its filter field unset, and limit and offset go to the repository
// unchanged, so paging rules are the repository's.
std::vector<PaymentObligation> list(const PaymentObligations& api,
                                    std::optional<std::string> supplier_id,
                                    std::optional<std::string> status,
                                    std::optional<std::string> due_before,
                                    std::optional<std::uint32_t> limit,
                                    std::optional<std::uint32_t> offset) {
  core::PaymentObligationFilter filter;
  filter.supplier_id = parse_optional_uuid_arg(supplier_id, "supplier_id");
  if (status) filter.status = status_of(*status);
  if (due_before) filter.due_before = parse_date_arg(*due_before, "due_before");
  filter.limit = limit;
  filter.offset = offset;
  return each_to_py<PaymentObligation>(
      purchasing::granted(api, kFeature).payment_obligations().list(filter),
      &payment_obligation_to_py);
}

// The amount is parsed as an exact decimal before the store is reached; whether it fits the open
// balance is decided by the repository.
PaymentObligation record_payment(const PaymentObligations& api, std::string id,
                                 std::string amount) {
  const base::Uuid key = obligation_id(id);
  const base::Decimal paid = parse_decimal_arg(amount, "amount");
  return payment_obligation_to_py(
      purchasing::granted(api, kFeature).payment_obligations().record_payment(key, paid));
}

// Only the name is checked here; which transitions are allowed is left to the repository's
// set_status.
PaymentObligation set_status(const PaymentObligations& api, std::string id, std::string status) {
  const base::Uuid key = obligation_id(id);
  const core::PaymentObligationStatus target = status_of(status);
  return payment_obligation_to_py(
      purchasing::granted(api, kFeature).payment_obligations().set_status(key, target));
}

PaymentObligation link_bill(const PaymentObligations& api, std::string id, std::string bill_id) {
  const base::Uuid key = obligation_id(id);
  const base::Uuid bill = parse_uuid_arg(bill_id, "bill_id", UuidFault::kOmitted);
  return payment_obligation_to_py(
      purchasing::granted(api, kFeature).payment_obligations().link_bill(key, bill));
}

// The dashboard is built as of the date the caller passes, not the clock, so results for a given
// date repeat.
PaymentObligationDashboard dashboard(const PaymentObligations& api, std::string today) {
  const base::Date day = parse_date_arg(today, "today");
  return payment_obligation_dashboard_to_py(
      purchasing::granted(api, kFeature).payment_obligations().dashboard(day));
}

// Each entry pairs a function with its Python signature and docstring text, plus a short action
// phrase; is_supported is the only entry without one.
constexpr MethodDef kPaymentObligationMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the payment-obligations backend is available on this engine build.">(),
    api_method<&create,
               "create($self, supplier_id, amount, due_date, purchase_order_id=None, "
               "currency=None, notes=None)\n--\n\n"
               "Create a payment obligation.",
               "create payment obligation">(),
    api_method<&get, "get($self, id)\n--\n\nGet a payment obligation by ID.",
               "get payment obligation">(),
    api_method<&list,
               "list($self, supplier_id=None, status=None, due_before=None, limit=None, "
               "offset=None)\n--\n\n"
               "List payment obligations matching the filter.",
               "list payment obligations">(),
    api_method<&record_payment,
               "record_payment($self, id, amount)\n--\n\nRecord a payment against an obligation.",
               "record payment">(),
    api_method<&set_status,
               "set_status($self, id, status)\n--\n\n"
               "Set the obligation status (e.g. `scheduled`, `cancelled`).",
               "set payment obligation status">(),
    api_method<&link_bill, "link_bill($self, id, bill_id)\n--\n\nLink an AP bill to an obligation.",
               "link bill">(),
    api_method<&dashboard,
               "dashboard($self, today)\n--\n\n"
               "Aggregate dashboard summary as of the given date (YYYY-MM-DD).",
               "build payment obligation dashboard">(),
};

}  // namespace

// The class docstring states the exchange formats that the parsers above enforce.
constinit ClassDef PaymentObligations::py_class = module_made_class<PaymentObligations>(
    "PaymentObligations",
    "Payment obligation operations. Money is exchanged as exact decimal strings,\n"
    "dates as ISO strings (YYYY-MM-DD), enums as snake_case strings.",
    kPaymentObligationMethods);

}  // namespace veltrane::python
