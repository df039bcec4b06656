/*
 * Validates customer and address inputs by calling shared field checks in a fixed order; optional
 * fields are checked only when present, and an empty optional is simply skipped.
 */
#include "core/models/customer.h"

#include "core/validation.h"

namespace veltrane::core {

void validate_new_customer(const CreateCustomer& input) {
  validate_email(input.email);
  validate_required_length(fields::kCustomerFirstName, input.first_name);
  validate_required_length(fields::kCustomerLastName, input.last_name);
  if (input.phone) validate_phone(*input.phone);
}

void validate_customer_address(const CreateCustomerAddress& input) {
  // The customer id check uses a literal field name where the other checks use fields constants.
  validate_not_nil("customer_address.customer_id", input.customer_id);
  validate_required_length(fields::kCustomerAddressFirstName, input.first_name);
  validate_required_length(fields::kCustomerAddressLastName, input.last_name);
  validate_required_length(fields::kCustomerAddressLine1, input.line1);
  validate_required_length(fields::kCustomerAddressCity, input.city);
  // Postal code goes through its own check rather than a length check.
  validate_postal_code(input.postal_code);
  validate_required_length(fields::kCustomerAddressCountry, input.country);
  if (input.line2) validate_required_length(fields::kCustomerAddressLine2, *input.line2);
  if (input.state) validate_required_length(fields::kCustomerAddressState, *input.state);
  if (input.phone) validate_phone(*input.phone);
}

}  // namespace veltrane::core
