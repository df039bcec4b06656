// Payment model: payments, refunds and saved payment methods, the inputs that create and
// change them, the list filter, and the refund rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/payment.h"
#include "core/money.h"

namespace veltrane::core {

struct Payment {
  base::Uuid id;
  std::string payment_number;
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> invoice_id;
  std::optional<base::Uuid> customer_id;
  PaymentTransactionStatus status = PaymentTransactionStatus::kPending;
  PaymentMethodType payment_method = PaymentMethodType::kCreditCard;
  base::Decimal amount;
  CurrencyCode currency = *parse_currency_code("USD");
  base::Decimal amount_refunded;
  std::optional<std::string> external_id;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> processor;
  std::optional<CardBrand> card_brand;
  std::optional<std::string> card_last4;
  std::optional<std::int32_t> card_exp_month;
  std::optional<std::int32_t> card_exp_year;
  // Wallet and chain details have no columns: they are empty on every stored payment.
  std::optional<BlockchainNetwork> blockchain_network;
  std::optional<StablecoinType> stablecoin_type;
  std::optional<std::string> from_wallet_address;
  std::optional<std::string> to_wallet_address;
  std::optional<std::string> tx_hash;
  std::optional<std::int64_t> block_number;
  std::optional<std::int32_t> confirmations;
  std::optional<std::string> token_address;
  std::optional<std::string> qob_intent_id;
  std::optional<std::string> billing_email;
  std::optional<std::string> billing_name;
  std::optional<std::string> billing_address;
  std::optional<std::string> description;
  std::optional<std::string> failure_reason;
  std::optional<std::string> failure_code;
  std::optional<std::string> metadata;
  std::optional<base::Timestamp> paid_at;
  std::int32_t version = 1;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct Refund {
  base::Uuid id;
  std::string refund_number;
  base::Uuid payment_id;
  RefundStatus status = RefundStatus::kPending;
  base::Decimal amount;
  CurrencyCode currency = *parse_currency_code("USD");
  std::optional<std::string> reason;
  std::optional<std::string> external_id;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> failure_reason;
  std::optional<std::string> notes;
  std::optional<base::Timestamp> refunded_at;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct PaymentMethod {
  base::Uuid id;
  base::Uuid customer_id;
  PaymentMethodType method_type = PaymentMethodType::kCreditCard;
  bool is_default = false;
  std::optional<CardBrand> card_brand;
  std::optional<std::string> card_last4;
  std::optional<std::int32_t> card_exp_month;
  std::optional<std::int32_t> card_exp_year;
  std::optional<std::string> cardholder_name;
  std::optional<std::string> bank_name;
  std::optional<std::string> account_last4;
  // No columns: empty on every stored method.
  std::optional<std::string> wallet_address;
  std::optional<BlockchainNetwork> blockchain_network;
  std::optional<StablecoinType> stablecoin_type;
  std::optional<std::string> external_id;
  std::optional<std::string> billing_address;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreatePayment {
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> invoice_id;
  std::optional<base::Uuid> customer_id;
  PaymentMethodType payment_method = PaymentMethodType::kCreditCard;
  base::Decimal amount;
  std::optional<CurrencyCode> currency;  // USD
  std::optional<std::string> external_id;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> processor;
  std::optional<CardBrand> card_brand;
  std::optional<std::string> card_last4;
  std::optional<std::int32_t> card_exp_month;
  std::optional<std::int32_t> card_exp_year;
  std::optional<std::string> billing_email;
  std::optional<std::string> billing_name;
  std::optional<std::string> billing_address;
  std::optional<std::string> description;
  std::optional<std::string> metadata;
  // Accepted and not stored.
  std::optional<BlockchainNetwork> blockchain_network;
  std::optional<StablecoinType> stablecoin_type;
  std::optional<std::string> from_wallet_address;
  std::optional<std::string> to_wallet_address;
  std::optional<std::string> token_address;
};

// An absent field keeps the stored value.
struct UpdatePayment {
  std::optional<PaymentTransactionStatus> status;
  std::optional<std::string> external_id;
  std::optional<std::string> failure_reason;
  std::optional<std::string> failure_code;
  std::optional<std::string> metadata;
};

struct PaymentFilter {
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> invoice_id;
  std::optional<base::Uuid> customer_id;
  std::optional<PaymentTransactionStatus> status;
  std::optional<PaymentMethodType> payment_method;  // not used by list or count
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// The currency is the payment's; an absent amount is the whole refundable rest.
struct CreateRefund {
  base::Uuid payment_id;
  std::optional<base::Decimal> amount;
  // The amount was given as a float: by core::settling_amount it may stand for the exact rest.
  bool from_float = false;
  std::optional<std::string> reason;
  std::optional<std::string> external_id;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> notes;
};

struct CreatePaymentMethod {
  base::Uuid customer_id;
  PaymentMethodType method_type = PaymentMethodType::kCreditCard;
  std::optional<bool> is_default;  // false
  std::optional<CardBrand> card_brand;
  std::optional<std::string> card_last4;
  std::optional<std::int32_t> card_exp_month;
  std::optional<std::int32_t> card_exp_year;
  std::optional<std::string> cardholder_name;
  std::optional<std::string> bank_name;
  std::optional<std::string> account_last4;
  // Accepted and not stored.
  std::optional<std::string> wallet_address;
  std::optional<BlockchainNetwork> blockchain_network;
  std::optional<StablecoinType> stablecoin_type;
  std::optional<std::string> external_id;
  std::optional<std::string> billing_address;
};

// The amount to refund: `requested`, or everything still refundable when absent, or that rest
// exactly when `requested` is a float that stands for it (core::settling_amount). Only
// completed or partially refunded payments are refundable; throws ValidationError otherwise,
// for an amount of zero or less, or for more than amount − amount_refunded.
base::Decimal validate_refund_amount(const Payment& payment,
                                     const std::optional<base::Decimal>& requested,
                                     bool from_float = false);

}  // namespace veltrane::core
