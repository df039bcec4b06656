// The one way the rest of the engine reaches storage: the backend hands out a
// new repository object per call, each holding a copy of the pool handle.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "db/database.h"
#include "db/repos/backorders.h"
#include "db/repos/boms.h"
#include "db/repos/cost_accounting.h"
#include "db/repos/currency.h"
#include "db/repos/carts.h"
#include "db/repos/credit.h"
#include "db/repos/customers.h"
#include "db/repos/http_idempotency.h"
#include "db/repos/inventory.h"
#include "db/repos/invoices.h"
#include "db/repos/lots.h"
#include "db/repos/orders.h"
#include "db/repos/payments.h"
#include "db/repos/production_batches.h"
#include "db/repos/products.h"
#include "db/repos/promotions.h"
#include "db/repos/quality.h"
#include "db/repos/stock_snapshots.h"
#include "db/repos/tax.h"
#include "db/repos/serials.h"
#include "db/repos/stock_snapshots.h"
#include "db/repos/transfer_orders.h"
#include "db/repos/units_of_measure.h"
#include "db/repos/warehouse.h"
#include "db/repos/warranties.h"
#include "db/repos/work_orders.h"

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
  StockSnapshotRepository stock_snapshots() const {
    return StockSnapshotRepository(db_.pool_handle());
  }
  CostAccountingRepository cost_accounting() const {
    return CostAccountingRepository(db_.pool_handle());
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

  BomRepository boms() const { return BomRepository(db_.pool_handle()); }
  WorkOrderRepository work_orders() const { return WorkOrderRepository(db_.pool_handle()); }
  ProductionBatchRepository production_batches() const {
    return ProductionBatchRepository(db_.pool_handle());
  }
  WarrantyRepository warranties() const { return WarrantyRepository(db_.pool_handle()); }
  QualityRepository quality() const { return QualityRepository(db_.pool_handle()); }

  HttpIdempotencyRepository http_idempotency() const {
    return HttpIdempotencyRepository(db_.pool_handle());
  }

  const SqliteDatabase& database() const { return db_; }

 private:
  SqliteDatabase db_;
};

}  // namespace veltrane::db
