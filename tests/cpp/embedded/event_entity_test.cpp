/*
 * Checks event_entity against a hand-written table that gives each event kind's entity type and
 * the field supplying the entity id. For each kind index, check_kind builds a record whose fields
 * get values distinct by position. It notes the text each value should produce as an id and
 * compares the computed entity with the row listing that kind. Two counts confirm that the table
 * lists exactly kEventKindCount kinds and that the indices yield that many distinct names.
 */
#include "embedded/events/event_entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/events/event_table.h"
#include "core/money.h"

namespace veltrane::embedded {
namespace {

namespace events = core::events;
namespace value = core::events::value;

// Where each kind is filed: entity type and the field whose value is the entity id.
struct Row {
  // Entity type that event_entity is expected to report.
  std::string type;
  // Key of the record field, as named in EventTraits kFields, whose value becomes the entity id.
  std::string key;
  // Event kinds by their EventTraits name.
  std::vector<std::string> kinds;
};

// A kind should appear in only one row: check_kind stops at the first match and the total is
// compared with kEventKindCount. The same type may appear with different keys, as inventory does
// with item_id and sku.
const std::vector<Row> kRows = {
    {"order",
     "order_id",
     {"OrderCreated", "OrderStatusChanged", "OrderPaymentStatusChanged",
      "OrderFulfillmentStatusChanged", "OrderCancelled", "OrderItemAdded", "OrderItemRemoved"}},
    {"inventory", "item_id", {"InventoryItemCreated", "InventoryAdjusted"}},
    {"inventory", "sku", {"LowStockAlert"}},
    {"reservation",
     "reservation_id",
     {"InventoryReserved", "InventoryReservationReleased", "InventoryReservationConfirmed"}},
    {"customer",
     "customer_id",
     {"CustomerCreated", "CustomerUpdated", "CustomerStatusChanged", "CustomerAddressAdded"}},
    {"product", "product_id", {"ProductCreated", "ProductUpdated", "ProductStatusChanged"}},
    {"variant", "variant_id", {"ProductVariantAdded", "ProductVariantUpdated"}},
    {"custom_object_type",
     "type_id",
     {"CustomObjectTypeCreated", "CustomObjectTypeUpdated", "CustomObjectTypeDeleted"}},
    {"custom_object",
     "object_id",
     {"CustomObjectCreated", "CustomObjectUpdated", "CustomObjectDeleted"}},
    {"return",
     "return_id",
     {"ReturnRequested", "ReturnStatusChanged", "ReturnApproved", "ReturnRejected",
      "ReturnCompleted", "RefundIssued"}},
    {"cart",
     "cart_id",
     {"CartCreated", "CartItemAdded", "CartStatusChanged", "CartCheckoutCompleted"}},
    {"payment", "payment_id", {"PaymentCreated", "PaymentStatusChanged", "PaymentCompleted"}},
    {"shipment", "shipment_id", {"ShipmentCreated", "ShipmentDelivered"}},
    {"invoice", "invoice_id", {"InvoiceCreated", "InvoiceStatusChanged"}},
    {"subscription",
     "subscription_id",
     {"SubscriptionCreated", "SubscriptionStatusChanged", "SubscriptionRenewed",
      "SubscriptionCancelled"}},
    {"gift_card", "gift_card_id", {"GiftCardCreated", "GiftCardRedeemed"}},
    {"store_credit", "store_credit_id", {"StoreCreditIssued", "StoreCreditApplied"}},
    {"loyalty", "program_id", {"LoyaltyPointsEarned", "LoyaltyPointsRedeemed"}},
    {"x402_intent",
     "intent_id",
     {"X402IntentCreated", "X402IntentSigned", "X402IntentSequenced", "X402IntentSettled",
      "X402IntentFailed", "X402IntentExpired"}},
    {"agent_card",
     "agent_id",
     {"AgentCardCreated", "AgentCardVerified", "AgentCardSuspended", "AgentCardReactivated"}},
    {"a2a_quote", "quote_id", {"A2AQuoteRequested", "A2AQuoteAccepted", "A2AQuoteRejected"}},
    {"a2a_purchase",
     "purchase_id",
     {"A2APurchaseInitiated", "A2APurchasePaid", "A2ADeliveryConfirmed"}},
    {"fixed_asset",
     "asset_id",
     {"FixedAssetPlacedInService", "FixedAssetDisposed", "FixedAssetWrittenOff",
      "DepreciationPosted"}},
    {"performance_obligation", "obligation_id", {"RevenueRecognized"}},
    {"revenue_contract", "contract_id", {"RevenueContractCompleted"}},
    {"cycle_count", "cycle_count_id", {"CycleCountCompleted"}},
    {"bill", "bill_id", {"ThreeWayMatchVarianceDetected"}},
    {"fx_revaluation", "as_of_date", {"FxRevaluationPosted"}},
    {"gl_period", "period_id", {"MonthEndCloseCompleted"}},
};

// A value for each field, distinct per position so that taking the wrong field shows, and the
// entity-id text expected of it (for the kinds of fields an entity id can come from).
template <typename Tag>
value::type_t<Tag> make(std::size_t position, std::string* text) {
  using T = value::type_t<Tag>;
  // For position 2 the bytes run 0x20, 0x21 and so on up to 0x2f, so each uuid field differs from
  // the others.
  if constexpr (std::is_same_v<Tag, value::Uuid>) {
    base::Uuid::Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<std::uint8_t>(0x10 * position + i);
    }
    *text = base::Uuid(bytes).to_string();
    return base::Uuid(bytes);
  } else if constexpr (std::is_same_v<Tag, value::I64>) {
    *text = "-420" + std::to_string(position);
    // Position 3 gives -4203, and the text -4203 is built alongside it.
    return -4200 - static_cast<std::int64_t>(position);
  } else if constexpr (std::is_same_v<Tag, value::Text>) {
    *text = "Text " + std::to_string(position);
    // A text value is its own expected id.
    return *text;
  } else if constexpr (std::is_same_v<Tag, value::Date>) {
    *text = "2024-03-" + std::to_string(10 + position);
    // Position 1 gives day 11, and the text is written in the same year-month-day form the id
    // should take.
    return *base::Date::from_ymd(2024, 3, static_cast<unsigned>(10 + position));
  } else if constexpr (std::is_same_v<Tag, value::Currency>) {
    // Currency fields get a fixed code, and their expected text stays empty.
    return *core::parse_currency_code("EUR");
  } else {
    // Other field types get a default value and an empty expected text.
    return T{};
  }
}

template <std::size_t I>
void check_kind(std::set<std::string>& seen) {
  using Record = events::RecordAt<I>;
  using Traits = events::EventTraits<Record>;
  // Maps each field key to the id text its value should produce.
  std::map<std::string, std::string> texts;  // key -> expected entity-id text
  // std::apply spreads kFields into a pack, and each immediately invoked lambda makes one field
  // value. Elements of a braced list are evaluated left to right, so ++position numbers the fields
  // 1, 2, 3 in declaration order.
  const Record record = std::apply(
      [&](const auto&... field) {
        std::size_t position = 0;
        return Record{[&] {
          using Tag = typename std::remove_cvref_t<decltype(field)>::Tag;
          std::string text;
          auto made = make<Tag>(++position, &text);
          texts[std::string(field.key)] = text;
          return made;
        }()...};
      },
      Traits::kFields);
  const std::string name(Traits::kName);
  seen.insert(name);
  // The kind is checked against the first row that lists its name, and the function then returns.
  for (const Row& row : kRows) {
    if (std::find(row.kinds.begin(), row.kinds.end(), name) == row.kinds.end()) continue;
    // The record is wrapped in a CommerceEvent because event_entity takes the event, not the
    // record type.
    const EventEntity entity = event_entity(core::CommerceEvent(record));
    EXPECT_EQ(entity.type, row.type) << name;
    // texts.at throws if the row's key is not a field of the record, which fails the test.
    EXPECT_EQ(entity.id, texts.at(row.key)) << name;
    return;
  }
  // Reached only when no row lists the kind.
  ADD_FAILURE() << name << " is in no row";
}

TEST(EventEntity, EveryKindIsFiledUnderItsOneEntity) {
  std::size_t listed = 0;
  for (const Row& row : kRows) listed += row.kinds.size();
  // Together with the per-kind check, this makes the table account for every kind once.
  EXPECT_EQ(listed, events::kEventKindCount);
  std::set<std::string> seen;
  // A templated lambda takes the index pack and folds over the comma operator, calling check_kind
  // for each index from 0 to kEventKindCount - 1.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (check_kind<I>(seen), ...);
  }
  (std::make_index_sequence<events::kEventKindCount>{});
  // As many distinct names as kinds means no two indices share a name.
  EXPECT_EQ(seen.size(), events::kEventKindCount);
}

}  // namespace
}  // namespace veltrane::embedded
