// Conventions shared by the finance API classes. Domain failures reach Python through the call
// frame's words: "Failed to <words>: <text>", or the text alone where a class adds no prefix
// (the ledger's account, entry and trial-balance methods, cost accounting). What is left here:
// the id reader, the optional-domain feature checks and event publication, which runs under the
// store lock the frame already holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/uuid.h"
#include "core/enums/currency.h"
#include "core/enums/enum_text.h"
#include "db/backend.h"
#include "embedded/commerce_inner.h"
#include "python/api/store_ref.h"
#include "python/binding/errors.h"
#include "python/values/readers.h"

namespace veltrane::python {

// One of the store's 36 currencies, upper-cased and matched exactly: "Invalid currency code
// '<text>': Unknown currency code: <text>".
core::Currency finance_currency_arg(const std::string& text);

// Whether the store offers an optional finance domain (fixed assets, revenue recognition).
inline bool finance_supports(const StoreRef& api, db::Feature feature) {
  return api.store().backend().supports(static_cast<std::uint8_t>(feature));
}

// Refuses the call when the domain is missing, before any store access.
inline void finance_require(const StoreRef& api, db::Feature feature) {
  api.store().backend().require(static_cast<std::uint8_t>(feature));
}

template <class Event>
void finance_publish(const StoreRef& api, Event event) {
  api.store().event_bus().publish(std::move(event));
}

}  // namespace veltrane::python
