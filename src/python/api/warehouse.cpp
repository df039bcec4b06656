/*
 * Binds two Python classes to the warehouse repository. WarehouseApi creates and reads warehouses
 * and their locations, and CycleCounts drives a count through draft, start, recorded counts, and
 * completion or cancellation. Warehouse ids reach WarehouseApi as strings parsed by
 * logistics::parse_warehouse_number, while CycleCounts takes them as plain integers and takes
 * cycle count ids as UUID strings. Neither class requests a feature grant: most calls reach
 * backend().warehouse() directly, while location creation, count creation and recorded counts go
 * through the embedded facade. Completing a count tallies its variances inside the completion call
 * and then publishes a CycleCountCompleted event on the store's event bus.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/time.h"
#include "base/unicode.h"
#include "core/errors.h"
#include "core/events/commerce_event.h"
#include "db/backend.h"
#include "db/repos/warehouse.h"
#include "embedded/facade/logistics.h"
#include "python/api/logistics.h"
#include "python/api/logistics_support.h"
#include "python/binding/frame.h"
#include "python/inputs/logistics.h"
#include "python/records/logistics.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// The types a location can be given by name; anything else is general storage.
core::LocationType location_type_of(const std::optional<std::string>& text) {
  if (!text) return core::LocationType::kBulk;
  // Lowercasing makes the match case-insensitive, so "Picking" maps to kPick; an unrecognised name
  // such as "dock" becomes kBulk rather than raising.
  const std::string lower = base::to_lower(*text);
  if (lower == "pick" || lower == "picking") return core::LocationType::kPick;
  if (lower == "staging") return core::LocationType::kStaging;
  if (lower == "receiving") return core::LocationType::kReceiving;
  if (lower == "shipping") return core::LocationType::kShipping;
  if (lower == "quarantine") return core::LocationType::kQuarantine;
  return core::LocationType::kBulk;
}

// A given address is kept whole as the first street line, so it is never lost.
Warehouse create_warehouse(const WarehouseApi& api, std::string code, std::string name,
                           std::optional<std::string> address) {
  core::CreateWarehouse input;
  input.code = std::move(code);
  input.name = std::move(name);
  // Only street1 is set; every other address field keeps its default, and without an address the
  // whole address stays default.
  if (address) input.address.street1 = std::move(*address);
  return warehouse_to_py(api.store().backend().warehouse().create_warehouse(input));
}

std::optional<Warehouse> get_warehouse(const WarehouseApi& api, std::string id) {
  // The warehouse id is converted from its string form before the lookup, and an absent warehouse
  // yields an empty optional.
  const std::int32_t number = logistics::parse_warehouse_number(id);
  return optional_to_py<Warehouse>(api.store().backend().warehouse().get_warehouse(number),
                                   &warehouse_to_py);
}

std::vector<Warehouse> list_warehouses(const WarehouseApi& api) {
  // A default-constructed filter is passed, and this method takes no arguments to narrow it.
  return each_to_py<Warehouse>(
      api.store().backend().warehouse().list_warehouses(core::WarehouseFilter{}), &warehouse_to_py);
}

WarehouseLocation create_location(const WarehouseApi& api, std::string warehouse_id,
                                  std::string code, std::optional<std::string> location_type) {
  core::CreateLocation input;
  // Unlike create_warehouse, location creation goes through the embedded facade; the warehouse id
  // is parsed first, so its error precedes anything else.
  input.warehouse_id = logistics::parse_warehouse_number(warehouse_id);
  input.location_type = location_type_of(location_type);
  input.code = std::move(code);
  return warehouse_location_to_py(
      embedded::warehouse_create_location(api.store().backend(), input));
}

std::vector<WarehouseLocation> get_locations_for_warehouse(const WarehouseApi& api,
                                                           std::string warehouse_id) {
  const std::int32_t number = logistics::parse_warehouse_number(warehouse_id);
  return each_to_py<WarehouseLocation>(
      api.store().backend().warehouse().list_locations_for_warehouse(number),
      &warehouse_location_to_py);
}

// These entries carry only a text signature, with an empty docstring body and an empty label.
constexpr MethodDef kWarehouseMethods[] = {
    api_method<&create_warehouse, "create_warehouse($self, code, name, address=None)\n--\n\n",
               "">(),
    api_method<&get_warehouse, "get_warehouse($self, id)\n--\n\n", "">(),
    api_method<&list_warehouses, "list_warehouses($self)\n--\n\n", "">(),
    api_method<&create_location,
               "create_location($self, warehouse_id, code, location_type=None)\n--\n\n", "">(),
    api_method<&get_locations_for_warehouse,
               "get_locations_for_warehouse($self, warehouse_id)\n--\n\n", "">(),
};

CycleCount create(const CycleCounts& api, std::int32_t warehouse_id,
                  std::vector<CycleCountLineInput> lines, std::optional<std::int32_t> location_id,
                  std::optional<std::string> scheduled_date,
                  std::optional<std::string> counted_by) {
  core::CreateCycleCount input;
  // scheduled_date is parsed before any line, so a bad date is reported ahead of bad lines; an
  // absent date leaves it unset.
  input.scheduled_date = parse_optional_timestamp_arg(scheduled_date, "scheduled_date");
  input.lines.reserve(lines.size());
  // Lines are taken by non-const reference so each sku is moved out of the input rather than
  // copied; lot_id is optional per line.
  for (CycleCountLineInput& line : lines) {
    core::CycleCountLineSpec spec;
    spec.lot_id = parse_optional_uuid_arg(line.lot_id, "lot_id");
    spec.expected_quantity = parse_decimal_arg(line.expected_quantity, "expected_quantity");
    spec.sku = std::move(line.sku);
    input.lines.push_back(std::move(spec));
  }
  // warehouse_id and location_id arrive as integers and are passed on without parsing or checks
  // here.
  input.warehouse_id = warehouse_id;
  input.location_id = location_id;
  input.counted_by = std::move(counted_by);
  return cycle_count_to_py(embedded::cycle_counts_create(api.store().backend(), input));
}

std::optional<CycleCount> get(const CycleCounts& api, std::string id) {
  // Cycle count ids are parsed with an empty label, as in every CycleCounts method taking an id.
  return optional_to_py<CycleCount>(api.store().backend().warehouse().get_cycle_count(
                                        parse_uuid_arg(id, "", UuidFault::kOmitted)),
                                    &cycle_count_to_py);
}

std::vector<CycleCount> list(const CycleCounts& api, std::optional<std::int32_t> warehouse_id,
                             std::optional<std::int32_t> location_id,
                             std::optional<std::string> status, std::optional<std::uint32_t> limit,
                             std::optional<std::uint32_t> offset) {
  core::CycleCountFilter filter;
  if (status) {
    // A bad status raises a fixed message that does not quote the rejected text; the other filters
    // pass through unchanged.
    auto parsed = match_enum_arg<core::CycleCountStatus>(*status);
    if (!parsed) throw ArgumentError("Invalid cycle count status");
    filter.status = *parsed;
  }
  filter.warehouse_id = warehouse_id;
  filter.location_id = location_id;
  filter.limit = limit;
  filter.offset = offset;
  return each_to_py<CycleCount>(api.store().backend().warehouse().list_cycle_counts(filter),
                                &cycle_count_to_py);
}

CycleCount start(const CycleCounts& api, std::string id) {
  return cycle_count_to_py(api.store().backend().warehouse().start_cycle_count(
      parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

CycleCount record_counts(const CycleCounts& api, std::string id,
                         std::vector<RecordCycleCountLineInput> counts) {
  // The id is parsed before any count entry, so a malformed id fails first; entries keep the order
  // of the Python list.
  const base::Uuid count_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  std::vector<core::RecordedCount> entries;
  entries.reserve(counts.size());
  for (RecordCycleCountLineInput& count : counts) {
    core::RecordedCount entry;
    entry.lot_id = parse_optional_uuid_arg(count.lot_id, "lot_id");
    entry.counted_quantity = parse_decimal_arg(count.counted_quantity, "counted_quantity");
    entry.sku = std::move(count.sku);
    entries.push_back(std::move(entry));
  }
  return cycle_count_to_py(
      embedded::cycle_counts_record_counts(api.store().backend(), count_id, entries));
}

// The completion is announced with its tally: lines, lines off, and the net difference. The
// tally is taken before the completion commits, so a total beyond the decimal range refuses the
// completion instead of failing after it.
CycleCount complete(const CycleCounts& api, std::string id) {
  // off and total live outside the callback so their values survive complete_cycle_count and feed
  // the event.
  std::uint64_t off = 0;
  base::Decimal total;
  auto tally = [&](const core::CycleCount& count) {
    // Reset at the start of every run, so if the callback is invoked more than once, only the last
    // tally is published.
    off = 0;
    total = base::Decimal();
    for (const core::CycleCountLine& line : count.lines) {
      // Lines with no recorded variance are skipped: they are counted neither as off nor in the
      // total, though line_count below still includes them.
      if (!line.variance) continue;
      // Example: variances +2, 0 and -5 plus one unrecorded line give off = 2 and total = -3, with
      // line_count 4.
      if (!line.variance->is_zero()) ++off;
      auto sum = total.checked_add(*line.variance);
      // checked_add reports overflow as an empty result, and the validation error is raised from
      // inside the completion call.
      if (!sum) throw core::CommerceError::validation_error("total variance is out of range");
      total = *sum;
    }
  };
  core::CycleCount count = api.store().backend().warehouse().complete_cycle_count(
      parse_uuid_arg(id, "", UuidFault::kOmitted), tally);
  // The event is published only after completion has returned; if completed_at is empty, the
  // current clock time is used as the timestamp.
  api.store().event_bus().publish(core::events::CycleCountCompleted{
      .cycle_count_id = count.id,
      .warehouse_id = count.warehouse_id,
      .line_count = count.lines.size(),
      .variance_line_count = off,
      .total_variance = total,
      .timestamp = count.completed_at.value_or(base::default_clock().now()),
  });
  return cycle_count_to_py(std::move(count));
}

// Like start, cancel goes straight to the repository with the parsed id and no other arguments.
CycleCount cancel(const CycleCounts& api, std::string id) {
  return cycle_count_to_py(api.store().backend().warehouse().cancel_cycle_count(
      parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

constexpr MethodDef kCycleCountsMethods[] = {
    api_method<&create,
               "create($self, warehouse_id, lines, location_id=None, scheduled_date=None, "
               "counted_by=None)\n--\n\n"
               "Create a cycle count (draft) with its expected lines.",
               "create cycle count">(),
    api_method<&get, "get($self, id)\n--\n\nGet a cycle count (with lines) by ID.",
               "get cycle count">(),
    api_method<&list,
               "list($self, warehouse_id=None, location_id=None, status=None, limit=None, "
               "offset=None)\n--\n\n"
               "List cycle counts matching the filter.",
               "list cycle counts">(),
    api_method<&start, "start($self, id)\n--\n\nStart a draft cycle count (draft -> in_progress).",
               "start cycle count">(),
    api_method<&record_counts,
               "record_counts($self, id, counts)\n--\n\n"
               "Record physical counts against an in-progress cycle count.",
               "record cycle counts">(),
    api_method<&complete,
               "complete($self, id)\n--\n\n"
               "Complete an in-progress cycle count, applying variance adjustments.",
               "complete cycle count">(),
    api_method<&cancel,
               "cancel($self, id)\n--\n\n"
               "Cancel a draft or in-progress cycle count. No adjustments are applied.",
               "cancel cycle count">(),
};

}  // namespace

// WarehouseApi is registered with an empty class docstring.
constinit ClassDef WarehouseApi::py_class =
    module_made_class<WarehouseApi>("WarehouseApi", "", kWarehouseMethods);
constinit ClassDef CycleCounts::py_class = module_made_class<CycleCounts>(
    "CycleCounts",
    "Cycle count operations. Quantities are exchanged as exact decimal\n"
    "strings; enums as snake_case strings; timestamps as RFC 3339 strings.",
    kCycleCountsMethods);

}  // namespace veltrane::python
