/*
 * Declares the EDI direction and status enumerations with their EnumTraits tables. Both parse
 * exactly, and only the status formats with the caller's options.
 */
#pragma once

// Enumerations of the edi document model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class EdiDirection {
  kInbound,
  kOutbound,
};

template <>
struct EnumTraits<EdiDirection> {
  static constexpr EnumVariant kVariants[] = {
      {"Inbound", "inbound"},
      {"Outbound", "outbound"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::edi_document::EdiDirection",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class EdiStatus {
  kPending,
  kSent,
  kAcknowledged,
  kProcessed,
  kError,
};

template <>
struct EnumTraits<EdiStatus> {
  // Error is an ordinary status variant with the text "error"; parsing "error" succeeds and yields
  // kError rather than a failure.
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"Sent", "sent"},
      {"Acknowledged", "acknowledged"},
      {"Processed", "processed"},
      {"Error", "error"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::edi_document::EdiStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
