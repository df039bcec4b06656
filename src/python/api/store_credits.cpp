/*
 * Exposes store credits to Python as StoreCredits: issuing, reading, listing, adjusting and
 * redeeming credits, and reading a credit's transaction ledger. Reads and changes go through
 * checked, which calls backend.require for kStoreCredits and hands back the backend; issuing goes
 * through embedded::store_credits_create without that call here. Each function parses its text
 * arguments first, so a malformed id, amount or enum name is reported before the feature check.
 * credit_id and credit_reason keep id and reason parsing the same across functions.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/store_credits.h"
#include "embedded/facade/engagement.h"
#include "python/api/engagement.h"
#include "python/binding/frame.h"
#include "python/records/engagement.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

constexpr auto kFeature = db::Feature::kStoreCredits;

base::Uuid credit_id(const std::string& text) {
  return parse_uuid_arg(text, "", UuidFault::kOmitted);
}

core::StoreCreditReason credit_reason(const std::string& text) {
  // Reasons are read with enum_arg_or, given the message to use for an unrecognised name; create
  // and list both read reasons through here.
  return enum_arg_or<core::StoreCreditReason>(text, "Invalid store credit reason");
}

// Returns the backend itself after the feature check, so callers can chain into store_credits() in
// one expression. The check runs again on every call.
const db::DatabaseBackend& checked(const StoreCredits& api) {
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return backend;
}

bool is_supported(const StoreCredits& api) {
  // Lets Python test for the feature without going through require.
  return api.store().backend().supports(kFeature);
}

// A failed issue reads "Failed to create store credit: <error>", through the frame's words.
StoreCredit create(const StoreCredits& api, std::string customer_id, std::string amount,
                   std::string currency, std::optional<std::string> reason,
                   std::optional<std::string> reference_id, std::optional<std::string> note,
                   std::optional<std::string> expires_at) {
  core::CreateStoreCredit input;
  // The parsing order is customer, amount, currency, reason, expires_at. reason is assigned only
  // when given, so otherwise the CreateStoreCredit default stays.
  input.customer_id = parse_uuid_arg(customer_id, "customer", UuidFault::kOmitted);
  input.amount = parse_decimal_arg(amount, "amount");
  input.currency = parse_currency_arg(currency, CurrencyRefusal::kBare);
  if (reason) input.reason = credit_reason(*reason);
  input.expires_at = parse_optional_timestamp_arg(expires_at, "expires_at");
  input.reference_id = std::move(reference_id);
  input.note = std::move(note);
  return store_credit_to_py(embedded::store_credits_create(api.store().backend(), input));
}

std::optional<StoreCredit> get(const StoreCredits& api, std::string id) {
  const base::Uuid key = credit_id(id);
  return optional_to_py<StoreCredit>(checked(api).store_credits().get(key), &store_credit_to_py);
}

std::vector<StoreCredit> list(const StoreCredits& api, std::optional<std::string> customer_id,
                              std::optional<std::string> status, std::optional<std::string> reason,
                              std::optional<std::uint32_t> limit,
                              std::optional<std::uint32_t> offset) {
  core::StoreCreditFilter filter;
  // Each filter field is set only when its argument is given, so list() with no arguments passes a
  // default filter. Status and reason names go through enum_arg_or, like create's reason.
  if (customer_id)
    filter.customer_id = parse_uuid_arg(*customer_id, "customer", UuidFault::kOmitted);
  if (status) {
    filter.status = enum_arg_or<core::StoreCreditStatus>(*status, "Invalid store credit status");
  }
  if (reason) filter.reason = credit_reason(*reason);
  filter.limit = limit;
  filter.offset = offset;
  return each_to_py<StoreCredit>(checked(api).store_credits().list(filter), &store_credit_to_py);
}

// The note is accepted for callers that pass one; the ledger has no place for it.
StoreCredit adjust(const StoreCredits& api, std::string id, std::string amount,
                   std::optional<std::string> note, std::optional<std::string> reference_id) {
  // Id and amount are parsed before checked runs; note and reference_id are moved in as optionals.
  const base::Uuid key = credit_id(id);
  core::AdjustStoreCredit change;
  change.amount = parse_decimal_arg(amount, "amount");
  change.note = std::move(note);
  change.reference_id = std::move(reference_id);
  return store_credit_to_py(checked(api).store_credits().adjust(key, change));
}

StoreCreditTransaction apply(const StoreCredits& api, std::string id, std::string amount,
                             std::optional<std::string> reference_id) {
  // Unlike adjust, this returns the ledger transaction the redemption produced, not the updated
  // credit. reference_id is forwarded as given.
  const base::Uuid key = credit_id(id);
  const base::Decimal value = parse_decimal_arg(amount, "amount");
  return store_credit_transaction_to_py(
      checked(api).store_credits().apply(key, value, reference_id));
}

std::vector<StoreCreditTransaction> get_transactions(const StoreCredits& api,
                                                     std::string store_credit_id) {
  // The history is looked up by the credit's id, which is parsed like every other id in this
  // class.
  const base::Uuid key = credit_id(store_credit_id);
  return each_to_py<StoreCreditTransaction>(checked(api).store_credits().transactions(key),
                                            &store_credit_transaction_to_py);
}

// is_supported is registered with only a name and docstring, while the other entries also carry a
// phrase. create's phrase is the one that appears in its failure message.
constexpr MethodDef kStoreCreditsMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the store-credits backend is available on this engine build.">(),
    api_method<&create,
               "create($self, customer_id, amount, currency, reason=None, reference_id=None, "
               "note=None, expires_at=None)\n--\n\n"
               "Issue a store credit to a customer. `amount` is an exact decimal string\n"
               "(e.g. \"25.00\"). `reason` is one of return, loyalty, compensation,\n"
               "promotion, manual, gift_card (defaults to \"return\"). `expires_at` is an\n"
               "RFC 3339 timestamp.",
               "create store credit">(),
    api_method<&get, "get($self, id)\n--\n\nGet a store credit by ID.", "get store credit">(),
    api_method<&list,
               "list($self, customer_id=None, status=None, reason=None, limit=None, "
               "offset=None)\n--\n\n"
               "List store credits, optionally filtered by customer, status, or reason.",
               "list store credits">(),
    api_method<&adjust,
               "adjust($self, id, amount, note=None, reference_id=None)\n--\n\n"
               "Adjust a store credit balance. `amount` is a signed decimal string\n"
               "(\"10.00\" adds, \"-10.00\" subtracts). The balance may not go below zero.",
               "adjust store credit">(),
    api_method<&apply,
               "apply($self, id, amount, reference_id=None)\n--\n\n"
               "Apply (redeem) an amount from a store credit, returning the ledger\n"
               "transaction. `amount` is a decimal string.",
               "apply store credit">(),
    api_method<&get_transactions,
               "get_transactions($self, store_credit_id)\n--\n\n"
               "Get the transaction history for a store credit.",
               "get transactions">(),
};

}  // namespace

// The class is registered with an empty docstring; its methods carry their own.
constinit ClassDef StoreCredits::py_class =
    module_made_class<StoreCredits>("StoreCredits", "", kStoreCreditsMethods);

}  // namespace veltrane::python
