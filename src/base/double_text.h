#pragma once

#include <string>

namespace veltrane::base {

// The shortest decimal digits that read back as the same double, in plain positional notation
// (never an exponent): 100.0 -> "100", 19.5 -> "19.5", 1e21 -> "1" and 21 zeros, -0.0 -> "-0".
// NaN is "NaN"; the infinities are "inf" and "-inf".
std::string format_double_plain(double value);

}  // namespace veltrane::base
