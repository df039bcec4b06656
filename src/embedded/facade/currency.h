// Currency operations of the embedded facade: plain calls of the currency store (always
// present, nothing published). They run under the caller's store lock.
#pragma once

#include <vector>

#include "core/models/currency.h"
#include "db/backend.h"

namespace veltrane::embedded {

core::ExchangeRate currency_set_rate(const db::DatabaseBackend& backend,
                                     core::SetExchangeRate input);
std::vector<core::ExchangeRate> currency_set_rates(const db::DatabaseBackend& backend,
                                                   std::vector<core::SetExchangeRate> inputs);
core::ConversionResult currency_convert(const db::DatabaseBackend& backend,
                                        const core::ConversionRequest& request);

}  // namespace veltrane::embedded
