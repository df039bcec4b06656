// Receivables from Python: the aging of open invoices, credit memos and days sales
// outstanding. Store failures are raised with the error's text alone.
#include <cstdint>
#include <optional>
#include <string>

#include "base/unicode.h"
#include "base/uuid.h"
#include "db/repos/accounts_receivable.h"
#include "python/api/billing.h"
#include "python/binding/errors.h"
#include "python/binding/frame.h"
#include "python/records/payables.h"
#include "python/values/amount.h"
#include "python/values/readers.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

// Lenient on purpose: an unknown reason is `other`, and so is the stored text
// "goodwill_adjustment", which only its short spellings select.
core::CreditMemoReason memo_reason_of(const std::string& text) {
  // Matching is case-insensitive, so "Damaged" and "DAMAGED" both reach kDamaged.
  const std::string lower = base::to_lower(text);
  // Each reason accepts its stored name and, for some, a short alias: "Return" lowers to "return"
  // and gives kReturnedGoods.
  if (lower == "returned_goods" || lower == "return") return core::CreditMemoReason::kReturnedGoods;
  if (lower == "pricing_error" || lower == "price") return core::CreditMemoReason::kPricingError;
  if (lower == "overpayment") return core::CreditMemoReason::kOverpayment;
  if (lower == "damaged") return core::CreditMemoReason::kDamaged;
  if (lower == "service_credit" || lower == "service") return core::CreditMemoReason::kServiceCredit;
  if (lower == "goodwill" || lower == "adjustment") return core::CreditMemoReason::kGoodwillAdjustment;
  // Any other text, the empty string included, becomes kOther instead of raising.
  return core::CreditMemoReason::kOther;
}

ArAgingSummary get_aging_summary(const AccountsReceivableApi& api) {
  return ar_aging_summary_to_py(api.store().backend().accounts_receivable().get_aging_summary());
}

// Arguments are read in order: customer id, then reason, then amount. A malformed customer id
// raises before the amount is converted. The reason never raises.
CreditMemo create_credit_memo(const AccountsReceivableApi& api, std::string customer_id,
                              Amount amount, std::string reason) {
  core::CreateCreditMemo input;
  input.customer_id = parse_uuid_arg(customer_id, "", UuidFault::kOmitted);
  input.reason = memo_reason_of(reason);
  input.amount = decimal_from_py_float(amount, "amount");
  return credit_memo_to_py(api.store().backend().accounts_receivable().create_credit_memo(input));
}

// The window defaults to 30 days when days is None. The repository's decimal result is handed to
// Python as a float, so it is no longer an exact decimal.
double get_dso(const AccountsReceivableApi& api, std::optional<std::int32_t> days) {
  return decimal_to_py_float(api.store().backend().accounts_receivable().get_dso(days.value_or(30)));
}

// Each entry gives the Python text signature, then a "--" line and an empty docstring.
constexpr MethodDef kAccountsReceivableMethods[] = {
    api_method<&get_aging_summary, "get_aging_summary($self)\n--\n\n">(),
    api_method<&create_credit_memo, "create_credit_memo($self, customer_id, amount, reason)\n--\n\n">(),
    api_method<&get_dso, "get_dso($self, days=None)\n--\n\n">(),
};

}  // namespace

// Registers the class with an empty class docstring and the three methods above.
constinit ClassDef AccountsReceivableApi::py_class = module_made_class<AccountsReceivableApi>(
    "AccountsReceivableApi", "", kAccountsReceivableMethods);

}  // namespace veltrane::python
