#pragma once

// The list of every domain enumeration, for code that works over all of them without knowing
// their types (round-trip checks, lookups by name).

#include <span>
#include <string_view>

#include "core/enums/enum_info.h"

namespace veltrane::core {

// Every enumeration's table, grouped by model module.
std::span<const EnumInfo* const> all_enum_infos() noexcept;

// The enumeration with this type name ("OrderStatus") or full type path; nullptr if none.
const EnumInfo* find_enum_info(std::string_view name) noexcept;

}  // namespace veltrane::core
