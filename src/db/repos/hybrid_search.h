// Hybrid search over products and customers: cosine similarity against every stored vector,
// fused with the FTS5 bm25 ranking by reciprocal rank fusion (k = 60). The keyword pass only
// adds to the vector pass; a failure of the vector pass is an error, never a shorter ranking.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/models/customer.h"
#include "core/models/product.h"
#include "db/connection.h"
#include "db/repos/embeddings.h"

namespace veltrane::db {

struct ProductSearchHit {
  core::Product product;
  float distance = 0;
  float score = 0;
};

struct CustomerSearchHit {
  core::Customer customer;
  float distance = 0;
  float score = 0;
};

// Best first, at most `limit`. Throws CommerceError.
std::vector<ProductSearchHit> hybrid_search_products(const VectorSearchService& service,
                                                     const std::string& query, uint64_t limit);
std::vector<CustomerSearchHit> hybrid_search_customers(const VectorSearchService& service,
                                                       const std::string& query, uint64_t limit);

core::Customer read_search_customer_row(const Statement& row);

}  // namespace veltrane::db
