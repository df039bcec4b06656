// Backorder operations of the embedded facade. Backorders announce nothing.
#pragma once

#include "core/models/backorder.h"
#include "db/backend.h"

namespace veltrane::embedded {

// The repository's create, with the input as given.
core::Backorder backorders_create(const db::DatabaseBackend& backend, core::CreateBackorder input);

}  // namespace veltrane::embedded
