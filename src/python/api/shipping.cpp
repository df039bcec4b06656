/*
 * Binds two Python classes over the logistics backend. Shipments functions pass straight through
 * to the shipments repository. ShippingZones zone and zone-method functions first call
 * backend.require for kShippingZones or kZoneShippingMethods. Each function parses its string
 * arguments into core inputs or filters, calls the repository (or
 * embedded::shipping_zones_create_method, for method creation), and converts the results with the
 * matching *_to_py function. Carrier and delivery-speed names fall back to defaults, whereas
 * method types are refused when unrecognised. is_supported lets a caller test both features
 * without going through require.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "db/backend.h"
#include "db/repos/shipments.h"
#include "db/repos/shipping_zones.h"
#include "db/repos/zone_shipping_methods.h"
#include "embedded/facade/logistics.h"
#include "python/api/logistics.h"
#include "python/api/logistics_support.h"
#include "python/binding/frame.h"
#include "python/records/logistics.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Feature tags for the two halves of ShippingZones: the zone functions check kZones, and the
// stored-method and rate functions check kMethods.
constexpr auto kZones = db::Feature::kShippingZones;
constexpr auto kMethods = db::Feature::kZoneShippingMethods;

// Carrier and method names are read leniently: what is not recognised falls back to the
// general carrier or the standard service.
core::ShippingCarrier carrier_of(const std::string& text) {
  // Lower-casing first makes the match case-blind: "FedEx" becomes "fedex" and gives kFedEx, while
  // "local courier" matches nothing and gives kOther.
  const std::string lower = base::to_lower(text);
  if (lower == "ups") return core::ShippingCarrier::kUps;
  if (lower == "fedex") return core::ShippingCarrier::kFedEx;
  if (lower == "usps") return core::ShippingCarrier::kUsps;
  if (lower == "dhl") return core::ShippingCarrier::kDhl;
  return core::ShippingCarrier::kOther;
}

core::ShippingMethod shipping_method_of(const std::string& text) {
  // "EXPRESS" gives kExpress; anything unlisted, such as "two-day", gives kStandard rather than an
  // error.
  const std::string lower = base::to_lower(text);
  if (lower == "express") return core::ShippingMethod::kExpress;
  if (lower == "overnight") return core::ShippingMethod::kOvernight;
  if (lower == "ground") return core::ShippingMethod::kGround;
  return core::ShippingMethod::kStandard;
}

core::ShippingMethodType parse_method_type(const std::string& text) {
  // Unlike the two readers above, an unrecognised type is refused: match_enum_arg yields an empty
  // optional, and the caller's original text goes into the ArgumentError.
  if (auto type = match_enum_arg<core::ShippingMethodType>(text)) return *type;
  throw ArgumentError("Invalid shipping method type: " + text);
}

Shipment create(const Shipments& api, std::string order_id, std::string recipient_name,
                std::string shipping_address, std::optional<std::string> carrier,
                std::optional<std::string> shipping_method,
                std::optional<std::string> tracking_number) {
  core::CreateShipment input;
  // The order id is parsed first, so a malformed id is reported before anything else is built.
  // Carrier and method are assigned only when the caller passed them; otherwise the CreateShipment
  // defaults stay in place.
  input.order_id = parse_uuid_arg(order_id, "order", UuidFault::kOmitted);
  if (carrier) input.carrier = carrier_of(*carrier);
  if (shipping_method) input.shipping_method = shipping_method_of(*shipping_method);
  input.recipient_name = std::move(recipient_name);
  input.shipping_address = std::move(shipping_address);
  input.tracking_number = std::move(tracking_number);
  return shipment_to_py(api.store().backend().shipments().create(input));
}

std::optional<Shipment> get(const Shipments& api, std::string id) {
  return optional_to_py<Shipment>(
      api.store().backend().shipments().get(parse_uuid_arg(id, "", UuidFault::kOmitted)),
      &shipment_to_py);
}

// tracking_number is forwarded unchanged as an optional, so omitting it hands the repository an
// empty optional rather than an empty string.
Shipment ship(const Shipments& api, std::string id, std::optional<std::string> tracking_number) {
  return shipment_to_py(api.store().backend().shipments().ship(
      parse_uuid_arg(id, "", UuidFault::kOmitted), tracking_number));
}

Shipment mark_delivered(const Shipments& api, std::string id) {
  return shipment_to_py(api.store().backend().shipments().mark_delivered(
      parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

Shipment cancel(const Shipments& api, std::string id) {
  return shipment_to_py(
      api.store().backend().shipments().cancel(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

std::vector<Shipment> list(const Shipments& api) {
  return each_to_py<Shipment>(api.store().backend().shipments().list(core::ShipmentFilter{}),
                              &shipment_to_py);
}

// Counts with a default-constructed filter, the same kind list uses, so the count and the list
// length are taken over the same filter.
std::int64_t count(const Shipments& api) {
  return api.store().backend().shipments().count(core::ShipmentFilter{});
}

constexpr MethodDef kShipmentsMethods[] = {
    api_method<&create,
               "create($self, order_id, recipient_name, shipping_address, carrier=None, "
               "shipping_method=None, tracking_number=None)\n--\n\n"
               "Create a new shipment.",
               "create shipment">(),
    api_method<&get, "get($self, id)\n--\n\nGet a shipment by ID.", "get shipment">(),
    api_method<&ship,
               "ship($self, id, tracking_number=None)\n--\n\n"
               "Ship a shipment with optional tracking number.",
               "ship">(),
    api_method<&mark_delivered, "mark_delivered($self, id)\n--\n\nMark shipment as delivered.",
               "deliver">(),
    api_method<&cancel, "cancel($self, id)\n--\n\nCancel a shipment.", "cancel shipment">(),
    api_method<&list, "list($self)\n--\n\nList all shipments.", "list shipments">(),
    api_method<&count, "count($self)\n--\n\nCount shipments.", "count shipments">(),
};

ShippingZone create_zone(const ShippingZones& api, std::string name,
                         std::optional<std::vector<std::string>> countries,
                         std::optional<std::vector<std::string>> regions,
                         std::optional<std::vector<std::string>> postal_codes,
                         std::optional<std::int32_t> priority) {
  const auto& backend = api.store().backend();
  // The feature check comes before any input is built, so on a backend without zones the call
  // fails even when the arguments are well formed.
  backend.require(kZones);
  core::CreateShippingZone input;
  input.name = std::move(name);
  // Each list is moved in only when given, which leaves the input's own default for None. priority
  // is copied as an optional, so its absence is preserved.
  if (countries) input.countries = std::move(*countries);
  if (regions) input.regions = std::move(*regions);
  if (postal_codes) input.postal_codes = std::move(*postal_codes);
  input.priority = priority;
  return shipping_zone_to_py(backend.shipping_zones().create(input));
}

std::optional<ShippingZone> get_zone(const ShippingZones& api, std::string id) {
  const base::Uuid zone_id = parse_uuid_arg(id, "shipping_zone");
  const auto& backend = api.store().backend();
  backend.require(kZones);
  return optional_to_py<ShippingZone>(backend.shipping_zones().get(zone_id), &shipping_zone_to_py);
}

ShippingZone update_zone(const ShippingZones& api, std::string id, std::optional<std::string> name,
                         std::optional<std::vector<std::string>> countries,
                         std::optional<std::vector<std::string>> regions,
                         std::optional<std::vector<std::string>> postal_codes,
                         std::optional<std::int32_t> priority, std::optional<bool> is_active) {
  // Here, as in get_zone and delete_zone, the id is parsed before the feature check, so a
  // malformed id is reported even on a backend without zones.
  const base::Uuid zone_id = parse_uuid_arg(id, "shipping_zone");
  const auto& backend = api.store().backend();
  backend.require(kZones);
  // Positional aggregate initialisation: the arguments must follow the field order of
  // core::UpdateShippingZone. countries, regions and postal_codes have the same parameter type, so
  // a reordering of those fields would still compile and silently swap the lists.
  core::UpdateShippingZone input{std::move(name),    std::move(countries),
                                 std::move(regions), std::move(postal_codes),
                                 priority,           is_active};
  return shipping_zone_to_py(backend.shipping_zones().update(zone_id, input));
}

std::vector<ShippingZone> list_zones(const ShippingZones& api, std::optional<std::string> country,
                                     std::optional<bool> is_active,
                                     std::optional<std::uint32_t> limit,
                                     std::optional<std::uint32_t> offset) {
  const auto& backend = api.store().backend();
  backend.require(kZones);
  // The filter is also built positionally, so its fields must stay in the order country,
  // is_active, limit, offset; absent values pass through as absent.
  core::ShippingZoneFilter filter{std::move(country), is_active, limit, offset};
  return each_to_py<ShippingZone>(backend.shipping_zones().list(filter), &shipping_zone_to_py);
}

void delete_zone(const ShippingZones& api, std::string id) {
  const base::Uuid zone_id = parse_uuid_arg(id, "shipping_zone");
  const auto& backend = api.store().backend();
  backend.require(kZones);
  backend.shipping_zones().delete_zone(zone_id);
}

std::vector<ShippingZone> find_matching_zones(const ShippingZones& api, std::string country,
                                              std::optional<std::string> region,
                                              std::optional<std::string> postal_code) {
  // No id is parsed here. Country is required, and region and postal_code stay optional; all three
  // reach the repository's matcher as given.
  const auto& backend = api.store().backend();
  backend.require(kZones);
  return each_to_py<ShippingZone>(
      backend.shipping_zones().find_matching_zones(country, region, postal_code),
      &shipping_zone_to_py);
}

std::optional<base::Decimal> optional_decimal(const std::optional<std::string>& text,
                                              std::string_view name) {
  // An absent value maps to nullopt without any parsing. A present one goes to parse_decimal_arg
  // with name for its error, so "2.5" for min_weight gives a decimal.
  if (!text) return std::nullopt;
  return parse_decimal_arg(*text, name);
}

ZoneShippingMethod create_method(const ShippingZones& api, std::string zone_id, std::string name,
                                 std::string method_type, std::string base_rate,
                                 std::string currency, std::optional<std::string> carrier,
                                 std::optional<std::int32_t> min_delivery_days,
                                 std::optional<std::int32_t> max_delivery_days,
                                 std::optional<std::vector<ShippingCondition>> conditions) {
  core::CreateZoneShippingMethod input;
  // Arguments are parsed in the order zone_id, method_type, base_rate, currency, then conditions
  // in list order, so the first malformed value decides the error. This function makes no feature
  // check; creation goes through embedded::shipping_zones_create_method instead of the repository.
  input.zone_id = parse_uuid_arg(zone_id, "zone_id");
  input.method_type = parse_method_type(method_type);
  input.base_rate = parse_decimal_arg(base_rate, "base_rate");
  input.currency = parse_currency_arg(currency, CurrencyRefusal::kBare);
  if (conditions) {
    // Within each condition the four bounds are optional and stay empty when None, but rate is
    // always parsed, so one condition with an unreadable rate fails the whole call.
    // conditions=None and an empty list both add nothing.
    for (const ShippingCondition& given : *conditions) {
      core::ShippingCondition condition;
      condition.min_weight = optional_decimal(given.min_weight, "min_weight");
      condition.max_weight = optional_decimal(given.max_weight, "max_weight");
      condition.min_price = optional_decimal(given.min_price, "min_price");
      condition.max_price = optional_decimal(given.max_price, "max_price");
      condition.rate = parse_decimal_arg(given.rate, "rate");
      input.conditions.push_back(std::move(condition));
    }
  }
  input.name = std::move(name);
  input.carrier = std::move(carrier);
  input.min_delivery_days = min_delivery_days;
  input.max_delivery_days = max_delivery_days;
  return zone_shipping_method_to_py(
      embedded::shipping_zones_create_method(api.store().backend(), input));
}

std::optional<ZoneShippingMethod> get_method(const ShippingZones& api, std::string id) {
  // As with zones, the id is parsed before the feature check.
  const base::Uuid method_id = parse_uuid_arg(id, "shipping_method");
  const auto& backend = api.store().backend();
  backend.require(kMethods);
  return optional_to_py<ZoneShippingMethod>(backend.zone_shipping_methods().get(method_id),
                                            &zone_shipping_method_to_py);
}

std::vector<ZoneShippingMethod> list_methods(const ShippingZones& api,
                                             std::optional<std::string> zone_id,
                                             std::optional<std::string> carrier,
                                             std::optional<std::string> method_type,
                                             std::optional<bool> is_active,
                                             std::optional<std::uint32_t> limit,
                                             std::optional<std::uint32_t> offset) {
  core::ZoneShippingMethodFilter filter;
  // The zone id is optional and parsed only when present, and method_type uses the strict parser.
  // carrier stays raw text, not normalised through carrier_of, so matching it is left to the
  // repository.
  filter.zone_id = parse_optional_uuid_arg(zone_id, "zone_id");
  if (method_type) filter.method_type = parse_method_type(*method_type);
  filter.carrier = std::move(carrier);
  filter.is_active = is_active;
  filter.limit = limit;
  filter.offset = offset;
  // Every filter value is parsed before the feature check, so bad filter input is reported first.
  const auto& backend = api.store().backend();
  backend.require(kMethods);
  return each_to_py<ZoneShippingMethod>(backend.zone_shipping_methods().list(filter),
                                        &zone_shipping_method_to_py);
}

void delete_method(const ShippingZones& api, std::string id) {
  const base::Uuid method_id = parse_uuid_arg(id, "shipping_method");
  const auto& backend = api.store().backend();
  backend.require(kMethods);
  backend.zone_shipping_methods().delete_method(method_id);
}

std::vector<ZoneShippingRate> calculate_rates(const ShippingZones& api, std::string country,
                                              std::string currency,
                                              std::optional<std::string> region,
                                              std::optional<std::string> postal_code,
                                              std::optional<std::string> weight,
                                              std::optional<std::string> order_total) {
  core::ShippingRateRequest request;
  // Weight and order total are optional decimals, while currency is required. All parsing happens
  // before the kMethods check; country, region and postal code are kept as raw text.
  request.weight = optional_decimal(weight, "weight");
  request.order_total = optional_decimal(order_total, "order_total");
  request.currency = parse_currency_arg(currency, CurrencyRefusal::kBare);
  request.country = std::move(country);
  request.region = std::move(region);
  request.postal_code = std::move(postal_code);
  const auto& backend = api.store().backend();
  backend.require(kMethods);
  return each_to_py<ZoneShippingRate>(backend.zone_shipping_methods().calculate_rates(request),
                                      &zone_shipping_rate_to_py);
}

// Needs both features, because the class serves zones and methods alike. Unlike the other
// functions, it reports absence as false instead of calling require.
bool is_supported(const ShippingZones& api) {
  const auto& backend = api.store().backend();
  return backend.supports(kZones) && backend.supports(kMethods);
}

// The Python names differ from the C++ ones: create, get, update, list and delete map to the
// *_zone functions, while the method calls keep a _method suffix. Each docstring opens with a
// signature line ending in "--", the CPython text-signature form.
constexpr MethodDef kShippingZonesMethods[] = {
    api_method<&create_zone,
               "create($self, name, countries=None, regions=None, postal_codes=None, "
               "priority=None)\n--\n\nCreate a shipping zone.",
               "create shipping zone">(),
    api_method<&get_zone, "get($self, id)\n--\n\nGet a shipping zone by ID.",
               "get shipping zone">(),
    api_method<&update_zone,
               "update($self, id, name=None, countries=None, regions=None, postal_codes=None, "
               "priority=None, is_active=None)\n--\n\nUpdate a shipping zone.",
               "update shipping zone">(),
    api_method<&list_zones,
               "list($self, country=None, is_active=None, limit=None, offset=None)\n--\n\n"
               "List shipping zones matching the filter.",
               "list shipping zones">(),
    api_method<&delete_zone, "delete($self, id)\n--\n\nDelete a shipping zone.",
               "delete shipping zone">(),
    api_method<&find_matching_zones,
               "find_matching_zones($self, country, region=None, postal_code=None)\n--\n\n"
               "Find zones whose geographic criteria match a destination.",
               "find matching zones">(),
    api_method<&create_method,
               "create_method($self, zone_id, name, method_type, base_rate, currency, "
               "carrier=None, min_delivery_days=None, max_delivery_days=None, "
               "conditions=None)\n--\n\n"
               "Create a shipping method within a zone.\n\n"
               "`method_type` is one of flat, weight_based, price_based, calculated, free.",
               "create shipping method">(),
    api_method<&get_method, "get_method($self, id)\n--\n\nGet a shipping method by ID.",
               "get shipping method">(),
    api_method<&list_methods,
               "list_methods($self, zone_id=None, carrier=None, method_type=None, "
               "is_active=None, limit=None, offset=None)\n--\n\n"
               "List shipping methods matching the filter.",
               "list shipping methods">(),
    api_method<&delete_method, "delete_method($self, id)\n--\n\nDelete a shipping method.",
               "delete shipping method">(),
    api_method<&calculate_rates,
               "calculate_rates($self, country, currency, region=None, postal_code=None, "
               "weight=None, order_total=None)\n--\n\n"
               "Calculate available shipping rates for a destination.",
               "calculate shipping rates">(),
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the shipping-zones backend is available on this engine build.",
               "">(),
};

}  // namespace

// This file defines two classes, and each gets its own method table and docstring.
constinit ClassDef Shipments::py_class =
    module_made_class<Shipments>("Shipments", "Shipment management operations.", kShipmentsMethods);
constinit ClassDef ShippingZones::py_class = module_made_class<ShippingZones>(
    "ShippingZones", "Shipping zone and zone-method operations.", kShippingZonesMethods);

}  // namespace veltrane::python
