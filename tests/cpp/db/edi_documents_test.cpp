/*
 * Tests the EDI document repository against a store fixture. Documents are made through a helper
 * that fills a create request, then read back, moved between statuses, counted and filtered. The
 * fixture's clock moves only when a test advances it, so timestamps can be compared exactly with
 * clock_.now().
 */
#include "db/repos/edi_documents.h"

#include "b2b_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

class EdiDocumentTest : public StoreTest {
 protected:
  // Built on the fixture's pool and clock, so the rows it writes are what the fixture's text() and
  // exec() helpers see, and its timestamps come from clock_.
  EdiDocumentRepository repo_{db_.pool_handle(), clock_};

  core::EdiDocument make(std::string type, core::EdiDirection direction = core::EdiDirection::kInbound,
                         std::optional<std::string> partner = {}) {
    core::CreateEdiDocument in;
    in.document_type = std::move(type);
    in.direction = direction;
    in.partner = std::move(partner);
    return repo_.create(in);
  }
};

TEST_F(EdiDocumentTest, CreateStoresAPendingDocument) {
  auto d = make("850", core::EdiDirection::kOutbound);
  EXPECT_EQ(d.status, core::EdiStatus::kPending);
  EXPECT_FALSE(d.error_message);
  EXPECT_EQ(d.created_at, d.updated_at);
  // Direction is stored as lowercase text, which raw SQL reads back.
  EXPECT_EQ(text("SELECT direction FROM edi_documents"), "outbound");
  // An unknown id gives an empty result here, while update_status below treats one as an error.
  EXPECT_FALSE(repo_.get(base::Uuid::new_v4()));
}

TEST_F(EdiDocumentTest, AnErrorMessageIsClearedByTheNextStatusChange) {
  auto d = make("850");
  auto failed = repo_.update_status(d.id, core::EdiStatus::kError, "segment ISA missing");
  EXPECT_EQ(failed.error_message, "segment ISA missing");
  // Advanced so the next update's timestamp differs from the failure's and can be tied to now().
  clock_.advance_seconds(1);
  // A new status with no message clears the stored message rather than keeping it.
  auto processed = repo_.update_status(d.id, core::EdiStatus::kProcessed, std::nullopt);
  EXPECT_FALSE(processed.error_message);
  EXPECT_EQ(processed.updated_at, clock_.now());
  EXPECT_EQ(repo_.update_status(d.id, core::EdiStatus::kPending, {}).status,
            core::EdiStatus::kPending);
  EXPECT_EQ(error_text([&] { repo_.update_status(base::Uuid::new_v4(), core::EdiStatus::kSent, {}); }),
            "Record not found");
}

TEST_F(EdiDocumentTest, StatsCountByStatusAndTypeInByteOrder) {
  // With no rows the counts are empty vectors, not zero entries.
  auto empty = repo_.stats();
  EXPECT_EQ(empty.total, 0);
  EXPECT_TRUE(empty.by_status.empty());
  EXPECT_TRUE(empty.by_document_type.empty());
  make("850");
  auto sent = make("810");
  make("850");
  repo_.update_status(sent.id, core::EdiStatus::kSent, {});
  auto s = repo_.stats();
  EXPECT_EQ(s.total, 3);
  using Counts = std::vector<std::pair<std::string, int64_t>>;
  // Pairs come sorted by key bytes: '810' before '850', 'pending' before 'sent'; moving one
  // document to sent leaves two pending.
  EXPECT_EQ(s.by_document_type, (Counts{{"810", 1}, {"850", 2}}));
  EXPECT_EQ(s.by_status, (Counts{{"pending", 2}, {"sent", 1}}));
}

TEST_F(EdiDocumentTest, ListFiltersNewestFirst) {
  auto a = make("850", core::EdiDirection::kInbound, "ACME");
  clock_.advance_seconds(1);
  // Created one second later, b comes first under newest-first ordering.
  auto b = make("850", core::EdiDirection::kOutbound, "ACME");
  make("810", core::EdiDirection::kInbound, "acme");
  core::EdiDocumentFilter f;
  f.document_type = "850";
  f.partner = "ACME";
  auto both = repo_.list(f);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].id, b.id);
  f.direction = core::EdiDirection::kInbound;
  ASSERT_EQ(repo_.list(f).size(), 1u);
  EXPECT_EQ(repo_.list(f)[0].id, a.id);
  // An unknown status string breaks decoding for list(), while stats() still counts it under its
  // raw text.
  exec("UPDATE edi_documents SET status = 'lost'");
  EXPECT_NE(error_text([&] { repo_.list({}); })
                .find("Invalid veltrane_core::models::edi_document::EdiStatus for "
                      "edi_document.status: 'lost' - Matching variant not found"),
            std::string::npos);
  EXPECT_EQ(repo_.stats().by_status.size(), 1u);
}

}  // namespace
}  // namespace veltrane::db
