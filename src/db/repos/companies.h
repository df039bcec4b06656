// Company storage: B2B companies searched and listed by name, their shipping addresses and
// price overrides (read only here), and contacts linked to one or more companies.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "core/models/company.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class CompanyRepository {
 public:
  explicit CompanyRepository(std::shared_ptr<ConnectionPool> pool,
                             const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::Company create(core::CreateCompany input);
  std::optional<core::Company> get(const base::Uuid& id);
  core::Company update(const base::Uuid& id, core::UpdateCompany input);
  // By name in byte order; the search text matches only itself, anywhere in name, reference
  // or e-mail, ASCII letters without regard to case.
  std::vector<core::Company> list(const core::CompanyFilter& filter);
  // Addresses and overrides go with the company; contacts keep its id.
  void delete_company(const base::Uuid& id);
  // Default addresses first, then the oldest.
  std::vector<core::CompanyShippingAddress> list_addresses(const base::Uuid& company_id);
  std::vector<core::CompanyPriceOverride> list_price_overrides(const base::Uuid& company_id);
  core::Contact create_contact(core::CreateContact input);
  std::optional<core::Contact> get_contact(const base::Uuid& id);
  // Active contacts linked to the company, by first name.
  std::vector<core::Contact> list_contacts(const base::Uuid& company_id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::Company read_company_row(const Statement& row);
core::CompanyShippingAddress read_company_address_row(const Statement& row);
core::CompanyPriceOverride read_price_override_row(const Statement& row);
core::Contact read_contact_row(const Statement& row);

}  // namespace veltrane::db
