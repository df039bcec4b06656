// Lot storage: lots with their quantities, the journal of every quantity movement, per-location
// quantities, reservations, certificates and trace. A lot's remaining quantity always equals
// the sum of its received, adjusted, consumed, split and merged journal rows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "core/models/lot.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class LotRepository {
 public:
  explicit LotRepository(std::shared_ptr<ConnectionPool> pool,
                         const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::Lot create_lot(const core::CreateLot& input);
  std::optional<core::Lot> get_lot(const base::Uuid& id);
  std::optional<core::Lot> get_lot_by_number(std::string_view lot_number);
  core::Lot update_lot(const base::Uuid& id, const core::UpdateLot& input);
  // Newest first; 100 by default.
  std::vector<core::Lot> list_lots(const core::LotFilter& filter);
  // Refused while the lot has more than its receiving row, or anything refers to it.
  void delete_lot(const base::Uuid& id);

  core::LotTransaction adjust_quantity(const core::AdjustLotQuantity& input);
  core::LotTransaction consume_quantity(const core::ConsumeLotQuantity& input);
  base::Uuid reserve_quantity(const core::ReserveLotQuantity& input);
  void release_reservation(const base::Uuid& reservation_id);
  void confirm_reservation(const base::Uuid& reservation_id);
  core::LotTransaction transfer_quantity(const core::TransferLotQuantity& input);

  core::Lot split_lot(const core::SplitLot& input);
  core::Lot merge_lots(const core::MergeLots& input);

  // Adds the available quantity to what is already quarantined.
  core::Lot quarantine(const base::Uuid& id, const std::string& reason);
  core::Lot release_quarantine(const base::Uuid& id);
  std::vector<core::LotTransaction> get_transactions(const base::Uuid& lot_id, std::uint32_t limit);
  std::optional<base::Decimal> quantity_at_location(const base::Uuid& lot_id,
                                                    std::int32_t location_id);
  std::vector<core::LotLocation> get_locations(const base::Uuid& lot_id);

  core::LotCertificate add_certificate(const core::CreateLotCertificate& input);
  std::vector<core::LotCertificate> get_certificates(const base::Uuid& lot_id);
  void delete_certificate(const base::Uuid& id);
  // Active lots expiring after now and within `days_ahead` days, earliest first.
  std::vector<core::Lot> expiring_lots(std::int32_t days_ahead);
  // Active lots whose expiry is not after now, earliest first.
  std::vector<core::Lot> expired_lots();

  std::vector<core::Lot> get_lots_by_sku(std::string_view sku);
  core::LotTrace trace(const base::Uuid& id);
  // Every condition of list_lots but paging.
  std::int64_t count_lots(const core::LotFilter& filter);
  BatchResult<core::Lot> create_lots_batch(const std::vector<core::CreateLot>& inputs);
  std::vector<core::Lot> get_lots_batch(const std::vector<base::Uuid>& ids);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

// Writes one journal row on the caller's open transaction and returns it as written.
core::LotTransaction insert_lot_transaction(
    Connection& conn, const base::Clock& clock, const base::Uuid& lot_id,
    core::LotTransactionType type, const base::Decimal& quantity, std::string_view reference_type,
    const base::Uuid& reference_id, std::optional<std::int32_t> from_location,
    std::optional<std::int32_t> to_location, std::optional<std::string> reason,
    std::optional<std::string> performed_by);

// "LOT-", the SKU's first six characters upper-cased, the milliseconds of `now` and eight
// random hexadecimal digits.
std::string generate_lot_number(std::string_view sku, const base::Timestamp& now);

core::Lot read_lot_row(const Statement& row);
core::LotTransaction read_lot_transaction_row(const Statement& row);
core::LotCertificate read_lot_certificate_row(const Statement& row);

}  // namespace veltrane::db
