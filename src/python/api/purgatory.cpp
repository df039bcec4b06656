/*
 * Exposes the purgatory staging area as a Python class. Orders from outside channels are ingested
 * there, their lines are mapped to products, and the orders are then posted out. Each method
 * parses its arguments into core inputs first. get, list, post and delete then require the
 * purgatory feature on the backend and call its repository, while ingest and map_line hand the
 * backend to the embedded facade. is_supported lets callers test for the feature without
 * triggering a refusal.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/purgatory.h"
#include "embedded/facade/b2b.h"
#include "python/api/b2b.h"
#include "python/binding/frame.h"
#include "python/inputs/integrations.h"
#include "python/records/b2b.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// The optional domain these calls are tied to.
constexpr auto kFeature = db::Feature::kPurgatory;

// Order IDs are read under the name "purgatory_order"; line IDs use "purgatory_line_item".
base::Uuid order_id(const std::string& text) {
  return parse_uuid_arg(text, "purgatory_order");
}

// Only reports on the feature; unlike require, it does not throw when the feature is missing.
bool is_supported(const Purgatory& api) {
  return api.store().backend().supports(kFeature);
}

PurgatoryOrder ingest(const Purgatory& api, std::string external_order_id,
                      std::vector<IngestLineItemInput> items, std::optional<std::string> channel_id,
                      std::optional<std::string> external_status,
                      std::optional<std::string> metadata) {
  core::IngestPurgatoryOrder input;
  // Metadata is parsed before the items, so malformed JSON is refused before any line is read.
  if (metadata) input.metadata = parse_json_arg(*metadata, "metadata");
  // Items are taken by value, so each external SKU can be moved out instead of copied.
  input.items.reserve(items.size());
  for (IngestLineItemInput& item : items) {
    core::IngestPurgatoryLine line;
    // Each quantity is an exact decimal string. The first bad quantity or product ID stops the
    // ingest before anything is sent to the store.
    line.quantity = parse_decimal_arg(item.quantity, "quantity");
    // A line may have no product ID and carry only its external SKU.
    line.product_id = parse_optional_uuid_arg(item.product_id, "product_id");
    line.external_sku = std::move(item.external_sku);
    input.items.push_back(std::move(line));
  }
  input.channel_id = parse_optional_uuid_arg(channel_id, "channel_id");
  input.external_order_id = std::move(external_order_id);
  input.external_status = std::move(external_status);
  // The facade receives the backend and the moved input; this function makes no feature check
  // itself.
  return purgatory_order_to_py(embedded::purgatory_ingest(api.store().backend(), std::move(input)));
}

std::optional<PurgatoryOrder> get(const Purgatory& api, std::string id) {
  const base::Uuid key = order_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  // The ID is parsed before the feature check, so a malformed ID is reported even when the feature
  // is not supported.
  backend.require(kFeature);
  return optional_to_py<PurgatoryOrder>(backend.purgatory().get(key), &purgatory_order_to_py);
}

std::vector<PurgatoryOrder> list(const Purgatory& api, std::optional<std::string> channel_id,
                                 std::optional<bool> is_posted, std::optional<std::uint32_t> limit,
                                 std::optional<std::uint32_t> offset) {
  // Fields in aggregate order: channel, posted flag, limit, offset. The channel is parsed before
  // the feature check.
  const core::PurgatoryOrderFilter filter{parse_optional_uuid_arg(channel_id, "channel_id"),
                                          is_posted, limit, offset};
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return each_to_py<PurgatoryOrder>(backend.purgatory().list(filter), &purgatory_order_to_py);
}

PurgatoryOrder map_line(const Purgatory& api, std::string id, std::string line_id,
                        std::optional<std::string> product_id, std::optional<bool> ignore_item,
                        std::optional<bool> non_physical) {
  const base::Uuid key = order_id(id);
  const base::Uuid line_key = parse_uuid_arg(line_id, "purgatory_line_item");
  // All three stay optional, so one call can set a product, toggle a flag, or do both.
  core::MapPurgatoryLine input{parse_optional_uuid_arg(product_id, "product_id"), ignore_item,
                               non_physical};
  return purgatory_order_to_py(
      embedded::purgatory_map_line(api.store().backend(), key, line_key, std::move(input)));
}

PurgatoryOrder post(const Purgatory& api, std::string id) {
  const base::Uuid key = order_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return purgatory_order_to_py(backend.purgatory().post(key));
}

void delete_order(const Purgatory& api, std::string id) {
  const base::Uuid key = order_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // Nothing is returned, so the Python call yields None.
  backend.purgatory().delete_order(key);
}

// is_supported is given no failure words.
constexpr MethodDef kPurgatoryMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the purgatory backend is available on this engine build.">(),
    api_method<&ingest,
               "ingest($self, external_order_id, items, channel_id=None, external_status=None, "
               "metadata=None)\n--\n\n"
               "Ingest an external order into purgatory.",
               "ingest purgatory order">(),
    api_method<&get, "get($self, id)\n--\n\nGet a purgatory order by ID.", "get purgatory order">(),
    api_method<&list,
               "list($self, channel_id=None, is_posted=None, limit=None, offset=None)\n--\n\n"
               "List purgatory orders.",
               "list purgatory orders">(),
    api_method<&map_line,
               "map_line($self, id, line_id, product_id=None, ignore_item=None, "
               "non_physical=None)\n--\n\n"
               "Map a staged line to a product and/or toggle its flags.",
               "map purgatory line">(),
    api_method<&post, "post($self, id)\n--\n\nPost the order out of purgatory.",
               "post purgatory order">(),
    api_method<&delete_order, "delete($self, id)\n--\n\nDelete a purgatory order.",
               "delete purgatory order">(),
};

}  // namespace

constinit ClassDef Purgatory::py_class = module_made_class<Purgatory>(
    "Purgatory",
    "Purgatory (order ingestion staging) operations. Quantities are exchanged as\n"
    "exact decimal strings, metadata as JSON strings, timestamps as RFC3339.",
    kPurgatoryMethods);

}  // namespace veltrane::python
