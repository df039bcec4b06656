// The x402 payment of a cart: the payer's choice, and the checkout that answers with what is
// due until the cart's own intent has settled.
#include "core/models/x402.h"
#include "db/repo_support.h"
#include "db/repos/carts.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;
using core::X402IntentStatus;

// The columns of one x402_payment_intents row that checkout needs. Status, asset and network stay
// raw text and are parsed by the caller. Columns that are NULL in the row come back as nullopt.
struct LinkedIntent {
  std::string status;
  std::optional<std::string> signing_hash;
  std::optional<int64_t> sequence_number;
  std::optional<std::string> batch_id;
  std::optional<std::string> cart_id;
  int64_t amount = 0;
  std::string asset;
  std::string network;
};

// Runs on the caller's connection. An id with no matching row gives nullopt, which checkout
// answers with the payment-required record again.
std::optional<LinkedIntent> lookup_x402_intent_status(Connection& conn, const std::string& id) {
  auto st = conn.prepare(
      "SELECT status, signing_hash, sequence_number, batch_id, cart_id, amount, asset, network "
      "FROM x402_payment_intents WHERE id = ?");
  st.bind_text(1, id);
  if (!st.step()) return std::nullopt;
  LinkedIntent x;
  x.status = read_text_column(st, "status");
  x.signing_hash = read_optional_text_column(st, "signing_hash");
  x.sequence_number = read_optional_integer_column(st, "sequence_number");
  x.batch_id = read_optional_text_column(st, "batch_id");
  x.cart_id = read_optional_text_column(st, "cart_id");
  x.amount = read_integer_column(st, "amount");
  x.asset = read_text_column(st, "asset");
  x.network = read_text_column(st, "network");
  return x;
}

// An intent pays for this cart only when it was made for it, for at least the amount due, in
// the cart's asset on the cart's network.
bool pays_for(const LinkedIntent& x, const core::Cart& cart, std::uint64_t amount) {
  // cart_id is optional, so an intent stored without a cart never matches any cart.
  if (x.cart_id != cart.id.to_string()) return false;
  if (static_cast<std::uint64_t>(x.amount) < amount) return false;
  // The parsed values are optionals. They are compared with the cart's stored optional asset and
  // network, not with the defaults that checkout falls back to.
  const auto asset = core::parse_enum<core::X402Asset>(x.asset).value;
  const auto network = core::parse_enum<core::X402Network>(x.network).value;
  return asset == cart.x402_asset && network == cart.x402_network;
}

}  // namespace

// Stores the payer's choice, sets x402_status back to 'created' and sets payment_method to 'x402'.
// The inner scope hands the connection back before get takes one. An unknown id changes no row and
// is then reported as not found.
core::Cart CartRepository::set_x402_payment(const base::Uuid& id, const std::string& payer_address,
                                            core::X402Network network, core::X402Asset asset) {
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      execute(*conn,
              "UPDATE carts SET\n"
              "    x402_payer_address = ?, x402_network = ?, x402_asset = ?,\n"
              "    x402_status = ?, payment_method = 'x402', updated_at = ?\n"
              "WHERE id = ?",
              {payer_address, std::string(core::enum_text(network)),
               core::x402_asset_column_text(asset), std::string("created"),
               timestamp_param(clock_->now()), uuid_param(id)});
    });
  }
  auto cart = get(id);
  if (!cart) throw CommerceError::not_found();
  return std::move(*cart);
}

core::X402CheckoutOutcome CartRepository::checkout_x402(const base::Uuid& id,
                                                        const std::string& resource) {
  auto found = get(id);
  if (!found) throw CommerceError::not_found();
  const core::Cart& cart = *found;
  // A cart already completed with its order answers with the same order again, so a repeated
  // checkout creates nothing new.
  if (cart.status == core::CartStatus::kCompleted && cart.order_number && cart.order_id) {
    return core::CheckoutResult{*cart.order_id, *cart.order_number, cart.id,
                                std::nullopt,   cart.grand_total,   cart.currency};
  }
  // A completed cart that lacks an order id or number falls through to here and is a conflict,
  // like the other closed statuses.
  switch (cart.status) {
    case core::CartStatus::kCompleted:
    case core::CartStatus::kAbandoned:
    case core::CartStatus::kCancelled:
    case core::CartStatus::kExpired:
      throw CommerceError::conflict("Cart cannot be checked out in status: " +
                                    std::string(core::enum_text(cart.status)));
    default:
      break;
  }
  if (!cart.is_ready_for_checkout()) {
    throw CommerceError::validation_error(
        "Cart is not ready for checkout - ensure items, customer info, and shipping address are "
        "set");
  }
  if (!cart.x402_payer_address) {
    throw CommerceError::validation_error(
        "x402 payment not configured. Call set_x402_payment first");
  }
  // When the cart stores no asset or network, these defaults decide the amount and the chain id.
  const core::X402Asset asset = cart.x402_asset.value_or(core::X402Asset::kUsdc);
  const core::X402Network network = cart.x402_network.value_or(core::X402Network::kVelChain);
  // nullopt when the grand total in smallest units does not fit in a u64.
  const auto units = core::x402_smallest_units(cart.grand_total, asset);
  if (!units) throw CommerceError::validation_error("x402 amount exceeds u64 range");
  const std::uint64_t amount = *units;
  const std::string description =
      cart.grand_total.to_string() + " " + std::string(core::enum_text(asset));
  const core::X402PaymentRequired required{
      resource, description, cart.id, amount, core::x402_chain_id(network), 3600, asset, network};
  // With no intent linked to the cart, the payer is told what is due.
  if (!cart.x402_intent_id) return required;

  const std::string intent_id = cart.x402_intent_id->to_string();
  std::optional<LinkedIntent> intent;
  {
    PooledConnection conn = take_connection(*pool_);
    intent = mapped([&] { return lookup_x402_intent_status(*conn, intent_id); });
  }
  // A missing intent, or one that does not pay for this cart, gets the same payment-required
  // answer.
  if (!intent || !pays_for(*intent, cart, amount)) return required;
  const auto status = core::parse_enum<X402IntentStatus>(intent->status).value;
  // Status text that does not parse is handled as created.
  switch (status.value_or(X402IntentStatus::kCreated)) {
    case X402IntentStatus::kSigned:
    case X402IntentStatus::kSequenced:
    case X402IntentStatus::kBatched: {
      std::optional<base::Uuid> batch;
      // The batch id is parsed only when the row has one.
      if (intent->batch_id) batch = base::Uuid::parse(*intent->batch_id);
      return core::X402PaymentInProgress{intent->sequence_number, cart.id, *cart.x402_intent_id,
                                         batch, *status};
    }
    case X402IntentStatus::kSettled:
      // Only a settled intent completes the cart, with x402 and payment capture both set. The cart
      // is read again inside the write transaction, so its status is checked anew there.
      return with_write_transaction(*pool_, [&](Connection& conn) {
        return checkout_cart_in_transaction(conn, id, true, true, *clock_);
      });
    case X402IntentStatus::kExpired:
    case X402IntentStatus::kFailed:
    case X402IntentStatus::kCancelled:
      // A dead intent needs a new payment, so the full requirement is returned.
      return required;
    case X402IntentStatus::kCreated:
      break;
  }
  // A created intent is still waiting for its signature. A missing signing hash is passed on as an
  // empty string.
  return core::X402AwaitingIntent{intent->signing_hash.value_or(""),
                                  description,
                                  resource,
                                  cart.id,
                                  *cart.x402_intent_id,
                                  amount,
                                  0,
                                  0,
                                  asset,
                                  network};
}

}  // namespace veltrane::db
