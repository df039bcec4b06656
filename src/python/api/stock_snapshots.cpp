/*
 * Exposes stock snapshots to Python as StockSnapshots. Caller-supplied lines are converted to
 * core::CaptureStockLine values and gathered into a capture request for the stock-snapshots
 * repository; stored snapshots are read back, listed or deleted by id. Every function except
 * is_supported calls backend.require for kStockSnapshots, and argument parsing comes before that
 * check, so malformed input is reported first. Core snapshots are moved into stock_snapshot_to_py
 * to build the Python records.
 */
#include "python/api/stock_snapshots.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/models/stock_snapshot.h"
#include "db/backend.h"
#include "db/repos/stock_snapshots.h"
#include "python/binding/frame.h"
#include "python/inputs/sales.h"
#include "python/records/inventory.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

constexpr auto kFeature = db::Feature::kStockSnapshots;

// Takes the input by non-const reference because sku and location are moved out of it, leaving the
// caller's line with moved-from strings; capture accepts this because it owns the vector by value.
// Fields are parsed in the order product_id, quantity_on_hand, quantity_available.
core::CaptureStockLine capture_line(CaptureStockLineInput& line) {
  core::CaptureStockLine out;
  out.product_id = parse_uuid_arg(line.product_id, "product_id", UuidFault::kOmitted);
  out.quantity_on_hand = parse_decimal_arg(line.quantity_on_hand, "quantity_on_hand");
  out.quantity_available = parse_decimal_arg(line.quantity_available, "quantity_available");
  out.sku = std::move(line.sku);
  out.location = std::move(line.location);
  return out;
}

bool is_supported(const StockSnapshots& api) {
  return api.store().backend().supports(kFeature);
}

StockSnapshot capture(const StockSnapshots& api, std::vector<CaptureStockLineInput> lines,
                      std::optional<std::string> label) {
  core::CaptureStockSnapshot request;
  // Reserving the caller's line count means the push_back loop never reallocates.
  request.lines.reserve(lines.size());
  // Line by line in the caller's order: the first unreadable line decides the error.
  for (CaptureStockLineInput& line : lines) request.lines.push_back(capture_line(line));
  request.label = std::move(label);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // The request is moved, not copied, into the repository's capture call.
  return stock_snapshot_to_py(backend.stock_snapshots().capture(std::move(request)));
}

std::optional<StockSnapshot> get(const StockSnapshots& api, std::string id) {
  const base::Uuid snapshot_id = parse_uuid_arg(id, "stock snapshot", UuidFault::kOmitted);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  auto snapshot = backend.stock_snapshots().get(snapshot_id);
  // A missing snapshot becomes an empty optional rather than an error.
  if (!snapshot) return std::nullopt;
  return stock_snapshot_to_py(std::move(*snapshot));
}

std::optional<StockSnapshot> latest(const StockSnapshots& api) {
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  auto snapshot = backend.stock_snapshots().latest();
  // With no snapshot stored, latest gives an empty optional.
  if (!snapshot) return std::nullopt;
  return stock_snapshot_to_py(std::move(*snapshot));
}

std::vector<StockSnapshot> list(const StockSnapshots& api, std::optional<std::uint32_t> limit,
                                std::optional<std::uint32_t> offset) {
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // limit and offset go through unchanged, and absent values stay absent. Each result is moved
  // into its Python record rather than copied.
  std::vector<core::StockSnapshot> snapshots = backend.stock_snapshots().list(limit, offset);
  std::vector<StockSnapshot> out;
  out.reserve(snapshots.size());
  for (core::StockSnapshot& snapshot : snapshots) {
    out.push_back(stock_snapshot_to_py(std::move(snapshot)));
  }
  return out;
}

void delete_snapshot(const StockSnapshots& api, std::string id) {
  const base::Uuid snapshot_id = parse_uuid_arg(id, "stock snapshot", UuidFault::kOmitted);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  backend.stock_snapshots().delete_snapshot(snapshot_id);
}

constexpr MethodDef kStockSnapshotMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the stock-snapshots backend is available on this engine build.">(),
    api_method<&capture,
               "capture($self, lines, label=None)\n--\n\n"
               "Capture a new snapshot; totals are computed from the supplied lines.",
               "capture stock snapshot">(),
    api_method<&get, "get($self, id)\n--\n\nGet a snapshot by ID.", "get stock snapshot">(),
    api_method<&latest, "latest($self)\n--\n\nMost recent snapshot, if any.",
               "get latest stock snapshot">(),
    api_method<&list, "list($self, limit=None, offset=None)\n--\n\nList snapshots, newest first.",
               "list stock snapshots">(),
    api_method<&delete_snapshot, "delete($self, id)\n--\n\nDelete a snapshot.",
               "delete stock snapshot">(),
};

}  // namespace

constinit ClassDef StockSnapshots::py_class = module_made_class<StockSnapshots>(
    "StockSnapshots", "Stock snapshot operations.", kStockSnapshotMethods);

}  // namespace veltrane::python
