/*
 * Exposes embedding-based search, indexing, statistics and clearing to Python as the VectorSearch
 * class. Each method takes the store lock only long enough to read records and build a
 * VectorSearchService from the store's vector database, the API's key and any service settings.
 * The lock is released before the embedding work starts. Searches and indexing then also release
 * the interpreter lock and run inside an exit fence, and their results become Python records
 * afterwards. Stats and clearing run with the interpreter lock held. Domain errors (CommerceError)
 * are rethrown as RuntimeFailure under a per-operation prefix.
 */
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/exit_fence.h"
#include "core/enums/vector_search.h"
#include "core/errors.h"
#include "db/repos/customers.h"
#include "db/repos/embeddings.h"
#include "db/repos/hybrid_search.h"
#include "db/repos/products.h"
#include "embedded/facade/operations.h"
#include "python/api/operations.h"
#include "python/binding/errors.h"
#include "python/binding/frame.h"
#include "python/binding/interpreter_lock.h"
#include "python/binding/signal_watch.h"
#include "python/records/operations.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Texts sent to the embeddings service per request. For example, 250 records go out as batches
// 0–99, 100–199 and 200–249.
constexpr std::size_t kBatchSize = 100;

// The message is the prefix followed by the error text, for example "Search failed: " plus what().
[[noreturn]] void fail(std::string_view prefix, const core::CommerceError& error) {
  throw RuntimeFailure(std::string(prefix) + error.what());
}

// Runs `work`, reporting a domain failure under `prefix`.
template <class Work>
auto reported(std::string_view prefix, Work&& work) {
  // Only CommerceError is rewrapped; every other exception passes through unchanged.
  try {
    return work();
  } catch (const core::CommerceError& error) {
    fail(prefix, error);
  }
}

// Work that waits on the embeddings service, run without the interpreter lock so that the
// host's other threads go on meanwhile; it touches nothing of Python, and the results become
// Python objects after the lock is taken back. It runs inside the exit fence: nothing stops it
// as the interpreter shuts down, and it hashes, sends requests and ranks vectors.
template <class Work>
auto without_interpreter(std::string_view prefix, Work&& work) {
  // The requests are waits for the service: a signal's handler runs while they wait.
  watch_signals();
  // Signals are watched before the lock is given up. The guards are destroyed in reverse order, so
  // the fence is left before the interpreter lock is taken back.
  InterpreterUnlocked unlocked(InterpreterUnlocked::Stretch::kWaitsForOthers);
  base::ExitFenced fenced;
  // The rewrap to RuntimeFailure happens while both guards are still in place.
  return reported(prefix, std::forward<Work>(work));
}

// The store lock, taken only for the record reads and the making of the service; the requests
// to the embeddings service run after it is released.
StoreLock lock_store(const VectorSearch& api) {
  // The poison flag is checked only once the mutex is held, so no record read runs against a store
  // marked as failed.
  StoreLock lock = lock_waiting_freely(api.store().mutex());
  if (api.store().lock_poisoned()) {
    throw RuntimeFailure("Lock error: poisoned lock: another task failed inside");
  }
  return lock;
}

db::VectorSearchService make_service(const VectorSearch& api) {
  const auto& database = api.store().vector_db();
  // When the store has no vector database, a null handle is passed to the factory.
  const db::SqliteDatabase* handle = database ? &*database : nullptr;
  return reported("Vector init failed: ", [&] {
    // Custom settings select the three-argument factory; otherwise the default overload is used
    // with the same handle and key.
    if (api.service_settings) {
      return db::create_embedding_service(handle, api.openai_api_key, *api.service_settings);
    }
    return db::create_embedding_service(handle, api.openai_api_key);
  });
}

// Matching is exact and case-sensitive. Singular and plural forms are both accepted, but
// "Products" is rejected with an ArgumentError naming the text.
core::SearchEntityType entity_kind(const std::string& text) {
  if (text == "product" || text == "products") return core::SearchEntityType::kProduct;
  if (text == "customer" || text == "customers") return core::SearchEntityType::kCustomer;
  if (text == "order" || text == "orders") return core::SearchEntityType::kOrder;
  if (text == "inventory" || text == "inventory_item" || text == "inventory_items") {
    return core::SearchEntityType::kInventoryItem;
  }
  throw ArgumentError("Unknown entity type: " + text);
}

std::string embedding_text(const core::Product& product) {
  // Fields are joined with single spaces, so an empty description leaves two adjacent spaces, for
  // example "Mug  mug-blue".
  return product.name + " " + product.description + " " + product.slug;
}

std::string embedding_text(const core::Customer& customer) {
  return customer.first_name + " " + customer.last_name + " " + customer.email;
}

// Embeds the records a batch at a time and stores each vector; a batch that fails leaves the
// batches before it stored.
template <class Record>
std::uint64_t index_in_batches(const db::VectorSearchService& service, db::EmbeddedEntity kind,
                               const std::vector<Record>& records) {
  // Counts only records whose embedding was paired and stored, not all records given.
  std::uint64_t indexed = 0;
  for (std::size_t start = 0; start < records.size(); start += kBatchSize) {
    const std::size_t end = std::min(records.size(), start + kBatchSize);
    std::vector<std::string> texts;
    texts.reserve(end - start);
    // Each batch's texts are built fresh, in record order, so position i in the batch is record
    // start + i.
    for (std::size_t i = start; i < end; ++i) texts.push_back(embedding_text(records[i]));
    // A failing batch raises "Indexing failed: " and ends the loop, and the count reached so far
    // is lost with it.
    reported("Indexing failed: ", [&] {
      const std::vector<db::EmbeddingResult> results = service.embeddings->embed_texts(texts);
      // Results are matched to records by position. If the service returns fewer results than
      // texts, the trailing records of that batch are neither stored nor counted.
      const std::size_t paired = std::min(texts.size(), results.size());
      indexed += paired;
      for (std::size_t i = 0; i < paired; ++i) {
        // Keyed by the record id's string form, and stored with the vector, its text hash and the
        // service's current model name.
        db::upsert_entity_embedding(service, kind, records[start + i].id.to_string(),
                                    results[i].embedding, results[i].text_hash,
                                    service.embeddings->model());
      }
    });
  }
  return indexed;
}

std::vector<ProductSearchResult> search_products(const VectorSearch& api, std::string query,
                                                 std::optional<std::uint64_t> limit) {
  // Held in an optional so the service can be built inside the locked block and still be used
  // after the lock is released at the closing brace.
  std::optional<db::VectorSearchService> service;
  {
    auto lock = lock_store(api);
    service = make_service(api);
  }
  std::vector<db::ProductSearchHit> hits = without_interpreter("Search failed: ", [&] {
    // The default limit is 10 when the caller passes None.
    return db::hybrid_search_products(*service, query, limit.value_or(10));
  });
  std::vector<ProductSearchResult> results;
  results.reserve(hits.size());
  for (db::ProductSearchHit& hit : hits) {
    // Strings are moved out of the hits, which are not read again.
    results.push_back(ProductSearchResult{hit.product.id, std::move(hit.product.name),
                                          std::move(hit.product.description), hit.distance,
                                          hit.score});
  }
  return results;
}

std::vector<CustomerSearchResult> search_customers(const VectorSearch& api, std::string query,
                                                   std::optional<std::uint64_t> limit) {
  std::optional<db::VectorSearchService> service;
  {
    auto lock = lock_store(api);
    service = make_service(api);
  }
  std::vector<db::CustomerSearchHit> hits = without_interpreter("Search failed: ", [&] {
    return db::hybrid_search_customers(*service, query, limit.value_or(10));
  });
  std::vector<CustomerSearchResult> results;
  results.reserve(hits.size());
  for (db::CustomerSearchHit& hit : hits) {
    core::Customer& c = hit.customer;
    // The display name is first and last name joined by a single space.
    results.push_back(CustomerSearchResult{c.id, c.first_name + " " + c.last_name,
                                           std::move(c.email), hit.distance, hit.score});
  }
  return results;
}

void index_product(const VectorSearch& api, std::string product_id) {
  // The parse error carries an empty name here.
  const base::Uuid id = parse_uuid_arg(product_id, "", UuidFault::kOmitted);
  std::optional<core::Product> product;
  std::optional<db::VectorSearchService> service;
  {
    auto lock = lock_store(api);
    // The lookup runs under the store lock. A missing product raises ArgumentError before any
    // service is built or request sent.
    product = reported("Failed to get product: ",
                       [&] { return api.store().backend().products().get(id); });
    if (!product) throw ArgumentError("Product not found");
    service = make_service(api);
  }
  // The product read under the lock is embedded here with both locks released.
  without_interpreter("Indexing failed: ",
                      [&] { embedded::index_product_embedding(*service, *product); });
}

void index_customer(const VectorSearch& api, std::string customer_id) {
  const base::Uuid id = parse_uuid_arg(customer_id, "", UuidFault::kOmitted);
  std::optional<core::Customer> customer;
  std::optional<db::VectorSearchService> service;
  {
    auto lock = lock_store(api);
    // The same order as index_product: read, existence check, then build the service.
    customer = reported("Failed to get customer: ",
                        [&] { return api.store().backend().customers().get(id); });
    if (!customer) throw ArgumentError("Customer not found");
    service = make_service(api);
  }
  without_interpreter("Indexing failed: ",
                      [&] { embedded::index_customer_embedding(*service, *customer); });
}

// One page of the product list (at most 500, by name), not the whole catalogue.
std::uint64_t index_all_products(const VectorSearch& api) {
  std::vector<core::Product> products;
  std::optional<db::VectorSearchService> service;
  {
    auto lock = lock_store(api);
    // Passing an empty filter leaves paging to the repository's defaults, which the comment above
    // describes.
    products = reported("Failed to list products: ",
                        [&] { return api.store().backend().products().list({}); });
    service = make_service(api);
  }
  // The same lock release and fence as without_interpreter, written out in place. index_in_batches
  // rewraps its own errors, so no outer prefix is added.
  watch_signals();
  InterpreterUnlocked unlocked(InterpreterUnlocked::Stretch::kWaitsForOthers);
  base::ExitFenced fenced;
  // Returns the number of products embedded and stored, which can fall short of the number listed.
  return index_in_batches(*service, db::EmbeddedEntity::kProduct, products);
}

// One page of the customer list (at most 500, newest first).
std::uint64_t index_all_customers(const VectorSearch& api) {
  std::vector<core::Customer> customers;
  std::optional<db::VectorSearchService> service;
  {
    auto lock = lock_store(api);
    customers = reported("Failed to list customers: ",
                         [&] { return api.store().backend().customers().list({}); });
    service = make_service(api);
  }
  watch_signals();
  InterpreterUnlocked unlocked(InterpreterUnlocked::Stretch::kWaitsForOthers);
  base::ExitFenced fenced;
  // Same shape as index_all_products, over the customer list.
  return index_in_batches(*service, db::EmbeddedEntity::kCustomer, customers);
}

EmbeddingStats stats(const VectorSearch& api) {
  std::optional<db::VectorSearchService> service;
  {
    auto lock = lock_store(api);
    service = make_service(api);
  }
  // Unlike searches and indexing, collecting stats keeps the interpreter lock for the whole call.
  db::EmbeddingStats s =
      reported("Stats failed: ", [&] { return db::collect_embedding_stats(*service); });
  return EmbeddingStats{s.product_count,   s.customer_count, s.order_count,
                        s.inventory_count, s.total_count,    std::move(s.model),
                        s.dimensions == 0 ? static_cast<std::uint32_t>(db::kEmbeddingDimensions)
                                          : s.dimensions};
}

std::int64_t clear(const VectorSearch& api, std::string entity_type) {
  // The entity name is checked before the store lock is taken, so an unknown type fails without
  // touching the store.
  const core::SearchEntityType kind = entity_kind(entity_type);
  std::optional<db::VectorSearchService> service;
  {
    auto lock = lock_store(api);
    service = make_service(api);
  }
  // Clearing runs with the interpreter lock held and returns the repository's count of removed
  // embeddings.
  return reported("Clear failed: ", [&] { return db::clear_entity_embeddings(*service, kind); });
}

std::int64_t clear_all(const VectorSearch& api) {
  std::optional<db::VectorSearchService> service;
  {
    auto lock = lock_store(api);
    service = make_service(api);
  }
  return reported("Clear failed: ", [&] {
    std::int64_t cleared = 0;
    // The four kinds are cleared in a fixed order. A failure partway leaves the earlier kinds
    // cleared, and their total is lost in the raised "Clear failed: " error.
    for (auto kind : {core::SearchEntityType::kProduct, core::SearchEntityType::kCustomer,
                      core::SearchEntityType::kOrder, core::SearchEntityType::kInventoryItem}) {
      cleared += db::clear_entity_embeddings(*service, kind);
    }
    return cleared;
  });
}

// These entries use unlocked_method and carry no label string, unlike the api_method tables in the
// other bindings.
constexpr MethodDef kVectorSearchMethods[] = {
    unlocked_method<&search_products,
                    "search_products($self, query, limit=None)\n--\n\n"
                    "Search products using natural language query.\n\nArgs:\n"
                    "    query: Natural language search query (e.g., \"wireless bluetooth "
                    "headphones\")\n"
                    "    limit: Maximum number of results to return (default: 10)\n\n"
                    "Returns:\n    List of ProductSearchResult sorted by relevance">(),
    unlocked_method<&search_customers,
                    "search_customers($self, query, limit=None)\n--\n\n"
                    "Search customers using natural language query.\n\nArgs:\n"
                    "    query: Natural language search query (e.g., \"enterprise customers in "
                    "tech\")\n"
                    "    limit: Maximum number of results to return (default: 10)\n\n"
                    "Returns:\n    List of CustomerSearchResult sorted by relevance">(),
    unlocked_method<&index_product,
                    "index_product($self, product_id)\n--\n\n"
                    "Index a product for vector search.\n\nArgs:\n"
                    "    product_id: UUID of the product to index">(),
    unlocked_method<&index_customer,
                    "index_customer($self, customer_id)\n--\n\n"
                    "Index a customer for vector search.\n\nArgs:\n"
                    "    customer_id: UUID of the customer to index">(),
    unlocked_method<&index_all_products,
                    "index_all_products($self)\n--\n\n"
                    "Index all products for vector search.\n\nReturns:\n"
                    "    Number of products indexed">(),
    unlocked_method<&index_all_customers,
                    "index_all_customers($self)\n--\n\n"
                    "Index all customers for vector search.\n\nReturns:\n"
                    "    Number of customers indexed">(),
    unlocked_method<&stats, "stats($self)\n--\n\nGet embedding statistics.\n\nReturns:\n"
                            "    EmbeddingStats with counts by entity type">(),
    unlocked_method<&clear,
                    "clear($self, entity_type)\n--\n\n"
                    "Clear all embeddings for a specific entity type.\n\nArgs:\n"
                    "    entity_type: One of \"products\", \"customers\", \"orders\", "
                    "\"inventory\"\n\nReturns:\n    Number of embeddings cleared">(),
    unlocked_method<&clear_all, "clear_all($self)\n--\n\nClear all embeddings.\n\nReturns:\n"
                                "    Total number of embeddings cleared">(),
};

}  // namespace

// Registers VectorSearch with the module, built from the table above at constant initialization.
constinit ClassDef VectorSearch::py_class = module_made_class<VectorSearch>(
    "VectorSearch",
    "Vector search API for semantic similarity search.\n\nUses OpenAI text-embedding-3-small for "
    "generating embeddings.",
    kVectorSearchMethods);

}  // namespace veltrane::python
