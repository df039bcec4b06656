/*
 * Exposes production batches to Python as the ProductionBatches class: creating, reading,
 * partially updating, listing and deleting batches, and linking work orders to them. Text
 * arguments are parsed into UUIDs, timestamps and status enums before any backend call. Reads,
 * deletes and work-order changes go through checked, which calls require for the
 * production-batches feature and returns the backend. create and update instead pass the backend
 * to the embedded manufacturing facade. Every returned batch becomes a Python record through
 * production_batch_to_py.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/production_batches.h"
#include "embedded/facade/manufacturing.h"
#include "python/api/engagement.h"
#include "python/api/manufacturing.h"
#include "python/binding/frame.h"
#include "python/records/manufacturing.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Shared by is_supported and checked, so both test the same feature.
constexpr auto kFeature = db::Feature::kProductionBatches;

// Every batch ID goes through this, so get, update, delete and both work-order methods use the
// same label and the same kOmitted fault mode.
base::Uuid batch_id(const std::string& text) {
  return parse_uuid_arg(text, "production batch", UuidFault::kOmitted);
}

// None maps to an empty optional, meaning no status is set. A given text goes to enum_arg_or with
// the status error message, and this one path serves both update and list.
std::optional<core::ProductionBatchStatus> batch_status(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return enum_arg_or<core::ProductionBatchStatus>(*text, "Invalid production batch status");
}

// In list order; the first unreadable element refuses the whole list.
std::vector<base::Uuid> work_order_list(const std::vector<std::string>& texts) {
  // Reserving the input size gives one allocation when every element parses.
  std::vector<base::Uuid> ids;
  ids.reserve(texts.size());
  for (const std::string& text : texts) {
    ids.push_back(parse_uuid_arg(text, "work_order", UuidFault::kOmitted));
  }
  return ids;
}

// Bundles the feature check with fetching the backend, so no repository call here can skip
// require. The returned reference is the store's own backend.
const db::DatabaseBackend& checked(const ProductionBatches& api) {
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return backend;
}

// Uses supports instead of require, so the feature can be probed without being refused.
bool is_supported(const ProductionBatches& api) {
  return api.store().backend().supports(kFeature);
}

ProductionBatch create(const ProductionBatches& api, std::string name,
                       std::optional<std::string> vendor_id,
                       std::optional<std::vector<std::string>> work_order_ids,
                       std::optional<std::string> notes, std::optional<std::string> scheduled_start,
                       std::optional<std::string> scheduled_end) {
  core::CreateProductionBatch input;
  // Parsing runs work orders, vendor, start, end, so when several arguments are bad the earliest
  // in that order is reported. A None work-order list leaves the field at its default, while an
  // empty Python list sets it to an empty vector.
  if (work_order_ids) input.work_order_ids = work_order_list(*work_order_ids);
  input.vendor_id = parse_optional_uuid_arg(vendor_id, "vendor_id");
  input.scheduled_start = parse_optional_timestamp_arg(scheduled_start, "scheduled_start");
  input.scheduled_end = parse_optional_timestamp_arg(scheduled_end, "scheduled_end");
  input.name = std::move(name);
  input.notes = std::move(notes);
  // Creation goes through the embedded facade with the backend, not through checked and the
  // repository.
  return production_batch_to_py(embedded::production_batches_create(api.store().backend(), input));
}

std::optional<ProductionBatch> get(const ProductionBatches& api, std::string id) {
  const base::Uuid key = batch_id(id);
  return optional_to_py<ProductionBatch>(checked(api).production_batches().get(key),
                                         &production_batch_to_py);
}

ProductionBatch update(const ProductionBatches& api, std::string id,
                       std::optional<std::string> name, std::optional<std::string> vendor_id,
                       std::optional<std::string> status, std::optional<std::string> notes,
                       std::optional<std::string> scheduled_start,
                       std::optional<std::string> scheduled_end) {
  const base::Uuid key = batch_id(id);
  core::UpdateProductionBatch input;
  // Every field is optional. One not passed stays empty in UpdateProductionBatch, which gives a
  // partial update. The batch ID was parsed before any field.
  input.status = batch_status(status);
  input.vendor_id = parse_optional_uuid_arg(vendor_id, "vendor_id");
  input.scheduled_start = parse_optional_timestamp_arg(scheduled_start, "scheduled_start");
  input.scheduled_end = parse_optional_timestamp_arg(scheduled_end, "scheduled_end");
  input.name = std::move(name);
  input.notes = std::move(notes);
  // As with create, the update goes to the embedded facade rather than through checked.
  return production_batch_to_py(
      embedded::production_batches_update(api.store().backend(), key, input));
}

std::vector<ProductionBatch> list(const ProductionBatches& api, std::optional<std::string> status,
                                  std::optional<std::string> vendor_id,
                                  std::optional<std::uint32_t> limit,
                                  std::optional<std::uint32_t> offset) {
  core::ProductionBatchFilter filter;
  // Status and vendor are the only filters. limit and offset are passed through as given.
  filter.status = batch_status(status);
  filter.vendor_id = parse_optional_uuid_arg(vendor_id, "vendor_id");
  filter.limit = limit;
  filter.offset = offset;
  return each_to_py<ProductionBatch>(checked(api).production_batches().list(filter),
                                     &production_batch_to_py);
}

void delete_batch(const ProductionBatches& api, std::string id) {
  const base::Uuid key = batch_id(id);
  // Named delete_batch because delete is a C++ keyword, and the method table exposes it to Python
  // as delete. Returns nothing.
  checked(api).production_batches().delete_batch(key);
}

ProductionBatch add_work_orders(const ProductionBatches& api, std::string id,
                                std::vector<std::string> work_order_ids) {
  const base::Uuid key = batch_id(id);
  // The whole list is parsed before the repository call, so one bad ID stops the call before the
  // batch is touched.
  const std::vector<base::Uuid> ids = work_order_list(work_order_ids);
  return production_batch_to_py(checked(api).production_batches().add_work_orders(key, ids));
}

ProductionBatch remove_work_order(const ProductionBatches& api, std::string id,
                                  std::string work_order_id) {
  const base::Uuid key = batch_id(id);
  // The batch ID is parsed first, so it is the one reported when both IDs are bad.
  const base::Uuid work_order = parse_uuid_arg(work_order_id, "work_order", UuidFault::kOmitted);
  return production_batch_to_py(
      checked(api).production_batches().remove_work_order(key, work_order));
}

// Same signature-and-label layout as the other API tables. is_supported again carries no action
// label.
constexpr MethodDef kProductionBatchMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the production-batches backend is available on this engine\nbuild.">(),
    api_method<&create,
               "create($self, name, vendor_id=None, work_order_ids=None, notes=None, "
               "scheduled_start=None, scheduled_end=None)\n--\n\n"
               "Create a production batch.",
               "create production batch">(),
    api_method<&get, "get($self, id)\n--\n\nGet a production batch by ID.",
               "get production batch">(),
    api_method<&update,
               "update($self, id, name=None, vendor_id=None, status=None, notes=None, "
               "scheduled_start=None, scheduled_end=None)\n--\n\n"
               "Update a production batch (partial). `status` is planned, in_progress,\n"
               "completed, or cancelled.",
               "update production batch">(),
    api_method<&list,
               "list($self, status=None, vendor_id=None, limit=None, offset=None)\n--\n\n"
               "List production batches matching the filter.",
               "list production batches">(),
    api_method<&delete_batch, "delete($self, id)\n--\n\nDelete a production batch.",
               "delete production batch">(),
    api_method<&add_work_orders,
               "add_work_orders($self, id, work_order_ids)\n--\n\nLink work orders to a batch.",
               "add work orders">(),
    api_method<&remove_work_order,
               "remove_work_order($self, id, work_order_id)\n--\n\n"
               "Remove a work order from a batch.",
               "remove work order">(),
};

}  // namespace

constinit ClassDef ProductionBatches::py_class = module_made_class<ProductionBatches>(
    "ProductionBatches",
    "Production batch operations. Timestamps are RFC 3339 strings, enums\nsnake_case strings.",
    kProductionBatchMethods);

}  // namespace veltrane::python
