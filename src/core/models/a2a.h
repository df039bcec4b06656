// Agent-to-agent trade: a seller's priced quote to a buyer, and the purchase made from it with
// its payment, fulfilment and signed delivery confirmation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/a2a.h"
#include "core/enums/x402.h"
#include "core/models/cart.h"
#include "core/money.h"

namespace veltrane::core {

// One priced line, shared by quotes and purchases. The total is held as given; nothing here ties
// it to quantity times unit_price. The quantity is signed, while line_number is not.
struct QuotedItem {
  std::uint32_t line_number = 0;
  std::optional<std::string> sku;
  std::string name;
  std::int32_t quantity = 0;
  base::Decimal unit_price;
  base::Decimal total;
  QuoteAvailability availability = QuoteAvailability::kInStock;
  std::optional<std::int32_t> lead_time_days;
};

// A stored quote begins in Pending. Its amount parts are plain decimals, whereas the input leaves
// tax, shipping and discount optional.
struct A2AQuote {
  base::Uuid id;
  std::string quote_number;
  A2AQuoteStatus status = A2AQuoteStatus::kPending;
  base::Uuid buyer_agent_id;
  base::Uuid seller_agent_id;
  std::vector<QuotedItem> items;
  base::Decimal subtotal;
  base::Decimal tax_amount;
  base::Decimal shipping_amount;
  base::Decimal discount_amount;
  base::Decimal total;
  // Defaults to USD when nothing else is set.
  CurrencyCode currency = *parse_currency_code("USD");
  std::optional<X402Network> payment_network;
  std::optional<X402Asset> payment_asset;
  std::optional<CartAddress> shipping_address;
  // The moment the quote stops standing; Expired is a status a quote may move to.
  base::Timestamp valid_until;
  // Points to the purchase made from this quote; A2APurchase::quote_id points back.
  std::optional<base::Uuid> purchase_id;
  std::optional<base::Uuid> payment_intent_id;
  std::optional<std::string> notes;
  std::optional<std::string> metadata;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// Carries no id, number, status or timestamps; those belong to the stored quote. Currency is
// optional here, but the stored quote always holds one.
struct A2AQuoteInput {
  base::Uuid buyer_agent_id;
  base::Uuid seller_agent_id;
  std::vector<QuotedItem> items;
  base::Decimal subtotal;
  base::Decimal total;
  std::optional<base::Decimal> tax_amount;
  std::optional<base::Decimal> shipping_amount;
  std::optional<base::Decimal> discount_amount;
  std::optional<CurrencyCode> currency;
  std::optional<X402Network> payment_network;
  std::optional<X402Asset> payment_asset;
  std::optional<CartAddress> shipping_address;
  base::Timestamp valid_until;
  std::optional<std::string> notes;
  std::optional<std::string> metadata;
};

// Criteria for listing quotes. created_from and created_to bound created_at; limit and offset page
// the results.
struct A2AQuoteFilter {
  std::optional<base::Uuid> buyer_agent_id;
  std::optional<base::Uuid> seller_agent_id;
  std::optional<A2AQuoteStatus> status;
  std::optional<base::Timestamp> created_from;
  std::optional<base::Timestamp> created_to;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// A stored purchase begins in Initiated. Because quote_id and cart_id are both optional, a
// purchase need not come from a quote.
struct A2APurchase {
  base::Uuid id;
  std::string purchase_number;
  A2APurchaseStatus status = A2APurchaseStatus::kInitiated;
  base::Uuid buyer_agent_id;
  base::Uuid seller_agent_id;
  std::optional<base::Uuid> quote_id;
  std::optional<base::Uuid> cart_id;
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> payment_intent_id;
  std::vector<QuotedItem> items;
  base::Decimal total;
  CurrencyCode currency = *parse_currency_code("USD");
  std::optional<std::string> fulfillment_type;
  std::optional<std::string> tracking_info;
  // delivered_at records delivery; delivery_confirmed_at and its signature record the buyer's
  // signed confirmation separately.
  std::optional<base::Timestamp> delivered_at;
  std::optional<base::Timestamp> delivery_confirmed_at;
  std::optional<std::string> delivery_confirmation_signature;
  // One byte per rating, so at most 255; no narrower range is set in this header.
  std::optional<std::uint8_t> buyer_rating;
  std::optional<std::string> buyer_feedback;
  std::optional<std::uint8_t> seller_rating;
  std::optional<std::string> seller_feedback;
  std::optional<std::string> notes;
  std::optional<std::string> metadata;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// Unlike the stored purchase, it carries no cart or order link.
struct A2APurchaseInput {
  base::Uuid buyer_agent_id;
  base::Uuid seller_agent_id;
  std::optional<base::Uuid> quote_id;
  std::optional<base::Uuid> payment_intent_id;
  std::vector<QuotedItem> items;
  base::Decimal total;
  std::optional<CurrencyCode> currency;
  std::optional<std::string> fulfillment_type;
  std::optional<std::string> notes;
  std::optional<std::string> metadata;
};

// Adds order_id to the criteria used for quotes.
struct A2APurchaseFilter {
  std::optional<base::Uuid> buyer_agent_id;
  std::optional<base::Uuid> seller_agent_id;
  std::optional<A2APurchaseStatus> status;
  std::optional<base::Uuid> order_id;
  std::optional<base::Timestamp> created_from;
  std::optional<base::Timestamp> created_to;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// The moves update_quote_status and update_purchase_status allow (not the move to the same
// status, which they accept without a write).
bool a2a_quote_transition_allowed(A2AQuoteStatus from, A2AQuoteStatus to);
bool a2a_purchase_transition_allowed(A2APurchaseStatus from, A2APurchaseStatus to);

// `prefix` ("QTE" or "PUR") "-" Unix milliseconds "-" the last four bytes of a new v4 UUID as
// 8 upper-case hex digits.
std::string a2a_document_number(std::string_view prefix, const base::Clock& clock);

}  // namespace veltrane::core
