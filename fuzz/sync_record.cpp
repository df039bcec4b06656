// The sync records' readers (events, outcomes, the outbox and engine state documents): every
// reader takes every input; what one reads is written in both layouts and read back equal, to
// the same text.
#include "base/clock.h"
#include "fuzz_support.h"
#include "sync/engine_state.h"
#include "sync/event.h"
#include "sync/push_outcome.h"

namespace json = veltrane::base::json;
using json::Layout;
using veltrane::fuzz::expect;
namespace sync = veltrane::sync;

namespace {

// Readers that take the time of reading see a fixed one, so that two reads agree.
const veltrane::base::FixedClock kClock(*veltrane::base::Timestamp::from_unix(1'700'000'000));

template <class Read, class Write>
void round_trip(std::string_view text, Read read, Write write) {
  const auto record = veltrane::fuzz::read_or_refuse<json::Error>([&] { return read(text); });
  if (!record) return;
  for (const Layout layout : {Layout::kCompact, Layout::kIndented}) {
    const std::string written = write(*record, layout);
    const auto again = read(written);
    expect(again == *record, "a written record reads back equal", text, written);
    const std::string rewritten = write(again, layout);
    expect(rewritten == written, "a record read back writes the same text", written, rewritten);
  }
}

// A whole text holding one JSON array read by `read_list`.
template <class ReadList>
auto read_list_text(std::string_view text, ReadList read_list) {
  json::Reader reader(text);
  auto records = read_list(reader);
  reader.finish();
  return records;
}

// `to_json` for one record type, as a function object the template can take.
template <class Record>
std::string write_record(const Record& record, Layout layout) {
  return sync::to_json(record, layout);
}

std::string write_kernel(const std::optional<sync::KernelMetadata>& kernel, Layout layout) {
  if (!kernel) return "null";
  std::string out;
  json::Writer writer(out, layout);
  sync::write_kernel_metadata_json(writer, *kernel);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = veltrane::fuzz::as_text(data, size);
  round_trip(text, sync::SyncEvent::from_json, write_record<sync::SyncEvent>);
  round_trip(
      text, [](std::string_view t) { return sync::read_sync_event_list_json(t); },
      write_record<std::vector<sync::SyncEvent>>);
  round_trip(text, sync::KernelMetadata::from_json, write_kernel);
  round_trip(text, sync::SyncState::from_json, write_record<sync::SyncState>);
  round_trip(text, sync::CommandAttestation::from_json, write_record<sync::CommandAttestation>);
  round_trip(text, sync::VerifiedCommitmentManifest::from_json,
             write_record<sync::VerifiedCommitmentManifest>);
  round_trip(text, sync::OutboxSnapshot::from_json, write_record<sync::OutboxSnapshot>);
  round_trip(
      text, [](std::string_view t) { return sync::SyncEngineSnapshot::from_json(t, kClock); },
      write_record<sync::SyncEngineSnapshot>);
  round_trip(
      text, [](std::string_view t) { return sync::PushConfirmation::from_json(t, kClock); },
      write_record<sync::PushConfirmation>);
  round_trip(
      text,
      [](std::string_view t) {
        return read_list_text(
            t, [](json::Reader& r) { return sync::read_push_confirmation_list_json(r, kClock); });
      },
      write_record<std::vector<sync::PushConfirmation>>);
  round_trip(text, sync::PushRejection::from_json, write_record<sync::PushRejection>);
  round_trip(text, sync::DeadLetter::from_json, write_record<sync::DeadLetter>);
  round_trip(
      text,
      [](std::string_view t) {
        return read_list_text(t,
                              [](json::Reader& r) { return sync::read_dead_letter_list_json(r); });
      },
      write_record<std::vector<sync::DeadLetter>>);
  return 0;
}
