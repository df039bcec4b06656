/*
 * Tests ShippingZoneRepository matching, filtering and updates, and ZoneShippingMethodRepository
 * rate calculation and decoding of stored conditions. zone() advances the clock one second before
 * each create so creation order is distinct, and matching() returns the names of the zones
 * find_matching_zones yields for a country, optional region and optional postal code.
 * ShippingRateTest adds method(), which creates a method under a random zone id, and rate_of(),
 * which formats the rate calculate_rates returns for one method as "amount currency", or "none"
 * when it returns none.
 */
#include "db/repos/shipping_zones.h"

#include "db/repos/zone_shipping_methods.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::ShippingMethodType;

class ShippingZoneTest : public StoreTest {
 protected:
  ShippingZoneRepository zones_{db_.pool_handle(), clock_};
  ZoneShippingMethodRepository methods_{db_.pool_handle(), clock_};

  core::ShippingZone zone(const char* name, std::vector<std::string> countries,
                          std::vector<std::string> postal_codes = {}, int32_t priority = 0,
                          std::vector<std::string> regions = {}) {
    // One second per zone gives each zone a distinct creation time, on which the order of
    // equal-priority matches depends.
    clock_.advance_seconds(1);
    return zones_.create(
        {name, std::move(countries), std::move(regions), std::move(postal_codes), priority});
  }
  std::vector<std::string> names(const std::vector<core::ShippingZone>& found) {
    std::vector<std::string> out;
    for (const auto& z : found) out.push_back(z.name);
    return out;
  }
  std::vector<std::string> matching(const char* country,
                                    std::optional<std::string> region = std::nullopt,
                                    std::optional<std::string> postal = std::nullopt) {
    return names(zones_.find_matching_zones(country, region, postal));
  }
};

TEST_F(ShippingZoneTest, MatchingZones) {
  // A zone that lists regions or postal codes needs them given.
  zone("A", {"US"}, {}, 0, {"CA"});
  zone("B", {"US"}, {"94*"}, 1);
  zone("C", {});
  using Names = std::vector<std::string>;
  EXPECT_EQ(matching("US"), (Names{"C"}));
  // In these cases matches come by ascending priority with newer zones first on a tie: C and A at
  // priority 0, then B at 1.
  EXPECT_EQ(matching("US", "CA", "941"), (Names{"C", "A", "B"}));
  EXPECT_EQ(matching("US", "CA", "194"), (Names{"C", "A"}));
  // The country is compared case-sensitively, so "us" matches only the zone with no countries.
  EXPECT_EQ(matching("us"), (Names{"C"}));
  EXPECT_EQ(matching("us", "CA", "941"), (Names{"C"}));
  zone("D", {"US", "CA"});
  EXPECT_EQ(matching("CA"), (Names{"D", "C"}));
}

TEST_F(ShippingZoneTest, PostalPatterns) {
  struct Case {
    const char* pattern;
    std::vector<std::pair<const char*, bool>> codes;
  };
  const std::vector<Case> cases = {
      {"94*", {{"941", true}, {"94", true}, {"9", false}, {"194", false}}},
      {"94", {{"94", true}, {"941", false}}},
      {"*", {{"12345", true}, {"", true}}},
      {"9*4", {{"9*4", true}, {"914", false}}},
  };
  for (const auto& c : cases) {
    // The zone lists no countries, so only its postal pattern decides.
    const auto z = zone(c.pattern, {}, {c.pattern});
    for (const auto& [code, matches] : c.codes) {
      SCOPED_TRACE(std::string(c.pattern) + " with " + code);
      EXPECT_EQ(matching("US", std::nullopt, code) == std::vector<std::string>{c.pattern}, matches);
    }
    // Without a postal code, a zone that lists postal codes does not match.
    EXPECT_TRUE(matching("US").empty());
    zones_.delete_zone(z.id);
    // A second delete of the same zone raises no error.
    zones_.delete_zone(z.id);
  }
}

TEST_F(ShippingZoneTest, EveryActiveZoneIsExamined) {
  // 600 filler zones plus one more: matching still finds the last zone, although the default list
  // stops at 500 and a limit of 5000 returns all 601.
  for (int i = 0; i < 600; ++i) zone("filler", {"DE"});
  const auto last = zone("late", {"US"}, {}, 9);
  EXPECT_EQ(matching("US"), std::vector<std::string>{"late"});
  core::UpdateShippingZone off;
  off.is_active = false;
  // An inactive zone is no longer matched.
  EXPECT_FALSE(zones_.update(last.id, off).is_active);
  EXPECT_TRUE(matching("US").empty());
  core::ShippingZoneFilter page;
  EXPECT_EQ(zones_.list(page).size(), 500u);
  page.limit = 5000;
  EXPECT_EQ(zones_.list(page).size(), 601u);
}

TEST_F(ShippingZoneTest, CountryFilterMatchesWholeEntries) {
  zone("percent", {"%"});
  zone("underscore", {"U_"});
  zone("us", {"US"});
  zone("usa", {"USA"});
  zone("empty", {});
  core::ShippingZoneFilter f;
  using Names = std::vector<std::string>;
  f.country = "%";
  // The country filter compares whole entries, case-insensitively: % and _ are literal, and "us"
  // matches US but not USA.
  EXPECT_EQ(names(zones_.list(f)), Names{"percent"});
  f.country = "U_";
  EXPECT_EQ(names(zones_.list(f)), Names{"underscore"});
  f.country = "us";
  EXPECT_EQ(names(zones_.list(f)), Names{"us"});
  f.country = "\"";
  // A double quote matches no entry.
  EXPECT_TRUE(zones_.list(f).empty());
}

TEST_F(ShippingZoneTest, CreateUpdateAndRead) {
  const auto z = zone("Z", {"US"}, {"9*"}, 3, {"CA", "NV"});
  // Regions are stored as a JSON array of strings.
  EXPECT_EQ(text("SELECT regions FROM shipping_zones"), R"(["CA","NV"])");
  EXPECT_EQ(zones_.get(z.id)->postal_codes, std::vector<std::string>{"9*"});
  clock_.advance_seconds(30);
  // An empty update only moves updated_at and keeps every other field.
  const auto touched = zones_.update(z.id, {});
  EXPECT_EQ(touched.updated_at, clock_.now());
  EXPECT_EQ(touched.name, "Z");
  EXPECT_EQ(touched.regions.size(), 2u);
  core::UpdateShippingZone rename;
  rename.name = "Y";
  // An explicitly empty countries list clears them, unlike leaving the field unset.
  rename.countries = std::vector<std::string>{};
  const auto renamed = zones_.update(z.id, rename);
  EXPECT_EQ(renamed.name, "Y");
  EXPECT_TRUE(renamed.countries.empty());
  EXPECT_EQ(error_text([&] { zones_.update(base::Uuid::new_v4(), rename); }), "Record not found");
  EXPECT_FALSE(zones_.get(base::Uuid::new_v4()));
}

class ShippingRateTest : public ShippingZoneTest {
 protected:
  core::ZoneShippingMethod method(const char* name, ShippingMethodType type, const char* base,
                                  std::vector<core::ShippingCondition> tiers = {},
                                  const char* currency = "USD") {
    core::CreateZoneShippingMethod in;
    // Each method gets a random zone id; rates below are returned whatever the request's
    // destination.
    in.zone_id = base::Uuid::new_v4();
    in.name = name;
    in.method_type = type;
    in.base_rate = dec(base);
    in.currency = *core::parse_currency_code(currency);
    in.conditions = std::move(tiers);
    clock_.advance_seconds(1);
    return methods_.create(in);
  }
  std::string rate_of(const core::ZoneShippingMethod& m, core::ShippingRateRequest request) {
    for (const auto& r : methods_.calculate_rates(request)) {
      // The rate's decimal text keeps its given scale, for example "12.00 USD" or "0 USD".
      if (r.method_id == m.id) return r.rate.to_string() + " " + std::string(r.currency.text());
    }
    return "none";
  }
  static core::ShippingRateRequest weighing(std::optional<const char*> weight) {
    core::ShippingRateRequest r;
    r.country = "US";
    if (weight) r.weight = dec(*weight);
    return r;
  }
};

TEST_F(ShippingRateTest, RatesByMethodType) {
  const auto by_weight = method(
      "weight", ShippingMethodType::kWeightBased, "12.00",
      {{dec("0"), dec("5"), {}, {}, dec("4.99")}, {dec("5"), dec("10"), {}, {}, dec("7.99")}});
  struct Case {
    std::optional<const char*> weight;
    const char* rate;
  };
  // Weight 5 falls in the first tier, so its upper bound is inclusive; 5.01 takes the second; 12,
  // above every tier, and a missing weight both fall back to the base rate 12.00.
  for (const auto& c : std::vector<Case>{{"5", "4.99 USD"},
                                         {"5.00", "4.99 USD"},
                                         {"5.01", "7.99 USD"},
                                         {"12", "12.00 USD"},
                                         {std::nullopt, "12.00 USD"}}) {
    SCOPED_TRACE(c.weight.value_or("none"));
    EXPECT_EQ(rate_of(by_weight, weighing(c.weight)), c.rate);
  }

  const auto by_price = method("price", ShippingMethodType::kPriceBased, "9.00",
                               {{{}, {}, dec("100"), {}, dec("0")}});
  auto request = weighing("1");
  request.order_total = dec("100");
  EXPECT_EQ(rate_of(by_price, request), "0 USD");
  request.order_total = dec("99.99");
  EXPECT_EQ(rate_of(by_price, request), "9.00 USD");

  const auto free = method("free", ShippingMethodType::kFree, "8.00");
  const auto flat = method("flat", ShippingMethodType::kFlat, "5.00", {}, "EUR");
  // A destination no zone lists, in another currency, still gets every active method's rate.
  core::ShippingRateRequest anywhere;
  anywhere.country = "ZZ";
  anywhere.currency = *core::parse_currency_code("JPY");
  // Free gives 0 in the method's own currency; flat gives its base rate in EUR, whatever country
  // and currency are requested.
  EXPECT_EQ(rate_of(free, anywhere), "0 USD");
  EXPECT_EQ(rate_of(flat, anywhere), "5.00 EUR");
  // All four methods are active, so all four get a rate.
  EXPECT_EQ(methods_.calculate_rates(anywhere).size(), 4u);
  exec("UPDATE zone_shipping_methods SET is_active = 0 WHERE id = '" + flat.id.to_string() + "'");
  // An inactive method is left out of rates but can still be read with get.
  EXPECT_EQ(rate_of(flat, anywhere), "none");
  EXPECT_TRUE(methods_.get(flat.id));

  core::ZoneShippingMethodFilter f;
  f.method_type = ShippingMethodType::kWeightBased;
  EXPECT_EQ(methods_.list(f).at(0).id, by_weight.id);
  methods_.delete_method(free.id);
  // A second delete of the same method raises no error.
  methods_.delete_method(free.id);
  EXPECT_EQ(methods_.list({}).size(), 3u);
}

TEST_F(ShippingRateTest, StoredConditions) {
  const auto m = method("weight", ShippingMethodType::kWeightBased, "1",
                        {{dec("0.50"), {}, {}, {}, dec("2.5")}});
  // Conditions are stored as objects with decimals as strings and null for absent bounds.
  EXPECT_EQ(text("SELECT conditions FROM zone_shipping_methods"),
            R"([{"min_weight":"0.50","max_weight":null,"min_price":null,"max_price":null,)"
            R"("rate":"2.5"}])");
  const std::string id = m.id.to_string();
  auto store = [&](const std::string& conditions) {
    exec("UPDATE zone_shipping_methods SET conditions = '" + conditions + "' WHERE id = '" + id +
         "'");
  };
  // Arrays of five, numbers for decimals, keys in any order, other keys ignored.
  store(R"([[0, 5, null, null, 4.99], {"extra": 1, "rate": 7, "min_weight": "5"}])");
  auto tiers = methods_.get(m.id)->conditions;
  ASSERT_EQ(tiers.size(), 2u);
  EXPECT_EQ(tiers[0].rate.to_string(), "4.99");
  EXPECT_EQ(tiers[0].max_weight->to_string(), "5");
  EXPECT_EQ(tiers[1].min_weight->to_string(), "5");
  EXPECT_FALSE(tiers[1].max_weight);

  const std::string prefix =
      "Database error: Conversion error from type Text at index: 0, Invalid JSON for "
      "zone_shipping_method.conditions: ";
  // The error quotes the start of the stored text followed by "...", then the parse reason.
  store("not json at all");
  EXPECT_TRUE(error_text([&] {
                methods_.calculate_rates(weighing("1"));
              }).starts_with(prefix + "'not json at all...' - "));
  store(R"([{"rate": "1", "rate": "2"}])");
  EXPECT_EQ(error_text([&] { methods_.get(m.id); }),
            prefix + R"('[{"rate": "1", "rate": "2"}]...' - duplicate field `rate`)");
  store(R"([{"min_weight": "1"}])");
  EXPECT_EQ(error_text([&] { methods_.get(m.id); }),
            prefix + R"('[{"min_weight": "1"}]...' - missing field `rate`)");
  // The array form must have exactly five elements.
  store(R"([[1, 2, 3, 4]])");
  EXPECT_EQ(error_text([&] { methods_.get(m.id); }),
            prefix + "'[[1, 2, 3, 4]]...' - invalid length 4, expected an array of 5 elements");
}

}  // namespace
}  // namespace veltrane::db
