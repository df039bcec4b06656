/*
 * Declares the tax model's enumerations: tax type, calculation method, product category,
 * jurisdiction level, exemption type and compound method, each with an EnumTraits table and an
 * EnumInfo. The first three use the exact parser, while the last three use the trimming parser and
 * carry a failure prefix. TaxCalculationMethod, ExemptionType and TaxCompoundMethod choose no
 * writer, and JurisdictionLevel uses the appending one.
 */
#pragma once

// Enumerations of the tax model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class TaxType {
  kSalesTax,
  kVat,
  kGst,
  kHst,
  kPst,
  kQst,
  kConsumptionTax,
  kCustom,
};

template <>
struct EnumTraits<TaxType> {
  // Abbreviated taxes are written as capitalised words (Vat, Gst) with lowercase texts. Only
  // SalesTax and ConsumptionTax need snake_case, and neither gets a run-together spelling.
  static constexpr EnumVariant kVariants[] = {
      {"SalesTax", "sales_tax"},
      {"Vat", "vat"},
      {"Gst", "gst"},
      {"Hst", "hst"},
      {"Pst", "pst"},
      {"Qst", "qst"},
      {"ConsumptionTax", "consumption_tax"},
      {"Custom", "custom"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::tax::TaxType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// kExclusive is declared first, so it is this enum's zero value.
enum class TaxCalculationMethod {
  kExclusive,
  kInclusive,
};

template <>
struct EnumTraits<TaxCalculationMethod> {
  static constexpr EnumVariant kVariants[] = {
      {"Exclusive", "exclusive"},
      {"Inclusive", "inclusive"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::tax::TaxCalculationMethod",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class ProductTaxCategory {
  kStandard,
  kReduced,
  kSuperReduced,
  kZeroRated,
  kExempt,
  kDigital,
  kClothing,
  kFood,
  kPreparedFood,
  kMedical,
  kEducational,
  kLuxury,
};

template <>
struct EnumTraits<ProductTaxCategory> {
  // Twelve categories with one text each; SuperReduced and ZeroRated become "super_reduced" and
  // "zero_rated".
  static constexpr EnumVariant kVariants[] = {
      {"Standard", "standard"},
      {"Reduced", "reduced"},
      {"SuperReduced", "super_reduced"},
      {"ZeroRated", "zero_rated"},
      {"Exempt", "exempt"},
      {"Digital", "digital"},
      {"Clothing", "clothing"},
      {"Food", "food"},
      {"PreparedFood", "prepared_food"},
      {"Medical", "medical"},
      {"Educational", "educational"},
      {"Luxury", "luxury"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::tax::ProductTaxCategory",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class JurisdictionLevel {
  kCountry,
  kState,
  kCounty,
  kCity,
  kDistrict,
  kSpecial,
};

template <>
struct EnumTraits<JurisdictionLevel> {
  static constexpr EnumVariant kVariants[] = {
      {"Country", "country"},
      {"State", "state"},
      {"County", "county"},
      {"City", "city"},
      {"District", "district"},
      {"Special", "special"},
  };
  // JurisdictionLevel is the only tax enum with the appending writer. Its trimming parser and
  // failure prefix match ExemptionType and TaxCompoundMethod.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::tax::JurisdictionLevel",
      .writer = EnumWriter::kAppend,
      .parser = EnumParser::kTrimming,
      .failure_prefix = "Unknown jurisdiction level: ",
      .variants = kVariants,
  };
};

// Educational and Medical also appear in ProductTaxCategory, and Other appears in several enums.
// Each one lives in its own table under its own type path.
enum class ExemptionType {
  kResale,
  kNonProfit,
  kGovernment,
  kEducational,
  kReligious,
  kMedical,
  kManufacturing,
  kAgricultural,
  kExport,
  kDiplomatic,
  kOther,
};

template <>
struct EnumTraits<ExemptionType> {
  static constexpr EnumVariant kVariants[] = {
      {"Resale", "resale"},
      {"NonProfit", "non_profit", "non-profit nonprofit"},
      {"Government", "government"},
      {"Educational", "educational"},
      {"Religious", "religious"},
      {"Medical", "medical"},
      {"Manufacturing", "manufacturing"},
      {"Agricultural", "agricultural"},
      {"Export", "export"},
      {"Diplomatic", "diplomatic"},
      {"Other", "other"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::tax::ExemptionType",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kTrimming,
      .failure_prefix = "Unknown exemption type: ",
      .variants = kVariants,
  };
};

// Three single-word methods with one text each. Like the exemption type above, this enum uses the
// trimming parser and a failure prefix but no writer.
enum class TaxCompoundMethod {
  kCombined,
  kCompound,
  kSeparate,
};

template <>
struct EnumTraits<TaxCompoundMethod> {
  static constexpr EnumVariant kVariants[] = {
      {"Combined", "combined"},
      {"Compound", "compound"},
      {"Separate", "separate"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::tax::TaxCompoundMethod",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kTrimming,
      .failure_prefix = "Unknown tax compound method: ",
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
