/*
 * Checks that every CommerceError variant gives the expected message through text() and what(),
 * maps to the expected BatchFailureKind, and becomes a BatchFailure that carries that kind and
 * message. The all_cases() table drives the main test. That test also records each row's kind(),
 * and a final count against kVariantCount shows the table reaches every variant. The remaining
 * tests fix the numeric batch-kind values, the kind enumeration and its names, the debug() text,
 * how cause() passes through wrapped error objects, behaviour when thrown, moves, and
 * first_field_violation.
 */
#include "core/errors.h"

#include <gtest/gtest.h>

#include <set>

namespace veltrane::core {
namespace {

using E = CommerceError;
using K = BatchFailureKind;

// The parse result is dereferenced without a check, so this literal must stay a valid UUID text.
// kIdText repeats it so expected messages can be built by plain concatenation.
const base::Uuid kId = *base::Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");
const std::string kIdText = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// One table row: the error, its exact expected message, and the batch kind it must map to.
struct Case {
  CommerceError error;
  std::string text;
  BatchFailureKind kind;
};

// Builds an outer error object whose cause is a second object. In the table, the Other rows that
// use it expect only the outer message, so the inner text must never appear in text().
std::shared_ptr<const ErrorObject> wrapped() {
  return make_error_object("disk on fire", make_error_object("root cause"));
}

// Gives at least one row per top-level variant, and the nested domain wrappers (Database, Order,
// Inventory, Customer, Product, Return, Payment, Shipping) get one row per inner variant. Flat
// variants use capitalised messages and nested ones start in lower case. Numbers are printed as
// given, e.g. the negative migration id -7 and version -1.
std::vector<Case> all_cases() {
  return {
      {E::OrderNotFound{kId}, "Order not found: " + kIdText, K::kNotFound},
      {E::OrderCannotBeCancelled{"shipped"}, "Order cannot be cancelled in status: shipped",
       K::kOther},
      {E::OrderCannotBeRefunded{"too late"}, "Order cannot be refunded: too late", K::kOther},
      {E::InvalidOrderStatusTransition{"pending", "delivered"},
       "Invalid order status transition from pending to delivered", K::kOther},
      {E::InventoryItemNotFound{"SKU-1"}, "Inventory item not found: SKU-1", K::kNotFound},
      {E::InsufficientStock{"SKU-1", "5", "2"},
       "Insufficient stock for SKU SKU-1: requested 5, available 2", K::kOther},
      {E::ReservationNotFound{kId}, "Inventory reservation not found: " + kIdText, K::kNotFound},
      {E::ReservationExpired{kId}, "Inventory reservation expired: " + kIdText, K::kOther},
      {E::DuplicateSku{"SKU-1"}, "Duplicate SKU: SKU-1", K::kConflict},
      {E::CustomerNotFound{kId}, "Customer not found: " + kIdText, K::kNotFound},
      {E::EmailAlreadyExists{"a@b.co"}, "Email already exists: a@b.co", K::kConflict},
      {E::CustomerNotActive{}, "Customer is not active", K::kOther},
      {E::ProductNotFound{kId}, "Product not found: " + kIdText, K::kNotFound},
      {E::ProductVariantNotFound{kId}, "Product variant not found: " + kIdText, K::kNotFound},
      {E::DuplicateSlug{"red-shoe"}, "Duplicate product slug: red-shoe", K::kConflict},
      {E::ProductNotPurchasable{}, "Product is not purchasable", K::kOther},
      {E::ReturnNotFound{kId}, "Return not found: " + kIdText, K::kNotFound},
      {E::ReturnCannotBeApproved{"rejected"}, "Return cannot be approved in status: rejected",
       K::kOther},
      {E::ReturnPeriodExpired{}, "Return period expired", K::kOther},
      {E::ItemNotEligibleForReturn{}, "Item not eligible for return", K::kOther},
      {E::ValidationError{"SKU cannot be empty"}, "Validation error: SKU cannot be empty",
       K::kValidation},
      {E::ValidationError{""}, "Validation error: ", K::kValidation},
      {E::InvalidInput{"customer.first_name", "cannot be empty"},
       "Invalid input: customer.first_name - cannot be empty", K::kValidation},
      {E::DatabaseError{"boom"}, "Database error: boom", K::kDatabase},
      {E::Database{{DatabaseErrorKind::ConnectionFailed{"db://x", "refused"}}},
       "Connection failed to db://x: refused", K::kDatabase},
      {E::Database{{DatabaseErrorKind::QueryFailed{"orders", "select", "no such column"}}},
       "Query failed on orders: no such column", K::kDatabase},
      {E::Database{{DatabaseErrorKind::ConstraintViolation{"orders", "uniq_number", "dup"}}},
       "Constraint violation on orders: uniq_number - dup", K::kDatabase},
      {E::Database{{DatabaseErrorKind::MigrationFailed{-7, "bad sql"}}},
       "Migration -7 failed: bad sql", K::kDatabase},
      {E::Database{{DatabaseErrorKind::TransactionFailed{"rolled back"}}},
       "Transaction failed: rolled back", K::kDatabase},
      {E::Database{{DatabaseErrorKind::PoolExhausted{30000}}},
       "Connection pool exhausted after 30000ms", K::kDatabase},
      {E::Database{{DatabaseErrorKind::SerializationError{"total", "not a number"}}},
       "Serialization error for total: not a number", K::kDatabase},
      {E::Database{{DatabaseErrorKind::Other{"odd"}}}, "Database error: odd", K::kDatabase},
      {E::NotFound{}, "Record not found", K::kNotFound},
      {E::Conflict{"taken"}, "Conflict: taken", K::kConflict},
      {E::OptimisticLockFailure{}, "Optimistic lock failure: record was modified", K::kConflict},
      {E::VersionConflict{"order", "abc", 3}, "Version conflict on order abc: expected version 3",
       K::kConflict},
      {E::VersionConflict{"order", "abc", -1}, "Version conflict on order abc: expected version -1",
       K::kConflict},
      {E::ExternalServiceError{"timeout"}, "External service error: timeout", K::kOther},
      {E::Order{{OrderError::NotFound{kId}}}, "order not found: " + kIdText, K::kNotFound},
      {E::Order{{OrderError::CannotCancel{"shipped"}}},
       "order cannot be cancelled in status: shipped", K::kOther},
      {E::Order{{OrderError::CannotRefund{"void"}}}, "order cannot be refunded: void", K::kOther},
      {E::Order{{OrderError::InvalidTransition{{{"pending"}, {"shipped"}}}}},
       "invalid state transition from pending to shipped", K::kOther},
      {E::Order{{OrderError::Other{wrapped()}}}, "disk on fire", K::kOther},
      {E::Inventory{{InventoryError::ItemNotFound{"SKU-1"}}}, "inventory item not found: SKU-1",
       K::kNotFound},
      {E::Inventory{{InventoryError::InsufficientStock{"SKU-1", "5", "2"}}},
       "insufficient stock for SKU-1: requested 5, available 2", K::kOther},
      {E::Inventory{{InventoryError::ReservationNotFound{kId}}},
       "reservation not found: " + kIdText, K::kNotFound},
      {E::Inventory{{InventoryError::ReservationExpired{kId}}}, "reservation expired: " + kIdText,
       K::kOther},
      {E::Inventory{{InventoryError::DuplicateSku{"SKU-1"}}}, "duplicate SKU: SKU-1",
       K::kConflict},
      {E::Inventory{{InventoryError::Other{wrapped()}}}, "disk on fire", K::kOther},
      {E::Customer{{CustomerError::NotFound{kId}}}, "customer not found: " + kIdText,
       K::kNotFound},
      {E::Customer{{CustomerError::EmailAlreadyExists{"a@b.co"}}},
       "email already exists: a@b.co", K::kConflict},
      {E::Customer{{CustomerError::NotActive{}}}, "customer is not active", K::kOther},
      {E::Customer{{CustomerError::Other{wrapped()}}}, "disk on fire", K::kOther},
      {E::Product{{ProductError::NotFound{kId}}}, "product not found: " + kIdText, K::kNotFound},
      {E::Product{{ProductError::VariantNotFound{kId}}}, "product variant not found: " + kIdText,
       K::kNotFound},
      {E::Product{{ProductError::DuplicateSlug{"red"}}}, "duplicate product slug: red",
       K::kConflict},
      {E::Product{{ProductError::NotPurchasable{}}}, "product is not purchasable", K::kOther},
      {E::Product{{ProductError::Other{wrapped()}}}, "disk on fire", K::kOther},
      {E::Return{{ReturnError::NotFound{kId}}}, "return not found: " + kIdText, K::kNotFound},
      {E::Return{{ReturnError::CannotApprove{"completed"}}},
       "return cannot be approved in status: completed", K::kOther},
      {E::Return{{ReturnError::PeriodExpired{}}}, "return period expired", K::kOther},
      {E::Return{{ReturnError::ItemNotEligible{}}}, "item not eligible for return", K::kOther},
      {E::Return{{ReturnError::InvalidTransition{{"requested", "completed"}}}},
       "invalid state transition from requested to completed", K::kOther},
      {E::Return{{ReturnError::Other{wrapped()}}}, "disk on fire", K::kOther},
      {E::Payment{{PaymentError::NotFound{kId}}}, "payment not found: " + kIdText, K::kNotFound},
      {E::Payment{{PaymentError::Declined{"insufficient funds"}}},
       "payment declined: insufficient funds", K::kOther},
      {E::Payment{{PaymentError::RefundFailed{"gateway"}}}, "refund failed: gateway", K::kOther},
      {E::Payment{{PaymentError::CurrencyMismatch{"USD", "EUR"}}},
       "currency mismatch: expected USD, got EUR", K::kOther},
      {E::Payment{{PaymentError::InvalidTransition{{"failed", "completed"}}}},
       "invalid state transition from failed to completed", K::kOther},
      {E::Payment{{PaymentError::Other{wrapped()}}}, "disk on fire", K::kOther},
      {E::Shipping{{ShippingError::NotFound{kId}}}, "shipment not found: " + kIdText,
       K::kNotFound},
      {E::Shipping{{ShippingError::CarrierError{"ups", "label rejected"}}},
       "carrier error: label rejected", K::kOther},
      {E::Shipping{{ShippingError::InvalidTrackingNumber{"1Z?"}}},
       "invalid tracking number: 1Z?", K::kOther},
      {E::Shipping{{ShippingError::Other{wrapped()}}}, "disk on fire", K::kOther},
      {E::Internal{"Storage full: database disk is full"},
       "Internal error: Storage full: database disk is full", K::kOther},
      {E::NotPermitted{"read only"}, "Operation not permitted: read only", K::kOther},
  };
}

// Sends every row through each public view of the error, so one table keeps message, kind and
// batch mapping in agreement.
TEST(CommerceError, TextAndBatchKindOfEveryVariant) {
  // Holds distinct kind() indices. The many Database or Order rows collapse into one entry each,
  // so the final size counts variants, not rows.
  std::set<std::size_t> covered;
  for (const Case& c : all_cases()) {
    // Labels any failure in this iteration with the row's debug form, because many rows share
    // message shapes.
    SCOPED_TRACE(c.error.debug());
    covered.insert(static_cast<std::size_t>(c.error.kind()));
    EXPECT_EQ(c.error.text(), c.text);
    // what() must return the same characters as text(), so code that catches std::exception
    // reports the same message.
    EXPECT_STREQ(c.error.what(), c.text.c_str());
    EXPECT_EQ(batch_failure_kind(c.error), c.kind);
    // is_not_found must be true exactly when the batch kind is kNotFound, for both flat and nested
    // variants.
    EXPECT_EQ(is_not_found(c.error), c.kind == K::kNotFound);
    // Index 7 and id "item-7" are passed through unchanged, and the expected BatchFailure takes
    // its kind and message from the row.
    BatchFailure failure = batch_failure_from_error(c.error, 7, "item-7");
    EXPECT_EQ(failure, (BatchFailure{7, "item-7", c.kind, c.text}));
    // Value 3 is skipped in the fixed numbering pinned below, and no variant may map to it.
    EXPECT_NE(static_cast<int>(failure.kind), 3);
  }
  // 38 distinct kinds are expected, which is the value pinned in KindFollowsDeclarationOrder.
  EXPECT_EQ(covered.size(), CommerceError::kVariantCount);
}

// Fixes the numeric values, with 3 left unused, so reordering or inserting enumerators fails here.
TEST(CommerceError, BatchKindValuesAreFixed) {
  EXPECT_EQ(static_cast<int>(K::kNotFound), 0);
  EXPECT_EQ(static_cast<int>(K::kValidation), 1);
  EXPECT_EQ(static_cast<int>(K::kConflict), 2);
  EXPECT_EQ(static_cast<int>(K::kDatabase), 4);
  EXPECT_EQ(static_cast<int>(K::kOther), 5);
  // With the id argument left out, the failure's id is an empty optional rather than some default
  // text.
  BatchFailure failure = batch_failure_from_error(E::not_found(), 0);
  EXPECT_FALSE(failure.id.has_value());
}

// Checks the first, a middle and the last variant, so kind() indices follow the order in which the
// variants are declared.
TEST(CommerceError, KindFollowsDeclarationOrder) {
  EXPECT_EQ(CommerceError(E::OrderNotFound{kId}).kind(), E::Kind::kOrderNotFound);
  EXPECT_EQ(CommerceError(E::ValidationError{"x"}).kind(), E::Kind::kValidationError);
  EXPECT_EQ(CommerceError(E::NotPermitted{"x"}).kind(), E::Kind::kNotPermitted);
  // kind_name returns the bare variant name, without any namespace or prefix.
  EXPECT_EQ(kind_name(E::Kind::kOptimisticLockFailure), "OptimisticLockFailure");
  // 38 counts each flat variant plus each nested domain wrapper once, matching the distinct kinds
  // in all_cases().
  EXPECT_EQ(CommerceError::kVariantCount, 38u);
}

// debug() shows the structure rather than the message. A unit variant is its bare name, a single
// payload goes in parentheses, named fields go in braces as name: value, and strings are quoted
// and escaped.
TEST(CommerceError, DebugForms) {
  struct DebugCase {
    CommerceError error;
    std::string debug;
  };
  const std::vector<DebugCase> cases = {
      {E::OrderNotFound{kId}, "OrderNotFound(" + kIdText + ")"},
      {E::CustomerNotActive{}, "CustomerNotActive"},
      {E::ValidationError{"say \"hi\"\n\\"}, "ValidationError(\"say \\\"hi\\\"\\n\\\\\")"},
      {E::InvalidInput{"a.b", "cannot be empty"},
       "InvalidInput { field: \"a.b\", message: \"cannot be empty\" }"},
      {E::VersionConflict{"order", "abc", -3},
       "VersionConflict { entity: \"order\", id: \"abc\", expected_version: -3 }"},
      {E::Database{{DatabaseErrorKind::PoolExhausted{30000}}},
       "Database(PoolExhausted { timeout_ms: 30000 })"},
      {E::Order{{OrderError::InvalidTransition{{{"pending"}, {"shipped"}}}}},
       "Order(InvalidTransition(StateTransitionError { from: OrderStatusLabel(\"pending\"), "
       "to: OrderStatusLabel(\"shipped\") }))"},
      {E::Return{{ReturnError::InvalidTransition{{"a", "b"}}}},
       "Return(InvalidTransition(StateTransitionError { from: \"a\", to: \"b\" }))"},
      {E::Shipping{{ShippingError::CarrierError{"ups", "no"}}},
       "Shipping(CarrierError { carrier: \"ups\", reason: \"no\" })"},
      {E::Internal{"\x01\x7f"}, "Internal(\"\\u{1}\\u{7f}\")"},
  };
  // A single comparison per row; debug output is not otherwise parsed.
  for (const DebugCase& c : cases) EXPECT_EQ(c.error.debug(), c.debug);
}

// For Other variants, cause() returns the wrapped object's own cause. Every other variant reports
// no cause.
TEST(CommerceError, OnlyOtherKindsReportTheWrappedErrorsCause) {
  // A two-level chain: root is the cause of the outer object, and only the outer message shows in
  // text().
  auto root = make_error_object("root cause");
  auto wrapped_error = make_error_object("outer", root);
  CommerceError order_other = E::Order{{OrderError::Other{wrapped_error}}};
  EXPECT_EQ(order_other.text(), "outer");
  // The wrapper is transparent: its cause is the wrapped error's own, not the wrapped error.
  EXPECT_EQ(order_other.cause(), root);
  // A wrapped object built without a cause gives null, not the wrapped object itself.
  CommerceError payment_other = E::Payment{{PaymentError::Other{make_error_object("x")}}};
  EXPECT_EQ(payment_other.cause(), nullptr);
  // Non-Other variants report null even when nested, even for Database Other (which holds only
  // text), and for the conflict() factory.
  EXPECT_EQ(CommerceError(E::Order{{OrderError::NotFound{kId}}}).cause(), nullptr);
  EXPECT_EQ(CommerceError(E::Database{{DatabaseErrorKind::Other{"x"}}}).cause(), nullptr);
  EXPECT_EQ(CommerceError::conflict("x").cause(), nullptr);
}

// The error must be throwable and catchable as std::exception, and keep its variant payload.
TEST(CommerceError, ThrownAndCaughtKeepsPayload) {
  try {
    throw CommerceError::invalid_input("order.customer_id", "cannot be nil");
  } catch (const std::exception& e) {
    // Catching through the base class still yields the full InvalidInput message from what().
    EXPECT_STREQ(e.what(), "Invalid input: order.customer_id - cannot be nil");
    // The dynamic_cast recovers the concrete type, which shows CommerceError derives from
    // std::exception.
    const auto* error = dynamic_cast<const CommerceError*>(&e);
    ASSERT_NE(error, nullptr);
    // get_if returns a pointer to the active alternative, or null when another variant is held.
    const auto* input = error->get_if<E::InvalidInput>();
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->field, "order.customer_id");
    EXPECT_EQ(input->message, "cannot be nil");
  }
}

// The test requires the source of a move to keep its message and kind, so no CommerceError is ever
// seen empty.
TEST(CommerceError, CopiesAndMovesNeverLeaveAnEmptyValue) {
  CommerceError a = CommerceError::conflict("x");
  CommerceError b = std::move(a);
  EXPECT_EQ(a.text(), "Conflict: x");  // NOLINT(bugprone-use-after-move): stays usable
  EXPECT_EQ(b.text(), "Conflict: x");
  // Assignment replaces both the message and the kind of the target.
  b = CommerceError::not_found();
  EXPECT_EQ(b.text(), "Record not found");
  // After b is reassigned, a keeps the Conflict kind it held before the move.
  EXPECT_EQ(a.kind(), E::Kind::kConflict);
}

// An empty list returns normally. Otherwise only the first field/message pair is used to build the
// thrown InvalidInput, and the second pair is ignored.
TEST(FieldViolation, FirstViolationBecomesInvalidInput) {
  EXPECT_NO_THROW(first_field_violation({}));
  try {
    first_field_violation({{"sku", "cannot be empty"}, {"name", "cannot be empty"}});
    FAIL() << "expected InvalidInput";
  } catch (const CommerceError& e) {
    EXPECT_EQ(e.text(), "Invalid input: sku - cannot be empty");
  }
}

}  // namespace
}  // namespace veltrane::core
