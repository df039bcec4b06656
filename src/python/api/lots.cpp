/*
 * Exposes lot records to Python as the LotsApi class. Each method reads its text arguments (ids,
 * quantity, expiry date), makes one call into the lots repository of the store reached through
 * StoreRef, and turns the returned core lots into Python records. No method keeps state between
 * calls, and all of them carry empty docstrings and labels.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/lots.h"
#include "python/api/logistics.h"
#include "python/binding/frame.h"
#include "python/records/logistics.h"
#include "python/values/amount.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Applies lot_to_py to each element, keeping the repository's order.
std::vector<Lot> lots_to_py(std::vector<core::Lot> lots) {
  return each_to_py<Lot>(std::move(lots), &lot_to_py);
}

// An expiration date that does not read is refused: taking it as "no expiry" would keep
// perishable stock sellable for ever.
Lot create_lot(const LotsApi& api, std::string sku, std::string lot_number, Amount quantity,
               std::optional<std::string> expiration_date) {
  // The quantity and expiry are read before the repository call, so a malformed value fails before
  // any lot is created.
  core::CreateLot input;
  input.quantity = decimal_from_py_float(quantity, "quantity");
  input.expiration_date = parse_optional_timestamp_arg(expiration_date, "expiration_date");
  input.sku = std::move(sku);
  input.lot_number = std::move(lot_number);
  return lot_to_py(api.store().backend().lots().create_lot(input));
}

// An unknown id yields None rather than an error.
std::optional<Lot> get_lot(const LotsApi& api, std::string id) {
  return optional_to_py<Lot>(
      api.store().backend().lots().get_lot(parse_uuid_arg(id, "", UuidFault::kOmitted)),
      &lot_to_py);
}

std::vector<Lot> list_lots(const LotsApi& api) {
  return lots_to_py(api.store().backend().lots().list_lots(core::LotFilter{}));
}

// The SKU text is passed as given, with no reading or trimming.
std::vector<Lot> get_lots_by_sku(const LotsApi& api, std::string sku) {
  return lots_to_py(api.store().backend().lots().get_lots_by_sku(sku));
}

// The reason text is stored as given; the id must read as a UUID first.
Lot quarantine_lot(const LotsApi& api, std::string id, std::string reason) {
  return lot_to_py(
      api.store().backend().lots().quarantine(parse_uuid_arg(id, "", UuidFault::kOmitted), reason));
}

// days_ahead goes straight to the repository, which decides what counts as expiring within that
// window.
std::vector<Lot> get_expiring_lots(const LotsApi& api, std::int32_t days_ahead) {
  return lots_to_py(api.store().backend().lots().expiring_lots(days_ahead));
}

// Entries carry only the signature line, so Python shows no description for these methods.
constexpr MethodDef kLotsMethods[] = {
    api_method<&create_lot,
               "create_lot($self, sku, lot_number, quantity, expiration_date=None)\n--\n\n", "">(),
    api_method<&get_lot, "get_lot($self, id)\n--\n\n", "">(),
    api_method<&list_lots, "list_lots($self)\n--\n\n", "">(),
    api_method<&get_lots_by_sku, "get_lots_by_sku($self, sku)\n--\n\n", "">(),
    api_method<&quarantine_lot, "quarantine_lot($self, id, reason)\n--\n\n", "">(),
    api_method<&get_expiring_lots, "get_expiring_lots($self, days_ahead)\n--\n\n", "">(),
};

}  // namespace

constinit ClassDef LotsApi::py_class = module_made_class<LotsApi>("LotsApi", "", kLotsMethods);

}  // namespace veltrane::python
