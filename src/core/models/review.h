// Product reviews with moderation status and counters, and a product's rating summary.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/review.h"

namespace veltrane::core {

struct Review {
  base::Uuid id;
  base::Uuid product_id;
  base::Uuid customer_id;
  uint8_t rating = 0;
  std::optional<std::string> title;
  std::optional<std::string> body;
  ReviewStatus status = ReviewStatus::kPending;
  bool verified_purchase = false;
  int32_t helpful_count = 0;
  int32_t reported_count = 0;  // column reported
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// Counts of approved reviews; index 0 holds the one-star count.
struct ReviewSummary {
  base::Uuid product_id;
  double average_rating = 0.0;
  int64_t total_reviews = 0;
  std::array<int32_t, 5> rating_distribution{};
};

struct CreateReview {
  base::Uuid product_id;
  base::Uuid customer_id;
  uint8_t rating = 0;
  std::optional<std::string> title;
  std::optional<std::string> body;
  bool verified_purchase = false;
};

struct UpdateReview {
  std::optional<uint8_t> rating;
  // Absent leaves the text; a present empty value clears it.
  std::optional<std::optional<std::string>> title;
  std::optional<std::optional<std::string>> body;
  std::optional<ReviewStatus> status;
};

struct ReviewFilter {
  std::optional<base::Uuid> product_id;
  std::optional<base::Uuid> customer_id;
  std::optional<ReviewStatus> status;
  std::optional<uint8_t> min_rating;
  std::optional<bool> verified_only;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

}  // namespace veltrane::core
