/*
 * Defines the Python Commerce class. Its constructor opens one embedded store from a path, and
 * each property builds a domain API object around that same store. open_commerce is the factory
 * the constructor runs. api_of is instantiated once per API type and bound as a computed property
 * in kCommerceMethods, so all those attributes share one shape. vector is the only entry that
 * takes an argument, so it is bound as a method. It checks the key and then carries it inside the
 * VectorSearch object it returns.
 */
#include "python/api/commerce.h"

#include "python/api/b2b.h"
#include "python/api/billing.h"
#include "python/api/backorders.h"
#include "python/api/carts.h"
#include "python/api/cost_accounting.h"
#include "python/api/currency.h"
#include "python/api/customers.h"
#include "python/api/erc8004.h"
#include "python/api/engagement.h"
#include "python/api/fixed_assets.h"
#include "python/api/general_ledger.h"
#include "python/api/inventory.h"
#include "python/api/operations.h"
#include "python/api/manufacturing.h"
#include "python/api/purchasing.h"
#include "python/api/logistics.h"
#include "python/api/orders.h"
#include "python/api/products.h"
#include "python/api/promotions.h"
#include "python/api/revenue_recognition.h"
#include "python/api/stock_snapshots.h"
#include "python/binding/frame.h"
#include "python/binding/signal_watch.h"

namespace veltrane::python {
namespace {

// Runs for Commerce(db_path). The path goes unchanged to CommerceInner::open, and the result is
// wrapped in the StoreRef that the new Commerce holds; both ":memory:" and file paths take this
// same route.
Commerce open_commerce(std::string db_path) {
  // A host may give Python its first signal handler after importing the module.
  chain_signal_actions();
  // The signal chaining runs before the store is opened, so it has already happened even when
  // opening then throws.
  return Commerce{StoreRef(embedded::CommerceInner::open(db_path))};
}

// Every property gives a new object on the same store.
template <class Api>
Api api_of(const Commerce& commerce) {
  // Api must be constructible from a single StoreRef. Commerce is itself a StoreRef, so
  // StoreRef(commerce) builds the reference from the Commerce's own store. The returned object
  // therefore works on the store this Commerce opened.
  return Api{StoreRef(commerce)};
}

// EmbeddingService::check_api_key runs before any VectorSearch is built, so a rejected key raises
// and Python gets no object. The accepted string is then moved into the new object next to the
// store reference, and later calls on it use that key.
VectorSearch vector(const Commerce& commerce, std::string openai_api_key) {
  db::EmbeddingService::check_api_key(openai_api_key);
  VectorSearch v{StoreRef(commerce), std::move(openai_api_key)};
  return v;
}

// The first string of each computed_property is the Python attribute name, and api_of for that
// type runs on each access. custom_objects and custom_states both build CustomObjectsApi, so the
// two names give equivalent objects on the same store. Adding a domain API takes its header
// include above and one entry here.
constexpr MethodDef kCommerceMethods[] = {
    computed_property<&api_of<Customers>>("customers", "Get the customers API."),
    computed_property<&api_of<Orders>>("orders", "Get the orders API."),
    computed_property<&api_of<Products>>("products", "Get the products API."),
    computed_property<&api_of<CustomObjectsApi>>(
        "custom_objects", "Get the custom objects API (custom states / metaobjects)."),
    computed_property<&api_of<CustomObjectsApi>>(
        "custom_states",
        "Alias for `custom_objects` (for users who prefer the \"custom states\" name)."),
    computed_property<&api_of<Inventory>>("inventory", "Get the inventory API."),
    computed_property<&api_of<Returns>>("returns", "Get the returns API."),
    computed_property<&api_of<GiftCards>>("gift_cards", "Get the gift cards API."),
    computed_property<&api_of<Loyalty>>("loyalty", "Get the loyalty API."),
    computed_property<&api_of<StoreCredits>>("store_credits", "Get the store credits API."),
    computed_property<&api_of<Reviews>>("reviews", "Get the product reviews API."),
    computed_property<&api_of<Wishlists>>("wishlists", "Get the wishlists API."),
    computed_property<&api_of<Segments>>("segments", "Get the customer segments API."),
    computed_property<&api_of<Payments>>("payments", "Get the payments API."),
    computed_property<&api_of<Shipments>>("shipments", "Get the shipments API."),
    computed_property<&api_of<Warranties>>("warranties", "Get the warranties API."),
    computed_property<&api_of<PurchaseOrders>>("purchase_orders", "Get the purchase orders API."),
    computed_property<&api_of<Invoices>>("invoices", "Get the invoices API."),
    computed_property<&api_of<BomApi>>("bom", "Get the bill of materials API."),
    computed_property<&api_of<WorkOrders>>("work_orders", "Get the work orders API."),
    computed_property<&api_of<Carts>>("carts", "Get the carts API."),
    computed_property<&api_of<Analytics>>("analytics", "Get the analytics API."),
    computed_property<&api_of<CurrencyOperations>>("currency", "Get the currency API."),
    computed_property<&api_of<Subscriptions>>("subscriptions", "Get the subscriptions API."),
    computed_property<&api_of<PromotionsApi>>("promotions", "Get the promotions API."),
    computed_property<&api_of<TaxApi>>("tax", "Get the tax API."),
    computed_property<&api_of<QualityApi>>("quality", "Get the quality control API."),
    computed_property<&api_of<LotsApi>>("lots", "Get the lots/batch tracking API."),
    computed_property<&api_of<SerialsApi>>("serials", "Get the serial numbers API."),
    computed_property<&api_of<WarehouseApi>>("warehouse", "Get the warehouse API."),
    computed_property<&api_of<ReceivingApi>>("receiving", "Get the receiving API."),
    computed_property<&api_of<FulfillmentApi>>("fulfillment", "Get the fulfillment API."),
    computed_property<&api_of<AccountsPayableApi>>("accounts_payable",
                                                   "Get the accounts payable API."),
    computed_property<&api_of<AccountsReceivableApi>>("accounts_receivable",
                                                      "Get the accounts receivable API."),
    computed_property<&api_of<CostAccountingApi>>("cost_accounting",
                                                  "Get the cost accounting API."),
    computed_property<&api_of<CreditApi>>("credit", "Get the credit management API."),
    computed_property<&api_of<BackorderApi>>("backorder", "Get the backorder management API."),
    computed_property<&api_of<GeneralLedgerApi>>("general_ledger", "Get the general ledger API."),
    computed_property<&api_of<FixedAssets>>("fixed_assets", "Get the fixed assets API."),
    computed_property<&api_of<ActivityLogs>>("activity_logs", "Get the activity logs API."),
    computed_property<&api_of<Channels>>("channels", "Get the channels API."),
    computed_property<&api_of<Companies>>("companies", "Get the companies API."),
    computed_property<&api_of<UnitsOfMeasure>>("units_of_measure",
                                               "Get the units of measure API."),
    computed_property<&api_of<ShippingZones>>("shipping_zones", "Get the shipping zones API."),
    computed_property<&api_of<StockSnapshots>>("stock_snapshots", "Get the stock snapshots API."),
    computed_property<&api_of<PrintStations>>("print_stations", "Get the print stations API."),
    computed_property<&api_of<IntegrationMappings>>("integration_mappings",
                                                    "Get the integration mappings API."),
    computed_property<&api_of<IntegrationFieldMappings>>(
        "integration_field_mappings", "Get the integration field mappings API."),
    computed_property<&api_of<PaymentObligations>>(
        "payment_obligations", "Get the payment obligations API (amounts scheduled to suppliers)."),
    computed_property<&api_of<Purgatory>>("purgatory",
                                          "Get the purgatory (order ingestion staging) API."),
    computed_property<&api_of<TopologySnapshots>>("topology_snapshots",
                                                  "Get the topology snapshots API."),
    computed_property<&api_of<VendorReturns>>("vendor_returns",
                                              "Get the vendor returns (return-to-supplier) API."),
    computed_property<&api_of<Fraud>>("fraud", "Get the fraud API."),
    computed_property<&api_of<SearchConfigs>>("search_config",
                                              "Get the search configuration API."),
    computed_property<&api_of<Erc8004>>("erc8004", "Get the ERC-8004 trustless agents API."),
    computed_property<&api_of<RevenueRecognition>>("revenue_recognition",
                                                   "Get the revenue recognition (ASC 606) API."),
    computed_property<&api_of<CycleCounts>>("cycle_counts", "Get the cycle counts API."),
    computed_property<&api_of<Prepayments>>(
        "prepayments", "Get the prepayments API (advance payments to suppliers)."),
    computed_property<&api_of<VendorCredits>>("vendor_credits",
                                              "Get the vendor credits API (supplier-owed credits)."),
    computed_property<&api_of<PriceSchedules>>(
        "price_schedules", "Get the price schedules API (time-bounded pricing)."),
    computed_property<&api_of<PriceLevels>>("price_levels",
                                            "Get the price levels API (B2B pricing tiers)."),
    computed_property<&api_of<TransferOrders>>(
        "transfer_orders", "Get the transfer orders API (inter-warehouse stock movement)."),
    computed_property<&api_of<ProductionBatches>>(
        "production_batches",
        "Get the production batches API (grouping manufacturing work orders)."),
    computed_property<&api_of<SupplierSkus>>(
        "supplier_skus", "Get the supplier SKUs API (per-supplier SKU / unit-cost overrides)."),
    computed_property<&api_of<InboundShipments>>(
        "inbound_shipments", "Get the inbound shipments API (advance ship notices)."),
    unlocked_method<&vector,
                    "vector($self, openai_api_key)\n--\n\n"
                    "Get the vector search API for semantic search operations.\n\n"
                    "Requires OPENAI_API_KEY environment variable to be set.\n\n"
                    "Example:\n"
                    "    vector = commerce.vector(\"sk-...\")\n"
                    "    results = vector.search_products(\"wireless bluetooth headphones\", "
                    "limit=10)">(),
};

}  // namespace

// Registers Commerce with open_commerce as the factory behind the Python constructor, with the
// signature and docstring shown. The method table supplies every attribute, so a Commerce object
// exposes no other API than those entries.
constinit ClassDef Commerce::py_class =
    constructed_class<Commerce, &open_commerce,
                      "Commerce(db_path)\n--\n\n"
                      "Main Commerce instance for local commerce operations.\n\n"
                      "Example:\n"
                      "    commerce = Commerce(\"./store.db\")\n"
                      "    commerce = Commerce(\":memory:\")  # In-memory database",
                      "initialize commerce">({}, kCommerceMethods);

}  // namespace veltrane::python
