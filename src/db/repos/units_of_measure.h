// Unit-of-measure storage: unit classes, their units with one base unit, and conversion
// rules. Deletes are guarded so that units go before their class and rules before their units.
#pragma once

#include <memory>
#include <vector>

#include "base/clock.h"
#include "core/models/unit_of_measure.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class UnitOfMeasureRepository {
 public:
  explicit UnitOfMeasureRepository(std::shared_ptr<ConnectionPool> pool,
                                   const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::UnitClass create_class(const core::CreateUnitClass& input);
  // By name, all of them.
  std::vector<core::UnitClass> list_classes();
  // Conflict while the class has units; an unknown id is no error.
  void delete_class(const base::Uuid& id);
  // A new unit is never the base unit.
  core::UnitOfMeasure create_uom(const core::CreateUnitOfMeasure& input);
  std::vector<core::UnitOfMeasure> list_uoms(const core::UnitOfMeasureFilter& filter);
  // Makes this unit the only base of its class; no factor changes.
  core::UnitOfMeasure set_base_uom(const base::Uuid& id);
  // Conflict while a conversion rule names the unit.
  void delete_uom(const base::Uuid& id);
  core::UnitConversionRule create_rule(const core::CreateConversionRule& input);
  // Newest first, all of them.
  std::vector<core::UnitConversionRule> list_rules();
  void delete_rule(const base::Uuid& id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::UnitClass read_unit_class_row(const Statement& row);
core::UnitOfMeasure read_unit_of_measure_row(const Statement& row);
core::UnitConversionRule read_conversion_rule_row(const Statement& row);

}  // namespace veltrane::db
