// Store credits: amounts owed to customers, with their ledger of issues, applications and
// adjustments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/store_credit.h"
#include "core/money.h"

namespace veltrane::core {

// Holds the balance; its history lives in StoreCreditTransaction rows linked through
// store_credit_id.
struct StoreCredit {
  base::Uuid id;
  base::Uuid customer_id;
  base::Decimal original_balance;
  base::Decimal current_balance;
  // Defaults to USD via parse_currency_code, whose optional is dereferenced directly;
  // CreateStoreCredit shares the default.
  CurrencyCode currency = *parse_currency_code("USD");
  StoreCreditStatus status = StoreCreditStatus::kActive;
  StoreCreditReason reason = StoreCreditReason::kReturn;
  std::optional<std::string> reference_id;
  std::optional<std::string> note;
  std::optional<base::Timestamp> expires_at;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// amount is the signed change of the balance.
struct StoreCreditTransaction {
  base::Uuid id;
  base::Uuid store_credit_id;
  // Signed. For example, applying 20.00 to a credit holding 50.00 records -20.00 with
  // balance_after 30.00, while an issue records a positive amount.
  base::Decimal amount;
  base::Decimal balance_after;
  StoreCreditTransactionType transaction_type = StoreCreditTransactionType::kIssue;
  std::optional<std::string> reference_id;
  base::Timestamp created_at;
};

struct CreateStoreCredit {
  base::Uuid customer_id;
  // A single amount here; StoreCredit has to fill both original_balance and current_balance from
  // it.
  base::Decimal amount;
  CurrencyCode currency = *parse_currency_code("USD");
  StoreCreditReason reason = StoreCreditReason::kReturn;
  std::optional<std::string> reference_id;
  std::optional<std::string> note;
  std::optional<base::Timestamp> expires_at;
};

// The note is accepted and kept nowhere.
struct AdjustStoreCredit {
  base::Decimal amount;
  std::optional<std::string> note;
  // Along with amount, the only field of an adjustment that is kept.
  std::optional<std::string> reference_id;
};

struct StoreCreditFilter {
  std::optional<base::Uuid> customer_id;
  std::optional<StoreCreditStatus> status;
  std::optional<StoreCreditReason> reason;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

}  // namespace veltrane::core
