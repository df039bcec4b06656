// Segment storage: named customer groups with stored rules (never evaluated) and explicit
// memberships, whose count is recounted by every membership change.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/segment.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class SegmentRepository {
 public:
  explicit SegmentRepository(std::shared_ptr<ConnectionPool> pool,
                             const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::Segment create(const core::CreateSegment& input);
  std::optional<core::Segment> get(const base::Uuid& id);
  core::Segment update(const base::Uuid& id, const core::UpdateSegment& input);
  // Newest first; the name filter matches a substring literally, ASCII case ignored.
  std::vector<core::Segment> list(const core::SegmentFilter& filter);
  // The segment with its memberships, in one transaction; an unknown id succeeds.
  void remove(const base::Uuid& id);
  // A repeated add keeps the first membership; an unknown segment fails at commit with
  // ValidationError "FOREIGN KEY constraint failed".
  core::SegmentMembership add_member(const base::Uuid& segment_id, const base::Uuid& customer_id);
  void remove_member(const base::Uuid& segment_id, const base::Uuid& customer_id);
  std::vector<core::SegmentMembership> list_members(const base::Uuid& segment_id,
                                                    std::optional<uint32_t> limit,
                                                    std::optional<uint32_t> offset);
  bool is_member(const base::Uuid& segment_id, const base::Uuid& customer_id);
  int64_t count_members(const base::Uuid& segment_id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

// [{"field":..,"operator":..,"value":..}], compact.
std::string segment_rules_to_json(const std::vector<core::SegmentRule>& rules);
// Objects (any member order) or [field, operator, value] arrays; a conversion failure
// "Invalid JSON for segment.rules: '...' - ..." for anything else.
std::vector<core::SegmentRule> parse_segment_rules_json(std::string_view text);

core::Segment read_segment_row(const Statement& row);
core::SegmentMembership read_segment_membership_row(const Statement& row);

}  // namespace veltrane::db
