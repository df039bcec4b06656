// Helpers shared by the C++ tests of every layer.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "base/decimal.h"
#include "core/errors.h"

namespace veltrane::testing {

// The text of the CommerceError that `body` throws, or "" when it returns normally.
template <class Body>
std::string error_text(Body&& body) {
  try {
    std::forward<Body>(body)();
  } catch (const core::CommerceError& e) {
    return e.text();
  }
  return "";
}

// A decimal written in the test; a typo in the test fails loudly.
inline base::Decimal dec(const char* text) {
  auto value = base::Decimal::parse(text);
  if (!value) throw std::invalid_argument(std::string("bad decimal in test: ") + text);
  return *value;
}

}  // namespace veltrane::testing
