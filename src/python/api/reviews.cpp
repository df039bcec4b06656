/*
 * Binds product-review operations to Python as methods of the Reviews class. Each function parses
 * its string and integer arguments into core review types and gets the backend through checked(),
 * which requires the reviews feature. It then calls the reviews repository and converts the result
 * into a Python record. create is the exception: it passes the backend to the embedded facade
 * without that check. Ratings arrive as 32-bit integers and are narrowed to a byte after range
 * checks.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/reviews.h"
#include "embedded/facade/engagement.h"
#include "python/api/engagement.h"
#include "python/binding/frame.h"
#include "python/records/engagement.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Feature flag probed by is_supported and demanded by checked().
constexpr auto kFeature = db::Feature::kReviews;

// Parses a review id with an empty label; shared by every call that takes a review id.
base::Uuid review_id(const std::string& text) {
  return parse_uuid_arg(text, "", UuidFault::kOmitted);
}

core::ReviewStatus review_status(const std::string& text) {
  return enum_arg_or<core::ReviewStatus>(text, "Invalid review status");
}

// Returns the backend only after require() succeeds, so each repository call below follows the
// feature check. Callers parse their ids first, so a malformed id is reported before a missing
// feature.
const db::DatabaseBackend& checked(const Reviews& api) {
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return backend;
}

bool is_supported(const Reviews& api) {
  return api.store().backend().supports(kFeature);
}

// Ratings that fit the stored byte reach the table, whose CHECK rule keeps them within 1 to 5.
Review create(const Reviews& api, std::string product_id, std::string customer_id,
              std::uint32_t rating, std::optional<std::string> title,
              std::optional<std::string> body, bool verified_purchase) {
  core::CreateReview input;
  input.product_id = parse_uuid_arg(product_id, "product", UuidFault::kOmitted);
  input.customer_id = parse_uuid_arg(customer_id, "customer", UuidFault::kOmitted);
  // Only values above 255 are refused here, because the cast below would otherwise wrap. For
  // example, 261 would become 5 and pass as a valid rating.
  if (rating > 255) throw ArgumentError("rating must be between 1 and 5");
  input.rating = static_cast<std::uint8_t>(rating);
  input.title = std::move(title);
  input.body = std::move(body);
  input.verified_purchase = verified_purchase;
  return review_to_py(embedded::reviews_create(api.store().backend(), input));
}

std::optional<Review> get(const Reviews& api, std::string id) {
  const base::Uuid key = review_id(id);
  return optional_to_py<Review>(checked(api).reviews().get(key), &review_to_py);
}

Review update(const Reviews& api, std::string id, std::optional<std::uint32_t> rating,
              std::optional<std::string> title, std::optional<std::string> body,
              std::optional<std::string> status) {
  const base::Uuid key = review_id(id);
  core::UpdateReview change;
  if (rating) {
    // Unlike create, update enforces the full 1 to 5 range before narrowing, so 0 or 6 never reach
    // the repository.
    if (*rating < 1 || *rating > 5) throw ArgumentError("rating must be between 1 and 5");
    change.rating = static_cast<std::uint8_t>(*rating);
  }
  if (status) change.status = review_status(*status);
  // title and body are assigned only when given, so an omitted one leaves the change's field at
  // its default.
  if (title) change.title = std::move(title);
  if (body) change.body = std::move(body);
  return review_to_py(checked(api).reviews().update(key, change));
}

std::vector<Review> list(const Reviews& api, std::optional<std::string> product_id,
                         std::optional<std::string> customer_id, std::optional<std::string> status,
                         std::optional<std::uint32_t> min_rating, std::optional<bool> verified_only,
                         std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset) {
  core::ReviewFilter filter;
  // Unlike get, these filter ids are parsed with their own labels, product and customer.
  if (product_id) filter.product_id = parse_uuid_arg(*product_id, "product", UuidFault::kOmitted);
  if (customer_id)
    filter.customer_id = parse_uuid_arg(*customer_id, "customer", UuidFault::kOmitted);
  if (status) filter.status = review_status(*status);
  if (min_rating) {
    // Refuses values that would wrap in the byte cast. Any value up to 255 is kept as given,
    // including 0.
    if (*min_rating > 255) throw ArgumentError("min_rating out of range");
    filter.min_rating = static_cast<std::uint8_t>(*min_rating);
  }
  // verified_only, limit and offset pass through unchanged, None included.
  filter.verified_only = verified_only;
  filter.limit = limit;
  filter.offset = offset;
  return each_to_py<Review>(checked(api).reviews().list(filter), &review_to_py);
}

void delete_review(const Reviews& api, std::string id) {
  const base::Uuid key = review_id(id);
  checked(api).reviews().remove(key);
}

ReviewSummary get_summary(const Reviews& api, std::string product_id) {
  const base::Uuid key = parse_uuid_arg(product_id, "product", UuidFault::kOmitted);
  // The summary takes a product id, not a review id, hence the product label.
  return review_summary_to_py(checked(api).reviews().summary(key));
}

void mark_helpful(const Reviews& api, std::string id) {
  const base::Uuid key = review_id(id);
  // Returns nothing to Python; the counter change happens in the repository.
  checked(api).reviews().mark_helpful(key);
}

void mark_reported(const Reviews& api, std::string id) {
  const base::Uuid key = review_id(id);
  checked(api).reviews().mark_reported(key);
}

constexpr MethodDef kReviewsMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the reviews backend is available on this engine build.">(),
    api_method<&create,
               "create($self, product_id, customer_id, rating, title=None, body=None, "
               "verified_purchase=False)\n--\n\n"
               "Create a product review. `rating` is a star rating 1\u20135.",
               "create review">(),
    api_method<&get, "get($self, id)\n--\n\nGet a review by ID.", "get review">(),
    api_method<&update,
               "update($self, id, rating=None, title=None, body=None, status=None)\n--\n\n"
               "Update a review's rating, title, body, and/or moderation status\n"
               "(pending, approved, rejected, flagged).",
               "update review">(),
    api_method<&list,
               "list($self, product_id=None, customer_id=None, status=None, min_rating=None, "
               "verified_only=None, limit=None, offset=None)\n--\n\n"
               "List reviews, optionally filtered.",
               "list reviews">(),
    api_method<&delete_review, "delete($self, id)\n--\n\nDelete a review.", "delete review">(),
    api_method<&get_summary,
               "get_summary($self, product_id)\n--\n\n"
               "Aggregate rating summary for a product (average, total, star distribution).",
               "get review summary">(),
    api_method<&mark_helpful,
               "mark_helpful($self, id)\n--\n\nIncrement the helpful counter on a review.",
               "mark review helpful">(),
    api_method<&mark_reported,
               "mark_reported($self, id)\n--\n\nIncrement the reported counter on a review.",
               "mark review reported">(),
};

}  // namespace

// Registered with an empty class docstring, unlike the revenue-recognition and
// search-configuration classes.
constinit ClassDef Reviews::py_class = module_made_class<Reviews>("Reviews", "", kReviewsMethods);

}  // namespace veltrane::python
