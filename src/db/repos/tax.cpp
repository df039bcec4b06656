/*
 * Stores tax jurisdictions, tax rates, customer exemptions and one settings row in SQLite, and
 * computes tax for a request from them. Jurisdiction and rate ids may be stored either hyphenated
 * or as 32 hex digits, so those lookups bind both forms and references to jurisdictions are
 * written in whichever form the row already has. calculate reads the settings and the customer's
 * current exemptions. For each line item it gathers the rates of the country and country-state
 * jurisdictions, applies them, and sums taxes per jurisdiction and per jurisdiction and tax type
 * before rounding the totals. save_calculation stores such a result, with its lists as compact
 * JSON.
 */
#include "db/repos/tax.h"

#include <algorithm>
#include <utility>

#include "base/json_writer.h"
#include "core/decimal_guard.h"
#include "core/enums/enum_text.h"
#include "db/json_columns.h"
#include "db/json_records.h"
#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using base::Decimal;
using core::CommerceError;
namespace json = base::json;

constexpr std::string_view kJurisdictionLabel = "tax_jurisdiction";
constexpr std::string_view kRateLabel = "tax_rate";
constexpr std::string_view kExemptionLabel = "tax_exemption";
constexpr std::string_view kSettingsLabel = "tax_settings";

constexpr std::string_view kJurisdictionColumns =
    "SELECT id, parent_id, name, code, level, country_code, state_code, county, city, "
    "postal_codes, active, created_at, updated_at";
constexpr std::string_view kRateColumns =
    "SELECT id, jurisdiction_id, tax_type, product_category, rate, name, description, "
    "is_compound, priority, threshold_min, threshold_max, fixed_amount, effective_from, "
    "effective_to, active, created_at, updated_at";
constexpr std::string_view kExemptionColumns =
    "SELECT id, customer_id, exemption_type, certificate_number, issuing_authority, "
    "jurisdiction_ids, exempt_categories, effective_from, expires_at, verified, verified_at, "
    "notes, active, created_at, updated_at";
constexpr std::string_view kSettingsColumns =
    "SELECT id, enabled, calculation_method, compound_method, tax_shipping, tax_handling, "
    "tax_gift_wrap, origin_address, default_product_category, rounding_mode, decimal_places, "
    "validate_addresses, tax_provider, provider_credentials, created_at, updated_at";

// Before "VALUES" and "FROM" in the statements that continue on a second line.
constexpr std::string_view kNextLine = "\n             ";

// Joins two SQL fragments with one space. For example, sql_of("SELECT id FROM tax_jurisdictions
// WHERE id", kEitherId) gives "SELECT id FROM tax_jurisdictions WHERE id IN (?, ?)".
std::string sql_of(std::string_view a, std::string_view b) {
  std::string s(a);
  s += ' ';
  s += b;
  return s;
}

// An id as the repository writes it and as the migration seeded it.
constexpr std::string_view kEitherId = "IN (?, ?)";
// Pushes the hyphenated form first and the 32-digit form second, filling the two placeholders of
// kEitherId in that order.
void push_id_forms(std::vector<SqlParam>& params, const base::Uuid& id) {
  params.emplace_back(id.to_string());
  params.emplace_back(id.simple());
}

// Treats an empty stored string as absent. This is how an origin_address of "" leaves
// TaxSettings::origin_address unset instead of failing JSON parsing.
std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

// Both NULL and an empty string read as no date. Any other text must parse as a date or throw a
// column error.
std::optional<base::Date> parse_optional_date_column(const std::optional<std::string>& text,
                                                     std::string_view record,
                                                     std::string_view column) {
  if (!text || text->empty()) return std::nullopt;
  return parse_date_column(*text, record, column);
}

// Any non-zero integer reads as true.
bool read_flag(const Statement& row, std::string_view column) {
  return read_int32_column(row, column) != 0;
}

SqlParam date_param(const base::Date& d) {
  return d.to_string();
}
// An absent date is bound as SQL NULL, which the rate and exemption queries read as open-ended.
SqlParam optional_date_param(const std::optional<base::Date>& d) {
  if (d) return d->to_string();
  return nullptr;
}

// The id text a stored jurisdiction carries, in whichever form; the hyphenated form when no
// row has it, so that the foreign key refuses it.
std::string stored_jurisdiction_id(Connection& conn, const base::Uuid& id) {
  // Binds both id forms and takes the first matching row's id if it is stored as text. That way
  // the foreign key sees exactly the spelling the parent row was seeded with.
  std::vector<SqlParam> params;
  push_id_forms(params, id);
  auto st = conn.prepare(sql_of("SELECT id FROM tax_jurisdictions WHERE id", kEitherId));
  st.bind_all(params);
  if (st.step() && st.column_type(0) == StoredType::Text) return std::string(st.column_text(0));
  return id.to_string();
}

// One member of an object being written; the key first, then its value.
void text_member(json::Writer& w, std::string_view key, std::string_view text) {
  w.key(key);
  w.string_value(text);
}
void optional_text_member(json::Writer& w, std::string_view key,
                          const std::optional<std::string>& text) {
  w.key(key);
  // The key is always written, so an absent value appears as JSON null rather than being left out
  // of the object.
  if (text) {
    w.string_value(*text);
  } else {
    w.null_value();
  }
}
void decimal_member(json::Writer& w, std::string_view key, const Decimal& d) {
  text_member(w, key, d.to_string());
}
void bool_member(json::Writer& w, std::string_view key, bool b) {
  w.key(key);
  w.bool_value(b);
}

// A compact document whose top value `write` produces.
template <class Write>
std::string compact_json(Write&& write) {
  // The writer appends to out, which is returned only after write has closed its top value.
  std::string out;
  json::Writer w(out);
  write(w);
  return out;
}

// An array with one object per item, its members written by `members`.
template <class Items, class Members>
void object_array(json::Writer& w, const Items& items, Members&& members) {
  // Each item gets its own begin_object/end_object pair around the members callback. The callback
  // must write key/value pairs through the same writer, as the callers' lambdas capture w.
  w.begin_array();
  for (const auto& item : items) {
    w.begin_object();
    members(item);
    w.end_object();
  }
  w.end_array();
}

// Stores the exemption id hyphenated, the type as its enum text and amounts as decimal strings, so
// no precision is lost to JSON numbers.
std::string exemption_details_json(const core::TaxExemptionDetails& d) {
  return compact_json([&](json::Writer& w) {
    w.begin_object();
    text_member(w, "exemption_id", d.exemption_id.to_string());
    text_member(w, "exemption_type", core::enum_text(d.exemption_type));
    optional_text_member(w, "certificate_number", d.certificate_number);
    decimal_member(w, "amount_exempt", d.amount_exempt);
    decimal_member(w, "tax_saved", d.tax_saved);
    w.end_object();
  });
}

// Categories are written as their enum text strings; read_tax_exemption_row parses each string
// back with parse_enum_column.
std::string category_list_json(const std::vector<core::ProductTaxCategory>& categories) {
  std::vector<std::string> texts;
  texts.reserve(categories.size());
  for (auto c : categories) texts.emplace_back(core::enum_text(c));
  std::string out;
  write_json_string_array(texts, out);
  return out;
}

}  // namespace

// ---- JSON forms -----------------------------------------------------------------------------

std::string write_tax_address_json(const core::TaxAddress& a) {
  // The optional address parts are written as null when absent, while country is always written as
  // text. read_tax_address_json relies on this.
  return compact_json([&](json::Writer& w) {
    w.begin_object();
    optional_text_member(w, "line1", a.line1);
    optional_text_member(w, "line2", a.line2);
    optional_text_member(w, "city", a.city);
    optional_text_member(w, "state", a.state);
    optional_text_member(w, "postal_code", a.postal_code);
    text_member(w, "country", a.country);
    w.end_object();
  });
}

core::TaxAddress read_tax_address_json(std::string_view text) {
  static constexpr std::string_view kFields[] = {"line1", "line2",       "city",
                                                 "state", "postal_code", "country"};
  const json::Value value = parse_json_document(text);
  // JsonRecord checks the object against kFields. The numeric indices below are positions in
  // kFields, so the list and the indices must change together.
  const JsonRecord r(value, "TaxAddress", kFields, end_position(text));
  core::TaxAddress a;
  a.line1 = r.optional_string(0);
  a.line2 = r.optional_string(1);
  a.city = r.optional_string(2);
  a.state = r.optional_string(3);
  a.postal_code = r.optional_string(4);
  // Country is the only required member, and an address without it fails to parse.
  a.country = r.required_string(5);
  return a;
}

// Writes one object per line item with its per-rate details nested as an array under
// "tax_details", so a single column holds the whole line breakdown.
std::string tax_line_items_json(const std::vector<core::LineItemTaxResult>& lines) {
  return compact_json([&](json::Writer& w) {
    object_array(w, lines, [&](const core::LineItemTaxResult& l) {
      text_member(w, "line_item_id", l.line_item_id);
      decimal_member(w, "taxable_amount", l.taxable_amount);
      decimal_member(w, "tax_amount", l.tax_amount);
      decimal_member(w, "effective_rate", l.effective_rate);
      bool_member(w, "is_exempt", l.is_exempt);
      optional_text_member(w, "exemption_reason", l.exemption_reason);
      w.key("tax_details");
      object_array(w, l.tax_details, [&](const auto& d) {
        text_member(w, "tax_type", core::enum_text(d.tax_type));
        text_member(w, "jurisdiction_name", d.jurisdiction_name);
        decimal_member(w, "rate", d.rate);
        decimal_member(w, "amount", d.amount);
      });
    });
  });
}

std::string tax_breakdown_json(const std::vector<core::TaxBreakdownEntry>& entries) {
  return compact_json([&](json::Writer& w) {
    object_array(w, entries, [&](const core::TaxBreakdownEntry& e) {
      text_member(w, "jurisdiction_id", e.jurisdiction_id.to_string());
      text_member(w, "jurisdiction_name", e.jurisdiction_name);
      text_member(w, "tax_type", core::enum_text(e.tax_type));
      text_member(w, "rate_name", e.rate_name);
      decimal_member(w, "rate", e.rate);
      decimal_member(w, "taxable_amount", e.taxable_amount);
      decimal_member(w, "tax_amount", e.tax_amount);
      bool_member(w, "is_compound", e.is_compound);
    });
  });
}

// ---- Row readers ----------------------------------------------------------------------------

core::TaxJurisdiction read_tax_jurisdiction_row(const Statement& row) {
  // Columns are read by name, so the column list in kJurisdictionColumns has to include each name
  // read here.
  const auto label = kJurisdictionLabel;
  core::TaxJurisdiction j;
  j.id = parse_uuid_text(read_text_column(row, "id"), label, "id");
  j.parent_id =
      parse_optional_uuid_text(read_optional_text_column(row, "parent_id"), label, "parent_id");
  j.name = read_text_column(row, "name");
  j.code = read_text_column(row, "code");
  j.level =
      parse_enum_column<core::JurisdictionLevel>(read_text_column(row, "level"), label, "level");
  j.country_code = read_text_column(row, "country_code");
  j.state_code = read_optional_text_column(row, "state_code");
  j.county = read_optional_text_column(row, "county");
  j.city = read_optional_text_column(row, "city");
  // postal_codes is stored as a JSON array of strings; create_jurisdiction writes it with
  // write_json_string_array.
  j.postal_codes = parse_string_list_json(read_text_column(row, "postal_codes"), label,
                                          "postal_codes");
  j.active = read_flag(row, "active");
  j.created_at = parse_datetime_value(read_text_column(row, "created_at"), label, "created_at");
  j.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), label, "updated_at");
  return j;
}

core::TaxRate read_tax_rate_row(const Statement& row) {
  const auto label = kRateLabel;
  core::TaxRate r;
  r.id = parse_uuid_text(read_text_column(row, "id"), label, "id");
  r.jurisdiction_id =
      parse_uuid_text(read_text_column(row, "jurisdiction_id"), label, "jurisdiction_id");
  r.tax_type =
      parse_enum_column<core::TaxType>(read_text_column(row, "tax_type"), label, "tax_type");
  r.product_category = parse_enum_column<core::ProductTaxCategory>(
      read_text_column(row, "product_category"), label, "product_category");
  r.rate = parse_decimal_text(read_text_column(row, "rate"), label, "rate");
  r.name = read_text_column(row, "name");
  r.description = read_optional_text_column(row, "description");
  r.is_compound = read_flag(row, "is_compound");
  r.priority = read_int32_column(row, "priority");
  r.threshold_min = parse_optional_decimal_text(read_optional_text_column(row, "threshold_min"),
                                                label, "threshold_min");
  r.threshold_max = parse_optional_decimal_text(read_optional_text_column(row, "threshold_max"),
                                                label, "threshold_max");
  r.fixed_amount = parse_optional_decimal_text(read_optional_text_column(row, "fixed_amount"),
                                               label, "fixed_amount");
  r.effective_from =
      parse_date_column(read_text_column(row, "effective_from"), label, "effective_from");
  r.effective_to = parse_optional_date_column(read_optional_text_column(row, "effective_to"),
                                              label, "effective_to");
  r.active = read_flag(row, "active");
  r.created_at = parse_datetime_value(read_text_column(row, "created_at"), label, "created_at");
  r.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), label, "updated_at");
  return r;
}

core::TaxExemption read_tax_exemption_row(const Statement& row) {
  const auto label = kExemptionLabel;
  core::TaxExemption e;
  e.id = parse_uuid_text(read_text_column(row, "id"), label, "id");
  e.customer_id = parse_uuid_text(read_text_column(row, "customer_id"), label, "customer_id");
  e.exemption_type = parse_enum_column<core::ExemptionType>(
      read_text_column(row, "exemption_type"), label, "exemption_type");
  e.certificate_number = read_optional_text_column(row, "certificate_number");
  e.issuing_authority = read_optional_text_column(row, "issuing_authority");
  e.jurisdiction_ids = parse_uuid_list_json(read_text_column(row, "jurisdiction_ids"), label,
                                            "jurisdiction_ids");
  for (const auto& text : parse_string_list_json(read_text_column(row, "exempt_categories"),
                                                 label, "exempt_categories")) {
    e.exempt_categories.push_back(
        parse_enum_column<core::ProductTaxCategory>(text, label, "exempt_categories"));
  }
  e.effective_from =
      parse_date_column(read_text_column(row, "effective_from"), label, "effective_from");
  e.expires_at = parse_optional_date_column(read_optional_text_column(row, "expires_at"), label,
                                            "expires_at");
  e.verified = read_flag(row, "verified");
  e.verified_at = parse_optional_datetime_value(read_optional_text_column(row, "verified_at"),
                                                label, "verified_at");
  e.notes = read_optional_text_column(row, "notes");
  e.active = read_flag(row, "active");
  e.created_at = parse_datetime_value(read_text_column(row, "created_at"), label, "created_at");
  e.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), label, "updated_at");
  return e;
}

core::TaxSettings read_tax_settings_row(const Statement& row) {
  const auto label = kSettingsLabel;
  core::TaxSettings s;
  const std::string id = read_text_column(row, "id");
  // The settings row is keyed by the literal id "default", which is not a UUID, so it is mapped to
  // the nil UUID instead of being parsed.
  s.id = id == "default" ? base::Uuid::nil() : parse_uuid_text(id, label, "id");
  s.enabled = read_flag(row, "enabled");
  s.calculation_method = parse_enum_column<core::TaxCalculationMethod>(
      read_text_column(row, "calculation_method"), label, "calculation_method");
  s.compound_method = parse_enum_column<core::TaxCompoundMethod>(
      read_text_column(row, "compound_method"), label, "compound_method");
  s.tax_shipping = read_flag(row, "tax_shipping");
  s.tax_handling = read_flag(row, "tax_handling");
  s.tax_gift_wrap = read_flag(row, "tax_gift_wrap");
  if (auto origin = non_empty(read_optional_text_column(row, "origin_address"))) {
    // A malformed origin_address is reported as an error on this column, carrying the offending
    // text, rather than as a bare JSON error.
    try {
      s.origin_address = read_tax_address_json(*origin);
    } catch (const json::Error& e) {
      throw_json_column_error(*origin, label, "origin_address", e);
    }
  }
  s.default_product_category = parse_enum_column<core::ProductTaxCategory>(
      read_text_column(row, "default_product_category"), label, "default_product_category");
  // Kept as raw text; calculate turns it into a rounding rule through tax_rounding_from_text.
  s.rounding_mode = read_text_column(row, "rounding_mode");
  s.decimal_places = read_int32_column(row, "decimal_places");
  s.validate_addresses = read_flag(row, "validate_addresses");
  s.tax_provider = read_optional_text_column(row, "tax_provider");
  s.provider_credentials = read_optional_text_column(row, "provider_credentials");
  s.created_at = parse_datetime_value(read_text_column(row, "created_at"), label, "created_at");
  s.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), label, "updated_at");
  return s;
}

// ---- Jurisdictions --------------------------------------------------------------------------

core::TaxJurisdiction TaxRepository::create_jurisdiction(const core::CreateTaxJurisdiction& input) {
  const base::Uuid id = base::Uuid::new_v4();
  const base::Timestamp now = clock_->now();
  // The postal codes are serialised before a connection is taken, so the connection is held only
  // for the parent lookup and the insert.
  std::string postal_codes;
  write_json_string_array(input.postal_codes, postal_codes);
  {
    // The braces end this pooled connection before get_jurisdiction takes its own, so the method
    // never holds two connections at once.
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      SqlParam parent = nullptr;
      // The parent id is written in the spelling the parent row already has. An unknown parent
      // keeps the hyphenated form and is left to the foreign key.
      if (input.parent_id) parent = stored_jurisdiction_id(*conn, *input.parent_id);
      execute(*conn,
              std::string("INSERT INTO tax_jurisdictions (id, parent_id, name, code, level, "
                          "country_code, state_code, county, city, postal_codes, active, "
                          "created_at, updated_at)") +
                  std::string(kNextLine) + "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
              {uuid_param(id), parent, input.name, input.code,
               std::string(core::enum_text(input.level)), input.country_code,
               optional_text_param(input.state_code), optional_text_param(input.county),
               optional_text_param(input.city), postal_codes, timestamp_param(now),
               timestamp_param(now)});
    });
  }
  // Reads the new row back so that the caller gets values as stored and parsed. not_found here
  // means the insert left no readable row.
  auto stored = get_jurisdiction(id);
  if (!stored) throw CommerceError::not_found();
  return std::move(*stored);
}

// Matches either stored id form, so seeded and repository-written jurisdictions are found by the
// same Uuid.
std::optional<core::TaxJurisdiction> TaxRepository::get_jurisdiction(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<SqlParam> params;
    push_id_forms(params, id);
    return query_one(
        *conn, sql_of(kJurisdictionColumns, "FROM tax_jurisdictions WHERE id ") + std::string(kEitherId),
        params, read_tax_jurisdiction_row);
  });
}

// The code must match exactly. get_applicable_rates depends on this for codes such as "US" and
// "US-CA".
std::optional<core::TaxJurisdiction> TaxRepository::get_jurisdiction_by_code(
    const std::string& code) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    const SqlParam params[] = {code};
    return query_one(
        *conn, sql_of(kJurisdictionColumns, "FROM tax_jurisdictions WHERE code = ?"), params,
        read_tax_jurisdiction_row);
  });
}

std::vector<core::TaxJurisdiction> TaxRepository::list_jurisdictions(
    const core::TaxJurisdictionFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  // Sorts by country, then state, then level and name. COALESCE makes a missing state sort as an
  // empty string, which places country-wide rows ahead of state rows within their country.
  return mapped([&] {
    ListQuery query(std::string(kJurisdictionColumns) + std::string(kNextLine) +
                    "FROM tax_jurisdictions WHERE 1=1");
    query.where_if("country_code", filter.country_code);
    query.where_if("state_code", filter.state_code);
    query.where_if("level", filter.level);
    // A filter with no parameters; the empty list keeps the bound parameters aligned with the
    // placeholders.
    if (filter.active_only) query.condition(" AND active = 1", {});
    return query.run(*conn, "country_code, COALESCE(state_code, ''), level, name", filter.limit,
                     filter.offset, read_tax_jurisdiction_row);
  });
}

// ---- Rates ----------------------------------------------------------------------------------

core::TaxRate TaxRepository::create_rate(const core::CreateTaxRate& input) {
  const base::Uuid id = base::Uuid::new_v4();
  const base::Timestamp now = clock_->now();
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      // The jurisdiction reference is resolved to its stored spelling, as for parent_id in
      // create_jurisdiction. The rate starts active.
      execute(*conn,
              std::string("INSERT INTO tax_rates (id, jurisdiction_id, tax_type, "
                          "product_category, rate, name, description, is_compound, priority, "
                          "threshold_min, threshold_max, fixed_amount, effective_from, "
                          "effective_to, active, created_at, updated_at)") +
                  std::string(kNextLine) +
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
              {uuid_param(id), stored_jurisdiction_id(*conn, input.jurisdiction_id),
               std::string(core::enum_text(input.tax_type)),
               std::string(core::enum_text(input.product_category)), decimal_param(input.rate),
               input.name, optional_text_param(input.description), bool_param(input.is_compound),
               int_param(input.priority), optional_decimal_param(input.threshold_min),
               optional_decimal_param(input.threshold_max),
               optional_decimal_param(input.fixed_amount), date_param(input.effective_from),
               optional_date_param(input.effective_to), timestamp_param(now),
               timestamp_param(now)});
    });
  }
  // Reads the rate back after its connection has been returned to the pool.
  auto stored = get_rate(id);
  if (!stored) throw CommerceError::not_found();
  return std::move(*stored);
}

std::optional<core::TaxRate> TaxRepository::get_rate(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<SqlParam> params;
    push_id_forms(params, id);
    return query_one(
        *conn, sql_of(kRateColumns, "FROM tax_rates WHERE id ") + std::string(kEitherId), params,
        read_tax_rate_row);
  });
}

std::vector<core::TaxRate> TaxRepository::list_rates(const core::TaxRateFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    ListQuery query(sql_of(kRateColumns, "FROM tax_rates WHERE 1=1"));
    if (filter.jurisdiction_id) {
      std::vector<SqlParam> forms;
      push_id_forms(forms, *filter.jurisdiction_id);
      // The jurisdiction filter binds both id forms, so rates are found whichever spelling their
      // jurisdiction_id was written in.
      query.condition(sql_of(" AND jurisdiction_id", kEitherId), std::move(forms));
    }
    query.where_if("tax_type", filter.tax_type);
    query.where_if("product_category", filter.product_category);
    if (filter.active_only) query.condition(" AND active = 1", {});
    if (filter.effective_date) {
      // A rate is in effect when it started on or before the date and either has no end or ends on
      // or after it, so both bounds are inclusive. The same date fills both placeholders.
      query.condition(" AND effective_from <= ? AND (effective_to IS NULL OR effective_to >= ?)",
                      {date_param(*filter.effective_date), date_param(*filter.effective_date)});
    }
    return query.run(*conn, "priority, name", filter.limit, filter.offset, read_tax_rate_row);
  });
}

// Looks up the country jurisdiction by the bare country code and, when the address has a state,
// the jurisdiction coded country, hyphen, state. For example, country "US" and state "CA" look up
// "US" and "US-CA". A code with no row is skipped. Each jurisdiction's active, in-effect rates for
// the category are appended in its own priority, name order.
std::vector<core::TaxRate> TaxRepository::get_applicable_rates(const core::TaxAddress& address,
                                                               core::ProductTaxCategory category,
                                                               const base::Date& date) {
  std::vector<core::TaxJurisdiction> found;
  if (auto country = get_jurisdiction_by_code(address.country)) found.push_back(*country);
  if (address.state) {
    if (auto state = get_jurisdiction_by_code(address.country + "-" + *address.state)) {
      found.push_back(*state);
    }
  }
  std::vector<core::TaxRate> rates;
  for (const auto& j : found) {
    core::TaxRateFilter f;
    f.jurisdiction_id = j.id;
    f.product_category = category;
    f.active_only = true;
    f.effective_date = date;
    for (auto& r : list_rates(f)) rates.push_back(std::move(r));
  }
  // The sort is stable, so at equal priority the country's rates stay ahead of the state's and
  // each keeps its name order. The order matters to calculate because compound rates build on the
  // taxes applied before them.
  std::stable_sort(rates.begin(), rates.end(),
                   [](const core::TaxRate& a, const core::TaxRate& b) {
                     return a.priority < b.priority;
                   });
  return rates;
}

// ---- Exemptions -----------------------------------------------------------------------------

core::TaxExemption TaxRepository::create_exemption(const core::CreateTaxExemption& input) {
  const base::Uuid id = base::Uuid::new_v4();
  const base::Timestamp now = clock_->now();
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      // A new exemption always starts unverified and active. Its jurisdiction ids and categories
      // are stored as JSON arrays.
      execute(*conn,
              std::string("INSERT INTO tax_exemptions (id, customer_id, exemption_type, "
                          "certificate_number, issuing_authority, jurisdiction_ids, "
                          "exempt_categories, effective_from, expires_at, verified, notes, "
                          "active, created_at, updated_at)") +
                  std::string(kNextLine) + "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 1, ?, ?)",
              {uuid_param(id), uuid_param(input.customer_id),
               std::string(core::enum_text(input.exemption_type)),
               optional_text_param(input.certificate_number),
               optional_text_param(input.issuing_authority),
               uuid_list_to_json(input.jurisdiction_ids),
               category_list_json(input.exempt_categories), date_param(input.effective_from),
               optional_date_param(input.expires_at), optional_text_param(input.notes),
               timestamp_param(now), timestamp_param(now)});
    });
  }
  auto stored = get_exemption(id);
  if (!stored) throw CommerceError::not_found();
  return std::move(*stored);
}

// Unlike jurisdictions and rates, this matches only the hyphenated id form.
std::optional<core::TaxExemption> TaxRepository::get_exemption(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    const SqlParam params[] = {id.to_string()};
    return query_one(
        *conn, sql_of(kExemptionColumns, "FROM tax_exemptions WHERE id = ?"), params,
        read_tax_exemption_row);
  });
}

std::vector<core::TaxExemption> TaxRepository::get_customer_exemptions(
    const base::Uuid& customer_id) {
  // Current means as of the clock's today, whatever transaction date a calculation later uses.
  const std::string today = clock_->now().date().to_string();
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    const SqlParam params[] = {customer_id.to_string(), today, today};
    // Returns the active exemptions that have started and not yet expired. Both dates are
    // inclusive, and a NULL expires_at never expires.
    return query_rows(
        *conn,
        sql_of(kExemptionColumns,
               "FROM tax_exemptions WHERE customer_id = ? AND active = 1 AND effective_from <= ? "
               "AND (expires_at IS NULL OR expires_at >= ?)"),
        params, read_tax_exemption_row);
  });
}

// ---- Settings -------------------------------------------------------------------------------

core::TaxSettings TaxRepository::get_settings() {
  // Reads the single settings row keyed "default" on its own connection, which is released before
  // the fallback below.
  std::optional<core::TaxSettings> stored;
  {
    PooledConnection conn = take_connection(*pool_);
    stored = mapped([&] {
      return query_one(
          *conn, sql_of(kSettingsColumns, "FROM tax_settings WHERE id = 'default'"), {},
          read_tax_settings_row);
    });
  }
  if (stored) return std::move(*stored);
  // With no stored row, returns default-constructed settings under a fresh random id without
  // writing them, so repeated calls return different ids.
  core::TaxSettings s;
  s.id = base::Uuid::new_v4();
  s.created_at = clock_->now();
  s.updated_at = clock_->now();
  return s;
}

core::TaxSettings TaxRepository::update_settings(const core::TaxSettings& s) {
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      // Upserts the single row keyed "default". updated_at comes from SQLite's datetime('now')
      // rather than from clock_. created_at is not written, so an existing row keeps its own.
      // Without a stored row, get_settings returns an unsaved default instead.
      execute(*conn,
              "INSERT INTO tax_settings (id, enabled, calculation_method, compound_method, "
              "tax_shipping, tax_handling, tax_gift_wrap, origin_address, "
              "default_product_category, rounding_mode, decimal_places, validate_addresses, "
              "tax_provider, provider_credentials, updated_at)\n"
              "VALUES ('default', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, datetime('now'))\n"
              "ON CONFLICT (id) DO UPDATE SET\n"
              "    enabled = excluded.enabled,\n"
              "    calculation_method = excluded.calculation_method,\n"
              "    compound_method = excluded.compound_method,\n"
              "    tax_shipping = excluded.tax_shipping,\n"
              "    tax_handling = excluded.tax_handling,\n"
              "    tax_gift_wrap = excluded.tax_gift_wrap,\n"
              "    origin_address = excluded.origin_address,\n"
              "    default_product_category = excluded.default_product_category,\n"
              "    rounding_mode = excluded.rounding_mode,\n"
              "    decimal_places = excluded.decimal_places,\n"
              "    validate_addresses = excluded.validate_addresses,\n"
              "    tax_provider = excluded.tax_provider,\n"
              "    provider_credentials = excluded.provider_credentials,\n"
              "    updated_at = excluded.updated_at",
              {bool_param(s.enabled), std::string(core::enum_text(s.calculation_method)),
               std::string(core::enum_text(s.compound_method)), bool_param(s.tax_shipping),
               bool_param(s.tax_handling), bool_param(s.tax_gift_wrap),
               s.origin_address ? SqlParam(write_tax_address_json(*s.origin_address))
                                : SqlParam(nullptr),
               std::string(core::enum_text(s.default_product_category)), s.rounding_mode,
               int_param(s.decimal_places), bool_param(s.validate_addresses),
               optional_text_param(s.tax_provider), optional_text_param(s.provider_credentials)});
    });
  }
  // Returns the row as re-read from the database, not the input.
  return get_settings();
}

// ---- Calculation ----------------------------------------------------------------------------

core::TaxCalculationResult TaxRepository::calculate(const core::TaxCalculationRequest& request) {
  // Runs inside with_decimal_errors, so decimal arithmetic failures below surface as that helper's
  // errors.
  return core::with_decimal_errors([&] {
    const core::TaxSettings settings = get_settings();
    core::TaxCalculationResult result;
    result.calculated_at = clock_->now();
    // Rates are chosen for the request's transaction date, or for the calculation time's date when
    // none is given.
    const base::Date date = request.transaction_date.value_or(result.calculated_at.date());
    std::vector<core::TaxExemption> exemptions;
    // Without a customer id no exemptions apply.
    if (request.customer_id) exemptions = get_customer_exemptions(*request.customer_id);

    std::vector<core::JurisdictionTaxSummary> summaries;
    // Applies `rates` to `amount`, adding each tax to `accumulated` (compound rates build on
    // it); `details` receives one entry per application when given.
    auto apply_rates = [&](const Decimal& amount, const std::vector<core::TaxRate>& rates,
                           Decimal& accumulated, std::vector<core::LineTaxDetail>* details) {
      for (const auto& rate : rates) {
        // A zero or negative amount takes no tax from any rate.
        if (!(amount > Decimal())) continue;
        // An amount below threshold_min skips the rate entirely.
        if (rate.threshold_min && amount < *rate.threshold_min) continue;
        Decimal taxable = amount;
        // threshold_max caps the taxed part. For example, with an amount of 150 and a max of 100,
        // the rate taxes 100.
        if (rate.threshold_max && amount > *rate.threshold_max) taxable = *rate.threshold_max;
        if (!(taxable > Decimal())) continue;
        Decimal base = taxable;
        Decimal tax;
        // A fixed amount replaces the percentage. base stays the taxable amount, and accumulated
        // is not added even for a compound rate.
        if (rate.fixed_amount) {
          tax = *rate.fixed_amount;
        } else {
          // A compound rate taxes the amount plus the tax accumulated so far. For example, with
          // 100 taxed first at 0.05 (tax 5) and then a compound 0.02, the base is 105, the tax is
          // 2.10 and accumulated ends at 7.10.
          if (rate.is_compound) base = taxable + accumulated;
          tax = base * rate.rate;
        }
        // The tax is counted before the jurisdiction lookup. A rate whose jurisdiction row is gone
        // still adds to the line and total tax but appears in no summary, breakdown or detail.
        accumulated += tax;
        auto jurisdiction = get_jurisdiction(rate.jurisdiction_id);
        if (!jurisdiction) continue;
        auto summary = std::find_if(summaries.begin(), summaries.end(), [&](const auto& s) {
          return s.jurisdiction_id == jurisdiction->id;
        });
        if (summary == summaries.end()) {
          core::JurisdictionTaxSummary s;
          s.jurisdiction_id = jurisdiction->id;
          s.jurisdiction_name = jurisdiction->name;
          s.jurisdiction_code = jurisdiction->code;
          s.level = jurisdiction->level;
          summaries.push_back(std::move(s));
          summary = summaries.end() - 1;
        }
        // A summary's rate is the sum of every rate applied under that jurisdiction, counted once
        // per application across all lines and shipping.
        summary->rate += rate.rate;
        summary->tax_amount += tax;
        // Breakdown entries are keyed by jurisdiction and tax type. A later rate of the same key
        // adds its base and tax to the first entry, which keeps the name, rate and compound flag
        // of the first rate seen.
        auto entry = std::find_if(
            result.tax_breakdown.begin(), result.tax_breakdown.end(), [&](const auto& e) {
              return e.jurisdiction_id == jurisdiction->id && e.tax_type == rate.tax_type;
            });
        if (entry != result.tax_breakdown.end()) {
          entry->taxable_amount += base;
          entry->tax_amount += tax;
        } else {
          core::TaxBreakdownEntry e;
          e.jurisdiction_id = jurisdiction->id;
          e.jurisdiction_name = jurisdiction->name;
          e.tax_type = rate.tax_type;
          e.rate_name = rate.name;
          e.rate = rate.rate;
          e.taxable_amount = base;
          e.tax_amount = tax;
          e.is_compound = rate.is_compound;
          result.tax_breakdown.push_back(std::move(e));
        }
        if (details) details->push_back({rate.tax_type, jurisdiction->name, rate.rate, tax});
      }
    };

    Decimal total_tax;
    for (const auto& item : request.line_items) {
      // The line amount is quantity times unit price less discount, floored at zero. For example,
      // 2 × 10 − 25 = −5 becomes 0, which then takes no tax and keeps no effective rate.
      Decimal amount = item.quantity * item.unit_price - item.discount;
      if (amount.is_negative()) amount = Decimal();
      result.subtotal += amount;
      core::LineItemTaxResult line;
      line.line_item_id = item.id;
      line.taxable_amount = amount;
      // A line is exempt when its category is kExempt, or when any current customer exemption
      // lists no categories (covering all of them) or lists this category. Exemption jurisdictions
      // are not consulted here.
      const bool exempt =
          item.product_category == core::ProductTaxCategory::kExempt ||
          std::any_of(exemptions.begin(), exemptions.end(), [&](const core::TaxExemption& e) {
            return e.exempt_categories.empty() ||
                   std::find(e.exempt_categories.begin(), e.exempt_categories.end(),
                             item.product_category) != e.exempt_categories.end();
          });
      if (exempt) {
        line.is_exempt = true;
        // The same reason text is recorded whether the exemption came from the category or from
        // the customer.
        line.exemption_reason = "Customer exemption";
        result.line_items.push_back(std::move(line));
        continue;
      }
      // Rates are fetched again for each line, since each line may carry a different category.
      const auto rates = get_applicable_rates(request.shipping_address, item.product_category, date);
      Decimal line_tax;
      apply_rates(amount, rates, line_tax, &line.tax_details);
      line.tax_amount = line_tax;
      // Effective rate is the line tax over the line amount. For example, 7.10 over 100 gives
      // 0.071. It stays at its default when the amount is zero.
      if (!amount.is_zero()) line.effective_rate = line_tax / amount;
      total_tax += line_tax;
      result.line_items.push_back(std::move(line));
    }

    Decimal shipping_tax;
    // Shipping is taxed only when the settings allow it and the request has an amount. It uses the
    // standard category's rates, is floored at zero, and adds nothing to line details.
    if (settings.tax_shipping && request.shipping_amount) {
      Decimal shipping = *request.shipping_amount;
      if (shipping.is_negative()) shipping = Decimal();
      const auto rates = get_applicable_rates(request.shipping_address,
                                              core::ProductTaxCategory::kStandard, date);
      apply_rates(shipping, rates, shipping_tax, nullptr);
    }
    total_tax += shipping_tax;

    // Decimal places are clamped to the range Decimal supports. For example, −1 becomes 0.
    const auto places =
        static_cast<uint32_t>(std::clamp<int32_t>(settings.decimal_places, 0, Decimal::kMaxScale));
    const auto rounding = core::tax_rounding_from_text(settings.rounding_mode);
    // Only the totals are rounded. The line taxes, summaries and breakdown keep their unrounded
    // values, so they may not add up exactly to total_tax.
    result.total_tax = core::round_tax(total_tax, places, rounding);
    result.shipping_tax = core::round_tax(shipping_tax, places, rounding);
    // The total adds the request's shipping amount as given, not the floored value used for
    // shipping tax.
    result.total = result.subtotal + result.total_tax +
                   request.shipping_amount.value_or(Decimal());

    // Summaries are ordered by jurisdiction code, with ties broken by id bytes, so the output
    // order does not depend on the order in which rates were applied.
    std::stable_sort(summaries.begin(), summaries.end(), [](const auto& a, const auto& b) {
      if (a.jurisdiction_code != b.jurisdiction_code) {
        return a.jurisdiction_code < b.jurisdiction_code;
      }
      return a.jurisdiction_id.bytes() < b.jurisdiction_id.bytes();
    });
    result.jurisdictions = std::move(summaries);
    // Set when the customer has any current exemption, whether or not it matched a line.
    result.exemptions_applied = !exemptions.empty();
    result.is_estimate = true;
    // The result is given a fresh id here but is stored only if save_calculation is called with
    // it.
    result.id = base::Uuid::new_v4();
    return result;
  });
}

// Inserts one row per call and does no read-back. Calling it twice with the same result reuses
// result.id for the second insert.
void TaxRepository::save_calculation(const core::TaxCalculationResult& result,
                                     const std::optional<base::Uuid>& order_id,
                                     const std::optional<base::Uuid>& cart_id,
                                     const std::optional<base::Uuid>& customer_id,
                                     const core::TaxAddress& shipping_address,
                                     const std::string& currency) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    // Amounts are stored as decimal strings, and the address, line items, breakdown and exemption
    // details as compact JSON. Absent exemption details and absent order, cart or customer ids
    // become SQL NULL.
    execute(*conn,
            std::string("INSERT INTO tax_calculations (id, order_id, cart_id, customer_id, "
                        "subtotal, total_tax, shipping_tax, total, currency, shipping_address, "
                        "line_items, tax_breakdown, exemptions_applied, exemption_details, "
                        "is_estimate, calculated_at)") +
                std::string(kNextLine) +
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(result.id), optional_uuid_param(order_id), optional_uuid_param(cart_id),
             optional_uuid_param(customer_id), decimal_param(result.subtotal),
             decimal_param(result.total_tax), decimal_param(result.shipping_tax),
             decimal_param(result.total), currency, write_tax_address_json(shipping_address),
             tax_line_items_json(result.line_items), tax_breakdown_json(result.tax_breakdown),
             bool_param(result.exemptions_applied),
             result.exemption_details
                 ? SqlParam(exemption_details_json(*result.exemption_details))
                 : SqlParam(nullptr),
             bool_param(result.is_estimate), timestamp_param(result.calculated_at)});
  });
}

}  // namespace veltrane::db
