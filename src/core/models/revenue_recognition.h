// Revenue recognition model: contracts whose price is split over performance obligations, the
// recognition method, and the monthly schedule rule whose amounts add up to the allocation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/revenue_recognition.h"
#include "core/errors.h"
#include "core/models/fixed_asset.h"
#include "core/models/general_ledger.h"

namespace veltrane::core {

struct RecognitionMethod {
  enum class Kind : std::uint8_t { kPointInTime, kRatableOverTime, kMilestone };
  Kind kind = Kind::kPointInTime;
  base::Date start;  // ratable over time only
  base::Date end;

  friend bool operator==(const RecognitionMethod&, const RecognitionMethod&) = default;
};

// {"method":"point_in_time"}, {"method":"ratable_over_time","start":"…","end":"…"} or
// {"method":"milestone"}.
std::string recognition_method_json(const RecognitionMethod& method);
// Keys in any order, others ignored; throws base::json::ParseError or std::invalid_argument.
RecognitionMethod parse_recognition_method_json(std::string_view text);

struct PerformanceObligation {
  base::Uuid id;
  base::Uuid contract_id;
  std::string description;
  std::optional<base::Decimal> standalone_selling_price;
  base::Decimal allocated_amount;
  RecognitionMethod recognition_method;
  base::Decimal recognized_amount;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct RevenueContract {
  base::Uuid id;
  std::string contract_number;
  base::Uuid customer_id;
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> invoice_id;
  base::Decimal transaction_price;
  CurrencyCode currency = usd_code();
  RevenueContractStatus status = RevenueContractStatus::kDraft;
  base::Date effective_date;
  std::vector<PerformanceObligation> obligations;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct PerformanceObligationInput {
  std::string description;
  base::Decimal allocated_amount;
  std::optional<base::Decimal> standalone_selling_price;
  RecognitionMethod recognition_method;
};

struct CreateRevenueContract {
  base::Uuid customer_id;
  base::Decimal transaction_price;
  base::Date effective_date;
  std::vector<PerformanceObligationInput> obligations;
  std::optional<std::string> contract_number;
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> invoice_id;
  std::optional<CurrencyCode> currency;
};

struct UpdateRevenueContract {
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> invoice_id;
  std::optional<RevenueContractStatus> status;
  std::optional<base::Date> effective_date;
};

struct RevenueContractFilter {
  std::optional<base::Uuid> customer_id;
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> invoice_id;
  std::optional<RevenueContractStatus> status;
  std::optional<base::Date> effective_from;
  std::optional<base::Date> effective_to;
  std::optional<std::string> search;
  std::optional<ListCursor> cursor;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

struct RevenueScheduleEntry {
  std::uint32_t period = 0;
  base::Date period_start;
  base::Decimal amount;
  RevenueEntryStatus status = RevenueEntryStatus::kDeferred;
};

struct RevenueSchedule {
  base::Uuid obligation_id;
  RecognitionMethod method;
  std::vector<RevenueScheduleEntry> entries;
  base::Decimal total_amount;
};

// The contract's problems, then (only when it has none) the first obligation's that has any;
// the first is reported. Throws InvalidInput; ValidationError "Decimal overflow" for a sum
// beyond the decimal range.
void validate_revenue_contract(const CreateRevenueContract& input);

// Whether a contract may move from `from` to `to` (a status equal to the stored one is no move).
bool revenue_contract_transition_allowed(RevenueContractStatus from, RevenueContractStatus to);

// The entries of an obligation: one at the contract's effective date for a point-in-time
// obligation; one a month for a ratable one, of the allocation ÷ months rounded to cents, the last
// taking the rest. ValidationError "cannot generate a time-based revenue schedule for this
// obligation" otherwise.
std::vector<RevenueScheduleEntry> revenue_schedule(const PerformanceObligation& obligation,
                                                   const base::Date& effective_date);

}  // namespace veltrane::core
