// Supplier bills from Python: created, approved, read, aged and paid one bill at a time. Store
// failures are raised with the error's text alone, except by the three-way match, which names
// itself.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/time.h"
#include "base/unicode.h"
#include "base/uuid.h"
#include "core/decimal_guard.h"
#include "core/errors.h"
#include "core/events/commerce_event.h"
#include "core/models/three_way_match.h"
#include "db/repos/accounts_payable.h"
#include "db/repos/purchase_orders.h"
#include "db/repos/receiving.h"
#include "python/api/billing.h"
#include "python/binding/errors.h"
#include "python/binding/frame.h"
#include "python/records/payables.h"
#include "python/values/amount.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

std::vector<Bill> bills_to_py(std::vector<core::Bill> bills) {
  std::vector<Bill> out;
  out.reserve(bills.size());
  for (auto& bill : bills) out.push_back(bill_to_py(std::move(bill)));
  return out;
}

// Lenient on purpose: a method the store has no name for is recorded as `other`.
core::PaymentMethodAP payment_method_of(const std::optional<std::string>& text) {
  if (!text) return core::PaymentMethodAP::kCheck;
  const std::string lower = base::to_lower(*text);
  if (lower == "check") return core::PaymentMethodAP::kCheck;
  if (lower == "ach") return core::PaymentMethodAP::kAch;
  if (lower == "wire") return core::PaymentMethodAP::kWire;
  if (lower == "credit_card") return core::PaymentMethodAP::kCreditCard;
  if (lower == "cash") return core::PaymentMethodAP::kCash;
  return core::PaymentMethodAP::kOther;
}

bool payable(core::BillStatus status) {
  return status == core::BillStatus::kApproved || status == core::BillStatus::kPartiallyPaid ||
         status == core::BillStatus::kOverdue;
}

Bill create_bill(const AccountsPayableApi& api, std::string supplier_id, std::string due_date) {
  core::CreateBill input;
  input.supplier_id = parse_uuid_arg(supplier_id, "", UuidFault::kOmitted);
  try {
    input.due_date = parse_caller_instant(due_date);
  } catch (const base::TimeParseError&) {
    throw ArgumentError("Invalid due_date format");
  }
  return bill_to_py(api.store().backend().accounts_payable().create_bill(input));
}

std::optional<Bill> get_bill(const AccountsPayableApi& api, std::string id) {
  auto bill = api.store().backend().accounts_payable().get_bill(
      parse_uuid_arg(id, "", UuidFault::kOmitted));
  if (!bill) return std::nullopt;
  return bill_to_py(std::move(*bill));
}

std::vector<Bill> list_bills(const AccountsPayableApi& api) {
  return bills_to_py(api.store().backend().accounts_payable().list_bills(core::BillFilter{}));
}

Bill approve_bill(const AccountsPayableApi& api, std::string id) {
  return bill_to_py(api.store().backend().accounts_payable().approve_bill(
      parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

std::vector<Bill> get_overdue_bills(const AccountsPayableApi& api) {
  return bills_to_py(api.store().backend().accounts_payable().get_overdue_bills());
}

ApAgingSummary get_aging_summary(const AccountsPayableApi& api) {
  return ap_aging_summary_to_py(api.store().backend().accounts_payable().get_aging_summary());
}

Bill pay_bill(const AccountsPayableApi& api, std::string id, Amount amount,
              std::optional<std::string> payment_method) {
  const base::Uuid bill_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  const core::PaymentMethodAP method = payment_method_of(payment_method);
  const base::Decimal paid = decimal_from_py_float(amount, "amount");
  auto repo = api.store().backend().accounts_payable();
  auto bill = repo.get_bill(bill_id);
  if (!bill) throw core::CommerceError::not_found();
  if (!(paid > base::Decimal())) {
    throw core::CommerceError::validation_error("Payment amount must be greater than zero");
  }
  if (!payable(bill->status)) {
    throw core::CommerceError::validation_error("Bill is not in a payable status");
  }
  // The figures the bill shows, moved by a payment of at most what it shows due, must stay in
  // the decimal range: a payment that would carry them past it is refused before anything is
  // written.
  const base::Decimal settles = paid > bill->amount_due ? bill->amount_due : paid;
  core::with_decimal_errors([&] {
    (void)(bill->amount_paid + settles);
    (void)(bill->amount_due - settles);
  });
  // Whether the amount exceeds what is due, or as a float stands for it, is the store's call,
  // against the figures it reads as it writes.
  return bill_to_py(repo.pay_bill(core::PayBill{bill_id, bill->supplier_id, bill->currency, paid,
                                                 method, amount.from_float}));
}

// Reads only. Every receipt of the order counts, not a first page of them; a sum or product
// beyond the decimal range ends the call before anything is published.
ThreeWayMatchResult three_way_match(const AccountsPayableApi& api, std::string bill_id,
                                    std::optional<std::string> tolerance_percent) {
  const base::Uuid id = parse_uuid_arg(bill_id, "", UuidFault::kOmitted);
  base::Decimal tolerance;
  if (tolerance_percent) tolerance = parse_decimal_arg(*tolerance_percent, "tolerance_percent");
  const auto& backend = api.store().backend();
  auto payables = backend.accounts_payable();
  auto bill = payables.get_bill(id);
  if (!bill) throw core::CommerceError::not_found();
  if (!bill->purchase_order_id) {
    return three_way_match_result_to_py(
        core::ThreeWayMatchResult{core::ThreeWayMatchStatus::kNotRequired, 0, {}, {}});
  }
  const base::Uuid order_id = *bill->purchase_order_id;
  const std::vector<core::BillItem> bill_lines = payables.get_bill_items(id);
  const std::vector<core::PurchaseOrderItem> order_lines =
      backend.purchase_orders().get_with_items(order_id);
  const std::vector<core::ReceiptItem> receipt_lines =
      backend.receiving().purchase_order_receipt_items(order_id);
  core::ThreeWayMatchResult result = core::with_decimal_errors([&] {
    return core::three_way_match(order_lines, receipt_lines, bill_lines, tolerance);
  });
  if (result.match_status == core::ThreeWayMatchStatus::kVariance) {
    api.store().event_bus().publish(core::events::ThreeWayMatchVarianceDetected{
        .bill_id = id,
        .purchase_order_id = order_id,
        .variance_line_count = result.variance_line_count,
        .tolerance_percent = result.tolerance_percent,
        .timestamp = base::default_clock().now()});
  }
  return three_way_match_result_to_py(std::move(result));
}

constexpr MethodDef kAccountsPayableMethods[] = {
    api_method<&create_bill, "create_bill($self, supplier_id, due_date)\n--\n\n">(),
    api_method<&get_bill, "get_bill($self, id)\n--\n\n">(),
    api_method<&list_bills, "list_bills($self)\n--\n\n">(),
    api_method<&get_overdue_bills, "get_overdue_bills($self)\n--\n\n">(),
    api_method<&get_aging_summary, "get_aging_summary($self)\n--\n\n">(),
    api_method<&pay_bill, "pay_bill($self, id, amount, payment_method=None)\n--\n\n">(),
    api_method<&approve_bill, "approve_bill($self, id)\n--\n\n">(),
    api_method<&three_way_match,
               "three_way_match($self, bill_id, tolerance_percent=None)\n--\n\n"
               "Three-way match a bill against its purchase order and receipts.\n\n"
               "`tolerance_percent` is an exact decimal string (e.g. \"5\" for 5%);\n"
               "omit it for exact matching.",
               "three-way match bill">(),
};

}  // namespace

constinit ClassDef AccountsPayableApi::py_class =
    module_made_class<AccountsPayableApi>("AccountsPayableApi", "", kAccountsPayableMethods);

}  // namespace veltrane::python
