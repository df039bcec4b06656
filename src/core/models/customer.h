// Customer model: customers and their address book, the inputs that create and change them,
// and the list filter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_value.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/customer.h"

namespace veltrane::core {

struct Customer {
  base::Uuid id;
  std::string email;
  std::string first_name;
  std::string last_name;
  std::optional<std::string> phone;
  CustomerStatus status = CustomerStatus::kActive;
  bool accepts_marketing = false;
  bool email_verified = false;
  std::vector<std::string> tags;
  std::optional<base::json::Value> metadata;
  std::optional<base::Uuid> default_shipping_address_id;
  std::optional<base::Uuid> default_billing_address_id;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CustomerAddress {
  base::Uuid id;
  base::Uuid customer_id;
  AddressType address_type = AddressType::kBoth;
  std::string first_name;
  std::string last_name;
  std::optional<std::string> company;
  std::string line1;
  std::optional<std::string> line2;
  std::string city;
  std::optional<std::string> state;
  std::string postal_code;
  std::string country;
  std::optional<std::string> phone;
  bool is_default = false;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateCustomer {
  std::string email;
  std::string first_name;
  std::string last_name;
  std::optional<std::string> phone;
  std::optional<bool> accepts_marketing;         // absent means false
  std::optional<std::vector<std::string>> tags;  // absent means none
  std::optional<base::json::Value> metadata;
};

// Only the fields present are written; nothing can be set back to NULL.
struct UpdateCustomer {
  std::optional<std::string> email;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> phone;
  std::optional<std::vector<std::string>> tags;
  std::optional<base::json::Value> metadata;
  std::optional<bool> accepts_marketing;
  std::optional<CustomerStatus> status;
};

// Adds an address, or carries the new values of one (the type and flag are not rewritten).
struct CreateCustomerAddress {
  base::Uuid customer_id;
  AddressType address_type = AddressType::kBoth;
  bool is_default = false;
  std::string first_name;
  std::string last_name;
  std::optional<std::string> company;
  std::string line1;
  std::optional<std::string> line2;
  std::string city;
  std::optional<std::string> state;
  std::string postal_code;
  std::string country;
  std::optional<std::string> phone;
};

// `email` matches as a substring; without `status` deleted customers are left out. The
// cursor is the (created_at text, id text) of the last row of the previous page.
struct CustomerFilter {
  std::optional<std::string> email;
  std::optional<std::string> tag;
  std::optional<CustomerStatus> status;
  std::optional<bool> accepts_marketing;
  std::optional<std::pair<std::string, std::string>> cursor;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// E-mail, first and last name (1 to 100) and, when given, phone. Throws the first failure.
void validate_new_customer(const CreateCustomer& input);

// Customer id not nil, names, lines, city, postal code, country, then line2, state and phone
// when given. Throws the first failure.
void validate_customer_address(const CreateCustomerAddress& input);

}  // namespace veltrane::core
