/*
 * Tax data is exposed to Python through record classes, and core tax records are moved into them.
 * Each FieldDef table binds members to attribute names. Enum members go through form::Enum aliases
 * that choose either the lower-name style or the text style, and rate uses form::DecimalFloat.
 * record_class pairs each table with a class name and a one-line docstring to build a constinit
 * ClassDef. The four converters take core records by value, move their strings and containers into
 * the Python record, copy scalars, and fill the record positionally.
 */
#include "python/records/tax.h"

#include <utility>

#include "python/binding/classes.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

using LevelName = form::Enum<core::JurisdictionLevel, EnumStyle::kLowerName>;
using TaxTypeText = form::Enum<core::TaxType, EnumStyle::kText>;
using CategoryText = form::Enum<core::ProductTaxCategory, EnumStyle::kText>;
using ExemptionTypeName = form::Enum<core::ExemptionType, EnumStyle::kLowerName>;
using MethodName = form::Enum<core::TaxCalculationMethod, EnumStyle::kLowerName>;
using CompoundName = form::Enum<core::TaxCompoundMethod, EnumStyle::kLowerName>;

// level is shown in the lower-name style, while tax types and product categories elsewhere use the
// text style.
constexpr FieldDef kJurisdictionFields[] = {
    field<&TaxJurisdiction::id>("id"),
    field<&TaxJurisdiction::parent_id>("parent_id"),
    field<&TaxJurisdiction::name>("name"),
    field<&TaxJurisdiction::code>("code"),
    field<&TaxJurisdiction::level, LevelName>("level"),
    field<&TaxJurisdiction::country_code>("country_code"),
    field<&TaxJurisdiction::state_code>("state_code"),
    field<&TaxJurisdiction::county>("county"),
    field<&TaxJurisdiction::city>("city"),
    field<&TaxJurisdiction::postal_codes>("postal_codes"),
    field<&TaxJurisdiction::active>("active"),
    field<&TaxJurisdiction::created_at>("created_at"),
    field<&TaxJurisdiction::updated_at>("updated_at"),
};

// Only rate is given form::DecimalFloat. The money fields in kCalculationFields and the rate
// fields of the info tables keep their default conversion.
constexpr FieldDef kRateFields[] = {
    field<&TaxRate::id>("id"),
    field<&TaxRate::jurisdiction_id>("jurisdiction_id"),
    field<&TaxRate::tax_type, TaxTypeText>("tax_type"),
    field<&TaxRate::product_category, CategoryText>("product_category"),
    field<&TaxRate::rate, form::DecimalFloat>("rate"),
    field<&TaxRate::name>("name"),
    field<&TaxRate::description>("description"),
    field<&TaxRate::is_compound>("is_compound"),
    field<&TaxRate::priority>("priority"),
    field<&TaxRate::effective_from>("effective_from"),
    field<&TaxRate::effective_to>("effective_to"),
    field<&TaxRate::active>("active"),
    field<&TaxRate::created_at>("created_at"),
    field<&TaxRate::updated_at>("updated_at"),
};

// exempt_categories uses form::List<CategoryText>, so each element is rendered in the same text
// style as a single product_category field.
constexpr FieldDef kExemptionFields[] = {
    field<&TaxExemption::id>("id"),
    field<&TaxExemption::customer_id>("customer_id"),
    field<&TaxExemption::exemption_type, ExemptionTypeName>("exemption_type"),
    field<&TaxExemption::certificate_number>("certificate_number"),
    field<&TaxExemption::issuing_authority>("issuing_authority"),
    field<&TaxExemption::jurisdiction_ids>("jurisdiction_ids"),
    field<&TaxExemption::exempt_categories, form::List<CategoryText>>("exempt_categories"),
    field<&TaxExemption::effective_from>("effective_from"),
    field<&TaxExemption::expires_at>("expires_at"),
    field<&TaxExemption::verified>("verified"),
    field<&TaxExemption::notes>("notes"),
    field<&TaxExemption::active>("active"),
    field<&TaxExemption::created_at>("created_at"),
    field<&TaxExemption::updated_at>("updated_at"),
};

// calculation_method and compound_method use the lower-name style, while default_product_category
// uses the text style, matching product_category in kRateFields.
constexpr FieldDef kSettingsFields[] = {
    field<&TaxSettings::id>("id"),
    field<&TaxSettings::enabled>("enabled"),
    field<&TaxSettings::calculation_method, MethodName>("calculation_method"),
    field<&TaxSettings::compound_method, CompoundName>("compound_method"),
    field<&TaxSettings::tax_shipping>("tax_shipping"),
    field<&TaxSettings::tax_handling>("tax_handling"),
    field<&TaxSettings::tax_gift_wrap>("tax_gift_wrap"),
    field<&TaxSettings::default_product_category, CategoryText>("default_product_category"),
    field<&TaxSettings::rounding_mode>("rounding_mode"),
    field<&TaxSettings::decimal_places>("decimal_places"),
    field<&TaxSettings::validate_addresses>("validate_addresses"),
    field<&TaxSettings::tax_provider>("tax_provider"),
    field<&TaxSettings::created_at>("created_at"),
    field<&TaxSettings::updated_at>("updated_at"),
};

// No field in this table has an explicit form, so every value goes through its default conversion.
constexpr FieldDef kCalculationFields[] = {
    field<&TaxCalculationResult::id>("id"),
    field<&TaxCalculationResult::total_tax>("total_tax"),
    field<&TaxCalculationResult::subtotal>("subtotal"),
    field<&TaxCalculationResult::total>("total"),
    field<&TaxCalculationResult::shipping_tax>("shipping_tax"),
    field<&TaxCalculationResult::exemptions_applied>("exemptions_applied"),
    field<&TaxCalculationResult::calculated_at>("calculated_at"),
    field<&TaxCalculationResult::is_estimate>("is_estimate"),
};

// The US, EU and Canadian info tables have no explicit forms, so every field, including the rates,
// uses the default conversion.
constexpr FieldDef kUsStateFields[] = {
    field<&UsStateTaxInfo::state_code>("state_code"),
    field<&UsStateTaxInfo::state_name>("state_name"),
    field<&UsStateTaxInfo::state_rate>("state_rate"),
    field<&UsStateTaxInfo::has_local_taxes>("has_local_taxes"),
    field<&UsStateTaxInfo::origin_based>("origin_based"),
    field<&UsStateTaxInfo::tax_shipping>("tax_shipping"),
    field<&UsStateTaxInfo::tax_clothing>("tax_clothing"),
    field<&UsStateTaxInfo::tax_food>("tax_food"),
    field<&UsStateTaxInfo::tax_digital>("tax_digital"),
};

constexpr FieldDef kEuVatFields[] = {
    field<&EuVatInfo::country_code>("country_code"),
    field<&EuVatInfo::country_name>("country_name"),
    field<&EuVatInfo::standard_rate>("standard_rate"),
    field<&EuVatInfo::reduced_rate>("reduced_rate"),
    field<&EuVatInfo::super_reduced_rate>("super_reduced_rate"),
    field<&EuVatInfo::parking_rate>("parking_rate"),
};

constexpr FieldDef kCanadianFields[] = {
    field<&CanadianTaxInfo::province_code>("province_code"),
    field<&CanadianTaxInfo::province_name>("province_name"),
    field<&CanadianTaxInfo::gst_rate>("gst_rate"),
    field<&CanadianTaxInfo::pst_rate>("pst_rate"),
    field<&CanadianTaxInfo::hst_rate>("hst_rate"),
    field<&CanadianTaxInfo::qst_rate>("qst_rate"),
    field<&CanadianTaxInfo::total_rate>("total_rate"),
};

}  // namespace

// Every tax class gets a fixed one-line docstring, unlike the sync classes, which get an empty
// docstring or none at all.
constinit ClassDef TaxJurisdiction::py_class =
    record_class<TaxJurisdiction, kJurisdictionFields>("TaxJurisdiction", "Tax jurisdiction data.");
constinit ClassDef TaxRate::py_class =
    record_class<TaxRate, kRateFields>("TaxRate", "Tax rate data.");
constinit ClassDef TaxExemption::py_class =
    record_class<TaxExemption, kExemptionFields>("TaxExemption", "Tax exemption data.");
constinit ClassDef TaxSettings::py_class =
    record_class<TaxSettings, kSettingsFields>("TaxSettings", "Tax settings data.");
constinit ClassDef TaxCalculationResult::py_class =
    record_class<TaxCalculationResult, kCalculationFields>("TaxCalculationResult",
                                                           "Tax calculation result.");
constinit ClassDef UsStateTaxInfo::py_class =
    record_class<UsStateTaxInfo, kUsStateFields>("UsStateTaxInfo", "US state tax info.");
constinit ClassDef EuVatInfo::py_class =
    record_class<EuVatInfo, kEuVatFields>("EuVatInfo", "EU VAT info.");
constinit ClassDef CanadianTaxInfo::py_class =
    record_class<CanadianTaxInfo, kCanadianFields>("CanadianTaxInfo", "Canadian tax info.");

// Strings and postal_codes are moved out of the by-value parameter, while ids, level, active and
// the timestamps are copied. Fields are matched by position, so the order must follow the
// TaxJurisdiction declaration.
TaxJurisdiction tax_jurisdiction_to_py(core::TaxJurisdiction j) {
  return TaxJurisdiction{j.id,
                         j.parent_id,
                         std::move(j.name),
                         std::move(j.code),
                         j.level,
                         std::move(j.country_code),
                         std::move(j.state_code),
                         std::move(j.county),
                         std::move(j.city),
                         std::move(j.postal_codes),
                         j.active,
                         j.created_at,
                         j.updated_at};
}

TaxRate tax_rate_to_py(core::TaxRate r) {
  // Only name and description are moved. Every other member is a scalar, an enum or a timestamp
  // copied as is, in TaxRate declaration order.
  return TaxRate{r.id,          r.jurisdiction_id,        r.tax_type,       r.product_category,
                 r.rate,        std::move(r.name),        std::move(r.description),
                 r.is_compound, r.priority,               r.effective_from, r.effective_to,
                 r.active,      r.created_at,             r.updated_at};
}

TaxExemption tax_exemption_to_py(core::TaxExemption e) {
  // Both containers, jurisdiction_ids and exempt_categories, are moved along with the strings, so
  // the core exemption's lists are left moved-from.
  return TaxExemption{e.id,
                      e.customer_id,
                      e.exemption_type,
                      std::move(e.certificate_number),
                      std::move(e.issuing_authority),
                      std::move(e.jurisdiction_ids),
                      std::move(e.exempt_categories),
                      e.effective_from,
                      e.expires_at,
                      e.verified,
                      std::move(e.notes),
                      e.active,
                      e.created_at,
                      e.updated_at};
}

TaxSettings tax_settings_to_py(core::TaxSettings s) {
  // rounding_mode and tax_provider are the only members moved. Flags, enums and decimal_places are
  // copied, in TaxSettings declaration order.
  return TaxSettings{s.id,
                     s.enabled,
                     s.calculation_method,
                     s.compound_method,
                     s.tax_shipping,
                     s.tax_handling,
                     s.tax_gift_wrap,
                     s.default_product_category,
                     std::move(s.rounding_mode),
                     s.decimal_places,
                     s.validate_addresses,
                     std::move(s.tax_provider),
                     s.created_at,
                     s.updated_at};
}

}  // namespace veltrane::python
