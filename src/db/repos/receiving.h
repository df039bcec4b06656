// Receiving storage: receipts and their numbered lines, the receiving flow (start, receive,
// complete, cancel), put-away tasks that keep their receipt's put-away total, and receipt
// batches. Quantities only: nothing here moves stock or books money.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/receiving.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class ReceivingRepository {
 public:
  explicit ReceivingRepository(std::shared_ptr<ConnectionPool> pool,
                               const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // The receipt and its lines together or not at all; "RCV-YYYYMMDD-XXXXXX" when no number
  // is given.
  core::Receipt create_receipt(const core::CreateReceipt& input);
  std::optional<core::Receipt> get_receipt(const base::Uuid& id);
  std::optional<core::Receipt> get_receipt_by_number(const std::string& number);
  core::Receipt update_receipt(const base::Uuid& id, const core::UpdateReceipt& changes);
  // Newest first; at most 1000 (500 by default).
  std::vector<core::Receipt> list(const core::ReceiptFilter& filter);
  void delete_receipt(const base::Uuid& id);
  core::Receipt start_receiving(const base::Uuid& id);
  // Lines are those of the given receipt; the totals are recomputed from every line.
  core::Receipt receive_items(const core::ReceiveItems& input);
  core::Receipt complete_receiving(const base::Uuid& id);
  core::Receipt cancel_receipt(const base::Uuid& id);
  std::vector<core::ReceiptItem> get_receipt_items(const base::Uuid& receipt_id);
  // The list's conditions without its paging.
  int64_t count(const core::ReceiptFilter& filter);

  core::PutAway create_put_away(const core::CreatePutAway& input);
  std::optional<core::PutAway> get_put_away(const base::Uuid& id);
  // Oldest first; no limit unless one is given.
  std::vector<core::PutAway> list_put_aways(const core::PutAwayFilter& filter);
  // Each status change recomputes the receipt's put-away total from its completed tasks.
  core::PutAway assign_put_away(const base::Uuid& id, const std::string& assignee);
  core::PutAway start_put_away(const base::Uuid& id);
  core::PutAway complete_put_away(const core::CompletePutAway& input);
  core::PutAway cancel_put_away(const base::Uuid& id);
  std::vector<core::PutAway> get_pending_put_aways(const base::Uuid& receipt_id);
  int64_t count_put_aways(const core::PutAwayFilter& filter);

  // A receipt expecting the purchase order's lines, from its supplier; the purchase order
  // itself is only read.
  core::Receipt create_from_purchase_order(const base::Uuid& purchase_order_id,
                                           int32_t warehouse_id);
  BatchResult<core::Receipt> create_batch(const std::vector<core::CreateReceipt>& inputs);
  std::vector<core::Receipt> get_batch(const std::vector<base::Uuid>& ids);

  // The lines of every receipt against the purchase order that is not cancelled, however
  // many receipts there are: oldest receipt first, each in line order.
  std::vector<core::ReceiptItem> purchase_order_receipt_items(const base::Uuid& purchase_order_id);

 private:
  core::Receipt flow_step(const base::Uuid& id, std::initializer_list<core::ReceiptStatus> allowed,
                          const std::string& refusal, const std::string& readback_failure,
                          const std::function<void(Connection&, const core::Receipt&)>& write);
  core::PutAway put_away_change(const base::Uuid& id, std::string_view failure,
                                const std::function<void(Connection&)>& write);

  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::Receipt read_receipt_row(const Statement& row);
core::ReceiptItem read_receipt_item_row(const Statement& row);
core::PutAway read_put_away_row(const Statement& row);

}  // namespace veltrane::db
