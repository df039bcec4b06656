// The sync transport over HTTP(S) to the sequencer: endpoint joining, authentication, the
// status rule, and the ingest, head and events exchanges with their JSON codecs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "base/url.h"
#include "sync/config.h"
#include "sync/sync_error.h"
#include "sync/transport.h"

namespace veltrane::sync {

// Keys that start with this go in `x-api-key`; any other key is sent as a bearer token.
inline constexpr std::string_view kSequencerApiKeyPrefix = "vs_";

struct SequencerHttpSettings {
  std::chrono::milliseconds connect_timeout{10'000};
  // The whole exchange, body included.
  std::chrono::milliseconds timeout{60'000};
  // A successful answer's body beyond this fails to decode.
  std::size_t max_body_bytes = 64 * 1024 * 1024;
};

// What a credential is replaced by wherever an answer echoes it.
inline constexpr std::string_view kRedacted = "<redacted>";

// At most this much of a failed answer's body is echoed in the error.
inline constexpr std::size_t kEchoedBodyBytes = 1024;

class SequencerHttpTransport final : public SyncTransport {
 public:
  struct Identity {
    std::string base_url;  // normalised: http(s), a host, no trailing "/"
    std::string agent_id;
    std::string tenant_id;
    std::string store_id;
    std::optional<std::string> api_key;
    std::optional<std::string> bearer_token;
    std::uint32_t agent_key_id = 0;
  };

  explicit SequencerHttpTransport(Identity identity, SequencerHttpSettings settings = {});
  // From a validated runtime configuration; the base URL is normalised here. Throws SyncError
  // kInvalidConfig for a base URL that cannot serve.
  static SequencerHttpTransport from_config(const SyncRuntimeConfig& config,
                                            SequencerHttpSettings settings = {});

  std::string debug_string() const override;
  PushResult push(const std::vector<SyncEvent>& batch) override;
  PullPage pull_page(std::uint64_t from, std::uint64_t limit) override;
  RemoteHead head() override;
  // One GET of "/health"; succeeds on any 2xx status.
  void healthcheck();

  // The error with every spelling of the credentials in its texts replaced: what leaves the
  // runtime never shows a key an answer echoed.
  SyncError redact(const SyncError& error) const;

  // The base URL followed by `path`, parsed. Throws SyncError kTransport.
  base::Url endpoint(std::string_view path) const;
  // The ingest request body for `batch`. Throws SyncError kInvalidEvent for an event that cannot
  // be sent.
  std::string ingest_body(const std::vector<SyncEvent>& batch) const;

 private:
  struct Answer;
  // `keep_body` false: a successful answer's body is not wanted, so no length of it fails.
  Answer exchange(std::string method, const std::string& url, std::string body,
                  bool keep_body = true) const;
  std::string redact(std::string text) const;

  Identity identity_;
  SequencerHttpSettings settings_;
};

// The decoders of the sequencer's answers. A body that is not a document of the expected form
// throws SyncError kTransport "failed to decode sequencer <name> response: error decoding
// response body"; the checks after decoding throw their own kTransport texts.
PushResult decode_ingest_response(std::string_view body, const std::vector<SyncEvent>& batch);
RemoteHead decode_head_response(std::string_view body);
PullPage decode_pull_response(std::string_view body, std::uint64_t from);

// application/x-www-form-urlencoded: space as "+", letters, digits and *-._ kept, every other
// byte as %XX.
std::string form_urlencode(std::string_view text);

}  // namespace veltrane::sync
