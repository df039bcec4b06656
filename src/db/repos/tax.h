// Tax storage: jurisdictions, effective-dated rates, customer exemptions and the store's
// settings; the rates that apply to an address; the exact tax calculation over them and the
// log of finished calculations.
//
// Rows seeded by the migration carry ids of 32 hexadecimal digits; every lookup and filter by
// id matches either form, and a write naming a seeded row stores that row's id text as stored.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/tax.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class TaxRepository {
 public:
  explicit TaxRepository(std::shared_ptr<ConnectionPool> pool,
                         const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::TaxJurisdiction create_jurisdiction(const core::CreateTaxJurisdiction& input);
  std::optional<core::TaxJurisdiction> get_jurisdiction(const base::Uuid& id);
  // Exact, case-sensitive code.
  std::optional<core::TaxJurisdiction> get_jurisdiction_by_code(const std::string& code);
  // By country, state (missing first), level and name; 500 rows unless a limit (at most 1000).
  std::vector<core::TaxJurisdiction> list_jurisdictions(const core::TaxJurisdictionFilter& filter);
  // Stored as given: nothing checks the rate or the date order.
  core::TaxRate create_rate(const core::CreateTaxRate& input);
  std::optional<core::TaxRate> get_rate(const base::Uuid& id);
  // By priority and name; 500 rows unless a limit (at most 1000).
  std::vector<core::TaxRate> list_rates(const core::TaxRateFilter& filter);
  // Active rates of the address's country and of its state in force on `date`, stably sorted
  // by priority (the country's first among equals).
  std::vector<core::TaxRate> get_applicable_rates(const core::TaxAddress& address,
                                                  core::ProductTaxCategory category,
                                                  const base::Date& date);
  core::TaxExemption create_exemption(const core::CreateTaxExemption& input);
  std::optional<core::TaxExemption> get_exemption(const base::Uuid& id);
  // Active exemptions in force today (UTC), both ends included.
  std::vector<core::TaxExemption> get_customer_exemptions(const base::Uuid& customer_id);
  // The stored row, or the built-in settings when it is missing.
  core::TaxSettings get_settings();
  // Writes every field but the id and the two times; `created_at` of the row stays.
  core::TaxSettings update_settings(const core::TaxSettings& settings);
  core::TaxCalculationResult calculate(const core::TaxCalculationRequest& request);
  void save_calculation(const core::TaxCalculationResult& result,
                        const std::optional<base::Uuid>& order_id,
                        const std::optional<base::Uuid>& cart_id,
                        const std::optional<base::Uuid>& customer_id,
                        const core::TaxAddress& shipping_address, const std::string& currency);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::TaxJurisdiction read_tax_jurisdiction_row(const Statement& row);
core::TaxRate read_tax_rate_row(const Statement& row);
core::TaxExemption read_tax_exemption_row(const Statement& row);
core::TaxSettings read_tax_settings_row(const Statement& row);

// The compact object with every key in order ("line1", "line2", "city", "state",
// "postal_code", "country"), absent values as null.
std::string write_tax_address_json(const core::TaxAddress& address);
// An object (unknown keys skipped, a repeated key refused) or an array of the six values;
// faults are base::json::ParseError.
core::TaxAddress read_tax_address_json(std::string_view text);

// The stored JSON forms of a calculation's lines and breakdown.
std::string tax_line_items_json(const std::vector<core::LineItemTaxResult>& lines);
std::string tax_breakdown_json(const std::vector<core::TaxBreakdownEntry>& entries);

}  // namespace veltrane::db
