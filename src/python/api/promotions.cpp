/*
 * Exposes promotions and coupons to Python as the PromotionsApi class, all backed by the store's
 * promotions repository. Arguments are converted first: amounts from Python floats to decimals,
 * IDs and timestamps from strings, and currencies through parse_currency_arg. Enums are parsed
 * strictly for creation and leniently for list filters. apply asks the repository to price a
 * subtotal against promotions and coupon codes, and record_usage stores a usage afterwards.
 * validate_coupon makes its own checks in this file on a coupon read by code.
 */
#include "python/api/promotions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "base/uuid.h"
#include "db/repos/promotions.h"
#include "python/binding/errors.h"
#include "python/binding/frame.h"
#include "python/records/promotions.h"
#include "python/records/sales.h"
#include "python/values/amount.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Shared by list and get_active, so both convert their results the same way.
std::vector<Promotion> promotions_to_py(std::vector<core::Promotion> promotions) {
  return each_to_py<Promotion>(std::move(promotions), &promotion_to_py);
}

// An empty optional stays empty, and a found promotion is moved into the converter.
std::optional<Promotion> optional_promotion(std::optional<core::Promotion> promotion) {
  if (!promotion) return std::nullopt;
  return promotion_to_py(std::move(*promotion));
}

std::optional<Coupon> optional_coupon(std::optional<core::Coupon> coupon) {
  if (!coupon) return std::nullopt;
  return coupon_to_py(std::move(*coupon));
}

// The lenient status filter of listing: an unrecognised text selects draft.
core::PromotionStatus promotion_status_filter(const std::string& text) {
  // Only the input is lowered, so "PAUSED" is compared as "paused" against each enum_text. kDraft
  // is not in the loop, so "draft" and any misspelling both end at the fallback below.
  const std::string lower = base::to_lower(text);
  for (auto status : {core::PromotionStatus::kScheduled, core::PromotionStatus::kActive,
                      core::PromotionStatus::kPaused, core::PromotionStatus::kExpired,
                      core::PromotionStatus::kExhausted, core::PromotionStatus::kArchived}) {
    if (lower == core::enum_text(status)) return status;
  }
  return core::PromotionStatus::kDraft;
}

// The lenient coupon status filter: an unrecognised text, "active" included, selects active.
core::CouponStatus coupon_status_filter(const std::string& text) {
  // The input is lowered first, so "Expired" is compared as "expired". kActive is reached only
  // through the fallback.
  const std::string lower = base::to_lower(text);
  for (auto status : {core::CouponStatus::kDisabled, core::CouponStatus::kExhausted,
                      core::CouponStatus::kExpired}) {
    if (lower == core::enum_text(status)) return status;
  }
  return core::CouponStatus::kActive;
}

Promotion create(const PromotionsApi& api, std::string name,
                 std::optional<std::string> promotion_type, std::optional<std::string> trigger,
                 std::optional<std::string> target, std::optional<std::string> stacking,
                 std::optional<Amount> percentage_off, std::optional<Amount> fixed_amount_off,
                 std::optional<Amount> max_discount_amount,
                 std::optional<std::int32_t> buy_quantity, std::optional<std::int32_t> get_quantity,
                 std::optional<std::string> starts_at, std::optional<std::string> ends_at,
                 std::optional<std::int32_t> total_usage_limit,
                 std::optional<std::int32_t> per_customer_limit,
                 std::optional<std::string> currency, std::optional<std::int32_t> priority) {
  core::CreatePromotion input;
  // Amounts are converted first, each with its own argument name, and absent amounts stay empty.
  input.percentage_off = opt_decimal_from_py_float(percentage_off, "percentage_off");
  input.fixed_amount_off = opt_decimal_from_py_float(fixed_amount_off, "fixed_amount_off");
  input.max_discount_amount = opt_decimal_from_py_float(max_discount_amount, "max_discount_amount");
  if (promotion_type) {
    // Unlike the list filters, these enum parses are strict. For promotion_type, the parser also
    // receives "bogo" paired with kBuyXGetY.
    input.promotion_type = parse_strict_enum_arg<core::PromotionType>(
        *promotion_type, "promotion_type", "bogo", core::PromotionType::kBuyXGetY);
  }
  if (trigger) input.trigger = parse_strict_enum_arg<core::PromotionTrigger>(*trigger, "trigger");
  if (target) input.target = parse_strict_enum_arg<core::PromotionTarget>(*target, "target");
  if (stacking) {
    input.stacking = parse_strict_enum_arg<core::StackingBehavior>(*stacking, "stacking");
  }
  input.starts_at = parse_optional_timestamp_arg(starts_at, "starts_at");
  input.ends_at = parse_optional_timestamp_arg(ends_at, "ends_at");
  // currency is parsed only when given. Otherwise the field keeps the default of CreatePromotion.
  if (currency) input.currency = parse_currency_arg(*currency);
  input.name = std::move(name);
  // Quantities, limits and priority are copied without range checks here, unlike limit and offset
  // in list.
  input.buy_quantity = buy_quantity;
  input.get_quantity = get_quantity;
  input.total_usage_limit = total_usage_limit;
  input.per_customer_limit = per_customer_limit;
  input.priority = priority;
  return promotion_to_py(api.store().backend().promotions().create(std::move(input)));
}

std::optional<Promotion> get(const PromotionsApi& api, std::string id) {
  // An unknown ID yields an empty optional rather than an error.
  return optional_promotion(
      api.store().backend().promotions().get(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

std::optional<Promotion> get_by_code(const PromotionsApi& api, std::string code) {
  // The code is passed as given, with no case folding here, unlike the status filters.
  return optional_promotion(api.store().backend().promotions().get_by_code(code));
}

std::vector<Promotion> list(const PromotionsApi& api, std::optional<std::string> status,
                            std::optional<std::string> promotion_type,
                            std::optional<bool> is_active, std::optional<std::int32_t> limit,
                            std::optional<std::int32_t> offset) {
  core::PromotionFilter filter;
  // status uses the lenient filter above, so a typo such as "actve" lists drafts instead of
  // failing. promotion_type goes through parse_promotion_type instead.
  if (status) filter.status = promotion_status_filter(*status);
  if (promotion_type) filter.promotion_type = parse_promotion_type(*promotion_type);
  filter.is_active = is_active;
  // limit and offset arrive as int32 and go through non_negative_arg before reaching the filter.
  filter.limit = non_negative_arg(limit, "limit");
  filter.offset = non_negative_arg(offset, "offset");
  return promotions_to_py(api.store().backend().promotions().list(filter));
}

Promotion activate(const PromotionsApi& api, std::string id) {
  return promotion_to_py(
      api.store().backend().promotions().activate(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

Promotion deactivate(const PromotionsApi& api, std::string id) {
  return promotion_to_py(
      api.store().backend().promotions().deactivate(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

void delete_promotion(const PromotionsApi& api, std::string id) {
  // Named delete_promotion because delete is a C++ keyword, and Python sees it as delete.
  api.store().backend().promotions().delete_promotion(parse_uuid_arg(id, "", UuidFault::kOmitted));
}

std::vector<Promotion> get_active(const PromotionsApi& api) {
  core::PromotionFilter filter;
  // Only is_active is set, so no status, type, limit or offset narrows the result.
  filter.is_active = true;
  return promotions_to_py(api.store().backend().promotions().list(filter));
}

ApplyPromotionsResult apply(const PromotionsApi& api, Amount subtotal,
                            std::optional<std::vector<std::string>> coupon_codes,
                            std::optional<Amount> shipping_amount,
                            std::optional<std::string> currency) {
  core::ApplyPromotionsRequest request;
  // shipping_amount is converted before subtotal, so when both are bad the shipping error is the
  // one reported.
  if (shipping_amount)
    request.shipping_amount = decimal_from_py_float(*shipping_amount, "shipping_amount");
  request.subtotal = decimal_from_py_float(subtotal, "subtotal");
  if (currency) request.currency = parse_currency_arg(*currency);
  // coupon_codes are passed unparsed, and the repository decides how each code matches a coupon.
  if (coupon_codes) request.coupon_codes = std::move(*coupon_codes);
  return apply_promotions_result_to_py(
      api.store().backend().promotions().apply_promotions(std::move(request)));
}

Coupon create_coupon(const PromotionsApi& api, std::string promotion_id, std::string code,
                     std::optional<std::int32_t> usage_limit,
                     std::optional<std::int32_t> per_customer_limit,
                     std::optional<std::string> starts_at, std::optional<std::string> ends_at) {
  core::CreateCoupon input;
  // The promotion ID is parsed before the dates. The code and the limits are copied unchecked.
  input.promotion_id = parse_uuid_arg(promotion_id, "promotion", UuidFault::kOmitted);
  input.starts_at = parse_optional_timestamp_arg(starts_at, "starts_at");
  input.ends_at = parse_optional_timestamp_arg(ends_at, "ends_at");
  input.code = std::move(code);
  input.usage_limit = usage_limit;
  input.per_customer_limit = per_customer_limit;
  return coupon_to_py(api.store().backend().promotions().create_coupon(std::move(input)));
}

std::optional<Coupon> get_coupon(const PromotionsApi& api, std::string id) {
  return optional_coupon(
      api.store().backend().promotions().get_coupon(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

std::optional<Coupon> get_coupon_by_code(const PromotionsApi& api, std::string code) {
  // Same lookup that validate_coupon uses, but without its usability checks.
  return optional_coupon(api.store().backend().promotions().get_coupon_by_code(code));
}

std::vector<Coupon> list_coupons(const PromotionsApi& api, std::optional<std::string> promotion_id,
                                 std::optional<std::string> status,
                                 std::optional<std::int32_t> limit,
                                 std::optional<std::int32_t> offset) {
  core::CouponFilter filter;
  // None leaves promotion_id unset. status goes through the lenient filter, so "Active", "active"
  // and a typo all filter to kActive.
  filter.promotion_id = parse_optional_uuid_arg(promotion_id, "promotion");
  if (status) filter.status = coupon_status_filter(*status);
  filter.limit = non_negative_arg(limit, "limit");
  filter.offset = non_negative_arg(offset, "offset");
  return each_to_py<Coupon>(api.store().backend().promotions().list_coupons(filter), &coupon_to_py);
}

// Usable now: active, below its usage limit and inside its own dates. The promotion behind it is
// not consulted.
std::optional<Coupon> validate_coupon(const PromotionsApi& api, std::string code) {
  // Each check returns None on failure, so to Python a coupon that exists but is unusable looks
  // the same as an unknown code.
  auto coupon = api.store().backend().promotions().get_coupon_by_code(code);
  if (!coupon || coupon->status != core::CouponStatus::kActive) return std::nullopt;
  // A reached limit rejects. With usage_limit 5 and usage_count 5, 5 >= 5 and None is returned,
  // while a count of 4 passes. An unset limit skips this check.
  if (coupon->usage_limit && coupon->usage_count >= *coupon->usage_limit) return std::nullopt;
  // The clock is read once, so both date checks use the same instant.
  const base::Timestamp now = base::default_clock().now();
  // Both comparisons are strict, so a coupon starting or ending exactly at now still passes. An
  // unset date skips its check.
  if (coupon->starts_at && *coupon->starts_at > now) return std::nullopt;
  if (coupon->ends_at && *coupon->ends_at < now) return std::nullopt;
  return coupon_to_py(std::move(*coupon));
}

PromotionUsage record_usage(const PromotionsApi& api, std::string promotion_id,
                            Amount discount_amount, std::string currency,
                            std::optional<std::string> coupon_id,
                            std::optional<std::string> customer_id,
                            std::optional<std::string> order_id,
                            std::optional<std::string> cart_id) {
  core::RecordPromotionUsage input;
  // IDs are parsed in field order, then the amount, then the currency, so the first bad one in
  // that order is reported.
  input.promotion_id = parse_uuid_arg(promotion_id, "promotion", UuidFault::kOmitted);
  input.coupon_id = parse_optional_uuid_arg(coupon_id, "coupon");
  input.customer_id = parse_optional_uuid_arg(customer_id, "customer");
  input.order_id = parse_optional_uuid_arg(order_id, "order");
  input.cart_id = parse_optional_uuid_arg(cart_id, "cart");
  input.discount_amount = decimal_from_py_float(discount_amount, "discount_amount");
  // Here currency is required, and it is validated through parse_currency_arg but stored as its
  // text form.
  input.currency = parse_currency_arg(currency).text();
  return promotion_usage_to_py(api.store().backend().promotions().record_usage(input));
}

// get and get_by_code share the label "get promotion", just as get_coupon and get_coupon_by_code
// share "get coupon".
constexpr MethodDef kPromotionsMethods[] = {
    api_method<&create,
               "create($self, name, promotion_type=None, trigger=None, target=None, "
               "stacking=None, percentage_off=None, fixed_amount_off=None, "
               "max_discount_amount=None, buy_quantity=None, get_quantity=None, starts_at=None, "
               "ends_at=None, total_usage_limit=None, per_customer_limit=None, currency=None, "
               "priority=None)\n--\n\n"
               "Create a new promotion.",
               "create promotion">(),
    api_method<&get, "get($self, id)\n--\n\nGet a promotion by ID.", "get promotion">(),
    api_method<&get_by_code,
               "get_by_code($self, code)\n--\n\nGet a promotion by its internal code.",
               "get promotion">(),
    api_method<&list,
               "list($self, status=None, promotion_type=None, is_active=None, limit=None, "
               "offset=None)\n--\n\n"
               "List promotions with optional filtering.",
               "list promotions">(),
    api_method<&activate, "activate($self, id)\n--\n\nActivate a promotion.",
               "activate promotion">(),
    api_method<&deactivate, "deactivate($self, id)\n--\n\nDeactivate (pause) a promotion.",
               "deactivate promotion">(),
    api_method<&delete_promotion, "delete($self, id)\n--\n\nDelete a promotion.",
               "delete promotion">(),
    api_method<&get_active, "get_active($self)\n--\n\nGet all active promotions.",
               "get active promotions">(),
    api_method<&apply,
               "apply($self, subtotal, coupon_codes=None, shipping_amount=None, "
               "currency=None)\n--\n\n"
               "Apply promotions to a subtotal (returns the discounts; changes no cart or order).",
               "apply promotions">(),
    api_method<&create_coupon,
               "create_coupon($self, promotion_id, code, usage_limit=None, "
               "per_customer_limit=None, starts_at=None, ends_at=None)\n--\n\n"
               "Create a coupon code for a promotion.",
               "create coupon">(),
    api_method<&get_coupon, "get_coupon($self, id)\n--\n\nGet a coupon by ID.", "get coupon">(),
    api_method<&get_coupon_by_code,
               "get_coupon_by_code($self, code)\n--\n\nGet a coupon by its code.", "get coupon">(),
    api_method<&list_coupons,
               "list_coupons($self, promotion_id=None, status=None, limit=None, "
               "offset=None)\n--\n\n"
               "List coupons with optional filtering.",
               "list coupons">(),
    api_method<&validate_coupon, "validate_coupon($self, code)\n--\n\nValidate a coupon code.",
               "validate coupon">(),
    api_method<&record_usage,
               "record_usage($self, promotion_id, discount_amount, currency, coupon_id=None, "
               "customer_id=None, order_id=None, cart_id=None)\n--\n\n"
               "Record promotion usage (after order completion).",
               "record usage">(),
};

}  // namespace

// The Python class takes the C++ type's name, PromotionsApi, and the table above supplies all its
// methods.
constinit ClassDef PromotionsApi::py_class = module_made_class<PromotionsApi>(
    "PromotionsApi", "Promotions API for managing discounts and coupon codes", kPromotionsMethods);

}  // namespace veltrane::python
