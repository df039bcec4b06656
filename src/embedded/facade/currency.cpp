/*
 * Currency facade: three forwards to the currency repository. Inputs are moved in, and convert
 * passes its request by reference. No feature check and no event.
 */
#include "db/repos/currency.h"
#include "embedded/facade/currency.h"

#include <utility>

namespace veltrane::embedded {

core::ExchangeRate currency_set_rate(const db::DatabaseBackend& backend,
                                     core::SetExchangeRate input) {
  return backend.currency().set_rate(std::move(input));
}

std::vector<core::ExchangeRate> currency_set_rates(const db::DatabaseBackend& backend,
                                                   std::vector<core::SetExchangeRate> inputs) {
  // The batch form: the whole vector goes to set_rates in one call, and its vector of rates is
  // returned.
  return backend.currency().set_rates(std::move(inputs));
}

core::ConversionResult currency_convert(const db::DatabaseBackend& backend,
                                        const core::ConversionRequest& request) {
  return backend.currency().convert(request);
}

}  // namespace veltrane::embedded
