// Gift cards: prepaid balances with a redemption code, and the ledger of charges and refunds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/gift_card.h"
#include "core/money.h"

namespace veltrane::core {

// The three optional texts live in columns named otherwise: recipient_email in customer_id,
// sender_name in issued_by, message in notes.
struct GiftCard {
  base::Uuid id;
  std::string code;
  base::Decimal initial_balance;
  base::Decimal current_balance;
  CurrencyCode currency = *parse_currency_code("USD");
  GiftCardStatus status = GiftCardStatus::kActive;
  std::optional<std::string> recipient_email;
  std::optional<std::string> sender_name;
  std::optional<std::string> message;
  std::optional<base::Timestamp> expires_at;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct GiftCardTransaction {
  base::Uuid id;
  base::Uuid gift_card_id;
  base::Decimal amount;
  base::Decimal balance_after;
  GiftCardTransactionType transaction_type = GiftCardTransactionType::kCharge;
  std::optional<std::string> reference_id;
  base::Timestamp created_at;
};

struct CreateGiftCard {
  std::optional<std::string> code;  // absent: a generated XXXX-XXXX-XXXX-4XXX code
  std::optional<std::string> recipient_email;
  std::optional<std::string> sender_name;
  std::optional<std::string> message;
  base::Decimal initial_balance;
  std::optional<base::Timestamp> expires_at;
  CurrencyCode currency = *parse_currency_code("USD");
};

struct UpdateGiftCard {
  std::optional<std::string> recipient_email;
  // Absent keeps the expiry; a present empty value clears it.
  std::optional<std::optional<base::Timestamp>> expires_at;
  std::optional<GiftCardStatus> status;
};

struct GiftCardFilter {
  std::optional<GiftCardStatus> status;
  std::optional<std::string> code;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

}  // namespace veltrane::core
