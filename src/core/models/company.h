// Company model: B2B accounts, their shipping addresses and price overrides, and the contacts
// linked to one or more companies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/json_value.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/company.h"
#include "core/money.h"

namespace veltrane::core {

// A B2B account. Currency defaults to USD through a dereferenced parse_currency_code, and status
// defaults to active.
struct Company {
  base::Uuid id;
  std::string name;
  std::optional<std::string> reference;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  CurrencyCode currency = *parse_currency_code("USD");
  std::optional<int32_t> payment_terms_days;
  CompanyStatus status = CompanyStatus::kActive;
  std::vector<std::string> tags;
  base::json::Value metadata;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// One of a company's addresses, linked by company_id. line1, city and country are required
// strings, while region and postal_code may be absent. It is not the default unless is_default is
// set.
struct CompanyShippingAddress {
  base::Uuid id;
  base::Uuid company_id;
  std::optional<std::string> label;
  std::optional<std::string> name;
  std::string line1;
  std::optional<std::string> line2;
  std::string city;
  std::optional<std::string> region;
  std::optional<std::string> postal_code;
  std::string country;
  bool is_default = false;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// A price for one company and product pair. It carries its own currency, defaulting to USD,
// separate from the company's currency.
struct CompanyPriceOverride {
  base::Uuid company_id;
  base::Uuid product_id;
  base::Decimal price;
  CurrencyCode currency = *parse_currency_code("USD");
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// A contact can belong to several companies through company_ids. Portal access starts off, and the
// contact starts active.
struct Contact {
  base::Uuid id;
  std::string first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> title;
  std::vector<base::Uuid> company_ids;
  bool portal_enabled = false;
  bool is_active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// Has no status field, so a new company takes the Company default of active.
struct CreateCompany {
  std::string name;
  std::optional<std::string> reference;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<CurrencyCode> currency;  // USD when absent
  std::optional<int32_t> payment_terms_days;
  // Tags and metadata are default-constructed when the caller gives none.
  std::vector<std::string> tags;
  base::json::Value metadata;
};

// Absent fields stay as stored; none can be cleared.
struct UpdateCompany {
  std::optional<std::string> name;
  std::optional<std::string> reference;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<CurrencyCode> currency;
  std::optional<int32_t> payment_terms_days;
  std::optional<CompanyStatus> status;
  std::optional<std::vector<std::string>> tags;
  std::optional<base::json::Value> metadata;
};

struct CompanyFilter {
  std::optional<CompanyStatus> status;
  std::optional<std::string> search;  // anywhere in name, reference or e-mail
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

struct CreateContact {
  std::string first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> title;
  std::vector<base::Uuid> company_ids;  // at least one
};

}  // namespace veltrane::core
