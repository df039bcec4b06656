/*
 * Checks the field validators in core/validation.h by the exact error text they throw. Most tests
 * feed a table of inputs through check_all, which wraps one validator call in error_text and
 * compares the message. An empty expected message means the input must pass. The tables pin
 * trimming, limits counted in characters rather than bytes, Unicode handling, and which error wins
 * when an input breaks several rules. Messages come in two forms: a "Validation error: " prefix
 * for fixed rules, and an "Invalid input: <field> - " form for rules that name a field.
 */
#include "core/validation.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace veltrane::core {
namespace {

using testing::dec;
using testing::error_text;
using testing::repeat;

// One row of a rule table. The input is raw text and is handed to the validator unchanged.
struct Case {
  std::string input;
  std::string error;  // full error text; "" means the value passes
};

// Takes the validator as a callable, so each test can bind a field name or other arguments in a
// lambda. On failure the input is streamed between brackets, which keeps leading and trailing
// white space visible.
template <class Rule>
void check_all(const std::vector<Case>& cases, Rule rule) {
  for (const Case& c : cases) {
    EXPECT_EQ(error_text([&] { rule(c.input); }), c.error) << "input: [" << c.input << "]";
  }
}

// The prefix shared by messages of rules that do not name a field.
const std::string kE = "Validation error: ";

// The value is trimmed of white space before both the empty check and the length check, and
// non-ASCII spaces count as white space. Length is counted in characters, so 100 two-byte
// characters pass and 101 fail.
TEST(Validation, RequiredLength) {
  const std::string e = "Invalid input: customer.first_name - ";
  check_all(
      {
          {"Ada", ""},
          {"  Ada  ", ""},
          {"", e + "cannot be empty"},
          {"   ", e + "cannot be empty"},
          {"\t\u3000\u00a0\n", e + "cannot be empty"},
          {repeat("a", 100), ""},
          {"  " + repeat("a", 100) + "\t", ""},  // counted after trimming
          {repeat("a", 101), e + "cannot exceed 100 characters"},
          {repeat("\u00e9", 100), ""},  // 200 bytes, 100 characters
          {repeat("\u00e9", 101), e + "cannot exceed 100 characters"},
      },
      [](const std::string& v) { validate_required_length(fields::kCustomerFirstName, v); });
}

TEST(Validation, RequiredLengthFieldNames) {
  EXPECT_EQ(error_text([] {
              validate_required_length(fields::kOrderBillingAddress, fields::kAddressStateSuffix,
                                       repeat("x", 65));
            }),
            "Invalid input: order.billing_address.state - cannot exceed 64 characters");
  EXPECT_EQ(error_text([] {
              validate_required_length(fields::kOrderShippingAddress, fields::kAddressLine1Suffix,
                                       repeat("x", 255));
            }),
            "");
  EXPECT_EQ(error_text([] {
              validate_required_length(fields::kCustomObjectTypeDisplayName, repeat("x", 129));
            }),
            "Invalid input: custom_object_type.display_name - cannot exceed 128 characters");
  EXPECT_EQ(error_text([] { validate_required_length("any.field", "", 5); }),
            "Invalid input: any.field - cannot be empty");
}

// long_ok sits exactly at the 254-character limit, so one more character fails. The local part is
// limited to 64 characters and each domain label to 63. "@example@" reports the @ count rather
// than an empty local part, so the count is checked first.
TEST(Validation, Email) {
  const std::string label64 = repeat("a", 64);
  // 64 + 1 + 63 + 1 + 63 + 1 + 61 = 254 characters.
  const std::string long_ok = repeat("a", 64) + "@" + repeat("b", 63) + "." + repeat("c", 63) +
                              "." + repeat("d", 61);
  check_all(
      {
          {"ada@example.com", ""},
          {"  ada@example.com\t", ""},
          {"first.last+tag@mail.example.co", ""},
          {"a!#$%&'*+-/=?^_`{|}~@x-y.io", ""},
          {"", kE + "Email cannot be empty"},
          {"   ", kE + "Email cannot be empty"},
          {long_ok, ""},
          {long_ok + "d", kE + "Email cannot exceed 254 characters"},
          {"ada lovelace", kE + "Email cannot contain whitespace"},
          {"ada@exa\u00a0mple.com", kE + "Email cannot contain whitespace"},
          {"ada\x01@example.com", kE + "Email cannot contain control characters"},
          {"ada\u0080@example.com", kE + "Email cannot contain control characters"},
          {"ad\u00e9@example.com", kE + "Email must use ASCII or punycode characters"},
          {"ada@b\u00fccher.de", kE + "Email must use ASCII or punycode characters"},
          {"ada.example.com", kE + "Email must contain exactly one @ symbol"},
          {"a@b@example.com", kE + "Email must contain exactly one @ symbol"},
          {"@example@", kE + "Email must contain exactly one @ symbol"},
          {"@example.com", kE + "Email local part (before @) cannot be empty"},
          {"ada@", kE + "Email domain (after @) cannot be empty"},
          {label64 + "@example.com", ""},
          {label64 + "a@example.com", kE + "Email local part cannot exceed 64 characters"},
          {".ada@example.com", kE + "Email local part cannot start or end with a dot"},
          {"ada.@example.com", kE + "Email local part cannot start or end with a dot"},
          {"a..da@example.com", kE + "Email local part cannot contain consecutive dots"},
          {"ad(a)@example.com", kE + "Email local part contains unsupported characters"},
          {"ada@localhost", kE + "Email domain must contain at least one dot"},
          {"ada@.example.com", kE + "Email domain cannot start or end with a dot"},
          {"ada@example.com.", kE + "Email domain cannot start or end with a dot"},
          {"ada@example..com", kE + "Email domain cannot contain consecutive dots"},
          {"ada@" + repeat("x", 63) + ".com", ""},
          {"ada@" + repeat("x", 64) + ".com",
           kE + "Email domain labels cannot exceed 63 characters"},
          {"ada@-example.com", kE + "Email domain labels cannot start or end with a hyphen"},
          {"ada@example-.com", kE + "Email domain labels cannot start or end with a hyphen"},
          {"ada@ex_ample.com", kE + "Email domain contains unsupported characters"},
          // The first failing label decides.
          {"ada@ex_ample.-com", kE + "Email domain contains unsupported characters"},
      },
      [](const std::string& v) { validate_email(v); });
}

// Pins which error wins when an address breaks several rules; any change to the check order shows
// up here first.
TEST(Validation, EmailCheckOrder) {
  // White space is reported before any content check, even with no "@" at all.
  EXPECT_EQ(error_text([] { validate_email("no at sign"); }),
            kE + "Email cannot contain whitespace");
  // Length of the local part comes before its dot rules.
  EXPECT_EQ(error_text([] { validate_email("." + repeat("a", 64) + "@example.com"); }),
            kE + "Email local part cannot exceed 64 characters");
  // The local part is judged completely before the domain.
  EXPECT_EQ(error_text([] { validate_email("a(b@nodot"); }),
            kE + "Email local part contains unsupported characters");
}

// Letters and numbers are judged by Unicode category, so accented letters and non-ASCII digits
// pass. Length is counted after trimming and is reported before the character check, as 100 A's
// followed by "!" show. Bytes that are not valid UTF-8 fail the character check.
TEST(Validation, Sku) {
  const std::string bad =
      kE + "SKU can only contain alphanumeric characters, hyphens, and underscores";
  check_all(
      {
          {"ABC-123_x", ""},
          {"  ABC  ", ""},
          {"\u00c4BC-1_2", ""},
          {"\u0661\u0662\u0663", ""},  // Arabic-Indic digits are numeric
          {"\u2167", ""},              // Roman numeral eight (Nl)
          {"", kE + "SKU cannot be empty"},
          {" \t ", kE + "SKU cannot be empty"},
          {repeat("A", 100), ""},
          {repeat("A", 101), kE + "SKU cannot exceed 100 characters"},
          {repeat("A", 100) + " ", ""},
          {repeat("A", 100) + "!", kE + "SKU cannot exceed 100 characters"},
          {"AB C", bad},
          {"AB.C", bad},
          {"AB\xff", bad},
      },
      [](const std::string& v) { validate_sku(v); });
}

// Every character is first checked against the allowed set (digits, spaces, plus, parentheses and
// hyphens), and only then are digits counted. That is why "12." reports invalid characters rather
// than too few digits. Only ASCII digits count, and there must be 7 to 15 of them.
TEST(Validation, Phone) {
  check_all(
      {
          {"+1 (555) 123-4567", ""},
          {"555-1234", ""},
          {" 5551234 ", ""},
          {"123456789012345", ""},
          {"", kE + "Phone number cannot be empty"},
          {"  ", kE + "Phone number cannot be empty"},
          {"123456", kE + "Phone number must have at least 7 digits"},
          {"1234567890123456", kE + "Phone number cannot exceed 15 digits"},
          {"555.1234", kE + "Phone number contains invalid characters"},
          {"555\t1234", kE + "Phone number contains invalid characters"},
          {"12.", kE + "Phone number contains invalid characters"},  // before the count
          {"\u0665\u0665\u0665\u0661\u0662\u0663\u0664",
           kE + "Phone number contains invalid characters"},
      },
      [](const std::string& v) { validate_phone(v); });
}

// No trimming is done here, so " USD" fails the length rule. Length is counted in characters, so a
// three-character code with one non-ASCII letter fails the uppercase rule instead.
TEST(Validation, CurrencyCode) {
  const std::string length = kE + "Currency code must be exactly 3 characters";
  const std::string upper = kE + "Currency code must be uppercase letters only";
  check_all(
      {
          {"USD", ""},
          {"XYZ", ""},
          {"usd", upper},
          {"U1D", upper},
          {"U\u00c9D", upper},  // three characters, one not ASCII
          {" USD", length},
          {"US", length},
          {"", length},
          {"USDC", length},
      },
      [](const std::string& v) { validate_currency_code(v); });
}

// The value is trimmed first and then limited to 3 through 10 characters. Internal spaces and
// hyphens pass while underscores and tabs do not, and non-ASCII letters pass.
TEST(Validation, PostalCode) {
  const std::string bad = kE + "Postal code contains invalid characters";
  check_all(
      {
          {"12345-6789", ""},
          {"SW1A 1AA", ""},
          {"123", ""},
          {"  123  ", ""},
          {"", kE + "Postal code cannot be empty"},
          {"12", kE + "Postal code must be at least 3 characters"},
          {"  12 ", kE + "Postal code must be at least 3 characters"},
          {"12345678901", kE + "Postal code cannot exceed 10 characters"},
          {"12345_6789", bad},
          {"123\t45", bad},
          {"\u00e9\u00e9\u00e9", ""},
      },
      [](const std::string& v) { validate_postal_code(v); });
}

// Only values below zero fail, and negative zero counts as zero.
TEST(Validation, Price) {
  EXPECT_EQ(error_text([] { validate_price(dec("0")); }), "");
  EXPECT_EQ(error_text([] { validate_price(dec("-0.00")); }), "");
  EXPECT_EQ(error_text([] { validate_price(dec("19.99")); }), "");
  EXPECT_EQ(error_text([] { validate_price(dec("-0.01")); }), kE + "Price cannot be negative");
}

// A default-constructed Uuid counts as nil, and a quantity must be strictly positive.
TEST(Validation, InlineRules) {
  EXPECT_EQ(error_text([] { validate_not_nil("customer_address.customer_id", base::Uuid()); }),
            "Invalid input: customer_address.customer_id - cannot be nil");
  EXPECT_EQ(error_text([] { validate_not_nil("x", base::Uuid::new_v4()); }), "");
  EXPECT_EQ(error_text([] { validate_quantity_positive(0); }),
            kE + "Quantity must be greater than zero");
  EXPECT_EQ(error_text([] { validate_quantity_positive(-3); }),
            kE + "Quantity must be greater than zero");
  EXPECT_EQ(error_text([] { validate_quantity_positive(1); }), "");
}

}  // namespace
}  // namespace veltrane::core
