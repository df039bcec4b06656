// Gift card storage: cards with their balance and status, and the ledger of charges and
// refunds, changed together in one write transaction.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/gift_card.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class GiftCardRepository {
 public:
  explicit GiftCardRepository(std::shared_ptr<ConnectionPool> pool,
                              const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // A new active card; ValidationError for a negative initial balance, Conflict for a code
  // already held.
  core::GiftCard create(const core::CreateGiftCard& input);
  std::optional<core::GiftCard> get(const base::Uuid& id);
  // Exact, case-sensitive match.
  std::optional<core::GiftCard> get_by_code(const std::string& code);
  core::GiftCard update(const base::Uuid& id, const core::UpdateGiftCard& input);
  // Newest first; no default page.
  std::vector<core::GiftCard> list(const core::GiftCardFilter& filter);
  // Checks, in order: amount, existence, status, expiry, balance.
  core::GiftCardTransaction charge(const base::Uuid& id, const base::Decimal& amount,
                                   const std::optional<std::string>& reference_id);
  // A disabled card refuses; an expired one takes the money and stays expired.
  core::GiftCardTransaction refund(const base::Uuid& id, const base::Decimal& amount,
                                   const std::optional<std::string>& reference_id);
  core::GiftCard disable(const base::Uuid& id);
  // Newest first; an unknown card gives an empty list.
  std::vector<core::GiftCardTransaction> transactions(const base::Uuid& id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

// "XXXX-XXXX-XXXX-4XXX": the first 16 hex digits of a new random UUID, upper case.
std::string generate_gift_card_code();

core::GiftCard read_gift_card_row(const Statement& row);
core::GiftCardTransaction read_gift_card_transaction_row(const Statement& row);

}  // namespace veltrane::db
