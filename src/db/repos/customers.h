// Customer storage: customers with unique e-mail addresses, soft deletion, listing, the
// address book with its default pointers, and batches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/customer.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class CustomerRepository {
 public:
  explicit CustomerRepository(std::shared_ptr<ConnectionPool> pool,
                              const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // Validates, refuses an e-mail any customer (deleted ones included) has, stores `active`.
  core::Customer create(core::CreateCustomer input);
  std::optional<core::Customer> get(const base::Uuid& id);
  std::optional<core::Customer> get_by_email(const std::string& email);
  // Writes the fields given under the stored version; returns the customer read back.
  core::Customer update(const base::Uuid& id, core::UpdateCustomer input);
  // Newest first; deleted customers only when asked for by status.
  std::vector<core::Customer> list(const core::CustomerFilter& filter);
  // Soft deletion: the status becomes `deleted`; an unknown id is no error.
  void delete_customer(const base::Uuid& id);

  core::CustomerAddress add_address(core::CreateCustomerAddress input);
  std::vector<core::CustomerAddress> get_addresses(const base::Uuid& customer_id);
  // Rewrites the address fields; the type, flag and owner stay.
  core::CustomerAddress update_address(const base::Uuid& address_id,
                                       core::CreateCustomerAddress input);
  void delete_address(const base::Uuid& address_id);
  // Makes the address the customer's default of `kind` (flags and pointers together).
  void set_default_address(const base::Uuid& customer_id, const base::Uuid& address_id,
                           core::AddressType kind);
  uint64_t count(const core::CustomerFilter& filter);

  BatchResult<core::Customer> create_batch(std::vector<core::CreateCustomer> inputs);
  std::vector<core::Customer> create_batch_atomic(std::vector<core::CreateCustomer> inputs);
  BatchResult<core::Customer> update_batch(
      std::vector<std::pair<base::Uuid, core::UpdateCustomer>> updates);
  std::vector<core::Customer> update_batch_atomic(
      std::vector<std::pair<base::Uuid, core::UpdateCustomer>> updates);
  BatchResult<base::Uuid> delete_batch(std::vector<base::Uuid> ids);
  void delete_batch_atomic(std::vector<base::Uuid> ids);
  std::vector<core::Customer> get_batch(const std::vector<base::Uuid>& ids);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::Customer read_customer_row(const Statement& row);
core::CustomerAddress read_customer_address_row(const Statement& row);

// Whether SQLite's JSON functions work on this connection ("SELECT json_valid('[]')").
bool json_functions_available(Connection& conn);

}  // namespace veltrane::db
