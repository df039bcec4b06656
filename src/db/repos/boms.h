// Bill-of-materials storage: headers with their component lines, status changes without
// transition rules, listing and batches. SQLite failures reach callers as DatabaseError with
// SQLite's own text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/manufacturing.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class BomRepository {
 public:
  explicit BomRepository(std::shared_ptr<ConnectionPool> pool,
                         const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // The header (draft) and its lines in one transaction: a failing line stores nothing.
  core::Bom create(const core::CreateBom& input);
  std::optional<core::Bom> get(const base::Uuid& id);
  std::optional<core::Bom> get_by_number(const std::string& number);
  core::Bom update(const base::Uuid& id, const core::UpdateBom& input);
  // Newest first, 100 by default, each with its lines.
  std::vector<core::Bom> list(const core::BomFilter& filter);
  // Retires the BOM (status obsolete); an unknown id is no error.
  void delete_bom(const base::Uuid& id);
  core::BomComponent add_component(const base::Uuid& bom_id,
                                   const core::CreateBomComponent& input);
  // Replaces every value of the line; it keeps its BOM and creation time.
  core::BomComponent update_component(const base::Uuid& id, const core::CreateBomComponent& input);
  void remove_component(const base::Uuid& id);
  std::vector<core::BomComponent> get_components(const base::Uuid& bom_id);
  core::Bom activate(const base::Uuid& id);
  int64_t count(const core::BomFilter& filter);

  BatchResult<core::Bom> create_batch(const std::vector<core::CreateBom>& inputs);
  std::vector<core::Bom> create_many(const std::vector<core::CreateBom>& inputs);
  BatchResult<core::Bom> update_batch(
      const std::vector<std::pair<base::Uuid, core::UpdateBom>>& items);
  std::vector<core::Bom> update_many(
      const std::vector<std::pair<base::Uuid, core::UpdateBom>>& items);
  BatchResult<base::Uuid> delete_batch(const std::vector<base::Uuid>& ids);
  void delete_many(const std::vector<base::Uuid>& ids);
  // The BOMs found, in the order the store returns them.
  std::vector<core::Bom> get_many(const std::vector<base::Uuid>& ids);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

}  // namespace veltrane::db
