/*
 * Provides the revenue recognition rules: a JSON round trip for a recognition method, input checks
 * for a new contract, the contract status transition table, and the monthly schedule of one
 * obligation. Validation reports a problem with the contract as a whole before looking at any
 * obligation. Both validation and the schedule run their decimal arithmetic inside
 * with_decimal_errors. The schedule repeats the validator's ratable date check and throws a
 * ValidationError rather than relying on earlier validation.
 */
#include "core/models/revenue_recognition.h"

#include <stdexcept>

#include "base/json_reader.h"
#include "base/unicode.h"
#include "core/decimal_guard.h"

namespace veltrane::core {
namespace {

// Default-constructed decimal used as the lower bound in every positivity check below.
const base::Decimal kZero;

// Returns a reference into `object`, so the result is valid only while that value lives. Throws
// std::invalid_argument when the key is missing or its value is not a string.
const std::string& string_member(const base::json::Value& object, std::string_view key) {
  const base::json::Value* v = object.find(key);
  if (!v) throw std::invalid_argument("missing field `" + std::string(key) + "`");
  if (!v->is_string()) throw std::invalid_argument("invalid type for `" + std::string(key) + "`");
  return v->as_string();
}

// A missing or non-string member throws before base::parse_date is reached.
base::Date date_member(const base::json::Value& object, std::string_view key) {
  return base::parse_date(string_member(object, key));
}

}  // namespace

// Only the ratable kind writes start and end. Any kind value outside the three enumerators also
// falls out of the switch and gets the milestone text.
std::string recognition_method_json(const RecognitionMethod& method) {
  switch (method.kind) {
    case RecognitionMethod::Kind::kPointInTime:
      return R"({"method":"point_in_time"})";
    case RecognitionMethod::Kind::kRatableOverTime:
      return R"({"method":"ratable_over_time","start":")" + method.start.to_string() +
             R"(","end":")" + method.end.to_string() + "\"}";
    case RecognitionMethod::Kind::kMilestone:
      break;
  }
  return R"({"method":"milestone"})";
}

RecognitionMethod parse_recognition_method_json(std::string_view text) {
  const base::json::Value value = base::json::parse(text);
  if (!value.is_object()) throw std::invalid_argument("expected an object");
  // The tag is read first, so a missing or non-string "method" throws before any kind is chosen.
  // Start and end are read only for the ratable kind, so the other kinds keep default dates.
  const std::string& tag = string_member(value, "method");
  RecognitionMethod method;
  if (tag == "point_in_time") {
    method.kind = RecognitionMethod::Kind::kPointInTime;
  } else if (tag == "milestone") {
    method.kind = RecognitionMethod::Kind::kMilestone;
  } else if (tag == "ratable_over_time") {
    method.kind = RecognitionMethod::Kind::kRatableOverTime;
    method.start = date_member(value, "start");
    method.end = date_member(value, "end");
  } else {
    throw std::invalid_argument("unknown variant `" + tag + "`");
  }
  return method;
}

void validate_revenue_contract(const CreateRevenueContract& in) {
  // The sum is taken before any check, so an overflowing total throws before a nil customer or a
  // bad price can be reported.
  const base::Decimal allocated = with_decimal_errors([&] {
    base::Decimal sum;
    for (const auto& o : in.obligations) sum += o.allocated_amount;
    return sum;
  });
  std::vector<FieldViolation> contract;
  if (in.customer_id.is_nil()) contract.push_back({"customer_id", "cannot be nil"});
  if (in.transaction_price <= kZero) contract.push_back({"transaction_price", "must be positive"});
  if (in.obligations.empty()) {
    contract.push_back({"obligations", "cannot be empty"});
  } else if (allocated != in.transaction_price) {
    contract.push_back({"obligations", "allocated amounts must sum exactly to transaction_price"});
  }
  // Throws on the first contract problem, so obligations are examined only when the contract
  // itself has none.
  first_field_violation(contract);
  for (const auto& o : in.obligations) {
    std::vector<FieldViolation> problems;
    if (base::trim_white_space(o.description).empty()) {
      problems.push_back({"description", "cannot be empty"});
    }
    if (o.allocated_amount <= kZero) problems.push_back({"allocated_amount", "must be positive"});
    // Equal start and end dates pass; only an end before the start is a problem.
    if (o.recognition_method.kind == RecognitionMethod::Kind::kRatableOverTime &&
        o.recognition_method.end < o.recognition_method.start) {
      problems.push_back({"recognition_method", "start must not be after end"});
    }
    first_field_violation(problems);
  }
}

bool revenue_contract_transition_allowed(RevenueContractStatus from, RevenueContractStatus to) {
  using S = RevenueContractStatus;
  // Any status may move to itself, even a terminal one such as completed to completed.
  if (from == to) return true;
  switch (from) {
    case S::kDraft:
      return to == S::kActive || to == S::kCancelled;
    case S::kActive:
      return to == S::kCompleted || to == S::kCancelled;
    // Completed and cancelled allow no move to a different status.
    case S::kCompleted:
    case S::kCancelled:
      break;
  }
  return false;
}

std::vector<RevenueScheduleEntry> revenue_schedule(const PerformanceObligation& o,
                                                   const base::Date& effective_date) {
  const RecognitionMethod& m = o.recognition_method;
  if (o.allocated_amount <= kZero || m.kind == RecognitionMethod::Kind::kMilestone ||
      (m.kind == RecognitionMethod::Kind::kRatableOverTime && m.end < m.start)) {
    throw CommerceError::validation_error(
        "cannot generate a time-based revenue schedule for this obligation");
  }
  // A single entry, period 1, dated at the contract's effective date and holding the whole
  // allocation.
  if (m.kind == RecognitionMethod::Kind::kPointInTime) {
    return {{1, effective_date, o.allocated_amount, RevenueEntryStatus::kDeferred}};
  }
  // Counts calendar months inclusively and ignores days: 2024-01-31 to 2024-03-01 gives 0*12 + 2 +
  // 1 = 3. The sum is done in int64 so that an end month below the start month goes negative
  // instead of wrapping.
  const int64_t months = (int64_t{m.end.year()} - m.start.year()) * 12 +
                         (int64_t{m.end.month()} - m.start.month()) + 1;
  return with_decimal_errors([&] {
    const base::Decimal monthly = (o.allocated_amount / base::Decimal::from_i64(months))
                                      .round_dp(2, base::Rounding::HalfEven);
    std::vector<RevenueScheduleEntry> out;
    out.reserve(static_cast<std::size_t>(months));
    base::Decimal sum;
    int64_t year = m.start.year();
    unsigned month = m.start.month();
    for (int64_t k = 1; k <= months; ++k) {
      const base::Decimal rest = o.allocated_amount - sum;
      // Each entry takes `monthly` unless it is the last one or `monthly` no longer fits in what
      // is left, so the entries always add up to the allocation. For 100.00 over 3 months this
      // gives 33.33, 33.33 and 33.34. For 0.05 over 4 months, `monthly` rounds half-even to 0.02,
      // giving 0.02, 0.02, 0.01 and 0.00.
      const base::Decimal amount = k < months && monthly < rest ? monthly : rest;
      sum += amount;
      out.push_back({static_cast<std::uint32_t>(k), *base::Date::from_ymd(year, month, 1), amount,
                     RevenueEntryStatus::kDeferred});
      // Moves from December to January of the next year, so each period_start is the first day of
      // a consecutive month.
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
    return out;
  });
}

}  // namespace veltrane::core
