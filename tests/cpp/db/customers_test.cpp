/*
 * Tests the customer repository: creating, updating and soft-deleting customers, lookups by id and
 * e-mail, list filters with cursor paging, strict and lenient reading of stored columns, address
 * books with default-address pointers, and partial and atomic batches. Customers are created
 * through the fixture's `input` helper and addresses through `address`, both with fixed valid
 * values that each test overrides one field at a time. Raw SQL corrupts or inspects columns to
 * show how the repository reads and writes them.
 */
#include "db/repos/customers.h"

#include "base/json_reader.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

class CustomerTest : public StoreTest {
 protected:
  CustomerRepository repo_{db_.pool_handle(), clock_};

  // A valid request needing only an e-mail; the other fields are fixed so validation failures come
  // from the field under test.
  static core::CreateCustomer input(std::string email) {
    core::CreateCustomer c;
    c.email = std::move(email);
    c.first_name = "Ada";
    c.last_name = "Lovelace";
    return c;
  }
  core::Customer make(std::string email) { return repo_.create(input(std::move(email))); }
  // A complete address for the given customer, varying only its kind and whether it should become
  // a default.
  static core::CreateCustomerAddress address(const base::Uuid& customer, core::AddressType type,
                                             bool is_default) {
    core::CreateCustomerAddress a;
    a.customer_id = customer;
    a.address_type = type;
    a.is_default = is_default;
    a.first_name = "Ada";
    a.last_name = "L";
    a.line1 = "1 Main";
    a.city = "Town";
    a.postal_code = "12345";
    a.country = "GB";
    return a;
  }
};

TEST_F(CustomerTest, CreateStoresAsGiven) {
  auto in = input("Ada@Example.com");
  // Tags with an embedded quote are escaped into a JSON array, and the metadata keeps its member
  // order (b before a) as given.
  in.tags = std::vector<std::string>{"vip", "q\"uote"};
  in.metadata = base::json::parse(R"({"b":1,"a":[true]})");
  in.accepts_marketing = true;
  auto c = repo_.create(in);
  EXPECT_EQ(c.status, core::CustomerStatus::kActive);
  EXPECT_EQ(c.created_at, clock_.now());
  EXPECT_EQ(text("SELECT tags FROM customers"), R"(["vip","q\"uote"])");
  EXPECT_EQ(text("SELECT metadata FROM customers"), R"({"b":1,"a":[true]})");
  auto read = repo_.get(c.id);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->email, "Ada@Example.com");
  EXPECT_EQ(read->tags, in.tags);
  EXPECT_TRUE(read->accepts_marketing);
  EXPECT_FALSE(read->email_verified);
  // E-mail lookup is exact, so the lowercased address finds nothing.
  EXPECT_TRUE(repo_.get_by_email("Ada@Example.com"));
  EXPECT_FALSE(repo_.get_by_email("ada@example.com"));
  EXPECT_FALSE(repo_.get(base::Uuid::new_v4()));
}

TEST_F(CustomerTest, EmailsAreUniqueExactly) {
  make("a@example.com");
  // Uniqueness is case-sensitive, so a differently cased address is a new customer.
  EXPECT_NO_THROW(make("A@example.com"));
  EXPECT_EQ(error_text([&] { make("a@example.com"); }), "Email already exists: a@example.com");
  auto gone = make("gone@example.com");
  // A soft-deleted customer still holds the e-mail, so it cannot be reused; the count stays at 3.
  repo_.delete_customer(gone.id);
  EXPECT_EQ(error_text([&] { make("gone@example.com"); }),
            "Email already exists: gone@example.com");
  EXPECT_EQ(count("SELECT COUNT(*) FROM customers"), 3);
}

TEST_F(CustomerTest, CreateValidatesBeforeWriting) {
  auto long_name = input("x@example.com");
  // Each of these requests fails validation, and the final count of zero shows no row was written
  // for any of them.
  long_name.first_name = std::string(101, 'a');
  EXPECT_EQ(error_text([&] { repo_.create(long_name); }),
            "Invalid input: customer.first_name - cannot exceed 100 characters");
  auto phone = input("x@example.com");
  phone.phone = "123456";
  EXPECT_EQ(error_text([&] { repo_.create(phone); }),
            "Validation error: Phone number must have at least 7 digits");
  EXPECT_EQ(error_text([&] { make("no-at-sign"); }).rfind("Validation error: Email", 0), 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customers"), 0);
}

TEST_F(CustomerTest, UpdateChecksExistenceThenFields) {
  auto a = make("a@example.com");
  make("b@example.com");
  core::UpdateCustomer bad;
  bad.email = "not an email";
  const base::Uuid missing = base::Uuid::new_v4();
  // Existence is checked first, so the invalid e-mail is never reached for a missing id.
  EXPECT_EQ(error_text([&] { repo_.update(missing, bad); }),
            "Customer not found: " + missing.to_string());
  core::UpdateCustomer taken;
  taken.email = "b@example.com";
  EXPECT_EQ(error_text([&] { repo_.update(a.id, taken); }), "Email already exists: b@example.com");
  // `count` reads the single version value; the failed update left it at 1.
  EXPECT_EQ(count("SELECT version FROM customers WHERE email = 'a@example.com'"), 1);

  core::UpdateCustomer tags;
  tags.tags = std::vector<std::string>{"x"};
  tags.email = "a@example.com";  // its own e-mail passes
  clock_.advance_seconds(2);
  auto updated = repo_.update(a.id, tags);
  EXPECT_EQ(updated.tags, std::vector<std::string>{"x"});
  EXPECT_EQ(updated.updated_at, clock_.now());
  EXPECT_EQ(count("SELECT version FROM customers WHERE id = '" + a.id.to_string() + "'"), 2);
  core::UpdateCustomer revive;
  revive.status = core::CustomerStatus::kSuspended;
  // Status can be set directly through an update.
  EXPECT_EQ(repo_.update(a.id, revive).status, core::CustomerStatus::kSuspended);
}

TEST_F(CustomerTest, SoftDeleteKeepsTheRowAndVersion) {
  auto a = make("a@example.com");
  // Deletion is soft: the row stays with status deleted and its version unchanged, and deleting an
  // unknown id is silently ignored.
  repo_.delete_customer(a.id);
  repo_.delete_customer(base::Uuid::new_v4());
  EXPECT_EQ(repo_.get(a.id)->status, core::CustomerStatus::kDeleted);
  EXPECT_EQ(count("SELECT version FROM customers"), 1);
  // Lists and counts leave out deleted customers unless the status filter asks for them.
  EXPECT_TRUE(repo_.list({}).empty());
  core::CustomerFilter deleted;
  deleted.status = core::CustomerStatus::kDeleted;
  EXPECT_EQ(repo_.list(deleted).size(), 1u);
  EXPECT_EQ(repo_.count({}), 0u);
}

TEST_F(CustomerTest, ListOrderFiltersAndPaging) {
  auto first = make("one@example.com");
  auto second = make("two_x@example.com");  // same created_at: ordered by id
  clock_.advance_seconds(1);
  auto third = make("three@example.com");
  core::UpdateCustomer tagged;
  tagged.tags = std::vector<std::string>{"VIP", "vip-gold"};
  repo_.update(third.id, tagged);

  auto all = repo_.list({});
  ASSERT_EQ(all.size(), 3u);
  // Newest `created_at` comes first; the two customers sharing a timestamp are ordered by id
  // descending, which `high` and `low` reproduce from the id strings.
  EXPECT_EQ(all[0].id, third.id);
  const auto& [high, low] = first.id.to_string() > second.id.to_string() ? std::pair(first, second)
                                                                         : std::pair(second, first);
  EXPECT_EQ(all[1].id, high.id);
  core::CustomerFilter page;
  // The cursor is the (`created_at`, id) of `high`, so the next page holds only `low`; with a
  // cursor set, the offset of 10 does not skip it.
  page.cursor =
      std::pair(text("SELECT created_at FROM customers WHERE id = '" + high.id.to_string() + "'"),
                high.id.to_string());
  page.offset = 10;
  auto rest = repo_.list(page);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].id, low.id);

  core::CustomerFilter by_email;
  by_email.email = "TWO_";
  EXPECT_EQ(repo_.list(by_email).size(), 1u);
  by_email.email = "n_@";  // the underscore is a character, not a wildcard
  EXPECT_TRUE(repo_.list(by_email).empty());
  core::CustomerFilter by_tag;
  // Tags match whole elements, case-sensitively: "VIP" matches, while "vip" matches neither "VIP"
  // nor "vip-gold", and "%" is literal.
  by_tag.tag = "VIP";
  EXPECT_EQ(repo_.list(by_tag).size(), 1u);
  by_tag.tag = "vip";
  EXPECT_TRUE(repo_.list(by_tag).empty());
  by_tag.tag = "%";
  EXPECT_TRUE(repo_.list(by_tag).empty());
  core::CustomerFilter none;
  none.limit = 0;
  EXPECT_TRUE(repo_.list(none).empty());
  core::CustomerFilter marketing;
  marketing.accepts_marketing = true;
  // No customer opted into marketing, since `input` leaves it unset.
  EXPECT_EQ(repo_.count(marketing), 0u);
  EXPECT_EQ(repo_.count({}), 3u);
}

TEST_F(CustomerTest, StoredValuesAreReadStrictly) {
  auto a = make("a@example.com");
  exec(
      "UPDATE customers SET status = 'Active', accepts_marketing = 2, "
      "default_billing_address_id = ''");
  auto read = repo_.get(a.id);
  EXPECT_EQ(read->status, core::CustomerStatus::kActive);
  EXPECT_TRUE(read->accepts_marketing);
  EXPECT_FALSE(read->default_billing_address_id);
  // Empty metadata is invalid JSON and fails the read, while NULL metadata is accepted; tags must
  // be a JSON array.
  exec("UPDATE customers SET metadata = ''");
  EXPECT_NE(error_text([&] { repo_.get(a.id); }).find("Invalid JSON for customer.metadata"),
            std::string::npos);
  exec("UPDATE customers SET metadata = NULL, tags = '{}'");
  EXPECT_NE(error_text([&] { repo_.get(a.id); }).find("Invalid JSON for customer.tags"),
            std::string::npos);
  // An unknown status fails the read instead of being mapped to some default.
  exec("UPDATE customers SET tags = '[]', status = 'archived'");
  EXPECT_NE(
      error_text([&] { repo_.get(a.id); })
          .find("Invalid veltrane_core::models::customer::CustomerStatus for customer.status: "
                "'archived' - Matching variant not found"),
      std::string::npos);
}

TEST_F(CustomerTest, DefaultAddressPointersFollowTheKind) {
  auto c = make("a@example.com");
  // A default address of kind both sets both pointers; a later default shipping address takes over
  // only the shipping pointer and clears the other address's `is_default` flag.
  auto both = repo_.add_address(address(c.id, core::AddressType::kBoth, true));
  auto ship = repo_.add_address(address(c.id, core::AddressType::kShipping, true));
  auto read = repo_.get(c.id);
  EXPECT_EQ(read->default_shipping_address_id, ship.id);
  EXPECT_EQ(read->default_billing_address_id, both.id);
  auto book = repo_.get_addresses(c.id);
  ASSERT_EQ(book.size(), 2u);
  for (const auto& a : book) EXPECT_EQ(a.is_default, a.id == ship.id);

  // Its flag was cleared, so deleting it leaves the billing pointer behind.
  repo_.delete_address(both.id);
  EXPECT_EQ(repo_.get(c.id)->default_billing_address_id, both.id);
  // Deleting the current default shipping address clears that pointer.
  repo_.delete_address(ship.id);
  EXPECT_FALSE(repo_.get(c.id)->default_shipping_address_id);

  auto bill = repo_.add_address(address(c.id, core::AddressType::kShipping, false));
  // The requested kind sets the pointer whatever kind the address was stored with, so a shipping
  // address can become the billing default.
  repo_.set_default_address(c.id, bill.id, core::AddressType::kBilling);
  EXPECT_EQ(repo_.get(c.id)->default_billing_address_id, bill.id);
  EXPECT_EQ(error_text([&] {
              repo_.set_default_address(c.id, base::Uuid::new_v4(), core::AddressType::kBoth);
            }),
            "Record not found");
  auto other = make("b@example.com");
  // An address owned by another customer is refused even though it exists.
  EXPECT_EQ(
      error_text([&] { repo_.set_default_address(other.id, bill.id, core::AddressType::kBoth); }),
      "Validation error: Address does not belong to customer");
  EXPECT_EQ(error_text([&] { repo_.delete_address(base::Uuid::new_v4()); }), "Record not found");
  EXPECT_TRUE(repo_.get_addresses(other.id).empty());
}

TEST_F(CustomerTest, AddressValidationAndOwnership) {
  auto c = make("a@example.com");
  auto blank_line2 = address(c.id, core::AddressType::kBoth, false);
  // An optional line of only spaces is rejected, yet an empty company string is accepted.
  blank_line2.line2 = " ";
  EXPECT_EQ(error_text([&] { repo_.add_address(blank_line2); }),
            "Invalid input: customer_address.line2 - cannot be empty");
  auto blank_company = address(c.id, core::AddressType::kBoth, false);
  blank_company.company = "";
  EXPECT_NO_THROW(repo_.add_address(blank_company));
  // The customer id is checked by a foreign key, so the error comes from the database, and only
  // the one valid address remains.
  auto orphan = address(base::Uuid::new_v4(), core::AddressType::kBoth, true);
  EXPECT_EQ(error_text([&] { repo_.add_address(orphan); }),
            "Validation error: FOREIGN KEY constraint failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_addresses"), 1);

  auto a = repo_.get_addresses(c.id)[0];
  auto change = address(c.id, core::AddressType::kShipping, true);
  change.city = "Elsewhere";
  // The update changes the city but keeps the stored address kind and default flag, ignoring both
  // in the request.
  auto updated = repo_.update_address(a.id, change);
  EXPECT_EQ(updated.city, "Elsewhere");
  EXPECT_EQ(updated.address_type, core::AddressType::kBoth);
  EXPECT_FALSE(updated.is_default);
  // Moving the address to another customer is refused.
  change.customer_id = make("b@example.com").id;
  EXPECT_EQ(error_text([&] { repo_.update_address(a.id, change); }),
            "Validation error: Address does not belong to customer");
}

TEST_F(CustomerTest, Batches) {
  // 1001 identical requests are refused on size alone, before the duplicate e-mails could
  // conflict.
  std::vector<core::CreateCustomer> many(1001, input("x@example.com"));
  EXPECT_EQ(error_text([&] { repo_.create_batch(many); }),
            "Validation error: Batch size 1001 exceeds maximum of 1000");
  many.resize(1000);
  for (size_t i = 0; i < many.size(); ++i) many[i].email = "c" + std::to_string(i) + "@example.com";
  EXPECT_EQ(repo_.create_batch_atomic(many).size(), 1000u);

  // A partial batch records the failure's index and kind; no id is reported because no row was
  // created.
  auto result = repo_.create_batch({input("p@example.com"), input("bad"), input("q@example.com")});
  EXPECT_EQ(result.total, 3u);
  EXPECT_EQ(result.success_count, 2u);
  ASSERT_EQ(result.failed.size(), 1u);
  EXPECT_EQ(result.failed[0].index, 1u);
  EXPECT_EQ(result.failed[0].kind, core::BatchFailureKind::kValidation);
  EXPECT_FALSE(result.failed[0].id);

  // A duplicate e-mail inside an atomic batch, or an invalid one, rolls back the whole batch, so
  // neither r nor s exists afterwards.
  EXPECT_EQ(error_text([&] {
              repo_.create_batch_atomic({input("r@example.com"), input("r@example.com")});
            }),
            "Email already exists: r@example.com");
  EXPECT_EQ(error_text([&] {
              repo_.create_batch_atomic({input("s@example.com"), input("bad")});
            }).rfind("Validation error: Email", 0),
            0u);
  EXPECT_FALSE(repo_.get_by_email("r@example.com"));
  EXPECT_FALSE(repo_.get_by_email("s@example.com"));

  auto p = repo_.get_by_email("p@example.com")->id;
  const base::Uuid missing = base::Uuid::new_v4();
  core::UpdateCustomer rename;
  rename.first_name = "Grace";
  // Partial updates list each failure with the id as a string and the error message, and return
  // successful customers separately.
  auto updated = repo_.update_batch({{missing, rename}, {p, rename}});
  ASSERT_EQ(updated.failed.size(), 1u);
  EXPECT_EQ(updated.failed[0].id, missing.to_string());
  EXPECT_EQ(updated.failed[0].error, "Customer not found: " + missing.to_string());
  EXPECT_EQ(updated.succeeded[0].first_name, "Grace");
  EXPECT_EQ(error_text([&] {
              repo_.update_batch_atomic({{p, rename}, {missing, rename}});
            }),
            "Customer not found: " + missing.to_string());
  // The same id twice in an atomic update is allowed and yields two results.
  auto twice = repo_.update_batch_atomic({{p, rename}, {p, rename}});
  EXPECT_EQ(twice.size(), 2u);

  // Because soft delete ignores unknown ids, the atomic batch succeeds, and the missing id even
  // counts as a success in `delete_batch`.
  repo_.delete_batch_atomic({p, missing});
  EXPECT_EQ(repo_.get(p)->status, core::CustomerStatus::kDeleted);
  EXPECT_EQ(repo_.delete_batch({missing}).success_count, 1u);
  // Lookups collapse the repeated id and skip the missing one; the deleted customer is still
  // returned.
  EXPECT_EQ(repo_.get_batch({p, p, missing}).size(), 1u);
}

}  // namespace
}  // namespace veltrane::db
