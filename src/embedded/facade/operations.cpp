/*
 * Pass-through calls for fraud assessments and for vector-search indexing. The indexing calls
 * build a text from a product's or customer's fields, embed it, and upsert the vector keyed by
 * entity kind and id text.
 */
#include "embedded/facade/operations.h"
#include "db/repos/embeddings.h"
#include "db/repos/fraud.h"

namespace veltrane::embedded {

core::FraudAssessment fraud_create_assessment(const db::DatabaseBackend& backend,
                                              const core::CreateFraudAssessment& input) {
  backend.require(db::Feature::kFraud);
  return backend.fraud().create_assessment(input);
}

void index_product_embedding(const db::VectorSearchService& service, const core::Product& product) {
  // Fields are joined by single spaces: name "Mug", description "Blue" and slug "blue-mug" give
  // "Mug Blue blue-mug", and an empty field leaves two spaces.
  const std::string text = product.name + " " + product.description + " " + product.slug;
  const db::EmbeddingResult result = service.embeddings->embed_one(text);
  db::upsert_entity_embedding(service, db::EmbeddedEntity::kProduct, product.id.to_string(),
                              result.embedding, result.text_hash, service.embeddings->model());
}

void index_customer_embedding(const db::VectorSearchService& service,
                              const core::Customer& customer) {
  const std::string text = customer.first_name + " " + customer.last_name + " " + customer.email;
  const db::EmbeddingResult result = service.embeddings->embed_one(text);
  db::upsert_entity_embedding(service, db::EmbeddedEntity::kCustomer, customer.id.to_string(),
                              result.embedding, result.text_hash, service.embeddings->model());
}

}  // namespace veltrane::embedded
