// Tax from Python: jurisdictions, effective-dated rates, customer exemptions and the store's
// settings, plus three reference tables held in the module. No method publishes an event.
//
// The arguments that decide which lines are taxed or exempt (a rate's category, an exemption's
// jurisdictions and categories, and the end dates) are read strictly: a text that falls back to
// a default there would tax or exempt the wrong goods without a word. Filters and labels stay
// lenient.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/time.h"
#include "base/unicode.h"
#include "base/uuid.h"
#include "core/enums/enum_text.h"
#include "db/repos/tax.h"
#include "embedded/facade/tax.h"
#include "python/api/billing.h"
#include "python/binding/errors.h"
#include "python/binding/frame.h"
#include "python/records/tax.h"
#include "python/values/amount.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// The enumeration's text form, lower-cased as a whole; anything else is the first variant.
template <core::DomainEnum E>
E lenient_enum(const std::string& text) {
  // Nothing is thrown here: a text matching no variant, such as a mistyped level, yields E{}, so a
  // filter or label is applied with that default value instead of the call being refused.
  return match_enum_arg<E>(text, EnumFold::kUnicode).value_or(E{});
}

// A category that decides what is taxed: one of the twelve texts, in any case.
core::ProductTaxCategory strict_category(const std::string& text, std::string_view name) {
  // The same Unicode case folding as lenient_enum is used, so "Reduced" and "REDUCED" both read as
  // the reduced category; only a miss is handled differently.
  if (auto category = match_enum_arg<core::ProductTaxCategory>(text, EnumFold::kUnicode)) {
    return *category;
  }
  // The argument's own name goes into the message, so a bad entry in an exemption list reports
  // "Invalid exempt_categories (...)" and a bad rate category reports "Invalid product_category
  // (...)".
  throw ArgumentError("Invalid " + std::string(name) +
                      " (expected standard, reduced, super_reduced, zero_rated, exempt, digital, "
                      "clothing, food, prepared_food, medical, educational, or luxury)");
}

core::ExemptionType exemption_type_of(const std::string& text) {
  // Matching is done on the whole lower-cased text with no trimming: "NonProfit" lowers to
  // "nonprofit" and reads as non-profit, but " resale" with a leading space matches nothing.
  const std::string lower = base::to_lower(text);
  using T = core::ExemptionType;
  if (lower == "resale") return T::kResale;
  if (lower == "non_profit" || lower == "nonprofit") return T::kNonProfit;
  if (lower == "government") return T::kGovernment;
  if (lower == "educational") return T::kEducational;
  if (lower == "religious") return T::kReligious;
  if (lower == "medical") return T::kMedical;
  if (lower == "manufacturing") return T::kManufacturing;
  if (lower == "agricultural") return T::kAgricultural;
  if (lower == "export") return T::kExport;
  if (lower == "diplomatic") return T::kDiplomatic;
  // Any text not listed above, "charity" for example, becomes the other type rather than an error,
  // so this argument is never refused.
  return T::kOther;
}

// The date a rate or exemption starts on; refused as the store's own date errors are worded.
base::Date start_date(const std::string& text) {
  try {
    return base::parse_plain_date(text);
  } catch (const base::TimeParseError& e) {
    // The parser's own message follows the fixed prefix, and the failure is raised as
    // RuntimeFailure, not the ArgumentError that strict_category throws.
    throw RuntimeFailure(std::string("Invalid date format: ") + e.what());
  }
}

std::optional<base::Date> end_date(const std::optional<std::string>& text, std::string_view name) {
  // An omitted end date stays empty, leaving the rate or exemption without an end; a given one is
  // read by parse_date_arg, which gets the argument's name, unlike start_date.
  if (!text) return std::nullopt;
  return parse_date_arg(*text, name);
}

// ---- Store methods ---------------------------------------------------------------------------

TaxJurisdiction create_jurisdiction(const TaxApi& api, std::string name, std::string code,
                                    std::string country_code, std::optional<std::string> parent_id,
                                    std::optional<std::string> level,
                                    std::optional<std::string> state_code,
                                    std::optional<std::string> county,
                                    std::optional<std::string> city,
                                    std::optional<std::vector<std::string>> postal_codes) {
  // Every argument is parsed before the repository call at the end, so an unreadable parent_id or
  // any later bad argument throws before anything is written.
  core::CreateTaxJurisdiction input;
  input.parent_id = parse_optional_uuid_arg(parent_id, "parent_id");
  if (level) input.level = lenient_enum<core::JurisdictionLevel>(*level);
  input.name = std::move(name);
  input.code = std::move(code);
  input.country_code = std::move(country_code);
  input.state_code = std::move(state_code);
  input.county = std::move(county);
  input.city = std::move(city);
  // Without postal_codes the input keeps its own default list.
  if (postal_codes) input.postal_codes = std::move(*postal_codes);
  // What Python gets is the record the repository returns from the create call, converted, not the
  // input built here.
  return tax_jurisdiction_to_py(api.store().backend().tax().create_jurisdiction(input));
}

std::optional<TaxJurisdiction> get_jurisdiction(const TaxApi& api, std::string id) {
  // The id is parsed before the lookup; a lookup that finds nothing becomes an empty optional
  // instead of an error.
  return optional_to_py<TaxJurisdiction>(
      api.store().backend().tax().get_jurisdiction(parse_uuid_arg(id, "", UuidFault::kOmitted)),
      &tax_jurisdiction_to_py);
}

std::optional<TaxJurisdiction> get_jurisdiction_by_code(const TaxApi& api, std::string code) {
  // The code is passed through exactly as given, with no case change, unlike the reference-table
  // lookups below, which upper-case their codes.
  return optional_to_py<TaxJurisdiction>(api.store().backend().tax().get_jurisdiction_by_code(code),
                                         &tax_jurisdiction_to_py);
}

std::vector<TaxJurisdiction> list_jurisdictions(const TaxApi& api,
                                                std::optional<std::string> country_code,
                                                std::optional<std::string> state_code,
                                                std::optional<std::string> level,
                                                std::optional<bool> active_only) {
  core::TaxJurisdictionFilter filter;
  // An unknown level text still filters, by the enumeration's default variant, rather than being
  // ignored.
  if (level) filter.level = lenient_enum<core::JurisdictionLevel>(*level);
  filter.country_code = std::move(country_code);
  filter.state_code = std::move(state_code);
  // An omitted active_only is passed on as false.
  filter.active_only = active_only.value_or(false);
  return each_to_py<TaxJurisdiction>(api.store().backend().tax().list_jurisdictions(filter),
                                     &tax_jurisdiction_to_py);
}

TaxRate create_rate(const TaxApi& api, std::string jurisdiction_id, Amount rate, std::string name,
                    std::string effective_from, std::optional<std::string> tax_type,
                    std::optional<std::string> product_category,
                    std::optional<std::string> description, std::optional<bool> is_compound,
                    std::optional<std::int32_t> priority, std::optional<std::string> effective_to) {
  core::CreateTaxRate input;
  // The jurisdiction id and start date are read first, so either failing stops the call before the
  // category or the rate is looked at.
  input.jurisdiction_id = parse_uuid_arg(jurisdiction_id, "jurisdiction", UuidFault::kOmitted);
  input.effective_from = start_date(effective_from);
  if (tax_type) input.tax_type = lenient_enum<core::TaxType>(*tax_type);
  if (product_category) {
    // Unlike tax_type just above, which falls back to its default, an unknown category throws
    // ArgumentError naming product_category.
    input.product_category = strict_category(*product_category, "product_category");
  }
  // The Python number is turned into a decimal by decimal_from_py_float, with "rate" named in any
  // error.
  input.rate = decimal_from_py_float(rate, "rate");
  input.effective_to = end_date(effective_to, "effective_to");
  input.name = std::move(name);
  input.description = std::move(description);
  // Omitted flags become not compound and a priority of zero.
  input.is_compound = is_compound.value_or(false);
  input.priority = priority.value_or(0);
  // Creation goes through embedded::tax_create_rate with the whole backend, not through the tax
  // repository as the other create methods here do.
  return tax_rate_to_py(embedded::tax_create_rate(api.store().backend(), input));
}

std::optional<TaxRate> get_rate(const TaxApi& api, std::string id) {
  return optional_to_py<TaxRate>(
      api.store().backend().tax().get_rate(parse_uuid_arg(id, "", UuidFault::kOmitted)),
      &tax_rate_to_py);
}

std::vector<TaxRate> list_rates(const TaxApi& api, std::optional<std::string> jurisdiction_id,
                                std::optional<std::string> tax_type,
                                std::optional<std::string> product_category,
                                std::optional<bool> active_only) {
  core::TaxRateFilter filter;
  // Refused rather than dropped: a dropped id would list every jurisdiction's rates.
  filter.jurisdiction_id = parse_optional_uuid_arg(jurisdiction_id, "jurisdiction_id");
  if (tax_type) filter.tax_type = lenient_enum<core::TaxType>(*tax_type);
  if (product_category) {
    // Lenient here, unlike create_rate: an unknown category filters by the default variant instead
    // of throwing.
    filter.product_category = lenient_enum<core::ProductTaxCategory>(*product_category);
  }
  filter.active_only = active_only.value_or(false);
  return each_to_py<TaxRate>(api.store().backend().tax().list_rates(filter), &tax_rate_to_py);
}

TaxExemption create_exemption(const TaxApi& api, std::string customer_id,
                              std::string exemption_type, std::string effective_from,
                              std::optional<std::string> certificate_number,
                              std::optional<std::string> issuing_authority,
                              std::optional<std::vector<std::string>> jurisdiction_ids,
                              std::optional<std::vector<std::string>> exempt_categories,
                              std::optional<std::string> expires_at,
                              std::optional<std::string> notes) {
  core::CreateTaxExemption input;
  // The customer id is read first and the exemption type after the start date; of the arguments
  // that decide what is exempt, only the type never throws.
  input.customer_id = parse_uuid_arg(customer_id, "customer", UuidFault::kOmitted);
  input.effective_from = start_date(effective_from);
  input.exemption_type = exemption_type_of(exemption_type);
  // An empty list exempts everywhere, so an entry that does not read must never be dropped.
  if (jurisdiction_ids) {
    // Each id is parsed in order and the first that does not read throws with jurisdiction_ids
    // named, so a list holding one bad id creates nothing.
    for (const auto& text : *jurisdiction_ids) {
      input.jurisdiction_ids.push_back(
          parse_uuid_arg(text, "jurisdiction_ids", UuidFault::kOmitted));
    }
  }
  if (exempt_categories) {
    for (const auto& text : *exempt_categories) {
      // Each category goes through strict_category; for example ["food", "foodstuff"] throws on
      // the second entry and no exemption is made.
      input.exempt_categories.push_back(strict_category(text, "exempt_categories"));
    }
  }
  input.expires_at = end_date(expires_at, "expires_at");
  input.certificate_number = std::move(certificate_number);
  input.issuing_authority = std::move(issuing_authority);
  input.notes = std::move(notes);
  // The exemption returned to Python is the one the repository hands back from the create call.
  return tax_exemption_to_py(api.store().backend().tax().create_exemption(input));
}

std::optional<TaxExemption> get_exemption(const TaxApi& api, std::string id) {
  return optional_to_py<TaxExemption>(
      api.store().backend().tax().get_exemption(parse_uuid_arg(id, "", UuidFault::kOmitted)),
      &tax_exemption_to_py);
}

std::vector<TaxExemption> get_customer_exemptions(const TaxApi& api, std::string customer_id) {
  // Every exemption the repository returns for the customer is converted, in the order it gives
  // them.
  return each_to_py<TaxExemption>(api.store().backend().tax().get_customer_exemptions(
                                      parse_uuid_arg(customer_id, "", UuidFault::kOmitted)),
                                  &tax_exemption_to_py);
}

bool customer_is_exempt(const TaxApi& api, std::string customer_id) {
  // True when the repository returns at least one exemption for the customer; none of their
  // fields, type, dates or jurisdictions, is looked at.
  return !api.store()
              .backend()
              .tax()
              .get_customer_exemptions(parse_uuid_arg(customer_id, "", UuidFault::kOmitted))
              .empty();
}

TaxSettings get_settings(const TaxApi& api) {
  return tax_settings_to_py(api.store().backend().tax().get_settings());
}

// Read and written under one hold of the store lock, so no other call comes between.
TaxSettings set_enabled(const TaxApi& api, bool enabled) {
  // One repository value serves both the read and the update, and every setting but enabled is
  // written back as it was read.
  auto repo = api.store().backend().tax();
  core::TaxSettings settings = repo.get_settings();
  settings.enabled = enabled;
  // The settings handed to Python are those update_settings returns, not the local copy.
  return tax_settings_to_py(repo.update_settings(settings));
}

bool is_enabled(const TaxApi& api) {
  // The whole settings record is read to give back just the flag.
  return api.store().backend().tax().get_settings().enabled;
}

// ---- Reference tables ------------------------------------------------------------------------

// The caller's code upper-cased as a whole; two bytes or no match.
std::optional<std::string> region_code(const std::string& text) {
  // For example "de" becomes "DE" and goes on to match; "deu" fails the length check below.
  std::string upper = base::to_upper(text);
  if (upper.size() != 2) return std::nullopt;
  return upper;
}

// Lets the table rows below spell an absent rate inside constexpr aggregate initialisers, where
// each optional field needs a value.
constexpr std::optional<double> kNone = std::nullopt;

// Field order is the order get_us_state_info copies them into UsStateTaxInfo, so reordering one
// without the other swaps flags silently.
struct UsStateRow {
  std::string_view code, name;
  double rate;
  bool local, origin, shipping, clothing, food, digital;
};

// Lookup is a linear scan by code through find_row; a state with no row here reads as unknown and
// comes back as None.
constexpr std::array<UsStateRow, 13> kUsStates{{
    {"AL", "Alabama", 0.04, true, false, true, true, true, true},
    {"AK", "Alaska", 0.0, true, false, false, false, false, false},
    {"AZ", "Arizona", 0.056, true, true, true, true, false, true},
    {"CA", "California", 0.0725, true, true, false, true, false, false},
    {"CO", "Colorado", 0.029, true, false, true, true, false, true},
    {"DE", "Delaware", 0.0, false, false, false, false, false, false},
    {"FL", "Florida", 0.06, true, false, true, true, false, true},
    {"MT", "Montana", 0.0, false, false, false, false, false, false},
    {"NH", "New Hampshire", 0.0, false, false, false, false, false, false},
    {"NY", "New York", 0.04, true, false, true, false, false, true},
    {"OR", "Oregon", 0.0, false, false, false, false, false, false},
    {"TX", "Texas", 0.0625, true, true, true, true, false, true},
    {"WA", "Washington", 0.065, true, false, true, true, false, true},
}};

// reduced, super_reduced and parking are optional because some rows have no such rate; kNone there
// reaches Python as an absent value.
struct EuVatRow {
  std::string_view code, name;
  double standard;
  std::optional<double> reduced, super_reduced, parking;
};

// Holds a row for GB, which kEuMembers does not list, so get_eu_vat_info("gb") finds a row while
// is_eu_country("gb") is false.
constexpr std::array<EuVatRow, 10> kEuVat{{
    {"AT", "Austria", 0.20, 0.10, kNone, 0.13},
    {"BE", "Belgium", 0.21, 0.12, 0.06, 0.12},
    {"DE", "Germany", 0.19, 0.07, kNone, kNone},
    {"ES", "Spain", 0.21, 0.10, 0.04, kNone},
    {"FR", "France", 0.20, 0.10, 0.055, kNone},
    {"GB", "United Kingdom", 0.20, 0.05, kNone, kNone},
    {"IE", "Ireland", 0.23, 0.135, 0.048, 0.135},
    {"IT", "Italy", 0.22, 0.10, 0.04, kNone},
    {"NL", "Netherlands", 0.21, 0.09, kNone, kNone},
    {"SE", "Sweden", 0.25, 0.12, 0.06, kNone},
}};

struct CanadianRow {
  std::string_view code, name;
  double gst;
  std::optional<double> pst, hst, qst;
  // total is stored, not summed from the other fields: British Columbia's 0.05 GST and 0.07 PST
  // are written out as 0.12.
  double total;
};

constexpr std::array<CanadianRow, 8> kCanada{{
    {"AB", "Alberta", 0.05, kNone, kNone, kNone, 0.05},
    {"BC", "British Columbia", 0.05, 0.07, kNone, kNone, 0.12},
    {"ON", "Ontario", 0.0, kNone, 0.13, kNone, 0.13},
    {"QC", "Quebec", 0.05, kNone, kNone, 0.09975, 0.14975},
    {"SK", "Saskatchewan", 0.05, 0.06, kNone, kNone, 0.11},
    {"MB", "Manitoba", 0.05, 0.07, kNone, kNone, 0.12},
    {"NS", "Nova Scotia", 0.0, kNone, 0.15, kNone, 0.15},
    {"NB", "New Brunswick", 0.0, kNone, 0.15, kNone, 0.15},
}};

// Used only by is_eu_country and separate from kEuVat, which has ten rows against these
// twenty-seven.
constexpr std::array<std::string_view, 27> kEuMembers{
    "AT", "BE", "BG", "HR", "CY", "CZ", "DK", "EE", "FI", "FR", "DE", "GR", "HU", "IE",
    "IT", "LV", "LT", "LU", "MT", "NL", "PL", "PT", "RO", "SK", "SI", "ES", "SE"};

template <class Row, std::size_t N>
const Row* find_row(const std::array<Row, N>& table, const std::string& text) {
  // The code is normalised once; a text that is not two bytes after upper-casing returns null with
  // no scan.
  auto code = region_code(text);
  if (!code) return nullptr;
  for (const Row& row : table) {
    // First match wins; each table holds each code once, so "tx" for example returns Texas's row.
    if (row.code == *code) return &row;
  }
  return nullptr;
}

std::optional<UsStateTaxInfo> get_us_state_info(std::string state_code) {
  // A missing row becomes None in Python rather than an error.
  const UsStateRow* r = find_row(kUsStates, state_code);
  if (!r) return std::nullopt;
  return UsStateTaxInfo{std::string(r->code), std::string(r->name), r->rate, r->local,  r->origin,
                        r->shipping,          r->clothing,          r->food, r->digital};
}

std::optional<EuVatInfo> get_eu_vat_info(std::string country_code) {
  const EuVatRow* r = find_row(kEuVat, country_code);
  if (!r) return std::nullopt;
  return EuVatInfo{std::string(r->code), std::string(r->name), r->standard,
                   r->reduced,           r->super_reduced,     r->parking};
}

std::optional<CanadianTaxInfo> get_canadian_tax_info(std::string province_code) {
  const CanadianRow* r = find_row(kCanada, province_code);
  if (!r) return std::nullopt;
  return CanadianTaxInfo{
      std::string(r->code), std::string(r->name), r->gst, r->pst, r->hst, r->qst, r->total};
}

bool is_eu_country(std::string country_code) {
  // No length check here, unlike region_code: "fr" becomes "FR" and matches, while "France" never
  // does.
  const std::string upper = base::to_upper(country_code);
  for (std::string_view member : kEuMembers) {
    if (upper == member) return true;
  }
  return false;
}

// The fourteen api_method entries are bound to a TaxApi instance and reach the store; the last
// four are static and read only the tables above. Each docstring opens with the signature then
// "\n--\n\n", the form CPython reads as a text signature.
constexpr MethodDef kTaxMethods[] = {
    api_method<&create_jurisdiction,
               "create_jurisdiction($self, name, code, country_code, parent_id=None, level=None, "
               "state_code=None, county=None, city=None, postal_codes=None)\n--\n\n"
               "Create a tax jurisdiction.",
               "create jurisdiction">(),
    api_method<&get_jurisdiction, "get_jurisdiction($self, id)\n--\n\nGet a jurisdiction by ID.",
               "get jurisdiction">(),
    api_method<&get_jurisdiction_by_code,
               "get_jurisdiction_by_code($self, code)\n--\n\nGet a jurisdiction by code.",
               "get jurisdiction">(),
    api_method<&list_jurisdictions,
               "list_jurisdictions($self, country_code=None, state_code=None, level=None, "
               "active_only=None)\n--\n\nList jurisdictions.",
               "list jurisdictions">(),
    api_method<&create_rate,
               "create_rate($self, jurisdiction_id, rate, name, effective_from, tax_type=None, "
               "product_category=None, description=None, is_compound=None, priority=None, "
               "effective_to=None)\n--\n\nCreate a tax rate.",
               "create rate">(),
    api_method<&get_rate, "get_rate($self, id)\n--\n\nGet a rate by ID.", "get rate">(),
    api_method<&list_rates,
               "list_rates($self, jurisdiction_id=None, tax_type=None, product_category=None, "
               "active_only=None)\n--\n\nList tax rates.",
               "list rates">(),
    api_method<&create_exemption,
               "create_exemption($self, customer_id, exemption_type, effective_from, "
               "certificate_number=None, issuing_authority=None, jurisdiction_ids=None, "
               "exempt_categories=None, expires_at=None, notes=None)\n--\n\n"
               "Create a tax exemption.",
               "create exemption">(),
    api_method<&get_exemption, "get_exemption($self, id)\n--\n\nGet an exemption by ID.",
               "get exemption">(),
    api_method<&get_customer_exemptions,
               "get_customer_exemptions($self, customer_id)\n--\n\nGet exemptions for a customer.",
               "get exemptions">(),
    api_method<&customer_is_exempt,
               "customer_is_exempt($self, customer_id)\n--\n\nCheck if a customer is tax exempt.",
               "check exemption">(),
    api_method<&get_settings, "get_settings($self)\n--\n\nGet tax settings.", "get settings">(),
    api_method<&set_enabled,
               "set_enabled($self, enabled)\n--\n\nEnable or disable tax calculation.",
               "update settings">(),
    api_method<&is_enabled, "is_enabled($self)\n--\n\nCheck if tax calculation is enabled.",
               "check settings">(),
    static_method<TaxApi, &get_us_state_info,
                  "get_us_state_info(state_code)\n--\n\nGet US state tax information.">(),
    static_method<TaxApi, &get_eu_vat_info,
                  "get_eu_vat_info(country_code)\n--\n\nGet EU VAT information.">(),
    static_method<TaxApi, &get_canadian_tax_info,
                  "get_canadian_tax_info(province_code)\n--\n\nGet Canadian tax information.">(),
    static_method<TaxApi, &is_eu_country,
                  "is_eu_country(country_code)\n--\n\nCheck if a country is in the EU.">(),
};

}  // namespace

// constinit requires this class definition to be constant-initialised from kTaxMethods, so it is
// in place before any dynamic initialiser in the program runs.
constinit ClassDef TaxApi::py_class =
    module_made_class<TaxApi>("TaxApi", "Tax operations API.", kTaxMethods);

}  // namespace veltrane::python
