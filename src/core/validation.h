// Checks of values that users enter. Each rule only checks: it throws one CommerceError for
// the first failing check and returns nothing on success, so the caller decides what it
// stores. Lengths count characters (code points); trimming removes White_Space at both ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/decimal.h"
#include "base/uuid.h"

namespace veltrane::core {

// A required text: the field name reported on failure and the longest trimmed length.
struct RequiredText {
  std::string_view field;
  std::size_t max_length;
};

// Failure: InvalidInput(field, "cannot be empty" | "cannot exceed N characters").
void validate_required_length(std::string_view field, std::string_view value,
                              std::size_t max_length);
inline void validate_required_length(const RequiredText& rule, std::string_view value) {
  validate_required_length(rule.field, value, rule.max_length);
}

// The remaining rules fail with ValidationError and a whole sentence.
void validate_email(std::string_view value);
void validate_sku(std::string_view value);
void validate_phone(std::string_view value);
// Not trimmed and not case-folded: exactly three characters A to Z.
void validate_currency_code(std::string_view value);
void validate_postal_code(std::string_view value);
// Negative prices fail; zero (also -0) passes.
void validate_price(const base::Decimal& value);

// The two inline rules of the same vocabulary.
// Failure: InvalidInput(field, "cannot be nil") for the nil UUID.
void validate_not_nil(std::string_view field, const base::Uuid& id);
// Failure: ValidationError "Quantity must be greater than zero".
void validate_quantity_positive(std::int64_t quantity);

// The required texts callers check, with their maxima. Address lines 2 and states are
// checked only when given.
namespace fields {
inline constexpr RequiredText kCustomerFirstName{"customer.first_name", 100};
inline constexpr RequiredText kCustomerLastName{"customer.last_name", 100};
inline constexpr RequiredText kCustomerAddressFirstName{"customer_address.first_name", 100};
inline constexpr RequiredText kCustomerAddressLastName{"customer_address.last_name", 100};
inline constexpr RequiredText kCustomerAddressLine1{"customer_address.line1", 255};
inline constexpr RequiredText kCustomerAddressLine2{"customer_address.line2", 255};
inline constexpr RequiredText kCustomerAddressCity{"customer_address.city", 255};
inline constexpr RequiredText kCustomerAddressState{"customer_address.state", 64};
inline constexpr RequiredText kCustomerAddressCountry{"customer_address.country", 64};
inline constexpr RequiredText kOrderItemName{"order_item.name", 255};
inline constexpr RequiredText kCustomObjectTypeDisplayName{"custom_object_type.display_name",
                                                           128};
inline constexpr RequiredText kCustomObjectTypeHandle{"custom_object.type_handle", 100};

// Order address fields are the prefix ("order.shipping_address" or "order.billing_address")
// immediately followed by one of these suffixes.
inline constexpr std::string_view kOrderShippingAddress = "order.shipping_address";
inline constexpr std::string_view kOrderBillingAddress = "order.billing_address";
inline constexpr RequiredText kAddressLine1Suffix{".line1", 255};
inline constexpr RequiredText kAddressLine2Suffix{".line2", 255};
inline constexpr RequiredText kAddressCitySuffix{".city", 255};
inline constexpr RequiredText kAddressStateSuffix{".state", 64};
inline constexpr RequiredText kAddressCountrySuffix{".country", 64};
}  // namespace fields

// validate_required_length with the field name prefix + suffix.field.
void validate_required_length(std::string_view prefix, const RequiredText& suffix,
                              std::string_view value);

}  // namespace veltrane::core
