/*
 * Passes tax rate creation straight to the repository, with no feature check.
 */
#include "db/repos/tax.h"
#include "embedded/facade/tax.h"

namespace veltrane::embedded {

core::TaxRate tax_create_rate(const db::DatabaseBackend& backend, const core::CreateTaxRate& input) {
  return backend.tax().create_rate(input);
}

}  // namespace veltrane::embedded
