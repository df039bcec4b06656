/*
 * Exposes serial-number operations to Python as SerialsApi. Each function takes the bound API
 * object, turns its string arguments into core inputs, calls the serials repository reached
 * through store().backend(), and converts the returned core records with serial_number_to_py. Text
 * arguments are parsed before the repository is touched, so a malformed id or status fails without
 * any backend call. kSerialsMethods lists the four functions with their Python signatures and is
 * attached to SerialsApi::py_class.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "db/backend.h"
#include "db/repos/serials.h"
#include "python/api/logistics.h"
#include "python/binding/frame.h"
#include "python/records/logistics.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Only the statuses a caller may set by hand; anything else, a typo or "lost" included, is
// refused rather than making the unit sellable again.
core::SerialStatus parse_serial_status(const std::string& text) {
  struct Name {
    const char* text;
    core::SerialStatus status;
  };
  // Two spellings, "quarantined" and "quarantine", lead to the same status, and the loop returns
  // the first entry whose text matches.
  static constexpr Name kNames[] = {
      {"reserved", core::SerialStatus::kReserved},
      {"shipped", core::SerialStatus::kShipped},
      {"sold", core::SerialStatus::kSold},
      {"returned", core::SerialStatus::kReturned},
      {"quarantined", core::SerialStatus::kQuarantined},
      {"quarantine", core::SerialStatus::kQuarantined},
      {"scrapped", core::SerialStatus::kScrapped},
      {"available", core::SerialStatus::kAvailable},
  };
  // Matching is done on the lower-cased text, so "Sold" and "SOLD" both give kSold, while the
  // error message quotes the caller's original spelling.
  const std::string lower = base::to_lower(text);
  for (const Name& name : kNames) {
    if (lower == name.text) return name.status;
  }
  throw ArgumentError("Invalid serial status: " + text);
}

SerialNumber create(const SerialsApi& api, std::string sku, std::optional<std::string> serial) {
  core::CreateSerialNumber input;
  input.sku = std::move(sku);
  input.serial = std::move(serial);
  return serial_number_to_py(api.store().backend().serials().create(input));
}

std::optional<SerialNumber> get_by_serial(const SerialsApi& api, std::string serial) {
  return optional_to_py<SerialNumber>(api.store().backend().serials().get_by_serial(serial),
                                      &serial_number_to_py);
}

std::vector<SerialNumber> list(const SerialsApi& api) {
  return each_to_py<SerialNumber>(api.store().backend().serials().list(core::SerialNumberFilter{}),
                                  &serial_number_to_py);
}

SerialNumber change_status(const SerialsApi& api, std::string id, std::string status) {
  core::ChangeSerialStatus input;
  // The id is parsed before the status, so when both are malformed the id error is the one
  // reported.
  input.serial_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  input.new_status = parse_serial_status(status);
  return serial_number_to_py(api.store().backend().serials().change_status(input));
}

constexpr MethodDef kSerialsMethods[] = {
    api_method<&create, "create($self, sku, serial=None)\n--\n\n", "">(),
    api_method<&get_by_serial, "get_by_serial($self, serial)\n--\n\n", "">(),
    api_method<&list, "list($self)\n--\n\n", "">(),
    api_method<&change_status, "change_status($self, id, status)\n--\n\n", "">(),
};

}  // namespace

constinit ClassDef SerialsApi::py_class =
    module_made_class<SerialsApi>("SerialsApi", "", kSerialsMethods);

}  // namespace veltrane::python
