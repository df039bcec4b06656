// x402 payment intents: creation with per-payer nonces, reads and queries, signing under the
// payer's key, and the sequencer, settlement and ending status changes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/x402.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

// Creates run in one plain "BEGIN IMMEDIATE" transaction (the nonce is read under the write
// lock); every status change is one UPDATE conditioned on the status it checked.
class X402PaymentIntentRepository {
 public:
  explicit X402PaymentIntentRepository(std::shared_ptr<ConnectionPool> pool,
                                       const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::X402PaymentIntent create(const core::CreateX402PaymentIntent& input);
  std::optional<core::X402PaymentIntent> get(const base::Uuid& id);
  std::optional<core::X402PaymentIntent> get_by_idempotency_key(const std::string& key);
  core::X402PaymentIntent sign(const base::Uuid& id, const core::SignX402PaymentIntent& input);
  core::X402PaymentIntent mark_sequenced(const base::Uuid& id, std::uint64_t sequence_number,
                                         const base::Uuid& batch_id);
  core::X402PaymentIntent mark_settled(const base::Uuid& id, const std::string& tx_hash,
                                       std::uint64_t block_number);
  // Any status; the reason goes into the metadata object.
  core::X402PaymentIntent mark_failed(const base::Uuid& id, const std::string& reason);
  core::X402PaymentIntent mark_expired(const base::Uuid& id);
  core::X402PaymentIntent cancel(const base::Uuid& id);
  std::vector<core::X402PaymentIntent> list_for_cart(const base::Uuid& cart_id);
  std::vector<core::X402PaymentIntent> list_for_order(const base::Uuid& order_id);
  // A hint only: nothing is reserved.
  std::uint64_t next_nonce(const std::string& payer_address);
  std::vector<core::X402PaymentIntent> list(const core::X402PaymentIntentFilter& filter);
  std::uint64_t count(const core::X402PaymentIntentFilter& filter);
  // Created or signed intents whose valid_until has passed become expired.
  std::uint64_t expire_stale();
  BatchResult<core::X402PaymentIntent> create_batch(
      const std::vector<core::CreateX402PaymentIntent>& inputs);
  // Stores neither signing hash nor scheme: signing fills both.
  std::vector<core::X402PaymentIntent> create_batch_atomic(
      const std::vector<core::CreateX402PaymentIntent>& inputs);
  std::vector<core::X402PaymentIntent> get_batch(const std::vector<base::Uuid>& ids);

 private:
  core::X402PaymentIntent reread(const base::Uuid& id);

  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::X402PaymentIntent read_x402_intent_row(const Statement& row);
// The compact JSON column texts of the two ML-DSA-65 bundles.
std::string x402_signature_bundle_json(const core::X402SignatureBundle& bundle);
std::string x402_public_key_bundle_json(const core::X402PublicKeyBundle& bundle);

}  // namespace veltrane::db
