// Customer credit from Python: accounts opened, checked against an order amount, limits
// adjusted with a reason. A check reserves nothing. Store failures are raised with the error's
// text alone.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/uuid.h"
#include "db/repos/credit.h"
#include "python/api/billing.h"
#include "python/binding/errors.h"
#include "python/binding/frame.h"
#include "python/records/payables.h"
#include "python/values/amount.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// The customer id is parsed before the limit is read, so a malformed id is reported ahead of a bad
// credit_limit. The limit's argument name goes into any conversion error, and payment_terms is
// moved through as given, None included.
CreditAccount create_credit_account(const CreditApi& api, std::string customer_id,
                                    Amount credit_limit, std::optional<std::string> payment_terms) {
  core::CreateCreditAccount input;
  input.customer_id = parse_uuid_arg(customer_id, "", UuidFault::kOmitted);
  input.credit_limit = decimal_from_py_float(credit_limit, "credit_limit");
  input.payment_terms = std::move(payment_terms);
  return credit_account_to_py(api.store().backend().credit().create_account(input));
}

// Returns None when the store holds no credit account for the customer, and otherwise the
// converted record.
std::optional<CreditAccount> get_credit_account_by_customer(const CreditApi& api,
                                                            std::string customer_id) {
  auto account = api.store().backend().credit().get_by_customer(
      parse_uuid_arg(customer_id, "", UuidFault::kOmitted));
  if (!account) return std::nullopt;
  return credit_account_to_py(std::move(*account));
}

// The decimal amount and the amount's from_float flag both go to the store's check. The caller's
// value therefore reaches it along with whether that value arrived as a float.
CreditCheckResult check_credit(const CreditApi& api, std::string customer_id, Amount order_amount) {
  const base::Uuid id = parse_uuid_arg(customer_id, "", UuidFault::kOmitted);
  const base::Decimal amount = decimal_from_py_float(order_amount, "order_amount");
  return credit_check_result_to_py(
      api.store().backend().credit().check_credit(id, amount, order_amount.from_float));
}

// The reason text is passed to the store unchanged, and the returned account is the one the store
// reports after the adjustment.
CreditAccount adjust_credit_limit(const CreditApi& api, std::string customer_id, Amount new_limit,
                                  std::string reason) {
  const base::Uuid id = parse_uuid_arg(customer_id, "", UuidFault::kOmitted);
  const base::Decimal limit = decimal_from_py_float(new_limit, "new_limit");
  return credit_account_to_py(api.store().backend().credit().adjust_limit(id, limit, reason));
}

// Converts every account the store returns, in the store's order. An empty result gives an empty
// list.
std::vector<CreditAccount> get_over_limit_customers(const CreditApi& api) {
  auto accounts = api.store().backend().credit().get_over_limit_customers();
  std::vector<CreditAccount> out;
  out.reserve(accounts.size());
  for (auto& account : accounts) out.push_back(credit_account_to_py(std::move(account)));
  return out;
}

// Each entry binds a function to a text signature. The "\n--\n\n" marker ends the signature part
// of the docstring, as CPython expects for __text_signature__.
constexpr MethodDef kCreditMethods[] = {
    api_method<&create_credit_account,
               "create_credit_account($self, customer_id, credit_limit, payment_terms=None)"
               "\n--\n\n">(),
    api_method<&get_credit_account_by_customer,
               "get_credit_account_by_customer($self, customer_id)\n--\n\n">(),
    api_method<&check_credit, "check_credit($self, customer_id, order_amount)\n--\n\n">(),
    api_method<&adjust_credit_limit,
               "adjust_credit_limit($self, customer_id, new_limit, reason)\n--\n\n">(),
    api_method<&get_over_limit_customers, "get_over_limit_customers($self)\n--\n\n">(),
};

}  // namespace

constinit ClassDef CreditApi::py_class =
    module_made_class<CreditApi>("CreditApi", "", kCreditMethods);

}  // namespace veltrane::python
