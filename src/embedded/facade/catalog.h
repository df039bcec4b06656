// The customer and product operations of the facade that publish: each checks the fields the
// storage does not, creates the record, and announces it stamped with its creation time.
// Callers hold the store mutex. A refused input or a failed call publishes nothing.
#pragma once

#include "core/models/customer.h"
#include "core/models/product.h"
#include "db/backend.h"
#include "embedded/events/event_bus.h"

namespace veltrane::embedded {

// Throws InvalidInput for the first of: a blank e-mail ("cannot be empty"), an e-mail
// validate_email refuses ("must be a valid email address"), a blank first or last name, a
// phone that is given but blank ("cannot be empty if provided").
void check_new_customer(const core::CreateCustomer& input);

// Throws InvalidInput for a blank name, then for the first variant with a bad SKU (1 to 100
// ASCII letters, digits, '-' or '_' once trimmed) or a negative price, compare-at price, cost
// or weight. The trimmed texts serve only the check.
void check_new_product(const core::CreateProduct& input);

// check_new_customer, CustomerRepository::create, then CustomerCreated.
core::Customer customers_create(const db::DatabaseBackend& backend, EventBus& events,
                                core::CreateCustomer input);

// check_new_product, ProductRepository::create, then ProductCreated with the stored slug.
core::Product products_create(const db::DatabaseBackend& backend, EventBus& events,
                              core::CreateProduct input);

}  // namespace veltrane::embedded
