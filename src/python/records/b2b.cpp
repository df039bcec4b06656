/*
 * Describes the channel, company, pricing, integration-mapping, order-staging and print records to
 * Python, and converts each core model into its Python record. Field tables name each member with
 * its Python attribute, an optional form and an optional doc string; enums cross as text through
 * Text, and prices, percentages and quantities as exact decimal strings through Exact, while the
 * rest use the default form. Each table is bound into a constinit ClassDef by record_class. The
 * converters take the core record by value, move strings and containers out of it and copy the
 * scalars; values in each braced list are positional, so they must follow the record's member
 * order.
 */
#include "python/records/b2b.h"

#include <utility>

#include "python/binding/classes.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

// Text<E> crosses an enum of type E in its text style, so Python sees names like those listed in
// each field's doc string rather than numbers.
template <class E>
using Text = form::Enum<E, EnumStyle::kText>;
using Exact = form::DecimalText;

// Shared doc string for the timestamps of the two integration tables; other tables either omit
// timestamp docs or spell one out inline, as PriceSchedule does.
constexpr const char kTimestampDoc[] = "RFC3339 timestamp";

// channel_type and status are enums crossing as text, with their allowed values listed in the doc
// strings; every other field takes the default form.
constexpr FieldDef kChannelFields[] = {
    field<&Channel::id>("id"),
    field<&Channel::name>("name"),
    field<&Channel::channel_type, Text<core::ChannelType>>(
        "channel_type", "sales_channel, fulfillment_channel, end_to_end_channel"),
    field<&Channel::integration>("integration"),
    field<&Channel::status, Text<core::ChannelStatus>>("status", "active, paused, deleted"),
    field<&Channel::api_locked>("api_locked"),
    field<&Channel::default_warehouse_id>("default_warehouse_id"),
    field<&Channel::tags>("tags"),
    field<&Channel::metadata>("metadata", "Metadata as a JSON string"),
    field<&Channel::created_at>("created_at"),
    field<&Channel::updated_at>("updated_at"),
};

// Every field takes the default form; the record pairs a channel SKU with an internal SKU and
// product id.
constexpr FieldDef kChannelProductMappingFields[] = {
    field<&ChannelProductMapping::channel_id>("channel_id"),
    field<&ChannelProductMapping::channel_sku>("channel_sku"),
    field<&ChannelProductMapping::product_id>("product_id"),
    field<&ChannelProductMapping::internal_sku>("internal_sku"),
    field<&ChannelProductMapping::created_at>("created_at"),
    field<&ChannelProductMapping::updated_at>("updated_at"),
};

// currency and payment_terms_days cross in their default forms; only status goes through Text.
constexpr FieldDef kCompanyFields[] = {
    field<&Company::id>("id"),
    field<&Company::name>("name"),
    field<&Company::reference>("reference"),
    field<&Company::email>("email"),
    field<&Company::phone>("phone"),
    field<&Company::currency>("currency", "ISO 4217 currency code"),
    field<&Company::payment_terms_days>("payment_terms_days"),
    field<&Company::status, Text<core::CompanyStatus>>("status", "active, inactive"),
    field<&Company::tags>("tags"),
    field<&Company::metadata>("metadata", "Metadata as a JSON string"),
    field<&Company::created_at>("created_at"),
    field<&Company::updated_at>("updated_at"),
};

// Every member takes the default form; only country carries a doc string.
constexpr FieldDef kCompanyShippingAddressFields[] = {
    field<&CompanyShippingAddress::id>("id"),
    field<&CompanyShippingAddress::company_id>("company_id"),
    field<&CompanyShippingAddress::label>("label"),
    field<&CompanyShippingAddress::name>("name"),
    field<&CompanyShippingAddress::line1>("line1"),
    field<&CompanyShippingAddress::line2>("line2"),
    field<&CompanyShippingAddress::city>("city"),
    field<&CompanyShippingAddress::region>("region"),
    field<&CompanyShippingAddress::postal_code>("postal_code"),
    field<&CompanyShippingAddress::country>("country", "ISO 3166-1 alpha-2 country code"),
    field<&CompanyShippingAddress::is_default>("is_default"),
    field<&CompanyShippingAddress::created_at>("created_at"),
    field<&CompanyShippingAddress::updated_at>("updated_at"),
};

// price is the only member using Exact, so it reaches Python as an exact decimal string.
constexpr FieldDef kCompanyPriceOverrideFields[] = {
    field<&CompanyPriceOverride::company_id>("company_id"),
    field<&CompanyPriceOverride::product_id>("product_id"),
    field<&CompanyPriceOverride::price, Exact>("price", "Exact decimal string"),
    field<&CompanyPriceOverride::currency>("currency", "ISO 4217 currency code"),
    field<&CompanyPriceOverride::created_at>("created_at"),
    field<&CompanyPriceOverride::updated_at>("updated_at"),
};

// company_ids crosses as a list of UUID strings, which contact_to_py builds from the core Uuids.
constexpr FieldDef kContactFields[] = {
    field<&Contact::id>("id"),
    field<&Contact::first_name>("first_name"),
    field<&Contact::last_name>("last_name"),
    field<&Contact::email>("email"),
    field<&Contact::phone>("phone"),
    field<&Contact::title>("title"),
    field<&Contact::company_ids>("company_ids"),
    field<&Contact::portal_enabled>("portal_enabled"),
    field<&Contact::is_active>("is_active"),
    field<&Contact::created_at>("created_at"),
    field<&Contact::updated_at>("updated_at"),
};

// adjustment_value goes through Exact and adjustment_type through Text; the remaining fields use
// the default form.
constexpr FieldDef kPriceLevelFields[] = {
    field<&PriceLevel::id>("id"),
    field<&PriceLevel::name>("name"),
    field<&PriceLevel::code>("code"),
    field<&PriceLevel::description>("description"),
    field<&PriceLevel::adjustment_type, Text<core::PriceAdjustmentType>>(
        "adjustment_type", "none, percentage_discount, percentage_markup"),
    field<&PriceLevel::adjustment_value, Exact>("adjustment_value",
                                                "Percentage as exact decimal string"),
    field<&PriceLevel::currency>("currency"),
    field<&PriceLevel::is_active>("is_active"),
    field<&PriceLevel::created_at>("created_at"),
    field<&PriceLevel::updated_at>("updated_at"),
};

// A fixed per-product price inside a level, kept exact through Exact.
constexpr FieldDef kPriceLevelEntryFields[] = {
    field<&PriceLevelEntry::price_level_id>("price_level_id"),
    field<&PriceLevelEntry::product_id>("product_id"),
    field<&PriceLevelEntry::price, Exact>("price", "Exact decimal string"),
    field<&PriceLevelEntry::created_at>("created_at"),
    field<&PriceLevelEntry::updated_at>("updated_at"),
};

// starts_at and ends_at carry their own inline doc text; priority takes its default form.
constexpr FieldDef kPriceScheduleFields[] = {
    field<&PriceSchedule::id>("id"),
    field<&PriceSchedule::name>("name"),
    field<&PriceSchedule::code>("code"),
    field<&PriceSchedule::currency>("currency"),
    field<&PriceSchedule::starts_at>("starts_at", "RFC 3339 timestamp"),
    field<&PriceSchedule::ends_at>("ends_at", "RFC 3339 timestamp"),
    field<&PriceSchedule::is_active>("is_active"),
    field<&PriceSchedule::priority>("priority"),
    field<&PriceSchedule::created_at>("created_at"),
    field<&PriceSchedule::updated_at>("updated_at"),
};

// Mirrors PriceLevelEntry with a schedule id in place of a level id.
constexpr FieldDef kPriceScheduleEntryFields[] = {
    field<&PriceScheduleEntry::price_schedule_id>("price_schedule_id"),
    field<&PriceScheduleEntry::product_id>("product_id"),
    field<&PriceScheduleEntry::price, Exact>("price", "Exact decimal string"),
    field<&PriceScheduleEntry::created_at>("created_at"),
    field<&PriceScheduleEntry::updated_at>("updated_at"),
};

// Every field takes the default form; only the two timestamps get kTimestampDoc.
constexpr FieldDef kIntegrationMappingFields[] = {
    field<&IntegrationMapping::id>("id"),
    field<&IntegrationMapping::integration>("integration"),
    field<&IntegrationMapping::mapping_group>("mapping_group"),
    field<&IntegrationMapping::field_name>("field_name"),
    field<&IntegrationMapping::external_value>("external_value"),
    field<&IntegrationMapping::internal_value>("internal_value"),
    field<&IntegrationMapping::is_active>("is_active"),
    field<&IntegrationMapping::created_at>("created_at", kTimestampDoc),
    field<&IntegrationMapping::updated_at>("updated_at", kTimestampDoc),
};

// The Python attribute is "template" while the member is template_text, since template is a
// reserved word in C++.
constexpr FieldDef kIntegrationFieldMappingFields[] = {
    field<&IntegrationFieldMapping::id>("id"),
    field<&IntegrationFieldMapping::integration_account>("integration_account"),
    field<&IntegrationFieldMapping::mapping_group>("mapping_group"),
    field<&IntegrationFieldMapping::source_field>("source_field"),
    field<&IntegrationFieldMapping::destination_field>("destination_field"),
    field<&IntegrationFieldMapping::template_text>("template"),
    field<&IntegrationFieldMapping::transform, Text<core::FieldTransform>>(
        "transform", "Snake-case transform: none, uppercase, lowercase, trim"),
    field<&IntegrationFieldMapping::fallback>("fallback"),
    field<&IntegrationFieldMapping::is_active>("is_active"),
    field<&IntegrationFieldMapping::created_at>("created_at", kTimestampDoc),
    field<&IntegrationFieldMapping::updated_at>("updated_at", kTimestampDoc),
};

// quantity is an exact decimal string; is_resolved is filled by purgatory_order_to_py from the
// core line's is_resolved().
constexpr FieldDef kPurgatoryLineItemFields[] = {
    field<&PurgatoryLineItem::id>("id"),
    field<&PurgatoryLineItem::purgatory_order_id>("purgatory_order_id"),
    field<&PurgatoryLineItem::external_sku>("external_sku"),
    field<&PurgatoryLineItem::product_id>("product_id"),
    field<&PurgatoryLineItem::quantity, Exact>("quantity", "Exact decimal string"),
    field<&PurgatoryLineItem::ignore_item>("ignore_item"),
    field<&PurgatoryLineItem::non_physical>("non_physical"),
    field<&PurgatoryLineItem::is_resolved>(
        "is_resolved", "True when mapped to a product, ignored, or non-physical."),
};

// items nests the converted line records; is_ready_to_post and unresolved_count are derived values
// that purgatory_order_to_py computes before building the record.
constexpr FieldDef kPurgatoryOrderFields[] = {
    field<&PurgatoryOrder::id>("id"),
    field<&PurgatoryOrder::channel_id>("channel_id"),
    field<&PurgatoryOrder::external_order_id>("external_order_id"),
    field<&PurgatoryOrder::external_status>("external_status"),
    field<&PurgatoryOrder::is_posted>("is_posted"),
    field<&PurgatoryOrder::hold_reason>("hold_reason"),
    field<&PurgatoryOrder::metadata>("metadata", "JSON string"),
    field<&PurgatoryOrder::items>("items"),
    field<&PurgatoryOrder::is_ready_to_post>(
        "is_ready_to_post", "True when every line is resolved, so the order can be posted."),
    field<&PurgatoryOrder::unresolved_count>("unresolved_count",
                                             "Count of unresolved lines, as a string."),
    field<&PurgatoryOrder::created_at>("created_at"),
    field<&PurgatoryOrder::updated_at>("updated_at"),
};

// printers and last_seen_at use default forms; revoked is a plain flag.
constexpr FieldDef kPrintStationFields[] = {
    field<&PrintStation::id>("id"),
    field<&PrintStation::name>("name"),
    field<&PrintStation::printers>("printers"),
    field<&PrintStation::revoked>("revoked"),
    field<&PrintStation::last_seen_at>("last_seen_at"),
    field<&PrintStation::created_at>("created_at"),
    field<&PrintStation::updated_at>("updated_at"),
};

// station nests a PrintStation record built by print_station_to_py.
constexpr FieldDef kPairStationResultFields[] = {
    field<&PairStationResult::station>("station"),
    field<&PairStationResult::token>("token",
                                     "One-time pairing token; shown only at pairing time."),
};

// payload_kind and status cross as enum text; payload takes the default form whatever its kind.
constexpr FieldDef kPrintJobFields[] = {
    field<&PrintJob::id>("id"),
    field<&PrintJob::station_id>("station_id"),
    field<&PrintJob::printer_name>("printer_name"),
    field<&PrintJob::payload_kind, Text<core::PrintPayloadKind>>("payload_kind", "zpl or pdf"),
    field<&PrintJob::payload>("payload"),
    field<&PrintJob::status, Text<core::PrintJobStatus>>("status",
                                                         "queued, picked_up, printed, failed"),
    field<&PrintJob::created_at>("created_at"),
    field<&PrintJob::picked_up_at>("picked_up_at"),
};

}  // namespace

// Each record's ClassDef pairs its type with the matching table above, a Python name and a doc
// string; constinit makes them ready before any dynamic initializer runs.
constinit ClassDef Channel::py_class =
    record_class<Channel, kChannelFields>("Channel", "A sales / fulfillment channel.");
constinit ClassDef ChannelProductMapping::py_class =
    record_class<ChannelProductMapping, kChannelProductMappingFields>(
        "ChannelProductMapping",
        "A mapping between a channel-specific SKU and an internal product SKU.");
constinit ClassDef Company::py_class = record_class<Company, kCompanyFields>(
    "Company", "A B2B company / account. Metadata crosses as a JSON string.");
constinit ClassDef CompanyShippingAddress::py_class =
    record_class<CompanyShippingAddress, kCompanyShippingAddressFields>(
        "CompanyShippingAddress", "A shipping address belonging to a company.");
constinit ClassDef CompanyPriceOverride::py_class =
    record_class<CompanyPriceOverride, kCompanyPriceOverrideFields>(
        "CompanyPriceOverride",
        "A company-specific product price override. Money is an exact decimal string.");
constinit ClassDef Contact::py_class = record_class<Contact, kContactFields>(
    "Contact", "A contact associated with one or more companies.");
constinit ClassDef PriceLevel::py_class =
    record_class<PriceLevel, kPriceLevelFields>("PriceLevel", "A named B2B pricing tier.");
constinit ClassDef PriceLevelEntry::py_class =
    record_class<PriceLevelEntry, kPriceLevelEntryFields>(
        "PriceLevelEntry", "An explicit fixed price for a product within a price level.");
constinit ClassDef PriceSchedule::py_class = record_class<PriceSchedule, kPriceScheduleFields>(
    "PriceSchedule", "A time-bounded set of product price overrides.");
constinit ClassDef PriceScheduleEntry::py_class =
    record_class<PriceScheduleEntry, kPriceScheduleEntryFields>(
        "PriceScheduleEntry", "A per-product fixed price within a schedule.");
constinit ClassDef IntegrationMapping::py_class =
    record_class<IntegrationMapping, kIntegrationMappingFields>(
        "IntegrationMapping", "A single external -> internal value mapping for an integration.");
constinit ClassDef IntegrationFieldMapping::py_class =
    record_class<IntegrationFieldMapping, kIntegrationFieldMappingFields>(
        "IntegrationFieldMapping", "A field-path mapping for an integration account.");
constinit ClassDef PurgatoryLineItem::py_class =
    record_class<PurgatoryLineItem, kPurgatoryLineItemFields>(
        "PurgatoryLineItem", "A single ingested order line awaiting resolution.");
constinit ClassDef PurgatoryOrder::py_class = record_class<PurgatoryOrder, kPurgatoryOrderFields>(
    "PurgatoryOrder", "An ingested-but-not-yet-posted order in the staging area.");
constinit ClassDef PrintStation::py_class = record_class<PrintStation, kPrintStationFields>(
    "PrintStation", "A paired print station. Timestamps are RFC3339 strings.");
constinit ClassDef PairStationResult::py_class =
    record_class<PairStationResult, kPairStationResultFields>(
        "PairStationResult",
        "Result of pairing a station: the station plus its one-time bearer token.");
constinit ClassDef PrintJob::py_class =
    record_class<PrintJob, kPrintJobFields>("PrintJob", "A print job queued to a station.");

// Ids, enums, flags and timestamps are copied, while name, integration, tags and metadata are
// moved out of the by-value argument.
Channel channel_to_py(core::Channel c) {
  return Channel{c.id,
                 std::move(c.name),
                 c.channel_type,
                 std::move(c.integration),
                 c.status,
                 c.api_locked,
                 c.default_warehouse_id,
                 std::move(c.tags),
                 std::move(c.metadata),
                 c.created_at,
                 c.updated_at};
}

// Only the two SKU strings are moved; the ids and timestamps are copied.
ChannelProductMapping channel_mapping_to_py(core::ChannelProductMapping m) {
  return ChannelProductMapping{m.channel_id, std::move(m.channel_sku),
                               m.product_id, std::move(m.internal_sku),
                               m.created_at, m.updated_at};
}

// currency and payment_terms_days are copied rather than moved; the other text members and tags
// are moved.
Company company_to_py(core::Company c) {
  return Company{c.id,
                 std::move(c.name),
                 std::move(c.reference),
                 std::move(c.email),
                 std::move(c.phone),
                 c.currency,
                 c.payment_terms_days,
                 c.status,
                 std::move(c.tags),
                 std::move(c.metadata),
                 c.created_at,
                 c.updated_at};
}

// All address text is moved; the two ids, is_default and the timestamps are copied.
CompanyShippingAddress company_address_to_py(core::CompanyShippingAddress a) {
  return CompanyShippingAddress{a.id,
                                a.company_id,
                                std::move(a.label),
                                std::move(a.name),
                                std::move(a.line1),
                                std::move(a.line2),
                                std::move(a.city),
                                std::move(a.region),
                                std::move(a.postal_code),
                                std::move(a.country),
                                a.is_default,
                                a.created_at,
                                a.updated_at};
}

// Nothing is moved here: every member, including price and currency, is copied from the argument.
CompanyPriceOverride company_price_override_to_py(core::CompanyPriceOverride o) {
  return CompanyPriceOverride{o.company_id, o.product_id, o.price,
                              o.currency,   o.created_at, o.updated_at};
}

// The text list is built first because the Python record holds company ids as strings, not Uuids.
Contact contact_to_py(core::Contact c) {
  std::vector<std::string> company_ids;
  // Reserving the full size up front avoids regrowth; an empty company list yields an empty
  // vector.
  company_ids.reserve(c.company_ids.size());
  // Each id becomes its to_string() form, in the core record's order.
  for (const base::Uuid& id : c.company_ids) company_ids.push_back(id.to_string());
  return Contact{c.id,
                 std::move(c.first_name),
                 std::move(c.last_name),
                 std::move(c.email),
                 std::move(c.phone),
                 std::move(c.title),
                 std::move(company_ids),
                 c.portal_enabled,
                 c.is_active,
                 c.created_at,
                 c.updated_at};
}

// adjustment_type, adjustment_value and currency are copied; name, code and description are moved.
PriceLevel price_level_to_py(core::PriceLevel l) {
  return PriceLevel{l.id,
                    std::move(l.name),
                    std::move(l.code),
                    std::move(l.description),
                    l.adjustment_type,
                    l.adjustment_value,
                    l.currency,
                    l.is_active,
                    l.created_at,
                    l.updated_at};
}

// Only name and code are moved; the schedule window, priority, flag and timestamps are copied.
PriceSchedule price_schedule_to_py(core::PriceSchedule s) {
  return PriceSchedule{s.id,      std::move(s.name), std::move(s.code), s.currency,   s.starts_at,
                       s.ends_at, s.is_active,       s.priority,        s.created_at, s.updated_at};
}

// Two overloads share this name and are chosen by argument type: this one for level entries, the
// next for schedule entries.
PriceLevelEntry price_entry_to_py(core::PriceLevelEntry e) {
  return PriceLevelEntry{e.price_level_id, e.product_id, e.price, e.created_at, e.updated_at};
}

PriceScheduleEntry price_entry_to_py(core::PriceScheduleEntry e) {
  return PriceScheduleEntry{e.price_schedule_id, e.product_id, e.price, e.created_at, e.updated_at};
}

// The five text fields are moved; id, is_active and the timestamps are copied.
IntegrationMapping integration_mapping_to_py(core::IntegrationMapping m) {
  return IntegrationMapping{m.id,
                            std::move(m.integration),
                            std::move(m.mapping_group),
                            std::move(m.field_name),
                            std::move(m.external_value),
                            std::move(m.internal_value),
                            m.is_active,
                            m.created_at,
                            m.updated_at};
}

// transform is copied as an enum; the Text form in kIntegrationFieldMappingFields renders it as
// text.
IntegrationFieldMapping integration_field_mapping_to_py(core::IntegrationFieldMapping m) {
  return IntegrationFieldMapping{m.id,
                                 std::move(m.integration_account),
                                 std::move(m.mapping_group),
                                 std::move(m.source_field),
                                 std::move(m.destination_field),
                                 std::move(m.template_text),
                                 m.transform,
                                 std::move(m.fallback),
                                 m.is_active,
                                 m.created_at,
                                 m.updated_at};
}

// Derived values come first, while o is still whole and before any member is moved out of it or
// its lines.
PurgatoryOrder purgatory_order_to_py(core::PurgatoryOrder o) {
  const bool ready = o.is_ready_to_post();
  // The count becomes decimal text, so 3 unresolved lines give "3".
  std::string unresolved = std::to_string(o.unresolved_count());
  std::vector<PurgatoryLineItem> items;
  items.reserve(o.items.size());
  // Lines are taken by non-const reference so external_sku can be moved out of each one.
  for (core::PurgatoryLineItem& line : o.items) {
    // is_resolved() is read before the push_back moves external_sku out of the same line.
    const bool resolved = line.is_resolved();
    items.push_back(PurgatoryLineItem{line.id, line.purgatory_order_id,
                                      std::move(line.external_sku), line.product_id, line.quantity,
                                      line.ignore_item, line.non_physical, resolved});
  }
  // items is the freshly built vector, not o.items, whose lines have had their SKUs moved out.
  return PurgatoryOrder{o.id,
                        o.channel_id,
                        std::move(o.external_order_id),
                        std::move(o.external_status),
                        o.is_posted,
                        std::move(o.hold_reason),
                        std::move(o.metadata),
                        std::move(items),
                        ready,
                        std::move(unresolved),
                        o.created_at,
                        o.updated_at};
}

// printers is moved as a whole container; last_seen_at is copied like the other timestamps.
PrintStation print_station_to_py(core::PrintStation s) {
  return PrintStation{s.id,           std::move(s.name), std::move(s.printers), s.revoked,
                      s.last_seen_at, s.created_at,      s.updated_at};
}

// Reuses print_station_to_py for the nested station, moving it in, and moves the token across.
PairStationResult pair_station_result_to_py(core::PairStationResult r) {
  return PairStationResult{print_station_to_py(std::move(r.station)), std::move(r.token)};
}

// printer_name and payload are moved; the enums, ids and timestamps are copied.
PrintJob print_job_to_py(core::PrintJob j) {
  return PrintJob{j.id,           j.station_id,         std::move(j.printer_name),
                  j.payload_kind, std::move(j.payload), j.status,
                  j.created_at,   j.picked_up_at};
}

}  // namespace veltrane::python
