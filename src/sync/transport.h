// What the sync engine asks of the sequencer, and the answers it gets back. Every call blocks
// until the sequencer has answered, and fails with SyncError (kTransport for network, status
// and decoding failures, kInvalidEvent for events that cannot be sent).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "base/uuid.h"
#include "sync/event.h"
#include "sync/push_outcome.h"

namespace veltrane::sync {

struct PushAcknowledgement {
  base::Uuid event_id;
  std::uint64_t remote_sequence = 0;
  std::optional<std::string> receipt;

  friend bool operator==(const PushAcknowledgement&, const PushAcknowledgement&) = default;
};

struct PushResult {
  std::uint64_t accepted = 0;
  std::uint64_t remote_head = 0;
  std::vector<PushAcknowledgement> acknowledgements;
  std::vector<PushRejection> rejections;

  friend bool operator==(const PushResult&, const PushResult&) = default;
};

// A signed commitment as the sequencer announces it, not yet verified.
struct CommitmentManifest {
  std::string commitment_id;
  std::optional<std::string> previous_commitment_id;
  std::string state_root;
  std::uint64_t remote_head = 0;
  std::string signer_id;
  std::optional<std::string> signer_public_key;
  std::string signature_scheme;
  std::optional<std::string> signature;
  base::Timestamp issued_at;

  friend bool operator==(const CommitmentManifest&, const CommitmentManifest&) = default;
};

struct RemoteHead {
  std::uint64_t remote_head = 0;
  std::optional<std::string> state_root;
  std::optional<std::string> last_commitment_id;
  std::optional<CommitmentManifest> commitment_manifest;

  friend bool operator==(const RemoteHead&, const RemoteHead&) = default;
};

struct PullPage {
  std::vector<SyncEvent> events;
  std::uint64_t remote_head = 0;
  bool has_more = false;
  std::optional<std::uint64_t> next_cursor;
  // The highest canonical sequence in the page above the `from` asked for.
  std::optional<std::uint64_t> highest_sequence;
};

// A page without its continuation details.
struct PulledEvents {
  std::vector<SyncEvent> events;
  std::uint64_t remote_head = 0;
  bool has_more = false;
};

class SyncTransport {
 public:
  virtual ~SyncTransport() = default;

  // A text naming the transport and its settings; credentials never appear in it.
  virtual std::string debug_string() const = 0;
  virtual PushResult push(const std::vector<SyncEvent>& batch) = 0;
  // `from` is the highest sequence already held: the page starts after it.
  virtual PullPage pull_page(std::uint64_t from, std::uint64_t limit) = 0;
  virtual RemoteHead head() = 0;

  // The same request and conversion as pull_page, without the cursor details.
  PulledEvents pull(std::uint64_t from, std::uint64_t limit) {
    PullPage page = pull_page(from, limit);
    return PulledEvents{std::move(page.events), page.remote_head, page.has_more};
  }
};

}  // namespace veltrane::sync
