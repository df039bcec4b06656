// The one way the rest of the engine reaches storage: the backend hands out a
// new repository object per call, each holding a copy of the pool handle.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "db/database.h"
#include "db/repos/accounts_payable.h"
#include "db/repos/accounts_receivable.h"
#include "db/repos/a2a.h"
#include "db/repos/agent_cards.h"
#include "db/repos/agent_identities.h"
#include "db/repos/agent_reputation.h"
#include "db/repos/agent_validation.h"
#include "db/repos/backorders.h"
#include "db/repos/boms.h"
#include "db/repos/cost_accounting.h"
#include "db/repos/currency.h"
#include "db/repos/carts.h"
#include "db/repos/credit.h"
#include "db/repos/channels.h"
#include "db/repos/companies.h"
#include "db/repos/edi_documents.h"
#include "db/repos/integration_field_mappings.h"
#include "db/repos/integration_mappings.h"
#include "db/repos/price_levels.h"
#include "db/repos/price_schedules.h"
#include "db/repos/print_stations.h"
#include "db/repos/purgatory.h"
#include "db/repos/customers.h"
#include "db/repos/fixed_assets.h"
#include "db/repos/general_ledger.h"
#include "db/repos/fulfillment.h"
#include "db/repos/gift_cards.h"
#include "db/repos/http_idempotency.h"
#include "db/repos/inventory.h"
#include "db/repos/invoices.h"
#include "db/repos/lots.h"
#include "db/repos/loyalty.h"
#include "db/repos/orders.h"
#include "db/repos/payments.h"
#include "db/repos/production_batches.h"
#include "db/repos/products.h"
#include "db/repos/promotions.h"
#include "db/repos/revenue_recognition.h"
#include "db/repos/reviews.h"
#include "db/repos/rewards.h"
#include "db/repos/segments.h"
#include "db/repos/quality.h"
#include "db/repos/stock_snapshots.h"
#include "db/repos/store_credits.h"
#include "db/repos/subscriptions.h"
#include "db/repos/tax.h"
#include "db/repos/serials.h"
#include "db/repos/shipments.h"
#include "db/repos/shipping_zones.h"
#include "db/repos/stock_snapshots.h"
#include "db/repos/transfer_orders.h"
#include "db/repos/units_of_measure.h"
#include "db/repos/warehouse.h"
#include "db/repos/zone_shipping_methods.h"
#include "db/repos/wishlists.h"
// Returns and receiving.
#include "db/repos/inbound_shipments.h"
#include "db/repos/receiving.h"
#include "db/repos/returns.h"
// Operations, search and insight.
#include "db/repos/activity_logs.h"
#include "db/repos/analytics.h"
#include "db/repos/custom_objects.h"
#include "db/repos/fraud.h"
#include "db/repos/search_configs.h"
#include "db/repos/topology_snapshots.h"
#include "db/repos/x402_credits.h"
#include "db/repos/x402_payment_intents.h"
#include "db/repos/warranties.h"
#include "db/repos/work_orders.h"
// Purchasing.
#include "db/repos/payment_obligations.h"
#include "db/repos/prepayments.h"
#include "db/repos/purchase_orders.h"
#include "db/repos/supplier_skus.h"
#include "db/repos/vendor_credits.h"
#include "db/repos/vendor_returns.h"

namespace veltrane::db {

// Optional domains, by their fixed numbers.
enum class Feature : uint8_t {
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
  kStockSnapshots = 33,
};

class DatabaseBackend {
 public:
  explicit DatabaseBackend(SqliteDatabase db) : db_(std::move(db)) {}

  std::string_view name() const { return "sqlite"; }
  // Every optional domain is part of this engine.
  bool supports(uint8_t /*feature*/) const { return true; }
  void require(uint8_t /*feature*/) const {}

  OrderRepository orders() const { return OrderRepository(db_.pool_handle()); }
  InventoryRepository inventory() const { return InventoryRepository(db_.pool_handle()); }
  CustomerRepository customers() const { return CustomerRepository(db_.pool_handle()); }
  ProductRepository products() const { return ProductRepository(db_.pool_handle()); }
  PromotionRepository promotions() const { return PromotionRepository(db_.pool_handle()); }
  BackorderRepository backorders() const { return BackorderRepository(db_.pool_handle()); }
  InvoiceRepository invoices() const { return InvoiceRepository(db_.pool_handle()); }
  PaymentRepository payments() const { return PaymentRepository(db_.pool_handle()); }
  CurrencyRepository currency() const { return CurrencyRepository(db_.pool_handle()); }
  CartRepository carts() const { return CartRepository(db_.pool_handle()); }
  FixedAssetRepository fixed_assets() const { return FixedAssetRepository(db_.pool_handle()); }
  RevenueRecognitionRepository revenue_recognition() const {
    return RevenueRecognitionRepository(db_.pool_handle());
  }
  GeneralLedgerRepository general_ledger() const {
    return GeneralLedgerRepository(db_.pool_handle());
  }
  StockSnapshotRepository stock_snapshots() const {
    return StockSnapshotRepository(db_.pool_handle());
  }
  CostAccountingRepository cost_accounting() const {
    return CostAccountingRepository(db_.pool_handle());
  }

  AccountsPayableRepository accounts_payable() const {
    return AccountsPayableRepository(db_.pool_handle());
  }
  AccountsReceivableRepository accounts_receivable() const {
    return AccountsReceivableRepository(db_.pool_handle());
  }

  CreditRepository credit() const { return CreditRepository(db_.pool_handle()); }
  TaxRepository tax() const { return TaxRepository(db_.pool_handle()); }

  LotRepository lots() const { return LotRepository(db_.pool_handle()); }
  SerialRepository serials() const { return SerialRepository(db_.pool_handle()); }
  WarehouseRepository warehouse() const { return WarehouseRepository(db_.pool_handle()); }
  TransferOrderRepository transfer_orders() const {
    return TransferOrderRepository(db_.pool_handle());
  }
  UnitOfMeasureRepository units_of_measure() const {
    return UnitOfMeasureRepository(db_.pool_handle());
  }

  // B2B and integrations.
  ChannelRepository channels() const { return ChannelRepository(db_.pool_handle()); }
  CompanyRepository companies() const { return CompanyRepository(db_.pool_handle()); }
  PriceLevelRepository price_levels() const { return PriceLevelRepository(db_.pool_handle()); }
  PriceScheduleRepository price_schedules() const {
    return PriceScheduleRepository(db_.pool_handle());
  }
  IntegrationMappingRepository integration_mappings() const {
    return IntegrationMappingRepository(db_.pool_handle());
  }
  PurgatoryRepository purgatory() const { return PurgatoryRepository(db_.pool_handle()); }
  PrintStationRepository print_stations() const {
    return PrintStationRepository(db_.pool_handle());
  }
  EdiDocumentRepository edi_documents() const { return EdiDocumentRepository(db_.pool_handle()); }
  IntegrationFieldMappingRepository integration_field_mappings() const {
    return IntegrationFieldMappingRepository(db_.pool_handle());
  }

  ShipmentRepository shipments() const { return ShipmentRepository(db_.pool_handle()); }
  FulfillmentRepository fulfillment() const { return FulfillmentRepository(db_.pool_handle()); }
  ShippingZoneRepository shipping_zones() const {
    return ShippingZoneRepository(db_.pool_handle());
  }
  ZoneShippingMethodRepository zone_shipping_methods() const {
    return ZoneShippingMethodRepository(db_.pool_handle());
  }

  // Returns and receiving.
  ReturnRepository returns() const { return ReturnRepository(db_.pool_handle()); }
  ReceivingRepository receiving() const { return ReceivingRepository(db_.pool_handle()); }
  InboundShipmentRepository inbound_shipments() const {
    return InboundShipmentRepository(db_.pool_handle());
  }

  GiftCardRepository gift_cards() const { return GiftCardRepository(db_.pool_handle()); }
  StoreCreditRepository store_credits() const { return StoreCreditRepository(db_.pool_handle()); }
  SegmentRepository segments() const { return SegmentRepository(db_.pool_handle()); }
  ReviewRepository reviews() const { return ReviewRepository(db_.pool_handle()); }
  WishlistRepository wishlists() const { return WishlistRepository(db_.pool_handle()); }
  LoyaltyRepository loyalty() const { return LoyaltyRepository(db_.pool_handle()); }
  RewardRepository rewards() const { return RewardRepository(db_.pool_handle()); }
  SubscriptionRepository subscriptions() const {
    return SubscriptionRepository(db_.pool_handle());
  }

  // Operations, search and insight.
  ActivityLogRepository activity_logs() const { return ActivityLogRepository(db_.pool_handle()); }
  AnalyticsRepository analytics() const { return AnalyticsRepository(db_.pool_handle()); }
  CustomObjectRepository custom_objects() const {
    return CustomObjectRepository(db_.pool_handle());
  }
  FraudRepository fraud() const { return FraudRepository(db_.pool_handle()); }
  SearchConfigRepository search_configs() const {
    return SearchConfigRepository(db_.pool_handle());
  }
  TopologySnapshotRepository topology_snapshots() const {
    return TopologySnapshotRepository(db_.pool_handle());
  }
  BomRepository boms() const { return BomRepository(db_.pool_handle()); }
  WorkOrderRepository work_orders() const { return WorkOrderRepository(db_.pool_handle()); }
  ProductionBatchRepository production_batches() const {
    return ProductionBatchRepository(db_.pool_handle());
  }
  WarrantyRepository warranties() const { return WarrantyRepository(db_.pool_handle()); }
  QualityRepository quality() const { return QualityRepository(db_.pool_handle()); }

  // Purchasing.
  PurchaseOrderRepository purchase_orders() const {
    return PurchaseOrderRepository(db_.pool_handle());
  }
  SupplierSkuRepository supplier_skus() const { return SupplierSkuRepository(db_.pool_handle()); }
  VendorReturnRepository vendor_returns() const {
    return VendorReturnRepository(db_.pool_handle());
  }
  VendorCreditRepository vendor_credits() const {
    return VendorCreditRepository(db_.pool_handle());
  }
  PaymentObligationRepository payment_obligations() const {
    return PaymentObligationRepository(db_.pool_handle());
  }
  PrepaymentRepository prepayments() const { return PrepaymentRepository(db_.pool_handle()); }

  HttpIdempotencyRepository http_idempotency() const {
    return HttpIdempotencyRepository(db_.pool_handle());
  }

  X402PaymentIntentRepository x402_payment_intents() const {
    return X402PaymentIntentRepository(db_.pool_handle());
  }
  X402CreditRepository x402_credits() const { return X402CreditRepository(db_.pool_handle()); }
  // Quotes and purchases are the two halves of one repository.
  A2ARepository a2a_quotes() const { return A2ARepository(db_.pool_handle()); }
  A2ARepository a2a_purchases() const { return A2ARepository(db_.pool_handle()); }
  AgentCardRepository agent_cards() const { return AgentCardRepository(db_.pool_handle()); }
  AgentIdentityRepository agent_identities() const {
    return AgentIdentityRepository(db_.pool_handle());
  }
  AgentReputationRepository agent_reputation() const {
    return AgentReputationRepository(db_.pool_handle());
  }
  AgentValidationRepository agent_validation() const {
    return AgentValidationRepository(db_.pool_handle());
  }

  const SqliteDatabase& database() const { return db_; }

 private:
  SqliteDatabase db_;
};

}  // namespace veltrane::db
