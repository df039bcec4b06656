/*
 * Converts core payables, receivables, credit and three-way match models into the Python-facing
 * records declared in payables.h, and builds each record's Python class from a FieldDef table.
 * Each table pairs a member pointer with an attribute name and, where given, a value form and a
 * docstring. record_class turns a table into the struct's py_class. The *_to_py functions take
 * core values by value or by const reference and move strings and vectors out of them. Money uses
 * DecimalFloat everywhere except the three-way match, whose quantities and costs use DecimalText.
 */
#include "python/records/payables.h"

#include <utility>

#include "core/models/three_way_match.h"

#include "python/binding/classes.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

using BillStatusName = form::Enum<core::BillStatus, EnumStyle::kName>;
using MemoReasonName = form::Enum<core::CreditMemoReason, EnumStyle::kName>;
using MemoStatusName = form::Enum<core::CreditMemoStatus, EnumStyle::kName>;
using AccountStatusName = form::Enum<core::CreditAccountStatus, EnumStyle::kName>;

// Attribute order here is the order handed to record_class and is independent of Bill's member
// order. The three money members take the float form, not the exact string form.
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

// This is a variable template, so each summary struct gets its own table whose member pointers are
// of its own type. Adding a bucket means adding it to both structs and to aging_to_py as well as
// here.
template <class Summary>
constexpr FieldDef kAgingFields[] = {
    field<&Summary::current, form::DecimalFloat>("current"),
    field<&Summary::days_1_30, form::DecimalFloat>("days_1_30"),
    field<&Summary::days_31_60, form::DecimalFloat>("days_31_60"),
    field<&Summary::days_61_90, form::DecimalFloat>("days_61_90"),
    field<&Summary::days_over_90, form::DecimalFloat>("days_over_90"),
    field<&Summary::total, form::DecimalFloat>("total"),
};

// reason and status use separate aliases because they are distinct core enum types.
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

// approved and requires_approval are independent flags copied straight from the core result;
// reason is optional.
constexpr FieldDef kCreditCheckFields[] = {
    field<&CreditCheckResult::approved>("approved"),
    field<&CreditCheckResult::reason>("reason"),
    field<&CreditCheckResult::available_credit, form::DecimalFloat>("available_credit"),
    field<&CreditCheckResult::requires_approval>("requires_approval"),
};

// This is the docstring shared by the plain exact-string columns of ThreeWayMatchLine below.
constexpr char kExactDoc[] = "Exact decimal string";

// ordered_quantity and ordered_unit_cost are optional, like po_line_id, while the received and
// billed values always hold a Decimal. The variance docstrings describe subtractions, but both
// variances are copied from the core line, not computed here.
constexpr FieldDef kThreeWayMatchLineFields[] = {
    field<&ThreeWayMatchLine::po_line_id>("po_line_id"),
    field<&ThreeWayMatchLine::bill_item_id>("bill_item_id"),
    field<&ThreeWayMatchLine::description>("description"),
    field<&ThreeWayMatchLine::ordered_quantity, form::Optional<form::DecimalText>>(
        "ordered_quantity", kExactDoc),
    field<&ThreeWayMatchLine::ordered_unit_cost, form::Optional<form::DecimalText>>(
        "ordered_unit_cost", kExactDoc),
    field<&ThreeWayMatchLine::received_quantity, form::DecimalText>("received_quantity",
                                                                     kExactDoc),
    field<&ThreeWayMatchLine::billed_quantity, form::DecimalText>("billed_quantity", kExactDoc),
    field<&ThreeWayMatchLine::billed_unit_cost, form::DecimalText>("billed_unit_cost", kExactDoc),
    field<&ThreeWayMatchLine::quantity_variance, form::DecimalText>(
        "quantity_variance", "Exact decimal string: billed_quantity - received_quantity"),
    field<&ThreeWayMatchLine::price_variance, form::DecimalText>(
        "price_variance", "Exact decimal string: billed_unit_cost - ordered_unit_cost"),
    field<&ThreeWayMatchLine::matched>("matched"),
    field<&ThreeWayMatchLine::issues>("issues"),
};

// match_status is already a string in the struct, so it needs no enum form. variance_line_count is
// optional and three_way_match_result_to_py fills it only for the variance status.
constexpr FieldDef kThreeWayMatchResultFields[] = {
    field<&ThreeWayMatchResult::match_status>(
        "match_status", "Overall status: not_required, pending, matched, variance"),
    field<&ThreeWayMatchResult::variance_line_count>(
        "variance_line_count",
        "Number of variance lines (set when match_status is \"variance\")"),
    field<&ThreeWayMatchResult::tolerance_percent, form::DecimalText>(
        "tolerance_percent", "Tolerance applied, as an exact decimal string percentage (e.g. \"5\")"),
    field<&ThreeWayMatchResult::lines>("lines"),
};

// Copies the six buckets by name. Buckets only needs members with these names, so one template
// serves both the AP and the AR core summaries.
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

// constinit requires every initializer below to be a constant expression, so record_class and the
// tables above must stay evaluable at compile time. No runtime initialization order is involved.
constinit ClassDef Bill::py_class = record_class<Bill, kBillFields>("Bill");
constinit ClassDef ApAgingSummary::py_class =
    record_class<ApAgingSummary, kAgingFields<ApAgingSummary>>("ApAgingSummary");
constinit ClassDef ArAgingSummary::py_class =
    record_class<ArAgingSummary, kAgingFields<ArAgingSummary>>("ArAgingSummary");
constinit ClassDef ThreeWayMatchLine::py_class =
    record_class<ThreeWayMatchLine, kThreeWayMatchLineFields>(
        "ThreeWayMatchLine",
        "One line of a three-way match. Quantities and costs are decimal strings.");
constinit ClassDef ThreeWayMatchResult::py_class =
    record_class<ThreeWayMatchResult, kThreeWayMatchResultFields>(
        "ThreeWayMatchResult", "Result of a three-way match run.");
constinit ClassDef CreditMemo::py_class = record_class<CreditMemo, kCreditMemoFields>("CreditMemo");
constinit ClassDef CreditAccount::py_class =
    record_class<CreditAccount, kCreditAccountFields>("CreditAccount");
constinit ClassDef CreditCheckResult::py_class =
    record_class<CreditCheckResult, kCreditCheckFields>("CreditCheckResult");

// This uses positional aggregate initialization, so the arguments must follow python::Bill's
// member order. Several neighbours share a type (three Decimals, two Uuids), so a reordering in
// the struct would still compile but would silently swap values.
Bill bill_to_py(core::Bill b) {
  return Bill{b.id,          std::move(b.bill_number), b.supplier_id, b.total_amount,
              b.amount_paid, b.amount_due,             b.status,      b.due_date};
}

ThreeWayMatchResult three_way_match_result_to_py(core::ThreeWayMatchResult r) {
  ThreeWayMatchResult out;
  // The core status enum becomes its text name here, which is why the Python record stores a
  // string.
  out.match_status = std::string(core::three_way_match_status_text(r.match_status));
  // For every other status, variance_line_count stays empty even if the core count is nonzero.
  if (r.match_status == core::ThreeWayMatchStatus::kVariance) {
    out.variance_line_count = r.variance_line_count;
  }
  out.tolerance_percent = r.tolerance_percent;
  // Reserving once keeps push_back from reallocating; the loop keeps the core line order.
  out.lines.reserve(r.lines.size());
  for (core::ThreeWayMatchLine& l : r.lines) {
    // The same positional rule as bill_to_py applies: twelve values in ThreeWayMatchLine's
    // declaration order, with several adjacent Decimals that would swap silently if reordered.
    out.lines.push_back(ThreeWayMatchLine{l.po_line_id, l.bill_item_id, std::move(l.description),
                                          l.ordered_quantity, l.ordered_unit_cost,
                                          l.received_quantity, l.billed_quantity,
                                          l.billed_unit_cost, l.quantity_variance,
                                          l.price_variance, l.matched, std::move(l.issues)});
  }
  return out;
}

// Both aging wrappers only choose the output type for aging_to_py; the bucket copying happens
// there.
ApAgingSummary ap_aging_summary_to_py(const core::ApAgingSummary& summary) {
  return aging_to_py<ApAgingSummary>(summary);
}

ArAgingSummary ar_aging_summary_to_py(const core::ArAgingSummary& summary) {
  return aging_to_py<ArAgingSummary>(summary);
}

// Only credit_memo_number is moved; the ids, amount and enums are copied.
CreditMemo credit_memo_to_py(core::CreditMemo m) {
  return CreditMemo{m.id, std::move(m.credit_memo_number), m.customer_id, m.amount, m.reason,
                    m.status};
}

// Only payment_terms is moved. available_credit is copied as the core account holds it, not
// recomputed from credit_limit and current_balance.
CreditAccount credit_account_to_py(core::CreditAccount a) {
  return CreditAccount{a.id,     a.customer_id,  a.credit_limit, a.current_balance, a.available_credit,
                       a.status, std::move(a.payment_terms)};
}

// Only reason is moved; the remaining members are copied in CreditCheckResult's declaration order.
CreditCheckResult credit_check_result_to_py(core::CreditCheckResult r) {
  return CreditCheckResult{r.approved, std::move(r.reason), r.available_credit,
                           r.requires_approval};
}

}  // namespace veltrane::python
