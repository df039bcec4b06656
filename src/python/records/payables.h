// Record classes of payables, receivables and customer credit: supplier bills, the two aging
// summaries, credit memos, credit accounts and credit checks. Money in the float regime; the
// statuses and reasons show their CamelCase variant names. The three-way match alone shows
// its quantities and costs as exact decimal strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/accounts_payable.h"
#include "core/enums/accounts_receivable.h"
#include "core/enums/credit.h"
#include "core/models/accounts_payable.h"
#include "core/models/accounts_receivable.h"
#include "core/models/credit.h"
#include "python/binding/class_def.h"

namespace veltrane::core {
// A forward declaration is enough for the by-value parameter of three_way_match_result_to_py
// declared below. payables.cpp includes core/models/three_way_match.h for the full definition
// before it uses the type.
struct ThreeWayMatchResult;
}  // namespace veltrane::core

namespace veltrane::python {

// This mirrors core::Bill for Python. bill_to_py fills it positionally, so the member order here
// is part of that function's contract. status defaults to kDraft only for a Bill built without
// bill_to_py.
struct Bill {
  base::Uuid id;
  std::string bill_number;
  base::Uuid supplier_id;
  base::Decimal total_amount;
  base::Decimal amount_paid;
  base::Decimal amount_due;
  core::BillStatus status = core::BillStatus::kDraft;
  base::Timestamp due_date;
  static ClassDef py_class;
};

// The two summaries share one attribute table.
struct ApAgingSummary {
  base::Decimal current;
  base::Decimal days_1_30;
  base::Decimal days_31_60;
  base::Decimal days_61_90;
  base::Decimal days_over_90;
  base::Decimal total;
  static ClassDef py_class;
};

struct ArAgingSummary {
  base::Decimal current;
  base::Decimal days_1_30;
  base::Decimal days_31_60;
  base::Decimal days_61_90;
  base::Decimal days_over_90;
  base::Decimal total;
  static ClassDef py_class;
};

// The enum defaults apply only to a default-constructed memo; credit_memo_to_py sets every member.
struct CreditMemo {
  base::Uuid id;
  std::string credit_memo_number;
  base::Uuid customer_id;
  base::Decimal amount;
  core::CreditMemoReason reason = core::CreditMemoReason::kOther;
  core::CreditMemoStatus status = core::CreditMemoStatus::kOpen;
  static ClassDef py_class;
};

// Both available_credit and current_balance are copied from the core account; nothing here keeps
// them consistent with credit_limit.
struct CreditAccount {
  base::Uuid id;
  base::Uuid customer_id;
  base::Decimal credit_limit;
  base::Decimal current_balance;
  base::Decimal available_credit;
  core::CreditAccountStatus status = core::CreditAccountStatus::kActive;
  std::optional<std::string> payment_terms;
  static ClassDef py_class;
};

struct CreditCheckResult {
  bool approved = false;
  std::optional<std::string> reason;
  base::Decimal available_credit;
  bool requires_approval = false;
  static ClassDef py_class;
};

// Member order must match the brace list in three_way_match_result_to_py, which has several
// adjacent Decimals that a reordering would swap without a compile error.
struct ThreeWayMatchLine {
  std::optional<base::Uuid> po_line_id;
  base::Uuid bill_item_id;
  std::string description;
  std::optional<base::Decimal> ordered_quantity;
  std::optional<base::Decimal> ordered_unit_cost;
  base::Decimal received_quantity;
  base::Decimal billed_quantity;
  base::Decimal billed_unit_cost;
  base::Decimal quantity_variance;
  base::Decimal price_variance;
  bool matched = false;
  std::vector<std::string> issues;
  static ClassDef py_class;
};

// match_status holds the text from core::three_way_match_status_text rather than the enum, so the
// class exposes it with no enum form. A default-constructed result has an empty status string.
struct ThreeWayMatchResult {
  std::string match_status;
  std::optional<std::uint32_t> variance_line_count;  // only for a variance
  base::Decimal tolerance_percent;
  std::vector<ThreeWayMatchLine> lines;
  static ClassDef py_class;
};

Bill bill_to_py(core::Bill bill);
ThreeWayMatchResult three_way_match_result_to_py(core::ThreeWayMatchResult result);
ApAgingSummary ap_aging_summary_to_py(const core::ApAgingSummary& summary);
ArAgingSummary ar_aging_summary_to_py(const core::ArAgingSummary& summary);
CreditMemo credit_memo_to_py(core::CreditMemo memo);
CreditAccount credit_account_to_py(core::CreditAccount account);
CreditCheckResult credit_check_result_to_py(core::CreditCheckResult result);

}  // namespace veltrane::python
