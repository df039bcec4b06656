// Review storage: product reviews with a moderation status and two counters, and a product's
// rating summary over its approved reviews.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/review.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class ReviewRepository {
 public:
  explicit ReviewRepository(std::shared_ptr<ConnectionPool> pool,
                            const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // A pending review; a rating outside 1..5 fails on the table's CHECK rule.
  core::Review create(const core::CreateReview& input);
  std::optional<core::Review> get(const base::Uuid& id);
  core::Review update(const base::Uuid& id, const core::UpdateReview& input);
  // Newest first; 500 rows unless a limit (at most 1000) is given.
  std::vector<core::Review> list(const core::ReviewFilter& filter);
  // The single-statement writes succeed for an unknown id.
  void remove(const base::Uuid& id);
  // Count, average and distribution of approved reviews, read in one snapshot.
  core::ReviewSummary summary(const base::Uuid& product_id);
  void mark_helpful(const base::Uuid& id);
  void mark_reported(const base::Uuid& id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::Review read_review_row(const Statement& row);

}  // namespace veltrane::db
