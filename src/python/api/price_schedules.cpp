/*
 * Gives Python a PriceSchedules class for time-bounded price schedules, their per-product prices,
 * and a lookup of the price in effect at an instant. Each function parses its string arguments
 * first; create, update and set_entry then hand the raw backend to the embedded facade, while the
 * others call backend.require with this file's feature before using the schedule repository.
 * Timestamps are optional RFC 3339 strings, and money goes out as exact decimal strings.
 * resolve_price is the only function that reads the clock, and only when the caller gives no
 * instant.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "db/backend.h"
#include "db/repos/price_schedules.h"
#include "embedded/facade/b2b.h"
#include "python/api/b2b.h"
#include "python/binding/frame.h"
#include "python/records/b2b.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// The feature that is_supported reports and every require call in this file checks.
constexpr auto kFeature = db::Feature::kPriceSchedules;

// Shared by every function that names an existing schedule, so they all read its ID the same way.
base::Uuid schedule_id(const std::string& text) {
  return parse_uuid_arg(text, "price schedule", UuidFault::kOmitted);
}

base::Uuid product_id(const std::string& text) {
  return parse_uuid_arg(text, "product", UuidFault::kOmitted);
}

// A single named wrapper over the ScheduleEntry overload of price_entry_to_py, so its address can
// be passed to each_to_py, which the overloaded name alone would make ambiguous.
PriceScheduleEntry entry_to_py(core::PriceScheduleEntry entry) {
  return price_entry_to_py(std::move(entry));
}

bool is_supported(const PriceSchedules& api) {
  return api.store().backend().supports(kFeature);
}

// The C++ signature takes priority as a plain int32, and the method table's signature text gives
// it the default 0; starts_at and ends_at stay unset when absent, leaving the schedule open on
// that side.
PriceSchedule create(const PriceSchedules& api, std::string name, std::optional<std::string> code,
                     std::optional<std::string> currency, std::optional<std::string> starts_at,
                     std::optional<std::string> ends_at, std::int32_t priority) {
  core::CreatePriceSchedule input;
  if (currency) input.currency = parse_currency_arg(*currency, CurrencyRefusal::kBare);
  input.starts_at = parse_optional_timestamp_arg(starts_at, "starts_at");
  input.ends_at = parse_optional_timestamp_arg(ends_at, "ends_at");
  input.name = std::move(name);
  input.code = std::move(code);
  input.priority = priority;
  // Creation goes through the embedded facade, so no require call precedes it here.
  return price_schedule_to_py(
      embedded::price_schedules_create(api.store().backend(), std::move(input)));
}

std::optional<PriceSchedule> get(const PriceSchedules& api, std::string id) {
  const base::Uuid key = schedule_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return optional_to_py<PriceSchedule>(backend.price_schedules().get(key), &price_schedule_to_py);
}

// Update takes no currency; every other field stays unset when the caller omits it, so only the
// passed fields are changed.
PriceSchedule update(const PriceSchedules& api, std::string id, std::optional<std::string> name,
                     std::optional<std::string> code, std::optional<std::string> starts_at,
                     std::optional<std::string> ends_at, std::optional<bool> is_active,
                     std::optional<std::int32_t> priority) {
  const base::Uuid key = schedule_id(id);
  core::UpdatePriceSchedule input;
  input.starts_at = parse_optional_timestamp_arg(starts_at, "starts_at");
  input.ends_at = parse_optional_timestamp_arg(ends_at, "ends_at");
  input.name = std::move(name);
  input.code = std::move(code);
  input.is_active = is_active;
  input.priority = priority;
  // Like create, this goes through the embedded facade without a require call in this file.
  return price_schedule_to_py(
      embedded::price_schedules_update(api.store().backend(), key, std::move(input)));
}

std::vector<PriceSchedule> list(const PriceSchedules& api, std::optional<bool> is_active,
                                std::optional<std::uint32_t> limit,
                                std::optional<std::uint32_t> offset) {
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // The filter is built positionally, so the order is_active, limit, offset must match
  // PriceScheduleFilter's member order.
  return each_to_py<PriceSchedule>(
      backend.price_schedules().list(core::PriceScheduleFilter{is_active, limit, offset}),
      &price_schedule_to_py);
}

// Named delete_schedule because delete is a C++ keyword; Python still sees it as delete.
void delete_schedule(const PriceSchedules& api, std::string id) {
  const base::Uuid key = schedule_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  backend.price_schedules().delete_schedule(key);
}

PriceScheduleEntry set_entry(const PriceSchedules& api, std::string id, std::string product,
                             std::string price) {
  const base::Uuid key = schedule_id(id);
  const base::Uuid product_key = product_id(product);
  const base::Decimal amount = parse_decimal_arg(price, "price");
  // The entry write goes through the embedded facade, while deleting and listing entries below use
  // the repository after require.
  return entry_to_py(
      embedded::price_schedules_set_entry(api.store().backend(), key, product_key, amount));
}

void delete_entry(const PriceSchedules& api, std::string id, std::string product) {
  const base::Uuid key = schedule_id(id);
  const base::Uuid product_key = product_id(product);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  backend.price_schedules().delete_entry(key, product_key);
}

std::vector<PriceScheduleEntry> list_entries(const PriceSchedules& api, std::string id) {
  const base::Uuid key = schedule_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // entry_to_py is passed by address here, which the wrapper above makes possible.
  return each_to_py<PriceScheduleEntry>(backend.price_schedules().list_entries(key), &entry_to_py);
}

std::optional<std::string> resolve_price(const PriceSchedules& api, std::string product,
                                         std::optional<std::string> at) {
  const base::Uuid product_key = product_id(product);
  // A malformed at string raises here, before the clock is read or the feature is checked.
  std::optional<base::Timestamp> instant = parse_optional_timestamp_arg(at, "at");
  // With at omitted, the instant is taken from the default clock at call time, so two calls can
  // resolve differently across a schedule boundary.
  if (!instant) instant = base::default_clock().now();
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  std::optional<base::Decimal> price =
      backend.price_schedules().resolve_price(product_key, *instant);
  // No applicable schedule yields None to Python rather than an error or a zero price.
  if (!price) return std::nullopt;
  // The price leaves as an exact decimal string through Decimal::to_string, never as a float.
  return price->to_string();
}

// Each entry binds a function to its Python signature and docstring text, plus a short action
// phrase.
constexpr MethodDef kPriceSchedulesMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the price-schedules backend is available on this engine build.">(),
    api_method<&create,
               "create($self, name, code=None, currency=None, starts_at=None, ends_at=None, "
               "priority=0)\n--\n\n"
               "Create a price schedule.",
               "create price schedule">(),
    api_method<&get, "get($self, id)\n--\n\nGet a price schedule by ID.", "get price schedule">(),
    api_method<&update,
               "update($self, id, name=None, code=None, starts_at=None, ends_at=None, "
               "is_active=None, priority=None)\n--\n\n"
               "Update a price schedule (partial).",
               "update price schedule">(),
    api_method<&list,
               "list($self, is_active=None, limit=None, offset=None)\n--\n\n"
               "List price schedules matching the filter.",
               "list price schedules">(),
    api_method<&delete_schedule,
               "delete($self, id)\n--\n\nDelete a price schedule and its entries.",
               "delete price schedule">(),
    api_method<&set_entry,
               "set_entry($self, id, product_id, price)\n--\n\n"
               "Upsert a per-product scheduled price (exact decimal string).",
               "set price schedule entry">(),
    api_method<&delete_entry,
               "delete_entry($self, id, product_id)\n--\n\nRemove a per-product entry.",
               "delete price schedule entry">(),
    api_method<&list_entries,
               "list_entries($self, id)\n--\n\nList per-product entries for a schedule.",
               "list price schedule entries">(),
    api_method<&resolve_price,
               "resolve_price($self, product_id, at=None)\n--\n\n"
               "Resolve the effective scheduled price for a product at an instant\n"
               "(`at` is an RFC 3339 timestamp; defaults to now). Returns an exact\n"
               "decimal string, or None when no schedule applies.",
               "resolve scheduled price">(),
};

}  // namespace

// The class docstring states the exchange formats the parsers above enforce.
constinit ClassDef PriceSchedules::py_class = module_made_class<PriceSchedules>(
    "PriceSchedules",
    "Price schedule operations. Money is exchanged as exact decimal strings,\n"
    "timestamps as RFC 3339 strings.",
    kPriceSchedulesMethods);

}  // namespace veltrane::python
