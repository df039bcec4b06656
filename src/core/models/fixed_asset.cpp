/*
 * Implements the fixed-asset rules: cost arithmetic under with_decimal_errors, a JSON round-trip
 * for the depreciation method, validation that collects every violation instead of stopping at the
 * first, a monthly schedule, and month arithmetic for due periods. The schedule spreads
 * depreciable_amount over useful_life_months and lets the last period absorb rounding residue.
 * last_depreciation_period_due tests its candidate period by calling depreciation_due_date, so
 * both share one calendar rule.
 */
#include "core/models/fixed_asset.h"

#include <stdexcept>

#include "base/json_reader.h"
#include "base/unicode.h"
#include "core/decimal_guard.h"

namespace veltrane::core {
namespace {

const base::Decimal kZero;

base::Decimal round2(const base::Decimal& d) {
  // Banker's rounding to cents: 0.125 becomes 0.12 and 0.135 becomes 0.14.
  return d.round_dp(2, base::Rounding::HalfEven);
}

bool blank(std::string_view text) {
  return base::trim_white_space(text).empty();
}

// Returns a reference into `object`, valid only while that JSON value lives; a missing key and a
// non-string value throw different messages.
const std::string& string_member(const base::json::Value& object, std::string_view key) {
  const base::json::Value* v = object.find(key);
  if (!v) throw std::invalid_argument("missing field `" + std::string(key) + "`");
  if (!v->is_string()) throw std::invalid_argument("invalid type for `" + std::string(key) + "`");
  return v->as_string();
}

}  // namespace

base::Decimal FixedAsset::depreciable_amount() const {
  return with_decimal_errors([&] { return acquisition_cost - salvage_value; });
}

base::Decimal FixedAsset::book_value() const {
  return with_decimal_errors([&] { return acquisition_cost - accumulated_depreciation; });
}

// Only declining balance writes a rate, and writes it as a JSON string, which is the form the
// parser below requires; any other kind reaches the final return.
std::string depreciation_method_json(const DepreciationMethod& method) {
  switch (method.kind) {
    case DepreciationMethod::Kind::kStraightLine:
      return R"({"method":"straight_line"})";
    case DepreciationMethod::Kind::kDecliningBalance:
      return R"({"method":"declining_balance","rate":")" + method.rate.to_string() + "\"}";
    case DepreciationMethod::Kind::kUnitsOfProduction:
      break;
  }
  return R"({"method":"units_of_production"})";
}

DepreciationMethod parse_depreciation_method_json(std::string_view text) {
  const base::json::Value value = base::json::parse(text);
  if (!value.is_object()) throw std::invalid_argument("expected an object");
  const std::string& tag = string_member(value, "method");
  DepreciationMethod method;
  if (tag == "straight_line") {
    method.kind = DepreciationMethod::Kind::kStraightLine;
  } else if (tag == "units_of_production") {
    method.kind = DepreciationMethod::Kind::kUnitsOfProduction;
  } else if (tag == "declining_balance") {
    method.kind = DepreciationMethod::Kind::kDecliningBalance;
    // The rate must be a JSON string; a JSON number such as 0.5 fails with the type error.
    const std::string& rate = string_member(value, "rate");
    std::string error;
    auto parsed = base::Decimal::parse(rate, &error);
    if (!parsed) throw std::invalid_argument("invalid rate: " + error);
    method.rate = *parsed;
  } else {
    throw std::invalid_argument("unknown variant `" + tag + "`");
  }
  return method;
}

std::vector<FieldViolation> fixed_asset_violations(const CreateFixedAsset& in) {
  std::vector<FieldViolation> out;
  if (blank(in.name)) out.push_back({"name", "cannot be empty"});
  if (in.acquisition_cost <= kZero) out.push_back({"acquisition_cost", "must be positive"});
  if (in.salvage_value < kZero) out.push_back({"salvage_value", "cannot be negative"});
  // Checks are independent, so one input can collect several violations; cost 100 with salvage 150
  // reports only this one.
  if (in.salvage_value > in.acquisition_cost) {
    out.push_back({"salvage_value", "must not exceed acquisition_cost"});
  }
  if (in.useful_life_months == 0) out.push_back({"useful_life_months", "must be positive"});
  if (in.depreciation_method.kind == DepreciationMethod::Kind::kDecliningBalance) {
    const base::Decimal& rate = in.depreciation_method.rate;
    if (rate <= kZero || rate >= base::Decimal::from_i64(1)) {
      out.push_back({"depreciation_method.rate", "must be between 0 and 1 exclusive"});
    }
  }
  return out;
}

// Only present fields are checked; salvage is not compared with cost because this input carries no
// cost.
std::vector<FieldViolation> fixed_asset_violations(const UpdateFixedAsset& in) {
  std::vector<FieldViolation> out;
  if (in.name && blank(*in.name)) out.push_back({"name", "cannot be empty if provided"});
  if (in.salvage_value && *in.salvage_value < kZero) {
    out.push_back({"salvage_value", "cannot be negative"});
  }
  if (in.useful_life_months && *in.useful_life_months == 0) {
    out.push_back({"useful_life_months", "must be positive"});
  }
  return out;
}

std::vector<DepreciationEntry> depreciation_schedule(const FixedAsset& asset) {
  const uint32_t n = asset.useful_life_months;
  const base::Decimal base = asset.depreciable_amount();
  auto refuse = [] {
    return CommerceError::validation_error(
        "cannot generate a time-based depreciation schedule for this asset");
  };
  // A zero life, or salvage at or above cost, leaves nothing to spread, so no entries are
  // produced.
  if (n == 0 || base <= kZero) throw refuse();
  return with_decimal_errors([&] {
    std::vector<DepreciationEntry> entries;
    entries.reserve(n);
    base::Decimal accumulated;
    const auto& method = asset.depreciation_method;
    for (uint32_t k = 1; k <= n; ++k) {
      const base::Decimal remaining = base - accumulated;
      base::Decimal amount;
      // The last period takes what is left: base 100 over 3 months gives 33.33, 33.33, 33.34.
      if (k == n) {
        amount = remaining;
      } else {
        base::Decimal raw;
        switch (method.kind) {
          case DepreciationMethod::Kind::kStraightLine:
            raw = round2(base / base::Decimal::from_u64(n));
            break;
          case DepreciationMethod::Kind::kDecliningBalance:
            // The rate applies to cost less accumulated, not the base: cost 1000, salvage 100,
            // rate 0.5 over 3 months gives 500, 250, then the remaining 150.
            raw = round2((asset.acquisition_cost - accumulated) * method.rate);
            break;
          case DepreciationMethod::Kind::kUnitsOfProduction:
            // A one-month life never reaches this switch, so even units of production then gets
            // the whole base as its single entry.
            throw refuse();
        }
        // Kept within 0 and the remaining base after rounding, so that the running total never
        // passes the base, whatever the scale of the base.
        amount = round2(raw);
        if (amount > remaining) amount = remaining;
        if (amount < kZero) amount = kZero;
      }
      accumulated += amount;
      // Book value is measured from acquisition cost, so the last entry leaves the salvage value,
      // not zero.
      entries.push_back({k, amount, accumulated, asset.acquisition_cost - accumulated,
                         DepreciationEntryStatus::kScheduled});
    }
    return entries;
  });
}

std::optional<base::Date> depreciation_due_date(const base::Date& in_service,
                                                std::uint32_t period) {
  if (period < 1) return std::nullopt;
  // Counting months as year times 12 plus a zero-based month lets periods carry into later years:
  // month 11, period 3 lands in month 1 of the next year.
  const std::int64_t index =
      std::int64_t{in_service.year()} * 12 + (in_service.month() - 1) + (period - 1);
  const std::int64_t year = index / 12;
  const unsigned month = static_cast<unsigned>(index % 12) + 1;
  const unsigned last = base::days_in_month(year, month);
  // An in-service day of 31 falls due on the 30th in a 30-day month.
  return base::Date::from_ymd(year, month, in_service.day() < last ? in_service.day() : last);
}

std::uint32_t last_depreciation_period_due(const base::Date& in_service,
                                           const base::Date& through) {
  const std::int64_t months = (std::int64_t{through.year()} - in_service.year()) * 12 +
                              (std::int64_t{through.month()} - in_service.month());
  if (months < 0) return 0;
  // Period months + 1 falls in the month of `through`, on or after it when the day is later.
  const auto period = static_cast<std::uint32_t>(months + 1);
  const std::optional<base::Date> due = depreciation_due_date(in_service, period);
  // The candidate is not due when its clamped day is after `through`: in service on the 20th,
  // through the 10th two months on, gives candidate 3 and returns 2.
  return due && *due <= through ? period : period - 1;
}

}  // namespace veltrane::core
