// Record classes of B2B and integrations: channels and their SKU mappings, companies with
// their addresses, price overrides and contacts, price levels and schedules with their entries,
// integration value and field mappings, held channel orders and print stations with their jobs.
// All in the exact regime: money and quantities are decimal strings, metadata JSON text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/json_value.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/channel.h"
#include "core/enums/company.h"
#include "core/enums/integration_field_mapping.h"
#include "core/enums/price_level.h"
#include "core/enums/print_station.h"
#include "core/models/channel.h"
#include "core/models/company.h"
#include "core/models/integration_field_mapping.h"
#include "core/models/integration_mapping.h"
#include "core/models/price_level.h"
#include "core/models/price_schedule.h"
#include "core/models/print_station.h"
#include "core/models/purgatory.h"
#include "core/money.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

// Python mirror of core::Channel; the defaults below apply only to a record built without a source
// object.
struct Channel {
  base::Uuid id;
  std::string name;
  core::ChannelType channel_type = core::ChannelType::kSalesChannel;
  // Free text rather than an enum, and empty when the channel names no integration.
  std::optional<std::string> integration;
  core::ChannelStatus status = core::ChannelStatus::kActive;
  bool api_locked = false;
  // Empty when no default warehouse is set for the channel.
  std::optional<base::Uuid> default_warehouse_id;
  std::vector<std::string> tags;
  base::json::Value metadata;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Has no id of its own: a row is named by the channel id and the channel's SKU, and it carries the
// product id and the internal SKU side by side.
struct ChannelProductMapping {
  base::Uuid channel_id;
  std::string channel_sku;
  base::Uuid product_id;
  std::string internal_sku;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct Company {
  base::Uuid id;
  std::string name;
  std::optional<std::string> reference;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  // The parse result is dereferenced at once, so this default depends on parse_currency_code
  // accepting "USD". The same default appears on each record here that has a currency.
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  // Empty means no terms are set, which is distinct from a value of zero days.
  std::optional<std::int32_t> payment_terms_days;
  core::CompanyStatus status = core::CompanyStatus::kActive;
  std::vector<std::string> tags;
  base::json::Value metadata;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// line1, city and country are required strings; every other address part may be absent.
struct CompanyShippingAddress {
  base::Uuid id;
  base::Uuid company_id;
  std::optional<std::string> label;
  std::optional<std::string> name;
  std::string line1;
  std::optional<std::string> line2;
  std::string city;
  std::optional<std::string> region;
  std::optional<std::string> postal_code;
  std::string country;
  // Marks the address chosen as the company's default.
  bool is_default = false;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Keyed by the company and product pair with no id of its own. The price is held as an exact
// decimal in the stated currency.
struct CompanyPriceOverride {
  base::Uuid company_id;
  base::Uuid product_id;
  base::Decimal price;
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct Contact {
  base::Uuid id;
  std::string first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> title;
  std::vector<std::string> company_ids;  // UUID texts, made once when the contact is built
  bool portal_enabled = false;
  bool is_active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct PriceLevel {
  base::Uuid id;
  std::string name;
  std::string code;
  std::optional<std::string> description;
  // Defaults to kNone. The amount of any adjustment travels separately in adjustment_value.
  core::PriceAdjustmentType adjustment_type = core::PriceAdjustmentType::kNone;
  base::Decimal adjustment_value;
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  bool is_active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// One product's price within a price level, named by the two ids together rather than by an id of
// its own.
struct PriceLevelEntry {
  base::Uuid price_level_id;
  base::Uuid product_id;
  base::Decimal price;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct PriceSchedule {
  base::Uuid id;
  std::string name;
  std::optional<std::string> code;
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  // Either bound of the schedule may be absent.
  std::optional<base::Timestamp> starts_at;
  std::optional<base::Timestamp> ends_at;
  bool is_active = true;
  // Starts at 0 unless the source sets it; this record only carries the value.
  std::int32_t priority = 0;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Same layout as PriceLevelEntry, with price_schedule_id in place of price_level_id.
struct PriceScheduleEntry {
  base::Uuid price_schedule_id;
  base::Uuid product_id;
  base::Decimal price;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Maps one external value to an internal value for a given integration, group and field name;
// is_active defaults to true.
struct IntegrationMapping {
  base::Uuid id;
  std::string integration;
  std::string mapping_group;
  std::string field_name;
  std::string external_value;
  std::string internal_value;
  bool is_active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Links a source field to a destination field. The template, transform and fallback are optional
// extras, and the transform defaults to kNone.
struct IntegrationFieldMapping {
  base::Uuid id;
  std::string integration_account;
  std::string mapping_group;
  std::string source_field;
  std::string destination_field;
  std::optional<std::string> template_text;  // Python's `template`
  core::FieldTransform transform = core::FieldTransform::kNone;
  std::optional<std::string> fallback;
  bool is_active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// One line of a held order. The external SKU is always present, while product_id may be empty.
struct PurgatoryLineItem {
  base::Uuid id;
  base::Uuid purgatory_order_id;
  std::string external_sku;
  std::optional<base::Uuid> product_id;
  base::Decimal quantity;
  // These three flags are separate members, each false by default.
  bool ignore_item = false;
  bool non_physical = false;
  bool is_resolved = false;
  static ClassDef py_class;
};

struct PurgatoryOrder {
  base::Uuid id;
  // Empty when the held order is tied to no channel.
  std::optional<base::Uuid> channel_id;
  std::string external_order_id;
  std::optional<std::string> external_status;
  bool is_posted = false;
  std::optional<std::string> hold_reason;
  base::json::Value metadata;
  // Held by value, so the order owns its lines.
  std::vector<PurgatoryLineItem> items;
  // Fixed when the object is built; later mapping of lines does not reach them.
  bool is_ready_to_post = false;
  // A count kept as a string, like the other exact-regime numbers here, rather than as an integer.
  std::string unresolved_count;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Neither the pairing token nor its digest: a station shows neither.
struct PrintStation {
  base::Uuid id;
  std::string name;
  // Printer names as plain strings; the list may be empty.
  std::vector<std::string> printers;
  bool revoked = false;
  // Empty when no sighting of the station is recorded.
  std::optional<base::Timestamp> last_seen_at;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// The only object that holds a pairing token. It keeps the interpreter's default text form so
// that printing the result never shows the token.
struct PairStationResult {
  PrintStation station;
  std::string token;
  static ClassDef py_class;
};

struct PrintJob {
  base::Uuid id;
  base::Uuid station_id;
  std::optional<std::string> printer_name;
  // The payload is raw text whose kind is given here, ZPL by default; picked_up_at may be empty.
  core::PrintPayloadKind payload_kind = core::PrintPayloadKind::kZpl;
  std::string payload;
  core::PrintJobStatus status = core::PrintJobStatus::kQueued;
  base::Timestamp created_at;
  std::optional<base::Timestamp> picked_up_at;
  static ClassDef py_class;
};

// Each converter takes its core model by value, which lets it move owned strings and lists into
// the record instead of copying them.
Channel channel_to_py(core::Channel channel);
ChannelProductMapping channel_mapping_to_py(core::ChannelProductMapping mapping);
Company company_to_py(core::Company company);
CompanyShippingAddress company_address_to_py(core::CompanyShippingAddress address);
CompanyPriceOverride company_price_override_to_py(core::CompanyPriceOverride price_override);
Contact contact_to_py(core::Contact contact);
PriceLevel price_level_to_py(core::PriceLevel level);
PriceSchedule price_schedule_to_py(core::PriceSchedule schedule);
// The two kinds of entries share one layout; only the owner's attribute name differs.
PriceLevelEntry price_entry_to_py(core::PriceLevelEntry entry);
PriceScheduleEntry price_entry_to_py(core::PriceScheduleEntry entry);
IntegrationMapping integration_mapping_to_py(core::IntegrationMapping mapping);
IntegrationFieldMapping integration_field_mapping_to_py(core::IntegrationFieldMapping mapping);
PurgatoryOrder purgatory_order_to_py(core::PurgatoryOrder order);
PrintStation print_station_to_py(core::PrintStation station);
PairStationResult pair_station_result_to_py(core::PairStationResult result);
PrintJob print_job_to_py(core::PrintJob job);

}  // namespace veltrane::python
