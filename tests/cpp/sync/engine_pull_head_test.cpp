/*
 * Tests SyncEngine's pull and refresh_remote_head against a ScriptedTransport whose queues are
 * filled in the order the engine will ask for pages and heads. The pull tests check how pulled
 * events displace outbox entries, how each pull takes one page and moves the head, the cursor and
 * the bounded buffer, where pagination errors arise, and that a failed write undoes the whole
 * pull. The head tests cover manifest verification, the signer trust modes, unsigned heads, and
 * which verified manifests are kept. Most tests open their own engine from config() and then check
 * state, outbox, buffer or the exact error text.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_fixtures.h"
#include "sync/engine.h"
#include "test_support.h"

namespace veltrane::sync {
namespace {

using testing::config;
using testing::event;
using testing::id;
using testing::remote_event;
using testing::ScratchDir;
using testing::ScriptedTransport;
using testing::signed_manifest;
using testing::Signer;
using testing::sync_error_text;

// Keeps the order, so comparisons also check which event comes first.
std::vector<base::Uuid> ids_of(const std::vector<SyncEvent>& events) {
  std::vector<base::Uuid> out;
  for (const SyncEvent& e : events) out.push_back(e.id);
  return out;
}

// Arguments map positionally onto PullPage: events, head, has_more, next, highest.
PullPage page(std::vector<SyncEvent> events, std::uint64_t head, bool more = false,
              std::optional<std::uint64_t> next = std::nullopt,
              std::optional<std::uint64_t> highest = std::nullopt) {
  return PullPage{std::move(events), head, more, next, highest};
}

TEST(SyncPull, PulledEventWinsOverTheNewestLocalChangeOfItsEntity) {
  auto engine = SyncEngine::open(config());
  // Events 1 and 2 touch order 7; event 3 touches entity "70" and event 4 entity type "orders",
  // near misses that must not count as the same entity.
  engine->outbox().append(event(1, "7"));
  engine->outbox().append(event(2, "7"));
  engine->outbox().append(event(3, "70"));
  SyncEvent other_type = event(4, "7");
  other_type.entity_type = "orders";
  engine->outbox().append(other_type);
  ScriptedTransport transport;
  transport.pages.push_back(page({remote_event(20, 11, "7"), remote_event(21, 12, "7")}, 12));
  const PullResult result = engine->pull(transport, 10);
  // Both pulled events are on order 7, yet only event 2, the newest local change there, is
  // dropped; event 1 and the near misses stay.
  EXPECT_EQ(ids_of(engine->outbox().events()), (std::vector<base::Uuid>{id(1), id(3), id(4)}));
  EXPECT_EQ(engine->state().pending_count, 3u);
  EXPECT_EQ(result.events.size(), 2u);
  EXPECT_EQ(engine->buffered_events().size(), 2u);
}

TEST(SyncPull, TheSequencersCopyOfAWaitingEventSettlesThatEvent) {
  auto engine = SyncEngine::open(config());
  engine->outbox().append(event(1, "7"));
  engine->outbox().append(event(2, "7"));  // a newer, unsent change on the same entity
  ScriptedTransport transport;
  // Same id as local event 1, so event 1 is the one removed, while event 2, newer on the same
  // entity, survives.
  transport.pages.push_back(page({remote_event(1, 11, "7")}, 11));
  engine->pull(transport, 10);
  EXPECT_EQ(ids_of(engine->outbox().events()), std::vector<base::Uuid>{id(2)});
}

TEST(SyncPull, CursorHeadAndBufferRules) {
  SyncConfig c = config();
  c.buffer_capacity = 3;
  c.batch_size = 1;
  auto engine = SyncEngine::open(c);
  engine->mutable_state().remote_head = 40;
  engine->mutable_state().remote_cursor = 20;
  ScriptedTransport transport;
  // This page reports more but gives no next cursor, so next_cursor falls back to its highest
  // sequence, 12.
  transport.pages.push_back(page({remote_event(1, 11), remote_event(2, 12)}, 12, true, {}, 12));
  transport.pages.push_back(page({remote_event(3, 13), remote_event(4, 14)}, 14, false, 30, 14));
  transport.pages.push_back(page({}, 5, false));
  // Each pull takes exactly one page, and the limit sent is batch_size, here 1.
  PullResult first = engine->pull(transport, 10);
  EXPECT_EQ(transport.pulls.front(), (std::pair<std::uint64_t, std::uint64_t>{10, 1}));
  EXPECT_EQ(first.next_cursor, 12u);
  EXPECT_EQ(engine->state().remote_head, 12u);    // a page may lower the head
  EXPECT_EQ(engine->state().remote_cursor, 20u);  // the cursor never goes down
  const PullResult second = engine->pull(transport, 12);
  // Page two reports no more pages, so its next cursor of 30 is not passed on.
  EXPECT_FALSE(second.next_cursor);
  // The ring dropped the oldest event and still lists oldest first.
  EXPECT_EQ(ids_of(engine->buffered_events()), (std::vector<base::Uuid>{id(2), id(3), id(4)}));
  // drain_buffer returns the same oldest-first list and empties the buffer, as the second drain
  // shows.
  EXPECT_EQ(ids_of(engine->drain_buffer()), (std::vector<base::Uuid>{id(2), id(3), id(4)}));
  EXPECT_TRUE(engine->drain_buffer().empty());
  engine->pull(transport, 14);
  // The empty page still sets the head, lowering it from 14 to 5.
  EXPECT_EQ(engine->state().remote_head, 5u);
  EXPECT_TRUE(engine->state().last_pull);
}

TEST(SyncPull, AHugeBufferCapacityIsALimitNotAReservation) {
  SyncConfig c = config();
  // A buffer reserving 2^62 slots up front could not be allocated; this passes only if storage
  // grows with the events actually held.
  c.buffer_capacity = std::uint64_t{1} << 62;
  auto engine = SyncEngine::open(c);
  ScriptedTransport transport;
  transport.pages.push_back(page({remote_event(1, 11), remote_event(2, 12)}, 12));
  engine->pull(transport, 10);
  EXPECT_EQ(engine->buffered_events().size(), 2u);
}

TEST(SyncPull, PaginationFailuresComeAfterThePageWasTaken) {
  auto engine = SyncEngine::open(config());
  ScriptedTransport transport;
  // Next cursor 10 does not advance past since=10, yet the page's event is buffered and the cursor
  // moved to 11 before the error.
  transport.pages.push_back(page({remote_event(1, 11)}, 11, true, 10, 11));
  // has_more with neither a next cursor nor a highest sequence leaves no cursor to continue from.
  transport.pages.push_back(page({}, 11, true));
  EXPECT_EQ(sync_error_text([&] { engine->pull(transport, 10); }, SyncErrorKind::kTransport),
            "transport error: pull pagination cursor did not advance (since=10, next_cursor=10)");
  EXPECT_EQ(engine->buffered_events().size(), 1u);
  EXPECT_EQ(engine->state().remote_cursor, 11u);
  EXPECT_EQ(sync_error_text([&] { engine->pull(transport, 11); }, SyncErrorKind::kTransport),
            "transport error: pull pagination stalled: has_more=true but no advancing cursor "
            "available");
}

TEST(SyncPull, OutboxWriteFailureLeavesOutboxBufferAndStateAsTheyWere) {
  ScratchDir dir;
  SyncConfig c = config();
  c.outbox_path = dir.path("outbox.json");
  auto engine = SyncEngine::open(c);
  engine->outbox().append(event(1, "7"));
  // A non-empty directory at outbox.tmp makes saving the outbox fail once the pulled event
  // displaces event 1.
  std::filesystem::create_directories(dir.path("outbox.tmp/x"));
  ScriptedTransport transport;
  transport.pages.push_back(page({remote_event(5, 11, "7")}, 11));
  EXPECT_THROW(engine->pull(transport, 10), SyncError);
  // Event 1 is still there, nothing was buffered and the head stayed 0, so the failed save undid
  // the whole pull.
  EXPECT_EQ(engine->outbox().size(), 1u);
  EXPECT_EQ(engine->buffered_events().size(), 0u);
  EXPECT_EQ(engine->state().remote_head, 0u);
}

struct HeadFixture {
  Signer signer;
  SyncConfig c = config();
  ScriptedTransport transport;

  // Only this signer's key is trusted, so in the tests below only a spoiled field can fail a
  // manifest.
  HeadFixture() { c.commitment_trust.trusted_signer_public_keys = {signer.public_key_hex()}; }
};

TEST(SyncHead, VerifiedManifestRecordsTheHeadAndStaleHeadsChangeNothing) {
  HeadFixture f;
  auto engine = SyncEngine::open(f.c);
  const CommitmentManifest manifest = signed_manifest(f.signer, "c1", 10);
  f.transport.heads.push_back(testing::head_with(manifest));
  RemoteHead stale = testing::head_with(signed_manifest(f.signer, "c0", 9));
  stale.commitment_manifest->signature = std::string(128, '0');  // never looked at
  f.transport.heads.push_back(stale);
  // Carries no state root and no commitment id, so no manifest is needed.
  RemoteHead bare;
  bare.remote_head = 11;
  f.transport.heads.push_back(bare);

  const RemoteHeadResult result = engine->refresh_remote_head(f.transport);
  EXPECT_EQ(result.remote_head, 10u);
  EXPECT_EQ(result.last_commitment_id, "c1");
  ASSERT_TRUE(result.commitment_manifest);
  EXPECT_EQ(*result.commitment_manifest, manifest);
  EXPECT_EQ(engine->manifests().size(), 1u);

  // Head 9 is below the recorded 10, so the stale head is dropped without its zeroed signature
  // being checked.
  EXPECT_EQ(engine->refresh_remote_head(f.transport).last_commitment_id, "c1");
  const RemoteHeadResult cleared = engine->refresh_remote_head(f.transport);
  // The bare head moves forward and, carrying no root or id, clears both.
  EXPECT_EQ(cleared.remote_head, 11u);
  EXPECT_FALSE(cleared.state_root);
  EXPECT_FALSE(cleared.last_commitment_id);
}

TEST(SyncHead, AnEqualHeadKeepsWhatItDoesNotCarryAndIsStillWritten) {
  ScratchDir dir;
  SyncConfig c = config();
  c.state_path = dir.path("state.json");
  // Lets a head without a manifest be recorded, as this one carries none.
  c.commitment_trust.require_manifest = false;
  auto engine = SyncEngine::open(c);
  engine->mutable_state().remote_head = 5;
  engine->mutable_state().remote_state_root = "r1";
  engine->mutable_state().last_commitment_id = "c1";
  ScriptedTransport transport;
  RemoteHead same;
  same.remote_head = 5;
  transport.heads.push_back(same);
  // Same head 5 with nothing else: root and id are kept, and the state file is still rewritten
  // with them.
  const RemoteHeadResult result = engine->refresh_remote_head(transport);
  EXPECT_EQ(result.state_root, "r1");
  EXPECT_EQ(result.last_commitment_id, "c1");
  EXPECT_NE(testing::read_file(*c.state_path).find("\"remote_state_root\": \"r1\""),
            std::string::npos);
}

TEST(SyncHead, ManifestVerificationFailures) {
  HeadFixture f;
  const std::string key = f.signer.public_key_hex();
  struct Case {
    // Each case changes one field of a correctly signed head and names the exact error expected.
    std::function<void(RemoteHead&)> spoil;
    std::string text;
  };
  const std::string prefix = "trust error: remote commitment manifest `c1` failed verification: ";
  const Case cases[] = {
      {[](RemoteHead& h) { h.commitment_manifest->signature_scheme = "Ed25519"; },
       prefix + "unsupported commitment signature scheme `Ed25519`"},
      {[](RemoteHead& h) { h.commitment_manifest->signer_public_key.reset(); },
       prefix + "commitment manifest `c1` is missing signer_public_key"},
      {[](RemoteHead& h) { h.commitment_manifest->signature.reset(); },
       prefix + "commitment manifest `c1` is missing signature"},
      {[](RemoteHead& h) { h.commitment_manifest->state_root = std::string(62, 'a'); },
       prefix + "invalid hex in `state_root` for commitment `c1`"},
      {[](RemoteHead& h) {
         // Uppercase 0X on the manifest's key is refused, unlike the lowercase 0x accepted in
         // PrefixedKeysVerifyLikePlainOnes.
         h.commitment_manifest->signer_public_key =
             "0X" + *h.commitment_manifest->signer_public_key;
       },
       prefix + "invalid hex in `signer_public_key` for commitment `c1`"},
      {[](RemoteHead& h) { h.commitment_manifest->signature->pop_back(); },
       prefix + "invalid hex in `signature` for commitment `c1`"},
      {[](RemoteHead& h) {
         std::string& s = *h.commitment_manifest->signature;
         s[10] = s[10] == '0' ? '1' : '0';  // one bit flipped
       },
       prefix + "signature verification failed for commitment `c1`"},
      {[](RemoteHead& h) { h.state_root = std::string(64, 'A'); },
       prefix + "remote state root mismatch for commitment `c1`: expected `" +
           std::string(64, 'A') + "`, got `" + std::string(64, 'a') + "`"},
      {[](RemoteHead& h) { h.last_commitment_id = "c2"; },
       prefix + "remote commitment id mismatch: expected `c2`, got `c1`"},
      {[](RemoteHead& h) { h.remote_head = 9; },
       prefix + "remote head mismatch for commitment `c1`: expected 9, got 10"},
  };
  // Every case gets a fresh engine but shares the transport; each case pushes one head and the
  // refresh consumes it.
  for (const Case& c : cases) {
    auto engine = SyncEngine::open(f.c);
    RemoteHead head = testing::head_with(signed_manifest(f.signer, "c1", 10));
    c.spoil(head);
    f.transport.heads.push_back(head);
    EXPECT_EQ(
        sync_error_text([&] { engine->refresh_remote_head(f.transport); }, SyncErrorKind::kTrust),
        c.text);
    // A refused manifest leaves neither a head nor a kept manifest.
    EXPECT_EQ(engine->state().remote_head, 0u);
    EXPECT_TRUE(engine->manifests().empty());
  }
}

TEST(SyncHead, PrefixedKeysVerifyLikePlainOnes) {
  HeadFixture f;
  // A trusted key in the configuration may carry an uppercase 0X prefix.
  f.c.commitment_trust.trusted_signer_public_keys = {"0X" + f.signer.public_key_hex()};
  auto engine = SyncEngine::open(f.c);
  RemoteHead head = testing::head_with(signed_manifest(f.signer, "c1", 10));
  // Neither the key nor the signature is part of the signed digest, so adding 0x changes only
  // their text.
  head.commitment_manifest->signer_public_key = "0x" + *head.commitment_manifest->signer_public_key;
  head.commitment_manifest->signature = "0x" + *head.commitment_manifest->signature;
  f.transport.heads.push_back(head);
  EXPECT_EQ(engine->refresh_remote_head(f.transport).remote_head, 10u);
}

TEST(SyncHead, TrustModes) {
  Signer first, second;
  const std::string p = "trust error: commitment manifest `c1`";
  // Takes the config by value, so each call opens a new engine while c keeps accumulating the
  // settings below.
  const auto refuse = [](SyncConfig c, const CommitmentManifest& m) {
    auto engine = SyncEngine::open(std::move(c));
    ScriptedTransport transport;
    transport.heads.push_back(testing::head_with(m));
    return sync_error_text([&] { engine->refresh_remote_head(transport); }, SyncErrorKind::kTrust);
  };
  SyncConfig c = config();
  // With no keys pinned, the default policy refuses, since the manifest would vouch for itself.
  EXPECT_EQ(refuse(c, signed_manifest(first, "c1", 10)),
            p + " rejected: no commitment signer keys are pinned, and the default trust policy "
                "fails closed because the manifest supplies its own public key; pin the sequencer "
                "key with `SyncConfig::with_trusted_commitment_signer_public_key(..)`, or "
                "explicitly opt into `with_commitment_trust_on_first_use()` or "
                "`with_allow_any_commitment_signer()`");
  c.commitment_trust.trusted_signer_public_keys = {second.public_key_hex()};
  EXPECT_EQ(refuse(c, signed_manifest(first, "c1", 10)),
            p + " public key is not in the trusted key allowlist");
  // Any key now passes, but the signer id must still be in trusted_signer_ids.
  c.commitment_trust.signer_trust = SignerTrustMode::kAllowAnySigner;
  c.commitment_trust.trusted_signer_ids = {"seq-2"};
  EXPECT_EQ(refuse(c, signed_manifest(first, "c1", 10)),
            p + " signer `seq-1` is not in the trusted signer allowlist");

  // Trust on first use: the first signer is pinned; a new key or a second signer is refused.
  SyncConfig tofu = config();
  tofu.commitment_trust.signer_trust = SignerTrustMode::kTrustOnFirstUse;
  // The listed key of second passes under any signer id, as c2 under seq-1 and c3 under seq-9
  // show.
  tofu.commitment_trust.trusted_signer_public_keys = {second.public_key_hex()};
  auto engine = SyncEngine::open(tofu);
  ScriptedTransport transport;
  transport.heads.push_back(testing::head_with(signed_manifest(first, "c1", 10)));
  transport.heads.push_back(
      testing::head_with(signed_manifest(second, "c2", 11, testing::kRoot, "seq-1")));
  transport.heads.push_back(
      testing::head_with(signed_manifest(second, "c3", 12, testing::kRoot, "seq-9")));
  // The first manifest uses an unlisted key under seq-1, so that key becomes seq-1's first-use
  // pin.
  engine->refresh_remote_head(transport);
  EXPECT_EQ(engine->tofu_signer_pins().at("seq-1"), first.public_key_hex());
  engine->refresh_remote_head(transport);  // a listed key passes whatever is pinned
  engine->refresh_remote_head(transport);
  Signer third;
  // Signer seq-1 again, with a key neither listed nor pinned: refused as a rotation.
  transport.heads.push_back(testing::head_with(signed_manifest(third, "c4", 13)));
  EXPECT_EQ(sync_error_text([&] { engine->refresh_remote_head(transport); }, SyncErrorKind::kTrust),
            "trust error: commitment manifest `c4` signer `seq-1` presented a key that differs "
            "from the key pinned on first use; refusing signer key rotation \xE2\x80\x94 pin the "
            "new key explicitly with `SyncConfig::with_trusted_commitment_signer_public_key(..)` "
            "if the rotation is legitimate");
  // A new signer id with an unlisted key is refused because a first-use pin already exists.
  transport.heads.push_back(
      testing::head_with(signed_manifest(third, "c4", 13, testing::kRoot, "seq-3")));
  EXPECT_EQ(sync_error_text([&] { engine->refresh_remote_head(transport); }, SyncErrorKind::kTrust),
            "trust error: commitment manifest `c4` signer `seq-3` is unknown and a first-use "
            "signer key is already pinned; pin additional keys explicitly with "
            "`SyncConfig::with_trusted_commitment_signer_public_key(..)`");
}

TEST(SyncHead, FailedStateWriteRollsBackThePin) {
  ScratchDir dir;
  Signer signer;
  SyncConfig c = config();
  c.state_path = dir.path("state.json");
  c.commitment_trust.signer_trust = SignerTrustMode::kTrustOnFirstUse;
  auto engine = SyncEngine::open(c);
  // The non-empty state.tmp directory makes the state write fail after the manifest would have
  // pinned its key.
  std::filesystem::create_directories(dir.path("state.tmp/x"));
  ScriptedTransport transport;
  transport.heads.push_back(testing::head_with(signed_manifest(signer, "c1", 10)));
  EXPECT_THROW(engine->refresh_remote_head(transport), SyncError);
  // The pin, the manifest and the head are all undone with the failed write.
  EXPECT_TRUE(engine->tofu_signer_pins().empty());
  EXPECT_TRUE(engine->manifests().empty());
  EXPECT_EQ(engine->state().remote_head, 0u);
}

TEST(SyncHead, UnsignedMetadataFailsClosedOrWarnsWhenAllowed) {
  RemoteHead unsigned_head;
  unsigned_head.remote_head = 7;
  unsigned_head.state_root = "r1";
  SyncConfig c = config();
  auto strict = SyncEngine::open(c);
  ScriptedTransport transport;
  transport.heads.push_back(unsigned_head);
  // By default a head carrying a state_root without a manifest is refused.
  EXPECT_EQ(sync_error_text([&] { strict->refresh_remote_head(transport); }, SyncErrorKind::kTrust),
            "trust error: remote head 7 included commitment metadata (state_root / commitment id) "
            "but no signed manifest; the default trust policy fails closed because an unsigned "
            "state root has no authenticity. Configure the sequencer to publish a signed "
            "manifest, or explicitly opt out with "
            "`SyncConfig::with_unauthenticated_remote_head_allowed()` in a trusted environment");
  c.commitment_trust.require_manifest = false;
  auto lenient = SyncEngine::open(c);
  transport.heads.push_back(unsigned_head);
  ::testing::internal::CaptureStderr();
  const RemoteHeadResult result = lenient->refresh_remote_head(transport);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "WARN veltrane_sync: recording UNAUTHENTICATED remote head 7 (state_root / commitment "
            "id with no signed manifest); commitment-signer pinning is bypassed for this head "
            "because `with_unauthenticated_remote_head_allowed()` is set\n");
  // After the warning, the unsigned root is recorded as given.
  EXPECT_EQ(result.state_root, "r1");
}

TEST(SyncHead, ManifestsKeepOnePerCommitmentAndTheNewest) {
  HeadFixture f;
  // At most three verified manifests are kept.
  f.c.confirmation_capacity = 3;
  auto engine = SyncEngine::open(f.c);
  // (commitment, head) as each manifest arrives; a commitment seen again moves to the newest end.
  using Kept = std::vector<std::pair<std::string, std::uint64_t>>;
  const auto kept = [&] {
    Kept out;
    for (const VerifiedCommitmentManifest& m : engine->manifests()) {
      out.emplace_back(m.commitment_id, m.remote_head);
    }
    return out;
  };
  const auto arrive = [&](const std::string& commitment, std::uint64_t head) {
    f.transport.heads.push_back(testing::head_with(signed_manifest(f.signer, commitment, head)));
    engine->refresh_remote_head(f.transport);
  };
  arrive("c1", 10);
  // The same commitment arriving twice still leaves a single entry.
  arrive("c1", 10);
  EXPECT_EQ(kept(), (Kept{{"c1", 10}}));
  arrive("c2", 11);
  // c1 again with head 12 replaces its old entry and moves to the newest end.
  arrive("c1", 12);
  EXPECT_EQ(kept(), (Kept{{"c2", 11}, {"c1", 12}}));
  arrive("c3", 13);
  arrive("c2", 14);
  // c2 at 14 likewise moves behind c1 and c3.
  EXPECT_EQ(kept(), (Kept{{"c1", 12}, {"c3", 13}, {"c2", 14}}));
  // Full: a new commitment pushes out the oldest.
  arrive("c4", 15);
  // c4 is new while three are kept, so the oldest, c1 at 12, is pushed out.
  EXPECT_EQ(kept(), (Kept{{"c3", 13}, {"c2", 14}, {"c4", 15}}));
}

}  // namespace
}  // namespace veltrane::sync
