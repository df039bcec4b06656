/*
 * Exposes the activity log repository to Python. Each call first parses its text arguments into
 * core values: UUIDs, the actor kind enum and JSON metadata. Only then does it require the
 * activity-logs feature and call the repository. The repository's rows are converted into Python
 * records. A malformed argument is therefore reported before a missing feature. is_supported lets
 * a caller test for the feature beforehand.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/activity_logs.h"
#include "python/api/operations.h"
#include "python/binding/frame.h"
#include "python/records/operations.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// The single feature that every repository-backed method here requires, and that is_supported asks
// about.
constexpr auto kFeature = db::Feature::kActivityLogs;
// Message prefix shared by record and list, so both report an unparseable actor kind with the same
// text.
constexpr const char kBadActorKind[] = "Invalid actor kind: ";

// Uses supports rather than require, so it gives a yes or no answer instead of going through the
// feature check.
bool is_supported(const ActivityLogs& api) {
  return api.store().backend().supports(kFeature);
}

ActivityLogEntry record(const ActivityLogs& api, std::string subject_type, std::string subject_id,
                        std::string action, std::string summary,
                        std::optional<std::string> actor_kind, std::optional<std::string> actor,
                        std::optional<std::string> metadata) {
  core::NewActivityLog entry;
  // An omitted actor_kind defaults to user; a given one must parse as an ActorKind name.
  entry.actor_kind = actor_kind ? parse_enum_text<core::ActorKind>(*actor_kind, kBadActorKind)
                                : core::ActorKind::kUser;
  // Left unset when None; otherwise the text must parse as JSON, labelled "metadata" in any error.
  if (metadata) entry.metadata = parse_json_arg(*metadata, "metadata");
  entry.subject_id = parse_uuid_arg(subject_id, "subject_id");
  entry.subject_type = std::move(subject_type);
  entry.action = std::move(action);
  entry.summary = std::move(summary);
  entry.actor = std::move(actor);
  const db::DatabaseBackend& backend = api.store().backend();
  // Checked only after all arguments have parsed, so bad input is reported even on a build without
  // the feature.
  backend.require(kFeature);
  return activity_log_entry_to_py(backend.activity_logs().record(entry));
}

std::optional<ActivityLogEntry> get(const ActivityLogs& api, std::string id) {
  // The lookup key must parse as a UUID before the feature is checked.
  const base::Uuid key = parse_uuid_arg(id, "activity_log");
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // A missing entry comes back as None rather than as an error.
  return optional_to_py<ActivityLogEntry>(backend.activity_logs().get(key),
                                          &activity_log_entry_to_py);
}

std::vector<ActivityLogEntry> list(const ActivityLogs& api, std::optional<std::string> subject_type,
                                   std::optional<std::string> subject_id,
                                   std::optional<std::string> action,
                                   std::optional<std::string> actor_kind,
                                   std::optional<std::uint32_t> limit,
                                   std::optional<std::uint32_t> offset) {
  core::ActivityLogFilter filter;
  // A None subject_id leaves the filter unset; a given one must parse as a UUID.
  filter.subject_id = parse_optional_uuid_arg(subject_id, "subject_id");
  if (actor_kind) {
    // Same actor kind parsing as record, but with no default: None means no actor filter.
    filter.actor_kind = parse_enum_text<core::ActorKind>(*actor_kind, kBadActorKind);
  }
  filter.subject_type = std::move(subject_type);
  filter.action = std::move(action);
  // limit and offset are passed through unchanged; no default is applied here.
  filter.limit = limit;
  filter.offset = offset;
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return each_to_py<ActivityLogEntry>(backend.activity_logs().list(filter),
                                      &activity_log_entry_to_py);
}

// Unlike list, both subject fields are required here. subject_type is passed as given, without
// parsing.
std::vector<ActivityLogEntry> history_for_subject(const ActivityLogs& api, std::string subject_type,
                                                  std::string subject_id) {
  const base::Uuid key = parse_uuid_arg(subject_id, "subject_id");
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return each_to_py<ActivityLogEntry>(
      backend.activity_logs().history_for_subject(subject_type, key), &activity_log_entry_to_py);
}

// Each entry's first string holds the Python signature, a "--" line and the docstring. All entries
// except is_supported also carry a second label string.
constexpr MethodDef kActivityLogMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the activity-logs backend is available on this engine build.">(),
    api_method<&record,
               "record($self, subject_type, subject_id, action, summary, actor_kind=None, "
               "actor=None, metadata=None)\n--\n\n"
               "Record an activity log entry.\n\n"
               "`actor_kind` is one of user, system, integration, agent (default user).",
               "record activity">(),
    api_method<&get, "get($self, id)\n--\n\nGet an activity log entry by ID.",
               "get activity log entry">(),
    api_method<&list,
               "list($self, subject_type=None, subject_id=None, action=None, actor_kind=None, "
               "limit=None, offset=None)\n--\n\n"
               "List activity log entries, most recent first.",
               "list activity logs">(),
    api_method<&history_for_subject,
               "history_for_subject($self, subject_type, subject_id)\n--\n\n"
               "Full history for a single subject, most recent first.",
               "get activity history">(),
};

}  // namespace

// The class docstring tells Python callers how metadata, enums and timestamps cross as text.
constinit ClassDef ActivityLogs::py_class = module_made_class<ActivityLogs>(
    "ActivityLogs",
    "Activity log operations. Metadata crosses as a JSON string, enums as\nsnake_case strings, "
    "timestamps as RFC3339 strings.",
    kActivityLogMethods);

}  // namespace veltrane::python
