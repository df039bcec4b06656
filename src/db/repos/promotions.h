// Promotion storage: promotions with conditions and tiers, coupon codes, the evaluation of a
// purchase against the active promotions, and usage recorded against the limits.
//
// Unlike the other repositories, failures of the SQLite layer come out as DatabaseError with
// the layer's text behind a prefix naming the step ("Insert error: ", "Update error: ", ...);
// only usage recording maps them like the rest of the engine.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/promotion.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class PromotionRepository {
 public:
  explicit PromotionRepository(std::shared_ptr<ConnectionPool> pool,
                               const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // The promotion (always `draft`) and its conditions in one transaction; read back.
  core::Promotion create(core::CreatePromotion input);
  std::optional<core::Promotion> get(const base::Uuid& id);
  // The internal code exactly as stored.
  std::optional<core::Promotion> get_by_code(const std::string& code);
  // Priority ascending, newest first; each promotion with its conditions.
  std::vector<core::Promotion> list(const core::PromotionFilter& filter);
  core::Promotion update(const base::Uuid& id, const core::UpdatePromotion& input);
  void delete_promotion(const base::Uuid& id);
  core::Promotion activate(const base::Uuid& id);
  core::Promotion deactivate(const base::Uuid& id);

  // The code is stored upper-cased (full Unicode), so lookups ignore letter case.
  core::Coupon create_coupon(core::CreateCoupon input);
  std::optional<core::Coupon> get_coupon(const base::Uuid& id);
  std::optional<core::Coupon> get_coupon_by_code(const std::string& code);
  std::vector<core::Coupon> list_coupons(const core::CouponFilter& filter);

  // Reads only: which promotions apply to the purchase and what they take off.
  core::ApplyPromotionsResult apply_promotions(core::ApplyPromotionsRequest request);
  // Counts one use against every limit that applies, atomically; nothing is kept on failure.
  core::PromotionUsage record_usage(const core::RecordPromotionUsage& input);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::Promotion promotion_from_row(const Statement& row);
core::PromotionCondition promotion_condition_from_row(const Statement& row);
core::Coupon coupon_from_row(const Statement& row);
// None for NULL or empty text; otherwise a JSON array of tiers in object or array form.
std::optional<std::vector<core::DiscountTier>> parse_discount_tiers_json(
    const std::optional<std::string>& text);
// Compact: [{"min_value":"..","max_value":null,"percentage_off":"..","fixed_amount_off":null}].
std::string discount_tiers_to_json(const std::vector<core::DiscountTier>& tiers);

}  // namespace veltrane::db
