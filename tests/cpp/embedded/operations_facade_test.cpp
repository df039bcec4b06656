/*
 * Checks the fraud-assessment and embedding-index facade calls against an in-memory store. The
 * fraud call stores and returns the repository's assessment. The indexing calls build text from a
 * record, send it to a fake embeddings endpoint, and store the vector it returns. The fixture
 * builds a fresh embedding service on each call, and text() reads one value back with raw SQL.
 */
#include <gtest/gtest.h>

#include <memory>

#include "base/uuid.h"
#include "db/repos/embeddings.h"
#include "db/repos/fraud.h"
#include "embedded/commerce_inner.h"
#include "embedded/facade/operations.h"
#include "fakes/fake_embeddings.h"
#include "shared_test_support.h"

namespace veltrane::embedded {
namespace {

using veltrane::testing::error_text;
using veltrane::testing::FakeEmbeddings;

class OperationsFacade : public ::testing::Test {
 protected:
  std::shared_ptr<CommerceInner> store_ = CommerceInner::open(":memory:");
  const db::DatabaseBackend& backend_ = store_->backend();
  FakeEmbeddings fake_;

  // Each call builds a new service aimed at the fake's URL with the key "k".
  db::VectorSearchService service() {
    db::EmbeddingServiceSettings settings;
    settings.endpoint = fake_.url();
    return db::create_embedding_service(&*store_->vector_db(), "k", settings);
  }
  std::string text(const std::string& sql) {
    auto conn = db::get_pooled_connection(backend_.database());
    auto st = conn->prepare(sql);
    if (!st.step()) return "<none>";
    return std::string(st.column_text(0));
  }
};

TEST_F(OperationsFacade, FraudAssessmentPassesTheRepositoryResultThrough) {
  core::CreateFraudAssessment in;
  in.order_id = base::Uuid::new_v4();
  in.signals = {{core::FraudSignalType::kProxyVpn, 0.9, "vpn"}};
  auto a = fraud_create_assessment(backend_, in);
  // A single proxy/VPN signal of 0.9 produces a review decision, and the same 0.9 is stored as the
  // risk score.
  EXPECT_EQ(a.decision, core::FraudDecision::kReview);
  EXPECT_EQ(backend_.fraud().get_assessment(in.order_id)->risk_score, 0.9);
  // A second assessment for the same order breaks the unique order_id constraint and is reported
  // as a Conflict.
  EXPECT_EQ(error_text([&] { fraud_create_assessment(backend_, in); }),
            "Conflict: UNIQUE constraint failed: fraud_assessments.order_id");
}

TEST_F(OperationsFacade, IndexingEmbedsTheRecordTextAndReplacesTheVector) {
  core::Product mug;
  mug.id = base::Uuid::new_v4();
  mug.name = "Mug";
  mug.slug = "mug";
  // The fake answers only for the exact text the facade builds, two spaces included.
  fake_.set("Mug  mug", {1.0f, -2.0f});
  index_product_embedding(service(), mug);
  // The vector is stored as little-endian 32-bit floats: 1.0f is 0000803F and -2.0f is 000000C0.
  EXPECT_EQ(text("SELECT hex(embedding) FROM product_embeddings"), "0000803F000000C0");
  fake_.set("Mug  mug", {3.0f});
  index_product_embedding(service(), mug);
  // Indexing again replaces the stored vector rather than adding a second one; 3.0f is 00004040.
  EXPECT_EQ(text("SELECT hex(embedding) FROM product_embeddings"), "00004040");
  EXPECT_EQ(text("SELECT entity_id || ' ' || model FROM embedding_metadata"),
            mug.id.to_string() + " text-embedding-3-small");

  core::Customer ann;
  ann.id = base::Uuid::new_v4();
  ann.first_name = "Ann";
  ann.last_name = "Lee";
  ann.email = "ann@x.test";
  fake_.answer_without_vectors();
  // When the response carries no vectors, indexing throws and no customer embedding row is
  // written.
  EXPECT_EQ(error_text([&] { index_customer_embedding(service(), ann); }),
            "External service error: OpenAI response missing embeddings");
  EXPECT_EQ(text("SELECT COUNT(*) FROM customer_embeddings"), "0");
  const auto inputs = fake_.inputs();
  // Three requests went out: two for the product and one for the customer.
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0], std::vector<std::string>{"Mug  mug"});
  EXPECT_EQ(inputs[2], std::vector<std::string>{"Ann Lee ann@x.test"});
}

}  // namespace
}  // namespace veltrane::embedded
