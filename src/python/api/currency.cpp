/*
 * Binds the CurrencyOperations Python class to the store's currency repository and the embedded
 * currency facade. Each method reads its Python arguments before touching the store: codes become
 * core::Currency through supported_currency_arg, and amounts become exact decimals through
 * exact_arg. Rate writes and conversion go through the facade, while reads, deletes and settings
 * go straight to the repository. The settings helpers that change one part do a read-modify-write
 * of the whole stored settings. format needs no store at all and builds its text from kSymbols and
 * the decimal.
 */
#include "python/api/currency.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "core/models/currency.h"
#include "db/backend.h"
#include "db/repos/currency.h"
#include "embedded/facade/currency.h"
#include "python/binding/errors.h"
#include "python/binding/frame.h"
#include "python/inputs/finance.h"
#include "python/records/finance.h"
#include "python/records/sales.h"
#include "python/values/amount.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// In the order of core::Currency.
constexpr std::array<std::string_view, 36> kSymbols = {
    "$",
    "\u20AC",
    "\u00A3",
    "\u00A5",
    "C$",
    "A$",
    "CHF",
    "\u00A5",
    "HK$",
    "S$",
    "kr",
    "kr",
    "kr",
    "NZ$",
    "$",
    "\u20B9",
    "R$",
    "\u20A9",
    "R",
    "\u20BD",
    "\u20BA",
    "z\u0142",
    "\u0E3F",
    "Rp",
    "RM",
    "\u20B1",
    "K\u010D",
    "\u20AA",
    "\u062F.\u0625",
    "\uFDFC",
    "NT$",
    "\u20AB",
    "\u20BF",
    "\u039E",
    "USDC",
    "USDT",
};

// A rate or amount at its exact value; NaN, the infinities and values beyond the decimal range
// are refused with the method's own text.
base::Decimal exact_arg(const Amount& value, const char* refusal) {
  // decimal() is empty for values with no exact decimal. The caller's refusal text then becomes
  // the ArgumentError, for example "Invalid amount" from convert.
  if (std::optional<base::Decimal> decimal = value.decimal()) return *decimal;
  throw ArgumentError(refusal);
}

std::vector<ExchangeRate> rates_to_py(std::vector<core::ExchangeRate> rates) {
  return each_to_py<ExchangeRate>(std::move(rates), &exchange_rate_to_py);
}

// Codes are checked in order, and the first unsupported one raises. Duplicates and order are kept
// exactly as given.
std::vector<core::Currency> currencies_arg(const std::vector<std::string>& codes) {
  std::vector<core::Currency> out;
  out.reserve(codes.size());
  for (const std::string& code : codes) out.push_back(supported_currency_arg(code));
  return out;
}

// Named strictly: a misspelt mode is refused rather than stored as half_up.
core::RoundingMode rounding_mode_arg(const std::optional<std::string>& text) {
  // An omitted mode defaults to half_up.
  if (!text) return core::RoundingMode::kHalfUp;
  // Matching ignores case, so "HALF_EVEN" and "half_even" both select kHalfEven.
  const std::string lower = base::to_lower(*text);
  for (auto mode :
       {core::RoundingMode::kHalfUp, core::RoundingMode::kHalfDown, core::RoundingMode::kUp,
        core::RoundingMode::kDown, core::RoundingMode::kHalfEven}) {
    if (lower == core::enum_text(mode)) return mode;
  }
  throw ArgumentError(
      "Invalid rounding_mode (expected half_up, half_down, up, down, or half_even)");
}

std::optional<ExchangeRate> get_rate(const CurrencyOperations& api, std::string from_currency,
                                     std::string to_currency) {
  // Both codes are validated before the store is asked, so an unsupported code raises rather than
  // returning None.
  const core::Currency from = supported_currency_arg(from_currency);
  const core::Currency to = supported_currency_arg(to_currency);
  std::optional<core::ExchangeRate> rate = api.store().backend().currency().get_rate(from, to);
  if (!rate) return std::nullopt;
  return exchange_rate_to_py(std::move(*rate));
}

std::vector<ExchangeRate> list_rates(const CurrencyOperations& api,
                                     std::optional<std::string> base_currency,
                                     std::optional<std::string> quote_currency) {
  // Each side of the filter is set only when given. With neither given, the filter is left empty.
  core::ExchangeRateFilter filter;
  if (base_currency) filter.base_currency = supported_currency_arg(*base_currency);
  if (quote_currency) filter.quote_currency = supported_currency_arg(*quote_currency);
  return rates_to_py(api.store().backend().currency().list_rates(filter));
}

void delete_rate(const CurrencyOperations& api, std::string id) {
  // The id is parsed before the store is reached, so a malformed id never issues a delete.
  api.store().backend().currency().delete_rate(parse_uuid_arg(id, "", UuidFault::kOmitted));
}

std::vector<ExchangeRate> get_rates_for(const CurrencyOperations& api, std::string base_currency) {
  return rates_to_py(
      api.store().backend().currency().get_rates_for(supported_currency_arg(base_currency)));
}

ExchangeRate set_rate(const CurrencyOperations& api, std::string base_currency,
                      std::string quote_currency, Amount rate, std::optional<std::string> source) {
  core::SetExchangeRate input;
  // The rate is read first, so an invalid rate is reported even when a currency code is also bad.
  input.rate = exact_arg(rate, "Invalid exchange rate");
  input.base_currency = supported_currency_arg(base_currency);
  input.quote_currency = supported_currency_arg(quote_currency);
  input.source = std::move(source);
  // The write goes through the embedded facade rather than the repository directly, and the
  // facade's result is converted back.
  return exchange_rate_to_py(embedded::currency_set_rate(api.store().backend(), std::move(input)));
}

// Every item is read before the first write; the store then writes them one by one.
std::vector<ExchangeRate> set_rates(const CurrencyOperations& api,
                                    std::vector<SetExchangeRateInput> rates) {
  // Conversion happens for the whole list before anything is written. One bad rate or code in any
  // item therefore writes none of them.
  std::vector<core::SetExchangeRate> inputs;
  inputs.reserve(rates.size());
  for (SetExchangeRateInput& item : rates) {
    core::SetExchangeRate input;
    input.rate = exact_arg(item.rate, "Invalid exchange rate");
    input.base_currency = supported_currency_arg(item.base_currency);
    input.quote_currency = supported_currency_arg(item.quote_currency);
    // The item's source is moved out, which is fine because rates is a by-value copy that is not
    // used again.
    input.source = std::move(item.source);
    inputs.push_back(std::move(input));
  }
  return rates_to_py(embedded::currency_set_rates(api.store().backend(), std::move(inputs)));
}

ConversionResult convert(const CurrencyOperations& api, std::string from_currency,
                         std::string to_currency, Amount amount) {
  core::ConversionRequest request;
  // The amount is held exactly as a decimal, not as a float, before conversion by the facade.
  request.amount = exact_arg(amount, "Invalid amount");
  request.from_currency = supported_currency_arg(from_currency);
  request.to_currency = supported_currency_arg(to_currency);
  return conversion_result_to_py(embedded::currency_convert(api.store().backend(), request));
}

StoreCurrencySettings get_settings(const CurrencyOperations& api) {
  return store_currency_settings_to_py(api.store().backend().currency().get_settings());
}

StoreCurrencySettings update_settings(const CurrencyOperations& api, std::string base_currency,
                                      std::vector<std::string> enabled_currencies,
                                      std::optional<bool> auto_convert,
                                      std::optional<std::string> rounding_mode) {
  // The whole settings record is replaced. Omitting auto_convert stores true and omitting
  // rounding_mode stores half_up, regardless of what was stored before.
  core::StoreCurrencySettings settings;
  settings.enabled_currencies = currencies_arg(enabled_currencies);
  settings.base_currency = supported_currency_arg(base_currency);
  settings.auto_convert = auto_convert.value_or(true);
  settings.rounding_mode = rounding_mode_arg(rounding_mode);
  return store_currency_settings_to_py(api.store().backend().currency().update_settings(settings));
}

// Replaces the enabled list; base currency, conversion flag and rounding stay as stored.
StoreCurrencySettings enable_currencies(const CurrencyOperations& api,
                                        std::vector<std::string> currency_codes) {
  // Codes are validated before the store is read, so an unsupported code changes nothing.
  std::vector<core::Currency> enabled = currencies_arg(currency_codes);
  // The repository handle is kept so that the read and the write below use the same repository
  // object.
  db::CurrencyRepository repository = api.store().backend().currency();
  core::StoreCurrencySettings settings = repository.get_settings();
  settings.enabled_currencies = std::move(enabled);
  return store_currency_settings_to_py(repository.update_settings(settings));
}

// Does not enable the new base currency.
StoreCurrencySettings set_base_currency(const CurrencyOperations& api, std::string currency_code) {
  // Only base_currency changes. If the new base is not in the enabled list, it stays out of it.
  const core::Currency base = supported_currency_arg(currency_code);
  db::CurrencyRepository repository = api.store().backend().currency();
  core::StoreCurrencySettings settings = repository.get_settings();
  settings.base_currency = base;
  return store_currency_settings_to_py(repository.update_settings(settings));
}

// Linear search of the stored enabled list, so a currency is enabled only if it appears there
// exactly.
bool is_enabled(const CurrencyOperations& api, std::string currency_code) {
  const core::Currency currency = supported_currency_arg(currency_code);
  const core::StoreCurrencySettings settings = api.store().backend().currency().get_settings();
  return std::find(settings.enabled_currencies.begin(), settings.enabled_currencies.end(),
                   currency) != settings.enabled_currencies.end();
}

// Returns the stored base currency's enum text.
std::string base_currency(const CurrencyOperations& api) {
  return std::string(
      core::enum_text(api.store().backend().currency().get_settings().base_currency));
}

// Reuses get_settings so the codes come out in the same form that get_settings returns them.
std::vector<std::string> enabled_currencies(const CurrencyOperations& api) {
  return get_settings(api).enabled_currencies;
}

// The symbol, then the exact decimal as given: no rounding to the currency's minor unit, no
// grouping, the sign after the symbol.
std::string format(const CurrencyOperations&, Amount amount, std::string currency_code) {
  // The amount is checked before the currency code, so an invalid amount is reported first.
  base::Decimal value = exact_arg(amount, "Invalid amount");
  const core::Currency currency = supported_currency_arg(currency_code);
  // A float's negative zero keeps its sign in the text.
  if (value.is_zero() && !amount.exact && std::signbit(amount.value) && !value.sign_bit()) {
    value = -value;
  }
  // kSymbols is indexed by the enum's value, so it needs one entry for every currency in enum
  // order, and some currencies share a symbol. For example, an amount of -3.25 gives the symbol
  // followed by "-3.25".
  return std::string(kSymbols[static_cast<std::size_t>(currency)]) + value.to_string();
}

// Each entry pairs a function with its text signature and docstring, and all but format also carry
// a short text naming the action.
constexpr MethodDef kCurrencyMethods[] = {
    api_method<&get_rate,
               "get_rate($self, from_currency, to_currency)\n--\n\n"
               "Get exchange rate between two currencies.",
               "get rate">(),
    api_method<&get_rates_for,
               "get_rates_for($self, base_currency)\n--\n\n"
               "Get all exchange rates for a base currency.",
               "get rates">(),
    api_method<&list_rates,
               "list_rates($self, base_currency=None, quote_currency=None)\n--\n\n"
               "List exchange rates with optional filtering.",
               "list rates">(),
    api_method<&set_rate,
               "set_rate($self, base_currency, quote_currency, rate, source=None)\n--\n\n"
               "Set an exchange rate.",
               "set rate">(),
    api_method<&set_rates,
               "set_rates($self, rates)\n--\n\n"
               "Set multiple exchange rates.",
               "set rates">(),
    api_method<&delete_rate,
               "delete_rate($self, id)\n--\n\n"
               "Delete an exchange rate by ID.",
               "delete rate">(),
    api_method<&convert,
               "convert($self, from_currency, to_currency, amount)\n--\n\n"
               "Convert an amount from one currency to another.",
               "convert currency">(),
    api_method<&get_settings,
               "get_settings($self)\n--\n\n"
               "Get store currency settings.",
               "get settings">(),
    api_method<&update_settings,
               "update_settings($self, base_currency, enabled_currencies, auto_convert=None, "
               "rounding_mode=None)\n--\n\n"
               "Update store currency settings.",
               "update settings">(),
    api_method<&set_base_currency,
               "set_base_currency($self, currency_code)\n--\n\n"
               "Set the store's base currency.",
               "set base currency">(),
    api_method<&enable_currencies,
               "enable_currencies($self, currency_codes)\n--\n\n"
               "Enable currencies for the store.",
               "enable currencies">(),
    api_method<&is_enabled,
               "is_enabled($self, currency_code)\n--\n\n"
               "Check if a currency is enabled for the store.",
               "check currency">(),
    api_method<&base_currency,
               "base_currency($self)\n--\n\n"
               "Get the store's base currency code.",
               "get base currency">(),
    api_method<&enabled_currencies,
               "enabled_currencies($self)\n--\n\n"
               "Get enabled currency codes.",
               "get enabled currencies">(),
    api_method<&format,
               "format($self, amount, currency_code)\n--\n\n"
               "Format an amount with currency symbol.">(),
};

}  // namespace

// The class is constant-initialised from the method table above.
constinit ClassDef CurrencyOperations::py_class = module_made_class<CurrencyOperations>(
    "CurrencyOperations", "Currency and exchange rate operations.", kCurrencyMethods);

}  // namespace veltrane::python
