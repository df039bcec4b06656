// Helpers shared by the core tests.
#pragma once

#include <string>
#include <utility>

#include "base/decimal.h"
#include "core/errors.h"

namespace veltrane::core::testing {

// The text of the CommerceError that `body` throws, or "" when it returns normally.
template <class Body>
std::string error_text(Body&& body) {
  try {
    std::forward<Body>(body)();
  } catch (const CommerceError& e) {
    return e.text();
  }
  return "";
}

inline base::Decimal dec(const char* text) {
  std::string error;
  auto value = base::Decimal::parse(text, &error);
  if (!value) throw std::invalid_argument("bad decimal in test: " + std::string(text));
  return *value;
}

inline std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace veltrane::core::testing
