/*
 * Declares print job statuses and payload kinds with their text tables, both using writer kNone
 * and exact parsing.
 */
#pragma once

// Enumerations of the print station model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class PrintJobStatus {
  kQueued,
  kPickedUp,
  kPrinted,
  kFailed,
};

template <>
struct EnumTraits<PrintJobStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Queued", "queued"},
      {"PickedUp", "picked_up"},
      {"Printed", "printed"},
      {"Failed", "failed"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::print_station::PrintJobStatus",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// Two rows is the least the registry allows; a third format must be appended in matching order.
enum class PrintPayloadKind {
  kZpl,
  kPdf,
};

template <>
struct EnumTraits<PrintPayloadKind> {
  static constexpr EnumVariant kVariants[] = {
      {"Zpl", "zpl"},
      {"Pdf", "pdf"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::print_station::PrintPayloadKind",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
