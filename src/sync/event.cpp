/*
 * Reads and writes the sync event and its kernel metadata as JSON. Each reader lists its members
 * in a rule table and passes record_read::read_record a callback that receives the position of the
 * member found in that table. The switch cases must therefore follow the table's order, and each
 * writer emits the same members in that same order. Enums go through the form tables in both
 * directions: text to index when reading, index to text when writing. The whole-text entry points
 * wrap these readers and writers in record_read::read_document and write_document.
 */
#include "sync/event.h"

#include "sync/record_read.h"
#include "sync/record_write.h"

namespace veltrane::sync {
namespace {

using base::json::Reader;
using record_read::MemberRule;
using record_read::Presence;

// Forms are listed in enumerator order. The text functions index this array by the enumerator's
// value, and the reader casts the index from read_enum back to the enum, so kCanonicalRemote (1)
// maps to "canonical_remote" both ways. Reordering either the array or the enum breaks both
// directions.
constexpr std::string_view kSequenceAuthorityForms[] = {"local_outbox", "canonical_remote"};
// The same order rule applies here: kRequiresApproval is the third enumerator, so its form must
// stay at index 2.
constexpr std::string_view kPolicyDecisionForms[] = {"allowed", "denied", "requires_approval"};

// With read_optional, a null in place of the kernel object yields std::nullopt rather than an
// empty KernelMetadata, which is a value of its own.
std::optional<KernelMetadata> read_optional_kernel(Reader& reader) {
  return record_read::read_optional(reader, KernelMetadata::read);
}

}  // namespace

// Precondition: authority must be one of the enumerators; the array lookup has no range check.
std::string_view sequence_authority_text(SequenceAuthority authority) {
  return kSequenceAuthorityForms[static_cast<std::size_t>(authority)];
}

std::string_view policy_decision_text(PolicyDecision decision) {
  return kPolicyDecisionForms[static_cast<std::size_t>(decision)];
}

PolicyCheckpoint PolicyCheckpoint::read(Reader& reader) {
  static constexpr MemberRule kMembers[] = {
      {"domain", Presence::kRequired},
      {"decision", Presence::kRequired},
      {"reason", Presence::kOmittedWhenAbsent},
  };
  PolicyCheckpoint policy;
  // The callback's argument is the position in kMembers, and default covers position 2, reason.
  // The writer below uses the present-only string writer for it, matching its kOmittedWhenAbsent
  // rule.
  record_read::read_record(reader, "PolicyCheckpoint", kMembers, [&](std::size_t member) {
    switch (member) {
      case 0:
        policy.domain = record_read::read_string(reader);
        break;
      case 1:
        policy.decision =
            static_cast<PolicyDecision>(record_read::read_enum(reader, kPolicyDecisionForms));
        break;
      default:
        policy.reason = record_read::read_optional(reader, record_read::read_string);
    }
  });
  return policy;
}

BudgetCheckpoint BudgetCheckpoint::read(Reader& reader) {
  static constexpr MemberRule kMembers[] = {
      {"budget_id", Presence::kRequired},
      {"reserved_amount_minor", Presence::kRequired},
      {"currency", Presence::kRequired},
      {"remaining_amount_minor", Presence::kOmittedWhenAbsent},
  };
  BudgetCheckpoint budget;
  // Positions 0 to 2 are the required members; default takes position 3, remaining_amount_minor,
  // which is written only when set.
  record_read::read_record(reader, "BudgetCheckpoint", kMembers, [&](std::size_t member) {
    switch (member) {
      case 0:
        budget.budget_id = record_read::read_string(reader);
        break;
      case 1:
        budget.reserved_amount_minor = record_read::read_u64(reader);
        break;
      case 2:
        budget.currency = record_read::read_string(reader);
        break;
      default:
        budget.remaining_amount_minor =
            record_read::read_optional(reader, [](Reader& r) { return record_read::read_u64(r); });
    }
  });
  return budget;
}

KernelMetadata KernelMetadata::read(Reader& reader) {
  static constexpr MemberRule kMembers[] = {
      {"policy", Presence::kOmittedWhenAbsent},
      {"budget", Presence::kOmittedWhenAbsent},
  };
  KernelMetadata kernel;
  // With only two members, any position other than 0 is budget. Both are omitted when absent, so
  // {} reads as metadata with neither member, which stays distinct from an absent kernel.
  record_read::read_record(reader, "KernelMetadata", kMembers, [&](std::size_t member) {
    if (member == 0) {
      kernel.policy = record_read::read_optional(reader, PolicyCheckpoint::read);
    } else {
      kernel.budget = record_read::read_optional(reader, BudgetCheckpoint::read);
    }
  });
  return kernel;
}

std::optional<KernelMetadata> KernelMetadata::from_json(std::string_view text) {
  // Goes through read_optional_kernel, so the text null comes back as std::nullopt.
  return record_read::read_document(text, read_optional_kernel);
}

SyncEvent SyncEvent::read(Reader& reader) {
  // Case numbers in the callback below are positions in this table. Inserting a member means
  // renumbering every later case, and timestamp must stay last because it is handled by the
  // default branch.
  static constexpr MemberRule kMembers[] = {
      {"id", Presence::kRequired},
      {"sequence", Presence::kRequired},
      {"sequence_authority", Presence::kDefaulted},
      {"event_type", Presence::kRequired},
      {"entity_type", Presence::kRequired},
      {"entity_id", Presence::kRequired},
      {"payload", Presence::kRequired},
      {"hash", Presence::kRequired},
      {"signature", Presence::kOptional},
      {"agent_signature_scheme", Presence::kOmittedWhenAbsent},
      {"agent_signature_bundle", Presence::kOmittedWhenAbsent},
      {"command_id", Presence::kOmittedWhenAbsent},
      {"base_version", Presence::kOmittedWhenAbsent},
      {"source_agent_id", Presence::kOmittedWhenAbsent},
      {"agent_key_id", Presence::kOmittedWhenAbsent},
      {"kernel", Presence::kOmittedWhenAbsent},
      {"timestamp", Presence::kRequired},
  };
  // Shared by signature, command_id and source_agent_id. It captures reader by reference, so it
  // reads at the reader's current place each time it is called.
  const auto optional_string = [&] {
    return record_read::read_optional(reader, record_read::read_string);
  };
  SyncEvent event;
  record_read::read_record(reader, "SyncEvent", kMembers, [&](std::size_t member) {
    switch (member) {
      case 0:
        event.id = record_read::read_uuid(reader);
        break;
      case 1:
        event.sequence = record_read::read_u64(reader);
        break;
      case 2:
        // sequence_authority is kDefaulted. If the callback is never called for it, the field
        // keeps kLocalOutbox from its initializer.
        event.sequence_authority =
            static_cast<SequenceAuthority>(record_read::read_enum(reader, kSequenceAuthorityForms));
        break;
      case 3:
        event.event_type = record_read::read_string(reader);
        break;
      case 4:
        event.entity_type = record_read::read_string(reader);
        break;
      case 5:
        event.entity_id = record_read::read_string(reader);
        break;
      case 6:
        // Any JSON value is accepted here. The writer emits it with normalized key order.
        event.payload = record_read::read_json_value(reader);
        break;
      case 7:
        event.hash = record_read::read_string(reader);
        break;
      case 8:
        event.signature = optional_string();
        break;
      case 9:
        event.agent_signature_scheme = record_read::read_optional(reader, record_read::read_i32);
        break;
      case 10:
        event.agent_signature_bundle =
            record_read::read_optional(reader, record_read::read_json_value);
        break;
      case 11:
        event.command_id = optional_string();
        break;
      case 12:
        event.base_version =
            record_read::read_optional(reader, [](Reader& r) { return record_read::read_u64(r); });
        break;
      case 13:
        event.source_agent_id = optional_string();
        break;
      case 14:
        event.agent_key_id = record_read::read_optional(reader, record_read::read_u32);
        break;
      case 15:
        event.kernel = read_optional_kernel(reader);
        break;
      default:
        // Position 16, timestamp, is the last entry in the table.
        event.timestamp = record_read::read_timestamp(reader);
    }
  });
  return event;
}

SyncEvent SyncEvent::from_json(std::string_view text) {
  return record_read::read_document(text, SyncEvent::read);
}

std::vector<SyncEvent> read_sync_event_list_json(Reader& reader) {
  return record_read::read_list(reader, SyncEvent::read);
}

std::vector<SyncEvent> read_sync_event_list_json(std::string_view text) {
  // The lambda picks the Reader overload explicitly; the name alone would be ambiguous between the
  // two overloads of read_sync_event_list_json.
  return record_read::read_document(
      text, [](Reader& reader) { return read_sync_event_list_json(reader); });
}

// Members are written in PolicyCheckpoint::read's table order, and the decision is written through
// the same form table the reader uses.
void write_policy_checkpoint_json(Writer& writer, const PolicyCheckpoint& policy) {
  writer.begin_object();
  write_string_member(writer, "domain", policy.domain);
  write_string_member(writer, "decision", policy_decision_text(policy.decision));
  write_present_string_member(writer, "reason", policy.reason);
  writer.end_object();
}

void write_budget_checkpoint_json(Writer& writer, const BudgetCheckpoint& budget) {
  writer.begin_object();
  write_string_member(writer, "budget_id", budget.budget_id);
  write_unsigned_member(writer, "reserved_amount_minor", budget.reserved_amount_minor);
  write_string_member(writer, "currency", budget.currency);
  write_present_unsigned_member(writer, "remaining_amount_minor", budget.remaining_amount_minor);
  writer.end_object();
}

// Each member is written only when set, so metadata with neither member is written as {}.
void write_kernel_metadata_json(Writer& writer, const KernelMetadata& kernel) {
  writer.begin_object();
  if (kernel.policy) {
    writer.key("policy");
    write_policy_checkpoint_json(writer, *kernel.policy);
  }
  if (kernel.budget) {
    writer.key("budget");
    write_budget_checkpoint_json(writer, *kernel.budget);
  }
  writer.end_object();
}

void write_kernel_member(Writer& writer, const std::optional<KernelMetadata>& kernel) {
  // When the metadata is absent, not even the key is written, matching kernel's kOmittedWhenAbsent
  // rule in the reader.
  if (!kernel) return;
  writer.key("kernel");
  write_kernel_metadata_json(writer, *kernel);
}

// Member order follows SyncEvent::read's table.
void write_sync_event_json(Writer& writer, const SyncEvent& event) {
  writer.begin_object();
  write_uuid_member(writer, "id", event.id);
  write_unsigned_member(writer, "sequence", event.sequence);
  write_string_member(writer, "sequence_authority",
                      sequence_authority_text(event.sequence_authority));
  write_string_member(writer, "event_type", event.event_type);
  write_string_member(writer, "entity_type", event.entity_type);
  write_string_member(writer, "entity_id", event.entity_id);
  writer.key("payload");
  // With normalized key order, the written text does not depend on the order in which the
  // payload's keys were read.
  writer.value(event.payload, base::json::KeyOrder::kNormalized);
  write_string_member(writer, "hash", event.hash);
  // signature is kOptional rather than kOmittedWhenAbsent in the reader, so it goes through
  // write_optional_string_member instead of the present-only writer.
  write_optional_string_member(writer, "signature", event.signature);
  if (event.agent_signature_scheme) {
    writer.key("agent_signature_scheme");
    writer.signed_value(*event.agent_signature_scheme);
  }
  if (event.agent_signature_bundle) {
    writer.key("agent_signature_bundle");
    writer.value(*event.agent_signature_bundle, base::json::KeyOrder::kNormalized);
  }
  write_present_string_member(writer, "command_id", event.command_id);
  write_present_unsigned_member(writer, "base_version", event.base_version);
  write_present_string_member(writer, "source_agent_id", event.source_agent_id);
  // Written only when set, through the unsigned writer, since the id is a u32.
  if (event.agent_key_id) write_unsigned_member(writer, "agent_key_id", *event.agent_key_id);
  write_kernel_member(writer, event.kernel);
  write_timestamp_member(writer, "timestamp", event.timestamp);
  writer.end_object();
}

void write_sync_event_list_json(Writer& writer, const std::vector<SyncEvent>& events) {
  writer.begin_array();
  for (const SyncEvent& event : events) write_sync_event_json(writer, event);
  writer.end_array();
}

std::string to_json(const SyncEvent& event, Layout layout) {
  return write_document(event, layout, write_sync_event_json);
}

std::string to_json(const std::vector<SyncEvent>& events, Layout layout) {
  return write_document(events, layout, write_sync_event_list_json);
}

}  // namespace veltrane::sync
