/*
 * HTTP client for the sequencer, plus decoders for its ingest, head and events answers. push, head
 * and pull_page build an endpoint URL and send it through exchange. exchange adds credentials,
 * bounds the response size and turns non-2xx answers into transport errors with the secrets
 * redacted. The decode_* functions read members under any of several accepted names, with records
 * given as objects or positional arrays. A document of the wrong form throws Undecodable, which
 * decoding() turns into a SyncError naming the exchange. ingest_body serialises outgoing events
 * and refuses remote or unsigned ones.
 */
#include "sync/sequencer_http.h"

#include <array>
#include <initializer_list>
#include <limits>
#include <span>
#include <unordered_set>

#include "base/hex.h"
#include "base/http.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/redact.h"
#include "base/time.h"
#include "base/unicode.h"
#include "crypto/crypto_error.h"
#include "crypto/payload_hash.h"
#include "sync/event_hash.h"
#include "sync/record_read.h"
#include "sync/sync_error.h"

namespace veltrane::sync {

using base::json::Value;

namespace {

// Relative paths joined onto the configured base URL by endpoint().
constexpr std::string_view kIngestPath = "/api/v1/qob/events/ingest";
constexpr std::string_view kHeadPath = "/api/v1/head";
constexpr std::string_view kEventsPath = "/api/v1/events";

// A document that is not of the expected form; the caller names the exchange.
struct Undecodable {};
// The body of a successful answer could not be read whole.
struct BodyUnreadable {};

[[noreturn]] void undecodable() {
  throw Undecodable{};
}

// The members of one wire record, each with its accepted names, in the order of its array form.
using Names = std::initializer_list<std::string_view>;

// Finds the members of a record given as an object (any order, unknown members skipped, a
// member given twice under any of its names refused) or as an array of values in member order
// (no more values than members). Missing members are null pointers.
template <std::size_t N>
std::array<const Value*, N> members(const Value& record, const std::array<Names, N>& names) {
  // Every slot starts null. A positional array may be shorter than N, leaving the trailing members
  // missing. Example: with N = 3, [a, b] gives a, b, null.
  std::array<const Value*, N> found{};
  if (const auto* array = record.if_array()) {
    if (array->size() > N) undecodable();
    for (std::size_t i = 0; i < array->size(); ++i) found[i] = &(*array)[i];
    return found;
  }
  const auto* object = record.if_object();
  if (object == nullptr) undecodable();
  for (const base::json::Member& member : *object) {
    for (std::size_t i = 0; i < N; ++i) {
      bool match = false;
      // A key matches member i if it equals any of that member's accepted names; the first
      // matching member index takes it.
      for (std::string_view name : names[i]) match = match || member.key == name;
      if (!match) continue;
      // Refuses a member given twice, including under two different accepted names such as both
      // camelCase and snake_case.
      if (found[i] != nullptr) undecodable();
      found[i] = &member.value;
      break;
    }
  }
  return found;
}

bool absent(const Value* value) {
  // Missing and explicit JSON null are treated alike by the opt_* readers.
  return value == nullptr || value->is_null();
}

std::optional<std::string> opt_string(const Value* value) {
  if (absent(value)) return std::nullopt;
  if (const auto* text = value->if_string()) return *text;
  undecodable();
}

std::string req_string(const Value* value) {
  // Required: both a missing member and a null are refused.
  if (value == nullptr) undecodable();
  if (const auto* text = value->if_string()) return *text;
  undecodable();
}

std::optional<std::uint64_t> opt_u64(const Value* value) {
  if (absent(value)) return std::nullopt;
  if (const auto* number = value->if_unsigned()) return *number;
  undecodable();
}

// A member whose null is refused; absent gives `fallback`.
std::uint64_t defaulted_u64(const Value* value, std::uint64_t fallback) {
  // Unlike opt_u64, a JSON null is refused here rather than treated as missing.
  if (value == nullptr) return fallback;
  if (const auto* number = value->if_unsigned()) return *number;
  undecodable();
}

std::optional<std::uint32_t> opt_u32(const Value* value) {
  const auto number = opt_u64(value);
  // Values above the 32-bit maximum are refused rather than truncated.
  if (number && *number > std::numeric_limits<std::uint32_t>::max()) undecodable();
  return number ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*number)) : std::nullopt;
}

std::optional<std::int32_t> opt_i32(const Value* value) {
  if (absent(value)) return std::nullopt;
  if (const auto* number = value->if_unsigned()) {
    // An unsigned reading is accepted up to INT32_MAX. Larger values fall through to the signed
    // check and are refused unless it accepts them.
    if (*number <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return static_cast<std::int32_t>(*number);
    }
  }
  if (const auto* number = value->if_signed()) {
    if (*number >= std::numeric_limits<std::int32_t>::min())
      return static_cast<std::int32_t>(*number);
  }
  undecodable();
}

std::optional<bool> opt_bool(const Value* value) {
  if (absent(value)) return std::nullopt;
  if (const auto* flag = value->if_bool()) return *flag;
  undecodable();
}

const base::json::Array* list_or_empty(const Value* value) {
  // Never destroyed: a request may be read on another thread while the process exits.
  static const base::json::Array* kEmpty = new base::json::Array;
  // A missing list reads as empty, but a null or any non-array value is refused.
  if (value == nullptr) return kEmpty;
  if (const auto* array = value->if_array()) return array;
  undecodable();
}

Value parse_body(std::string_view body) {
  try {
    // JSON syntax errors become Undecodable, so they are reported as decode failures of the
    // exchange.
    return base::json::parse(body);
  } catch (const base::json::Error&) {
    undecodable();
  }
}

// Runs a decoder, turning a document of the wrong form into the exchange's decode failure.
template <class F>
auto decoding(std::string_view name, F decode) {
  // Only the two local failure markers are converted. SyncErrors thrown inside the decoder pass
  // through unchanged.
  try {
    return decode();
  } catch (const Undecodable&) {
    throw SyncError::transport("failed to decode sequencer " + std::string(name) +
                               " response: error decoding response body");
  } catch (const BodyUnreadable&) {
    throw SyncError::transport("failed to decode sequencer " + std::string(name) +
                               " response: request or response body error");
  }
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    // Valid sequences are copied as they are; where decode_utf8 fails, one replacement character
    // is written in their place.
    if (base::decode_utf8(bytes, pos)) {
      out.append(bytes.substr(start, pos - start));
    } else {
      out.append("\xEF\xBF\xBD");
    }
  }
  return out;
}

// At most `limit` bytes of valid UTF-8 text, cut before a character, "…" marking a cut.
std::string cut_text(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text + "\xE2\x80\xA6";
}

KernelMetadata decode_kernel(const Value& value) {
  // Policy and budget are each optional. When present, a policy needs a domain and one of three
  // decision texts, and a budget needs an id and a currency.
  const auto m = members<2>(value, {Names{"policy"}, Names{"budget"}});
  KernelMetadata kernel;
  if (!absent(m[0])) {
    const auto p = members<3>(*m[0], {Names{"domain"}, Names{"decision"}, Names{"reason"}});
    PolicyCheckpoint policy;
    policy.domain = req_string(p[0]);
    const std::string decision = req_string(p[1]);
    if (decision == "allowed") {
      policy.decision = PolicyDecision::kAllowed;
    } else if (decision == "denied") {
      policy.decision = PolicyDecision::kDenied;
    } else if (decision == "requires_approval") {
      policy.decision = PolicyDecision::kRequiresApproval;
    } else {
      undecodable();
    }
    policy.reason = opt_string(p[2]);
    kernel.policy = std::move(policy);
  }
  if (!absent(m[1])) {
    const auto b = members<4>(*m[1], {Names{"budget_id"}, Names{"reserved_amount_minor"},
                                      Names{"currency"}, Names{"remaining_amount_minor"}});
    BudgetCheckpoint budget;
    budget.budget_id = req_string(b[0]);
    // A missing or null reserved amount reads as 0, while the remaining amount stays optional.
    budget.reserved_amount_minor = opt_u64(b[1]).value_or(0);
    budget.currency = req_string(b[2]);
    budget.remaining_amount_minor = opt_u64(b[3]);
    kernel.budget = std::move(budget);
  }
  return kernel;
}

void write_kernel_wire(base::json::Writer& writer, const KernelMetadata& kernel) {
  // Uses the same member names that decode_kernel reads, and omits an absent reason or remaining
  // amount.
  writer.begin_object();
  if (kernel.policy) {
    writer.key("policy");
    writer.begin_object();
    writer.key("domain");
    writer.string_value(kernel.policy->domain);
    writer.key("decision");
    writer.string_value(policy_decision_text(kernel.policy->decision));
    if (kernel.policy->reason) {
      writer.key("reason");
      writer.string_value(*kernel.policy->reason);
    }
    writer.end_object();
  }
  if (kernel.budget) {
    writer.key("budget");
    writer.begin_object();
    writer.key("budget_id");
    writer.string_value(kernel.budget->budget_id);
    writer.key("reserved_amount_minor");
    writer.unsigned_value(kernel.budget->reserved_amount_minor);
    writer.key("currency");
    writer.string_value(kernel.budget->currency);
    if (kernel.budget->remaining_amount_minor) {
      writer.key("remaining_amount_minor");
      writer.unsigned_value(*kernel.budget->remaining_amount_minor);
    }
    writer.end_object();
  }
  writer.end_object();
}

std::string with_query(const base::Url& url,
                       std::initializer_list<std::pair<std::string_view, std::string>> pairs) {
  std::string href = url.href();
  std::string fragment;
  // The fragment is removed and re-appended after the new parameters, so they land in the query
  // rather than the fragment.
  if (const std::size_t hash = href.find('#'); hash != std::string::npos) {
    fragment = href.substr(hash);
    href.resize(hash);
  }
  // Appended after any query the address already carries.
  std::string separator = !url.query() ? "?" : (url.query()->empty() ? "" : "&");
  for (const auto& [name, value] : pairs) {
    href += separator + form_urlencode(name) + "=" + form_urlencode(value);
    separator = "&";
  }
  return href + fragment;
}

}  // namespace

struct SequencerHttpTransport::Answer {
  int status = 0;
  std::string body;
};

std::string form_urlencode(std::string_view text) {
  // Works byte by byte: letters, digits and * - . _ are kept, space becomes +, and any other byte
  // becomes %XX in upper case. Example: "a b/é" becomes "a+b%2F%C3%A9".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

SequencerHttpTransport::SequencerHttpTransport(Identity identity, SequencerHttpSettings settings)
    : identity_(std::move(identity)), settings_(settings) {}

SequencerHttpTransport SequencerHttpTransport::from_config(const SyncRuntimeConfig& config,
                                                           SequencerHttpSettings settings) {
  Identity identity;
  identity.base_url = normalize_sequencer_base_url(config.sequencer_base_url);
  identity.agent_id = config.engine.agent_id;
  identity.tenant_id = config.engine.tenant_id;
  identity.store_id = config.engine.store_id;
  // The auth kind decides which single slot, api_key or bearer_token, receives the configured
  // value.
  if (config.auth) {
    if (config.auth->kind() == AuthKind::kApiKey) {
      identity.api_key = config.auth->value();
    } else {
      identity.bearer_token = config.auth->value();
    }
  }
  identity.agent_key_id = config.agent_key_id;
  return SequencerHttpTransport(std::move(identity), settings);
}

std::string SequencerHttpTransport::debug_string() const {
  const auto quoted = [](std::string_view text) {
    std::string out;
    base::json::append_escaped_string(out, text);
    return out;
  };
  // Secrets are shown only as present or absent, never by value.
  const auto secret = [](const std::optional<std::string>& value) {
    return value ? std::string("Some(<redacted>)") : std::string("None");
  };
  return "SequencerHttpTransport { client: Client, base_url: " + quoted(identity_.base_url) +
         ", agent_id: " + quoted(identity_.agent_id) +
         ", tenant_id: " + quoted(identity_.tenant_id) +
         ", store_id: " + quoted(identity_.store_id) + ", api_key: " + secret(identity_.api_key) +
         ", bearer_token: " + secret(identity_.bearer_token) +
         ", agent_key_id: " + std::to_string(identity_.agent_key_id) + " }";
}

base::Url SequencerHttpTransport::endpoint(std::string_view path) const {
  try {
    return base::join_url(identity_.base_url, path);
  } catch (const base::UrlError& e) {
    // URL errors become transport errors with the configured secrets redacted from the message.
    throw SyncError::transport("failed to build sequencer endpoint `" + std::string(path) +
                               "`: " + redact(e.what()));
  }
}

std::string SequencerHttpTransport::redact(std::string text) const {
  // Each configured secret is replaced wherever it occurs in the text.
  if (identity_.api_key) text = base::redact_secret(text, *identity_.api_key, kRedacted);
  if (identity_.bearer_token) text = base::redact_secret(text, *identity_.bearer_token, kRedacted);
  return text;
}

SyncError SequencerHttpTransport::redact(const SyncError& error) const {
  SyncError out = error;
  if (identity_.api_key) out = out.redacted(*identity_.api_key, kRedacted);
  if (identity_.bearer_token) out = out.redacted(*identity_.bearer_token, kRedacted);
  return out;
}

SequencerHttpTransport::Answer SequencerHttpTransport::exchange(std::string method,
                                                                const std::string& url,
                                                                std::string body,
                                                                bool keep_body) const {
  base::http::Request request;
  request.method = std::move(method);
  request.url = url;
  if (identity_.api_key) {
    const std::string& key = *identity_.api_key;
    // An API key carrying the sequencer prefix goes in x-api-key; any other key is sent as a
    // bearer token. A configured API key takes precedence over a bearer token.
    if (key.starts_with(kSequencerApiKeyPrefix)) {
      request.headers.push_back({"x-api-key", key});
    } else {
      request.headers.push_back({"authorization", "Bearer " + key});
    }
  } else if (identity_.bearer_token) {
    request.headers.push_back({"authorization", "Bearer " + *identity_.bearer_token});
  }
  if (request.method == "POST") request.headers.push_back({"content-type", "application/json"});
  request.body = std::move(body);
  request.connect_timeout = settings_.connect_timeout;
  request.timeout = settings_.timeout;
  // Cut rather than refused, so that a failed answer's head is still reported; a cut successful
  // body fails below.
  request.max_response_bytes = keep_body ? settings_.max_body_bytes : 64 * kEchoedBodyBytes;
  request.truncate_response_body = true;

  base::http::Response response;
  try {
    response = base::http::send(request);
  } catch (const base::http::HttpError& e) {
    // No status means the request failed before any answer arrived.
    if (!e.status()) throw SyncError::transport("sequencer request failed: " + redact(e.what()));
    const int status = *e.status();
    // A 2xx answer whose body failed is acceptable only when the caller did not need the body.
    if (status >= 200 && status <= 299) {
      if (!keep_body) return Answer{status, ""};
      throw BodyUnreadable{};
    }
    throw SyncError::transport("sequencer request failed: " + base::http::status_text(status) +
                               " <unreadable response body: " + redact(e.what()) + ">");
  }
  if (response.status >= 200 && response.status <= 299) {
    // A truncated 2xx body that must be decoded becomes BodyUnreadable, which decoding() reports
    // for the exchange.
    if (response.body_truncated && keep_body) throw BodyUnreadable{};
    return Answer{response.status, std::move(response.body)};
  }
  // Secrets are redacted before the lossy UTF-8 pass and the cut, so a secret cannot survive split
  // across the cut.
  const std::string text = cut_text(utf8_lossy(redact(std::move(response.body))), kEchoedBodyBytes);
  throw SyncError::transport(
      "sequencer request failed: " + base::http::status_text(response.status) + " " + text);
}

void SequencerHttpTransport::healthcheck() {
  // Any 2xx answer passes and its body is not kept; other outcomes throw from exchange.
  const std::string url = endpoint("/health").href();
  exchange("GET", url, "", false);
}

std::string SequencerHttpTransport::ingest_body(const std::vector<SyncEvent>& batch) const {
  std::string out;
  out.reserve(128);
  base::json::Writer writer(out);
  writer.begin_object();
  writer.key("agentId");
  writer.string_value(identity_.agent_id);
  writer.key("events");
  writer.begin_array();
  for (const SyncEvent& event : batch) {
    const std::string id = event.id.to_string();
    // Checks run per event before its object is written. A refused event throws partway through,
    // and the partial text is discarded with `out`.
    if (event.sequence_authority == SequenceAuthority::kCanonicalRemote) {
      throw SyncError::invalid_event("cannot push a canonical remote event back to the sequencer");
    }
    if (!event.signature) {
      throw SyncError::invalid_event("event " + id +
                                     " is missing an agent signature required for sequencer push");
    }
    std::string hash;
    try {
      hash = event_payload_hash_hex(event.payload);
    } catch (const std::exception& e) {
      throw SyncError::invalid_event("failed to compute QOB payload hash for event " + id + ": " +
                                     e.what());
    }
    writer.begin_object();
    writer.key("event_id");
    writer.string_value(id);
    if (event.command_id) {
      writer.key("command_id");
      writer.string_value(*event.command_id);
    }
    writer.key("tenant_id");
    writer.string_value(identity_.tenant_id);
    writer.key("store_id");
    writer.string_value(identity_.store_id);
    writer.key("entity_type");
    writer.string_value(event.entity_type);
    writer.key("entity_id");
    writer.string_value(event.entity_id);
    writer.key("event_type");
    writer.string_value(event.event_type);
    writer.key("qob_version");
    writer.unsigned_value(1);
    writer.key("payload");
    writer.value(event.payload, base::json::KeyOrder::kNormalized);
    writer.key("payload_kind");
    writer.unsigned_value(0);
    writer.key("payload_plain_hash");
    writer.string_value(hash);
    writer.key("payload_cipher_hash");
    writer.string_value(std::string(64, '0'));
    writer.key("agent_key_id");
    // The event's own key id is used when it has one, otherwise the transport's configured one.
    writer.unsigned_value(event.agent_key_id.value_or(identity_.agent_key_id));
    writer.key("agent_signature");
    writer.string_value(*event.signature);
    if (event.agent_signature_scheme) {
      writer.key("agent_signature_scheme");
      writer.signed_value(*event.agent_signature_scheme);
    }
    if (event.agent_signature_bundle) {
      writer.key("agent_signature_bundle");
      writer.value(*event.agent_signature_bundle, base::json::KeyOrder::kNormalized);
    }
    writer.key("source_agent_id");
    // Falls back to this transport's agent id when the event names no source agent.
    writer.string_value(event.source_agent_id.value_or(identity_.agent_id));
    if (event.base_version) {
      writer.key("base_version");
      writer.unsigned_value(*event.base_version);
    }
    if (event.kernel) {
      writer.key("kernel");
      write_kernel_wire(writer, *event.kernel);
    }
    writer.key("created_at");
    writer.string_value(event.timestamp.to_rfc3339());
    writer.end_object();
  }
  writer.end_array();
  writer.end_object();
  return out;
}

PushResult SequencerHttpTransport::push(const std::vector<SyncEvent>& batch) {
  // An empty batch makes no request at all.
  if (batch.empty()) return PushResult{};
  std::string body = ingest_body(batch);
  const std::string url = endpoint(kIngestPath).href();
  // Wrapped so a BodyUnreadable from exchange is reported as an ingest decode failure.
  const Answer answer = decoding("ingest", [&] { return exchange("POST", url, std::move(body)); });
  PushResult result = decode_ingest_response(answer.body, batch);
  // Rejection texts are kept (dead letters, the state file) and shown to the host.
  for (PushRejection& rejection : result.rejections) {
    if (rejection.code) rejection.code = redact(std::move(*rejection.code));
    if (rejection.reason) rejection.reason = redact(std::move(*rejection.reason));
  }
  return result;
}

RemoteHead SequencerHttpTransport::head() {
  const std::string url = with_query(
      endpoint(kHeadPath), {{"tenant_id", identity_.tenant_id}, {"store_id", identity_.store_id}});
  const Answer answer = decoding("head", [&] { return exchange("GET", url, ""); });
  return decode_head_response(answer.body);
}

PullPage SequencerHttpTransport::pull_page(std::uint64_t from, std::uint64_t limit) {
  // `from` is the last sequence already held, so the request asks for the next one. Example: from
  // 41 requests from=42. The maximum value is sent unchanged rather than overflowing.
  const std::uint64_t first = from == std::numeric_limits<std::uint64_t>::max() ? from : from + 1;
  const std::string url = with_query(endpoint(kEventsPath), {{"tenant_id", identity_.tenant_id},
                                                             {"store_id", identity_.store_id},
                                                             {"from", std::to_string(first)},
                                                             {"limit", std::to_string(limit)}});
  const Answer answer = decoding("pull", [&] { return exchange("GET", url, ""); });
  // The decoder receives the original `from`, not the incremented value.
  return decode_pull_response(answer.body, from);
}

PushResult decode_ingest_response(std::string_view body, const std::vector<SyncEvent>& batch) {
  struct Rejection {
    std::optional<std::string> event_id, code, reason;
    std::optional<bool> retryable;
  };
  struct Receipt {
    std::optional<base::Uuid> event_id;
    std::optional<std::uint64_t> sequence;
    std::optional<std::string> receipt_hash, batch_id;
  };
  std::optional<std::string> batch_id, receipt_hash, receipt_batch_id;
  std::uint64_t accepted = 0, rejected_count = 0;
  std::optional<std::uint64_t> sequence_start, sequence_end, head_sequence;
  std::vector<Rejection> rejections;
  std::vector<Receipt> receipts;
  // Reads the document into locals first. Only form errors are raised inside; the consistency
  // checks below run afterwards as transport errors.
  decoding("ingest", [&] {
    const Value document = parse_body(body);
    const auto m = members<9>(
        document,
        {Names{"batchId", "batch_id"}, Names{"eventsAccepted", "events_accepted"},
         Names{"eventsRejected", "events_rejected"}, Names{"sequenceStart", "sequence_start"},
         Names{"sequenceEnd", "sequence_end"}, Names{"headSequence", "head_sequence"},
         Names{"rejections"}, Names{"receipts"}, Names{"receipt"}});
    batch_id = opt_string(m[0]);
    accepted = defaulted_u64(m[1], 0);
    rejected_count = defaulted_u64(m[2], 0);
    sequence_start = opt_u64(m[3]);
    sequence_end = opt_u64(m[4]);
    head_sequence = opt_u64(m[5]);
    for (const Value& entry : *list_or_empty(m[6])) {
      const auto r = members<4>(entry, {Names{"eventId", "event_id"}, Names{"code", "error_code"},
                                        Names{"reason", "error", "message"}, Names{"retryable"}});
      rejections.push_back({opt_string(r[0]), opt_string(r[1]), opt_string(r[2]), opt_bool(r[3])});
    }
    for (const Value& entry : *list_or_empty(m[7])) {
      const auto r = members<4>(
          entry, {Names{"eventId", "event_id"},
                  Names{"sequenceNumber", "sequence_number", "remoteSequence", "remote_sequence"},
                  Names{"receiptHash", "receipt_hash"}, Names{"batchId", "batch_id"}});
      Receipt receipt;
      if (const auto text = opt_string(r[0])) {
        receipt.event_id = base::Uuid::parse(*text);
        if (!receipt.event_id) undecodable();
      }
      receipt.sequence = opt_u64(r[1]);
      receipt.receipt_hash = opt_string(r[2]);
      receipt.batch_id = opt_string(r[3]);
      receipts.push_back(std::move(receipt));
    }
    if (!absent(m[8])) {
      const auto r =
          members<2>(*m[8], {Names{"batchId", "batch_id"}, Names{"receiptHash", "receipt_hash"}});
      receipt_batch_id = opt_string(r[0]);
      receipt_hash = opt_string(r[1]);
    }
    return 0;
  });

  PushResult result;
  result.accepted = accepted;
  // Prefers head_sequence, then sequence_end, then 0.
  result.remote_head = head_sequence.value_or(sequence_end.value_or(0));
  for (const Rejection& entry : rejections) {
    // Every rejection must carry a parseable event id.
    if (!entry.event_id) throw SyncError::transport("sequencer rejection was missing event_id");
    std::string fault;
    const auto id = base::Uuid::parse(*entry.event_id, &fault);
    if (!id) {
      throw SyncError::transport("sequencer rejection contained an invalid event id `" +
                                 *entry.event_id + "`: " + fault);
    }
    result.rejections.push_back(PushRejection{*id, entry.code, entry.reason, entry.retryable});
  }
  // A reported rejected count larger than the number of listed rejections is refused.
  if (rejections.size() < rejected_count) {
    throw SyncError::transport("sequencer reported " + std::to_string(rejected_count) +
                               " rejected events without enough per-event ids");
  }
  for (const Receipt& receipt : receipts) {
    // Receipts without an event id, or with a missing or zero sequence, are skipped.
    if (!receipt.event_id || !receipt.sequence || *receipt.sequence == 0) continue;
    result.acknowledgements.push_back(
        PushAcknowledgement{*receipt.event_id, *receipt.sequence,
                            receipt.receipt_hash ? receipt.receipt_hash : receipt.batch_id});
  }
  // Explicit per-event receipts take precedence over inferred sequences.
  if (!result.acknowledgements.empty()) return result;

  // Otherwise sequences are inferred. Up to min(batch size, accepted) events, taken in batch order
  // and skipping rejected ids, get consecutive sequences from sequence_start. Example: batch A, B,
  // C with B rejected, accepted 2, start 100 gives A = 100 and C = 101.
  const std::uint64_t wanted = std::min<std::uint64_t>(batch.size(), accepted);
  if (wanted == 0) return result;
  if (!sequence_start) {
    // With no sequence_start and no rejections, the result carries no acknowledgements rather than
    // failing.
    if (result.rejections.empty()) return result;
    throw SyncError::transport(
        "sequencer returned partial acceptance without sequence_start metadata");
  }
  std::unordered_set<base::Uuid> rejected;
  for (const PushRejection& rejection : result.rejections) rejected.insert(rejection.event_id);
  const std::optional<std::string> common =
      receipt_hash ? receipt_hash : (receipt_batch_id ? receipt_batch_id : batch_id);
  std::uint64_t sequence = *sequence_start;
  for (const SyncEvent& event : batch) {
    if (result.acknowledgements.size() == wanted) break;
    if (rejected.count(event.id) != 0) continue;
    result.acknowledgements.push_back(PushAcknowledgement{event.id, sequence, common});
    // Stops at the maximum instead of wrapping, so later events would repeat it.
    if (sequence != std::numeric_limits<std::uint64_t>::max()) ++sequence;
  }
  if (result.acknowledgements.size() < wanted) {
    throw SyncError::transport(
        "sequencer accepted " + std::to_string(wanted) + " events but only " +
        std::to_string(result.acknowledgements.size()) + " local events could be matched");
  }
  return result;
}

RemoteHead decode_head_response(std::string_view body) {
  struct Commitment {
    std::optional<std::string> batch_id, previous, state_root;
    std::optional<std::uint64_t> remote_head;
    std::optional<std::string> signer_id, scheme, public_key, signature, issued_at;
  };
  std::optional<std::uint64_t> head_sequence;
  std::optional<std::string> state_root;
  std::optional<Commitment> commitment;
  decoding("head", [&] {
    const Value document = parse_body(body);
    const auto m = members<3>(
        document, {Names{"headSequence", "head_sequence"}, Names{"stateRoot", "state_root"},
                   Names{"latestCommitment", "latest_commitment"}});
    head_sequence = opt_u64(m[0]);
    state_root = opt_string(m[1]);
    if (!absent(m[2])) {
      const auto c = members<9>(
          *m[2], {Names{"batchId", "batch_id"},
                  Names{"previousBatchId", "previous_batch_id", "previous_commitment_id"},
                  Names{"stateRoot", "state_root", "root"},
                  Names{"remoteHead", "remote_head", "head_sequence", "sequence_end"},
                  Names{"signerId", "signer_id"}, Names{"signatureScheme", "signature_scheme"},
                  Names{"signerPublicKey", "signer_public_key", "publicKey", "public_key"},
                  Names{"signature"}, Names{"issuedAt", "issued_at"}});
      commitment = Commitment{opt_string(c[0]), opt_string(c[1]), opt_string(c[2]),
                              opt_u64(c[3]),    opt_string(c[4]), opt_string(c[5]),
                              opt_string(c[6]), opt_string(c[7]), opt_string(c[8])};
    }
    return 0;
  });

  RemoteHead head;
  head.remote_head = head_sequence.value_or(0);
  head.state_root = state_root;
  // Without a commitment, or with one lacking a batch id, only the head and state root are
  // reported.
  if (!commitment || !commitment->batch_id) return head;
  const Commitment& c = *commitment;
  const std::string& id = *c.batch_id;
  head.last_commitment_id = id;
  // A commitment with none of signer, key, signature or issued_at gives only its id. Any one of
  // them requires all four plus a state root.
  if (!c.signer_id && !c.public_key && !c.signature && !c.issued_at) return head;
  const auto missing = [&](std::string_view member) {
    throw SyncError::transport("latest commitment `" + id + "` is missing " + std::string(member) +
                               " required for signed manifest");
  };
  // The commitment's own root is preferred over the top-level root.
  const std::optional<std::string> root = c.state_root ? c.state_root : state_root;
  if (!root) missing("state_root");
  if (!c.signer_id) missing("signer_id");
  if (!c.public_key) missing("signer_public_key");
  if (!c.signature) missing("signature");
  if (!c.issued_at) missing("issued_at");
  CommitmentManifest manifest;
  try {
    manifest.issued_at = base::parse_rfc3339(*c.issued_at);
  } catch (const base::TimeParseError& e) {
    throw SyncError::transport("latest commitment `" + id + "` had invalid issued_at `" +
                               *c.issued_at + "`: " + e.what());
  }
  manifest.commitment_id = id;
  manifest.previous_commitment_id = c.previous;
  manifest.state_root = *root;
  // The commitment's remote head, else head_sequence, else 0.
  manifest.remote_head = c.remote_head.value_or(head_sequence.value_or(0));
  manifest.signer_id = *c.signer_id;
  manifest.signer_public_key = c.public_key;
  manifest.signature_scheme = c.scheme.value_or("ed25519");
  manifest.signature = c.signature;
  // A missing top-level state root is filled from the manifest.
  if (!head.state_root) head.state_root = manifest.state_root;
  head.commitment_manifest = std::move(manifest);
  return head;
}

PullPage decode_pull_response(std::string_view body, std::uint64_t from) {
  struct Pulled {
    SyncEvent event;
    std::optional<std::uint64_t> sequence;
    std::optional<std::string> created_at, sequenced_at, plain_hash, hash;
  };
  std::vector<Pulled> pulled;
  std::optional<std::uint64_t> head_sequence, next_sequence;
  bool has_more = false;
  decoding("pull", [&] {
    const Value document = parse_body(body);
    const auto m = members<4>(
        document, {Names{"events"}, Names{"headSequence", "head_sequence"},
                   Names{"hasMore", "has_more"}, Names{"nextSequence", "next_sequence"}});
    // When present, events must be an array, so a null is refused here; has_more below is likewise
    // refused when null.
    if (m[0] != nullptr && !m[0]->is_array()) undecodable();
    head_sequence = opt_u64(m[1]);
    if (m[2] != nullptr) {
      if (!m[2]->is_bool()) undecodable();
      has_more = m[2]->as_bool();
    }
    next_sequence = opt_u64(m[3]);
    for (const Value& entry : *list_or_empty(m[0])) {
      const auto e = members<2>(entry, {Names{"envelope"}, Names{"sequenced_at", "sequencedAt"}});
      // Each entry must have a non-null envelope.
      if (e[0] == nullptr || e[0]->is_null()) undecodable();
      const auto v = members<17>(
          *e[0], {Names{"event_id"}, Names{"entity_type"}, Names{"entity_id"}, Names{"event_type"},
                  Names{"command_id", "commandId"}, Names{"payload"}, Names{"payload_plain_hash"},
                  Names{"payload_hash"}, Names{"agent_signature"},
                  Names{"agent_signature_scheme", "agentSignatureScheme"},
                  Names{"agent_signature_bundle", "agentSignatureBundle"},
                  Names{"source_agent_id", "sourceAgentId"}, Names{"agent_key_id", "agentKeyId"},
                  Names{"base_version", "baseVersion"}, Names{"kernel"}, Names{"created_at"},
                  Names{"sequence_number"}});
      Pulled item;
      SyncEvent& event = item.event;
      const auto id = base::Uuid::parse(req_string(v[0]));
      if (!id) undecodable();
      event.id = *id;
      event.entity_type = req_string(v[1]);
      event.entity_id = req_string(v[2]);
      event.event_type = req_string(v[3]);
      event.command_id = opt_string(v[4]);
      if (v[5] != nullptr) event.payload = v[5]->normalized();
      item.plain_hash = opt_string(v[6]);
      item.hash = opt_string(v[7]);
      event.signature = opt_string(v[8]);
      event.agent_signature_scheme = opt_i32(v[9]);
      if (!absent(v[10])) event.agent_signature_bundle = v[10]->normalized();
      event.source_agent_id = opt_string(v[11]);
      event.agent_key_id = opt_u32(v[12]);
      event.base_version = opt_u64(v[13]);
      if (!absent(v[14])) {
        KernelMetadata kernel = decode_kernel(*v[14]);
        // A kernel object with neither part decodes to nothing and is dropped.
        if (kernel.policy || kernel.budget) event.kernel = std::move(kernel);
      }
      item.created_at = opt_string(v[15]);
      item.sequence = opt_u64(v[16]);
      item.sequenced_at = opt_string(e[1]);
      pulled.push_back(std::move(item));
    }
    return 0;
  });

  PullPage page;
  page.events.reserve(pulled.size());
  for (Pulled& item : pulled) {
    // Every event needs a non-zero sequence, and at least one of created_at or sequenced_at.
    if (!item.sequence) throw SyncError::transport("sequencer event was missing sequence_number");
    if (*item.sequence == 0) throw SyncError::transport("sequencer event had sequence_number=0");
    if (!item.created_at && !item.sequenced_at) {
      throw SyncError::transport("sequencer event was missing created_at and sequenced_at");
    }
    // created_at is preferred over sequenced_at.
    const std::string& text = item.created_at ? *item.created_at : *item.sequenced_at;
    SyncEvent& event = item.event;
    try {
      event.timestamp = base::parse_rfc3339(text);
    } catch (const base::TimeParseError& e) {
      throw SyncError::transport("sequencer event had an invalid timestamp `" + text +
                                 "`: " + e.what());
    }
    event.sequence = *item.sequence;
    event.sequence_authority = SequenceAuthority::kCanonicalRemote;
    // Prefers payload_plain_hash, then payload_hash; only when both are missing is the hash
    // computed from the payload.
    event.hash = item.plain_hash ? *item.plain_hash
                                 : (item.hash ? *item.hash : event_payload_hash_hex(event.payload));
    // Only events past `from` raise highest_sequence. Example: from 10 with events 9, 11, 13 gives
    // 13; from 20 gives none.
    if (event.sequence > from &&
        (!page.highest_sequence || event.sequence > *page.highest_sequence)) {
      page.highest_sequence = event.sequence;
    }
    page.events.push_back(std::move(event));
  }
  // Prefers head_sequence, then the highest new sequence, then `from`.
  page.remote_head = head_sequence.value_or(page.highest_sequence.value_or(from));
  page.has_more = has_more;
  // A cursor is set only when more remains: next_sequence, else the highest new sequence. has_more
  // with neither leaves next_cursor empty.
  if (has_more && (next_sequence || page.highest_sequence)) {
    page.next_cursor = next_sequence ? next_sequence : page.highest_sequence;
  }
  return page;
}

}  // namespace veltrane::sync
