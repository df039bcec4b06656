// Accounts receivable model: collection activities and dunning on invoices, write-offs,
// credit memos and their application, payment applications, aging, statements and measures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/accounts_receivable.h"
#include "core/models/accounts_payable.h"

namespace veltrane::core {

// The same five buckets as AgingBuckets plus as_of, the moment the ages are measured from.
struct ArAgingSummary {
  base::Timestamp as_of;
  base::Decimal current;
  base::Decimal days_1_30;
  base::Decimal days_31_60;
  base::Decimal days_61_90;
  base::Decimal days_over_90;
  base::Decimal total;
};

// One customer's receivables split into the five aging buckets; total_outstanding stands in the
// place of AgingBuckets::total. oldest_invoice_date is optional and has no value to hold for a
// customer without invoices.
struct CustomerAging {
  base::Uuid customer_id;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_email;
  base::Decimal current;
  base::Decimal days_1_30;
  base::Decimal days_31_60;
  base::Decimal days_61_90;
  base::Decimal days_over_90;
  base::Decimal total_outstanding;
  int32_t invoice_count = 0;
  std::optional<base::Timestamp> oldest_invoice_date;
};

// Names the five bucket fields, so ArAgingFilter can select one of them.
enum class AgingBucket { kCurrent, kDays1To30, kDays31To60, kDays61To90, kDaysOver90 };

// overdue_only defaults to false. min_balance and bucket narrow the result only when they are set.
struct ArAgingFilter {
  std::optional<base::Uuid> customer_id;
  bool overdue_only = false;
  std::optional<base::Decimal> min_balance;
  std::optional<AgingBucket> bucket;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

// A single contact or step on an invoice. dunning_letter_type is what collection_status_after maps
// to the invoice's next status. The promise date and amount are kept apart, and either may be
// present without the other.
struct CollectionActivity {
  base::Uuid id;
  base::Uuid invoice_id;
  base::Uuid customer_id;
  CollectionActivityType activity_type = CollectionActivityType::kNote;
  base::Timestamp activity_date;
  std::optional<DunningLetterType> dunning_letter_type;
  std::optional<std::string> notes;
  std::optional<std::string> contact_method;
  std::optional<std::string> contact_result;
  std::optional<base::Timestamp> promise_to_pay_date;
  std::optional<base::Decimal> promise_to_pay_amount;
  std::optional<std::string> performed_by;
  base::Timestamp created_at;
};

// Has no customer_id or dates; the stored activity also carries customer_id, activity_date and
// created_at.
struct CreateCollectionActivity {
  base::Uuid invoice_id;
  CollectionActivityType activity_type = CollectionActivityType::kNote;
  std::optional<DunningLetterType> dunning_letter_type;
  std::optional<std::string> notes;
  std::optional<std::string> contact_method;
  std::optional<std::string> contact_result;
  std::optional<base::Timestamp> promise_to_pay_date;
  std::optional<base::Decimal> promise_to_pay_amount;
  std::optional<std::string> performed_by;
};

struct CollectionActivityFilter {
  std::optional<base::Uuid> invoice_id;
  std::optional<base::Uuid> customer_id;
  std::optional<CollectionActivityType> activity_type;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

// reversed_at marks a reversed write-off. The record stays, so WriteOffFilter can still return it.
struct WriteOff {
  base::Uuid id;
  std::string write_off_number;
  base::Uuid invoice_id;
  base::Uuid customer_id;
  base::Decimal amount;
  WriteOffReason reason = WriteOffReason::kUncollectible;
  std::optional<std::string> notes;
  base::Timestamp write_off_date;
  std::optional<std::string> approved_by;
  std::optional<base::Timestamp> approved_at;
  std::optional<base::Timestamp> reversed_at;
  std::optional<base::Uuid> gl_journal_entry_id;
  base::Timestamp created_at;
};

struct CreateWriteOff {
  base::Uuid invoice_id;
  base::Decimal amount;
  WriteOffReason reason = WriteOffReason::kUncollectible;
  std::optional<std::string> notes;
  std::optional<std::string> approved_by;
};

struct WriteOffFilter {
  std::optional<base::Uuid> customer_id;
  std::optional<base::Uuid> invoice_id;
  // Defaults to false, which leaves reversed write-offs out unless asked for.
  bool include_reversed = false;
  std::optional<uint32_t> limit;
};

// The applied and unapplied parts of the amount are stored as separate fields beside the total
// amount. status starts Open.
struct CreditMemo {
  base::Uuid id;
  std::string credit_memo_number;
  base::Uuid customer_id;
  std::optional<base::Uuid> original_invoice_id;
  CreditMemoReason reason = CreditMemoReason::kOther;
  base::Decimal amount;
  base::Decimal applied_amount;
  base::Decimal unapplied_amount;
  CreditMemoStatus status = CreditMemoStatus::kOpen;
  std::optional<std::string> notes;
  base::Timestamp issue_date;
  std::optional<base::Uuid> gl_journal_entry_id;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateCreditMemo {
  base::Uuid customer_id;
  std::optional<base::Uuid> original_invoice_id;
  CreditMemoReason reason = CreditMemoReason::kOther;
  base::Decimal amount;
  std::optional<std::string> notes;
};

struct CreditMemoFilter {
  std::optional<base::Uuid> customer_id;
  std::optional<CreditMemoStatus> status;
  // Defaults to false; when true, it asks for memos with something still left to apply.
  bool has_unapplied_balance = false;
  std::optional<uint32_t> limit;
};

struct PaymentApplication {
  base::Uuid id;
  base::Uuid payment_id;
  base::Uuid invoice_id;
  base::Decimal applied_amount;
  base::Timestamp applied_date;
  base::Timestamp created_at;
};

struct InvoiceApplicationInput {
  base::Uuid invoice_id;
  base::Decimal amount;
};

// One payment spread over any number of invoices, each getting its own amount; the result is one
// PaymentApplication per invoice.
struct ApplyPaymentInput {
  base::Uuid payment_id;
  std::vector<InvoiceApplicationInput> applications;
};

struct CustomerReceivableSummary {
  base::Uuid customer_id;
  std::string customer_name;
  base::Decimal total_outstanding;
  base::Decimal past_due;
  base::Decimal open_credits;
  std::optional<base::Timestamp> oldest_invoice_date;
};

// Either end of the period may be left out; a built CustomerStatement always holds both ends.
struct StatementRequest {
  base::Uuid customer_id;
  std::optional<base::Timestamp> period_start;
  std::optional<base::Timestamp> period_end;
};

enum class StatementLineKind { kInvoice, kPayment };

// An invoice line fills charge and a payment line fills credit, so at most one of them is normally
// set.
struct StatementLine {
  base::Timestamp date;
  StatementLineKind kind = StatementLineKind::kInvoice;
  std::string reference;
  std::string description;
  std::optional<base::Decimal> charge;
  std::optional<base::Decimal> credit;
  base::Decimal balance;  // running along the date order of the lines
};

// The statement for one period: opening_balance, then the lines, then closing_balance. It carries
// the customer's aging as of the statement, and charges, payments and credits are totalled
// separately.
struct CustomerStatement {
  base::Uuid customer_id;
  std::string customer_name;
  std::optional<std::string> customer_email;
  base::Timestamp period_start;
  base::Timestamp period_end;
  base::Timestamp statement_date;
  std::vector<StatementLine> lines;
  CustomerAging aging;
  base::Decimal opening_balance;
  base::Decimal total_charges;
  base::Decimal total_payments;
  base::Decimal total_credits;
  base::Decimal closing_balance;
};

// The collection status a dunning letter leaves on its invoice.
CollectionStatus collection_status_after(DunningLetterType letter);

}  // namespace veltrane::core
