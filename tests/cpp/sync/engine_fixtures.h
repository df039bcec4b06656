// Fixtures for the sync engine's tests: events, configurations, a scratch directory, a scripted
// transport and an Ed25519 signer for commitment manifests.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/hash.h"
#include "base/hex.h"
#include "base/time.h"
#include "sync/config.h"
#include "sync/engine.h"
#include "sync/sync_error.h"
#include "sync/transport.h"

namespace veltrane::sync::testing {

// Ids differ only in their last byte, so id(n) equals id(m) exactly when n equals m, and a test
// can rebuild an expected id from the same small number.
inline base::Uuid id(std::uint8_t n) {
  base::Uuid::Bytes bytes{};
  bytes[15] = n;
  bytes[6] = 0x40;
  return base::Uuid(bytes);
}

// Offsets count seconds from a fixed base, so at(3) is three seconds after at(0); the optional
// returned by from_unix is dereferenced directly.
inline base::Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return *base::Timestamp::from_unix(1'714'564'800 + seconds, nanos);  // 2024-05-01T12:00:00Z
}

// Every varying field comes from n: event(3) gets payload 3, hash "h3" and timestamp at(3), so a
// larger n is also a later event; entity_type is always "order".
inline SyncEvent event(std::uint8_t n, std::string entity_id = "7",
                       std::optional<std::string> command = std::nullopt) {
  SyncEvent e;
  e.id = id(n);
  e.event_type = "order.updated";
  e.entity_type = "order";
  e.entity_id = std::move(entity_id);
  e.payload = base::json::Value(static_cast<std::uint64_t>(n));
  e.hash = "h" + std::to_string(n);
  e.signature = "sig";
  e.command_id = std::move(command);
  e.timestamp = at(n);
  return e;
}

// Same fields as event(n), plus the sequence and the kCanonicalRemote authority that the tests
// give to events served by a pull.
inline SyncEvent remote_event(std::uint8_t n, std::uint64_t sequence, std::string entity_id = "7") {
  SyncEvent e = event(n, std::move(entity_id));
  e.sequence = sequence;
  e.sequence_authority = SequenceAuthority::kCanonicalRemote;
  return e;
}

// No outbox or state path is set; tests that need files set them on the returned copy.
inline SyncConfig config() {
  SyncConfig c;
  c.agent_id = "agent";
  c.tenant_id = "t1";
  c.store_id = "s1";
  c.buffer_capacity = 100;
  c.batch_size = 10;
  c.outbox_capacity = 100;
  return c;
}

// A directory of its own under the system's temporary directory, removed afterwards.
class ScratchDir {
 public:
  // mkdtemp replaces the trailing XXXXXX inside pattern's buffer and creates the directory; path_
  // copies the resulting text.
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sync-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  // Owner permissions are restored first so remove_all can enter and delete entries even if a test
  // took them away; errors are collected in ignored rather than thrown, keeping the destructor
  // from throwing.
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  // Only joins text; nothing is created on disk.
  std::string path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Parent directories are created first, so a path inside a new subdirectory works.
inline void write_file(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Answers from queues the test fills; records what the engine sent. A request the test did not
// script fails the test, naming the request, and is answered with a transport error, so that
// the engine's own handling of that error cannot hide it.
class ScriptedTransport final : public SyncTransport {
 public:
  // Each scripted reply is a function of the batch, so a test can inspect what was sent or vary
  // its answer; answer() queues a fixed result.
  std::deque<std::function<PushResult(const std::vector<SyncEvent>&)>> pushes;
  std::deque<PullPage> pages;
  std::deque<RemoteHead> heads;
  // One entry per push, in order, scripted or not.
  std::vector<std::vector<SyncEvent>> sent;
  // Each request is recorded before its page is taken, so a test can check the cursor and limit
  // the engine asked for.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pulls;  // from, limit

  std::string debug_string() const override { return "ScriptedTransport"; }
  PushResult push(const std::vector<SyncEvent>& batch) override {
    // Recorded before the queue check, so even an unscripted push shows up in sent.
    sent.push_back(batch);
    if (pushes.empty()) {
      unscripted("a push of " + std::to_string(batch.size()) +
                 (batch.size() == 1 ? " event" : " events"));
    }
    // Reached only with a non-empty queue, since unscripted never returns.
    auto next = std::move(pushes.front());
    pushes.pop_front();
    return next(batch);
  }
  PullPage pull_page(std::uint64_t from, std::uint64_t limit) override {
    pulls.emplace_back(from, limit);
    if (pages.empty()) {
      unscripted("a pull from " + std::to_string(from) + " of at most " + std::to_string(limit));
    }
    PullPage page = std::move(pages.front());
    pages.pop_front();
    return page;
  }
  // Head requests are not recorded; each call takes the next scripted head in order.
  RemoteHead head() override {
    if (heads.empty()) unscripted("a head request");
    RemoteHead head = std::move(heads.front());
    heads.pop_front();
    return head;
  }

  // The lambda captures its own copy of result, so the caller's value need not outlive the call.
  void answer(PushResult result) {
    pushes.push_back([result](const std::vector<SyncEvent>&) { return result; });
  }

 private:
  // ADD_FAILURE marks the test failed without stopping it, so the failure stands even if the
  // engine catches the thrown transport error.
  [[noreturn]] static void unscripted(const std::string& request) {
    ADD_FAILURE() << "the engine sent " << request << " that the test did not script";
    throw SyncError::transport("unscripted request to the scripted transport");
  }
};

// An Ed25519 key pair of OpenSSL's making, for manifests the sequencer would sign.
class Signer {
 public:
  // Each Signer generates its own key pair, so separate Signers hold different keys, as the
  // trust-mode tests rely on.
  Signer() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
  }
  ~Signer() { EVP_PKEY_free(key_); }
  // Copying is deleted because the destructor frees key_; two copies would free it twice.
  Signer(const Signer&) = delete;
  Signer& operator=(const Signer&) = delete;

  // An Ed25519 public key is 32 raw bytes, giving 64 hex characters.
  std::string public_key_hex() const {
    std::uint8_t raw[32];
    std::size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_, raw, &size);
    return base::hex_encode(std::span<const std::uint8_t>(raw, size));
  }

  std::string sign_hex(const base::Sha256Digest& message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // With no digest given, the one-shot EVP_DigestSign signs the 32 digest bytes themselves as
    // the message, giving a 64-byte signature, 128 hex characters.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    std::uint8_t signature[64];
    std::size_t size = sizeof signature;
    EVP_DigestSign(ctx, signature, &size, message.data(), message.size());
    EVP_MD_CTX_free(ctx);
    return base::hex_encode(std::span<const std::uint8_t>(signature, size));
  }

 private:
  EVP_PKEY* key_ = nullptr;
};

// The digest a sequencer signs for a commitment, built here from its published definition.
inline base::Sha256Digest commitment_digest(const CommitmentManifest& m) {
  // Writes v as 8 bytes, most significant first: the loop fills index 7 down to 0 while shifting v
  // right, so 0x0102 becomes six zero bytes, then 01 and 02.
  const auto u64 = [](std::uint64_t v) {
    std::string out(8, '\0');
    for (int i = 7; i >= 0; --i, v >>= 8)
      out[static_cast<std::size_t>(i)] = static_cast<char>(v & 0xff);
    return out;
  };
  // Each text is prefixed with its byte length so neighbouring fields cannot run together: "ab"
  // then "c" hashes differently from "a" then "bc".
  const auto text = [&](const std::string& t) { return u64(t.size()) + t; };
  std::string message = "VELTRANE_COMMITMENT_MANIFEST_V1" + text(m.commitment_id);
  // A tag byte separates an absent previous id (0) from a present one (1, then the length-prefixed
  // id), so absent and empty ids hash differently.
  message += m.previous_commitment_id ? std::string(1, '\1') + text(*m.previous_commitment_id)
                                      : std::string(1, '\0');
  // The state root enters as decoded bytes without a length prefix, and the scheme written is the
  // literal "ed25519", not m.signature_scheme.
  message += base::hex_decode(m.state_root) + u64(m.remote_head) + text(m.signer_id) +
             text("ed25519") + text(m.issued_at.to_rfc3339());
  return base::sha256(message);
}

// 64 hex characters, decoding to 32 bytes; head_with copies it into the head's state_root as well.
inline const std::string kRoot(64, 'a');

// A manifest for `id` at `head`, signed by `signer`.
inline CommitmentManifest signed_manifest(const Signer& signer, const std::string& commitment,
                                          std::uint64_t head, const std::string& root = kRoot,
                                          const std::string& signer_id = "seq-1") {
  // previous_commitment_id stays empty, so the digest carries the single 0 tag byte.
  CommitmentManifest m;
  m.commitment_id = commitment;
  m.state_root = root;
  m.remote_head = head;
  m.signer_id = signer_id;
  m.signer_public_key = signer.public_key_hex();
  m.signature_scheme = "ed25519";
  m.issued_at = at(0, 5'000'000);
  // Signed last, over the fields commitment_digest reads; changing one of them afterwards, as the
  // verification tests do, makes the signature stop matching.
  m.signature = signer.sign_hex(commitment_digest(m));
  return m;
}

// Copies head, root and id from the manifest so the outer fields agree with it; tests spoil one of
// them to provoke a mismatch.
inline RemoteHead head_with(const CommitmentManifest& m) {
  RemoteHead head;
  head.remote_head = m.remote_head;
  head.state_root = m.state_root;
  head.last_commitment_id = m.commitment_id;
  head.commitment_manifest = m;
  return head;
}

}  // namespace veltrane::sync::testing
