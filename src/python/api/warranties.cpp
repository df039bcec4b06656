/*
 * Exposes warranty operations to Python as the methods of the Warranties class. Each function
 * turns its text arguments into UUIDs and core input structs, then calls the warranties repository
 * reached through `api.store().backend()`. The returned records are converted back with the
 * warranty record converters. The functions keep no state of their own. `kWarrantyMethods` binds
 * each function to a docstring, which opens with a signature block, and to a label, and `py_class`
 * is made from that table.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "db/backend.h"
#include "db/repos/warranties.h"
#include "python/api/manufacturing.h"
#include "python/binding/frame.h"
#include "python/records/warranties.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Never refuses: an unknown text is no resolution, which completing then refuses.
core::ClaimResolution resolution_of(const std::string& text) {
  // The input is lowercased and then compared with each resolution's `enum_text`, so a text that
  // differs from one only in letter case still matches; no whitespace is trimmed, so " repair"
  // falls through to `kNone`.
  const std::string lower = base::to_lower(text);
  // These five are the only candidates: `kNone` never comes from a match, only from the fallback
  // below.
  for (auto resolution : {core::ClaimResolution::kRepair, core::ClaimResolution::kReplacement,
                          core::ClaimResolution::kRefund, core::ClaimResolution::kStoreCredit,
                          core::ClaimResolution::kDenied}) {
    if (lower == core::enum_text(resolution)) return resolution;
  }
  return core::ClaimResolution::kNone;
}

Warranty create(const Warranties& api, std::string customer_id,
                std::optional<std::string> product_id, std::optional<std::string> order_id,
                std::optional<std::int32_t> duration_months) {
  core::CreateWarranty input;
  // The customer is required and always parsed; product and order are parsed only when given, so
  // an omitted one leaves its `input` field as default-constructed.
  input.customer_id = parse_uuid_arg(customer_id, "customer", UuidFault::kOmitted);
  if (product_id) input.product_id = parse_uuid_arg(*product_id, "product", UuidFault::kOmitted);
  if (order_id) input.order_id = parse_uuid_arg(*order_id, "order", UuidFault::kOmitted);
  // The duration is passed through unchanged and stays empty when omitted; no default is chosen
  // here.
  input.duration_months = duration_months;
  return warranty_to_py(api.store().backend().warranties().create(input));
}

std::optional<Warranty> get(const Warranties& api, std::string id) {
  // An id with no warranty yields an empty result, which is converted as empty rather than raised
  // as an error here.
  return optional_to_py<Warranty>(
      api.store().backend().warranties().get(parse_uuid_arg(id, "", UuidFault::kOmitted)),
      &warranty_to_py);
}

// The repository's first page: the 500 newest.
std::vector<Warranty> list(const Warranties& api) {
  // An empty `WarrantyFilter` sets no criteria, so only the repository decides what comes back.
  return each_to_py<Warranty>(api.store().backend().warranties().list(core::WarrantyFilter{}),
                              &warranty_to_py);
}

WarrantyClaim create_claim(const Warranties& api, std::string warranty_id,
                           std::string issue_description,
                           std::optional<std::string> contact_email) {
  core::CreateWarrantyClaim input;
  input.warranty_id = parse_uuid_arg(warranty_id, "warranty", UuidFault::kOmitted);
  // The parameters are taken by value, so their texts are moved into the input instead of being
  // copied.
  input.issue_description = std::move(issue_description);
  input.contact_email = std::move(contact_email);
  return warranty_claim_to_py(api.store().backend().warranties().create_claim(input));
}

WarrantyClaim approve_claim(const Warranties& api, std::string id) {
  return warranty_claim_to_py(api.store().backend().warranties().approve_claim(
      parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

WarrantyClaim deny_claim(const Warranties& api, std::string id, std::string reason) {
  // The reason is passed exactly as given; this side does not check it for emptiness.
  return warranty_claim_to_py(api.store().backend().warranties().deny_claim(
      parse_uuid_arg(id, "", UuidFault::kOmitted), reason));
}

WarrantyClaim complete_claim(const Warranties& api, std::string id, std::string resolution) {
  // The id is parsed before the resolution is mapped. A malformed id therefore fails first, and an
  // unknown resolution reaches the repository as `kNone`.
  const base::Uuid claim = parse_uuid_arg(id, "", UuidFault::kOmitted);
  return warranty_claim_to_py(
      api.store().backend().warranties().complete_claim(claim, resolution_of(resolution)));
}

std::int64_t count(const Warranties& api) {
  // This uses the same empty filter as `list`.
  return api.store().backend().warranties().count(core::WarrantyFilter{});
}

// Each entry joins a function, its docstring (a "name(...)\n--\n\n" signature block followed by a
// summary) and a label; the entries appear on the class in this order.
constexpr MethodDef kWarrantyMethods[] = {
    api_method<&create,
               "create($self, customer_id, product_id=None, order_id=None, "
               "duration_months=None)\n--\n\n"
               "Register a new warranty.",
               "create warranty">(),
    api_method<&get, "get($self, id)\n--\n\nGet a warranty by ID.", "get warranty">(),
    api_method<&list, "list($self)\n--\n\nList all warranties.", "list warranties">(),
    api_method<&create_claim,
               "create_claim($self, warranty_id, issue_description, contact_email=None)\n--\n\n"
               "File a warranty claim.",
               "create claim">(),
    api_method<&approve_claim, "approve_claim($self, id)\n--\n\nApprove a warranty claim.",
               "approve claim">(),
    api_method<&deny_claim, "deny_claim($self, id, reason)\n--\n\nDeny a warranty claim.",
               "deny claim">(),
    api_method<&complete_claim,
               "complete_claim($self, id, resolution)\n--\n\n"
               "Complete a warranty claim with resolution.",
               "complete claim">(),
    api_method<&count, "count($self)\n--\n\nCount warranties.", "count warranties">(),
};

}  // namespace

// `constinit` makes the ClassDef static data with no run-time initialisation; the class object
// itself is built from it later.
constinit ClassDef Warranties::py_class = module_made_class<Warranties>(
    "Warranties", "Warranty management operations.", kWarrantyMethods);

}  // namespace veltrane::python
