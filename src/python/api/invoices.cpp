// Invoices: created as drafts, sent, paid and voided. Payments add up inside one write
// transaction of the repository, so concurrent payers never lose one another's amounts.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/uuid.h"
#include "db/repos/invoices.h"
#include "python/api/billing.h"
#include "python/binding/errors.h"
#include "python/binding/frame.h"
#include "python/records/billing.h"
#include "python/values/amount.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Converts each core invoice into its Python record, moving it out of the vector taken by value,
// so the result keeps the repository's order and length; an empty list gives an empty list.
std::vector<Invoice> invoices_to_py(std::vector<core::Invoice> invoices) {
  std::vector<Invoice> out;
  out.reserve(invoices.size());
  for (auto& invoice : invoices) out.push_back(invoice_to_py(std::move(invoice)));
  return out;
}

// Every argument is read before the single repository call, so a malformed customer or order id
// fails before anything is written; the customer id is required, the order id goes through the
// optional reader and the email is passed on unchecked.
Invoice create(const Invoices& api, std::string customer_id, std::optional<std::string> order_id,
               std::optional<std::string> billing_email) {
  core::CreateInvoice input;
  input.customer_id = parse_uuid_arg(customer_id, "customer", UuidFault::kOmitted);
  input.order_id = parse_optional_uuid_arg(order_id, "order");
  input.billing_email = std::move(billing_email);
  return invoice_to_py(api.store().backend().invoices().create(std::move(input)));
}

std::optional<Invoice> get(const Invoices& api, std::string id) {
  // A missing invoice comes back as None rather than an error.
  auto invoice = api.store().backend().invoices().get(parse_uuid_arg(id, "", UuidFault::kOmitted));
  if (!invoice) return std::nullopt;
  return invoice_to_py(std::move(*invoice));
}

// Only the id is checked here; which invoices may be sent is left to the repository's send.
Invoice send(const Invoices& api, std::string id) {
  return invoice_to_py(
      api.store().backend().invoices().send(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

// The method and reference are accepted for the caller's convenience; nothing stores them.
Invoice record_payment(const Invoices& api, std::string id, Amount amount,
                       std::optional<std::string> payment_method,
                       std::optional<std::string> reference) {
  // The id and the amount are both read before the repository is reached, so a bad amount never
  // starts the payment write.
  const base::Uuid invoice_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  core::RecordInvoicePayment payment;
  // The Python number becomes a decimal before it reaches storage; "amount" is the label handed to
  // the reader for this argument.
  payment.amount = decimal_from_py_float(amount, "amount");
  payment.payment_method = std::move(payment_method);
  payment.reference = std::move(reference);
  return invoice_to_py(api.store().backend().invoices().record_payment(invoice_id, payment));
}

// Named void_invoice because void is a C++ keyword; the method table exposes it to Python as
// "void".
Invoice void_invoice(const Invoices& api, std::string id) {
  return invoice_to_py(
      api.store().backend().invoices().void_invoice(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

// An empty filter restricts nothing, so every invoice is listed.
std::vector<Invoice> list(const Invoices& api) {
  return invoices_to_py(api.store().backend().invoices().list(core::InvoiceFilter{}));
}

// Which invoices count as overdue is decided by the repository's get_overdue, not here.
std::vector<Invoice> get_overdue(const Invoices& api) {
  return invoices_to_py(api.store().backend().invoices().get_overdue());
}

// Uses the same empty filter as list, so the count matches the length list would return.
std::int64_t count(const Invoices& api) {
  return api.store().backend().invoices().count(core::InvoiceFilter{});
}

// Each docstring starts with "name($self, ...)\n--\n\n", the text-signature form CPython reads for
// introspection; the third string is a short action label.
constexpr MethodDef kInvoicesMethods[] = {
    api_method<&create,
               "create($self, customer_id, order_id=None, billing_email=None)\n--\n\n"
               "Create a new invoice.",
               "create invoice">(),
    api_method<&get, "get($self, id)\n--\n\nGet an invoice by ID.", "get invoice">(),
    api_method<&send, "send($self, id)\n--\n\nSend an invoice.", "send invoice">(),
    api_method<&record_payment,
               "record_payment($self, id, amount, payment_method=None, reference=None)\n--\n\n"
               "Record a payment against an invoice.",
               "record payment">(),
    api_method<&void_invoice, "void($self, id)\n--\n\nVoid an invoice.", "void invoice">(),
    api_method<&list, "list($self)\n--\n\nList all invoices.", "list invoices">(),
    api_method<&get_overdue, "get_overdue($self)\n--\n\nGet overdue invoices.",
               "get overdue invoices">(),
    api_method<&count, "count($self)\n--\n\nCount invoices.", "count invoices">(),
};

}  // namespace

constinit ClassDef Invoices::py_class = module_made_class<Invoices>(
    "Invoices", "Invoice management operations.", kInvoicesMethods);

}  // namespace veltrane::python
