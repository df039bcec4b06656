// Quality storage: inspections with their items and the completion rule, non-conformance
// reports, quality holds (records only: they block no stock) and the defect-code catalogue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/quality.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class QualityRepository {
 public:
  explicit QualityRepository(std::shared_ptr<ConnectionPool> pool,
                             const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // The inspection (pending) and its items in one transaction.
  core::Inspection create_inspection(const core::CreateInspection& input);
  std::optional<core::Inspection> get_inspection(const base::Uuid& id);
  std::optional<core::Inspection> get_inspection_by_number(const std::string& number);
  core::Inspection update_inspection(const base::Uuid& id, const core::UpdateInspection& input);
  // Newest first (ties by descending id); 500 by default, at most 1000.
  std::vector<core::Inspection> list_inspections(const core::InspectionFilter& filter);
  // Refused while a report or a hold names the inspection.
  void delete_inspection(const base::Uuid& id);
  core::Inspection start_inspection(const base::Uuid& id);
  // Derives the status from the items' results and stamps the completion.
  core::Inspection complete(const base::Uuid& id);
  // The item's result and its inspection's updated_at, in one transaction.
  core::InspectionItem record_item_result(const core::RecordItemResult& input);
  std::vector<core::InspectionItem> get_inspection_items(const base::Uuid& inspection_id);
  int64_t count_inspections(const core::InspectionFilter& filter);

  core::NonConformance create_ncr(const core::CreateNonConformance& input);
  std::optional<core::NonConformance> get_ncr(const base::Uuid& id);
  std::optional<core::NonConformance> get_ncr_by_number(const std::string& number);
  core::NonConformance update_ncr(const base::Uuid& id, const core::UpdateNonConformance& input);
  std::vector<core::NonConformance> list_ncrs(const core::NonConformanceFilter& filter);
  core::NonConformance close_ncr(const base::Uuid& id);
  core::NonConformance cancel_ncr(const base::Uuid& id);
  int64_t count_ncrs(const core::NonConformanceFilter& filter);

  core::QualityHold create_hold(const core::CreateQualityHold& input);
  std::optional<core::QualityHold> get_hold(const base::Uuid& id);
  // Newest first; 100 by default, no cap.
  std::vector<core::QualityHold> list_holds(const core::QualityHoldFilter& filter);
  // Releasing again replaces the earlier release.
  core::QualityHold release_hold(const base::Uuid& id, const core::ReleaseQualityHold& input);
  std::vector<core::QualityHold> get_active_holds_for_sku(const std::string& sku);
  std::vector<core::QualityHold> get_active_holds_for_lot(const std::string& lot_number);
  int64_t count_active_holds();

  core::DefectCode create_defect_code(const core::CreateDefectCode& input);
  std::optional<core::DefectCode> get_defect_code(const std::string& code);
  // Active codes only, by code.
  std::vector<core::DefectCode> list_defect_codes(const std::optional<std::string>& category);
  void deactivate_defect_code(const base::Uuid& id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::Inspection read_inspection_row(const Statement& row);
core::InspectionItem read_inspection_item_row(const Statement& row);
core::NonConformance read_non_conformance_row(const Statement& row);
core::QualityHold read_quality_hold_row(const Statement& row);
core::DefectCode read_defect_code_row(const Statement& row);

}  // namespace veltrane::db
