/*
 * Runs the runtime's sync bodies against an engine opened from the test config and a hand-written
 * transport or seeded dead letters. full_sync_body must throw and stop after exactly
 * kFullSyncPageLimit pulls from a sequencer that never runs out. pull_body must keep the engine's
 * next pull cursor only while the page reports more. requeue_dead_letter must refuse an id already
 * in the outbox and leave both lists unchanged, or otherwise move the letter to the outbox under a
 * new local sequence.
 */
#include "sync/runtime.h"

#include <gtest/gtest.h>

#include "engine_fixtures.h"

namespace veltrane::sync {
namespace {

using testing::config;
using testing::event;

// A sequencer that always has one more page, with an advancing cursor.
class EndlessPages final : public SyncTransport {
 public:
  // Counts pull_page calls, so a test can see how many pages a sync body asked for before it
  // stopped.
  std::uint64_t pulls = 0;

  std::string debug_string() const override { return "EndlessPages"; }
  PushResult push(const std::vector<SyncEvent>&) override { return {}; }
  RemoteHead head() override { return {}; }
  // Each page claims a remote head two past from. While cursor is set, it points the next pull one
  // past from. A caller that follows next_cursor from 0 therefore advances one step per page and
  // never reaches the head.
  PullPage pull_page(std::uint64_t from, std::uint64_t) override {
    ++pulls;
    PullPage page;
    page.remote_head = from + 2;
    page.has_more = has_more;
    page.next_cursor = cursor ? std::optional<std::uint64_t>(from + 1) : std::nullopt;
    return page;
  }
  bool has_more = true;
  bool cursor = true;
};

TEST(SyncRuntimeBodies, FullSyncStopsAfterThePageLimit) {
  auto engine = SyncEngine::open(config());
  EndlessPages transport;
  try {
    full_sync_body(*engine, transport);
    FAIL() << "a sequencer without end was followed";
  } catch (const SyncError& e) {
    EXPECT_STREQ(e.what(), "transport error: pull pagination exceeded safety limit");
  }
  // The cursor starts at 0 and moves one step per page, so stopping after kFullSyncPageLimit pages
  // leaves both the pull count and the cursor at that limit.
  EXPECT_EQ(transport.pulls, kFullSyncPageLimit);
  // Every page processed moved the cursor: the next pull goes on from there.
  EXPECT_EQ(engine->next_pull_cursor(), kFullSyncPageLimit);
}

TEST(SyncRuntimeBodies, PullKeepsTheCursorOnlyWhileThereIsMore) {
  auto engine = SyncEngine::open(config());
  EndlessPages transport;
  EXPECT_TRUE(pull_body(*engine, transport).has_more);
  // The first page came from cursor 0, so its next_cursor of 1 is kept because has_more was true.
  EXPECT_EQ(engine->next_pull_cursor(), 1u);
  transport.has_more = false;
  EXPECT_FALSE(pull_body(*engine, transport).has_more);
  EXPECT_EQ(engine->next_pull_cursor(), std::nullopt);
}

TEST(SyncRuntimeBodies, RequeueRefusesAnIdStillWaitingInTheOutbox) {
  auto engine = SyncEngine::open(config());
  engine->mutable_dead_letters().push_back(DeadLetter{event(1), PushRejection{event(1).id}, {}});
  engine->outbox().append(event(1));
  try {
    requeue_dead_letter(*engine, event(1).id);
    FAIL() << "a duplicate was requeued";
  } catch (const SyncError& e) {
    EXPECT_EQ(e.kind(), SyncErrorKind::kDuplicateEventId);
  }
  EXPECT_EQ(engine->dead_letters().size(), 1u);
  EXPECT_EQ(engine->outbox().size(), 1u);
}

TEST(SyncRuntimeBodies, RequeueWithoutFilesGivesANewSequence) {
  auto engine = SyncEngine::open(config());
  engine->outbox().append(event(2));
  engine->mutable_dead_letters().push_back(DeadLetter{event(1), PushRejection{event(1).id}, {}});
  // event(2) already took local sequence 1. The requeued event is given sequence 2, which raises
  // local_head to 2 and leaves both events pending.
  EXPECT_EQ(requeue_dead_letter(*engine, event(1).id), 2u);
  EXPECT_EQ(engine->state().local_head, 2u);
  EXPECT_EQ(engine->state().pending_count, 2u);
  EXPECT_TRUE(engine->dead_letters().empty());
}

}  // namespace
}  // namespace veltrane::sync
