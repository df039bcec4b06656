/*
 * Hands out the database's repositories. Every accessor is const and builds a new repository value
 * from the handle returned by db_.pool_handle(); no repository is cached or shared between calls.
 * Callers take a repository for each piece of work and must not expect state set on one returned
 * value to be seen through another.
 */
#include "db/backend.h"

#include "db/repos/a2a.h"
#include "db/repos/accounts_payable.h"
#include "db/repos/accounts_receivable.h"
#include "db/repos/activity_logs.h"
#include "db/repos/agent_cards.h"
#include "db/repos/agent_identities.h"
#include "db/repos/agent_reputation.h"
#include "db/repos/agent_validation.h"
#include "db/repos/analytics.h"
#include "db/repos/backorders.h"
#include "db/repos/boms.h"
#include "db/repos/carts.h"
#include "db/repos/channels.h"
#include "db/repos/companies.h"
#include "db/repos/cost_accounting.h"
#include "db/repos/credit.h"
#include "db/repos/currency.h"
#include "db/repos/custom_objects.h"
#include "db/repos/customers.h"
#include "db/repos/edi_documents.h"
#include "db/repos/fixed_assets.h"
#include "db/repos/fraud.h"
#include "db/repos/fulfillment.h"
#include "db/repos/general_ledger.h"
#include "db/repos/gift_cards.h"
#include "db/repos/http_idempotency.h"
#include "db/repos/inbound_shipments.h"
#include "db/repos/integration_field_mappings.h"
#include "db/repos/integration_mappings.h"
#include "db/repos/inventory.h"
#include "db/repos/invoices.h"
#include "db/repos/lots.h"
#include "db/repos/loyalty.h"
#include "db/repos/orders.h"
#include "db/repos/payment_obligations.h"
#include "db/repos/payments.h"
#include "db/repos/prepayments.h"
#include "db/repos/price_levels.h"
#include "db/repos/price_schedules.h"
#include "db/repos/print_stations.h"
#include "db/repos/production_batches.h"
#include "db/repos/products.h"
#include "db/repos/promotions.h"
#include "db/repos/purchase_orders.h"
#include "db/repos/purgatory.h"
#include "db/repos/quality.h"
#include "db/repos/receiving.h"
#include "db/repos/returns.h"
#include "db/repos/revenue_recognition.h"
#include "db/repos/reviews.h"
#include "db/repos/rewards.h"
#include "db/repos/search_configs.h"
#include "db/repos/segments.h"
#include "db/repos/serials.h"
#include "db/repos/shipments.h"
#include "db/repos/shipping_zones.h"
#include "db/repos/stock_snapshots.h"
#include "db/repos/store_credits.h"
#include "db/repos/subscriptions.h"
#include "db/repos/supplier_skus.h"
#include "db/repos/tax.h"
#include "db/repos/topology_snapshots.h"
#include "db/repos/transfer_orders.h"
#include "db/repos/units_of_measure.h"
#include "db/repos/vendor_credits.h"
#include "db/repos/vendor_returns.h"
#include "db/repos/warehouse.h"
#include "db/repos/warranties.h"
#include "db/repos/wishlists.h"
#include "db/repos/work_orders.h"
#include "db/repos/x402_credits.h"
#include "db/repos/x402_payment_intents.h"
#include "db/repos/zone_shipping_methods.h"

namespace veltrane::db {

// Each call returns a fresh OrderRepository; two calls give two separate objects built from the
// same pool handle.
OrderRepository DatabaseBackend::orders() const { return OrderRepository(db_.pool_handle()); }
InventoryRepository DatabaseBackend::inventory() const { return InventoryRepository(db_.pool_handle()); }
CustomerRepository DatabaseBackend::customers() const { return CustomerRepository(db_.pool_handle()); }
ProductRepository DatabaseBackend::products() const { return ProductRepository(db_.pool_handle()); }
PromotionRepository DatabaseBackend::promotions() const { return PromotionRepository(db_.pool_handle()); }
BackorderRepository DatabaseBackend::backorders() const { return BackorderRepository(db_.pool_handle()); }
InvoiceRepository DatabaseBackend::invoices() const { return InvoiceRepository(db_.pool_handle()); }
PaymentRepository DatabaseBackend::payments() const { return PaymentRepository(db_.pool_handle()); }
CurrencyRepository DatabaseBackend::currency() const { return CurrencyRepository(db_.pool_handle()); }
CartRepository DatabaseBackend::carts() const { return CartRepository(db_.pool_handle()); }
FixedAssetRepository DatabaseBackend::fixed_assets() const { return FixedAssetRepository(db_.pool_handle()); }
RevenueRecognitionRepository DatabaseBackend::revenue_recognition() const { return RevenueRecognitionRepository(db_.pool_handle()); }
GeneralLedgerRepository DatabaseBackend::general_ledger() const { return GeneralLedgerRepository(db_.pool_handle()); }
StockSnapshotRepository DatabaseBackend::stock_snapshots() const { return StockSnapshotRepository(db_.pool_handle()); }
CostAccountingRepository DatabaseBackend::cost_accounting() const { return CostAccountingRepository(db_.pool_handle()); }
AccountsPayableRepository DatabaseBackend::accounts_payable() const { return AccountsPayableRepository(db_.pool_handle()); }
AccountsReceivableRepository DatabaseBackend::accounts_receivable() const { return AccountsReceivableRepository(db_.pool_handle()); }
CreditRepository DatabaseBackend::credit() const { return CreditRepository(db_.pool_handle()); }
TaxRepository DatabaseBackend::tax() const { return TaxRepository(db_.pool_handle()); }
LotRepository DatabaseBackend::lots() const { return LotRepository(db_.pool_handle()); }
SerialRepository DatabaseBackend::serials() const { return SerialRepository(db_.pool_handle()); }
WarehouseRepository DatabaseBackend::warehouse() const { return WarehouseRepository(db_.pool_handle()); }
TransferOrderRepository DatabaseBackend::transfer_orders() const { return TransferOrderRepository(db_.pool_handle()); }
UnitOfMeasureRepository DatabaseBackend::units_of_measure() const { return UnitOfMeasureRepository(db_.pool_handle()); }
ChannelRepository DatabaseBackend::channels() const { return ChannelRepository(db_.pool_handle()); }
CompanyRepository DatabaseBackend::companies() const { return CompanyRepository(db_.pool_handle()); }
PriceLevelRepository DatabaseBackend::price_levels() const { return PriceLevelRepository(db_.pool_handle()); }
PriceScheduleRepository DatabaseBackend::price_schedules() const { return PriceScheduleRepository(db_.pool_handle()); }
IntegrationMappingRepository DatabaseBackend::integration_mappings() const { return IntegrationMappingRepository(db_.pool_handle()); }
PurgatoryRepository DatabaseBackend::purgatory() const { return PurgatoryRepository(db_.pool_handle()); }
PrintStationRepository DatabaseBackend::print_stations() const { return PrintStationRepository(db_.pool_handle()); }
EdiDocumentRepository DatabaseBackend::edi_documents() const { return EdiDocumentRepository(db_.pool_handle()); }
IntegrationFieldMappingRepository DatabaseBackend::integration_field_mappings() const { return IntegrationFieldMappingRepository(db_.pool_handle()); }
ShipmentRepository DatabaseBackend::shipments() const { return ShipmentRepository(db_.pool_handle()); }
FulfillmentRepository DatabaseBackend::fulfillment() const { return FulfillmentRepository(db_.pool_handle()); }
ShippingZoneRepository DatabaseBackend::shipping_zones() const { return ShippingZoneRepository(db_.pool_handle()); }
ZoneShippingMethodRepository DatabaseBackend::zone_shipping_methods() const { return ZoneShippingMethodRepository(db_.pool_handle()); }
ReturnRepository DatabaseBackend::returns() const { return ReturnRepository(db_.pool_handle()); }
ReceivingRepository DatabaseBackend::receiving() const { return ReceivingRepository(db_.pool_handle()); }
InboundShipmentRepository DatabaseBackend::inbound_shipments() const { return InboundShipmentRepository(db_.pool_handle()); }
GiftCardRepository DatabaseBackend::gift_cards() const { return GiftCardRepository(db_.pool_handle()); }
StoreCreditRepository DatabaseBackend::store_credits() const { return StoreCreditRepository(db_.pool_handle()); }
SegmentRepository DatabaseBackend::segments() const { return SegmentRepository(db_.pool_handle()); }
ReviewRepository DatabaseBackend::reviews() const { return ReviewRepository(db_.pool_handle()); }
WishlistRepository DatabaseBackend::wishlists() const { return WishlistRepository(db_.pool_handle()); }
LoyaltyRepository DatabaseBackend::loyalty() const { return LoyaltyRepository(db_.pool_handle()); }
RewardRepository DatabaseBackend::rewards() const { return RewardRepository(db_.pool_handle()); }
SubscriptionRepository DatabaseBackend::subscriptions() const { return SubscriptionRepository(db_.pool_handle()); }
ActivityLogRepository DatabaseBackend::activity_logs() const { return ActivityLogRepository(db_.pool_handle()); }
AnalyticsRepository DatabaseBackend::analytics() const { return AnalyticsRepository(db_.pool_handle()); }
CustomObjectRepository DatabaseBackend::custom_objects() const { return CustomObjectRepository(db_.pool_handle()); }
FraudRepository DatabaseBackend::fraud() const { return FraudRepository(db_.pool_handle()); }
SearchConfigRepository DatabaseBackend::search_configs() const { return SearchConfigRepository(db_.pool_handle()); }
TopologySnapshotRepository DatabaseBackend::topology_snapshots() const { return TopologySnapshotRepository(db_.pool_handle()); }
BomRepository DatabaseBackend::boms() const { return BomRepository(db_.pool_handle()); }
WorkOrderRepository DatabaseBackend::work_orders() const { return WorkOrderRepository(db_.pool_handle()); }
ProductionBatchRepository DatabaseBackend::production_batches() const { return ProductionBatchRepository(db_.pool_handle()); }
WarrantyRepository DatabaseBackend::warranties() const { return WarrantyRepository(db_.pool_handle()); }
QualityRepository DatabaseBackend::quality() const { return QualityRepository(db_.pool_handle()); }
PurchaseOrderRepository DatabaseBackend::purchase_orders() const { return PurchaseOrderRepository(db_.pool_handle()); }
SupplierSkuRepository DatabaseBackend::supplier_skus() const { return SupplierSkuRepository(db_.pool_handle()); }
VendorReturnRepository DatabaseBackend::vendor_returns() const { return VendorReturnRepository(db_.pool_handle()); }
VendorCreditRepository DatabaseBackend::vendor_credits() const { return VendorCreditRepository(db_.pool_handle()); }
PaymentObligationRepository DatabaseBackend::payment_obligations() const { return PaymentObligationRepository(db_.pool_handle()); }
PrepaymentRepository DatabaseBackend::prepayments() const { return PrepaymentRepository(db_.pool_handle()); }
HttpIdempotencyRepository DatabaseBackend::http_idempotency() const { return HttpIdempotencyRepository(db_.pool_handle()); }
X402PaymentIntentRepository DatabaseBackend::x402_payment_intents() const { return X402PaymentIntentRepository(db_.pool_handle()); }
X402CreditRepository DatabaseBackend::x402_credits() const { return X402CreditRepository(db_.pool_handle()); }
// a2a_quotes and a2a_purchases build the same A2ARepository type in the same way, so the two
// accessors return equivalent objects.
A2ARepository DatabaseBackend::a2a_quotes() const { return A2ARepository(db_.pool_handle()); }
A2ARepository DatabaseBackend::a2a_purchases() const { return A2ARepository(db_.pool_handle()); }
AgentCardRepository DatabaseBackend::agent_cards() const { return AgentCardRepository(db_.pool_handle()); }
AgentIdentityRepository DatabaseBackend::agent_identities() const { return AgentIdentityRepository(db_.pool_handle()); }
AgentReputationRepository DatabaseBackend::agent_reputation() const { return AgentReputationRepository(db_.pool_handle()); }
AgentValidationRepository DatabaseBackend::agent_validation() const { return AgentValidationRepository(db_.pool_handle()); }

}  // namespace veltrane::db
