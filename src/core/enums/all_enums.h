/*
 * Gathers the domain enumeration headers and names their types in AllDomainEnums, a compile-time
 * list that generic code walks type by type. A2AQuoteStatus through TrustLevel follow the a2a,
 * accounts payable, accounts receivable, activity log and agent card headers, each in its
 * declaration order. The includes run alphabetically by header name. Every listed type lives in
 * namespace veltrane::core, so names must differ across modules, as with PaymentStatusAP beside
 * PaymentStatus and PaymentMethodAP beside PaymentMethodType. CustomFieldType has an EnumTraits
 * specialization in core/custom_object_values.h but is not in this list.
 */
#pragma once

// Every domain enumeration: its header and its place in the list that generic code walks.

#include "core/enums/a2a.h"
#include "core/enums/accounts_payable.h"
#include "core/enums/accounts_receivable.h"
#include "core/enums/activity_log.h"
#include "core/enums/agent_card.h"
#include "core/enums/backorder.h"
#include "core/enums/cart.h"
#include "core/enums/channel.h"
#include "core/enums/company.h"
#include "core/enums/cost_accounting.h"
#include "core/enums/credit.h"
#include "core/enums/currency.h"
#include "core/enums/customer.h"
#include "core/enums/cycle_count.h"
#include "core/enums/edi_document.h"
#include "core/enums/erc8004.h"
#include "core/enums/fixed_asset.h"
#include "core/enums/fraud.h"
#include "core/enums/fulfillment.h"
#include "core/enums/general_ledger.h"
#include "core/enums/gift_card.h"
#include "core/enums/inbound_shipment.h"
#include "core/enums/integration_field_mapping.h"
#include "core/enums/inventory.h"
#include "core/enums/invoice.h"
#include "core/enums/lot.h"
#include "core/enums/loyalty.h"
#include "core/enums/manufacturing.h"
#include "core/enums/order.h"
#include "core/enums/payment.h"
#include "core/enums/payment_obligation.h"
#include "core/enums/prepayment.h"
#include "core/enums/price_level.h"
#include "core/enums/print_station.h"
#include "core/enums/product.h"
#include "core/enums/production_batch.h"
#include "core/enums/promotion.h"
#include "core/enums/purchase_order.h"
#include "core/enums/quality.h"
#include "core/enums/receiving.h"
#include "core/enums/returns.h"
#include "core/enums/revenue_recognition.h"
#include "core/enums/review.h"
#include "core/enums/segment.h"
#include "core/enums/serial.h"
#include "core/enums/shipment.h"
#include "core/enums/shipping_zone.h"
#include "core/enums/store_credit.h"
#include "core/enums/subscription.h"
#include "core/enums/tax.h"
#include "core/enums/topology_snapshot.h"
#include "core/enums/transfer_order.h"
#include "core/enums/unit_of_measure.h"
#include "core/enums/vector_search.h"
#include "core/enums/vendor_credit.h"
#include "core/enums/vendor_return.h"
#include "core/enums/warehouse.h"
#include "core/enums/warranty.h"
#include "core/enums/x402.h"

namespace veltrane::core {

// An empty tag type: the enumerations exist only in its template parameter pack E, so code reaches
// them by matching EnumTypeList<E...> in a template and expanding the pack, and never needs an
// object of it. Pack expansion keeps the listed order, so anything built from the list follows the
// order below.
template <typename... E>
struct EnumTypeList {};

// In the order of the model modules; adding an enumeration adds its line here.
using AllDomainEnums = EnumTypeList<
    A2AQuoteStatus,
    A2APurchaseStatus,
    QuoteAvailability,
    BillStatus,
    PaymentMethodAP,
    PaymentStatusAP,
    PaymentRunStatus,
    DunningLetterType,
    CollectionActivityType,
    WriteOffReason,
    CreditMemoReason,
    CreditMemoStatus,
    CollectionStatus,
    ActorKind,
    A2ASkill,
    TrustLevel,
    BackorderStatus,
    BackorderPriority,
    FulfillmentSourceType,
    AllocationStatus,
    CartStatus,
    CartPaymentStatus,
    FulfillmentType,
    ChannelType,
    ChannelStatus,
    CompanyStatus,
    CostMethod,
    CostLayerSource,
    CostTransactionType,
    VarianceType,
    CostAdjustmentType,
    CostAdjustmentStatus,
    CreditAccountStatus,
    CreditApplicationStatus,
    CreditTransactionType,
    RiskRating,
    CreditHoldType,
    CreditHoldStatus,
    Currency,
    RoundingMode,
    CustomerStatus,
    AddressType,
    CycleCountStatus,
    EdiDirection,
    EdiStatus,
    AgentWalletProofType,
    FixedAssetCategory,
    FixedAssetStatus,
    DepreciationEntryStatus,
    FraudSignalType,
    FraudDecision,
    WaveStatus,
    PickStatus,
    PackStatus,
    ShipStatus,
    PackageType,
    AccountType,
    AccountSubType,
    NormalBalance,
    AccountStatus,
    PeriodStatus,
    JournalEntryType,
    JournalEntrySource,
    JournalEntryStatus,
    GiftCardStatus,
    GiftCardTransactionType,
    InboundShipmentStatus,
    FieldTransform,
    TransactionType,
    ReservationStatus,
    InvoiceStatus,
    InvoiceType,
    LotStatus,
    LotTransactionType,
    CertificateType,
    LoyaltyProgramStatus,
    LoyaltyTransactionType,
    RewardType,
    BomStatus,
    WorkOrderStatus,
    WorkOrderPriority,
    TaskStatus,
    OrderStatus,
    PaymentStatus,
    FulfillmentStatus,
    PaymentMethodType,
    CardBrand,
    RefundStatus,
    PaymentTransactionStatus,
    BlockchainNetwork,
    StablecoinType,
    PaymentObligationStatus,
    PrepaymentStatus,
    PrepaymentTargetType,
    PriceAdjustmentType,
    PrintJobStatus,
    PrintPayloadKind,
    ProductStatus,
    ProductType,
    ProductionBatchStatus,
    PromotionType,
    PromotionStatus,
    PromotionTrigger,
    PromotionTarget,
    StackingBehavior,
    ConditionType,
    ConditionOperator,
    CouponStatus,
    PurchaseOrderStatus,
    PaymentTerms,
    InspectionType,
    InspectionStatus,
    InspectionResult,
    NonConformanceSource,
    Severity,
    NcrStatus,
    Disposition,
    HoldType,
    ReceiptType,
    ReceiptStatus,
    ReceiptItemStatus,
    PutAwayStatus,
    ReturnStatus,
    ReturnReason,
    ItemCondition,
    RevenueContractStatus,
    RevenueEntryStatus,
    ReviewStatus,
    SegmentType,
    RuleOperator,
    SerialStatus,
    SerialEventType,
    ShippingCarrier,
    ShippingMethod,
    ShipmentStatus,
    ShippingMethodType,
    StoreCreditStatus,
    StoreCreditReason,
    StoreCreditTransactionType,
    PlanStatus,
    BillingInterval,
    SubscriptionStatus,
    BillingCycleStatus,
    SubscriptionEventType,
    TaxType,
    TaxCalculationMethod,
    ProductTaxCategory,
    JurisdictionLevel,
    ExemptionType,
    TaxCompoundMethod,
    HealthGrade,
    TransferOrderStatus,
    ConversionRuleType,
    VendorCreditStatus,
    VendorCreditTargetType,
    VendorReturnStatus,
    VendorReturnReason,
    WarehouseType,
    LocationType,
    MovementType,
    WarrantyStatus,
    WarrantyType,
    ClaimStatus,
    ClaimResolution,
    X402Network,
    X402Asset,
    X402IntentStatus,
    SignatureScheme,
    X402CreditDirection,
    SearchEntityType>;

}  // namespace veltrane::core
