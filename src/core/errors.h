// CommerceError: the one error type of every domain operation, with its closed list of
// variants, their nested per-domain kinds and their exact texts; plus the records that batch
// operations and collecting validators keep (BatchFailure, FieldViolation).
//
// A CommerceError is thrown (it is a std::exception whose what() is the text form) and is
// also an ordinary value: copying shares one immutable body, so it is cheap and never throws.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/uuid.h"

namespace veltrane::core {

// An error from outside the closed list, carried by the per-domain `Other` kinds.
class ErrorObject {
 public:
  virtual ~ErrorObject() = default;
  virtual std::string text() const = 0;
  virtual std::string debug() const = 0;
  virtual std::shared_ptr<const ErrorObject> cause() const = 0;
};

// A plain error object: a text, and optionally the error that caused it.
std::shared_ptr<const ErrorObject> make_error_object(
    std::string text, std::shared_ptr<const ErrorObject> cause = nullptr);

// Diagnostic quoting of a text: in double quotes, with quotes, backslashes and control
// characters escaped.
std::string debug_quote(std::string_view text);

// The state of an order in a refused transition: the status label, written unchanged.
struct OrderStatusLabel {
  std::string label;

  std::string text() const { return label; }
  std::string debug() const { return "OrderStatusLabel(" + debug_quote(label) + ")"; }
  friend bool operator==(const OrderStatusLabel&, const OrderStatusLabel&) = default;
};

// A refused change of state. Orders use OrderStatusLabel states, returns and payments texts.
template <class State>
struct StateTransitionError {
  State from;
  State to;

  std::string text() const {
    return "invalid state transition from " + state_text(from) + " to " + state_text(to);
  }
  std::string debug() const {
    return "StateTransitionError { from: " + state_debug(from) + ", to: " + state_debug(to) +
           " }";
  }
  friend bool operator==(const StateTransitionError&, const StateTransitionError&) = default;

 private:
  static std::string state_text(const std::string& s) { return s; }
  static std::string state_text(const OrderStatusLabel& s) { return s.text(); }
  static std::string state_debug(const std::string& s) { return debug_quote(s); }
  static std::string state_debug(const OrderStatusLabel& s) { return s.debug(); }
};

// The wrapped error of every per-domain `Other` kind; its text is exactly the wrapped one's.
struct OtherError {
  std::shared_ptr<const ErrorObject> error;
};

struct OrderError {
  struct NotFound { base::Uuid id; };
  struct CannotCancel { std::string status; };
  struct CannotRefund { std::string reason; };
  struct InvalidTransition { StateTransitionError<OrderStatusLabel> transition; };
  using Other = OtherError;
  using Kind = std::variant<NotFound, CannotCancel, CannotRefund, InvalidTransition, Other>;

  Kind kind;

  std::string text() const;
  std::string debug() const;
  std::shared_ptr<const ErrorObject> cause() const;
};

struct InventoryError {
  struct ItemNotFound { std::string item; };
  struct InsufficientStock { std::string sku, requested, available; };
  struct ReservationNotFound { base::Uuid id; };
  struct ReservationExpired { base::Uuid id; };
  struct DuplicateSku { std::string sku; };
  using Other = OtherError;
  using Kind = std::variant<ItemNotFound, InsufficientStock, ReservationNotFound,
                            ReservationExpired, DuplicateSku, Other>;

  Kind kind;

  std::string text() const;
  std::string debug() const;
  std::shared_ptr<const ErrorObject> cause() const;
};

struct CustomerError {
  struct NotFound { base::Uuid id; };
  struct EmailAlreadyExists { std::string email; };
  struct NotActive {};
  using Other = OtherError;
  using Kind = std::variant<NotFound, EmailAlreadyExists, NotActive, Other>;

  Kind kind;

  std::string text() const;
  std::string debug() const;
  std::shared_ptr<const ErrorObject> cause() const;
};

struct ProductError {
  struct NotFound { base::Uuid id; };
  struct VariantNotFound { base::Uuid id; };
  struct DuplicateSlug { std::string slug; };
  struct NotPurchasable {};
  using Other = OtherError;
  using Kind = std::variant<NotFound, VariantNotFound, DuplicateSlug, NotPurchasable, Other>;

  Kind kind;

  std::string text() const;
  std::string debug() const;
  std::shared_ptr<const ErrorObject> cause() const;
};

struct ReturnError {
  struct NotFound { base::Uuid id; };
  struct CannotApprove { std::string status; };
  struct PeriodExpired {};
  struct ItemNotEligible {};
  struct InvalidTransition { StateTransitionError<std::string> transition; };
  using Other = OtherError;
  using Kind = std::variant<NotFound, CannotApprove, PeriodExpired, ItemNotEligible,
                            InvalidTransition, Other>;

  Kind kind;

  std::string text() const;
  std::string debug() const;
  std::shared_ptr<const ErrorObject> cause() const;
};

struct PaymentError {
  struct NotFound { base::Uuid id; };
  struct Declined { std::string reason; };
  struct RefundFailed { std::string reason; };
  struct CurrencyMismatch { std::string expected, got; };
  struct InvalidTransition { StateTransitionError<std::string> transition; };
  using Other = OtherError;
  using Kind = std::variant<NotFound, Declined, RefundFailed, CurrencyMismatch,
                            InvalidTransition, Other>;

  Kind kind;

  std::string text() const;
  std::string debug() const;
  std::shared_ptr<const ErrorObject> cause() const;
};

struct ShippingError {
  struct NotFound { base::Uuid id; };
  // The carrier is kept for diagnostics; the text shows only the reason.
  struct CarrierError { std::string carrier, reason; };
  struct InvalidTrackingNumber { std::string tracking_number; };
  using Other = OtherError;
  using Kind = std::variant<NotFound, CarrierError, InvalidTrackingNumber, Other>;

  Kind kind;

  std::string text() const;
  std::string debug() const;
  std::shared_ptr<const ErrorObject> cause() const;
};

struct DatabaseErrorKind {
  struct ConnectionFailed { std::string url, message; };
  // `operation` is kept for diagnostics; the text shows the table and the message.
  struct QueryFailed { std::string table, operation, message; };
  struct ConstraintViolation { std::string table, constraint, message; };
  struct MigrationFailed { std::int32_t version; std::string message; };
  struct TransactionFailed { std::string message; };
  struct PoolExhausted { std::uint64_t timeout_ms; };
  struct SerializationError { std::string field, message; };
  struct Other { std::string message; };
  using Kind = std::variant<ConnectionFailed, QueryFailed, ConstraintViolation, MigrationFailed,
                            TransactionFailed, PoolExhausted, SerializationError, Other>;

  Kind kind;

  std::string text() const;
  std::string debug() const;
};

class CommerceError : public std::exception {
 public:
  struct OrderNotFound { base::Uuid id; };
  struct OrderCannotBeCancelled { std::string status; };
  struct OrderCannotBeRefunded { std::string reason; };
  struct InvalidOrderStatusTransition { std::string from, to; };
  struct InventoryItemNotFound { std::string item; };
  struct InsufficientStock { std::string sku, requested, available; };
  struct ReservationNotFound { base::Uuid id; };
  struct ReservationExpired { base::Uuid id; };
  struct DuplicateSku { std::string sku; };
  struct CustomerNotFound { base::Uuid id; };
  struct EmailAlreadyExists { std::string email; };
  struct CustomerNotActive {};
  struct ProductNotFound { base::Uuid id; };
  struct ProductVariantNotFound { base::Uuid id; };
  struct DuplicateSlug { std::string slug; };
  struct ProductNotPurchasable {};
  struct ReturnNotFound { base::Uuid id; };
  struct ReturnCannotBeApproved { std::string status; };
  struct ReturnPeriodExpired {};
  struct ItemNotEligibleForReturn {};
  struct ValidationError { std::string message; };
  struct InvalidInput { std::string field, message; };
  struct DatabaseError { std::string message; };
  struct Database { DatabaseErrorKind error; };
  struct NotFound {};
  struct Conflict { std::string message; };
  struct OptimisticLockFailure {};
  struct VersionConflict { std::string entity, id; std::int32_t expected_version; };
  struct ExternalServiceError { std::string message; };
  struct Order { OrderError error; };
  struct Inventory { InventoryError error; };
  struct Customer { CustomerError error; };
  struct Product { ProductError error; };
  struct Return { ReturnError error; };
  struct Payment { PaymentError error; };
  struct Shipping { ShippingError error; };
  struct Internal { std::string message; };
  struct NotPermitted { std::string message; };

  // Alternatives in declaration order; Kind names them by the same positions.
  using Payload = std::variant<
      OrderNotFound, OrderCannotBeCancelled, OrderCannotBeRefunded, InvalidOrderStatusTransition,
      InventoryItemNotFound, InsufficientStock, ReservationNotFound, ReservationExpired,
      DuplicateSku, CustomerNotFound, EmailAlreadyExists, CustomerNotActive, ProductNotFound,
      ProductVariantNotFound, DuplicateSlug, ProductNotPurchasable, ReturnNotFound,
      ReturnCannotBeApproved, ReturnPeriodExpired, ItemNotEligibleForReturn, ValidationError,
      InvalidInput, DatabaseError, Database, NotFound, Conflict, OptimisticLockFailure,
      VersionConflict, ExternalServiceError, Order, Inventory, Customer, Product, Return,
      Payment, Shipping, Internal, NotPermitted>;

  enum class Kind : std::uint8_t {
    kOrderNotFound, kOrderCannotBeCancelled, kOrderCannotBeRefunded,
    kInvalidOrderStatusTransition, kInventoryItemNotFound, kInsufficientStock,
    kReservationNotFound, kReservationExpired, kDuplicateSku, kCustomerNotFound,
    kEmailAlreadyExists, kCustomerNotActive, kProductNotFound, kProductVariantNotFound,
    kDuplicateSlug, kProductNotPurchasable, kReturnNotFound, kReturnCannotBeApproved,
    kReturnPeriodExpired, kItemNotEligibleForReturn, kValidationError, kInvalidInput,
    kDatabaseError, kDatabase, kNotFound, kConflict, kOptimisticLockFailure, kVersionConflict,
    kExternalServiceError, kOrder, kInventory, kCustomer, kProduct, kReturn, kPayment,
    kShipping, kInternal, kNotPermitted,
  };
  static constexpr std::size_t kVariantCount = std::variant_size_v<Payload>;

  template <class T>
  static constexpr bool is_alternative = []<std::size_t... I>(std::index_sequence<I...>) {
    return (std::is_same_v<T, std::variant_alternative_t<I, Payload>> || ...);
  }(std::make_index_sequence<kVariantCount>{});

  explicit CommerceError(Payload payload);
  // Copies share the body; there are no separate moves, so no value is ever left empty.
  CommerceError(const CommerceError&) = default;
  CommerceError& operator=(const CommerceError&) = default;
  ~CommerceError() override = default;
  // Any single alternative converts, so `throw CommerceError(CommerceError::NotFound{})`
  // and `CommerceError e = CommerceError::Conflict{"..."}` both read naturally.
  template <class P>
    requires(is_alternative<std::remove_cvref_t<P>>)
  CommerceError(P&& payload)
      : CommerceError(Payload(std::in_place_type<std::remove_cvref_t<P>>,
                              std::forward<P>(payload))) {}

  // The kinds the engine makes most often.
  static CommerceError validation_error(std::string message);
  static CommerceError invalid_input(std::string field, std::string message);
  static CommerceError database_error(std::string message);
  static CommerceError not_found();
  static CommerceError conflict(std::string message);
  static CommerceError internal(std::string message);
  static CommerceError not_permitted(std::string message);

  Kind kind() const;
  const Payload& payload() const;
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&payload());
  }

  // The text form: what reaches the Python caller and batch failure records.
  const std::string& text() const;
  const char* what() const noexcept override;
  // Variant name and payload in debug layout; for diagnostics only.
  std::string debug() const;
  // The underlying cause: only a per-domain `Other` kind has one (its wrapped error's own).
  std::shared_ptr<const ErrorObject> cause() const;

 private:
  struct Body;
  std::shared_ptr<const Body> body_;
};

// The variant's name, e.g. "OrderNotFound".
std::string_view kind_name(CommerceError::Kind kind);

// True for the not-found kinds, top-level and nested.
bool is_not_found(const CommerceError& error);

// The class of an error in a batch failure. 3 is never assigned.
enum class BatchFailureKind : std::uint8_t {
  kNotFound = 0,
  kValidation = 1,
  kConflict = 2,
  kDatabase = 4,
  kOther = 5,
};

// One failed item of a batch; the batch goes on with the next item.
struct BatchFailure {
  std::uint64_t index = 0;
  std::optional<std::string> id;
  BatchFailureKind kind = BatchFailureKind::kOther;
  std::string error;

  friend bool operator==(const BatchFailure&, const BatchFailure&) = default;
};

BatchFailureKind batch_failure_kind(const CommerceError& error);
BatchFailure batch_failure_from_error(const CommerceError& error, std::uint64_t index,
                                      std::optional<std::string> id = std::nullopt);

// One problem found by a validator that collects several before answering.
struct FieldViolation {
  std::string field;
  std::string message;

  friend bool operator==(const FieldViolation&, const FieldViolation&) = default;
};

// Success for an empty list; otherwise throws InvalidInput with the first violation.
void first_field_violation(const std::vector<FieldViolation>& violations);

}  // namespace veltrane::core
