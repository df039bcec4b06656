/*
 * Tests the review store against a private in-memory database with a fixed clock. It checks that
 * the per-product summary counts only approved reviews and that the database refuses ratings
 * outside 1 to 5. It also covers the helpful and reported counters, quiet handling of unknown ids,
 * and the verified and minimum-rating list filters. The `review` helper creates every review for
 * the one fixture product, each from a new customer.
 */
#include "db/repos/reviews.h"

#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

class ReviewsTest : public StoreTest {
 protected:
  ReviewRepository repo_{db_.pool_handle(), clock_};
  base::Uuid product_ = base::Uuid::new_v4();

  // Creates a pending review and, only when a status is given, moves it with `update`. It returns
  // the updated row, so the caller sees the new status.
  core::Review review(uint8_t rating, std::optional<core::ReviewStatus> status = {}) {
    core::CreateReview in;
    in.product_id = product_;
    in.customer_id = base::Uuid::new_v4();
    in.rating = rating;
    auto r = repo_.create(in);
    if (status) {
      core::UpdateReview change;
      change.status = status;
      r = repo_.update(r.id, change);
    }
    return r;
  }
};

// Three approved ratings of 5, 5 and 4 sum to 14, so the average is 14/3. The pending 1 is left
// out of both the count and the distribution. The distribution is indexed by rating minus one, so
// {0,0,0,1,2} means one 4 and two 5s. A product with no reviews gives zero for both the total and
// the average.
TEST_F(ReviewsTest, SummaryCountsApprovedOnly) {
  const auto approved = core::ReviewStatus::kApproved;
  review(5, approved);
  review(5, approved);
  review(4, approved);
  review(1);
  const auto s = repo_.summary(product_);
  EXPECT_EQ(s.total_reviews, 3);
  EXPECT_DOUBLE_EQ(s.average_rating, 14.0 / 3.0);
  EXPECT_EQ(s.rating_distribution, (std::array<int32_t, 5>{0, 0, 0, 1, 2}));
  const auto none = repo_.summary(base::Uuid::new_v4());
  EXPECT_EQ(none.total_reviews, 0);
  EXPECT_EQ(none.average_rating, 0.0);
}

// Both 0 and 6 reach the table's CHECK constraint, which surfaces as a validation error, and no
// row is kept. A valid review starts pending, and its creation and update times are equal because
// the clock is fixed.
TEST_F(ReviewsTest, RatingsOutsideOneToFiveFailOnTheCheck) {
  for (uint8_t bad : {uint8_t{0}, uint8_t{6}}) {
    EXPECT_EQ(error_text([&] { review(bad); }),
              "Validation error: CHECK constraint failed: rating >= 1 AND rating <= 5");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM reviews"), 0);
  const auto r = review(5);
  EXPECT_EQ(r.status, core::ReviewStatus::kPending);
  EXPECT_EQ(r.created_at, r.updated_at);
}

// Marking a review reported raises only its counter and leaves it pending. For an id with no row,
// `mark_helpful`, `mark_reported` and `remove` return without error, while `update` fails with
// "Record not found". The final count shows none of them wrote a row.
TEST_F(ReviewsTest, CountersAndUnknownIds) {
  const auto r = review(3);
  repo_.mark_helpful(r.id);
  repo_.mark_helpful(r.id);
  repo_.mark_reported(r.id);
  const auto after = *repo_.get(r.id);
  EXPECT_EQ(after.helpful_count, 2);
  EXPECT_EQ(after.reported_count, 1);
  EXPECT_EQ(after.status, core::ReviewStatus::kPending);
  const auto unknown = base::Uuid::new_v4();
  repo_.mark_helpful(unknown);
  repo_.mark_reported(unknown);
  repo_.remove(unknown);
  EXPECT_EQ(error_text([&] { repo_.update(unknown, {}); }), "Record not found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM reviews"), 1);
}

// The middle review is the only verified one. Setting `verified_only` to false keeps the two
// unverified reviews (ratings 5 and 2). After the reset, `min_rating` 4 keeps the 5 and the
// verified 4.
TEST_F(ReviewsTest, ListFilters) {
  review(5);
  core::CreateReview in;
  in.product_id = product_;
  in.customer_id = base::Uuid::new_v4();
  in.rating = 4;
  in.verified_purchase = true;
  repo_.create(in);
  review(2);
  core::ReviewFilter f;
  f.verified_only = false;
  EXPECT_EQ(repo_.list(f).size(), 2u);
  f.verified_only.reset();
  f.min_rating = 4;
  EXPECT_EQ(repo_.list(f).size(), 2u);
}

}  // namespace
}  // namespace veltrane::db
