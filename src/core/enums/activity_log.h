#pragma once

// Enumerations of the activity log model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class ActorKind {
  kUser,
  kSystem,
  kIntegration,
  kAgent,
};

template <>
struct EnumTraits<ActorKind> {
  static constexpr EnumVariant kVariants[] = {
      {"User", "user"},
      {"System", "system"},
      {"Integration", "integration"},
      {"Agent", "agent"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::activity_log::ActorKind",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
