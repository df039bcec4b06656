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

namespace veltrane::python {

// A method's own id: "Invalid UUID".
base::Uuid finance_id_arg(const std::string& text);

// One of the store's 36 currencies, upper-cased and matched exactly: "Invalid currency code
// '<text>': Unknown currency code: <text>".
core::Currency finance_currency_arg(const std::string& text);

bool ascii_iequals(std::string_view a, std::string_view b);

// An enumeration named by its text form, ASCII letters matched without regard to case and
// nothing trimmed; anything else is refused with `refusal`.
template <core::DomainEnum E>
E finance_enum_arg(std::string_view text, const char* refusal) {
  const auto& info = core::enum_info<E>();
  for (std::size_t i = 0; i < info.variants.size(); ++i) {
    if (ascii_iequals(text, info.variants[i].text)) return static_cast<E>(i);
  }
  throw ArgumentError(refusal);
}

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
