// x402 prepaid credit: one account per payer, asset and network, and an append-only ledger
// whose entries carry the balance they left.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/x402.h"
#include "db/pool.h"

namespace veltrane::db {

class X402CreditRepository {
 public:
  explicit X402CreditRepository(std::shared_ptr<ConnectionPool> pool,
                                const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  std::optional<core::X402CreditAccount> get_account(const std::string& payer_address,
                                                     core::X402Asset asset,
                                                     core::X402Network network);
  core::X402CreditAccount get_or_create_account(const std::string& payer_address,
                                                core::X402Asset asset, core::X402Network network);
  // Creates an empty account when there is none.
  int64_t get_balance(const std::string& payer_address, core::X402Asset asset,
                      core::X402Network network);
  // In one retrying write transaction: a debit never takes the balance below zero.
  core::X402CreditTransaction apply_transaction(const core::X402CreditTransactionInput& input);
  // Newest first; no default limit.
  std::vector<core::X402CreditTransaction> list_transactions(
      const core::X402CreditTransactionFilter& filter);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

}  // namespace veltrane::db
