#include "core/models/accounts_payable.h"

namespace veltrane::core {
namespace {

using base::Decimal;
using base::Rounding;

constexpr uint32_t kAmountPlaces = 4;
constexpr uint32_t kRatePlaces = 6;
constexpr int64_t kDaySeconds = 86'400;

// A bound `days` days before `now`; a clock too close to the start of time keeps every
// document in the nearer bucket rather than failing.
bool before_days(const base::Timestamp& due, const base::Timestamp& now, int64_t days) {
  auto bound = now.checked_add_seconds(-days * kDaySeconds);
  return bound && due < *bound;
}

}  // namespace

Decimal round_bill_amount(const Decimal& value) {
  const Decimal rounded = value.round_dp(kAmountPlaces, Rounding::HalfUp);
  // A hair below zero rounds to a zero that keeps its sign; no bill shows "-0.0000".
  return rounded.is_zero() ? rounded.abs() : rounded;
}

BillLineValues bill_line_values(const CreateBillItem& item) {
  BillLineValues v;
  const Decimal amount = item.quantity * item.unit_price;
  Decimal tax;
  if (item.tax_rate) tax = amount * *item.tax_rate / Decimal::from_i64(100);
  v.quantity = round_bill_amount(item.quantity);
  v.unit_price = round_bill_amount(item.unit_price);
  v.amount = round_bill_amount(amount);
  if (item.tax_rate) v.tax_rate = item.tax_rate->round_dp(kRatePlaces, Rounding::HalfUp);
  v.tax_amount = round_bill_amount(tax);
  return v;
}

void add_to_aging_bucket(AgingBuckets& buckets, const base::Timestamp& now,
                         const base::Timestamp& due, const Decimal& amount) {
  Decimal* bucket = &buckets.days_over_90;
  if (!(due < now)) {
    bucket = &buckets.current;
  } else if (!before_days(due, now, 30)) {
    bucket = &buckets.days_1_30;
  } else if (!before_days(due, now, 60)) {
    bucket = &buckets.days_31_60;
  } else if (!before_days(due, now, 90)) {
    bucket = &buckets.days_61_90;
  }
  *bucket += amount;
}

void close_aging_buckets(AgingBuckets& buckets) {
  buckets.total = buckets.current + buckets.days_1_30 + buckets.days_31_60 + buckets.days_61_90 +
                  buckets.days_over_90;
}

}  // namespace veltrane::core
