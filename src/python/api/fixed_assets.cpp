/*
 * Exposes fixed-asset operations to Python as the FixedAssets class. Each function first parses
 * its string arguments (dates, decimals, UUIDs, enum names) into core types, so a bad argument
 * raises an ArgumentError before any store access. Functions that call the fixed-assets repository
 * directly then check the feature with require, and publish their own event on the store's event
 * bus once the repository returns. create, list, update and dispose call the embedded facade
 * instead and publish nothing themselves.
 */
#include "python/api/fixed_assets.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/events/commerce_event.h"
#include "core/models/fixed_asset.h"
#include "db/backend.h"
#include "db/repos/fixed_assets.h"
#include "embedded/facade/fixed_assets.h"
#include "python/binding/errors.h"
#include "python/binding/frame.h"
#include "python/records/finance.h"
#include "python/records/sales.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

namespace ev = core::events;
// The one feature every require and supports check in this file tests.
constexpr db::Feature kFeature = db::Feature::kFixedAssets;

core::FixedAssetCategory category_arg(const std::string& text) {
  // The prefix passed here opens the error raised for an unknown category name. It is shared by
  // create, list and update.
  return enum_arg_or<core::FixedAssetCategory>(text, "Invalid fixed asset category");
}

// Byte for byte; the rate is read only for declining balance.
core::DepreciationMethod method_arg(const std::string& text,
                                    const std::optional<std::string>& rate) {
  core::DepreciationMethod method;
  if (text == "straight_line") {
    method.kind = core::DepreciationMethod::Kind::kStraightLine;
  } else if (text == "units_of_production") {
    method.kind = core::DepreciationMethod::Kind::kUnitsOfProduction;
  } else if (text == "declining_balance") {
    // declining_balance without a rate is refused before anything is set. For the other two
    // methods, a supplied rate is never parsed, so even an invalid rate string is ignored.
    if (!rate) throw ArgumentError("declining_balance requires declining_balance_rate");
    method.kind = core::DepreciationMethod::Kind::kDecliningBalance;
    method.rate = parse_decimal_arg(*rate, "declining_balance_rate");
  } else {
    // Any other spelling, including "Straight_Line" or a name with spaces, lands here.
    throw ArgumentError(
        "Invalid depreciation method (expected straight_line, declining_balance, or "
        "units_of_production)");
  }
  return method;
}

std::optional<base::Date> optional_date_arg(const std::optional<std::string>& text,
                                            std::string_view name) {
  if (!text) return std::nullopt;
  return parse_date_arg(*text, name);
}

// An omitted date means today's date from the default clock at the moment of the call. A given
// date must parse and is reported under the name "date".
base::Date effective_date(const std::optional<std::string>& text) {
  if (text) return parse_date_arg(*text, "date");
  return base::default_clock().now().date();
}

bool is_supported(const FixedAssets& api) {
  // Only reports availability and never throws, so callers can probe before using the other
  // methods, which refuse when the feature is missing.
  return api.store().backend().supports(kFeature);
}

FixedAsset create(const FixedAssets& api, std::string name, std::string category,
                  std::string acquisition_date, std::string acquisition_cost,
                  std::string salvage_value, std::uint32_t useful_life_months,
                  std::string depreciation_method, std::optional<std::string> asset_number,
                  std::optional<std::string> description,
                  std::optional<std::string> declining_balance_rate,
                  std::optional<std::string> in_service_date,
                  std::optional<std::string> location_id,
                  std::optional<std::string> asset_account_id,
                  std::optional<std::string> accumulated_depreciation_account_id,
                  std::optional<std::string> depreciation_expense_account_id,
                  std::optional<std::string> currency) {
  core::CreateFixedAsset input;
  // Category and depreciation method are parsed first. A bad method or a missing declining-balance
  // rate is reported before any date, amount or id.
  input.category = category_arg(category);
  input.depreciation_method = method_arg(depreciation_method, declining_balance_rate);
  // When currency is omitted, input.currency keeps its default-constructed value. A given code
  // must parse, and its refusal uses the bare wording.
  if (currency) input.currency = parse_currency_arg(*currency, CurrencyRefusal::kBare);
  input.acquisition_date = parse_date_arg(acquisition_date, "acquisition_date");
  input.acquisition_cost = parse_decimal_arg(acquisition_cost, "acquisition_cost");
  input.salvage_value = parse_decimal_arg(salvage_value, "salvage_value");
  input.in_service_date = optional_date_arg(in_service_date, "in_service_date");
  input.location_id = parse_optional_uuid_arg(location_id, "location_id");
  input.asset_account_id = parse_optional_uuid_arg(asset_account_id, "asset_account_id");
  input.accumulated_depreciation_account_id = parse_optional_uuid_arg(
      accumulated_depreciation_account_id, "accumulated_depreciation_account_id");
  input.depreciation_expense_account_id =
      parse_optional_uuid_arg(depreciation_expense_account_id, "depreciation_expense_account_id");
  input.name = std::move(name);
  input.useful_life_months = useful_life_months;
  input.asset_number = std::move(asset_number);
  input.description = std::move(description);
  // The facade gets only the backend, so creating an asset publishes no event here.
  return fixed_asset_to_py(embedded::fixed_assets_create(api.store().backend(), input));
}

std::vector<FixedAsset> list(const FixedAssets& api, std::optional<std::string> category,
                             std::optional<std::string> status,
                             std::optional<std::string> location_id,
                             std::optional<std::string> acquired_from,
                             std::optional<std::string> acquired_to,
                             std::optional<std::string> search, std::optional<std::uint32_t> limit,
                             std::optional<std::uint32_t> offset) {
  core::FixedAssetFilter filter;
  // Each filter field is set only when its argument was given. An unknown status is refused with
  // its own prefix.
  if (category) filter.category = category_arg(*category);
  if (status) {
    filter.status = enum_arg_or<core::FixedAssetStatus>(*status, "Invalid fixed asset status");
  }
  filter.location_id = parse_optional_uuid_arg(location_id, "location_id");
  filter.acquired_from = optional_date_arg(acquired_from, "acquired_from");
  filter.acquired_to = optional_date_arg(acquired_to, "acquired_to");
  filter.search = std::move(search);
  filter.limit = limit;
  filter.offset = offset;
  return each_to_py<FixedAsset>(embedded::fixed_assets_list(api.store().backend(), filter),
                                &fixed_asset_to_py);
}

std::optional<FixedAsset> get(const FixedAssets& api, std::string id) {
  // The id is parsed before require, so a malformed id raises an ArgumentError even on a store
  // without fixed assets. Only a well-formed id reaches the feature check.
  const base::Uuid asset_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  api.store().backend().require(kFeature);
  // An unknown id returns None rather than raising.
  std::optional<core::FixedAsset> asset = api.store().backend().fixed_assets().get(asset_id);
  if (!asset) return std::nullopt;
  return fixed_asset_to_py(std::move(*asset));
}

FixedAsset update(const FixedAssets& api, std::string id, std::optional<std::string> name,
                  std::optional<std::string> description, std::optional<std::string> category,
                  std::optional<std::string> salvage_value,
                  std::optional<std::uint32_t> useful_life_months,
                  std::optional<std::string> in_service_date,
                  std::optional<std::string> location_id,
                  std::optional<std::string> asset_account_id,
                  std::optional<std::string> accumulated_depreciation_account_id,
                  std::optional<std::string> depreciation_expense_account_id) {
  const base::Uuid asset_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  core::UpdateFixedAsset input;
  // Fields left as None stay unset in the update input. Only the given ones are parsed, and only
  // those are sent for change.
  if (category) input.category = category_arg(*category);
  if (salvage_value) input.salvage_value = parse_decimal_arg(*salvage_value, "salvage_value");
  input.in_service_date = optional_date_arg(in_service_date, "in_service_date");
  input.location_id = parse_optional_uuid_arg(location_id, "location_id");
  input.asset_account_id = parse_optional_uuid_arg(asset_account_id, "asset_account_id");
  input.accumulated_depreciation_account_id = parse_optional_uuid_arg(
      accumulated_depreciation_account_id, "accumulated_depreciation_account_id");
  input.depreciation_expense_account_id =
      parse_optional_uuid_arg(depreciation_expense_account_id, "depreciation_expense_account_id");
  input.name = std::move(name);
  input.description = std::move(description);
  input.useful_life_months = useful_life_months;
  // As with create, the facade receives only the backend and no event bus.
  return fixed_asset_to_py(embedded::fixed_assets_update(api.store().backend(), asset_id, input));
}

FixedAsset place_in_service(const FixedAssets& api, std::string id, std::string date) {
  const base::Uuid asset_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  const base::Date in_service = parse_date_arg(date, "date");
  // require runs after both arguments have parsed, and it refuses before the repository is
  // touched.
  api.store().backend().require(kFeature);
  core::FixedAsset asset =
      api.store().backend().fixed_assets().place_in_service(asset_id, in_service);
  // The event is built only after the repository call returns. If that call throws, nothing is
  // published. The in-service date falls back to the requested date when the returned asset
  // carries none.
  api.store().event_bus().publish(
      ev::FixedAssetPlacedInService{.asset_id = asset.id,
                                    .asset_number = asset.asset_number,
                                    .in_service_date = asset.in_service_date.value_or(in_service),
                                    .acquisition_cost = asset.acquisition_cost,
                                    .timestamp = base::default_clock().now()});
  return fixed_asset_to_py(std::move(asset));
}

FixedAsset dispose(const FixedAssets& api, std::string id, std::string proceeds,
                   std::optional<std::string> date, std::optional<std::string> notes) {
  const base::Uuid asset_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  const base::Decimal amount = parse_decimal_arg(proceeds, "proceeds");
  const base::Date when = effective_date(date);
  // The facade receives the event bus, so any event about the disposal is published there and not
  // by this function.
  return fixed_asset_to_py(embedded::fixed_assets_dispose(
      api.store().backend(), api.store().event_bus(), asset_id, when, amount, notes));
}

FixedAsset write_off(const FixedAssets& api, std::string id, std::optional<std::string> date,
                     std::optional<std::string> notes) {
  const base::Uuid asset_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  const base::Date when = effective_date(date);
  // No proceeds are passed; the repository's write_off records the disposal itself.
  api.store().backend().require(kFeature);
  core::FixedAsset asset = api.store().backend().fixed_assets().write_off(asset_id, when, notes);
  // The date comes from the stored disposal record when there is one, and otherwise from the date
  // asked for.
  api.store().event_bus().publish(ev::FixedAssetWrittenOff{
      .asset_id = asset.id,
      .asset_number = asset.asset_number,
      .write_off_date = asset.disposal ? asset.disposal->disposal_date : when,
      .loss = asset.disposal ? asset.disposal->gain_loss.abs() : base::Decimal(),
      .timestamp = base::default_clock().now()});
  return fixed_asset_to_py(std::move(asset));
}

DepreciationSchedule generate_schedule(const FixedAssets& api, std::string id) {
  const base::Uuid asset_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  api.store().backend().require(kFeature);
  // The schedule is built and stored by the repository call; it can be read back afterwards with
  // get_schedule.
  return depreciation_schedule_to_py(
      api.store().backend().fixed_assets().generate_schedule(asset_id));
}

std::optional<DepreciationSchedule> get_schedule(const FixedAssets& api, std::string id) {
  const base::Uuid asset_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  api.store().backend().require(kFeature);
  std::optional<core::DepreciationSchedule> schedule =
      api.store().backend().fixed_assets().get_schedule(asset_id);
  // Returns None for an asset whose schedule has not been generated.
  if (!schedule) return std::nullopt;
  return depreciation_schedule_to_py(std::move(*schedule));
}

// The event carries the periods asked for and the amount this call's own transaction posted.
FixedAsset post_depreciation(const FixedAssets& api, std::string id, std::uint32_t periods) {
  const base::Uuid asset_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  api.store().backend().require(kFeature);
  db::FixedAssetRepository::Posting posting =
      api.store().backend().fixed_assets().post_depreciation(asset_id, periods);
  // The reference points into the posting result. The asset is moved out only after the event has
  // read its fields, since moving it earlier would leave the event reading moved-from values.
  core::FixedAsset& asset = posting.asset;
  api.store().event_bus().publish(
      ev::DepreciationPosted{.asset_id = asset.id,
                             .asset_number = asset.asset_number,
                             .periods = periods,
                             .amount = posting.amount,
                             .accumulated_depreciation = asset.accumulated_depreciation,
                             .timestamp = base::default_clock().now()});
  return fixed_asset_to_py(std::move(asset));
}

// is_supported alone is declared without an operation phrase. The other entries pair a
// text-signature docstring with a short phrase naming the operation.
constexpr MethodDef kFixedAssetsMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the fixed-assets backend is available on this engine build.">(),
    api_method<&create,
               "create($self, name, category, acquisition_date, acquisition_cost, salvage_value, "
               "useful_life_months, depreciation_method, asset_number=None, description=None, "
               "declining_balance_rate=None, in_service_date=None, location_id=None, "
               "asset_account_id=None, accumulated_depreciation_account_id=None, "
               "depreciation_expense_account_id=None, currency=None)\n--\n\n"
               "Create a fixed asset (draft).\n\n"
               "`category` is one of land, building, machinery, equipment, vehicle,\n"
               "furniture_and_fixtures, computer_hardware, software,\n"
               "leasehold_improvement, other. `depreciation_method` is straight_line,\n"
               "declining_balance (requires `declining_balance_rate`), or\n"
               "units_of_production.",
               "create fixed asset">(),
    api_method<&get,
               "get($self, id)\n--\n\n"
               "Get a fixed asset by ID.",
               "get fixed asset">(),
    api_method<&list,
               "list($self, category=None, status=None, location_id=None, acquired_from=None, "
               "acquired_to=None, search=None, limit=None, offset=None)\n--\n\n"
               "List fixed assets matching the filter.",
               "list fixed assets">(),
    api_method<&update,
               "update($self, id, name=None, description=None, category=None, "
               "salvage_value=None, useful_life_months=None, in_service_date=None, "
               "location_id=None, asset_account_id=None, "
               "accumulated_depreciation_account_id=None, "
               "depreciation_expense_account_id=None)\n--\n\n"
               "Update a fixed asset's mutable fields.",
               "update fixed asset">(),
    api_method<&place_in_service,
               "place_in_service($self, id, date)\n--\n\n"
               "Place a draft asset in service on the given ISO date (YYYY-MM-DD).",
               "place asset in service">(),
    api_method<&dispose,
               "dispose($self, id, proceeds, date=None, notes=None)\n--\n\n"
               "Dispose of an asset for the given proceeds (exact decimal string),\n"
               "recording gain/loss. `date` is an ISO date (YYYY-MM-DD); defaults to\n"
               "today.",
               "dispose fixed asset">(),
    api_method<&write_off,
               "write_off($self, id, date=None, notes=None)\n--\n\n"
               "Write off an asset (disposal with zero proceeds). `date` is an ISO\n"
               "date (YYYY-MM-DD); defaults to today.",
               "write off fixed asset">(),
    api_method<&generate_schedule,
               "generate_schedule($self, id)\n--\n\n"
               "Generate and persist the depreciation schedule for an asset.",
               "generate schedule">(),
    api_method<&get_schedule,
               "get_schedule($self, id)\n--\n\n"
               "Get the persisted depreciation schedule for an asset, if generated.",
               "get schedule">(),
    api_method<&post_depreciation,
               "post_depreciation($self, id, periods)\n--\n\n"
               "Post the next `periods` scheduled depreciation entries.",
               "post depreciation">(),
};

}  // namespace

// The class docstring states the string forms that every method here uses: exact decimals for
// money, ISO YYYY-MM-DD for dates and snake_case for enums.
constinit ClassDef FixedAssets::py_class = module_made_class<FixedAssets>(
    "FixedAssets",
    "Fixed asset operations. Money is exchanged as exact decimal strings,\n"
    "dates as ISO strings (YYYY-MM-DD), enums as snake_case strings.",
    kFixedAssetsMethods);

}  // namespace veltrane::python
