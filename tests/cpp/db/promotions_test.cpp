/*
 * Tests the promotion repository and the cart coupon path that uses it. Creation generates a code,
 * stores the promotion and its conditions together, and stores JSON list columns. Stored enum
 * spellings and JSON tiers are read leniently, within limits. Listing filters, escapes search text
 * and carries each promotion's own conditions. Coupon codes are upper-cased, and apply_promotions
 * stacks, rounds and rejects discounts. Usage recording enforces total and per-customer limits.
 * The cart fixture applies coupons to carts and checks the discount amount stored on the cart row.
 */
#include "db/repos/promotions.h"


#include "base/json_reader.h"
#include "db/repos/carts.h"
#include "db/repos/customers.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::PromotionType;

class PromotionTest : public StoreTest {
 protected:
  PromotionRepository repo_{db_.pool_handle(), clock_};

  // Percentage-off unless another type is given; only the name and type are set.
  static core::CreatePromotion input(std::string name, PromotionType type = PromotionType::kPercentageOff) {
    core::CreatePromotion in;
    in.name = std::move(name);
    in.promotion_type = type;
    return in;
  }
  // An active automatic promotion that started long ago (the active filter uses the database
  // clock, so the fixture's fixed clock must not decide it).
  core::Promotion active(core::CreatePromotion in) {
    // The promotion is created, then activated, and activate's result is returned.
    in.starts_at = ts("2000-01-01T00:00:00Z");
    auto p = repo_.create(std::move(in));
    return repo_.activate(p.id);
  }
  // An active percentage-off promotion; a lower priority number comes first in the evaluation
  // tests.
  core::Promotion percent(const char* name, const char* rate, int32_t priority = 0) {
    auto in = input(name);
    in.percentage_off = dec(rate);
    in.priority = priority;
    return active(std::move(in));
  }
  core::ApplyPromotionsResult apply(const char* subtotal, const char* shipping = "0",
                                    std::vector<std::string> codes = {}) {
    core::ApplyPromotionsRequest r;
    r.subtotal = dec(subtotal);
    r.shipping_amount = dec(shipping);
    r.coupon_codes = std::move(codes);
    return repo_.apply_promotions(std::move(r));
  }
  // Each call makes a customer with a fresh email taken from the customers_ counter, so the emails
  // never repeat within a test.
  base::Uuid customer() {
    CustomerRepository customers(db_.pool_handle(), clock_);
    core::CreateCustomer c;
    c.email = "c" + std::to_string(++customers_) + "@example.com";
    c.first_name = "A";
    c.last_name = "B";
    return customers.create(c).id;
  }
  // A usage worth 5.00 USD with no customer attached.
  core::RecordPromotionUsage use(const base::Uuid& promotion) {
    core::RecordPromotionUsage u;
    u.promotion_id = promotion;
    u.discount_amount = dec("5.00");
    u.currency = "USD";
    return u;
  }
  int customers_ = 0;
};

TEST_F(PromotionTest, CreateStoresDefaultsAndConditions) {
  auto in = input("Spring");
  in.conditions = std::vector<core::CreatePromotionCondition>{
      {core::ConditionType::kMinimumSubtotal, core::ConditionOperator::kGreaterThan, "50", true},
      {core::ConditionType::kFirstOrder, core::ConditionOperator::kEquals, "", false}};
  auto p = repo_.create(in);
  // The generated code has the form PROMO-, then 1 to 6 digits, a hyphen and 4 digits. starts_at
  // defaults to the clock's now.
  EXPECT_TRUE(matches_form(p.code, R"(PROMO-\d{1,6}-\d{4})")) << p.code;
  EXPECT_EQ(p.status, core::PromotionStatus::kDraft);
  EXPECT_EQ(p.usage_count, 0);
  EXPECT_EQ(p.starts_at, clock_.now());
  EXPECT_EQ(p.created_at, p.updated_at);
  ASSERT_EQ(p.conditions.size(), 2u);
  EXPECT_FALSE(p.conditions[1].is_required);
  // The SKU and customer lists are stored as '[]', while tiers and bundle ids stay NULL, which the
  // text helper shows as '<null>'.
  EXPECT_EQ(text("SELECT applicable_skus || eligible_customer_ids FROM promotions"), "[][]");
  EXPECT_EQ(text("SELECT tiers FROM promotions"), "<null>");
  EXPECT_EQ(text("SELECT bundle_product_ids FROM promotions"), "<null>");
  EXPECT_EQ(count("SELECT COUNT(*) FROM promotion_conditions WHERE is_required = 0"), 1);
}

TEST_F(PromotionTest, CreateIsAllOrNothing) {
  auto in = input("Dup");
  in.code = "SAME";
  repo_.create(in);
  // A repeated code surfaces the store's UNIQUE failure inside the message.
  EXPECT_EQ(error_text([&] { repo_.create(in); }),
            "Database error: Insert error: UNIQUE constraint failed: promotions.code");
  // A condition that cannot be stored leaves no promotion behind.
  exec("CREATE TRIGGER no_rows BEFORE INSERT ON promotion_conditions BEGIN "
       "SELECT RAISE(ABORT, 'refused'); END");
  auto with_condition = input("Broken");
  with_condition.conditions = std::vector<core::CreatePromotionCondition>{
      {core::ConditionType::kFirstOrder, core::ConditionOperator::kEquals, "", true}};
  // The trigger makes every condition insert fail. The promotion row written first is rolled back
  // with it, so only the earlier 'Dup' remains.
  EXPECT_EQ(error_text([&] { repo_.create(with_condition); }),
            "Database error: Insert condition error: refused");
  EXPECT_EQ(count("SELECT COUNT(*) FROM promotions"), 1);
}

TEST_F(PromotionTest, TiersRoundTripAndStoredForms) {
  auto in = input("Tiers", PromotionType::kTieredDiscount);
  in.tiers = std::vector<core::DiscountTier>{{dec("100"), std::nullopt, dec("0.1"), std::nullopt}};
  auto p = repo_.create(in);
  // Tier decimals are stored as JSON strings and missing bounds as null.
  EXPECT_EQ(text("SELECT tiers FROM promotions"),
            R"([{"min_value":"100","max_value":null,"percentage_off":"0.1","fixed_amount_off":null}])");
  struct Case {
    const char* stored;
    std::size_t tiers;
  } cases[] = {{"[]", 0}, {R"([[50, null, null, 5]])", 1}, {R"([{"min_value":1.5,"x":1}])", 1}};
  for (const auto& c : cases) {
    auto conn = get_pooled_connection(db_);
    // A bound parameter carries the JSON, so its quotes need no SQL escaping.
    execute(*conn, "UPDATE promotions SET tiers = ?1", {text_param(c.stored)});
    auto read = repo_.get(p.id);
    ASSERT_TRUE(read->tiers) << c.stored;
    EXPECT_EQ(read->tiers->size(), c.tiers) << c.stored;
  }
  EXPECT_EQ(repo_.get(p.id)->tiers->at(0).min_value.to_string(), "1.5");
  exec("UPDATE promotions SET tiers = ''");
  // An empty string reads as no tiers. An object without min_value fails, with the message quoting
  // the stored text.
  EXPECT_FALSE(repo_.get(p.id)->tiers);
  exec(R"(UPDATE promotions SET tiers = '[{"percentage_off":"0.1"}]')");
  EXPECT_EQ(error_text([&] { repo_.get(p.id); }).rfind(
                "Database error: Conversion error from type Text at index: 0, Invalid JSON for "
                "promotion.tiers: '[{\"percentage_off\":\"0.1\"}]...' - ",
                0),
            0u);
}

TEST_F(PromotionTest, StoredSpellings) {
  auto p = repo_.create(input("Read"));
  // Status matches regardless of case, and the promotion type accepts the 'PercentageOff'
  // spelling. A leading space in the status is rejected.
  exec("UPDATE promotions SET status = 'ACTIVE', promotion_type = 'PercentageOff'");
  EXPECT_EQ(repo_.get(p.id)->status, core::PromotionStatus::kActive);
  exec("UPDATE promotions SET status = ' active'");
  EXPECT_EQ(error_text([&] { repo_.get(p.id); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::promotion::PromotionStatus for promotion.status: ' active' - "
            "Matching variant not found");
  // 3000000000 is beyond the int32 range of 2147483647, so reading the promotion fails.
  exec("UPDATE promotions SET status = 'active', usage_count = 3000000000");
  EXPECT_NE(error_text([&] { repo_.get(p.id); }), "");

  auto c = repo_.create_coupon({p.id, "save20"});
  exec("UPDATE promotions SET usage_count = 0");
  // Coupon status, unlike promotion status, is trimmed and read regardless of case. An unknown
  // word fails with its own message.
  exec("UPDATE coupon_codes SET status = ' Disabled '");
  EXPECT_EQ(repo_.get_coupon(c.id)->status, core::CouponStatus::kDisabled);
  exec("UPDATE coupon_codes SET status = 'paused'");
  EXPECT_EQ(error_text([&] { repo_.get_coupon(c.id); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::promotion::CouponStatus for coupon_code.status: 'paused' - "
            "Unknown coupon status: paused");
}

TEST_F(PromotionTest, ListFiltersOrdersAndEscapesSearch) {
  auto a = percent("Fifty 50% off", "0.5", 1);
  auto b = percent("Save 500", "0.1", 0);
  auto future = input("Later");
  future.starts_at = ts("2999-01-01T00:00:00Z");
  // 'Later' is active but starts in 2999, so it is outside the is_active filter below.
  repo_.activate(repo_.create(future).id);
  core::PromotionFilter f;
  auto all = repo_.list(f);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, b.id);
  f.is_active = true;
  // is_active true keeps the two already started. is_active false does not filter at all and
  // returns all three.
  EXPECT_EQ(repo_.list(f).size(), 2u);
  f.is_active = false;
  EXPECT_EQ(repo_.list(f).size(), 3u);
  core::PromotionFilter search;
  // '%' is escaped, so '50%' matches 'Fifty 50% off' but not 'Save 500'.
  search.search = "50%";
  auto found = repo_.list(search);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, a.id);
}

TEST_F(PromotionTest, ListCarriesEachPromotionsOwnConditionsAcrossChunks) {
  // The rows are written straight into the store: 800 promotions, each with one condition whose
  // value is its code. This lets the test check that no condition lands on the wrong promotion.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 800) "
       "INSERT INTO promotions (id, code, name) SELECT printf('00000000-0000-4000-8000-%012d', i), "
       "'P' || i, 'N' || i FROM n");
  exec("INSERT INTO promotion_conditions (id, promotion_id, condition_type, value) "
       "SELECT printf('10000000-0000-4000-8000-%012d', rowid), id, 'first_order', code FROM "
       "promotions");
  core::PromotionFilter f;
  f.limit = 700;
  auto list = repo_.list(f);
  ASSERT_EQ(list.size(), 700u);
  for (const auto& p : list) {
    ASSERT_EQ(p.conditions.size(), 1u);
    EXPECT_EQ(p.conditions[0].value, p.code);
  }
  // A limit of 5000 returns all 800, and the default limit gives 500.
  f.limit = 5000;
  EXPECT_EQ(repo_.list(f).size(), 800u);
  EXPECT_EQ(repo_.list({}).size(), 500u);
}

TEST_F(PromotionTest, UpdateKeepsAbsentFieldsAndReportsMissingRows) {
  auto p = repo_.create(input("Keep"));
  core::UpdatePromotion none;
  // An empty update changes nothing, so the name survives.
  EXPECT_EQ(repo_.update(p.id, none).name, "Keep");
  EXPECT_EQ(error_text([&] { repo_.activate(base::Uuid::new_v4()); }), "Record not found");
  // Deleting an unknown id does not throw. Deleting a promotion also removes its coupons.
  repo_.delete_promotion(base::Uuid::new_v4());
  repo_.create_coupon({p.id, "GONE"});
  repo_.delete_promotion(p.id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM coupon_codes"), 0);
}

TEST_F(PromotionTest, CouponsAreUpperCased) {
  auto p = repo_.create(input("Coupons"));
  auto c = repo_.create_coupon({p.id, "save20"});
  // Codes are upper-cased with full case mapping, so 'ß' becomes 'SS'. Lookup upper-cases but does
  // not trim, so a trailing space misses.
  EXPECT_EQ(c.code, "SAVE20");
  EXPECT_EQ(repo_.create_coupon({p.id, "straße"}).code, "STRASSE");
  EXPECT_EQ(repo_.get_coupon_by_code("Save20")->id, c.id);
  EXPECT_FALSE(repo_.get_coupon_by_code("SAVE20 "));
  // Uniqueness applies after upper-casing, so 'Save20' collides with 'SAVE20'.
  EXPECT_EQ(error_text([&] { repo_.create_coupon({p.id, "Save20"}); }),
            "Database error: Insert error: UNIQUE constraint failed: coupon_codes.code");
  EXPECT_EQ(error_text([&] { repo_.create_coupon({base::Uuid::new_v4(), "X"}); }),
            "Database error: Insert error: FOREIGN KEY constraint failed");
  core::CouponFilter f;
  // The code filter matches part of a code regardless of case. '_' is matched literally and hits
  // neither SAVE20 nor STRASSE.
  f.code = "ave2";
  ASSERT_EQ(repo_.list_coupons(f).size(), 1u);
  f.code = "_";
  EXPECT_EQ(repo_.list_coupons(f).size(), 0u);
}

TEST_F(PromotionTest, EvaluationStacksAndRounds) {
  percent("first half", "0.5", 0);
  percent("second half", "0.5", 1);
  // The second 50% applies to what the first left. 100 − 50 = 50, and 50 − 25 = 25, so the
  // discount is 75.00. The 10 of shipping is added after the discount: 25 + 10 = 35.00.
  auto r = apply("100", "10");
  ASSERT_EQ(r.applied_promotions.size(), 2u);
  EXPECT_EQ(r.total_discount.to_string(), "75.00");
  EXPECT_EQ(r.discounted_subtotal.to_string(), "25.00");
  EXPECT_EQ(r.grand_total.to_string(), "35.00");
  EXPECT_EQ(r.applied_promotions[0].display_label, "50% off");
}

TEST_F(PromotionTest, EvaluationExclusivesAndCoupons) {
  // Exclusive fixed-amount promotions, distinguished only by priority.
  auto excl = [&](const char* name, int32_t priority) {
    auto in = input(name, PromotionType::kFixedAmountOff);
    in.fixed_amount_off = dec("1");
    in.stacking = core::StackingBehavior::kExclusive;
    in.priority = priority;
    return active(std::move(in));
  };
  auto a = excl("A", 0);
  auto b = excl("B", 1);
  auto c = percent("C", "0.1", 2);
  auto both = input("Both", PromotionType::kFixedAmountOff);
  both.fixed_amount_off = dec("2");
  both.trigger = core::PromotionTrigger::kBoth;
  both.priority = 3;
  auto both_p = active(both);
  repo_.create_coupon({both_p.id, "TWICE"});
  // Of the two exclusives, A (priority 0) is applied and B is rejected, while the ordinary C still
  // stacks. 'Both' is also reached through its coupon. The last applied entry keeps the coupon as
  // the caller spelled it ('twice'). The unknown 'nope' is rejected with no promotion id.
  auto r = apply("100", "0", {"nope", "twice"});
  ASSERT_EQ(r.applied_promotions.size(), 4u);
  EXPECT_EQ(r.applied_promotions[0].promotion_id, a.id);
  EXPECT_EQ(r.applied_promotions[1].promotion_id, c.id);
  EXPECT_EQ(r.applied_promotions[3].coupon_code, "twice");
  ASSERT_EQ(r.rejected_promotions.size(), 2u);
  EXPECT_EQ(r.rejected_promotions[0].reason, "Invalid coupon code");
  EXPECT_EQ(r.rejected_promotions[0].coupon_code, "nope");
  EXPECT_FALSE(r.rejected_promotions[0].promotion_id);
  EXPECT_EQ(r.rejected_promotions[1].reason, "Cannot combine with other promotions");
  EXPECT_EQ(r.rejected_promotions[1].promotion_id, b.id);
}

TEST_F(PromotionTest, UsageLimitsHold) {
  auto in = input("Limited");
  in.total_usage_limit = 1;
  auto limited = repo_.create(in);
  repo_.record_usage(use(limited.id));
  // The second use is refused once the total limit of 1 is reached, and it adds no usage row.
  EXPECT_EQ(error_text([&] { repo_.record_usage(use(limited.id)); }),
            "Validation error: Promotion not found or usage limit reached");
  EXPECT_EQ(count("SELECT COUNT(*) FROM promotion_usage"), 1);

  auto per = input("Per customer");
  per.per_customer_limit = 2;
  auto p = repo_.create(per);
  const base::Uuid who = customer();
  auto mine = use(p.id);
  mine.customer_id = who;
  repo_.record_usage(mine);
  repo_.record_usage(mine);
  // The third use by the same customer is refused.
  EXPECT_EQ(error_text([&] { repo_.record_usage(mine); }),
            "Validation error: Per-customer promotion usage limit reached");
  // Uses with no customer are not counted against the per-customer limit.
  for (int i = 0; i < 3; ++i) repo_.record_usage(use(p.id));

  auto unknown = use(base::Uuid::new_v4());
  // Without a customer an unknown promotion gets the limit message; with a known customer it gets
  // 'Record not found'.
  EXPECT_EQ(error_text([&] { repo_.record_usage(unknown); }),
            "Validation error: Promotion not found or usage limit reached");
  unknown.customer_id = who;
  EXPECT_EQ(error_text([&] { repo_.record_usage(unknown); }), "Record not found");

  auto stranger = use(p.id);
  stranger.customer_id = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] { repo_.record_usage(stranger); }),
            "Validation error: FOREIGN KEY constraint failed");
  // 2 uses by the customer plus 3 anonymous ones make 5; refused attempts did not raise the count.
  EXPECT_EQ(repo_.get(p.id)->usage_count, 5);
}

TEST_F(PromotionTest, UsageCurrencyIsNormalisedOnce) {
  auto p = repo_.create(input("Money"));
  auto u = use(p.id);
  u.currency = "eur";
  // The lower-case currency is upper-cased in the result and in the stored row. 'EURO' is refused
  // and adds no row.
  EXPECT_EQ(repo_.record_usage(u).currency.text(), "EUR");
  EXPECT_EQ(text("SELECT currency FROM promotion_usage"), "EUR");
  u.currency = "EURO";
  EXPECT_NE(error_text([&] { repo_.record_usage(u); }), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM promotion_usage"), 1);
}

TEST_F(PromotionTest, PerCustomerCountsUseAnIndex) {
  auto conn = get_pooled_connection(db_);
  for (const char* sql :
       {"EXPLAIN QUERY PLAN SELECT COUNT(*) FROM promotion_usage WHERE promotion_id = ?1 AND "
        "customer_id = ?2",
        "EXPLAIN QUERY PLAN SELECT COUNT(*) FROM promotion_usage WHERE coupon_id = ?1 AND "
        "customer_id = ?2"}) {
    auto st = conn->prepare(sql);
    std::string plan;
    while (st.step()) plan += std::string(st.column_text(3)) + "\n";
    EXPECT_NE(plan.find("_customer (") , std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
  }
}

}  // namespace
}  // namespace veltrane::db

namespace veltrane::db {
namespace {

using namespace testing;

// Extends PromotionTest to reuse its helpers and repository against the same store.
class CartCouponTest : public PromotionTest {
 protected:
  CartRepository carts_{db_.pool_handle(), clock_};

  // One line with quantity 1, so the cart subtotal equals the given price.
  core::Cart cart_with_subtotal(const char* price) {
    core::Cart cart = carts_.create({});
    core::AddCartItem line;
    line.sku = "S1";
    line.name = "Thing";
    line.quantity = 1;
    line.unit_price = dec(price);
    carts_.add_item(cart.id, line);
    return cart;
  }
  std::string stored(const core::Cart& cart, const char* column) {
    return text(std::string("SELECT ") + column + " FROM carts WHERE id = '" +
                cart.id.to_string() + "'");
  }
  // The promotion is created but never activated. The cases below still apply it through its
  // coupon.
  void coupon(core::CreatePromotion in, const char* code = "SAVE20") {
    repo_.create_coupon({repo_.create(std::move(in)).id, code});
  }
};

TEST_F(CartCouponTest, StoredAmountsKeepTheirScale) {
  // 25% of 200.00 is 50 and is capped at 30, stored as '30'. Uncapped, 200.00 × 0.25 keeps the
  // combined scale, '50.0000'. 50.00 off a 30.00 subtotal stops at '30.00'. Free shipping and a
  // missing rate store '0'.
  struct Case {
    const char* name;
    PromotionType type;
    std::optional<const char*> percentage, fixed, cap;
    const char* subtotal;
    const char* stored;
  } cases[] = {
      {"capped", PromotionType::kPercentageOff, "0.25", {}, "30", "200.00", "30"},
      {"uncapped", PromotionType::kPercentageOff, "0.25", {}, {}, "200.00", "50.0000"},
      {"fixed beyond subtotal", PromotionType::kFixedAmountOff, {}, "50.00", {}, "30.00", "30.00"},
      {"free shipping", PromotionType::kFreeShipping, {}, {}, {}, "30.00", "0"},
      {"no rate", PromotionType::kPercentageOff, {}, {}, {}, "30.00", "0"},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto in = input(c.name, c.type);
    if (c.percentage) in.percentage_off = dec(*c.percentage);
    if (c.fixed) in.fixed_amount_off = dec(*c.fixed);
    if (c.cap) in.max_discount_amount = dec(*c.cap);
    const std::string code = "CODE" + std::to_string(++n);
    coupon(in, code.c_str());
    core::Cart cart = cart_with_subtotal(c.subtotal);
    auto lower = code;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
    // The code is applied in lower case and still found. The cart stores the code as typed, and
    // the discount description is the promotion's name.
    core::Cart applied = carts_.apply_discount(cart.id, lower);
    EXPECT_EQ(stored(cart, "discount_amount"), c.stored) << c.name;
    EXPECT_EQ(stored(cart, "coupon_code"), lower) << c.name;
    EXPECT_EQ(applied.discount_description, c.name);
  }
}

TEST_F(CartCouponTest, RefusalsWriteNothing) {
  auto in = input("Huge");
  // This rate overflows the decimal math, and the overflow is reported as a validation error. A
  // leading space is not trimmed, so ' HUGE' is an invalid code.
  in.percentage_off = dec("79228162514264337593543950335");
  coupon(in, "HUGE");
  core::Cart cart = cart_with_subtotal("100.00");
  EXPECT_EQ(error_text([&] { carts_.apply_discount(cart.id, "huge"); }),
            "Validation error: Decimal overflow");
  EXPECT_EQ(error_text([&] { carts_.apply_discount(cart.id, " HUGE"); }),
            "Validation error: Invalid coupon code:  HUGE");
  // Neither refusal touched the cart: the discount stays '0' and the coupon stays NULL.
  EXPECT_EQ(stored(cart, "discount_amount"), "0");
  EXPECT_EQ(stored(cart, "coupon_code"), "<null>");
  EXPECT_EQ(error_text([&] { carts_.apply_discount(base::Uuid::new_v4(), "HUGE"); }),
            "Record not found");
  // A coupon whose promotion row is gone.
  exec("PRAGMA foreign_keys = OFF; INSERT INTO coupon_codes (id, promotion_id, code) VALUES "
       "('00000000-0000-4000-8000-00000000000c', '00000000-0000-4000-8000-000000000009', 'ORPHAN'); PRAGMA foreign_keys = ON;");
  // The coupon row points at a promotion that does not exist, because foreign keys were off while
  // it was inserted; applying it reports the promotion as not found.
  EXPECT_EQ(error_text([&] { carts_.apply_discount(cart.id, "orphan"); }),
            "Validation error: Promotion not found");
  EXPECT_EQ(error_text([&] { carts_.remove_discount(base::Uuid::new_v4()); }), "Record not found");
}

}  // namespace
}  // namespace veltrane::db
