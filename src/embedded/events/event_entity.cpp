/*
 * Maps every event kind to the entity type and id under which the event store files it.
 * event_entity visits the event's variant, and entity_of picks, at compile time, the one branch
 * that lists the record type, turning that record's id field into text with the id_text overload
 * matching the field's type. A kind listed in no branch stops the build at the static_assert, so
 * adding a kind forces a choice of entity.
 */
#include "embedded/events/event_entity.h"

#include <type_traits>
#include <variant>

namespace veltrane::embedded {

namespace {

using namespace core::events;  // the 81 record types

// True when Record is one of Kinds; a fold over is_same_v, so an empty list gives false.
template <typename Record, typename... Kinds>
constexpr bool kOneOf = (std::is_same_v<Record, Kinds> || ...);

// Always false but dependent on Record, so the static_assert in the last branch fires only when
// that branch is instantiated for an unlisted kind; a plain false would fail the build for every
// record.
template <typename Record>
constexpr bool kNoEntity = false;

// The id_text overloads, chosen by the type of the id field: UUIDs and dates through their
// to_string, integers in decimal, strings unchanged.
std::string id_text(const base::Uuid& id) {
  return id.to_string();
}
std::string id_text(std::int64_t number) {
  return std::to_string(number);
}
std::string id_text(const std::string& text) {
  return text;
}
std::string id_text(const base::Date& date) {
  return date.to_string();
}

// One branch per entity type; every kind belongs to exactly one branch.
template <typename Record>
EventEntity entity_of(const Record& e) {
  if constexpr (kOneOf<Record, OrderCreated, OrderStatusChanged, OrderPaymentStatusChanged,
                       OrderFulfillmentStatusChanged, OrderCancelled, OrderItemAdded,
                       OrderItemRemoved>) {
    // Item and status events of an order are filed under the order, not under the item.
    return {"order", id_text(e.order_id)};
  } else if constexpr (kOneOf<Record, InventoryItemCreated, InventoryAdjusted>) {
    return {"inventory", id_text(e.item_id)};
  } else if constexpr (kOneOf<Record, LowStockAlert>) {
    // LowStockAlert shares the inventory type but its id is the SKU text, so a lookup by an item's
    // decimal number does not find it.
    return {"inventory", id_text(e.sku)};
  } else if constexpr (kOneOf<Record, InventoryReserved, InventoryReservationReleased,
                              InventoryReservationConfirmed>) {
    // Reservations have a type of their own, apart from the inventory they reserve.
    return {"reservation", id_text(e.reservation_id)};
  } else if constexpr (kOneOf<Record, CustomerCreated, CustomerUpdated, CustomerStatusChanged,
                              CustomerAddressAdded>) {
    return {"customer", id_text(e.customer_id)};
  } else if constexpr (kOneOf<Record, ProductCreated, ProductUpdated, ProductStatusChanged>) {
    return {"product", id_text(e.product_id)};
  } else if constexpr (kOneOf<Record, ProductVariantAdded, ProductVariantUpdated>) {
    // Variants are filed apart from their product, so a product's lookup leaves out variant
    // events.
    return {"variant", id_text(e.variant_id)};
  } else if constexpr (kOneOf<Record, CustomObjectTypeCreated, CustomObjectTypeUpdated,
                              CustomObjectTypeDeleted>) {
    return {"custom_object_type", id_text(e.type_id)};
  } else if constexpr (kOneOf<Record, CustomObjectCreated, CustomObjectUpdated,
                              CustomObjectDeleted>) {
    return {"custom_object", id_text(e.object_id)};
  } else if constexpr (kOneOf<Record, ReturnRequested, ReturnStatusChanged, ReturnApproved,
                              ReturnRejected, ReturnCompleted, RefundIssued>) {
    // RefundIssued is filed under its return, by return_id.
    return {"return", id_text(e.return_id)};
  } else if constexpr (kOneOf<Record, CartCreated, CartItemAdded, CartStatusChanged,
                              CartCheckoutCompleted>) {
    return {"cart", id_text(e.cart_id)};
  } else if constexpr (kOneOf<Record, PaymentCreated, PaymentStatusChanged, PaymentCompleted>) {
    return {"payment", id_text(e.payment_id)};
  } else if constexpr (kOneOf<Record, ShipmentCreated, ShipmentDelivered>) {
    return {"shipment", id_text(e.shipment_id)};
  } else if constexpr (kOneOf<Record, InvoiceCreated, InvoiceStatusChanged>) {
    return {"invoice", id_text(e.invoice_id)};
  } else if constexpr (kOneOf<Record, SubscriptionCreated, SubscriptionStatusChanged,
                              SubscriptionRenewed, SubscriptionCancelled>) {
    return {"subscription", id_text(e.subscription_id)};
  } else if constexpr (kOneOf<Record, GiftCardCreated, GiftCardRedeemed>) {
    return {"gift_card", id_text(e.gift_card_id)};
  } else if constexpr (kOneOf<Record, StoreCreditIssued, StoreCreditApplied>) {
    return {"store_credit", id_text(e.store_credit_id)};
  } else if constexpr (kOneOf<Record, LoyaltyPointsEarned, LoyaltyPointsRedeemed>) {
    // Loyalty events are filed under the program id, not the customer.
    return {"loyalty", id_text(e.program_id)};
  } else if constexpr (kOneOf<Record, X402IntentCreated, X402IntentSigned, X402IntentSequenced,
                              X402IntentSettled, X402IntentFailed, X402IntentExpired>) {
    return {"x402_intent", id_text(e.intent_id)};
  } else if constexpr (kOneOf<Record, AgentCardCreated, AgentCardVerified, AgentCardSuspended,
                              AgentCardReactivated>) {
    return {"agent_card", id_text(e.agent_id)};
  } else if constexpr (kOneOf<Record, A2AQuoteRequested, A2AQuoteAccepted, A2AQuoteRejected>) {
    return {"a2a_quote", id_text(e.quote_id)};
  } else if constexpr (kOneOf<Record, A2APurchaseInitiated, A2APurchasePaid,
                              A2ADeliveryConfirmed>) {
    return {"a2a_purchase", id_text(e.purchase_id)};
  } else if constexpr (kOneOf<Record, FixedAssetPlacedInService, FixedAssetDisposed,
                              FixedAssetWrittenOff, DepreciationPosted>) {
    return {"fixed_asset", id_text(e.asset_id)};
  } else if constexpr (kOneOf<Record, RevenueRecognized>) {
    return {"performance_obligation", id_text(e.obligation_id)};
  } else if constexpr (kOneOf<Record, RevenueContractCompleted>) {
    return {"revenue_contract", id_text(e.contract_id)};
  } else if constexpr (kOneOf<Record, CycleCountCompleted>) {
    return {"cycle_count", id_text(e.cycle_count_id)};
  } else if constexpr (kOneOf<Record, ThreeWayMatchVarianceDetected>) {
    return {"bill", id_text(e.bill_id)};
  } else if constexpr (kOneOf<Record, FxRevaluationPosted>) {
    // FX revaluation is filed under its as-of date, so all revaluations of one date share one
    // entity.
    return {"fx_revaluation", id_text(e.as_of_date)};
  } else if constexpr (kOneOf<Record, MonthEndCloseCompleted>) {
    return {"gl_period", id_text(e.period_id)};
  } else {
    static_assert(kNoEntity<Record>, "every event kind is filed under an entity");
  }
}

}  // namespace

EventEntity event_entity(const core::CommerceEvent& event) {
  // The generic lambda instantiates entity_of for every alternative of the variant, which is where
  // the compile-time check of all kinds takes place.
  return std::visit([](const auto& record) { return entity_of(record); }, event.value());
}

}  // namespace veltrane::embedded
