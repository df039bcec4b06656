// Product model rules.
#pragma once

#include <string>
#include <string_view>

namespace veltrane::core {

// Lower-cases (full Unicode), keeps letters and digits of any script and joins the runs
// between other characters with single hyphens: "Summer Sale -- 2025!" -> "summer-sale-2025".
std::string slugify(std::string_view text);

}  // namespace veltrane::core
