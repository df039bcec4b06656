/*
 * Validates and creates customers and products, then publishes a creation event built from the
 * stored record. Checks run before the repository call, and the publish only after it returns, so
 * a refused input or a storage error yields no event. Customer checks collect every violation and
 * hand the list to first_field_violation; product checks throw at the first problem found.
 */
#include "embedded/facade/catalog.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "core/errors.h"
#include "core/events/commerce_event.h"
#include "core/validation.h"
#include "db/repos/customers.h"
#include "db/repos/products.h"

namespace veltrane::embedded {
namespace {

namespace ev = core::events;

// Whitespace-only text counts as blank: "  " trims to empty.
bool blank(std::string_view text) {
  return base::trim_white_space(text).empty();
}

// The catalogue's SKU form, stricter than the stock rule: ASCII only.
bool catalog_sku(std::string_view sku) {
  // The 100-character limit applies after trimming, so " ab-1 " is checked as "ab-1", 4
  // characters.
  const std::string_view trimmed = base::trim_white_space(sku);
  if (trimmed.empty() || trimmed.size() > 100) return false;
  for (const char c : trimmed) {
    // Plain byte comparisons on ASCII ranges. Any other byte, including each byte of a non-ASCII
    // UTF-8 character, fails.
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// An absent value passes, and zero passes; only a negative value is refused.
void refuse_negative(const char* field, const std::optional<base::Decimal>& value) {
  if (value && value->is_negative())
    throw core::CommerceError::invalid_input(field, "cannot be negative");
}

}  // namespace

void check_new_customer(const core::CreateCustomer& input) {
  std::vector<core::FieldViolation> violations;
  // Both e-mail checks run, so a blank e-mail may add two violations, with "cannot be empty"
  // listed first.
  if (blank(input.email)) violations.push_back({"email", "cannot be empty"});
  try {
    core::validate_email(input.email);
  } catch (const core::CommerceError&) {
    violations.push_back({"email", "must be a valid email address"});
  }
  if (blank(input.first_name)) violations.push_back({"first_name", "cannot be empty"});
  if (blank(input.last_name)) violations.push_back({"last_name", "cannot be empty"});
  // An absent phone is fine; a present but blank one is refused.
  if (input.phone && blank(*input.phone)) {
    violations.push_back({"phone", "cannot be empty if provided"});
  }
  core::first_field_violation(violations);
}

void check_new_product(const core::CreateProduct& input) {
  if (blank(input.name)) throw core::CommerceError::invalid_input("name", "cannot be empty");
  if (!input.variants) return;
  // Variants are checked in order. Within one variant the SKU comes first, then price,
  // compare_at_price, cost and weight.
  for (const core::CreateProductVariant& variant : *input.variants) {
    if (!catalog_sku(variant.sku)) {
      throw core::CommerceError::invalid_input(
          "sku", "must be a valid SKU (alphanumeric, hyphens, underscores)");
    }
    refuse_negative("price", variant.price);
    refuse_negative("compare_at_price", variant.compare_at_price);
    refuse_negative("cost", variant.cost);
    refuse_negative("weight", variant.weight);
  }
}

core::Customer customers_create(const db::DatabaseBackend& backend, EventBus& events,
                                core::CreateCustomer input) {
  check_new_customer(input);
  core::Customer customer = backend.customers().create(std::move(input));
  // The timestamp is the stored record's created_at, not the current time.
  events.publish(ev::CustomerCreated{
      .customer_id = customer.id, .email = customer.email, .timestamp = customer.created_at});
  return customer;
}

core::Product products_create(const db::DatabaseBackend& backend, EventBus& events,
                              core::CreateProduct input) {
  check_new_product(input);
  core::Product product = backend.products().create(std::move(input));
  events.publish(ev::ProductCreated{.product_id = product.id,
                                    .name = product.name,
                                    .slug = product.slug,
                                    .timestamp = product.created_at});
  return product;
}

}  // namespace veltrane::embedded
