/*
 * Gives Python a Prepayments class whose functions parse string arguments into core values, reach
 * the prepayment store and convert each result into a Python record. create and apply hand the raw
 * backend to the embedded facade, while get, the lists, reversal and refund reach the repository
 * through purchasing::granted with this file's feature. Enum arguments are matched through
 * enum_arg_or, which raises with the given message when the text fits no value. All arguments are
 * parsed before any store call, so malformed input fails first.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/prepayments.h"
#include "embedded/facade/purchasing.h"
#include "python/api/engagement.h"
#include "python/api/purchasing.h"
#include "python/binding/frame.h"
#include "python/records/purchasing.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// The feature that is_supported and every purchasing::granted call in this file check against.
constexpr db::Feature kFeature = db::Feature::kPrepayments;

// Shared by every function that names an existing prepayment, so they all read its ID the same
// way.
base::Uuid prepayment_id(const std::string& text) {
  return parse_uuid_arg(text, "prepayment", UuidFault::kOmitted);
}

bool is_supported(const Prepayments& api) {
  return purchasing::supported(api, kFeature);
}

// Method, reference and memo are free text passed through unchecked; only the supplier, amount and
// an optional currency are parsed.
Prepayment create(const Prepayments& api, std::string supplier_id, std::string amount,
                  std::optional<std::string> currency, std::optional<std::string> method,
                  std::optional<std::string> reference, std::optional<std::string> memo) {
  core::CreatePrepayment input;
  input.supplier_id = parse_uuid_arg(supplier_id, "supplier_id", UuidFault::kOmitted);
  input.amount = parse_decimal_arg(amount, "amount");
  if (currency) input.currency = parse_currency_arg(*currency, CurrencyRefusal::kBare);
  input.method = std::move(method);
  input.reference = std::move(reference);
  input.memo = std::move(memo);
  return prepayment_to_py(embedded::prepayments_create(api.store().backend(), input));
}

// A missing prepayment comes back as None rather than an error.
std::optional<Prepayment> get(const Prepayments& api, std::string id) {
  const base::Uuid key = prepayment_id(id);
  return optional_to_py<Prepayment>(purchasing::granted(api, kFeature).prepayments().get(key),
                                    &prepayment_to_py);
}

// Absent arguments leave their filter fields unset; limit and offset pass straight through to the
// repository.
std::vector<Prepayment> list(const Prepayments& api, std::optional<std::string> supplier_id,
                             std::optional<std::string> status, std::optional<std::uint32_t> limit,
                             std::optional<std::uint32_t> offset) {
  core::PrepaymentFilter filter;
  filter.supplier_id = parse_optional_uuid_arg(supplier_id, "supplier_id");
  if (status) {
    // Text that matches no status raises with this message, e.g. "pending_ish" is refused before
    // the store is reached.
    filter.status = enum_arg_or<core::PrepaymentStatus>(*status, "Invalid prepayment status");
  }
  filter.limit = limit;
  filter.offset = offset;
  return each_to_py<Prepayment>(purchasing::granted(api, kFeature).prepayments().list(filter),
                                &prepayment_to_py);
}

// The prepayment ID, target kind, target ID and amount are all parsed before the facade is called;
// whether the amount fits the remaining balance is the facade's decision.
Prepayment apply(const Prepayments& api, std::string id, std::string target_type,
                 std::string target_id, std::string amount) {
  const base::Uuid key = prepayment_id(id);
  core::ApplyPrepayment input;
  input.target_type =
      enum_arg_or<core::PrepaymentTargetType>(target_type, "Invalid prepayment target type");
  input.target_id = parse_uuid_arg(target_id, "target_id", UuidFault::kOmitted);
  input.amount = parse_decimal_arg(amount, "amount");
  return prepayment_to_py(embedded::prepayments_apply(api.store().backend(), key, input));
}

// Returns an empty list when the prepayment has no applications, as each_to_py maps whatever the
// repository returns.
std::vector<PrepaymentApplication> list_applications(const Prepayments& api, std::string id) {
  const base::Uuid key = prepayment_id(id);
  return each_to_py<PrepaymentApplication>(
      purchasing::granted(api, kFeature).prepayments().list_applications(key),
      &prepayment_application_to_py);
}

// Both IDs are parsed before the repository is reached; the repository decides whether the
// application belongs to this prepayment.
Prepayment reverse_application(const Prepayments& api, std::string id, std::string application_id) {
  const base::Uuid key = prepayment_id(id);
  const base::Uuid application = parse_uuid_arg(application_id, "application", UuidFault::kOmitted);
  return prepayment_to_py(
      purchasing::granted(api, kFeature).prepayments().reverse_application(key, application));
}

// Takes no amount, since the refund covers whatever balance the repository holds.
Prepayment refund(const Prepayments& api, std::string id) {
  const base::Uuid key = prepayment_id(id);
  return prepayment_to_py(purchasing::granted(api, kFeature).prepayments().refund(key));
}

// Each entry binds a function to its Python signature and docstring text, plus a short action
// phrase.
constexpr MethodDef kPrepaymentMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the prepayments backend is available on this engine build.">(),
    api_method<&create,
               "create($self, supplier_id, amount, currency=None, method=None, reference=None, "
               "memo=None)\n--\n\n"
               "Create a prepayment.",
               "create prepayment">(),
    api_method<&get, "get($self, id)\n--\n\nGet a prepayment by ID.", "get prepayment">(),
    api_method<&list,
               "list($self, supplier_id=None, status=None, limit=None, offset=None)\n--\n\n"
               "List prepayments matching the filter.",
               "list prepayments">(),
    api_method<&apply,
               "apply($self, id, target_type, target_id, amount)\n--\n\n"
               "Apply a prepayment against a bill or payment obligation.\n"
               "`target_type` is bill or payment_obligation.",
               "apply prepayment">(),
    api_method<&list_applications,
               "list_applications($self, id)\n--\n\nList applications for a prepayment.",
               "list prepayment applications">(),
    api_method<&reverse_application,
               "reverse_application($self, id, application_id)\n--\n\n"
               "Reverse a previously-recorded application.",
               "reverse prepayment application">(),
    api_method<&refund,
               "refund($self, id)\n--\n\nRefund the remaining balance, closing the prepayment.",
               "refund prepayment">(),
};

}  // namespace

// The class docstring states the exchange formats the parsers above enforce.
constinit ClassDef Prepayments::py_class = module_made_class<Prepayments>(
    "Prepayments",
    "Prepayment operations. Money is exchanged as exact decimal strings,\n"
    "enums as snake_case strings.",
    kPrepaymentMethods);

}  // namespace veltrane::python
