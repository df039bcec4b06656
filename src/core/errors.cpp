/*
 * Builds the human-readable text and the debug text of each error type in the core layer, and
 * sorts commerce errors into batch failure kinds. Each per-domain error holds a std::variant kind
 * and is rendered by visiting it with an Overloaded set of lambdas. Debug forms are assembled by
 * tuple and record, with string fields passed through debug_quote. CommerceError wraps one Payload
 * alternative in a shared immutable Body whose text is built once, at construction, so text() and
 * what() only return the stored string. Its Order to Shipping alternatives nest a per-domain error
 * whose text, debug and cause are forwarded, and batch_failure_kind looks inside those nested
 * kinds to classify them.
 */
#include "core/errors.h"

#include <array>
#include <initializer_list>
#include <utility>

#include "base/unicode.h"

namespace veltrane::core {
namespace {

// Combines several lambdas into one callable whose operator() overload set is the union of theirs.
// This lets a single std::visit call give each variant alternative its own branch.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Deduction guide so that Overloaded{lambda, ...} deduces Ts from the lambda types without naming
// them.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// ErrorObject built from a message and an optional cause and returned by make_error_object. It
// keeps both unchanged for its lifetime.
class PlainErrorObject final : public ErrorObject {
 public:
  PlainErrorObject(std::string text, std::shared_ptr<const ErrorObject> cause)
      : text_(std::move(text)), cause_(std::move(cause)) {}
  std::string text() const override { return text_; }
  // Nests the cause's own debug form. A chain of two plain objects with texts a and b prints as
  // Error("a", caused by Error("b")), and a null cause omits the clause.
  std::string debug() const override {
    std::string out = "Error(" + debug_quote(text_);
    if (cause_) out += ", caused by " + cause_->debug();
    return out + ")";
  }
  std::shared_ptr<const ErrorObject> cause() const override { return cause_; }

 private:
  std::string text_;
  // May be null. Shared ownership lets several errors point at the same cause.
  std::shared_ptr<const ErrorObject> cause_;
};

// Debug layout of a variant with one unnamed value: Name(value).
std::string tuple(std::string_view name, const std::string& value) {
  std::string out(name);
  out += '(';
  out += value;
  out += ')';
  return out;
}

// Debug layout of a variant with named fields: Name { a: x, b: y }.
std::string record(std::string_view name,
                   std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  // With no fields the result is "Name { }". The first field gets a leading space and each later
  // one a comma, so one field a with value x gives "Name { a: x }".
  std::string out(name);
  out += " {";
  bool first = true;
  for (const auto& [field, value] : fields) {
    out += first ? " " : ", ";
    first = false;
    out += field;
    out += ": ";
    out += value;
  }
  out += " }";
  return out;
}

// Short helpers used inside the debug lambdas: q quotes a string field, and id prints a UUID
// unquoted.
std::string q(std::string_view text) { return debug_quote(text); }
std::string id(const base::Uuid& uuid) { return uuid.to_string(); }

// The OtherError helpers treat a null error as absent: text becomes empty, debug becomes
// Other(None) and cause is null.
std::string other_text(const OtherError& other) {
  return other.error ? other.error->text() : std::string();
}
std::string other_debug(const OtherError& other) {
  return tuple("Other", other.error ? other.error->debug() : std::string("None"));
}
// Returns the cause of the wrapped object, not the wrapped object itself, so an Other kind never
// reports its own error as its cause.
std::shared_ptr<const ErrorObject> other_cause(const OtherError& other) {
  return other.error ? other.error->cause() : nullptr;
}

// Cause of a per-domain kind: only its Other kind has one.
template <class Kind>
std::shared_ptr<const ErrorObject> kind_cause(const Kind& kind) {
  if (const auto* other = std::get_if<OtherError>(&kind)) return other_cause(*other);
  return nullptr;
}

// Appends value in lower-case hex without leading zeros. Digits are gathered least significant
// first into buf and then emitted in reverse; for example, 0x1F fills buf with f then 1 and
// appends "1f". The do-while writes "0" for zero. The eight slots of buf hold the digits of a
// 32-bit value, and the callers here pass a byte or a code point.
void append_hex(std::string& out, unsigned value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n > 0) out += buf[--n];
}

}  // namespace

// Shared ownership lets the same object serve as the cause of several errors.
std::shared_ptr<const ErrorObject> make_error_object(std::string text,
                                                     std::shared_ptr<const ErrorObject> cause) {
  return std::make_shared<PlainErrorObject>(std::move(text), std::move(cause));
}

std::string debug_quote(std::string_view text) {
  std::string out;
  // Reserves room only for the two quotes; escapes may grow the string further.
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    // The loop moves forward only through decode_utf8 updating pos, so it relies on pos ending
    // past the consumed bytes on both success and failure.
    std::optional<char32_t> c = base::decode_utf8(text, pos);
    if (!c) {
      // A byte that is not UTF-8 is shown by its value.
      out += "\\x";
      unsigned byte = static_cast<unsigned char>(text[start]);
      // Pads to two digits: byte 0x05 becomes \x05, where append_hex alone would give \x5.
      if (byte < 0x10) out += '0';
      append_hex(out, byte);
      continue;
    }
    switch (*c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) {
          out += "\\u{";
          append_hex(out, static_cast<unsigned>(*c));
          out += '}';
        } else {
          // Copies the original UTF-8 bytes of the code point instead of re-encoding it.
          out.append(text.substr(start, pos - start));
        }
    }
  }
  out += '"';
  return out;
}

// ---- per-domain kinds ----

std::string OrderError::text() const {
  // Every lambda returns std::string because std::visit needs one return type across all
  // alternatives. This is why the literal-only branches in this file wrap their text in
  // std::string. Each alternative of kind has its own branch, with no generic fallback.
  return std::visit(
      Overloaded{
          [](const NotFound& k) { return "order not found: " + id(k.id); },
          [](const CannotCancel& k) { return "order cannot be cancelled in status: " + k.status; },
          [](const CannotRefund& k) { return "order cannot be refunded: " + k.reason; },
          [](const InvalidTransition& k) { return k.transition.text(); },
          [](const Other& k) { return other_text(k); },
      },
      kind);
}

// Debug form: ids print bare and string fields go through debug_quote. Single-value kinds use
// Name(value) and kinds with named fields use Name { field: value }; for example, CannotCancel
// with status paid gives CannotCancel { status: "paid" }.
std::string OrderError::debug() const {
  return std::visit(
      Overloaded{
          [](const NotFound& k) { return tuple("NotFound", id(k.id)); },
          [](const CannotCancel& k) { return record("CannotCancel", {{"status", q(k.status)}}); },
          [](const CannotRefund& k) { return record("CannotRefund", {{"reason", q(k.reason)}}); },
          [](const InvalidTransition& k) {
            // The transition's own debug text is inserted unquoted, nesting its layout inside
            // InvalidTransition(...).
            return tuple("InvalidTransition", k.transition.debug());
          },
          [](const Other& k) { return other_debug(k); },
      },
      kind);
}

// Only the Other alternative can yield a cause, and every other kind returns null. The same holds
// for each domain kind below.
std::shared_ptr<const ErrorObject> OrderError::cause() const { return kind_cause(kind); }

std::string InventoryError::text() const {
  return std::visit(
      Overloaded{
          [](const ItemNotFound& k) { return "inventory item not found: " + k.item; },
          [](const InsufficientStock& k) {
            // requested and available are concatenated as strings, so they appear exactly as
            // stored. For example, sku A1, requested 5 and available 2 give "insufficient stock
            // for A1: requested 5, available 2".
            return "insufficient stock for " + k.sku + ": requested " + k.requested +
                   ", available " + k.available;
          },
          [](const ReservationNotFound& k) { return "reservation not found: " + id(k.id); },
          [](const ReservationExpired& k) { return "reservation expired: " + id(k.id); },
          [](const DuplicateSku& k) { return "duplicate SKU: " + k.sku; },
          [](const Other& k) { return other_text(k); },
      },
      kind);
}

std::string InventoryError::debug() const {
  return std::visit(
      Overloaded{
          [](const ItemNotFound& k) { return tuple("ItemNotFound", q(k.item)); },
          [](const InsufficientStock& k) {
            // Unlike in the text form, all three fields are quoted here.
            return record("InsufficientStock", {{"sku", q(k.sku)},
                                                {"requested", q(k.requested)},
                                                {"available", q(k.available)}});
          },
          [](const ReservationNotFound& k) { return tuple("ReservationNotFound", id(k.id)); },
          [](const ReservationExpired& k) { return tuple("ReservationExpired", id(k.id)); },
          [](const DuplicateSku& k) { return tuple("DuplicateSku", q(k.sku)); },
          [](const Other& k) { return other_debug(k); },
      },
      kind);
}

std::shared_ptr<const ErrorObject> InventoryError::cause() const { return kind_cause(kind); }

std::string CustomerError::text() const {
  return std::visit(
      Overloaded{
          [](const NotFound& k) { return "customer not found: " + id(k.id); },
          [](const EmailAlreadyExists& k) { return "email already exists: " + k.email; },
          [](const NotActive&) { return std::string("customer is not active"); },
          [](const Other& k) { return other_text(k); },
      },
      kind);
}

// Kinds without fields, such as NotActive, print just their name with no parentheses.
std::string CustomerError::debug() const {
  return std::visit(
      Overloaded{
          [](const NotFound& k) { return tuple("NotFound", id(k.id)); },
          [](const EmailAlreadyExists& k) { return tuple("EmailAlreadyExists", q(k.email)); },
          [](const NotActive&) { return std::string("NotActive"); },
          [](const Other& k) { return other_debug(k); },
      },
      kind);
}

std::shared_ptr<const ErrorObject> CustomerError::cause() const { return kind_cause(kind); }

std::string ProductError::text() const {
  return std::visit(
      Overloaded{
          [](const NotFound& k) { return "product not found: " + id(k.id); },
          [](const VariantNotFound& k) { return "product variant not found: " + id(k.id); },
          [](const DuplicateSlug& k) { return "duplicate product slug: " + k.slug; },
          [](const NotPurchasable&) { return std::string("product is not purchasable"); },
          [](const Other& k) { return other_text(k); },
      },
      kind);
}

std::string ProductError::debug() const {
  return std::visit(
      Overloaded{
          [](const NotFound& k) { return tuple("NotFound", id(k.id)); },
          [](const VariantNotFound& k) { return tuple("VariantNotFound", id(k.id)); },
          [](const DuplicateSlug& k) { return tuple("DuplicateSlug", q(k.slug)); },
          [](const NotPurchasable&) { return std::string("NotPurchasable"); },
          [](const Other& k) { return other_debug(k); },
      },
      kind);
}

std::shared_ptr<const ErrorObject> ProductError::cause() const { return kind_cause(kind); }

std::string ReturnError::text() const {
  return std::visit(
      Overloaded{
          [](const NotFound& k) { return "return not found: " + id(k.id); },
          [](const CannotApprove& k) {
            return "return cannot be approved in status: " + k.status;
          },
          [](const PeriodExpired&) { return std::string("return period expired"); },
          [](const ItemNotEligible&) { return std::string("item not eligible for return"); },
          [](const InvalidTransition& k) { return k.transition.text(); },
          [](const Other& k) { return other_text(k); },
      },
      kind);
}

std::string ReturnError::debug() const {
  return std::visit(
      Overloaded{
          [](const NotFound& k) { return tuple("NotFound", id(k.id)); },
          [](const CannotApprove& k) { return record("CannotApprove", {{"status", q(k.status)}}); },
          [](const PeriodExpired&) { return std::string("PeriodExpired"); },
          [](const ItemNotEligible&) { return std::string("ItemNotEligible"); },
          [](const InvalidTransition& k) {
            return tuple("InvalidTransition", k.transition.debug());
          },
          [](const Other& k) { return other_debug(k); },
      },
      kind);
}

std::shared_ptr<const ErrorObject> ReturnError::cause() const { return kind_cause(kind); }

std::string PaymentError::text() const {
  return std::visit(
      Overloaded{
          [](const NotFound& k) { return "payment not found: " + id(k.id); },
          [](const Declined& k) { return "payment declined: " + k.reason; },
          [](const RefundFailed& k) { return "refund failed: " + k.reason; },
          [](const CurrencyMismatch& k) {
            // Both currencies appear as stored; expected EUR and got USD give "currency mismatch:
            // expected EUR, got USD".
            return "currency mismatch: expected " + k.expected + ", got " + k.got;
          },
          [](const InvalidTransition& k) { return k.transition.text(); },
          [](const Other& k) { return other_text(k); },
      },
      kind);
}

std::string PaymentError::debug() const {
  return std::visit(
      Overloaded{
          [](const NotFound& k) { return tuple("NotFound", id(k.id)); },
          [](const Declined& k) { return record("Declined", {{"reason", q(k.reason)}}); },
          [](const RefundFailed& k) { return record("RefundFailed", {{"reason", q(k.reason)}}); },
          [](const CurrencyMismatch& k) {
            return record("CurrencyMismatch", {{"expected", q(k.expected)}, {"got", q(k.got)}});
          },
          [](const InvalidTransition& k) {
            return tuple("InvalidTransition", k.transition.debug());
          },
          [](const Other& k) { return other_debug(k); },
      },
      kind);
}

std::shared_ptr<const ErrorObject> PaymentError::cause() const { return kind_cause(kind); }

std::string ShippingError::text() const {
  return std::visit(
      Overloaded{
          [](const NotFound& k) { return "shipment not found: " + id(k.id); },
          [](const CarrierError& k) { return "carrier error: " + k.reason; },
          [](const InvalidTrackingNumber& k) {
            return "invalid tracking number: " + k.tracking_number;
          },
          [](const Other& k) { return other_text(k); },
      },
      kind);
}

std::string ShippingError::debug() const {
  return std::visit(
      Overloaded{
          [](const NotFound& k) { return tuple("NotFound", id(k.id)); },
          [](const CarrierError& k) {
            // The carrier name appears only in the debug form; the text reports just the reason.
            return record("CarrierError", {{"carrier", q(k.carrier)}, {"reason", q(k.reason)}});
          },
          [](const InvalidTrackingNumber& k) {
            return tuple("InvalidTrackingNumber", q(k.tracking_number));
          },
          [](const Other& k) { return other_debug(k); },
      },
      kind);
}

std::shared_ptr<const ErrorObject> ShippingError::cause() const { return kind_cause(kind); }

// These texts start with a capital letter, unlike the other domain kinds. The Other alternative
// here carries a plain message rather than an OtherError, so it goes through neither other_text
// nor other_debug.
std::string DatabaseErrorKind::text() const {
  return std::visit(
      Overloaded{
          [](const ConnectionFailed& k) {
            return "Connection failed to " + k.url + ": " + k.message;
          },
          [](const QueryFailed& k) { return "Query failed on " + k.table + ": " + k.message; },
          [](const ConstraintViolation& k) {
            // Joins the table, constraint and message with ": " and " - ", e.g. "Constraint
            // violation on orders: uniq_sku - duplicate".
            return "Constraint violation on " + k.table + ": " + k.constraint + " - " + k.message;
          },
          [](const MigrationFailed& k) {
            // version here and timeout_ms below are numbers formatted with std::to_string, so a
            // pool timeout of 500 reads "Connection pool exhausted after 500ms".
            return "Migration " + std::to_string(k.version) + " failed: " + k.message;
          },
          [](const TransactionFailed& k) { return "Transaction failed: " + k.message; },
          [](const PoolExhausted& k) {
            return "Connection pool exhausted after " + std::to_string(k.timeout_ms) + "ms";
          },
          [](const SerializationError& k) {
            return "Serialization error for " + k.field + ": " + k.message;
          },
          [](const Other& k) { return "Database error: " + k.message; },
      },
      kind);
}

std::string DatabaseErrorKind::debug() const {
  return std::visit(
      Overloaded{
          [](const ConnectionFailed& k) {
            return record("ConnectionFailed", {{"url", q(k.url)}, {"message", q(k.message)}});
          },
          [](const QueryFailed& k) {
            // operation appears only in the debug form; the QueryFailed text names just the table
            // and the message.
            return record("QueryFailed", {{"table", q(k.table)},
                                          {"operation", q(k.operation)},
                                          {"message", q(k.message)}});
          },
          [](const ConstraintViolation& k) {
            return record("ConstraintViolation", {{"table", q(k.table)},
                                                  {"constraint", q(k.constraint)},
                                                  {"message", q(k.message)}});
          },
          [](const MigrationFailed& k) {
            // version prints as a bare number, while message is quoted.
            return record("MigrationFailed",
                          {{"version", std::to_string(k.version)}, {"message", q(k.message)}});
          },
          [](const TransactionFailed& k) {
            return record("TransactionFailed", {{"message", q(k.message)}});
          },
          [](const PoolExhausted& k) {
            return record("PoolExhausted", {{"timeout_ms", std::to_string(k.timeout_ms)}});
          },
          [](const SerializationError& k) {
            return record("SerializationError", {{"field", q(k.field)}, {"message", q(k.message)}});
          },
          [](const Other& k) { return tuple("Other", q(k.message)); },
      },
      kind);
}

// ---- CommerceError ----

namespace {

using E = CommerceError;

// Computes the display text for each Payload alternative and runs once per CommerceError, in the
// constructor. Nested domain errors contribute their own text unchanged. So an Order wrapping
// OrderError NotFound reads "order not found: <id>" in lower case, while the flat OrderNotFound
// alternative reads "Order not found: <id>".
std::string text_of(const E::Payload& payload) {
  return std::visit(
      Overloaded{
          [](const E::OrderNotFound& v) { return "Order not found: " + id(v.id); },
          [](const E::OrderCannotBeCancelled& v) {
            return "Order cannot be cancelled in status: " + v.status;
          },
          [](const E::OrderCannotBeRefunded& v) { return "Order cannot be refunded: " + v.reason; },
          [](const E::InvalidOrderStatusTransition& v) {
            return "Invalid order status transition from " + v.from + " to " + v.to;
          },
          [](const E::InventoryItemNotFound& v) { return "Inventory item not found: " + v.item; },
          [](const E::InsufficientStock& v) {
            return "Insufficient stock for SKU " + v.sku + ": requested " + v.requested +
                   ", available " + v.available;
          },
          [](const E::ReservationNotFound& v) {
            return "Inventory reservation not found: " + id(v.id);
          },
          [](const E::ReservationExpired& v) {
            return "Inventory reservation expired: " + id(v.id);
          },
          [](const E::DuplicateSku& v) { return "Duplicate SKU: " + v.sku; },
          [](const E::CustomerNotFound& v) { return "Customer not found: " + id(v.id); },
          [](const E::EmailAlreadyExists& v) { return "Email already exists: " + v.email; },
          [](const E::CustomerNotActive&) { return std::string("Customer is not active"); },
          [](const E::ProductNotFound& v) { return "Product not found: " + id(v.id); },
          [](const E::ProductVariantNotFound& v) {
            return "Product variant not found: " + id(v.id);
          },
          [](const E::DuplicateSlug& v) { return "Duplicate product slug: " + v.slug; },
          [](const E::ProductNotPurchasable&) { return std::string("Product is not purchasable"); },
          [](const E::ReturnNotFound& v) { return "Return not found: " + id(v.id); },
          [](const E::ReturnCannotBeApproved& v) {
            return "Return cannot be approved in status: " + v.status;
          },
          [](const E::ReturnPeriodExpired&) { return std::string("Return period expired"); },
          [](const E::ItemNotEligibleForReturn&) {
            return std::string("Item not eligible for return");
          },
          [](const E::ValidationError& v) { return "Validation error: " + v.message; },
          [](const E::InvalidInput& v) { return "Invalid input: " + v.field + " - " + v.message; },
          [](const E::DatabaseError& v) { return "Database error: " + v.message; },
          [](const E::Database& v) { return v.error.text(); },
          [](const E::NotFound&) { return std::string("Record not found"); },
          [](const E::Conflict& v) { return "Conflict: " + v.message; },
          [](const E::OptimisticLockFailure&) {
            return std::string("Optimistic lock failure: record was modified");
          },
          [](const E::VersionConflict& v) {
            // expected_version is formatted with std::to_string; entity order, id 42 and version 3
            // give "Version conflict on order 42: expected version 3".
            return "Version conflict on " + v.entity + " " + v.id + ": expected version " +
                   std::to_string(v.expected_version);
          },
          [](const E::ExternalServiceError& v) { return "External service error: " + v.message; },
          [](const E::Order& v) { return v.error.text(); },
          [](const E::Inventory& v) { return v.error.text(); },
          [](const E::Customer& v) { return v.error.text(); },
          [](const E::Product& v) { return v.error.text(); },
          [](const E::Return& v) { return v.error.text(); },
          [](const E::Payment& v) { return v.error.text(); },
          [](const E::Shipping& v) { return v.error.text(); },
          [](const E::Internal& v) { return "Internal error: " + v.message; },
          [](const E::NotPermitted& v) { return "Operation not permitted: " + v.message; },
      },
      payload);
}

// kind_name indexes this table by Kind, and kind() takes Kind from the Payload variant index, so
// entry i must name alternative i of Payload. Adding or reordering an alternative needs the same
// change here. The array length is fixed at kVariantCount.
constexpr std::array<std::string_view, CommerceError::kVariantCount> kKindNames = {
    "OrderNotFound",
    "OrderCannotBeCancelled",
    "OrderCannotBeRefunded",
    "InvalidOrderStatusTransition",
    "InventoryItemNotFound",
    "InsufficientStock",
    "ReservationNotFound",
    "ReservationExpired",
    "DuplicateSku",
    "CustomerNotFound",
    "EmailAlreadyExists",
    "CustomerNotActive",
    "ProductNotFound",
    "ProductVariantNotFound",
    "DuplicateSlug",
    "ProductNotPurchasable",
    "ReturnNotFound",
    "ReturnCannotBeApproved",
    "ReturnPeriodExpired",
    "ItemNotEligibleForReturn",
    "ValidationError",
    "InvalidInput",
    "DatabaseError",
    "Database",
    "NotFound",
    "Conflict",
    "OptimisticLockFailure",
    "VersionConflict",
    "ExternalServiceError",
    "Order",
    "Inventory",
    "Customer",
    "Product",
    "Return",
    "Payment",
    "Shipping",
    "Internal",
    "NotPermitted",
};

}  // namespace

// Immutable state shared by all copies of one CommerceError through body_, so copying an error
// copies a pointer rather than the payload.
struct CommerceError::Body {
  Payload payload;
  // Cached result of text_of. text() and what() return this stored string, which lets what() stay
  // noexcept while handing out a pointer that stays valid as long as any copy of the error exists.
  std::string text;
};

CommerceError::CommerceError(Payload payload) {
  // The text is computed before payload is moved into Body; reversing these steps would format a
  // moved-from payload.
  std::string text = text_of(payload);
  body_ = std::make_shared<const Body>(Body{std::move(payload), std::move(text)});
}

// Factories for the alternatives that are built from plain strings; each returns that alternative
// as a CommerceError.
CommerceError CommerceError::validation_error(std::string message) {
  return ValidationError{std::move(message)};
}
CommerceError CommerceError::invalid_input(std::string field, std::string message) {
  return InvalidInput{std::move(field), std::move(message)};
}
CommerceError CommerceError::database_error(std::string message) {
  return DatabaseError{std::move(message)};
}
CommerceError CommerceError::not_found() { return NotFound{}; }
CommerceError CommerceError::conflict(std::string message) {
  return Conflict{std::move(message)};
}
CommerceError CommerceError::internal(std::string message) {
  return Internal{std::move(message)};
}
CommerceError CommerceError::not_permitted(std::string message) {
  return NotPermitted{std::move(message)};
}

CommerceError::Kind CommerceError::kind() const {
  // The Kind value is the variant index, so Kind's enumerators are read as following the Payload
  // alternatives in the same order.
  return static_cast<Kind>(body_->payload.index());
}
// payload(), text() and what() all refer into the shared Body, so the returned references and
// pointer stay valid while this error or any copy of it lives.
const CommerceError::Payload& CommerceError::payload() const { return body_->payload; }
const std::string& CommerceError::text() const { return body_->text; }
const char* CommerceError::what() const noexcept { return body_->text.c_str(); }

std::string CommerceError::debug() const {
  // Every branch starts from the kind name, so the layout is Name, Name(value) or Name { ... }.
  // For example, OrderCannotBeCancelled with status paid gives OrderCannotBeCancelled("paid"),
  // while an Order wrapping OrderError CannotCancel gives Order(CannotCancel { status: "paid" }).
  std::string_view name = kind_name(kind());
  return std::visit(
      Overloaded{
          [&](const OrderNotFound& v) { return tuple(name, id(v.id)); },
          [&](const OrderCannotBeCancelled& v) { return tuple(name, q(v.status)); },
          [&](const OrderCannotBeRefunded& v) { return tuple(name, q(v.reason)); },
          [&](const InvalidOrderStatusTransition& v) {
            return record(name, {{"from", q(v.from)}, {"to", q(v.to)}});
          },
          [&](const InventoryItemNotFound& v) { return tuple(name, q(v.item)); },
          [&](const InsufficientStock& v) {
            return record(name, {{"sku", q(v.sku)},
                                 {"requested", q(v.requested)},
                                 {"available", q(v.available)}});
          },
          [&](const ReservationNotFound& v) { return tuple(name, id(v.id)); },
          [&](const ReservationExpired& v) { return tuple(name, id(v.id)); },
          [&](const DuplicateSku& v) { return tuple(name, q(v.sku)); },
          [&](const CustomerNotFound& v) { return tuple(name, id(v.id)); },
          [&](const EmailAlreadyExists& v) { return tuple(name, q(v.email)); },
          [&](const CustomerNotActive&) { return std::string(name); },
          [&](const ProductNotFound& v) { return tuple(name, id(v.id)); },
          [&](const ProductVariantNotFound& v) { return tuple(name, id(v.id)); },
          [&](const DuplicateSlug& v) { return tuple(name, q(v.slug)); },
          [&](const ProductNotPurchasable&) { return std::string(name); },
          [&](const ReturnNotFound& v) { return tuple(name, id(v.id)); },
          [&](const ReturnCannotBeApproved& v) { return tuple(name, q(v.status)); },
          [&](const ReturnPeriodExpired&) { return std::string(name); },
          [&](const ItemNotEligibleForReturn&) { return std::string(name); },
          [&](const ValidationError& v) { return tuple(name, q(v.message)); },
          [&](const InvalidInput& v) {
            return record(name, {{"field", q(v.field)}, {"message", q(v.message)}});
          },
          [&](const DatabaseError& v) { return tuple(name, q(v.message)); },
          [&](const Database& v) { return tuple(name, v.error.debug()); },
          [&](const NotFound&) { return std::string(name); },
          [&](const Conflict& v) { return tuple(name, q(v.message)); },
          [&](const OptimisticLockFailure&) { return std::string(name); },
          [&](const VersionConflict& v) {
            // expected_version prints as a bare number, while entity and id are quoted.
            return record(name, {{"entity", q(v.entity)},
                                 {"id", q(v.id)},
                                 {"expected_version", std::to_string(v.expected_version)}});
          },
          [&](const ExternalServiceError& v) { return tuple(name, q(v.message)); },
          [&](const Order& v) { return tuple(name, v.error.debug()); },
          [&](const Inventory& v) { return tuple(name, v.error.debug()); },
          [&](const Customer& v) { return tuple(name, v.error.debug()); },
          [&](const Product& v) { return tuple(name, v.error.debug()); },
          [&](const Return& v) { return tuple(name, v.error.debug()); },
          [&](const Payment& v) { return tuple(name, v.error.debug()); },
          [&](const Shipping& v) { return tuple(name, v.error.debug()); },
          [&](const Internal& v) { return tuple(name, q(v.message)); },
          [&](const NotPermitted& v) { return tuple(name, q(v.message)); },
      },
      body_->payload);
}

// Only the seven alternatives that nest a per-domain error forward its cause. Database and every
// other alternative fall to the generic lambda and return null. The generic lambda is a template,
// so the exact-type lambdas win overload resolution for the nested alternatives.
std::shared_ptr<const ErrorObject> CommerceError::cause() const {
  return std::visit(
      Overloaded{
          [](const Order& v) { return v.error.cause(); },
          [](const Inventory& v) { return v.error.cause(); },
          [](const Customer& v) { return v.error.cause(); },
          [](const Product& v) { return v.error.cause(); },
          [](const Return& v) { return v.error.cause(); },
          [](const Payment& v) { return v.error.cause(); },
          [](const Shipping& v) { return v.error.cause(); },
          [](const auto&) { return std::shared_ptr<const ErrorObject>(); },
      },
      body_->payload);
}

// Precondition: kind must be one of the kVariantCount values, as kind() returns.
std::string_view kind_name(CommerceError::Kind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

// ---- classification ----

bool is_not_found(const CommerceError& error) {
  // Because this goes through batch_failure_kind, nested not-found kinds count too: a Customer
  // alternative wrapping CustomerError::NotFound returns true.
  return batch_failure_kind(error) == BatchFailureKind::kNotFound;
}

// Sorts an error into NotFound, Validation, Conflict, Database or Other. Flat alternatives are
// classified by their type, and the seven nested domain alternatives by their inner kind. Anything
// not listed, such as ReservationExpired, Internal or an inner Other, falls to kOther.
BatchFailureKind batch_failure_kind(const CommerceError& error) {
  using K = BatchFailureKind;
  return std::visit(
      Overloaded{
          [](const E::OrderNotFound&) { return K::kNotFound; },
          [](const E::InventoryItemNotFound&) { return K::kNotFound; },
          [](const E::ReservationNotFound&) { return K::kNotFound; },
          [](const E::CustomerNotFound&) { return K::kNotFound; },
          [](const E::ProductNotFound&) { return K::kNotFound; },
          [](const E::ProductVariantNotFound&) { return K::kNotFound; },
          [](const E::ReturnNotFound&) { return K::kNotFound; },
          [](const E::NotFound&) { return K::kNotFound; },
          [](const E::ValidationError&) { return K::kValidation; },
          [](const E::InvalidInput&) { return K::kValidation; },
          [](const E::DuplicateSku&) { return K::kConflict; },
          [](const E::EmailAlreadyExists&) { return K::kConflict; },
          [](const E::DuplicateSlug&) { return K::kConflict; },
          [](const E::Conflict&) { return K::kConflict; },
          [](const E::OptimisticLockFailure&) { return K::kConflict; },
          [](const E::VersionConflict&) { return K::kConflict; },
          [](const E::DatabaseError&) { return K::kDatabase; },
          [](const E::Database&) { return K::kDatabase; },
          [](const E::Order& v) {
            // Only the inner NotFound is singled out; CannotCancel, CannotRefund,
            // InvalidTransition and Other become kOther.
            return std::holds_alternative<OrderError::NotFound>(v.error.kind) ? K::kNotFound
                                                                              : K::kOther;
          },
          [](const E::Inventory& v) {
            const auto& k = v.error.kind;
            if (std::holds_alternative<InventoryError::ItemNotFound>(k) ||
                std::holds_alternative<InventoryError::ReservationNotFound>(k)) {
              return K::kNotFound;
            }
            // An inner DuplicateSku becomes kConflict, matching the flat DuplicateSku alternative;
            // InsufficientStock and ReservationExpired become kOther.
            return std::holds_alternative<InventoryError::DuplicateSku>(k) ? K::kConflict
                                                                           : K::kOther;
          },
          [](const E::Customer& v) {
            const auto& k = v.error.kind;
            if (std::holds_alternative<CustomerError::NotFound>(k)) return K::kNotFound;
            return std::holds_alternative<CustomerError::EmailAlreadyExists>(k) ? K::kConflict
                                                                                : K::kOther;
          },
          [](const E::Product& v) {
            const auto& k = v.error.kind;
            if (std::holds_alternative<ProductError::NotFound>(k) ||
                std::holds_alternative<ProductError::VariantNotFound>(k)) {
              return K::kNotFound;
            }
            return std::holds_alternative<ProductError::DuplicateSlug>(k) ? K::kConflict
                                                                          : K::kOther;
          },
          [](const E::Return& v) {
            return std::holds_alternative<ReturnError::NotFound>(v.error.kind) ? K::kNotFound
                                                                               : K::kOther;
          },
          [](const E::Payment& v) {
            // Payment and Shipping have no conflict kinds here, so only NotFound is singled out; a
            // Declined payment, for example, is kOther.
            return std::holds_alternative<PaymentError::NotFound>(v.error.kind) ? K::kNotFound
                                                                                : K::kOther;
          },
          [](const E::Shipping& v) {
            return std::holds_alternative<ShippingError::NotFound>(v.error.kind) ? K::kNotFound
                                                                                 : K::kOther;
          },
          [](const auto&) { return K::kOther; },
      },
      error.payload());
}

BatchFailure batch_failure_from_error(const CommerceError& error, std::uint64_t index,
                                      std::optional<std::string> id) {
  // The failure message is the error's cached text, the same string what() returns.
  return BatchFailure{index, std::move(id), batch_failure_kind(error), error.text()};
}

// Throws for the first violation only, as an InvalidInput CommerceError carrying its field and
// message. An empty list returns normally, and later violations are never reported.
void first_field_violation(const std::vector<FieldViolation>& violations) {
  if (violations.empty()) return;
  throw CommerceError::invalid_input(violations.front().field, violations.front().message);
}

}  // namespace veltrane::core
