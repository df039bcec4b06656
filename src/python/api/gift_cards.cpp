/*
 * Exposes gift cards to Python as the GiftCards class. Each method turns its string arguments into
 * core inputs, calls the gift-card repository or the embedded facade, and converts the result into
 * a Python-side record. Reads and changes reach the repository through checked, which calls
 * require on the backend for the gift-cards feature on every call; is_supported only asks supports
 * about the same feature. Identifiers, decimals, currencies and statuses are parsed before the
 * repository is reached, so a malformed argument is reported ahead of anything the store would
 * say.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/gift_cards.h"
#include "embedded/facade/engagement.h"
#include "python/api/engagement.h"
#include "python/binding/frame.h"
#include "python/records/engagement.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// One feature value feeds both the supports probe and the require guard, so is_supported and the
// other methods always ask about the same thing.
constexpr auto kFeature = db::Feature::kGiftCards;

// Every card identifier argument, whether named id or gift_card_id, is parsed here, so all of them
// share the same label and fault mode.
base::Uuid card_id(const std::string& text) {
  return parse_uuid_arg(text, "", UuidFault::kOmitted);
}

// Used by update and list; text that names no GiftCardStatus raises with this fixed message.
core::GiftCardStatus card_status(const std::string& text) {
  return enum_arg_or<core::GiftCardStatus>(text, "Invalid gift card status");
}

// Returns the backend only after require has run for the feature, so any repository call chained
// on the result comes after the guard.
const db::DatabaseBackend& checked(const GiftCards& api) {
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return backend;
}

// Only a probe: it calls supports and never require, so it answers even on a build without the
// feature.
bool is_supported(const GiftCards& api) {
  return api.store().backend().supports(kFeature);
}

GiftCard create(const GiftCards& api, std::string initial_balance, std::string currency,
                std::optional<std::string> code, std::optional<std::string> recipient_email,
                std::optional<std::string> sender_name, std::optional<std::string> message,
                std::optional<std::string> expires_at) {
  // Arguments are read in this order: initial_balance, then currency, then expires_at. When
  // several are malformed, the first in that order is the one raised.
  core::CreateGiftCard input;
  input.initial_balance = parse_decimal_arg(initial_balance, "initial_balance");
  input.currency = parse_currency_arg(currency, CurrencyRefusal::kBare);
  input.expires_at = parse_optional_timestamp_arg(expires_at, "expires_at");
  // The four free-text options are moved in without checks, and absent ones stay empty optionals.
  input.code = std::move(code);
  input.recipient_email = std::move(recipient_email);
  input.sender_name = std::move(sender_name);
  input.message = std::move(message);
  // Creation goes through the embedded facade with the backend, not through checked and the
  // repository.
  return gift_card_to_py(embedded::gift_cards_create(api.store().backend(), input));
}

std::optional<GiftCard> get(const GiftCards& api, std::string id) {
  // The id is parsed before checked runs, so a malformed id is reported even where the feature is
  // missing.
  const base::Uuid key = card_id(id);
  // An absent card comes back as None through optional_to_py; only a found card is converted.
  return optional_to_py<GiftCard>(checked(api).gift_cards().get(key), &gift_card_to_py);
}

std::optional<GiftCard> get_by_code(const GiftCards& api, std::string code) {
  // The code is passed as given with no parsing, so any matching rules are the repository's.
  return optional_to_py<GiftCard>(checked(api).gift_cards().get_by_code(code), &gift_card_to_py);
}

GiftCard update(const GiftCards& api, std::string id, std::optional<std::string> status,
                std::optional<std::string> recipient_email) {
  const base::Uuid key = card_id(id);
  core::UpdateGiftCard change;
  // A status is parsed only when given. Without one, the change keeps UpdateGiftCard's default
  // status field, so a call can update just the email.
  if (status) change.status = card_status(*status);
  change.recipient_email = std::move(recipient_email);
  return gift_card_to_py(checked(api).gift_cards().update(key, change));
}

std::vector<GiftCard> list(const GiftCards& api, std::optional<std::string> status,
                           std::optional<std::string> code, std::optional<std::uint32_t> limit,
                           std::optional<std::uint32_t> offset) {
  core::GiftCardFilter filter;
  if (status) filter.status = card_status(*status);
  filter.code = std::move(code);
  // limit and offset pass through untouched; no bound or default is applied here.
  filter.limit = limit;
  filter.offset = offset;
  return each_to_py<GiftCard>(checked(api).gift_cards().list(filter), &gift_card_to_py);
}

GiftCardTransaction charge(const GiftCards& api, std::string id, std::string amount,
                           std::optional<std::string> reference_id) {
  const base::Uuid key = card_id(id);
  // The id is parsed before the amount, so when both are malformed the id error is the one raised.
  const base::Decimal value = parse_decimal_arg(amount, "amount");
  // Returns the transaction record for the charge, not the updated card.
  return gift_card_transaction_to_py(checked(api).gift_cards().charge(key, value, reference_id));
}

GiftCardTransaction refund(const GiftCards& api, std::string id, std::string amount,
                           std::optional<std::string> reference_id) {
  const base::Uuid key = card_id(id);
  // Same parse order as charge: the id first, then the amount.
  const base::Decimal value = parse_decimal_arg(amount, "amount");
  return gift_card_transaction_to_py(checked(api).gift_cards().refund(key, value, reference_id));
}

GiftCard disable(const GiftCards& api, std::string id) {
  const base::Uuid key = card_id(id);
  return gift_card_to_py(checked(api).gift_cards().disable(key));
}

std::vector<GiftCardTransaction> get_transactions(const GiftCards& api, std::string gift_card_id) {
  const base::Uuid key = card_id(gift_card_id);
  // each_to_py converts each transaction in the order the repository returns them.
  return each_to_py<GiftCardTransaction>(checked(api).gift_cards().transactions(key),
                                         &gift_card_transaction_to_py);
}

// Each entry pairs a function with a docstring whose text before the "--" separator is the Python
// text signature. Every entry except is_supported also carries a short operation label.
constexpr MethodDef kGiftCardsMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the gift-cards backend is available on this engine build.">(),
    api_method<&create,
               "create($self, initial_balance, currency, code=None, recipient_email=None, "
               "sender_name=None, message=None, expires_at=None)\n--\n\n"
               "Create a gift card. `initial_balance` and money amounts are exact\n"
               "decimal strings (e.g. \"50.00\"). `expires_at` is an RFC 3339 timestamp.",
               "create gift card">(),
    api_method<&get, "get($self, id)\n--\n\nGet a gift card by ID.", "get gift card">(),
    api_method<&get_by_code,
               "get_by_code($self, code)\n--\n\nGet a gift card by its redemption code.",
               "get gift card">(),
    api_method<&update,
               "update($self, id, status=None, recipient_email=None)\n--\n\n"
               "Update a gift card's status and/or recipient email.",
               "update gift card">(),
    api_method<&list,
               "list($self, status=None, code=None, limit=None, offset=None)\n--\n\n"
               "List gift cards, optionally filtered by status and/or code.",
               "list gift cards">(),
    api_method<&charge,
               "charge($self, id, amount, reference_id=None)\n--\n\n"
               "Charge (debit) an amount from a gift card. `amount` is a decimal string.",
               "charge gift card">(),
    api_method<&refund,
               "refund($self, id, amount, reference_id=None)\n--\n\n"
               "Refund (credit) an amount to a gift card. `amount` is a decimal string.",
               "refund gift card">(),
    api_method<&disable,
               "disable($self, id)\n--\n\nDisable a gift card so it can no longer be used.",
               "disable gift card">(),
    api_method<&get_transactions,
               "get_transactions($self, gift_card_id)\n--\n\n"
               "Get the transaction history for a gift card.",
               "get transactions">(),
};

}  // namespace

// constinit makes the class definition be built at compile time from the method table, with an
// empty class docstring.
constinit ClassDef GiftCards::py_class =
    module_made_class<GiftCards>("GiftCards", "", kGiftCardsMethods);

}  // namespace veltrane::python
