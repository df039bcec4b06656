/*
 * Tests the tax repository against a store seeded with reference jurisdictions, rates and
 * settings. The fixture's helpers create jurisdictions, rates, customers and exemptions dated
 * relative to today's real-clock date, and build addresses and line items for the repository's
 * calculate and save calls. Tests read raw rows with count, text and exec to check what was
 * stored, or plant malformed column text to check how reads parse it. The tests cover the seeds,
 * enum and JSON parsing, date windows, list caps, rate ordering, exemptions, settings fallback,
 * the calculation rules, saved JSON and index use.
 */
#include "db/repos/tax.h"

#include "base/json_reader.h"
#include "db/values.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::ProductTaxCategory;
using core::TaxType;

// The seeded rates take effect on the day the store was made, so these tests run on the real
// clock and date their own rates relative to it.
class TaxTest : public StoreTest {
 protected:
  // Built on the fixture database's pool, so raw exec and count calls see the same rows the
  // repository writes.
  TaxRepository repo_{db_.pool_handle()};
  // Rates made by rate() and exemptions dated with day() are anchored here, so a lookup dated
  // today_ includes them.
  base::Date today_ = base::default_clock().now().date();

  // Shifts today_ by whole days through the epoch day count, so day(-2) is two days ago and day(2)
  // two days ahead. The dereference assumes the shifted day is representable.
  base::Date day(int offset) const {
    return *base::Date::from_days_since_epoch(today_.days_since_epoch() + offset);
  }
  // The country code is the first two characters of the code, so "QQ-S1" gets country "QQ". The
  // name is "J " plus the code, and the level defaults to country.
  core::TaxJurisdiction jurisdiction(const std::string& code, std::optional<base::Uuid> parent = {},
                                     core::JurisdictionLevel level = core::JurisdictionLevel::kCountry) {
    core::CreateTaxJurisdiction in;
    in.name = "J " + code;
    in.code = code;
    in.level = level;
    in.country_code = code.substr(0, 2);
    in.parent_id = parent;
    return repo_.create_jurisdiction(in);
  }
  // Each rate starts today_ and no end date is set, so it applies to any lookup dated today or
  // later. The value text goes through dec, so its written scale is kept.
  core::TaxRate rate(const base::Uuid& jurisdiction, const char* value, const std::string& name,
                     int32_t priority = 0, bool compound = false) {
    core::CreateTaxRate in;
    in.jurisdiction_id = jurisdiction;
    in.rate = dec(value);
    in.name = name;
    in.priority = priority;
    in.is_compound = compound;
    in.effective_from = today_;
    return repo_.create_rate(in);
  }
  // Inserts a bare customer row directly, so exemptions and saved calculations have a real row for
  // their foreign key. The email is built from the id so repeated calls never collide.
  base::Uuid customer() {
    const auto id = base::Uuid::new_v4();
    exec("INSERT INTO customers (id, email, first_name, last_name) VALUES ('" + id.to_string() +
         "', '" + id.to_string() + "@x.test', 'A', 'B')");
    return id;
  }
  // Every exemption made here has the resale type. Tests pass an empty category list where the
  // exemption should cover every line.
  core::TaxExemption exempt(const base::Uuid& customer, std::vector<ProductTaxCategory> categories,
                            base::Date from, std::optional<base::Date> to = {}) {
    core::CreateTaxExemption in;
    in.customer_id = customer;
    in.exemption_type = core::ExemptionType::kResale;
    in.exempt_categories = std::move(categories);
    in.effective_from = from;
    in.expires_at = to;
    return repo_.create_exemption(in);
  }
  // Only country and state are filled. Lookups and the calculation tests key on these two fields
  // alone.
  static core::TaxAddress address(std::string country, std::optional<std::string> state = {}) {
    core::TaxAddress a;
    a.country = std::move(country);
    a.state = std::move(state);
    return a;
  }
  // The quantity, price and discount texts all go through dec. The discount defaults to zero and
  // the category to standard.
  static core::TaxLineItem line(std::string id, const char* qty, const char* price,
                                ProductTaxCategory category = ProductTaxCategory::kStandard,
                                const char* discount = "0") {
    core::TaxLineItem l;
    l.id = std::move(id);
    l.quantity = dec(qty);
    l.unit_price = dec(price);
    l.discount = dec(discount);
    l.product_category = category;
    return l;
  }
  // Reads, changes and writes back the whole settings row, so every other setting keeps its stored
  // value.
  void set_rounding(const std::string& mode) {
    auto s = repo_.get_settings();
    s.rounding_mode = mode;
    repo_.update_settings(s);
  }
};

// ---- Seeds and readers -------------------------------------------------------------------------

TEST_F(TaxTest, SeedsHoldTheReferenceData) {
  // These counts are fixed by the seed data and move whenever seeds are added.
  EXPECT_EQ(count("SELECT count(*) FROM tax_jurisdictions"), 33);
  EXPECT_EQ(count("SELECT count(*) FROM tax_rates"), 34);
  const auto s = repo_.get_settings();
  // The seeded settings row has a nil id. The settings tests below use this to tell the stored row
  // apart from a fallback.
  EXPECT_TRUE(s.id.is_nil());
  EXPECT_EQ(s.rounding_mode, "half_up");
  EXPECT_EQ(s.decimal_places, 2);
  EXPECT_TRUE(s.tax_shipping);
  EXPECT_FALSE(s.validate_addresses);
  const auto florida = repo_.get_jurisdiction_by_code("US-FL");
  ASSERT_TRUE(florida);
  EXPECT_FALSE(florida->parent_id);
  EXPECT_EQ(repo_.get_jurisdiction(florida->id)->code, "US-FL");
  core::TaxRateFilter f;
  f.jurisdiction_id = florida->id;
  const auto rates = repo_.list_rates(f);
  ASSERT_EQ(rates.size(), 1u);
  // Seeded rates read back with four decimal places as stored.
  EXPECT_EQ(rates[0].rate.to_string(), "0.0600");
  EXPECT_EQ(rates[0].name, "Florida State Tax");
  EXPECT_EQ(repo_.get_rate(rates[0].id)->id, rates[0].id);
  // Alaska and Alberta are seeded as jurisdictions that carry no rate.
  for (const char* none : {"US-AK", "CA-AB"}) {
    f.jurisdiction_id = repo_.get_jurisdiction_by_code(none)->id;
    EXPECT_TRUE(repo_.list_rates(f).empty()) << none;
  }
  // Code lookup is exact, so lowercase "us" does not find the seeded "US".
  EXPECT_FALSE(repo_.get_jurisdiction_by_code("us"));
  // Quebec yields the federal rate first and then the provincial rate, which is marked compound.
  const auto qst = repo_.get_applicable_rates(address("CA", "QC"), ProductTaxCategory::kStandard,
                                              today_);
  ASSERT_EQ(qst.size(), 2u);
  EXPECT_EQ(qst[0].name, "Federal GST");
  EXPECT_TRUE(qst[1].is_compound);
  EXPECT_EQ(qst[1].rate.to_string(), "0.09975");
}

// Each enum column has its own parser, so the same kind of stray text passes in one column and
// fails in another.
TEST_F(TaxTest, EnumColumnsFollowTheirOwnRules) {
  const auto us = repo_.get_jurisdiction_by_code("US");
  const auto rate = repo_.list_rates({})[0];
  const std::string j = " WHERE code = 'US'";
  const std::string r = " WHERE id = '" + rate.id.simple() + "'";
  // Raw updates bypass the repository's writes, so the read has to cope with whatever text is
  // stored. Here level ignores surrounding spaces and case.
  exec("UPDATE tax_jurisdictions SET level = ' State '" + j);
  EXPECT_EQ(repo_.get_jurisdiction(us->id)->level, core::JurisdictionLevel::kState);
  exec("UPDATE tax_jurisdictions SET level = 'province'" + j);
  EXPECT_EQ(error_text([&] { repo_.get_jurisdiction(us->id); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::tax::JurisdictionLevel for tax_jurisdiction.level: 'province' "
            "- Unknown jurisdiction level: province");
  // The tax type accepts uppercase "GST" but rejects " vat" with a leading space.
  exec("UPDATE tax_rates SET tax_type = 'GST'" + r);
  EXPECT_EQ(repo_.get_rate(rate.id)->tax_type, TaxType::kGst);
  exec("UPDATE tax_rates SET tax_type = ' vat'" + r);
  EXPECT_EQ(error_text([&] { repo_.get_rate(rate.id); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::tax::TaxType for tax_rate.tax_type: ' vat' - Matching variant "
            "not found");

  const auto c = customer();
  const auto e = exempt(c, {ProductTaxCategory::kFood}, today_);
  const std::string x = " WHERE id = '" + e.id.to_string() + "'";
  // The exemption type drops the leading space and folds case on " Non-Profit". An empty
  // expires_at reads as no expiry.
  exec("UPDATE tax_exemptions SET exemption_type = ' Non-Profit', expires_at = '', "
       "verified_at = ''" + x);
  EXPECT_EQ(repo_.get_exemption(e.id)->exemption_type, core::ExemptionType::kNonProfit);
  EXPECT_FALSE(repo_.get_exemption(e.id)->expires_at);
  exec("UPDATE tax_exemptions SET exemption_type = 'charity'" + x);
  EXPECT_NE(error_text([&] { repo_.get_exemption(e.id); })
                .find("ExemptionType for tax_exemption.exemption_type: 'charity' - Unknown "
                      "exemption type: charity"),
            std::string::npos);
  // One unknown entry in the category array fails the whole exemption read.
  exec("UPDATE tax_exemptions SET exemption_type = 'resale', "
       "exempt_categories = '[\"food\",\"snacks\"]'" + x);
  EXPECT_NE(error_text([&] { repo_.get_exemption(e.id); })
                .find("ProductTaxCategory for tax_exemption.exempt_categories: 'snacks' - "
                      "Matching variant not found"),
            std::string::npos);

  // The compound method ignores the surrounding spaces and the calculation method folds case.
  exec("UPDATE tax_settings SET compound_method = ' Compound ', calculation_method = 'INCLUSIVE'");
  EXPECT_EQ(repo_.get_settings().compound_method, core::TaxCompoundMethod::kCompound);
  EXPECT_EQ(repo_.get_settings().calculation_method, core::TaxCalculationMethod::kInclusive);
  // The same calculation-method parser still rejects a leading space.
  exec("UPDATE tax_settings SET calculation_method = ' exclusive'");
  EXPECT_NE(error_text([&] { repo_.get_settings(); }).find("Matching variant not found"),
            std::string::npos);
  // The calculation method is first restored to valid text, so the error can only come from the
  // compound method.
  exec("UPDATE tax_settings SET calculation_method = 'exclusive', compound_method = 'x'");
  EXPECT_NE(error_text([&] { repo_.get_settings(); }).find("Unknown tax compound method: x"),
            std::string::npos);
}

TEST_F(TaxTest, AddressJsonReadsObjectsAndArraysAndRefusesTheRest) {
  // The object form ignores the unknown "zip" key, and a null state reads as absent.
  const auto a = read_tax_address_json(R"( {"country":"US","zip":"9","state":null} )");
  EXPECT_EQ(a.country, "US");
  EXPECT_FALSE(a.state);
  EXPECT_FALSE(a.postal_code);
  // The array form is positional with six slots: state sits at index 3 and country at index 5.
  const auto b = read_tax_address_json(R"([null,null,null,"CA",null,"US"])");
  EXPECT_EQ(b.state, "CA");
  EXPECT_EQ(b.country, "US");
  // Writing always emits all six keys in a fixed order, with null for the unset ones.
  EXPECT_EQ(write_tax_address_json(address("US")),
            R"({"line1":null,"line2":null,"city":null,"state":null,"postal_code":null,"country":"US"})");

  // Each stored text must fail the settings read. The error quotes the stored text followed by
  // "..." and then names the fault.
  const struct {
    const char* stored;
    const char* fault;
  } bad[] = {
      {R"({"state":"CA"})", "missing field `country`"},
      {R"({"country":"US","country":"CA"})", "duplicate field `country`"},
      {R"(["US"])", "invalid length 1, expected struct TaxAddress with 6 elements"},
      {R"("US")", "invalid type: string \"US\", expected struct TaxAddress"},
      {R"({"country":"US"} x)", "trailing characters"},
  };
  // The rfind at position zero checks that err starts with the expected text, so anything after
  // the fault is allowed.
  for (const auto& c : bad) {
    exec(std::string("UPDATE tax_settings SET origin_address = '") + c.stored + "'");
    const std::string err = error_text([&] { repo_.get_settings(); });
    // The stored texts here are all shorter than the cut, so each one is quoted in full.
    EXPECT_EQ(err.rfind("Database error: Conversion error from type Text at index: 0, Invalid "
                        "JSON for tax_settings.origin_address: '" +
                            std::string(c.stored) + "...' - " + c.fault,
                        0),
              0u)
        << err;
  }
  // The shown text stops at 50 bytes, never inside a character.
  const std::string long_text = "{\"city\":\"" + std::string(40, 'a') + "\xC3\xA9\xC3\xA9\"}";
  // The prefix `{"city":"` is 9 bytes and the a's add 40, so the first two-byte é starts at byte
  // 49. A 50-byte cut would split it, so only 49 bytes are shown.
  exec("UPDATE tax_settings SET origin_address = '" + long_text + "'");
  EXPECT_NE(error_text([&] { repo_.get_settings(); })
                .find("'" + long_text.substr(0, 49) + "...' - missing field `country`"),
            std::string::npos);
  // An empty origin_address reads as no address rather than a JSON error.
  exec("UPDATE tax_settings SET origin_address = ''");
  EXPECT_FALSE(repo_.get_settings().origin_address);
}

// ---- Lookups -----------------------------------------------------------------------------------

TEST_F(TaxTest, RatesApplyFromTheirFirstThroughTheirLastDay) {
  // The "window" rate runs from two days ago through two days ahead.
  const auto j = jurisdiction("ZZ");
  core::CreateTaxRate in;
  in.jurisdiction_id = j.id;
  in.rate = dec("0.1");
  in.name = "window";
  in.effective_from = day(-2);
  in.effective_to = day(2);
  repo_.create_rate(in);
  // Only the name and dates are reset, so the second rate keeps the same jurisdiction and value.
  in.name = "backwards";
  in.effective_from = day(1);
  in.effective_to = day(-1);
  // A rate whose end comes before its start is stored as given and matches no date in the loop
  // below.
  const auto backwards = repo_.create_rate(in);
  EXPECT_EQ(backwards.effective_to, day(-1));
  core::TaxRateFilter f;
  f.jurisdiction_id = j.id;
  // With no date filter, both rates are listed whatever their dates.
  EXPECT_EQ(repo_.list_rates(f).size(), 2u);
  for (int offset = -3; offset <= 3; ++offset) {
    f.effective_date = day(offset);
    const auto rates = repo_.list_rates(f);
    // Both ends of the window count: offset 2 is its last day and still matches, while 3 does not.
    EXPECT_EQ(rates.size(), std::abs(offset) <= 2 ? 1u : 0u) << offset;
    for (const auto& r : rates) EXPECT_EQ(r.name, "window");
  }
  // A date filter alone still lists an inactive rate; only active_only hides it.
  exec("UPDATE tax_rates SET active = 0 WHERE name = 'window'");
  f.effective_date = today_;
  EXPECT_EQ(repo_.list_rates(f).size(), 1u);
  f.active_only = true;
  EXPECT_TRUE(repo_.list_rates(f).empty());
}

// The 1100 inserted rows plus 34 seeded rates give 1134 in total.
TEST_F(TaxTest, RateListsAreCapped) {
  const auto j = jurisdiction("ZZ");
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1100) "
       "INSERT INTO tax_rates (id, jurisdiction_id, rate, name, effective_from) SELECT "
       "lower(hex(randomblob(16))), '" + j.id.to_string() + "', '0.01', 'r' || i, '2000-01-01' "
       "FROM n");
  core::TaxRateFilter f;
  // With no limit the list stops at 500. A requested 5000 is capped at 1000.
  EXPECT_EQ(repo_.list_rates(f).size(), 500u);
  f.limit = 5000;
  EXPECT_EQ(repo_.list_rates(f).size(), 1000u);
  f.limit.reset();
  f.offset = 1000;
  // An offset of 1000 leaves 1134 − 1000 = 134 rows, under the default cap.
  EXPECT_EQ(repo_.list_rates(f).size(), 134u);
}

// Both the state's rates and the country's rates apply, ordered by priority and with the country
// first on a tie.
TEST_F(TaxTest, ApplicableRatesComeByPriorityCountryFirst) {
  const auto country = jurisdiction("QQ");
  const auto state = jurisdiction("QQ-S1", country.id, core::JurisdictionLevel::kState);
  rate(state.id, "0.01", "state one", 1);
  rate(state.id, "0.02", "state zero", 0);
  rate(country.id, "0.03", "country one", 1);
  core::CreateTaxRate other;
  other.jurisdiction_id = country.id;
  // A food rate on the country must not show up in a standard-category lookup.
  other.product_category = ProductTaxCategory::kFood;
  other.rate = dec("0.5");
  other.name = "food";
  other.effective_from = today_;
  repo_.create_rate(other);
  std::vector<std::string> names;
  for (const auto& r : repo_.get_applicable_rates(address("QQ", "S1"),
                                                  ProductTaxCategory::kStandard, today_)) {
    names.push_back(r.name);
  }
  // "state zero" comes first at priority 0. Of the two priority-1 rates, the country's comes
  // before the state's.
  EXPECT_EQ(names, (std::vector<std::string>{"state zero", "country one", "state one"}));
  // A country-only address reaches just the country's standard rate.
  EXPECT_EQ(repo_.get_applicable_rates(address("QQ"), ProductTaxCategory::kStandard, today_).size(),
            1u);
  // The country's rates are deleted and its code is renamed. The state's two rates are still found
  // through its own "QQ-S1" code, while the country-only lookup now finds nothing.
  exec("DELETE FROM tax_rates WHERE jurisdiction_id = '" + country.id.to_string() + "'");
  exec("UPDATE tax_jurisdictions SET code = 'QX' WHERE code = 'QQ'");
  EXPECT_EQ(repo_.get_applicable_rates(address("QQ", "S1"), ProductTaxCategory::kStandard, today_)
                .size(),
            2u);
  EXPECT_TRUE(
      repo_.get_applicable_rates(address("QQ"), ProductTaxCategory::kStandard, today_).empty());
}

// An exemption starting today and one ending today both count. One starting tomorrow, one that
// ended yesterday and an inactive one do not.
TEST_F(TaxTest, ExemptionsCountFromTheirFirstThroughTheirLastDay) {
  const auto c = customer();
  const auto starts = exempt(c, {}, today_);
  const auto ends = exempt(c, {ProductTaxCategory::kClothing}, day(-5), today_);
  exempt(c, {}, day(1));
  exempt(c, {}, day(-5), day(-1));
  const auto inactive = exempt(c, {}, day(-5));
  exec("UPDATE tax_exemptions SET active = 0 WHERE id = '" + inactive.id.to_string() + "'");
  std::vector<base::Uuid> ids;
  for (const auto& e : repo_.get_customer_exemptions(c)) ids.push_back(e.id);
  // Both id lists are sorted by their bytes, so the check ignores the order the repository
  // returns.
  std::sort(ids.begin(), ids.end(), [](auto& a, auto& b) { return a.bytes() < b.bytes(); });
  std::vector<base::Uuid> want{starts.id, ends.id};
  std::sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.bytes() < b.bytes(); });
  EXPECT_EQ(ids, want);
  // Fetching by id still returns an inactive exemption. An unknown id returns empty.
  EXPECT_EQ(repo_.get_exemption(inactive.id)->active, false);
  EXPECT_FALSE(repo_.get_exemption(base::Uuid::new_v4()));
  // Categories are stored as a JSON array of lowercase names.
  EXPECT_EQ(text("SELECT exempt_categories FROM tax_exemptions WHERE id = '" +
                 ends.id.to_string() + "'"),
            "[\"clothing\"]");
  core::CreateTaxExemption orphan;
  orphan.customer_id = base::Uuid::new_v4();
  orphan.effective_from = today_;
  // A customer id with no customer row fails the foreign key and surfaces as a validation error.
  EXPECT_EQ(error_text([&] { repo_.create_exemption(orphan); }),
            "Validation error: FOREIGN KEY constraint failed");
}

TEST_F(TaxTest, SettingsFallBackAndUpdateKeepsCreation) {
  // A fixed past created_at is planted to show that update_settings keeps it.
  exec("UPDATE tax_settings SET created_at = '2020-01-01 00:00:00'");
  auto s = repo_.get_settings();
  s.rounding_mode = "bankers";
  s.enabled = false;
  s.decimal_places = 3;
  s.provider_credentials = "secret-token";
  s.origin_address = address("US", "CA");
  // The update keeps the nil id and writes over the single row instead of adding one.
  const auto stored = repo_.update_settings(s);
  EXPECT_EQ(stored.rounding_mode, "bankers");
  EXPECT_FALSE(stored.enabled);
  EXPECT_EQ(stored.decimal_places, 3);
  EXPECT_EQ(stored.provider_credentials, "secret-token");
  EXPECT_EQ(stored.origin_address->state, "CA");
  EXPECT_EQ(stored.created_at, ts("2020-01-01T00:00:00Z"));
  EXPECT_TRUE(stored.id.is_nil());
  EXPECT_EQ(count("SELECT count(*) FROM tax_settings"), 1);

  // With no settings row, each read returns defaults under a fresh, non-nil id. That is why a and
  // b differ.
  exec("DELETE FROM tax_settings");
  const auto a = repo_.get_settings();
  const auto b = repo_.get_settings();
  EXPECT_NE(a.id, b.id);
  EXPECT_FALSE(a.id.is_nil());
  EXPECT_TRUE(a.enabled);
  EXPECT_EQ(a.rounding_mode, "half_up");
  EXPECT_EQ(a.decimal_places, 2);
  // Saving the fallback creates a row that again reads back with a nil id.
  repo_.update_settings(a);
  EXPECT_TRUE(repo_.get_settings().id.is_nil());
}

// ---- Writes ------------------------------------------------------------------------------------

TEST_F(TaxTest, JurisdictionsListInTheirOrderWithCaps) {
  const auto us = repo_.get_jurisdiction_by_code("US");
  const auto child = jurisdiction("US-CA-LA", us->id, core::JurisdictionLevel::kCounty);
  EXPECT_EQ(child.parent_id, us->id);
  // The parent id is stored as simple uuid text, and postal_codes defaults to an empty JSON array.
  EXPECT_EQ(text("SELECT parent_id FROM tax_jurisdictions WHERE code = 'US-CA-LA'"),
            us->id.simple());
  EXPECT_EQ(text("SELECT postal_codes FROM tax_jurisdictions WHERE code = 'US-CA-LA'"), "[]");
  // Codes are unique as exact text, so "us" can be created while a second "US" conflicts.
  EXPECT_EQ(jurisdiction("us").code, "us");
  EXPECT_EQ(error_text([&] { jurisdiction("US"); }).rfind("Conflict: ", 0), 0u);
  // A parent id that matches no jurisdiction fails the foreign key.
  EXPECT_EQ(error_text([&] { jurisdiction("ZZ-1", base::Uuid::new_v4()); }),
            "Validation error: FOREIGN KEY constraint failed");

  core::TaxJurisdictionFilter f;
  f.country_code = "US";
  std::vector<std::string> codes;
  for (const auto& j : repo_.list_jurisdictions(f)) codes.push_back(j.code);
  ASSERT_GE(codes.size(), 4u);
  // No state code sorts first; then level and name.
  EXPECT_EQ(codes[0], "US");
  EXPECT_EQ(codes[1], "US-CA-LA");
  EXPECT_EQ(codes[2], "US-AK");
  // The filter is cleared before listing countries. Offset 1 with limit 2 returns the second and
  // third countries in list order.
  f = {};
  f.level = core::JurisdictionLevel::kCountry;
  f.limit = 2;
  f.offset = 1;
  codes.clear();
  for (const auto& j : repo_.list_jurisdictions(f)) codes.push_back(j.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"DE", "ES"}));
  // The 1000 inactive city rows push the table past both caps.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
       "INSERT INTO tax_jurisdictions (id, name, code, level, country_code, active) SELECT "
       "lower(hex(randomblob(16))), 'n' || i, 'X-' || i, 'city', 'XX', 0 FROM n");
  // Default limit 500, and 5000 is capped at 1000, as with rates.
  EXPECT_EQ(repo_.list_jurisdictions({}).size(), 500u);
  f = {};
  f.limit = 5000;
  EXPECT_EQ(repo_.list_jurisdictions(f).size(), 1000u);
  f.active_only = true;
  // 33 seeded rows plus "US-CA-LA" and "us" from this test are active, which gives 35.
  EXPECT_EQ(repo_.list_jurisdictions(f).size(), 35u);
}

// The new priority-1 rate sorts after California's seeded 0.0725 rate.
TEST_F(TaxTest, ARateUnderASeededStateApplies) {
  const auto ca = repo_.get_jurisdiction_by_code("US-CA");
  const auto added = rate(ca->id, "0.0100", "District", 1);
  EXPECT_EQ(added.jurisdiction_id, ca->id);
  // The jurisdiction id is stored as simple uuid text.
  EXPECT_EQ(text("SELECT jurisdiction_id FROM tax_rates WHERE id = '" + added.id.to_string() +
                 "'"),
            ca->id.simple());
  const auto rates =
      repo_.get_applicable_rates(address("US", "CA"), ProductTaxCategory::kStandard, today_);
  ASSERT_EQ(rates.size(), 2u);
  EXPECT_EQ(rates[0].rate.to_string(), "0.0725");
  EXPECT_EQ(rates[1].id, added.id);
  // The orphan rate fails the foreign key before any other check is reached.
  core::CreateTaxRate orphan;
  orphan.jurisdiction_id = base::Uuid::new_v4();
  orphan.name = "x";
  EXPECT_EQ(error_text([&] { repo_.create_rate(orphan); }),
            "Validation error: FOREIGN KEY constraint failed");
}

// ---- Calculation -------------------------------------------------------------------------------

TEST_F(TaxTest, TheWorkedExample) {
  // 2 × 10.00 gives 20.00 taxable. At 0.0725 the line tax is 1.450000, with the scales of the
  // factors kept. The total tax is rounded to 1.45 and the total is 21.45.
  core::TaxCalculationRequest req;
  req.shipping_address = address("US", "CA");
  req.line_items.push_back(line("L1", "2", "10.00"));
  const auto r = repo_.calculate(req);
  ASSERT_EQ(r.line_items.size(), 1u);
  EXPECT_EQ(r.line_items[0].taxable_amount.to_string(), "20.00");
  EXPECT_EQ(r.line_items[0].tax_amount.to_string(), "1.450000");
  EXPECT_EQ(r.line_items[0].effective_rate.to_string(), "0.0725");
  ASSERT_EQ(r.line_items[0].tax_details.size(), 1u);
  EXPECT_EQ(r.line_items[0].tax_details[0].jurisdiction_name, "California");
  EXPECT_EQ(r.total_tax.to_string(), "1.45");
  EXPECT_EQ(r.subtotal.to_string(), "20.00");
  EXPECT_EQ(r.total.to_string(), "21.45");
  EXPECT_FALSE(r.exemptions_applied);
  EXPECT_TRUE(r.is_estimate);
  ASSERT_EQ(r.jurisdictions.size(), 1u);
  EXPECT_EQ(r.jurisdictions[0].jurisdiction_code, "US-CA");
}

TEST_F(TaxTest, CompoundRatesBuildOnTheTaxBeforeThem) {
  // GST takes 100 × 0.05 = 5.00. The compound rate then applies to 105.00, giving 10.47375. The
  // line carries 15.4737500, and the total rounds to 15.47.
  core::TaxCalculationRequest req;
  req.shipping_address = address("CA", "QC");
  req.line_items.push_back(line("L1", "1", "100"));
  const auto r = repo_.calculate(req);
  EXPECT_EQ(r.line_items[0].tax_amount.to_string(), "15.4737500");
  EXPECT_EQ(r.total_tax.to_string(), "15.47");
  ASSERT_EQ(r.tax_breakdown.size(), 2u);
  EXPECT_EQ(r.tax_breakdown[0].tax_type, TaxType::kGst);
  EXPECT_EQ(r.tax_breakdown[1].taxable_amount.to_string(), "105.00");
  EXPECT_TRUE(r.tax_breakdown[1].is_compound);
  std::vector<std::string> codes;
  for (const auto& j : r.jurisdictions) codes.push_back(j.jurisdiction_code);
  // The summary lists the country before the province.
  EXPECT_EQ(codes, (std::vector<std::string>{"CA", "CA-QC"}));
}

TEST_F(TaxTest, RoundingFollowsTheSettingsText) {
  // Mode text ignores surrounding spaces and case. Unknown or empty text falls back to half_up,
  // and "ceil" and "ceiling" are both accepted.
  const struct {
    const char* mode;
    const char* value;
    const char* rounded;
  } cases[] = {
      {" BANKERS ", "1.125", "1.12"}, {"half_up", "1.125", "1.13"}, {"xyz", "1.125", "1.13"},
      {"", "1.125", "1.13"},          {"half_down", "1.125", "1.12"}, {"floor", "1.129", "1.12"},
      {"ceiling", "1.121", "1.13"},   {"Truncate", "1.129", "1.12"}, {"up", "1.121", "1.13"},
      {"floor", "-1.121", "-1.13"},   {"ceil", "-1.129", "-1.12"},   {"half_even", "7.2", "7.2"},
  };
  // floor moves -1.121 down to -1.13 and ceil moves -1.129 up to -1.12. 7.2 already fits two
  // places and is left unchanged.
  for (const auto& c : cases) {
    EXPECT_EQ(core::round_tax(dec(c.value), 2, core::tax_rounding_from_text(c.mode)).to_string(),
              c.rounded)
        << "'" << c.mode << "' " << c.value;
  }
  // Through the stored settings: 10 at 0.1125 is 1.125 of tax.
  const auto j = jurisdiction("RR");
  rate(j.id, "0.1125", "r");
  core::TaxCalculationRequest req;
  req.shipping_address = address("RR");
  req.line_items.push_back(line("L", "1", "10"));
  // The stored mode goes through the same text parsing, so " BANKERS " turns 1.125 into 1.12 and
  // "xyz" falls back to 1.13.
  set_rounding(" BANKERS ");
  EXPECT_EQ(repo_.calculate(req).total_tax.to_string(), "1.12");
  set_rounding("xyz");
  EXPECT_EQ(repo_.calculate(req).total_tax.to_string(), "1.13");
}

TEST_F(TaxTest, ThresholdsAndFixedAmountsShapeEachLine) {
  // "capped" applies only when a line's taxable amount is at least 50, and taxes at most 100 of
  // it. "flat" adds a fixed 2.50 per line with no threshold.
  const auto j = jurisdiction("TT");
  core::CreateTaxRate in;
  in.jurisdiction_id = j.id;
  in.rate = dec("0.10");
  in.name = "capped";
  in.threshold_min = dec("50");
  in.threshold_max = dec("100");
  in.effective_from = today_;
  repo_.create_rate(in);
  in.name = "flat";
  in.threshold_min.reset();
  in.threshold_max.reset();
  in.fixed_amount = dec("2.50");
  in.priority = 1;
  repo_.create_rate(in);
  core::TaxCalculationRequest req;
  req.shipping_address = address("TT");
  req.line_items = {line("at-min", "1", "50"), line("below", "1", "49.99"),
                    line("capped", "1", "250"), line("ten", "10", "1"),
                    line("zero", "0", "5"), line("over-discounted", "1", "5",
                                                 ProductTaxCategory::kStandard, "9")};
  const auto r = repo_.calculate(req);
  // 50 gives 5.00 + 2.50. 49.99 gets the flat rate only. 250 gives 10% of 100 + 2.50 = 12.50. Ten
  // units of 1 are 10, so flat only. Zero quantity gets nothing, and the 9 discount on 5 clamps
  // the line to zero.
  const char* taxes[] = {"7.50", "2.50", "12.50", "2.50", "0", "0"};
  for (std::size_t i = 0; i < r.line_items.size(); ++i) {
    EXPECT_EQ(r.line_items[i].tax_amount.to_string(), taxes[i]) << r.line_items[i].line_item_id;
  }
  EXPECT_EQ(r.line_items[2].taxable_amount.to_string(), "250");
  // 12.50 / 250 = 0.05, so the effective rate measures the whole line.
  EXPECT_EQ(r.line_items[2].effective_rate, dec("0.05"));
  EXPECT_TRUE(r.line_items[4].tax_details.empty());
  EXPECT_FALSE(r.line_items[5].is_exempt);
  EXPECT_EQ(r.line_items[5].taxable_amount.to_string(), "0");
  // 50 + 49.99 + 250 + 10 + 0 + 0 = 359.99. The over-discounted line adds nothing.
  EXPECT_EQ(r.subtotal.to_string(), "359.99");
  // One breakdown entry per jurisdiction and type, summed over the lines.
  ASSERT_EQ(r.tax_breakdown.size(), 1u);
  EXPECT_EQ(r.tax_breakdown[0].rate_name, "capped");
  // 5 + 10 from "capped" plus 4 × 2.50 from "flat" gives 25.00. The entry carries the first rate's
  // name.
  EXPECT_EQ(r.tax_breakdown[0].tax_amount.to_string(), "25.00");
  // Six applied details at 0.10 each, two capped and four flat, sum to 0.60.
  EXPECT_EQ(r.jurisdictions[0].rate.to_string(), "0.60");
}

TEST_F(TaxTest, ExemptionsFreeMatchingLinesOnly) {
  // The customer is exempt from clothing only. A clothing rate is added so the exemption has a
  // rate to override.
  const auto c = customer();
  exempt(c, {ProductTaxCategory::kClothing}, today_);
  const auto ca = repo_.get_jurisdiction_by_code("US-CA");
  core::CreateTaxRate clothing;
  clothing.jurisdiction_id = ca->id;
  clothing.product_category = ProductTaxCategory::kClothing;
  clothing.rate = dec("0.05");
  clothing.name = "clothes";
  clothing.effective_from = today_;
  repo_.create_rate(clothing);
  core::TaxCalculationRequest req;
  req.customer_id = c;
  req.shipping_address = address("US", "CA");
  req.line_items = {line("shirt", "1", "10", ProductTaxCategory::kClothing),
                    line("lamp", "1", "10"), line("bread", "1", "10", ProductTaxCategory::kFood),
                    line("free", "1", "10", ProductTaxCategory::kExempt)};
  auto r = repo_.calculate(req);
  EXPECT_TRUE(r.exemptions_applied);
  EXPECT_TRUE(r.line_items[0].is_exempt);
  EXPECT_EQ(r.line_items[0].exemption_reason, "Customer exemption");
  // An exempt line keeps its taxable amount and only its tax is dropped.
  EXPECT_EQ(r.line_items[0].taxable_amount.to_string(), "10");
  EXPECT_EQ(r.line_items[1].tax_amount.to_string(), "0.7250");
  // Bread finds no food rate in California, so its tax is zero but it is not marked exempt.
  EXPECT_FALSE(r.line_items[2].is_exempt);
  EXPECT_TRUE(r.line_items[2].tax_amount.is_zero());
  // The exempt product category is reported with the same reason as a customer exemption.
  EXPECT_TRUE(r.line_items[3].is_exempt);
  EXPECT_EQ(r.line_items[3].exemption_reason, "Customer exemption");
  // The subtotal counts exempt lines too: 4 × 10.
  EXPECT_EQ(r.subtotal.to_string(), "40");

  // An exemption with no categories covers every line, so the total tax drops to zero.
  exempt(c, {}, today_);
  r = repo_.calculate(req);
  for (const auto& l : r.line_items) EXPECT_TRUE(l.is_exempt) << l.line_item_id;
  EXPECT_TRUE(r.total_tax.is_zero());
}

TEST_F(TaxTest, ShippingIsTaxedOnlyWhenTheSettingsSaySoButAlwaysTotalled) {
  // The line tax is 1.45, and shipping 10.00 × 0.0725 = 0.725 rounds to 0.73. Together they make
  // 2.18 of tax, for a total of 32.18.
  core::TaxCalculationRequest req;
  req.shipping_address = address("US", "CA");
  req.shipping_amount = dec("10.00");
  req.line_items.push_back(line("L", "1", "20.00"));
  auto r = repo_.calculate(req);
  EXPECT_EQ(r.shipping_tax.to_string(), "0.73");
  EXPECT_EQ(r.total_tax.to_string(), "2.18");
  EXPECT_EQ(r.total.to_string(), "32.18");
  // Shipping joins the breakdown's taxable amount, and the jurisdiction rate counts 0.0725 twice.
  EXPECT_EQ(r.tax_breakdown[0].taxable_amount.to_string(), "30.00");
  EXPECT_EQ(r.jurisdictions[0].rate.to_string(), "0.1450");
  auto s = repo_.get_settings();
  // With shipping untaxed it still counts toward the total: 20 + 10 + 1.45 = 31.45.
  s.tax_shipping = false;
  repo_.update_settings(s);
  r = repo_.calculate(req);
  EXPECT_TRUE(r.shipping_tax.is_zero());
  EXPECT_EQ(r.total.to_string(), "31.45");
}

TEST_F(TaxTest, TheSummaryPutsACountryBeforeItsStates) {
  const auto us = repo_.get_jurisdiction_by_code("US");
  // The 1% federal rate on 100 adds to California's 7.25, giving 8.25.
  rate(us->id, "0.01", "federal");
  core::TaxCalculationRequest req;
  req.shipping_address = address("US", "CA");
  req.line_items.push_back(line("L", "1", "100"));
  const auto r = repo_.calculate(req);
  ASSERT_EQ(r.jurisdictions.size(), 2u);
  EXPECT_EQ(r.jurisdictions[0].jurisdiction_code, "US");
  EXPECT_EQ(r.jurisdictions[1].jurisdiction_code, "US-CA");
  EXPECT_EQ(r.total_tax.to_string(), "8.25");
  // Country matching is exact, so a lowercase "us" address finds no rates and yields zero tax
  // rather than an error.
  core::TaxCalculationRequest nowhere;
  nowhere.shipping_address = address("us", "CA");
  nowhere.line_items.push_back(line("L", "1", "100"));
  EXPECT_TRUE(repo_.calculate(nowhere).total_tax.is_zero());
}

TEST_F(TaxTest, SavedCalculationsKeepTheirExactJson) {
  core::TaxCalculationRequest req;
  req.shipping_address = address("US", "CA");
  req.line_items.push_back(line("L\"1\\\n\x01", "2", "10.00"));
  req.line_items.push_back(line("ex", "1", "3", ProductTaxCategory::kExempt));
  const auto r = repo_.calculate(req);
  const auto c = customer();
  repo_.save_calculation(r, std::nullopt, std::nullopt, c, req.shipping_address, "USD");
  const std::string where = " FROM tax_calculations WHERE id = '" + r.id.to_string() + "'";
  const auto ca = repo_.get_jurisdiction_by_code("US-CA");
  // Amounts are stored as decimal text with the scale they were computed at.
  EXPECT_EQ(text("SELECT line_items" + where),
            R"([{"line_item_id":"L\"1\\\n\u0001","taxable_amount":"20.00","tax_amount":"1.450000",)"
            R"("effective_rate":"0.0725","is_exempt":false,"exemption_reason":null,"tax_details":)"
            R"([{"tax_type":"sales_tax","jurisdiction_name":"California","rate":"0.0725",)"
            R"("amount":"1.450000"}]},{"line_item_id":"ex","taxable_amount":"3","tax_amount":"0",)"
            R"("effective_rate":"0","is_exempt":true,"exemption_reason":"Customer exemption",)"
            R"("tax_details":[]}])");
  EXPECT_EQ(text("SELECT tax_breakdown" + where),
            R"([{"jurisdiction_id":")" + ca->id.to_string() +
                R"(","jurisdiction_name":"California","tax_type":"sales_tax","rate_name":)"
                R"("California State Tax","rate":"0.0725","taxable_amount":"20.00",)"
                R"("tax_amount":"1.450000","is_compound":false}])");
  EXPECT_EQ(text("SELECT shipping_address" + where),
            R"({"line1":null,"line2":null,"city":null,"state":"CA","postal_code":null,"country":"US"})");
  // The subtotal includes the exempt 3, making 23.00, and the total is 24.45. Booleans are stored
  // as 0 and 1.
  EXPECT_EQ(text("SELECT subtotal || ' ' || total_tax || ' ' || shipping_tax || ' ' || total || "
                 "' ' || currency || ' ' || exemptions_applied || ' ' || is_estimate || ' ' || "
                 "customer_id" + where),
            "23.00 1.45 0 24.45 USD 0 1 " + c.to_string());
  // Columns saved without a value read back here as "<null>".
  EXPECT_EQ(text("SELECT exemption_details" + where), "<null>");
  EXPECT_EQ(text("SELECT billing_address" + where), "<null>");
  EXPECT_EQ(text("SELECT calculated_at" + where), datetime_to_rfc3339(r.calculated_at));
  // Saving the same result id a second time conflicts.
  EXPECT_EQ(error_text([&] {
              repo_.save_calculation(r, {}, {}, {}, req.shipping_address, "USD");
            }).rfind("Conflict: ", 0),
            0u);
  core::TaxCalculationResult other = r;
  other.id = base::Uuid::new_v4();
  core::TaxExemptionDetails details;
  details.exemption_id = base::Uuid::nil();
  details.exemption_type = core::ExemptionType::kNonProfit;
  details.amount_exempt = dec("3");
  details.tax_saved = dec("0.2175");
  other.exemption_details = details;
  // The currency is stored as given, without changing its case.
  repo_.save_calculation(other, {}, {}, {}, req.shipping_address, "usd");
  EXPECT_EQ(text("SELECT currency || ' ' || exemption_details FROM tax_calculations WHERE id = '" +
                 other.id.to_string() + "'"),
            R"(usd {"exemption_id":"00000000-0000-0000-0000-000000000000","exemption_type":)"
            R"("non_profit","certificate_number":null,"amount_exempt":"3","tax_saved":"0.2175"})");
  // A fresh id isolates the next failure to the unknown id passed in the second argument, which
  // fails its foreign key.
  other.id = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] {
              repo_.save_calculation(other, base::Uuid::new_v4(), {}, {}, req.shipping_address,
                                     "USD");
            }),
            "Validation error: FOREIGN KEY constraint failed");
  // Only the first save and the "usd" save were stored.
  EXPECT_EQ(count("SELECT count(*) FROM tax_calculations"), 2);
}

TEST_F(TaxTest, LookupsByIdUseTheirIndexes) {
  // Each statement runs under EXPLAIN QUERY PLAN on a pooled connection. Column 3 of each plan row
  // holds the step's text.
  auto conn = get_pooled_connection(db_);
  const std::string plans[] = {
      "SELECT id FROM tax_rates WHERE 1=1 AND jurisdiction_id IN (?, ?) AND product_category = "
      "? AND active = 1 AND effective_from <= ? AND (effective_to IS NULL OR effective_to >= ?)",
      "SELECT id FROM tax_jurisdictions WHERE id IN (?, ?)",
      "SELECT id FROM tax_exemptions WHERE customer_id = ? AND active = 1 AND effective_from <= "
      "? AND (expires_at IS NULL OR expires_at >= ?)",
  };
  for (const auto& sql : plans) {
    auto st = conn->prepare("EXPLAIN QUERY PLAN " + sql);
    std::string plan;
    while (st.step()) plan += std::string(st.column_text(3)) + ";";
    // A "SCAN" step would mean a full table read, so every lookup here must be served by an index.
    EXPECT_EQ(plan.find("SCAN"), std::string::npos) << sql << " -> " << plan;
  }
}

}  // namespace
}  // namespace veltrane::db
