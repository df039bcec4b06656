/*
 * Checks the SyncError factories against a table of expected kinds and display texts, walking the
 * rows in one loop. It then checks the bare text accessor and the two numbers that outbox_full
 * keeps.
 */
#include <gtest/gtest.h>

#include <string>

#include "sync/sync_error.h"

namespace veltrane::sync {
namespace {

TEST(SyncError, DisplayTexts) {
  // Each row pairs a built error with the kind and the exact what() string it must give. The empty
  // record_not_found argument shows that the text ends right after its prefix.
  const struct {
    SyncError error;
    SyncErrorKind kind;
    std::string text;
  } cases[] = {
      {SyncError::outbox_full(10000, 10000), SyncErrorKind::kOutboxFull,
       "outbox full: capacity 10000, current 10000"},
      {SyncError::buffer_full(5), SyncErrorKind::kBufferFull, "buffer full: capacity 5"},
      {SyncError::transport("x"), SyncErrorKind::kTransport, "transport error: x"},
      {SyncError::trust("x"), SyncErrorKind::kTrust, "trust error: x"},
      {SyncError::entity_conflict("a/b", "1", "d"), SyncErrorKind::kEntityConflict,
       "conflict on entity a/b/1: d"},
      {SyncError::not_initialized(), SyncErrorKind::kNotInitialized, "sync engine not initialized"},
      {SyncError::record_not_found(""), SyncErrorKind::kRecordNotFound, "not found: "},
      {SyncError::serialization("m"), SyncErrorKind::kSerialization, "serialization error: m"},
      {SyncError::storage("m"), SyncErrorKind::kStorage, "storage error: m"},
      {SyncError::invalid_config("agent_id must not be empty"), SyncErrorKind::kInvalidConfig,
       "invalid config: agent_id must not be empty"},
      {SyncError::duplicate_event_id("id"), SyncErrorKind::kDuplicateEventId,
       "duplicate event id: id"},
      {SyncError::invalid_event("m"), SyncErrorKind::kInvalidEvent, "invalid event: m"},
      {SyncError::sequence_out_of_range(7, 5), SyncErrorKind::kSequenceOutOfRange,
       "sequence 7 is out of range (head: 5)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.what(), c.text);
    // Streaming the expected text labels which row failed when only the kind differs.
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
  }
  // text() gives the bare argument, without the "invalid config: " prefix that what() adds.
  EXPECT_EQ(SyncError::invalid_config("t").text(), "t");
  // The unequal arguments 3 and 2 pin first_number to capacity and second_number to current, the
  // same order as in the outbox text.
  const SyncError full = SyncError::outbox_full(3, 2);
  EXPECT_EQ(full.first_number(), 3u);
  EXPECT_EQ(full.second_number(), 2u);
}

}  // namespace
}  // namespace veltrane::sync
