// Payments: customer payments recorded once per idempotency key, moved to their final states,
// and refunds opened against them. No method publishes an event; completions are counted in
// the store's metrics.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "base/uuid.h"
#include "core/errors.h"
#include "db/repos/payments.h"
#include "python/api/billing.h"
#include "python/binding/errors.h"
#include "python/binding/frame.h"
#include "python/records/billing.h"
#include "python/values/amount.h"
#include "python/values/readers.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

// The methods a caller may name; anything else, or nothing, is a card payment.
core::PaymentMethodType payment_method_of(const std::optional<std::string>& text) {
  if (!text) return core::PaymentMethodType::kCreditCard;
  // Matching ignores case, so "PayPal" and "PAYPAL" both become kPaypal, while the bare name
  // "credit_card" reaches the fallback below.
  const std::string lower = base::to_lower(*text);
  if (lower == "debit_card") return core::PaymentMethodType::kDebitCard;
  if (lower == "bank_transfer") return core::PaymentMethodType::kBankTransfer;
  if (lower == "paypal") return core::PaymentMethodType::kPaypal;
  if (lower == "crypto") return core::PaymentMethodType::kCryptocurrency;
  return core::PaymentMethodType::kCreditCard;
}

Payment create(const Payments& api, Amount amount, std::optional<std::string> currency,
               std::optional<std::string> order_id, std::optional<std::string> customer_id,
               std::optional<std::string> payment_method,
               std::optional<std::string> idempotency_key) {
  core::CreatePayment input;
  // A missing order or customer stays unset on the payment rather than being refused.
  input.order_id = parse_optional_uuid_arg(order_id, "order");
  input.customer_id = parse_optional_uuid_arg(customer_id, "customer");
  input.payment_method = payment_method_of(payment_method);
  // The Python amount is converted to a decimal first, and its sign is checked only after the
  // currency is read, so a bad currency code is reported before a negative amount.
  input.amount = decimal_from_py_float(amount, "amount");
  // An unreadable code is refused rather than quietly charged in the default currency.
  if (currency) input.currency = parse_currency_arg(*currency);
  if (input.amount < base::Decimal()) {
    throw core::CommerceError::invalid_input("amount", "cannot be negative");
  }
  // The key goes to the store unchanged; when absent, the store has no key to match against
  // earlier payments.
  input.idempotency_key = std::move(idempotency_key);
  return payment_to_py(api.store().backend().payments().create(std::move(input)));
}

std::optional<Payment> get(const Payments& api, std::string id) {
  // An unknown ID returns None to Python instead of raising.
  auto payment = api.store().backend().payments().get(parse_uuid_arg(id, "", UuidFault::kOmitted));
  if (!payment) return std::nullopt;
  return payment_to_py(std::move(*payment));
}

std::vector<Payment> list(const Payments& api) {
  // An empty filter, so every payment is listed with no paging; count below uses the same filter
  // so the two agree.
  auto payments = api.store().backend().payments().list(core::PaymentFilter{});
  std::vector<Payment> out;
  out.reserve(payments.size());
  for (auto& payment : payments) out.push_back(payment_to_py(std::move(payment)));
  return out;
}

std::uint32_t count(const Payments& api) {
  // Counted in the store rather than by listing, so no payment records are built.
  return static_cast<std::uint32_t>(api.store().backend().payments().count(core::PaymentFilter{}));
}

Payment complete(const Payments& api, std::string id) {
  core::Payment payment =
      api.store().backend().payments().mark_completed(parse_uuid_arg(id, "", UuidFault::kOmitted));
  // The metric is recorded only after mark_completed returns, so a failed completion is never
  // counted; the amount is converted to a float for it.
  auto& metrics = api.store().metrics();
  if (metrics.enabled()) metrics.count_completed_payment(decimal_to_py_float(payment.amount));
  return payment_to_py(std::move(payment));
}

Payment mark_failed(const Payments& api, std::string id, std::string reason,
                    std::optional<std::string> code) {
  // Reason and optional code are forwarded as given, with no checks here.
  return payment_to_py(api.store().backend().payments().mark_failed(
      parse_uuid_arg(id, "", UuidFault::kOmitted), reason, code));
}

Refund create_refund(const Payments& api, std::string payment_id, Amount amount,
                     std::optional<std::string> reason, std::optional<std::string> idempotency_key) {
  const base::Uuid id = parse_uuid_arg(payment_id, "payment", UuidFault::kOmitted);
  const base::Decimal requested = decimal_from_py_float(amount, "amount");
  // The nil UUID parses as a valid ID, so it is refused explicitly; this runs after the amount is
  // parsed, so a bad amount is reported first.
  if (id.is_nil()) throw core::CommerceError::invalid_input("payment_id", "cannot be nil");
  // The same repository handle serves both the lookup and the refund write.
  auto repo = api.store().backend().payments();
  auto payment = repo.get(id);
  // An unknown payment raises not_found rather than returning None as get does.
  if (!payment) throw core::CommerceError::not_found();
  // An early word on the payment's status and amount; the store decides again, against the
  // refunds it reads as it writes.
  core::validate_refund_amount(*payment, requested, amount.from_float);
  core::CreateRefund input;
  input.payment_id = id;
  input.amount = requested;
  // from_float travels with the refund so the store's own check applies the same rule
  // validate_refund_amount used above.
  input.from_float = amount.from_float;
  input.reason = std::move(reason);
  input.idempotency_key = std::move(idempotency_key);
  return refund_to_py(repo.create_refund(std::move(input)));
}

// Each entry binds a function to its Python signature and docstring text, plus a short action
// phrase.
constexpr MethodDef kPaymentsMethods[] = {
    api_method<&create,
               "create($self, amount, currency=None, order_id=None, customer_id=None, "
               "payment_method=None, idempotency_key=None)\n--\n\n"
               "Create a new payment.\n\n"
               "Args:\n"
               "    amount: Payment amount\n"
               "    currency: Currency code (default: USD)\n"
               "    order_id: Optional order ID\n"
               "    customer_id: Optional customer ID\n"
               "    payment_method: Payment method (credit_card, debit_card, bank_transfer, "
               "paypal, crypto)\n\n"
               "Returns:\n"
               "    The created Payment",
               "create payment">(),
    api_method<&get, "get($self, id)\n--\n\nGet a payment by ID.", "get payment">(),
    api_method<&list, "list($self)\n--\n\nList all payments.", "list payments">(),
    api_method<&complete, "complete($self, id)\n--\n\nMark payment as completed.",
               "complete payment">(),
    api_method<&mark_failed, "mark_failed($self, id, reason, code=None)\n--\n\nMark payment as failed.",
               "fail payment">(),
    api_method<&create_refund,
               "create_refund($self, payment_id, amount, reason=None, idempotency_key=None)\n--\n\n"
               "Create a refund for a payment.",
               "create refund">(),
    api_method<&count, "count($self)\n--\n\nCount payments.", "count payments">(),
};

}  // namespace

// Payments has no is_supported entry; its functions reach the payment repository directly without
// a feature check.
constinit ClassDef Payments::py_class = module_made_class<Payments>(
    "Payments", "Payment processing operations.", kPaymentsMethods);

}  // namespace veltrane::python
