/*
 * Sends one batch of texts to the embeddings endpoint and turns the reply into one result per
 * text. embed_texts hashes each text, writes the JSON request body, and sends it with the key in
 * the authorization header. It then checks the HTTP status, parses the reply strictly through
 * members and u32, and places each returned vector by its index. Every failure on the way becomes
 * an ExternalServiceError built by external, whose text passes through redact first, and embed_one
 * is the same call with a batch of one.
 */
#include "db/embedding_service.h"

#include <limits>
#include <optional>

#include "base/hash.h"
#include "base/http.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/lossy_utf8.h"
#include "base/redact.h"
#include "core/errors.h"

namespace veltrane::db {
namespace {

namespace json = base::json;

// Every text that leaves the client passes here: a reply or a client message that echoes the
// key, in any spelling, must not carry it further.
std::string redact(const std::string& text, const std::string& key) {
  return base::redact_secret(text, key, "[redacted]");
}

[[noreturn]] void fail(const std::string& message) {
  throw json::Error(message);
}

// The members of one object of the reply: listed keys once each, others skipped.
std::vector<const json::Value*> members(const json::Value& v,
                                        std::initializer_list<std::string_view> keys,
                                        std::string_view what) {
  // Only members named in `keys` are looked at, and the result holds their values in the order of
  // `keys`, so callers index it by position (top[0] is "data", top[1] "model", top[2] "usage"). A
  // listed key seen twice or never seen fails; any other key is ignored.
  if (!v.is_object())
    fail("invalid type: " + json::describe(v) + ", expected struct " + std::string(what));
  std::vector<const json::Value*> found(keys.size(), nullptr);
  for (const auto& m : v.as_object()) {
    std::size_t i = 0;
    for (auto key : keys) {
      if (m.key == key) {
        if (found[i]) fail("duplicate field `" + m.key + "`");
        found[i] = &m.value;
      }
      ++i;
    }
  }
  std::size_t i = 0;
  for (auto key : keys) {
    if (!found[i++]) fail("missing field `" + std::string(key) + "`");
  }
  return found;
}

// A value the reader does not hold as unsigned, or one above the 32-bit maximum, fails rather than
// being narrowed.
uint32_t u32(const json::Value& v) {
  if (!v.is_unsigned() || v.as_unsigned() > std::numeric_limits<uint32_t>::max()) {
    fail("invalid value: " + json::describe(v) + ", expected u32");
  }
  return static_cast<uint32_t>(v.as_unsigned());
}

struct Reply {
  std::vector<std::pair<uint64_t, std::vector<float>>> data;
  uint32_t total_tokens = 0;
};

Reply parse_reply(const std::string& body) {
  json::Value doc = json::parse(body);
  auto top = members(doc, {"data", "model", "usage"}, "OpenAIEmbeddingResponse");
  Reply r;
  if (!top[0]->is_array())
    fail("invalid type: " + json::describe(*top[0]) + ", expected a sequence");
  for (const auto& item : top[0]->as_array()) {
    auto m = members(item, {"embedding", "index"}, "EmbeddingData");
    if (!m[0]->is_array()) fail("invalid type: " + json::describe(*m[0]) + ", expected a sequence");
    std::vector<float> vec;
    vec.reserve(m[0]->as_array().size());
    for (const auto& x : m[0]->as_array()) {
      // Each element may be a floating-point or an integer JSON number; all are narrowed to float,
      // and anything else fails the whole reply.
      if (x.is_double())
        vec.push_back(static_cast<float>(x.as_double()));
      else if (x.is_unsigned())
        vec.push_back(static_cast<float>(x.as_unsigned()));
      else if (x.is_signed())
        vec.push_back(static_cast<float>(x.as_signed()));
      else
        fail("invalid type: " + json::describe(x) + ", expected f32");
    }
    if (!m[1]->is_unsigned()) fail("invalid type: " + json::describe(*m[1]) + ", expected usize");
    // Entries keep the reply's order together with their own index; embed_texts sorts them into
    // text order afterwards.
    r.data.emplace_back(m[1]->as_unsigned(), std::move(vec));
  }
  // The model name is only checked to be a string; its value is not kept.
  if (!top[1]->is_string())
    fail("invalid type: " + json::describe(*top[1]) + ", expected a string");
  auto usage = members(*top[2], {"prompt_tokens", "total_tokens"}, "EmbeddingUsage");
  // prompt_tokens must still be a valid u32 even though only total_tokens is used.
  u32(*usage[0]);
  r.total_tokens = u32(*usage[1]);
  return r;
}

// Every message made here is redacted before it becomes the ExternalServiceError text.
core::CommerceError external(const std::string& text, const std::string& key) {
  return core::CommerceError(core::CommerceError::ExternalServiceError{redact(text, key)});
}

}  // namespace

void EmbeddingService::check_api_key(std::string_view api_key) {
  if (base::has_control_character(api_key)) {
    throw core::CommerceError::validation_error(
        "OpenAI API key must not contain control characters (such as CR or LF)");
  }
}

EmbeddingService::EmbeddingService(std::string api_key, std::string model, uint64_t dimensions,
                                   EmbeddingServiceSettings settings)
    : api_key_(std::move(api_key)),
      model_(std::move(model)),
      dimensions_(dimensions),
      settings_(std::move(settings)) {}

std::vector<EmbeddingResult> EmbeddingService::embed_texts(
    const std::vector<std::string>& texts) const {
  std::vector<std::string> hashes;
  hashes.reserve(texts.size());
  // The hashes are taken before sending, one per text in the same order, so hashes[i] belongs to
  // texts[i].
  for (const auto& t : texts) hashes.push_back(base::sha256_hex(t));

  base::http::Request request;
  request.method = "POST";
  request.url = settings_.endpoint;
  request.ca_file = settings_.ca_file;
  request.headers = {{"authorization", "Bearer " + api_key_}, {"content-type", "application/json"}};
  {
    std::string& body = request.body;
    // The body is {"model":..., "input":[the texts in order], "dimensions":N}.
    json::Writer w(body);
    w.begin_object();
    w.key("model");
    w.string_value(model_);
    w.key("input");
    w.begin_array();
    for (const auto& t : texts) w.string_value(t);
    w.end_array();
    w.key("dimensions");
    w.unsigned_value(dimensions_);
    w.end_object();
  }
  // The head must come within its time-out and the body within one more of the same length;
  // a failure after the head arrived is a failure of reading the body.
  request.connect_timeout = settings_.head_timeout;
  // Example: with both time-outs at their 30 s defaults, the connection must come within 30 s and
  // the whole exchange within 60 s.
  request.timeout = settings_.head_timeout + settings_.body_timeout;

  base::http::Response response;
  try {
    response = base::http::send(request);
  } catch (const base::http::HttpError& e) {
    // No status means the request failed before any response head. A non-2xx status means the
    // error body could not be read. A 2xx status means the body itself failed, which is reported
    // as a parse failure.
    if (!e.status())
      throw external("OpenAI API request failed: " + std::string(e.what()), api_key_);
    const int status = *e.status();
    if (status < 200 || status > 299) {
      throw external("OpenAI API error (" + base::http::status_text(status) +
                         "); failed to read error body: " + e.what(),
                     api_key_);
    }
    throw external("Failed to parse OpenAI response: " + std::string(e.what()), api_key_);
  }

  if (response.status < 200 || response.status > 299) {
    const std::string status = base::http::status_text(response.status);
    std::string body = base::lossy_utf8(response.body);
    // A body of nothing but whitespace gets the empty-body message instead of echoing blank text.
    if (body.find_first_not_of(" \t\n\r\f\v") == std::string::npos) {
      throw external("OpenAI API error (" + status + ") with empty response body", api_key_);
    }
    throw external("OpenAI API error (" + status + "): " + body, api_key_);
  }

  Reply reply;
  try {
    reply = parse_reply(response.body);
  } catch (const json::Error& e) {
    throw external("Failed to parse OpenAI response: " + std::string(e.what()), api_key_);
  }

  // Integer division spreads the total evenly and drops the remainder: 10 tokens over 3 texts
  // gives 3 each. With no texts there is no divisor, so each result would get 0.
  const uint32_t tokens =
      texts.empty() ? 0 : reply.total_tokens / static_cast<uint32_t>(texts.size());
  // The reply may list vectors in any order; each lands in the slot of its index. An index past
  // the last text fails, and any text left without a vector fails below. With no texts, an empty
  // data list gives an empty result.
  std::vector<std::optional<EmbeddingResult>> slots(texts.size());
  for (auto& [index, vec] : reply.data) {
    if (index >= texts.size()) {
      throw external("OpenAI response index out of bounds: " + std::to_string(index), api_key_);
    }
    slots[index] = EmbeddingResult{std::move(vec), hashes[index], tokens};
  }
  std::vector<EmbeddingResult> out;
  out.reserve(slots.size());
  for (auto& slot : slots) {
    if (!slot) throw external("OpenAI response missing embeddings", api_key_);
    out.push_back(std::move(*slot));
  }
  return out;
}

EmbeddingResult EmbeddingService::embed_one(const std::string& text) const {
  auto results = embed_texts({text});
  if (results.empty())
    throw core::CommerceError(core::CommerceError::ExternalServiceError{"No embedding returned"});
  return std::move(results.front());
}

}  // namespace veltrane::db
