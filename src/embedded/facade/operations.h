// Operations-domain facade: fraud screening behind its feature check, and indexing one product
// or customer for vector search. None of them announces anything.
#pragma once

#include "core/models/customer.h"
#include "core/models/fraud.h"
#include "core/models/product.h"
#include "db/backend.h"
#include "db/repos/embeddings.h"

namespace veltrane::embedded {

core::FraudAssessment fraud_create_assessment(const db::DatabaseBackend& backend,
                                              const core::CreateFraudAssessment& input);

// Embeds "name description slug" and stores the vector; nothing is stored when the request
// fails.
void index_product_embedding(const db::VectorSearchService& service, const core::Product& product);
// Embeds "first_name last_name email" and stores the vector.
void index_customer_embedding(const db::VectorSearchService& service,
                              const core::Customer& customer);

}  // namespace veltrane::embedded
