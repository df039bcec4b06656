/*
 * Exposes topology snapshot operations to Python as the TopologySnapshots class. Each function
 * receives the bound API object and turns the Python-side strings and integers into core inputs.
 * It then checks that the backend supports the topology-snapshots feature and calls the backend's
 * snapshot repository. The returned records are converted back into Python records. The method
 * table binds each function to its Python signature and docstring, and py_class registers the
 * table under the module.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/topology_snapshots.h"
#include "python/api/operations.h"
#include "python/binding/frame.h"
#include "python/records/operations.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// The one feature flag for this class: is_supported only reports it, while every other method
// requires it before touching the repository.
constexpr auto kFeature = db::Feature::kTopologySnapshots;

// Every id argument goes through here, so parse errors always name "topology_snapshot".
base::Uuid snapshot_id(const std::string& text) {
  return parse_uuid_arg(text, "topology_snapshot");
}

// Answers with a boolean instead of raising, so callers can probe the backend before calling any
// other method.
bool is_supported(const TopologySnapshots& api) {
  return api.store().backend().supports(kFeature);
}

// The figures keep their 64 bits in the signed storage members; reading them back restores the
// unsigned figure.
TopologySnapshot capture(const TopologySnapshots& api, std::uint64_t channels_total,
                         std::uint64_t channels_active, std::uint64_t warehouses_total,
                         std::uint64_t products_total, std::uint64_t open_orders,
                         std::optional<std::string> signals) {
  // A None signals leaves the field unset. JSON text is parsed before the feature check, so
  // malformed JSON is reported even on a backend without the feature.
  core::CaptureTopologySnapshot input;
  if (signals) input.signals = parse_json_arg(*signals, "signals");
  // In the signed members a figure of 2^63 reads as INT64_MIN.
  input.channels_total = static_cast<std::int64_t>(channels_total);
  input.channels_active = static_cast<std::int64_t>(channels_active);
  input.warehouses_total = static_cast<std::int64_t>(warehouses_total);
  input.products_total = static_cast<std::int64_t>(products_total);
  input.open_orders = static_cast<std::int64_t>(open_orders);
  const db::DatabaseBackend& backend = api.store().backend();
  // The repository is reached only after require returns; an unsupported backend stops the call
  // here with nothing stored.
  backend.require(kFeature);
  return topology_snapshot_to_py(backend.topology_snapshots().capture(input));
}

std::optional<TopologySnapshot> get(const TopologySnapshots& api, std::string id) {
  const base::Uuid key = snapshot_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // The repository's optional result is converted only when a record is present; an empty result
  // stays empty.
  return optional_to_py<TopologySnapshot>(backend.topology_snapshots().get(key),
                                          &topology_snapshot_to_py);
}

// Takes no arguments, and gives an empty result when no snapshot has been captured yet.
std::optional<TopologySnapshot> latest(const TopologySnapshots& api) {
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return optional_to_py<TopologySnapshot>(backend.topology_snapshots().latest(),
                                          &topology_snapshot_to_py);
}

std::vector<TopologySnapshot> list(const TopologySnapshots& api, std::optional<std::string> health,
                                   std::optional<std::uint32_t> limit,
                                   std::optional<std::uint32_t> offset) {
  core::TopologySnapshotFilter filter;
  if (health) {
    // Unknown health text raises with the "Invalid health grade: " prefix, before the feature
    // check runs.
    filter.health = parse_enum_text<core::HealthGrade>(*health, "Invalid health grade: ");
  }
  // Limit and offset pass through unchanged; None leaves the bound to the repository.
  filter.limit = limit;
  filter.offset = offset;
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return each_to_py<TopologySnapshot>(backend.topology_snapshots().list(filter),
                                      &topology_snapshot_to_py);
}

void delete_snapshot(const TopologySnapshots& api, std::string id) {
  const base::Uuid key = snapshot_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // Returns nothing to Python; any failure surfaces only as a raised error from the repository.
  backend.topology_snapshots().delete_snapshot(key);
}

// The docstring text before "\n--\n\n" is the Python signature. The third string is a label that
// is_supported does not carry.
constexpr MethodDef kTopologySnapshotMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the topology-snapshots backend is available on this engine build.">(),
    api_method<&capture,
               "capture($self, channels_total, channels_active, warehouses_total, "
               "products_total, open_orders, signals=None)\n--\n\n"
               "Capture a new snapshot; health is derived from the supplied metrics.\n\n"
               "`signals` is an optional JSON string of free-form diagnostics.",
               "capture topology snapshot">(),
    api_method<&get, "get($self, id)\n--\n\nGet a snapshot by ID.", "get topology snapshot">(),
    api_method<&latest, "latest($self)\n--\n\nMost recent snapshot, if any.",
               "get latest topology snapshot">(),
    api_method<&list,
               "list($self, health=None, limit=None, offset=None)\n--\n\n"
               "List snapshots, newest first, with optional health filtering.",
               "list topology snapshots">(),
    api_method<&delete_snapshot, "delete($self, id)\n--\n\nDelete a snapshot.",
               "delete topology snapshot">(),
};

}  // namespace

// Built at constant initialization from the method table, so the class exists before any module
// code runs.
constinit ClassDef TopologySnapshots::py_class = module_made_class<TopologySnapshots>(
    "TopologySnapshots",
    "Operational topology snapshot operations. Counts cross as integers,\nsignals as a JSON "
    "string, enums as snake_case strings.",
    kTopologySnapshotMethods);

}  // namespace veltrane::python
