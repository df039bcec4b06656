// Helpers shared by the core tests.
#pragma once

#include <string>
#include <utility>

#include "shared_test_support.h"

namespace veltrane::core::testing {

using veltrane::testing::dec;
using veltrane::testing::error_text;

inline std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace veltrane::core::testing
