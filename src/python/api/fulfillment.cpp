/*
 * Binds warehouse fulfillment to Python as FulfillmentApi: creating, reading and releasing waves
 * of orders, and listing and completing their pick tasks. Each function parses its string ids,
 * calls the backend's fulfillment repository directly with no feature check, and converts the
 * result to a Python record.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/fulfillment.h"
#include "python/api/logistics.h"
#include "python/api/logistics_support.h"
#include "python/binding/frame.h"
#include "python/records/logistics.h"
#include "python/values/amount.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Every order id must read: dropping a bad one would leave an order out of the wave unseen.
Wave create_wave(const FulfillmentApi& api, std::string warehouse_id,
                 std::vector<std::string> order_ids) {
  core::CreateWave input;
  // The warehouse id goes through logistics::parse_warehouse_number, not the UUID parser used for
  // every other id in this file.
  input.warehouse_id = logistics::parse_warehouse_number(warehouse_id);
  input.order_ids.reserve(order_ids.size());
  for (const std::string& text : order_ids) {
    // Because a failure here ends the call before the repository is reached, no wave is ever
    // created from a partial list.
    input.order_ids.push_back(parse_uuid_arg(text, "order_ids", UuidFault::kOmitted));
  }
  return wave_to_py(api.store().backend().fulfillment().create_wave(input));
}

std::optional<Wave> get_wave(const FulfillmentApi& api, std::string id) {
  return optional_to_py<Wave>(
      api.store().backend().fulfillment().get_wave(parse_uuid_arg(id, "", UuidFault::kOmitted)),
      &wave_to_py);
}

std::vector<Wave> list_waves(const FulfillmentApi& api) {
  // A default WaveFilter is passed, so Python callers get no filtering or paging, and list_picks
  // does the same with PickTaskFilter.
  return each_to_py<Wave>(api.store().backend().fulfillment().list_waves(core::WaveFilter{}),
                          &wave_to_py);
}

Wave release_wave(const FulfillmentApi& api, std::string id) {
  return wave_to_py(api.store().backend().fulfillment().release_wave(
      parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

std::vector<PickTask> list_picks(const FulfillmentApi& api) {
  return each_to_py<PickTask>(
      api.store().backend().fulfillment().list_picks(core::PickTaskFilter{}), &pick_task_to_py);
}

PickTask complete_pick(const FulfillmentApi& api, std::string id, Amount quantity_picked) {
  core::CompletePickTask input;
  input.id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  // The quantity becomes a decimal, and its from_float flag travels with it so the repository
  // knows whether the value arrived as a Python float.
  input.quantity_picked = decimal_from_py_float(quantity_picked, "quantity_picked");
  input.from_float = quantity_picked.from_float;
  return pick_task_to_py(api.store().backend().fulfillment().complete_pick(input));
}

constexpr MethodDef kFulfillmentMethods[] = {
    api_method<&create_wave, "create_wave($self, warehouse_id, order_ids)\n--\n\n", "">(),
    api_method<&get_wave, "get_wave($self, id)\n--\n\n", "">(),
    api_method<&list_waves, "list_waves($self)\n--\n\n", "">(),
    api_method<&release_wave, "release_wave($self, id)\n--\n\n", "">(),
    api_method<&list_picks, "list_picks($self)\n--\n\n", "">(),
    api_method<&complete_pick, "complete_pick($self, id, quantity_picked)\n--\n\n", "">(),
};

}  // namespace

constinit ClassDef FulfillmentApi::py_class =
    module_made_class<FulfillmentApi>("FulfillmentApi", "", kFulfillmentMethods);

}  // namespace veltrane::python
