// Fixed asset storage: the register (create, read, list, update, place in service, dispose,
// write off) and depreciation schedules, whose posting carries its ledger entry with it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/fixed_asset.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class FixedAssetRepository {
 public:
  explicit FixedAssetRepository(std::shared_ptr<ConnectionPool> pool,
                                const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // Born draft, or in_service when an in-service date is given.
  core::FixedAsset create(const core::CreateFixedAsset& input);
  std::optional<core::FixedAsset> get(const base::Uuid& id);
  // Newest first; keyset paging by cursor, else offset.
  std::vector<core::FixedAsset> list(const core::FixedAssetFilter& filter);
  core::FixedAsset update(const base::Uuid& id, const core::UpdateFixedAsset& input);
  core::FixedAsset place_in_service(const base::Uuid& id, const base::Date& date);
  // Records proceeds, the book value and the gain or loss; nothing is posted to the ledger.
  core::FixedAsset dispose(const base::Uuid& id, const base::Date& date,
                           const base::Decimal& proceeds, const std::optional<std::string>& notes);
  core::FixedAsset write_off(const base::Uuid& id, const base::Date& date,
                             const std::optional<std::string>& notes);

  // Replaces the scheduled entries; refused once any entry is posted.
  core::DepreciationSchedule generate_schedule(const base::Uuid& id);
  std::optional<core::DepreciationSchedule> get_schedule(const base::Uuid& id);
  // What one posting did, as its own transaction saw it: the asset afterwards and the entries
  // this call moved to posted, so that concurrent callers can each report only their own share.
  struct Posting {
    core::FixedAsset asset;
    uint32_t entries = 0;
    base::Decimal amount;
  };
  // Posts up to `periods` scheduled entries, oldest first, and when the active auto-posting
  // configuration asks for it their journal entry (dated today in UTC), all in one transaction.
  Posting post_depreciation(const base::Uuid& id, uint32_t periods);
  // Posts the scheduled entries that fall due on or before `through`, the same way. Entries
  // another caller has posted are not due any more, so a repeat posts nothing (and is no error).
  Posting post_due_depreciation(const base::Uuid& id, const base::Date& through);

 private:
  core::FixedAsset transition(const base::Uuid& id, core::FixedAssetStatus target,
                              const base::Date& date, const std::optional<base::Decimal>& proceeds,
                              const std::optional<std::string>& notes);

  Posting post_entries(Connection& conn, const core::FixedAsset& asset,
                       const std::vector<core::DepreciationEntry>& due);

  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::FixedAsset read_fixed_asset_row(const Statement& row);

}  // namespace veltrane::db
