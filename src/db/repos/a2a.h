// Agent-to-agent quotes and the purchases made from them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/a2a.h"
#include "db/pool.h"

namespace veltrane::db {

// Every status change is conditioned on the status it checked, so two writers cannot both
// move one quote or purchase; making a purchase checks and marks its quote in the purchase's
// own write transaction, so one quote is bought once.
class A2ARepository {
 public:
  explicit A2ARepository(std::shared_ptr<ConnectionPool> pool,
                         const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::A2AQuote create_quote(const core::A2AQuoteInput& input);
  std::optional<core::A2AQuote> get_quote(const base::Uuid& id);
  std::optional<core::A2AQuote> get_quote_by_number(const std::string& quote_number);
  core::A2AQuote update_quote_status(const base::Uuid& id, core::A2AQuoteStatus status);
  // Newest first; at most 1000 (100 by default).
  std::vector<core::A2AQuote> list_quotes(const core::A2AQuoteFilter& filter);
  std::int64_t count_quotes(const core::A2AQuoteFilter& filter);

  core::A2APurchase create_purchase(const core::A2APurchaseInput& input);
  std::optional<core::A2APurchase> get_purchase(const base::Uuid& id);
  std::optional<core::A2APurchase> get_purchase_by_number(const std::string& purchase_number);
  core::A2APurchase update_purchase_status(const base::Uuid& id, core::A2APurchaseStatus status);
  core::A2APurchase link_order(const base::Uuid& id, const base::Uuid& order_id);
  // Shipped, delivered or completed become completed; a rating is 0 to 5.
  core::A2APurchase confirm_delivery(const base::Uuid& id, const std::string& signature,
                                     std::optional<std::uint8_t> buyer_rating,
                                     std::optional<std::string> buyer_feedback);
  std::vector<core::A2APurchase> list_purchases(const core::A2APurchaseFilter& filter);
  std::int64_t count_purchases(const core::A2APurchaseFilter& filter);

 private:
  core::A2AQuote reread_quote(const base::Uuid& id);
  core::A2APurchase reread_purchase(const base::Uuid& id);

  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

// The compact JSON array of quote and purchase items, and its strict reader (throws
// std::exception with the reason).
std::string quoted_items_json(const std::vector<core::QuotedItem>& items);
std::vector<core::QuotedItem> parse_quoted_items(std::string_view text);

}  // namespace veltrane::db
