/*
 * Out-of-line bodies of the two decimal error builders, each returning
 * CommerceError::validation_error with its text.
 */
#include "core/decimal_guard.h"

namespace veltrane::core {

CommerceError decimal_error(const base::DecimalError& error) {
  return CommerceError::validation_error(error.what());
}

CommerceError decimal_overflow() { return CommerceError::validation_error("Decimal overflow"); }

}  // namespace veltrane::core
