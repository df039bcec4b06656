/*
 * Tests CompanyRepository against the StoreTest fixture: create defaults, partial update, literal
 * case-insensitive search, byte-ordered paging, and delete. Delete takes shipping addresses and
 * price overrides with it but leaves contacts in place. The helpers `make`, `search` and `contact`
 * wrap the create and list calls. `search` returns names in list order, so each expectation checks
 * ordering as well as membership. Address and override rows are inserted with raw SQL through
 * `exec`, since the repository is only read from for them here.
 */
#include "db/repos/companies.h"

#include "b2b_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

class CompanyTest : public StoreTest {
 protected:
  CompanyRepository repo_{db_.pool_handle(), clock_};

  core::Company make(std::string name, std::optional<std::string> reference = {},
                     std::optional<std::string> email = {}) {
    core::CreateCompany in;
    in.name = std::move(name);
    in.reference = std::move(reference);
    in.email = std::move(email);
    return repo_.create(in);
  }
  std::vector<std::string> search(std::string text,
                                  std::optional<core::CompanyStatus> status = {}) {
    core::CompanyFilter f;
    f.search = std::move(text);
    f.status = status;
    std::vector<std::string> names;
    for (const auto& c : repo_.list(f)) names.push_back(c.name);
    return names;
  }
  core::Contact contact(std::string first_name, std::vector<base::Uuid> companies) {
    core::CreateContact in;
    in.first_name = std::move(first_name);
    in.company_ids = std::move(companies);
    return repo_.create_contact(in);
  }
};

// The `||` concatation yields "[]null", so metadata holds the JSON text "null", not SQL NULL. With
// SQL NULL the concatenation would itself be NULL.
TEST_F(CompanyTest, CreateStoresAnActiveCompanyInUsd) {
  auto c = make("Acme");
  EXPECT_EQ(c.currency.text(), "USD");
  EXPECT_EQ(c.status, core::CompanyStatus::kActive);
  EXPECT_EQ(c.created_at, c.updated_at);
  EXPECT_FALSE(c.payment_terms_days);
  EXPECT_EQ(text("SELECT tags || metadata FROM companies"), "[]null");
  EXPECT_FALSE(repo_.get(base::Uuid::new_v4()));
}

TEST_F(CompanyTest, UpdateChangesOnlyTheGivenFields) {
  auto c = make("Acme", "R-1", "a@acme.test");
  clock_.advance_seconds(3);
  core::UpdateCompany in;
  in.status = core::CompanyStatus::kInactive;
  in.payment_terms_days = 30;
  // Only status and payment terms are set. Reference, email and created_at keep their values, and
  // updated_at moves 3 s.
  auto u = repo_.update(c.id, in);
  EXPECT_EQ(u.status, core::CompanyStatus::kInactive);
  EXPECT_EQ(u.payment_terms_days, 30);
  EXPECT_EQ(u.reference, "R-1");
  EXPECT_EQ(u.email, "a@acme.test");
  EXPECT_EQ(u.updated_at, clock_.now());
  EXPECT_EQ(u.created_at, c.created_at);
  // An update of an unknown id inserts nothing, so the table still holds one row.
  EXPECT_EQ(error_text([&] { repo_.update(base::Uuid::new_v4(), in); }), "Record not found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies"), 1);
}

// "%" and "_" match only themselves. "50%" misses "Room 50 0 left" and "a_c" misses "abc". "acme"
// matches the name, reference or email in any ASCII case.
TEST_F(CompanyTest, SearchMatchesOnlyTheLiteralTextWithoutRegardToAsciiCase) {
  make("Save 50% now");
  make("Room 50 0 left");
  make("abc");
  make("a_c Ltd");
  make("ACME Corp");
  make("Other", "acme-ref");
  make("Third", {}, "x@acme.test");
  EXPECT_EQ(search("50%"), std::vector<std::string>{"Save 50% now"});
  EXPECT_EQ(search("a_c"), std::vector<std::string>{"a_c Ltd"});
  EXPECT_EQ(search("acme"), (std::vector<std::string>{"ACME Corp", "Other", "Third"}));
  EXPECT_TRUE(search("acme", core::CompanyStatus::kInactive).empty());
}

// Byte order gives "Beta" (0x42) before "alpha" (0x61) before "beta". With offset 1 and limit 1
// the result is "alpha".
TEST_F(CompanyTest, ListIsInByteOrderOfTheName) {
  make("beta");
  make("Beta");
  make("alpha");
  core::CompanyFilter f;
  std::vector<std::string> names;
  for (const auto& c : repo_.list(f)) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Beta", "alpha", "beta"}));
  f.limit = 1;
  f.offset = 1;
  ASSERT_EQ(repo_.list(f).size(), 1u);
  EXPECT_EQ(repo_.list(f)[0].name, "alpha");
}

TEST_F(CompanyTest, DeleteTakesAddressesAndOverridesAndLeavesContacts) {
  auto c = make("Acme");
  auto other = make("Other");
  const std::string id = c.id.to_string();
  exec("INSERT INTO company_shipping_addresses (id, company_id, line1, city, country, is_default, "
       "created_at, updated_at) VALUES ('" + base::Uuid::new_v4().to_string() + "', '" + id +
       "', 'Old St 1', 'Town', 'DE', 0, '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z'), ('" +
       base::Uuid::new_v4().to_string() + "', '" + id +
       "', 'Main St 2', 'Town', 'DE', 1, '2024-06-01T00:00:00Z', '2024-06-01T00:00:00Z')");
  exec("INSERT INTO company_price_overrides (company_id, product_id, price, currency, created_at, "
       "updated_at) VALUES ('" + id + "', '" + base::Uuid::new_v4().to_string() +
       "', '9.50', 'eur', '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z')");
  // The default address, which is also the newer one, is listed first.
  auto addresses = repo_.list_addresses(c.id);
  ASSERT_EQ(addresses.size(), 2u);
  EXPECT_EQ(addresses[0].line1, "Main St 2");
  EXPECT_TRUE(addresses[0].is_default);
  auto overrides = repo_.list_price_overrides(c.id);
  ASSERT_EQ(overrides.size(), 1u);
  // The price text keeps its trailing zero, and the stored "eur" reads back as "EUR".
  EXPECT_EQ(overrides[0].price.to_string(), "9.50");
  EXPECT_EQ(overrides[0].currency.text(), "EUR");
  auto person = contact("Ada", {c.id, other.id});

  repo_.delete_company(c.id);
  // The second delete raises no error. Unlike a channel, the company is then gone from get.
  repo_.delete_company(c.id);
  EXPECT_FALSE(repo_.get(c.id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM company_shipping_addresses"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM company_price_overrides"), 0);
  auto still = repo_.list_contacts(c.id);
  ASSERT_EQ(still.size(), 1u);
  EXPECT_EQ(still[0].id, person.id);
  // The surviving contact still lists the deleted company's id.
  EXPECT_EQ(still[0].company_ids, (std::vector<base::Uuid>{c.id, other.id}));
}

TEST_F(CompanyTest, ContactsLinkToCompaniesByTheirIds) {
  auto a = make("A");
  auto b = make("B");
  // A contact with no companies is rejected before anything is written.
  EXPECT_EQ(error_text([&] { contact("Nobody", {}); }),
            "Validation error: a contact must be linked to at least one company");
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts"), 0);
  auto zoe = contact("Zoe", {a.id, b.id});
  // Two 36-character UUIDs stored as a JSON array with no spaces: 72 + 2 brackets + 4 quotes + 1
  // comma = 79.
  EXPECT_EQ(count("SELECT length(company_ids) FROM contacts"), 79);
  contact("Bob", {b.id});
  auto hidden = contact("Al", {b.id});
  // An inactive contact is left out of list_contacts, so only Bob and Zoe remain.
  exec("UPDATE contacts SET is_active = 0 WHERE id = '" + hidden.id.to_string() + "'");
  std::vector<std::string> names;
  for (const auto& c : repo_.list_contacts(b.id)) names.push_back(c.first_name);
  EXPECT_EQ(names, (std::vector<std::string>{"Bob", "Zoe"}));
  EXPECT_EQ(repo_.list_contacts(a.id).size(), 1u);
  EXPECT_EQ(repo_.get_contact(zoe.id)->company_ids, (std::vector<base::Uuid>{a.id, b.id}));
  EXPECT_FALSE(repo_.get_contact(base::Uuid::new_v4()));
  // An unknown company id is accepted when linking a contact.
  EXPECT_TRUE(contact("Ghost", {base::Uuid::new_v4()}).is_active);
}

}  // namespace
}  // namespace veltrane::db
