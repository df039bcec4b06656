// The sync event: one change to one entity, queued locally or pulled from the sequencer, with
// its kernel metadata and its JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/time.h"
#include "base/uuid.h"

namespace veltrane::sync {

// Who numbered an event's `sequence`.
enum class SequenceAuthority {
  kLocalOutbox,      // "local_outbox"
  kCanonicalRemote,  // "canonical_remote"
};

enum class PolicyDecision {
  kAllowed,           // "allowed"
  kDenied,            // "denied"
  kRequiresApproval,  // "requires_approval"
};

std::string_view sequence_authority_text(SequenceAuthority authority);
std::string_view policy_decision_text(PolicyDecision decision);

// The readers below read one record at the reader's place (object or array form) and throw
// base::json::ParseError with the message and position of the first fault; from_json reads a
// whole text holding the record and nothing else.

struct PolicyCheckpoint {
  std::string domain;
  PolicyDecision decision = PolicyDecision::kAllowed;
  std::optional<std::string> reason;

  static PolicyCheckpoint read(base::json::Reader& reader);

  friend bool operator==(const PolicyCheckpoint&, const PolicyCheckpoint&) = default;
};

struct BudgetCheckpoint {
  std::string budget_id;
  std::uint64_t reserved_amount_minor = 0;
  std::string currency;
  std::optional<std::uint64_t> remaining_amount_minor;

  static BudgetCheckpoint read(base::json::Reader& reader);

  friend bool operator==(const BudgetCheckpoint&, const BudgetCheckpoint&) = default;
};

// Metadata with neither member is a value of its own, written as an empty object.
struct KernelMetadata {
  std::optional<PolicyCheckpoint> policy;
  std::optional<BudgetCheckpoint> budget;

  static KernelMetadata read(base::json::Reader& reader);
  // Null reads as absent metadata.
  static std::optional<KernelMetadata> from_json(std::string_view text);

  friend bool operator==(const KernelMetadata&, const KernelMetadata&) = default;
};

struct SyncEvent {
  base::Uuid id;
  std::uint64_t sequence = 0;
  SequenceAuthority sequence_authority = SequenceAuthority::kLocalOutbox;
  std::string event_type;
  std::string entity_type;
  std::string entity_id;
  // Objects hold each key once, in ascending key order.
  base::json::Value payload;
  // Lower-case hex payload hash, kept as given.
  std::string hash;
  std::optional<std::string> signature;
  std::optional<std::int32_t> agent_signature_scheme;
  std::optional<base::json::Value> agent_signature_bundle;
  std::optional<std::string> command_id;
  std::optional<std::uint64_t> base_version;
  std::optional<std::string> source_agent_id;
  std::optional<std::uint32_t> agent_key_id;
  std::optional<KernelMetadata> kernel;
  base::Timestamp timestamp;

  static SyncEvent read(base::json::Reader& reader);
  static SyncEvent from_json(std::string_view text);

  friend bool operator==(const SyncEvent&, const SyncEvent&) = default;
};

// A JSON array of events, read element by element; the first bad element fails the list.
std::vector<SyncEvent> read_sync_event_list_json(base::json::Reader& reader);
std::vector<SyncEvent> read_sync_event_list_json(std::string_view text);

// Writers: each record as an object at the writer's place, members in member order, in the
// writer's layout (compact, or indented at the writer's current depth).
void write_policy_checkpoint_json(base::json::Writer& writer, const PolicyCheckpoint& policy);
void write_budget_checkpoint_json(base::json::Writer& writer, const BudgetCheckpoint& budget);
void write_kernel_metadata_json(base::json::Writer& writer, const KernelMetadata& kernel);
// The `kernel` member, written only when present.
void write_kernel_member(base::json::Writer& writer, const std::optional<KernelMetadata>& kernel);
void write_sync_event_json(base::json::Writer& writer, const SyncEvent& event);
void write_sync_event_list_json(base::json::Writer& writer, const std::vector<SyncEvent>& events);

// Whole texts.
std::string to_json(const SyncEvent& event,
                    base::json::Layout layout = base::json::Layout::kCompact);
std::string to_json(const std::vector<SyncEvent>& events,
                    base::json::Layout layout = base::json::Layout::kCompact);

}  // namespace veltrane::sync
