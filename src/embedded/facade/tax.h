// Tax operations of the embedded facade. Tax is always present and announces nothing.
#pragma once

#include "core/models/tax.h"
#include "db/backend.h"

namespace veltrane::embedded {

// The repository's create_rate, with the input as given.
core::TaxRate tax_create_rate(const db::DatabaseBackend& backend, const core::CreateTaxRate& input);

}  // namespace veltrane::embedded
