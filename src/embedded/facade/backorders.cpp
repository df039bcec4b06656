/*
 * Forwards a backorder create straight to the repository, with no validation, feature check or
 * event.
 */
#include "db/repos/backorders.h"
#include "embedded/facade/backorders.h"

#include <utility>

namespace veltrane::embedded {

core::Backorder backorders_create(const db::DatabaseBackend& backend, core::CreateBackorder input) {
  return backend.backorders().create(std::move(input));
}

}  // namespace veltrane::embedded
