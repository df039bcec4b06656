// Customer credit: accounts with their limits and figures, the ledger of credit transactions,
// holds, applications, and the inputs, filters and reports of the credit store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/credit.h"
#include "core/money.h"

namespace veltrane::core {

// available_credit = credit_limit - current_balance - hold_amount, kept by the store.
struct CreditAccount {
  base::Uuid id;
  base::Uuid customer_id;
  base::Decimal credit_limit;
  // For example, a limit of 5000, a balance of 1200 and a hold of 300 give 3500 available.
  base::Decimal available_credit;
  base::Decimal current_balance;
  base::Decimal hold_amount;
  // Defaults to USD through a dereferenced parse_currency_code.
  CurrencyCode currency = *parse_currency_code("USD");
  CreditAccountStatus status = CreditAccountStatus::kActive;
  std::optional<std::string> payment_terms;
  std::optional<RiskRating> risk_rating;
  std::optional<base::Timestamp> last_review_date;
  std::optional<base::Timestamp> next_review_date;
  std::optional<std::string> notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// One ledger entry of a customer. reference_type and reference_id are separate optional fields,
// and nothing here requires them to be set together.
struct CreditTransaction {
  base::Uuid id;
  base::Uuid customer_id;
  CreditTransactionType transaction_type = CreditTransactionType::kCharge;
  base::Decimal amount;
  base::Decimal running_balance;
  std::optional<std::string> reference_type;
  std::optional<base::Uuid> reference_id;
  std::optional<std::string> notes;
  base::Timestamp created_at;
};

// Has no balance, hold or status fields; only the limit and descriptive fields are supplied.
struct CreateCreditAccount {
  base::Uuid customer_id;
  base::Decimal credit_limit;
  std::optional<CurrencyCode> currency;  // absent: USD
  std::optional<std::string> payment_terms;
  std::optional<RiskRating> risk_rating;
  std::optional<std::string> notes;
};

// Absent fields keep the stored value.
struct UpdateCreditAccount {
  std::optional<base::Decimal> credit_limit;
  std::optional<CreditAccountStatus> status;
  std::optional<std::string> payment_terms;
  std::optional<RiskRating> risk_rating;
  std::optional<std::string> notes;
};

struct CreditAccountFilter {
  std::optional<base::Uuid> customer_id;
  std::optional<CreditAccountStatus> status;
  std::optional<RiskRating> risk_rating;
  // An absent value does not filter on whether the account is over its limit.
  std::optional<bool> over_limit;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

struct CreateCreditTransaction {
  base::Uuid customer_id;
  // Defaults to an adjustment, whereas a stored CreditTransaction defaults to a charge.
  CreditTransactionType transaction_type = CreditTransactionType::kAdjustment;
  base::Decimal amount;
  std::optional<std::string> reference_type;
  std::optional<base::Uuid> reference_id;
  std::optional<std::string> notes;
};

// approved and requires_approval both start false. The account figures are copied in next to the
// requested amount, and reason is optional.
struct CreditCheckResult {
  base::Uuid customer_id;
  base::Decimal requested_amount;
  bool approved = false;
  bool requires_approval = false;
  base::Decimal available_credit;
  base::Decimal credit_limit;
  base::Decimal current_balance;
  std::optional<std::string> reason;
  base::Timestamp checked_at;
};

// A record of credit held back; it moves no figure of the account.
struct CreditHold {
  base::Uuid id;
  base::Uuid customer_id;
  std::optional<base::Uuid> order_id;
  // Defaults to a manual hold with active status. The release fields mirror the optional ones of
  // ReleaseCreditHold.
  CreditHoldType hold_type = CreditHoldType::kManual;
  base::Decimal hold_amount;
  std::string reason;
  CreditHoldStatus status = CreditHoldStatus::kActive;
  std::optional<std::string> placed_by;
  base::Timestamp placed_at;
  std::optional<std::string> released_by;
  std::optional<base::Timestamp> released_at;
  std::optional<std::string> release_notes;
  base::Timestamp created_at;
};

struct PlaceCreditHold {
  base::Uuid customer_id;
  std::optional<base::Uuid> order_id;
  CreditHoldType hold_type = CreditHoldType::kManual;
  base::Decimal hold_amount;
  std::string reason;
  std::optional<std::string> placed_by;
};

struct ReleaseCreditHold {
  // Identifies the hold by id alone; the customer is not needed.
  base::Uuid hold_id;
  std::optional<std::string> released_by;
  std::optional<std::string> release_notes;
};

struct CreditHoldFilter {
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
  std::optional<base::Uuid> customer_id;
  std::optional<base::Uuid> order_id;
  std::optional<CreditHoldStatus> status;
  std::optional<CreditHoldType> hold_type;
};

struct CreditApplication {
  base::Uuid id;
  std::string application_number;  // "CAPP-YYYYMMDD-XXXXXX"
  base::Uuid customer_id;
  base::Decimal requested_limit;
  // Optional both here and in ReviewCreditApplication, so a decision can carry no limit.
  std::optional<base::Decimal> approved_limit;
  CreditApplicationStatus status = CreditApplicationStatus::kPending;
  std::optional<std::string> business_name;
  std::optional<std::string> tax_id;
  std::optional<int32_t> years_in_business;
  std::optional<base::Decimal> annual_revenue;
  std::optional<std::string> bank_reference;
  std::optional<std::string> trade_references;
  base::Timestamp submitted_at;
  std::optional<std::string> reviewed_by;
  std::optional<base::Timestamp> reviewed_at;
  std::optional<std::string> decision_notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct SubmitCreditApplication {
  base::Uuid customer_id;
  base::Decimal requested_limit;
  std::optional<std::string> business_name;
  std::optional<std::string> tax_id;
  std::optional<int32_t> years_in_business;
  std::optional<base::Decimal> annual_revenue;
  std::optional<std::string> bank_reference;
  std::optional<std::string> trade_references;
};

struct ReviewCreditApplication {
  base::Uuid application_id;
  CreditApplicationStatus status = CreditApplicationStatus::kUnderReview;  // the decision
  std::optional<base::Decimal> approved_limit;
  // Required in a review, though stored as optional in CreditApplication until one is recorded.
  std::string reviewed_by;
  std::optional<std::string> decision_notes;
};

struct CreditApplicationFilter {
  std::optional<base::Uuid> customer_id;
  std::optional<CreditApplicationStatus> status;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

struct CreditTransactionFilter {
  std::optional<base::Uuid> customer_id;
  std::optional<CreditTransactionType> transaction_type;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

struct CreditSummary {
  base::Uuid customer_id;
  base::Decimal credit_limit;
  base::Decimal current_balance;
  base::Decimal available_credit;
  // A count of holds, separate from the hold_amount kept on the account.
  uint32_t active_holds = 0;
  // Not tracked by this store: always absent and 0.
  std::optional<base::Timestamp> last_payment_at;
  uint32_t overdue_invoices = 0;
};

// Every balance counts as current; the overdue buckets stay 0.
struct CreditAgingEntry {
  base::Uuid customer_id;
  base::Decimal current;
  base::Decimal days_1_30;
  base::Decimal days_31_60;
  base::Decimal days_61_90;
  base::Decimal days_over_90;
  base::Decimal total;
};

}  // namespace veltrane::core
