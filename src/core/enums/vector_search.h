/*
 * Declares the vector search model's entity type enumeration, with an EnumTraits table and an
 * EnumInfo.
 */
#pragma once

// Enumerations of the vector search model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class SearchEntityType {
  kProduct,
  kCustomer,
  kOrder,
  kInventoryItem,
};

template <>
struct EnumTraits<SearchEntityType> {
  static constexpr EnumVariant kVariants[] = {
      {"Product", "product"},
      {"Customer", "customer"},
      {"Order", "order"},
      {"InventoryItem", "inventory_item"},
  };
  // Uses the appending writer and sets the parser to kNone, a pairing no other table in these
  // files has.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::vector_search::SearchEntityType",
      .writer = EnumWriter::kAppend,
      .parser = EnumParser::kNone,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
