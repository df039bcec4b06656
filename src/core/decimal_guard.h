// Turns a failure of decimal arithmetic into the domain's error: an amount that leaves the
// decimal range ends the operation with ValidationError "Decimal overflow", never with a
// wrong amount.
#pragma once

#include <utility>

#include "base/decimal.h"
#include "core/errors.h"

namespace veltrane::core {

// ValidationError carrying the decimal failure's text ("Decimal overflow", or
// "Division by zero" for a division).
CommerceError decimal_error(const base::DecimalError& error);

// ValidationError "Decimal overflow", for checked operations that answered nullopt.
CommerceError decimal_overflow();

// Runs `body`, rethrowing a base::DecimalError as decimal_error().
template <class Body>
decltype(auto) with_decimal_errors(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const base::DecimalError& e) {
    throw decimal_error(e);
  }
}

}  // namespace veltrane::core
