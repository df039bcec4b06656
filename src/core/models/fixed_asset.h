// Fixed asset model: the register record, its inputs, the depreciation method and the schedule
// rule, whose amounts always add up to the depreciable base.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/fixed_asset.h"
#include "core/errors.h"
#include "core/models/general_ledger.h"

namespace veltrane::core {

struct DepreciationMethod {
  enum class Kind : std::uint8_t { kStraightLine, kDecliningBalance, kUnitsOfProduction };
  Kind kind = Kind::kStraightLine;
  base::Decimal rate;  // declining balance: the share of cost less accumulated depreciation

  friend bool operator==(const DepreciationMethod&, const DepreciationMethod&) = default;
};

// {"method":"straight_line"} or {"method":"declining_balance","rate":"0.5"}.
std::string depreciation_method_json(const DepreciationMethod& method);
// Keys in any order, others ignored; throws base::json::ParseError or std::invalid_argument.
DepreciationMethod parse_depreciation_method_json(std::string_view text);

struct AssetDisposal {
  base::Date disposal_date;
  base::Decimal proceeds;
  base::Decimal book_value_at_disposal;
  base::Decimal gain_loss;  // positive is a gain
  std::optional<std::string> notes;
};

struct FixedAsset {
  base::Decimal acquisition_cost;
  base::Decimal salvage_value;
  base::Uuid id;
  std::string asset_number;
  std::string name;
  std::optional<std::string> description;
  FixedAssetCategory category = FixedAssetCategory::kOther;
  base::Date acquisition_date;
  std::uint32_t useful_life_months = 0;
  DepreciationMethod depreciation_method;
  FixedAssetStatus status = FixedAssetStatus::kDraft;
  std::optional<base::Date> in_service_date;
  std::optional<base::Uuid> location_id;
  std::optional<base::Uuid> asset_account_id;
  std::optional<base::Uuid> accumulated_depreciation_account_id;
  std::optional<base::Uuid> depreciation_expense_account_id;
  base::Decimal accumulated_depreciation;
  CurrencyCode currency = usd_code();
  std::optional<AssetDisposal> disposal;
  base::Timestamp created_at;
  base::Timestamp updated_at;

  // acquisition_cost − salvage_value; overflow throws ValidationError "Decimal overflow".
  base::Decimal depreciable_amount() const;
  // acquisition_cost − accumulated_depreciation.
  base::Decimal book_value() const;
};

struct CreateFixedAsset {
  std::string name;
  FixedAssetCategory category = FixedAssetCategory::kOther;
  base::Date acquisition_date;
  base::Decimal acquisition_cost;
  base::Decimal salvage_value;
  std::uint32_t useful_life_months = 0;
  DepreciationMethod depreciation_method;
  std::optional<std::string> asset_number;
  std::optional<std::string> description;
  std::optional<base::Date> in_service_date;
  std::optional<base::Uuid> location_id;
  std::optional<base::Uuid> asset_account_id;
  std::optional<base::Uuid> accumulated_depreciation_account_id;
  std::optional<base::Uuid> depreciation_expense_account_id;
  std::optional<CurrencyCode> currency;
};

struct UpdateFixedAsset {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<FixedAssetCategory> category;
  std::optional<base::Decimal> salvage_value;
  std::optional<std::uint32_t> useful_life_months;
  std::optional<base::Date> in_service_date;
  std::optional<base::Uuid> location_id;
  std::optional<base::Uuid> asset_account_id;
  std::optional<base::Uuid> accumulated_depreciation_account_id;
  std::optional<base::Uuid> depreciation_expense_account_id;
};

// A keyset position in (created_at, id) descending order, as stored texts.
struct ListCursor {
  std::string created_at;
  std::string id;
};

struct FixedAssetFilter {
  std::optional<FixedAssetCategory> category;
  std::optional<FixedAssetStatus> status;
  std::optional<base::Uuid> location_id;
  std::optional<base::Date> acquired_from;
  std::optional<base::Date> acquired_to;
  std::optional<std::string> search;
  std::optional<ListCursor> cursor;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

struct DepreciationEntry {
  std::uint32_t period = 0;
  base::Decimal amount;
  base::Decimal accumulated;
  base::Decimal book_value;
  DepreciationEntryStatus status = DepreciationEntryStatus::kScheduled;
};

struct DepreciationSchedule {
  base::Uuid asset_id;
  DepreciationMethod method;
  std::vector<DepreciationEntry> entries;
  base::Decimal total_depreciation;
};

// The problems of a new asset in reporting order (empty when it is sound).
std::vector<FieldViolation> fixed_asset_violations(const CreateFixedAsset& input);
std::vector<FieldViolation> fixed_asset_violations(const UpdateFixedAsset& input);

// One scheduled entry per month of the useful life. Each amount is the method's raw amount
// rounded to cents and kept within 0 and the remaining base; the last period takes the exact
// remaining base, so the amounts add up to the depreciable base. ValidationError "cannot
// generate a time-based depreciation schedule for this asset" when there is nothing to spread.
std::vector<DepreciationEntry> depreciation_schedule(const FixedAsset& asset);

// The day the entry of `period` (from 1) falls due: the in-service date moved by period - 1
// months, the day clamped to the target month's last day; nullopt when no such date exists.
std::optional<base::Date> depreciation_due_date(const base::Date& in_service,
                                                std::uint32_t period);
// The last period due on or before `through`; 0 when none is.
std::uint32_t last_depreciation_period_due(const base::Date& in_service, const base::Date& through);

}  // namespace veltrane::core
