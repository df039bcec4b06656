/*
 * Implements the order rules. Line totals delegate to the shared line_total helper.
 * validate_new_order checks every item first, then sums line totals to catch overflow, then checks
 * addresses. Order numbers join the clock with a process-wide atomic counter, and status changes
 * follow a fixed transition table.
 */
#include "core/models/order.h"

#include <atomic>
#include <cstdio>

#include "core/decimal_guard.h"
#include "core/enums/enum_text.h"
#include "core/errors.h"
#include "core/models/line_total.h"
#include "core/validation.h"

namespace veltrane::core {
namespace {

// Shared by every thread. Relaxed ordering suffices because only the distinct values returned by
// fetch_add matter, not their order against other memory. The counter restarts at 0 in each
// process.
std::atomic<std::uint64_t> g_order_counter{0};

std::string status_text(OrderStatus s) {
  return std::string(enum_text(s));
}

}  // namespace

base::Decimal order_item_line_total(std::int32_t quantity, const base::Decimal& unit_price,
                                    const std::optional<base::Decimal>& discount,
                                    const std::optional<base::Decimal>& tax) {
  return line_total(quantity, unit_price, discount, tax);
}

void validate_order_item_amounts(const CreateOrderItem& item) {
  // Checks run in this fixed order and the first failure throws, so id errors surface before SKU,
  // name, quantity or amount errors.
  validate_not_nil("order_item.product_id", item.product_id);
  if (item.variant_id) validate_not_nil("order_item.variant_id", *item.variant_id);
  validate_sku(item.sku);
  validate_required_length(fields::kOrderItemName, item.name);
  // Rejects zero and every negative quantity alike.
  if (item.quantity < 1) {
    throw CommerceError::invalid_input("order_item.quantity", "must be greater than zero");
  }
  validate_price(item.unit_price);
  if (item.discount) validate_price(*item.discount);
  if (item.tax_amount) validate_price(*item.tax_amount);
  with_decimal_errors([&] {
    // Example: unit price 10.00 and quantity 3 give a subtotal of 30.00. A discount of 30.01 is
    // refused, while 30.00 with no tax gives a total of 0 and passes.
    const base::Decimal subtotal = item.unit_price * base::Decimal::from_i64(item.quantity);
    const base::Decimal discount = item.discount.value_or(base::Decimal());
    if (discount > subtotal) {
      throw CommerceError::validation_error("Order item discount cannot exceed subtotal");
    }
    if ((subtotal - discount + item.tax_amount.value_or(base::Decimal())).is_negative()) {
      throw CommerceError::validation_error("Order item total cannot be negative");
    }
  });
}

void validate_address(const Address& address, std::string_view prefix) {
  validate_required_length(prefix, fields::kAddressLine1Suffix, address.line1);
  validate_required_length(prefix, fields::kAddressCitySuffix, address.city);
  validate_postal_code(address.postal_code);
  validate_required_length(prefix, fields::kAddressCountrySuffix, address.country);
  if (address.line2) validate_required_length(prefix, fields::kAddressLine2Suffix, *address.line2);
  if (address.state) validate_required_length(prefix, fields::kAddressStateSuffix, *address.state);
}

void validate_new_order(const CreateOrder& order) {
  validate_not_nil("order.customer_id", order.customer_id);
  if (order.currency) validate_currency_code(order.currency->text());
  if (order.items.empty()) {
    throw CommerceError::validation_error("Order must have at least one item");
  }
  for (const CreateOrderItem& item : order.items) validate_order_item_amounts(item);
  // Line totals and their sum are checked here so that an absurd amount is refused before
  // anything is written, not half-way through an insert.
  with_decimal_errors([&] {
    // The sum is never read; only whether accumulating it throws matters.
    base::Decimal total;
    for (const CreateOrderItem& item : order.items) {
      total +=
          order_item_line_total(item.quantity, item.unit_price, item.discount, item.tax_amount);
    }
  });
  if (order.shipping_address)
    validate_address(*order.shipping_address, fields::kOrderShippingAddress);
  if (order.billing_address) validate_address(*order.billing_address, fields::kOrderBillingAddress);
}

std::string next_order_number(const base::Clock& clock) {
  const base::Timestamp now = clock.now();
  const std::uint64_t n = g_order_counter.fetch_add(1, std::memory_order_relaxed);
  char buf[96];
  // Microseconds are the sub-second nanoseconds divided by 1000 and padded to six digits, and only
  // the counter's low 32 bits are printed. Example: 123456789 ns prints 123456, and counter 255
  // prints 000000FF.
  std::snprintf(buf, sizeof buf, "ORD-%lld-%06u-%08X", static_cast<long long>(now.unix_seconds()),
                static_cast<unsigned>((now.subsec_nanos() % 1000000000u) / 1000u),
                static_cast<unsigned>(n & 0xFFFFFFFFu));
  return buf;
}

// Returns true only for a move to shipped: processing to shipped, or shipped to shipped again.
bool check_order_status_change(OrderStatus from, OrderStatus to, PaymentStatus effective_payment) {
  using S = OrderStatus;
  auto refuse = [&] {
    throw CommerceError(
        CommerceError::InvalidOrderStatusTransition{status_text(from), status_text(to)});
  };
  // Cancelling passes from any status but shipped, delivered and refunded, including cancelled
  // itself; effective_payment plays no part here.
  if (to == S::kCancelled) {
    if (from == S::kShipped || from == S::kDelivered || from == S::kRefunded) {
      throw CommerceError(CommerceError::OrderCannotBeCancelled{status_text(from)});
    }
    return false;
  }
  if (to == S::kRefunded) {
    if (from != S::kDelivered && from != S::kRefunded) refuse();
    using P = PaymentStatus;
    const P p = effective_payment;
    if (p != P::kPaid && p != P::kPartiallyPaid && p != P::kRefunded &&
        p != P::kPartiallyRefunded) {
      throw CommerceError(CommerceError::OrderCannotBeRefunded{std::string(enum_text(p))});
    }
    return false;
  }
  // Setting the same status again passes for every status that reaches this point. Shipped returns
  // true, so the shipping pass runs again.
  if (from == to) return to == S::kShipped;
  switch (from) {
    case S::kPending:
      if (to == S::kConfirmed) return false;
      break;
    case S::kConfirmed:
      if (to == S::kProcessing) return false;
      break;
    case S::kProcessing:
      if (to == S::kShipped) return true;
      break;
    case S::kShipped:
      if (to == S::kDelivered) return false;
      break;
    default:
      break;
  }
  // Every pair not matched above, such as pending to shipped, ends here. refuse always throws; the
  // return only satisfies the compiler, since the lambda is not marked noreturn.
  refuse();
  return false;
}

}  // namespace veltrane::core
