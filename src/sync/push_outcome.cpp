/*
 * Reads and writes the JSON forms of push confirmations, rejections and dead letters. Each reader
 * lists its members in a table of MemberRule rows and gives record_read::read_record a switch
 * keyed by row index, so one reader accepts both the object form and the array form in row order.
 * The writers emit objects with the members in the same row order and skip absent optional
 * members. A dead letter nests a whole SyncEvent and a PushRejection through their own readers and
 * writers. The from_json and to_json wrappers turn one record or a list into a complete text.
 */
#include "sync/push_outcome.h"

#include "sync/record_read.h"
#include "sync/record_write.h"

namespace veltrane::sync {
namespace {

using base::json::Reader;
using record_read::MemberRule;
using record_read::Presence;

}  // namespace

// The case numbers in the switch below are indices into kMembers, and the array form takes its
// values in this row order. Inserting or moving a row therefore needs every later case renumbered,
// or values land in the wrong fields.
PushConfirmation PushConfirmation::read(Reader& reader, const base::Clock& clock) {
  static constexpr MemberRule kMembers[] = {
      {"event_id", Presence::kRequired},
      {"command_id", Presence::kOmittedWhenAbsent},
      {"event_type", Presence::kRequired},
      {"entity_type", Presence::kRequired},
      {"entity_id", Presence::kRequired},
      {"local_sequence", Presence::kOmittedWhenAbsent},
      {"remote_sequence", Presence::kRequired},
      {"hash", Presence::kRequired},
      {"source_agent_id", Presence::kOmittedWhenAbsent},
      {"kernel", Presence::kOmittedWhenAbsent},
      {"event_timestamp", Presence::kDefaulted},
      {"receipt", Presence::kOmittedWhenAbsent},
      {"confirmed_at", Presence::kRequired},
  };
  // Null reads as an absent string; any other value must be a string or the read fails.
  const auto optional_string = [&] {
    return record_read::read_optional(reader, record_read::read_string);
  };
  PushConfirmation confirmation;
  // Set before reading because event_timestamp is kDefaulted. When the member is missing, or an
  // array ends before position 10, case 10 never runs and this clock time stays.
  confirmation.event_timestamp = clock.now();
  // Runs once for each known member that is present. A repeated key has already thrown inside
  // read_record before it gets here.
  record_read::read_record(reader, "PushConfirmation", kMembers, [&](std::size_t member) {
    switch (member) {
      case 0:
        confirmation.event_id = record_read::read_uuid(reader);
        break;
      case 1:
        confirmation.command_id = optional_string();
        break;
      case 2:
        confirmation.event_type = record_read::read_string(reader);
        break;
      case 3:
        confirmation.entity_type = record_read::read_string(reader);
        break;
      case 4:
        confirmation.entity_id = record_read::read_string(reader);
        break;
      case 5:
        // read_u64 has a second, defaulted parameter, so it cannot be passed as a one-argument
        // reader by name. The lambda calls it with the default "u64" wording.
        confirmation.local_sequence =
            record_read::read_optional(reader, [](Reader& r) { return record_read::read_u64(r); });
        break;
      case 6:
        confirmation.remote_sequence = record_read::read_u64(reader);
        break;
      case 7:
        confirmation.hash = record_read::read_string(reader);
        break;
      case 8:
        confirmation.source_agent_id = optional_string();
        break;
      case 9:
        confirmation.kernel = record_read::read_optional(reader, KernelMetadata::read);
        break;
      case 10:
        confirmation.event_timestamp = record_read::read_timestamp(reader);
        break;
      case 11:
        confirmation.receipt = optional_string();
        break;
      // Only index 12, confirmed_at, reaches here: read_record passes indices below the 13 table
      // rows, and every other index has its own case.
      default:
        confirmation.confirmed_at = record_read::read_timestamp(reader);
    }
  });
  return confirmation;
}

// read_document runs the reader and then finishes the reader on the rest of the text, so the text
// must hold this one record.
PushConfirmation PushConfirmation::from_json(std::string_view text, const base::Clock& clock) {
  return record_read::read_document(
      text, [&](Reader& reader) { return PushConfirmation::read(reader, clock); });
}

// Only event_id is required. An array such as [id] is therefore accepted, with code, reason and
// retryable left absent, and a null in any of those three also reads as absent.
PushRejection PushRejection::read(Reader& reader) {
  static constexpr MemberRule kMembers[] = {
      {"event_id", Presence::kRequired},
      {"code", Presence::kOmittedWhenAbsent},
      {"reason", Presence::kOmittedWhenAbsent},
      {"retryable", Presence::kOmittedWhenAbsent},
  };
  PushRejection rejection;
  record_read::read_record(reader, "PushRejection", kMembers, [&](std::size_t member) {
    switch (member) {
      case 0:
        rejection.event_id = record_read::read_uuid(reader);
        break;
      case 1:
        rejection.code = record_read::read_optional(reader, record_read::read_string);
        break;
      case 2:
        rejection.reason = record_read::read_optional(reader, record_read::read_string);
        break;
      // Index 3, retryable; a value other than null or a boolean fails with "expected a boolean".
      default:
        rejection.retryable = record_read::read_optional(reader, record_read::read_bool);
    }
  });
  return rejection;
}

PushRejection PushRejection::from_json(std::string_view text) {
  return record_read::read_document(text, PushRejection::read);
}

// All three members are required. The two-element array [event, rejection] fails with "invalid
// length 2, expected struct DeadLetter with 3 elements".
DeadLetter DeadLetter::read(Reader& reader) {
  static constexpr MemberRule kMembers[] = {
      {"event", Presence::kRequired},
      {"rejection", Presence::kRequired},
      {"rejected_at", Presence::kRequired},
  };
  DeadLetter dead_letter;
  record_read::read_record(reader, "DeadLetter", kMembers, [&](std::size_t member) {
    switch (member) {
      case 0:
        dead_letter.event = SyncEvent::read(reader);
        break;
      case 1:
        dead_letter.rejection = PushRejection::read(reader);
        break;
      default:
        dead_letter.rejected_at = record_read::read_timestamp(reader);
    }
  });
  return dead_letter;
}

DeadLetter DeadLetter::from_json(std::string_view text) {
  return record_read::read_document(text, DeadLetter::read);
}

// The clock goes to every element, so each confirmation without event_timestamp takes the clock's
// time at the moment that element is read.
std::vector<PushConfirmation> read_push_confirmation_list_json(Reader& reader,
                                                               const base::Clock& clock) {
  return record_read::read_list(reader,
                                [&](Reader& r) { return PushConfirmation::read(r, clock); });
}

std::vector<DeadLetter> read_dead_letter_list_json(Reader& reader) {
  return record_read::read_list(reader, DeadLetter::read);
}

// Members follow the reader's row order. event_timestamp is always written, so a read of this text
// keeps the stored time rather than taking the clock's.
void write_push_confirmation_json(Writer& writer, const PushConfirmation& confirmation) {
  writer.begin_object();
  write_uuid_member(writer, "event_id", confirmation.event_id);
  write_present_string_member(writer, "command_id", confirmation.command_id);
  write_string_member(writer, "event_type", confirmation.event_type);
  write_string_member(writer, "entity_type", confirmation.entity_type);
  write_string_member(writer, "entity_id", confirmation.entity_id);
  write_present_unsigned_member(writer, "local_sequence", confirmation.local_sequence);
  write_unsigned_member(writer, "remote_sequence", confirmation.remote_sequence);
  write_string_member(writer, "hash", confirmation.hash);
  write_present_string_member(writer, "source_agent_id", confirmation.source_agent_id);
  write_kernel_member(writer, confirmation.kernel);
  write_timestamp_member(writer, "event_timestamp", confirmation.event_timestamp);
  write_present_string_member(writer, "receipt", confirmation.receipt);
  write_timestamp_member(writer, "confirmed_at", confirmation.confirmed_at);
  writer.end_object();
}

void write_push_confirmation_list_json(Writer& writer,
                                       const std::vector<PushConfirmation>& confirmations) {
  writer.begin_array();
  for (const PushConfirmation& confirmation : confirmations) {
    write_push_confirmation_json(writer, confirmation);
  }
  writer.end_array();
}

// Omitting the key when absent matches the reader's kOmittedWhenAbsent rule, which then leaves
// retryable absent.
void write_retryable_member(Writer& writer, const std::optional<bool>& retryable) {
  if (retryable) write_bool_member(writer, "retryable", *retryable);
}

void write_push_rejection_json(Writer& writer, const PushRejection& rejection) {
  writer.begin_object();
  write_uuid_member(writer, "event_id", rejection.event_id);
  write_present_string_member(writer, "code", rejection.code);
  write_present_string_member(writer, "reason", rejection.reason);
  write_retryable_member(writer, rejection.retryable);
  writer.end_object();
}

// The nested records are written as objects after their keys, in the order the reader's table
// lists them.
void write_dead_letter_json(Writer& writer, const DeadLetter& dead_letter) {
  writer.begin_object();
  writer.key("event");
  write_sync_event_json(writer, dead_letter.event);
  writer.key("rejection");
  write_push_rejection_json(writer, dead_letter.rejection);
  write_timestamp_member(writer, "rejected_at", dead_letter.rejected_at);
  writer.end_object();
}

void write_dead_letter_list_json(Writer& writer, const std::vector<DeadLetter>& dead_letters) {
  writer.begin_array();
  for (const DeadLetter& dead_letter : dead_letters) write_dead_letter_json(writer, dead_letter);
  writer.end_array();
}

// Each to_json overload pairs a record type with its writer through write_document; the header
// defaults the layout to compact.
std::string to_json(const PushConfirmation& confirmation, Layout layout) {
  return write_document(confirmation, layout, write_push_confirmation_json);
}

std::string to_json(const std::vector<PushConfirmation>& confirmations, Layout layout) {
  return write_document(confirmations, layout, write_push_confirmation_list_json);
}

std::string to_json(const PushRejection& rejection, Layout layout) {
  return write_document(rejection, layout, write_push_rejection_json);
}

std::string to_json(const DeadLetter& dead_letter, Layout layout) {
  return write_document(dead_letter, layout, write_dead_letter_json);
}

std::string to_json(const std::vector<DeadLetter>& dead_letters, Layout layout) {
  return write_document(dead_letters, layout, write_dead_letter_list_json);
}

}  // namespace veltrane::sync
