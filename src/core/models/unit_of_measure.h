// Units of measure: classes with a base unit, units with their factors, and conversion rules
// for all products or one. Definitions only; nothing converts here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/unit_of_measure.h"

namespace veltrane::core {

// base_uom_id is optional, so a class record can carry no base unit.
struct UnitClass {
  base::Uuid id;
  std::string name;
  std::optional<std::string> description;
  std::optional<base::Uuid> base_uom_id;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// Belongs to one class through unit_class_id; is_base marks the base unit alongside
// UnitClass::base_uom_id and defaults to false.
struct UnitOfMeasure {
  base::Uuid id;
  base::Uuid unit_class_id;
  std::string name;
  std::string abbreviation;
  base::Decimal factor;
  bool is_base = false;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct UnitConversionRule {
  base::Uuid id;
  ConversionRuleType rule_type = ConversionRuleType::kSystem;
  std::optional<base::Uuid> product_id;
  base::Uuid from_uom_id;
  base::Uuid to_uom_id;
  // The rule's own factor, separate from the factors of its two units.
  base::Decimal factor;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateUnitClass {
  std::string name;
  std::optional<std::string> description;
};

// Has no is_base field; the record's default is false.
struct CreateUnitOfMeasure {
  base::Uuid unit_class_id;
  std::string name;
  std::string abbreviation;
  base::Decimal factor;
};

struct UnitOfMeasureFilter {
  // Named class_id here but unit_class_id on UnitOfMeasure.
  std::optional<base::Uuid> class_id;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// Mirrors UnitConversionRule without id and timestamps, with the same kSystem default.
struct CreateConversionRule {
  ConversionRuleType rule_type = ConversionRuleType::kSystem;
  std::optional<base::Uuid> product_id;
  base::Uuid from_uom_id;
  base::Uuid to_uom_id;
  base::Decimal factor;
};

}  // namespace veltrane::core
