// The one way the rest of the engine reaches storage: the backend hands out a
// new repository object per call, each holding a copy of the pool handle.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/database.h"

namespace veltrane::db {

// Each accessor is defined in backend.cpp; a caller includes the header of the
// repository it uses (db/repos/<name>.h) to call it.
class A2ARepository;
class AccountsPayableRepository;
class AccountsReceivableRepository;
class ActivityLogRepository;
class AgentCardRepository;
class AgentIdentityRepository;
class AgentReputationRepository;
class AgentValidationRepository;
class AnalyticsRepository;
class BackorderRepository;
class BomRepository;
class CartRepository;
class ChannelRepository;
class CompanyRepository;
class CostAccountingRepository;
class CreditRepository;
class CurrencyRepository;
class CustomObjectRepository;
class CustomerRepository;
class EdiDocumentRepository;
class FixedAssetRepository;
class FraudRepository;
class FulfillmentRepository;
class GeneralLedgerRepository;
class GiftCardRepository;
class HttpIdempotencyRepository;
class InboundShipmentRepository;
class IntegrationFieldMappingRepository;
class IntegrationMappingRepository;
class InventoryRepository;
class InvoiceRepository;
class LotRepository;
class LoyaltyRepository;
class OrderRepository;
class PaymentObligationRepository;
class PaymentRepository;
class PrepaymentRepository;
class PriceLevelRepository;
class PriceScheduleRepository;
class PrintStationRepository;
class ProductRepository;
class ProductionBatchRepository;
class PromotionRepository;
class PurchaseOrderRepository;
class PurgatoryRepository;
class QualityRepository;
class ReceivingRepository;
class ReturnRepository;
class RevenueRecognitionRepository;
class ReviewRepository;
class RewardRepository;
class SearchConfigRepository;
class SegmentRepository;
class SerialRepository;
class ShipmentRepository;
class ShippingZoneRepository;
class StockSnapshotRepository;
class StoreCreditRepository;
class SubscriptionRepository;
class SupplierSkuRepository;
class TaxRepository;
class TopologySnapshotRepository;
class TransferOrderRepository;
class UnitOfMeasureRepository;
class VendorCreditRepository;
class VendorReturnRepository;
class WarehouseRepository;
class WarrantyRepository;
class WishlistRepository;
class WorkOrderRepository;
class X402CreditRepository;
class X402PaymentIntentRepository;
class ZoneShippingMethodRepository;

// Optional domains, by their fixed numbers.
enum class Feature : uint8_t {
  // Each name's number is what the uint8_t overloads of supports and require receive, so
  // renumbering or reusing a value changes the meaning of any caller that passes raw numbers.
  // Domains such as orders, inventory and invoices have no entry and cannot be asked about through
  // this enum.
  kGiftCards = 0,
  kStoreCredits = 1,
  kSegments = 2,
  kShippingZones = 3,
  kZoneShippingMethods = 4,
  kReviews = 5,
  kWishlists = 6,
  kLoyalty = 7,
  kRewards = 8,
  kFraud = 9,
  kSearchConfigs = 10,
  kChannels = 11,
  kCompanies = 12,
  kTransferOrders = 13,
  kUnitsOfMeasure = 14,
  kProductionBatches = 15,
  kSupplierSkus = 16,
  kVendorReturns = 17,
  kVendorCredits = 18,
  kPaymentObligations = 19,
  kPriceLevels = 20,
  kPrepayments = 21,
  kPriceSchedules = 22,
  kActivityLogs = 23,
  kIntegrationMappings = 24,
  kInboundShipments = 25,
  kPurgatory = 26,
  kPrintStations = 27,
  kEdiDocuments = 28,
  kFixedAssets = 29,
  kRevenueRecognition = 30,
  kIntegrationFieldMappings = 31,
  kTopologySnapshots = 32,
  // With 34 values numbered 0 to 33, the numbering has no gaps and sits well inside the 256 values
  // a uint8_t can hold.
  kStockSnapshots = 33,
};

// Its only data member is db_, so a repository built by any accessor can draw on nothing else the
// backend holds.
class DatabaseBackend {
 public:
  // Taken by value and moved into db_, so a caller passing a temporary or a std::move'd database
  // makes no second copy. Being explicit stops a bare SqliteDatabase from turning into a backend
  // by accident.
  explicit DatabaseBackend(SqliteDatabase db) : db_(std::move(db)) {}

  // Returns a view of a string literal, so the view stays valid for the whole program, even after
  // the backend is gone.
  std::string_view name() const { return "sqlite"; }
  // Every optional domain is part of this engine.
  bool supports(uint8_t /*feature*/) const { return true; }
  // Does nothing and never throws, matching supports always returning true. A path guarded by
  // require goes on for every feature number, even one with no Feature name, such as 200.
  void require(uint8_t /*feature*/) const {}
  // The Feature overloads cast to uint8_t and forward, so kReviews and the raw number 5 get the
  // same answer. A plain int argument such as 5 picks the uint8_t overload, because an enum class
  // does not convert implicitly.
  bool supports(Feature feature) const { return supports(static_cast<uint8_t>(feature)); }
  void require(Feature feature) const { require(static_cast<uint8_t>(feature)); }

  // Each accessor returns its repository by value from a const method, so a const backend can
  // still hand them out. The caller needs the repository's complete type where it makes the call.
  OrderRepository orders() const;
  InventoryRepository inventory() const;
  CustomerRepository customers() const;
  ProductRepository products() const;
  PromotionRepository promotions() const;
  BackorderRepository backorders() const;
  InvoiceRepository invoices() const;
  PaymentRepository payments() const;
  CurrencyRepository currency() const;
  CartRepository carts() const;
  FixedAssetRepository fixed_assets() const;
  RevenueRecognitionRepository revenue_recognition() const;
  GeneralLedgerRepository general_ledger() const;
  StockSnapshotRepository stock_snapshots() const;
  CostAccountingRepository cost_accounting() const;

  AccountsPayableRepository accounts_payable() const;
  AccountsReceivableRepository accounts_receivable() const;

  CreditRepository credit() const;
  TaxRepository tax() const;

  LotRepository lots() const;
  SerialRepository serials() const;
  WarehouseRepository warehouse() const;
  TransferOrderRepository transfer_orders() const;
  UnitOfMeasureRepository units_of_measure() const;

  // B2B and integrations.
  ChannelRepository channels() const;
  CompanyRepository companies() const;
  PriceLevelRepository price_levels() const;
  PriceScheduleRepository price_schedules() const;
  IntegrationMappingRepository integration_mappings() const;
  PurgatoryRepository purgatory() const;
  PrintStationRepository print_stations() const;
  EdiDocumentRepository edi_documents() const;
  IntegrationFieldMappingRepository integration_field_mappings() const;

  ShipmentRepository shipments() const;
  FulfillmentRepository fulfillment() const;
  ShippingZoneRepository shipping_zones() const;
  ZoneShippingMethodRepository zone_shipping_methods() const;

  // Returns and receiving.
  ReturnRepository returns() const;
  ReceivingRepository receiving() const;
  InboundShipmentRepository inbound_shipments() const;

  GiftCardRepository gift_cards() const;
  StoreCreditRepository store_credits() const;
  SegmentRepository segments() const;
  ReviewRepository reviews() const;
  WishlistRepository wishlists() const;
  LoyaltyRepository loyalty() const;
  RewardRepository rewards() const;
  SubscriptionRepository subscriptions() const;

  // Operations, search and insight.
  ActivityLogRepository activity_logs() const;
  AnalyticsRepository analytics() const;
  CustomObjectRepository custom_objects() const;
  FraudRepository fraud() const;
  SearchConfigRepository search_configs() const;
  TopologySnapshotRepository topology_snapshots() const;
  BomRepository boms() const;
  WorkOrderRepository work_orders() const;
  ProductionBatchRepository production_batches() const;
  WarrantyRepository warranties() const;
  QualityRepository quality() const;

  // Purchasing.
  PurchaseOrderRepository purchase_orders() const;
  SupplierSkuRepository supplier_skus() const;
  VendorReturnRepository vendor_returns() const;
  VendorCreditRepository vendor_credits() const;
  PaymentObligationRepository payment_obligations() const;
  PrepaymentRepository prepayments() const;

  HttpIdempotencyRepository http_idempotency() const;

  X402PaymentIntentRepository x402_payment_intents() const;
  X402CreditRepository x402_credits() const;
  // Quotes and purchases are the two halves of one repository.
  A2ARepository a2a_quotes() const;
  A2ARepository a2a_purchases() const;
  AgentCardRepository agent_cards() const;
  AgentIdentityRepository agent_identities() const;
  AgentReputationRepository agent_reputation() const;
  AgentValidationRepository agent_validation() const;

  // A reference into db_, valid only while this backend lives. A caller that may outlive the
  // backend must not keep it.
  const SqliteDatabase& database() const { return db_; }

 private:
  SqliteDatabase db_;
};

}  // namespace veltrane::db
