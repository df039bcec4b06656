// The sequencer's answers (ingest, head, events page): any body is decoded or refused with a
// transport error, and every event a page brings keeps its value through the sync event's own
// text form, in which it is kept locally.
#include "fuzz_support.h"
#include "sync/event.h"
#include "sync/sequencer_http.h"
#include "sync/sync_error.h"

namespace sync = veltrane::sync;
using veltrane::fuzz::expect;
using veltrane::fuzz::read_or_refuse;

namespace {

// The batch an ingest answer is matched against: ids the seeds name.
std::vector<sync::SyncEvent> make_batch() {
  std::vector<sync::SyncEvent> batch;
  for (const char* id :
       {"0f8fad5b-d9cb-469f-a165-70867728950e", "7c9e6679-7425-40de-944b-e07fc1f90ae7",
        "16fd2706-8baf-433b-82eb-8c7fada847da"}) {
    sync::SyncEvent event;
    event.id = *veltrane::base::Uuid::parse(id);
    event.event_type = "order.created";
    event.entity_type = "order";
    event.entity_id = "o-1";
    batch.push_back(std::move(event));
  }
  return batch;
}

const std::vector<sync::SyncEvent> kBatch = make_batch();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = veltrane::fuzz::as_text(data, size);
  read_or_refuse<sync::SyncError>([&] { return sync::decode_ingest_response(body, kBatch); });
  read_or_refuse<sync::SyncError>([&] { return sync::decode_head_response(body); });
  for (const std::uint64_t from : {std::uint64_t{0}, std::uint64_t{5}, ~std::uint64_t{0}}) {
    const auto page =
        read_or_refuse<sync::SyncError>([&] { return sync::decode_pull_response(body, from); });
    if (!page) continue;
    for (const sync::SyncEvent& event : page->events) {
      const std::string written = sync::to_json(event);
      expect(sync::SyncEvent::from_json(written) == event, "a pulled event reads back equal", body,
             written);
    }
  }
  return 0;
}
