/*
 * Exposes the print-station store to Python as the PrintStations class. Stations can be paired and
 * revoked, and each station has a job queue that enqueue_job fills, next_job hands out and
 * complete_job closes. Each bound function parses its text arguments into UUIDs, enums and input
 * records, takes the backend from the shared store, calls require for the print-stations feature,
 * and passes the repository result to a *_to_py converter. is_supported asks the backend with
 * supports and does not call require. The method table at the end binds each function to its
 * Python signature and docstring.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/print_stations.h"
#include "python/api/b2b.h"
#include "python/binding/frame.h"
#include "python/records/b2b.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Shared by is_supported and every require call below, so they all test the same feature.
constexpr auto kFeature = db::Feature::kPrintStations;

// Every station ID goes through this with the "print_station" label, while complete_job parses its
// job ID separately with "print_job".
base::Uuid station_id(const std::string& text) {
  return parse_uuid_arg(text, "print_station");
}

// Uses supports instead of require, so Python can probe the feature before calling the other
// methods.
bool is_supported(const PrintStations& api) {
  return api.store().backend().supports(kFeature);
}

PairStationResult pair(const PrintStations& api, std::string name,
                       std::optional<std::vector<std::string>> printers) {
  // printers starts empty, and the record receives the moved list only when Python passed one.
  core::PairPrintStation input{std::move(name), {}};
  if (printers) input.printers = std::move(*printers);
  const db::DatabaseBackend& backend = api.store().backend();
  // require runs after the input record is built, so argument conversion happens before the
  // feature check. In the ID-taking functions below, the UUID parse likewise comes first.
  backend.require(kFeature);
  return pair_station_result_to_py(backend.print_stations().pair(std::move(input)));
}

std::vector<PrintStation> list_stations(const PrintStations& api) {
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // each_to_py converts every repository record through print_station_to_py.
  return each_to_py<PrintStation>(backend.print_stations().list_stations(), &print_station_to_py);
}

std::optional<PrintStation> get_station(const PrintStations& api, std::string id) {
  const base::Uuid key = station_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // get_station returns an optional, so a missing station is not an error at this layer.
  return optional_to_py<PrintStation>(backend.print_stations().get_station(key),
                                      &print_station_to_py);
}

PrintStation revoke_station(const PrintStations& api, std::string id) {
  const base::Uuid key = station_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // Returns the station record the repository gives back after revoking, not nothing.
  return print_station_to_py(backend.print_stations().revoke_station(key));
}

PrintJob enqueue_job(const PrintStations& api, std::string station, std::string payload,
                     std::optional<std::string> printer_name,
                     std::optional<std::string> payload_kind) {
  const base::Uuid key = station_id(station);
  core::EnqueuePrintJob input;
  // Only a given payload_kind is parsed. When it is absent, the field keeps the default of
  // EnqueuePrintJob.
  if (payload_kind) {
    input.payload_kind =
        parse_enum_text<core::PrintPayloadKind>(*payload_kind, "Invalid print payload kind: ");
  }
  input.payload = std::move(payload);
  // printer_name stays optional all the way to the repository, so None is passed on rather than
  // replaced.
  input.printer_name = std::move(printer_name);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return print_job_to_py(backend.print_stations().enqueue_job(key, std::move(input)));
}

std::optional<PrintJob> next_job(const PrintStations& api, std::string station) {
  const base::Uuid key = station_id(station);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // next_job returns an optional, so a station with nothing to hand out produces no PrintJob
  // rather than an error.
  return optional_to_py<PrintJob>(backend.print_stations().next_job(key), &print_job_to_py);
}

PrintJob complete_job(const PrintStations& api, std::string job_id, bool success) {
  const base::Uuid key = parse_uuid_arg(job_id, "print_job");
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // success is forwarded as a bool, and the repository applies the printed or failed outcome.
  return print_job_to_py(backend.print_stations().complete_job(key, success));
}

std::vector<PrintJob> list_jobs(const PrintStations& api, std::string station,
                                std::optional<std::string> status,
                                std::optional<std::uint32_t> limit,
                                std::optional<std::uint32_t> offset) {
  const base::Uuid key = station_id(station);
  core::PrintJobFilter filter;
  // A missing status leaves the filter's status unset. limit and offset are copied as given, with
  // no range check here.
  if (status) {
    filter.status = parse_enum_text<core::PrintJobStatus>(*status, "Invalid print job status: ");
  }
  filter.limit = limit;
  filter.offset = offset;
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return each_to_py<PrintJob>(backend.print_stations().list_jobs(key, filter), &print_job_to_py);
}

// In each entry, the docstring text before "\n--\n\n" is the Python-visible signature, following
// CPython's __text_signature__ convention. The third argument is a short action label, which
// is_supported does not carry.
constexpr MethodDef kPrintStationsMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the print-stations backend is available on this engine build.">(),
    api_method<&pair,
               "pair($self, name, printers=None)\n--\n\n"
               "Pair a new station, returning the station and its one-time token.",
               "pair print station">(),
    api_method<&list_stations, "list_stations($self)\n--\n\nList paired stations.",
               "list print stations">(),
    api_method<&get_station, "get_station($self, id)\n--\n\nGet a station by ID.",
               "get print station">(),
    api_method<&revoke_station,
               "revoke_station($self, id)\n--\n\nRevoke a station's pairing token.",
               "revoke print station">(),
    api_method<&enqueue_job,
               "enqueue_job($self, station_id, payload, printer_name=None, "
               "payload_kind=None)\n--\n\n"
               "Enqueue a print job to a station. `payload_kind` is zpl (default) or pdf.",
               "enqueue print job">(),
    api_method<&next_job,
               "next_job($self, station_id)\n--\n\nPick up the next queued job for a station.",
               "get next print job">(),
    api_method<&complete_job,
               "complete_job($self, job_id, success)\n--\n\n"
               "Mark a job printed (success) or failed.",
               "complete print job">(),
    api_method<&list_jobs,
               "list_jobs($self, station_id, status=None, limit=None, offset=None)\n--\n\n"
               "List jobs for a station. `status` is queued, picked_up, printed or failed.",
               "list print jobs">(),
};

}  // namespace

// constinit builds the class definition during constant initialisation, so it exists before any
// module setup code reads it.
constinit ClassDef PrintStations::py_class = module_made_class<PrintStations>(
    "PrintStations",
    "Print station operations (paired agents + print job queue).\n"
    "IDs are UUID strings, timestamps RFC3339, enums snake_case strings.",
    kPrintStationsMethods);

}  // namespace veltrane::python
