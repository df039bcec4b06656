/*
 * Binds vendor credit operations to a Python class. Each function turns the Python string
 * arguments into typed ids, decimals, currencies and enums, runs one backend operation, and
 * converts the result to its Python record. Reads, reversals and cancellation go through
 * purchasing::granted with the vendor-credits feature, while create and apply call the embedded
 * facade directly on the store's backend. Arguments are parsed in the order written, so when
 * several are bad, the first one parsed raises. The method table at the end ties each function to
 * its Python signature and is fixed into VendorCredits::py_class.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/vendor_credits.h"
#include "embedded/facade/purchasing.h"
#include "python/api/engagement.h"
#include "python/api/purchasing.h"
#include "python/binding/frame.h"
#include "python/records/purchasing.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// The feature passed to every supported and granted call in this file.
constexpr db::Feature kFeature = db::Feature::kVendorCredits;

// Shared by each method taking a credit id, so all of them parse it with the same label and fault
// kind.
base::Uuid credit_id(const std::string& text) {
  return parse_uuid_arg(text, "vendor credit", UuidFault::kOmitted);
}

bool is_supported(const VendorCredits& api) {
  return purchasing::supported(api, kFeature);
}

VendorCredit create(const VendorCredits& api, std::string supplier_id, std::string amount,
                    std::optional<std::string> vendor_return_id,
                    std::optional<std::string> currency, std::optional<std::string> memo) {
  core::CreateVendorCredit input;
  // supplier_id is parsed before vendor_return_id and amount, so a bad supplier id is the error
  // reported even if the amount is also bad.
  input.supplier_id = parse_uuid_arg(supplier_id, "supplier_id", UuidFault::kOmitted);
  input.vendor_return_id = parse_optional_uuid_arg(vendor_return_id, "vendor_return_id");
  input.amount = parse_decimal_arg(amount, "amount");
  // Currency is parsed only when given; without it, input.currency keeps its default, and the memo
  // is passed through unparsed.
  if (currency) input.currency = parse_currency_arg(*currency, CurrencyRefusal::kBare);
  input.memo = std::move(memo);
  return vendor_credit_to_py(embedded::vendor_credits_create(api.store().backend(), input));
}

std::optional<VendorCredit> get(const VendorCredits& api, std::string id) {
  // The id is parsed before the feature grant is requested, so a malformed id fails first; a
  // missing credit comes back as an empty optional.
  const base::Uuid key = credit_id(id);
  return optional_to_py<VendorCredit>(purchasing::granted(api, kFeature).vendor_credits().get(key),
                                      &vendor_credit_to_py);
}

std::vector<VendorCredit> list(const VendorCredits& api, std::optional<std::string> supplier_id,
                               std::optional<std::string> status,
                               std::optional<std::uint32_t> limit,
                               std::optional<std::uint32_t> offset) {
  core::VendorCreditFilter filter;
  filter.supplier_id = parse_optional_uuid_arg(supplier_id, "supplier_id");
  // A status must name a VendorCreditStatus value, and the refusal message does not include the
  // rejected text; limit and offset are forwarded without checks here, None leaving them unset.
  if (status) {
    filter.status = enum_arg_or<core::VendorCreditStatus>(*status, "Invalid vendor credit status");
  }
  filter.limit = limit;
  filter.offset = offset;
  return each_to_py<VendorCredit>(purchasing::granted(api, kFeature).vendor_credits().list(filter),
                                  &vendor_credit_to_py);
}

VendorCredit apply(const VendorCredits& api, std::string id, std::string target_type,
                   std::string target_id, std::string amount) {
  const base::Uuid key = credit_id(id);
  core::ApplyVendorCredit input;
  // target_type must match a VendorCreditTargetType name, which the docstring gives as bill or
  // payment_obligation.
  input.target_type =
      enum_arg_or<core::VendorCreditTargetType>(target_type, "Invalid vendor credit target type");
  input.target_id = parse_uuid_arg(target_id, "target_id", UuidFault::kOmitted);
  input.amount = parse_decimal_arg(amount, "amount");
  return vendor_credit_to_py(embedded::vendor_credits_apply(api.store().backend(), key, input));
}

std::vector<VendorCreditApplication> list_applications(const VendorCredits& api, std::string id) {
  const base::Uuid key = credit_id(id);
  return each_to_py<VendorCreditApplication>(
      purchasing::granted(api, kFeature).vendor_credits().list_applications(key),
      &vendor_credit_application_to_py);
}

VendorCredit reverse_application(const VendorCredits& api, std::string id,
                                 std::string application_id) {
  const base::Uuid key = credit_id(id);
  // Both ids are parsed before the repository is reached, the credit id first.
  const base::Uuid application = parse_uuid_arg(application_id, "application", UuidFault::kOmitted);
  return vendor_credit_to_py(
      purchasing::granted(api, kFeature).vendor_credits().reverse_application(key, application));
}

VendorCredit cancel(const VendorCredits& api, std::string id) {
  const base::Uuid key = credit_id(id);
  return vendor_credit_to_py(purchasing::granted(api, kFeature).vendor_credits().cancel(key));
}

// Each entry pairs a function with a CPython text signature (the part before "--") and a
// docstring, plus a label for every operation except is_supported.
constexpr MethodDef kVendorCreditMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the vendor-credits backend is available on this engine build.">(),
    api_method<&create,
               "create($self, supplier_id, amount, vendor_return_id=None, currency=None, "
               "memo=None)\n--\n\n"
               "Create a vendor credit.",
               "create vendor credit">(),
    api_method<&get, "get($self, id)\n--\n\nGet a vendor credit by ID.", "get vendor credit">(),
    api_method<&list,
               "list($self, supplier_id=None, status=None, limit=None, offset=None)\n--\n\n"
               "List vendor credits matching the filter.",
               "list vendor credits">(),
    api_method<&apply,
               "apply($self, id, target_type, target_id, amount)\n--\n\n"
               "Apply a vendor credit against a bill or payment obligation.\n"
               "`target_type` is bill or payment_obligation.",
               "apply vendor credit">(),
    api_method<&list_applications,
               "list_applications($self, id)\n--\n\nList applications for a vendor credit.",
               "list vendor credit applications">(),
    api_method<&reverse_application,
               "reverse_application($self, id, application_id)\n--\n\n"
               "Reverse a previously-recorded application.",
               "reverse vendor credit application">(),
    api_method<&cancel, "cancel($self, id)\n--\n\nCancel a vendor credit.",
               "cancel vendor credit">(),
};

}  // namespace

// constinit makes this class definition part of static initialisation, built from the method table
// above.
constinit ClassDef VendorCredits::py_class = module_made_class<VendorCredits>(
    "VendorCredits",
    "Vendor credit operations. Money is exchanged as exact decimal strings,\n"
    "enums as snake_case strings.",
    kVendorCreditMethods);

}  // namespace veltrane::python
