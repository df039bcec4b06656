// Hybrid search over products and customers: cosine similarity against every stored vector,
// fused with the FTS5 bm25 ranking by reciprocal rank fusion (k = 60). The keyword pass only
// adds to the vector pass; a failure of the vector pass is an error, never a shorter ranking.
#pragma once

#include <cstdint>
#include <functional>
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

// How the vector pass runs, set by tests; 0 leaves the choice to the pass. `workers` is the
// number of connections ranking ranges of rows on threads of their own (by default one per core
// the process may use, at most 8, fewer for a small table); `simd_width` picks the kernel of
// that many floats per register (by default the widest the CPU runs). `after_snapshot` runs
// with the number of workers once they all hold their snapshot, before they rank;
// `reader_began` as reader `reader` (from 0) holds its snapshot, before the next one begins;
// `taking_range` on worker `worker`'s own thread as it takes a range, before it ranks it.
struct VectorPassTuning {
  uint32_t workers = 0;
  uint32_t simd_width = 0;
  std::function<void(uint32_t workers)> after_snapshot;
  std::function<void(uint32_t reader)> reader_began;
  std::function<void(uint32_t worker)> taking_range;
};
void set_vector_pass_tuning(VectorPassTuning tuning);

}  // namespace veltrane::db
