// The activity log: an append-only history of what happened to a subject record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json_value.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/activity_log.h"

namespace veltrane::core {

struct ActivityLogEntry {
  base::Uuid id;
  std::string subject_type;
  base::Uuid subject_id;
  std::string action;
  std::string summary;
  ActorKind actor_kind = ActorKind::kSystem;
  std::optional<std::string> actor;
  base::json::Value metadata;
  base::Timestamp created_at;
};

struct NewActivityLog {
  std::string subject_type;
  base::Uuid subject_id;
  std::string action;
  std::string summary;
  ActorKind actor_kind = ActorKind::kSystem;
  std::optional<std::string> actor;
  base::json::Value metadata;  // JSON null when the caller has none
};

struct ActivityLogFilter {
  std::optional<std::string> subject_type;
  std::optional<base::Uuid> subject_id;
  std::optional<std::string> action;
  std::optional<ActorKind> actor_kind;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

}  // namespace veltrane::core
