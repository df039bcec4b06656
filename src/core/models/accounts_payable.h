// Accounts payable model: supplier bills with their lines and totals, payments to suppliers
// allocated to bills, payment runs that gather bills, and the aging of what is owed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/accounts_payable.h"
#include "core/money.h"

namespace veltrane::core {

struct Bill {
  base::Uuid id;
  std::string bill_number;
  base::Uuid supplier_id;
  std::optional<std::string> supplier_name;
  std::optional<base::Uuid> purchase_order_id;
  BillStatus status = BillStatus::kDraft;
  base::Timestamp bill_date;
  base::Timestamp due_date;
  std::optional<std::string> payment_terms;
  base::Decimal subtotal;
  base::Decimal tax_amount;
  base::Decimal shipping_amount;
  base::Decimal discount_amount;
  base::Decimal total_amount;
  base::Decimal amount_paid;
  base::Decimal amount_due;
  CurrencyCode currency = *parse_currency_code("USD");
  std::optional<std::string> reference_number;
  std::optional<std::string> memo;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct BillItem {
  base::Uuid id;
  base::Uuid bill_id;
  int32_t line_number = 0;
  std::string description;
  std::optional<std::string> account_code;
  base::Decimal quantity;
  base::Decimal unit_price;
  base::Decimal amount;
  std::optional<base::Decimal> tax_rate;  // percent
  base::Decimal tax_amount;
  std::optional<base::Uuid> po_line_id;
  base::Timestamp created_at;
};

struct CreateBillItem {
  std::string description;
  std::optional<std::string> account_code;
  base::Decimal quantity;
  base::Decimal unit_price;
  std::optional<base::Decimal> tax_rate;  // percent; absent means no tax
  std::optional<base::Uuid> po_line_id;
};

// What a line stores, fixed when it is added: quantity x price and its tax, from the
// unrounded inputs, then rounded half away from zero (four places; the rate six).
struct BillLineValues {
  base::Decimal quantity;
  base::Decimal unit_price;
  base::Decimal amount;
  std::optional<base::Decimal> tax_rate;
  base::Decimal tax_amount;
};
// Throws base::DecimalError when a product leaves the decimal range.
BillLineValues bill_line_values(const CreateBillItem& item);
// A stored bill amount: at most four places, half away from zero; zero is never negative.
base::Decimal round_bill_amount(const base::Decimal& value);

struct CreateBill {
  base::Uuid supplier_id;
  std::optional<base::Uuid> purchase_order_id;
  std::optional<std::string> bill_number;
  std::optional<base::Timestamp> bill_date;
  base::Timestamp due_date;
  std::optional<std::string> payment_terms;
  std::optional<CurrencyCode> currency;
  std::optional<std::string> reference_number;
  std::optional<std::string> memo;
  std::vector<CreateBillItem> items;
};

// Absent fields keep what is stored.
struct UpdateBill {
  std::optional<base::Timestamp> due_date;
  std::optional<std::string> payment_terms;
  std::optional<std::string> reference_number;
  std::optional<std::string> memo;
};

struct BillFilter {
  std::optional<base::Uuid> supplier_id;
  std::optional<BillStatus> status;
  std::optional<base::Uuid> purchase_order_id;
  bool overdue_only = false;
  std::optional<base::Timestamp> bill_date_from;
  std::optional<base::Timestamp> bill_date_to;
  std::optional<base::Decimal> min_amount;
  std::optional<base::Decimal> max_amount;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

struct BillPayment {
  base::Uuid id;
  std::string payment_number;
  base::Uuid supplier_id;
  base::Timestamp payment_date;
  PaymentMethodAP payment_method = PaymentMethodAP::kCheck;
  base::Decimal amount;
  CurrencyCode currency = *parse_currency_code("USD");
  std::optional<std::string> reference_number;
  std::optional<std::string> bank_account;
  std::optional<std::string> check_number;
  std::optional<std::string> memo;
  PaymentStatusAP status = PaymentStatusAP::kPending;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct PaymentAllocation {
  base::Uuid id;
  base::Uuid payment_id;
  base::Uuid bill_id;
  base::Decimal amount;
  base::Timestamp created_at;
};

struct PaymentAllocationInput {
  base::Uuid bill_id;
  base::Decimal amount;
};

struct CreateBillPayment {
  base::Uuid supplier_id;
  std::optional<base::Timestamp> payment_date;
  PaymentMethodAP payment_method = PaymentMethodAP::kCheck;
  base::Decimal amount;
  std::optional<CurrencyCode> currency;
  std::optional<std::string> reference_number;
  std::optional<std::string> bank_account;
  std::optional<std::string> check_number;
  std::optional<std::string> memo;
  std::vector<PaymentAllocationInput> allocations;
  // The amounts were given as floats: the allocations to a bill that settle its amount due by
  // core::settling_amount pay exactly what is due, to the last place of the bill's total.
  bool from_float = false;
};

// One payment of one bill, made with the bill's supplier and currency (checked again as the
// payment is written).
struct PayBill {
  base::Uuid bill_id;
  base::Uuid supplier_id;
  CurrencyCode currency = *parse_currency_code("USD");
  base::Decimal amount;
  PaymentMethodAP payment_method = PaymentMethodAP::kCheck;
  bool from_float = false;  // as CreateBillPayment::from_float
};

struct BillPaymentFilter {
  std::optional<base::Uuid> supplier_id;
  std::optional<PaymentStatusAP> status;
  std::optional<PaymentMethodAP> payment_method;
  std::optional<base::Timestamp> from_date;
  std::optional<base::Timestamp> to_date;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

struct PaymentRun {
  base::Uuid id;
  std::string run_number;
  PaymentRunStatus status = PaymentRunStatus::kDraft;
  base::Timestamp payment_date;
  PaymentMethodAP payment_method = PaymentMethodAP::kAch;
  base::Decimal total_amount;  // amount due of the bills found at creation
  int32_t payment_count = 0;   // bill ids given at creation, found or not
  std::optional<std::string> notes;
  std::optional<std::string> created_by;
  std::optional<std::string> approved_by;
  std::optional<base::Timestamp> approved_at;
  std::optional<base::Timestamp> processed_at;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreatePaymentRun {
  std::vector<base::Uuid> bill_ids;
  base::Timestamp payment_date;
  PaymentMethodAP payment_method = PaymentMethodAP::kAch;
  std::optional<std::string> notes;
  std::optional<std::string> created_by;
};

struct PaymentRunFilter {
  std::optional<PaymentRunStatus> status;
  std::optional<base::Timestamp> payment_date_from;
  std::optional<base::Timestamp> payment_date_to;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

// Open amounts by age of their due date; shared with receivables.
struct AgingBuckets {
  base::Decimal current;
  base::Decimal days_1_30;
  base::Decimal days_31_60;
  base::Decimal days_61_90;
  base::Decimal days_over_90;
  base::Decimal total;
};
using ApAgingSummary = AgingBuckets;

// The bucket of a document due at `due` seen at `now`: days of exactly 86,400 seconds, lower
// bounds inclusive. Throws base::DecimalError when a sum leaves the decimal range.
void add_to_aging_bucket(AgingBuckets& buckets, const base::Timestamp& now,
                         const base::Timestamp& due, const base::Decimal& amount);
// total = the five buckets added in order.
void close_aging_buckets(AgingBuckets& buckets);

struct SupplierAging {
  base::Uuid supplier_id;
  std::optional<std::string> supplier_name;  // never looked up
  base::Decimal total_outstanding;
  base::Decimal overdue_amount;
  int32_t bill_count = 0;
};

}  // namespace veltrane::core
