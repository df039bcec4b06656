#include "python/records/payables.h"

#include <utility>

#include "python/binding/classes.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

using BillStatusName = form::Enum<core::BillStatus, EnumStyle::kName>;
using MemoReasonName = form::Enum<core::CreditMemoReason, EnumStyle::kName>;
using MemoStatusName = form::Enum<core::CreditMemoStatus, EnumStyle::kName>;
using AccountStatusName = form::Enum<core::CreditAccountStatus, EnumStyle::kName>;

constexpr FieldDef kBillFields[] = {
    field<&Bill::id>("id"),
    field<&Bill::bill_number>("bill_number"),
    field<&Bill::supplier_id>("supplier_id"),
    field<&Bill::total_amount, form::DecimalFloat>("total_amount"),
    field<&Bill::amount_paid, form::DecimalFloat>("amount_paid"),
    field<&Bill::amount_due, form::DecimalFloat>("amount_due"),
    field<&Bill::status, BillStatusName>("status"),
    field<&Bill::due_date>("due_date"),
};

template <class Summary>
constexpr FieldDef kAgingFields[] = {
    field<&Summary::current, form::DecimalFloat>("current"),
    field<&Summary::days_1_30, form::DecimalFloat>("days_1_30"),
    field<&Summary::days_31_60, form::DecimalFloat>("days_31_60"),
    field<&Summary::days_61_90, form::DecimalFloat>("days_61_90"),
    field<&Summary::days_over_90, form::DecimalFloat>("days_over_90"),
    field<&Summary::total, form::DecimalFloat>("total"),
};

constexpr FieldDef kCreditMemoFields[] = {
    field<&CreditMemo::id>("id"),
    field<&CreditMemo::credit_memo_number>("credit_memo_number"),
    field<&CreditMemo::customer_id>("customer_id"),
    field<&CreditMemo::amount, form::DecimalFloat>("amount"),
    field<&CreditMemo::reason, MemoReasonName>("reason"),
    field<&CreditMemo::status, MemoStatusName>("status"),
};

constexpr FieldDef kCreditAccountFields[] = {
    field<&CreditAccount::id>("id"),
    field<&CreditAccount::customer_id>("customer_id"),
    field<&CreditAccount::credit_limit, form::DecimalFloat>("credit_limit"),
    field<&CreditAccount::current_balance, form::DecimalFloat>("current_balance"),
    field<&CreditAccount::available_credit, form::DecimalFloat>("available_credit"),
    field<&CreditAccount::status, AccountStatusName>("status"),
    field<&CreditAccount::payment_terms>("payment_terms"),
};

constexpr FieldDef kCreditCheckFields[] = {
    field<&CreditCheckResult::approved>("approved"),
    field<&CreditCheckResult::reason>("reason"),
    field<&CreditCheckResult::available_credit, form::DecimalFloat>("available_credit"),
    field<&CreditCheckResult::requires_approval>("requires_approval"),
};

template <class Summary, class Buckets>
Summary aging_to_py(const Buckets& b) {
  Summary out;
  out.current = b.current;
  out.days_1_30 = b.days_1_30;
  out.days_31_60 = b.days_31_60;
  out.days_61_90 = b.days_61_90;
  out.days_over_90 = b.days_over_90;
  out.total = b.total;
  return out;
}

}  // namespace

constinit ClassDef Bill::py_class = record_class<Bill, kBillFields>("Bill");
constinit ClassDef ApAgingSummary::py_class =
    record_class<ApAgingSummary, kAgingFields<ApAgingSummary>>("ApAgingSummary");
constinit ClassDef ArAgingSummary::py_class =
    record_class<ArAgingSummary, kAgingFields<ArAgingSummary>>("ArAgingSummary");
constinit ClassDef CreditMemo::py_class = record_class<CreditMemo, kCreditMemoFields>("CreditMemo");
constinit ClassDef CreditAccount::py_class =
    record_class<CreditAccount, kCreditAccountFields>("CreditAccount");
constinit ClassDef CreditCheckResult::py_class =
    record_class<CreditCheckResult, kCreditCheckFields>("CreditCheckResult");

Bill bill_to_py(core::Bill b) {
  return Bill{b.id,          std::move(b.bill_number), b.supplier_id, b.total_amount,
              b.amount_paid, b.amount_due,             b.status,      b.due_date};
}

ApAgingSummary ap_aging_summary_to_py(const core::ApAgingSummary& summary) {
  return aging_to_py<ApAgingSummary>(summary);
}

ArAgingSummary ar_aging_summary_to_py(const core::ArAgingSummary& summary) {
  return aging_to_py<ArAgingSummary>(summary);
}

CreditMemo credit_memo_to_py(core::CreditMemo m) {
  return CreditMemo{m.id, std::move(m.credit_memo_number), m.customer_id, m.amount, m.reason,
                    m.status};
}

CreditAccount credit_account_to_py(core::CreditAccount a) {
  return CreditAccount{a.id,     a.customer_id,  a.credit_limit, a.current_balance, a.available_credit,
                       a.status, std::move(a.payment_terms)};
}

CreditCheckResult credit_check_result_to_py(core::CreditCheckResult r) {
  return CreditCheckResult{r.approved, std::move(r.reason), r.available_credit,
                           r.requires_approval};
}

}  // namespace veltrane::python
