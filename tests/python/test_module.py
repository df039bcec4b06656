import ctypes
import gc
import importlib
import importlib.util
import itertools
import os
import sqlite3
import json
import pathlib
import sys
import tempfile
import uuid
import weakref

import pytest

import veltrane_embedded
from veltrane_embedded import Commerce
from input_classes import INPUT_CLASSES, required_arguments
from ledger_books import books_with_depreciation

# Everything the module exports in this build, in registration order: the three functions, then
# the classes. Positions of classes whose domains have not landed are skipped, so later entries
# keep their relative order.
EXPORTS = [
    "jcs_canonicalize",
    "payload_plain_hash",
    "merkle_root",
    "Commerce",
    "SyncRuntime",
    "SyncEvent",
    "SyncStatus",
    "SyncRemoteHead",
    "SyncAcknowledgement",
    "SyncRejection",
    "SyncPushResult",
    "SyncConfirmation",
    "SyncDeadLetter",
    "SyncPullResult",
    "SyncSnapshot",
    "SyncFullSyncResult",
    "Customers",
    "Customer",
    "Orders",
    "Order",
    "OrderItem",
    "CreateOrderItemInput",
    "Products",
    "Product",
    "ProductVariant",
    "CreateProductVariantInput",
    "CustomObjectsApi",
    "CustomObjectType",
    "CustomFieldDefinition",
    "CustomFieldDefinitionInput",
    "CustomObject",
    "Inventory",
    "InventoryItem",
    "StockLevel",
    "Reservation",
    "Returns",
    "Return",
    "CreateReturnItemInput",
    "GiftCards",
    "GiftCard",
    "GiftCardTransaction",
    "StoreCredits",
    "StoreCredit",
    "StoreCreditTransaction",
    "Reviews",
    "Review",
    "ReviewSummary",
    "Wishlists",
    "Wishlist",
    "WishlistItem",
    "Segments",
    "Segment",
    "SegmentRule",
    "SegmentRuleInput",
    "SegmentMembership",
    "Loyalty",
    "LoyaltyProgram",
    "LoyaltyTier",
    "LoyaltyTierInput",
    "LoyaltyAccount",
    "LoyaltyTransaction",
    "Reward",
    "Payments",
    "Payment",
    "Refund",
    "Shipments",
    "Shipment",
    "Warranties",
    "Warranty",
    "WarrantyClaim",
    "PurchaseOrders",
    "Supplier",
    "PurchaseOrder",
    "Invoices",
    "Invoice",
    "BomApi",
    "Bom",
    "BomComponent",
    "WorkOrders",
    "WorkOrder",
    "Carts",
    "Cart",
    "CartItem",
    "CartAddress",
    "AddCartItemInput",
    "ShippingRate",
    "CheckoutResult",
    "Analytics",
    "SalesSummary",
    "RevenueByPeriod",
    "TopProduct",
    "ProductPerformance",
    "CustomerMetrics",
    "TopCustomer",
    "InventoryHealth",
    "LowStockItem",
    "InventoryMovement",
    "OrderStatusBreakdown",
    "FulfillmentMetrics",
    "ReturnMetrics",
    "DemandForecast",
    "RevenueForecast",
    "CurrencyOperations",
    "ExchangeRate",
    "ConversionResult",
    "StoreCurrencySettings",
    "SetExchangeRateInput",
    "Subscriptions",
    "SubscriptionPlan",
    "Subscription",
    "BillingCycle",
    "SubscriptionEvent",
    "PromotionsApi",
    "Promotion",
    "Coupon",
    "ApplyPromotionsResult",
    "AppliedPromotion",
    "PromotionUsage",
    "TaxApi",
    "TaxJurisdiction",
    "TaxRate",
    "TaxExemption",
    "TaxSettings",
    "TaxCalculationResult",
    "UsStateTaxInfo",
    "EuVatInfo",
    "CanadianTaxInfo",
    "QualityApi",
    "Inspection",
    "NonConformance",
    "QualityHold",
    "LotsApi",
    "Lot",
    "SerialsApi",
    "SerialNumber",
    "WarehouseApi",
    "Warehouse",
    "WarehouseLocation",
    "ReceivingApi",
    "Receipt",
    "ReceiptLine",
    "FulfillmentApi",
    "Wave",
    "PickTask",
    "AccountsPayableApi",
    "Bill",
    "ApAgingSummary",
    "AccountsReceivableApi",
    "ArAgingSummary",
    "CreditMemo",
    "CostAccountingApi",
    "ItemCost",
    "InventoryValuation",
    "CreditApi",
    "CreditAccount",
    "CreditCheckResult",
    "BackorderApi",
    "Backorder",
    "BackorderSummary",
    "GeneralLedgerApi",
    "GlAccount",
    "JournalEntry",
    "TrialBalance",
    "GlPeriod",
    "RevaluationLine",
    "RevaluationResult",
    "CloseMonthStep",
    "CloseMonthReport",
    "ThreeWayMatchLine",
    "ThreeWayMatchResult",
    "FixedAssets",
    "FixedAsset",
    "AssetDisposal",
    "DepreciationEntry",
    "DepreciationSchedule",
    "RevenueRecognition",
    "RevenueContract",
    "PerformanceObligation",
    "PerformanceObligationInput",
    "RevenueScheduleEntry",
    "RevenueSchedule",
    "CycleCounts",
    "CycleCount",
    "CycleCountLine",
    "CycleCountLineInput",
    "RecordCycleCountLineInput",
    "Prepayments",
    "Prepayment",
    "PrepaymentApplication",
    "VendorCredits",
    "VendorCredit",
    "VendorCreditApplication",
    "PriceSchedules",
    "PriceSchedule",
    "PriceScheduleEntry",
    "PriceLevels",
    "PriceLevel",
    "PriceLevelEntry",
    "TransferOrders",
    "TransferOrder",
    "TransferOrderItem",
    "TransferOrderItemInput",
    "ProductionBatches",
    "ProductionBatch",
    "SupplierSkus",
    "SupplierSku",
    "SupplierSkuBulkItemInput",
    "InboundShipments",
    "InboundShipment",
    "InboundShipmentItem",
    "InboundShipmentItemInput",
    "VectorSearch",
    "ProductSearchResult",
    "CustomerSearchResult",
    "EmbeddingStats",
    "ActivityLogs",
    "ActivityLogEntry",
    "Channels",
    "Channel",
    "ChannelProductMapping",
    "ChannelProductSyncItem",
    "Companies",
    "Company",
    "CompanyShippingAddress",
    "CompanyPriceOverride",
    "Contact",
    "UnitClass",
    "UnitOfMeasure",
    "UnitConversionRule",
    "UnitsOfMeasure",
    "ShippingZones",
    "ShippingZone",
    "ShippingCondition",
    "ZoneShippingMethod",
    "ZoneShippingRate",
    "CaptureStockLineInput",
    "StockSnapshotLine",
    "StockSnapshot",
    "StockSnapshots",
    "PrintStations",
    "PrintStation",
    "PairStationResult",
    "PrintJob",
    "IntegrationMappings",
    "IntegrationMapping",
    "CreateIntegrationMappingInput",
    "IntegrationFieldMappings",
    "IntegrationFieldMapping",
    "NewIntegrationFieldMapping",
    "PaymentObligation",
    "PaymentObligationDashboard",
    "PaymentObligations",
    "Purgatory",
    "PurgatoryOrder",
    "PurgatoryLineItem",
    "IngestLineItemInput",
    "TopologySnapshots",
    "TopologySnapshot",
    "VendorReturns",
    "VendorReturn",
    "VendorReturnItem",
    "VendorReturnItemInput",
    "Fraud",
    "FraudSignalInput",
    "FraudSignal",
    "FraudAssessment",
    "FraudRule",
    "SearchFieldInput",
    "FacetConfigInput",
    "SynonymGroupInput",
    "BoostRuleInput",
    "SearchField",
    "FacetConfig",
    "SynonymGroup",
    "BoostRule",
    "SearchConfig",
    "SearchConfigs",
    "AgentIdentity",
    "AgentFeedback",
    "FeedbackSummary",
    "AgentValidationRequest",
    "AgentValidationResponse",
    "AgentValidationStatus",
    "ValidationSummary",
    "Erc8004",
]

FUNCTION_NAMES = EXPORTS[:3]
CLASS_NAMES = EXPORTS[3:]
CLASSES = [getattr(veltrane_embedded, name) for name in CLASS_NAMES]


STORE = veltrane_embedded.Commerce(":memory:")
# The property that hands out each API class (custom_states gives the same class as
# custom_objects).
API_PROPERTIES = {
    type(getattr(STORE, name)).__name__: name
    for name in dir(veltrane_embedded.Commerce)
    if not name.startswith("_") and name != "vector"
}


SERIAL = itertools.count()


def sample_order():
    customer = STORE.customers.create(f"sample{next(SERIAL)}@example.com", "Sam", "Ple")
    line = veltrane_embedded.CreateOrderItemInput("SAMPLE-1", "Sample", 1, 1.0)
    return STORE.orders.create(customer.id, [line])


def sample_variant():
    sku = f"SAMPLE-{next(SERIAL)}"
    STORE.products.create(sku, variants=[veltrane_embedded.CreateProductVariantInput(sku, 1.0)])
    return STORE.products.get_variant_by_sku(sku)


def stock_line():
    return veltrane_embedded.CaptureStockLineInput(str(uuid.uuid4()), "SKU-1", "1", "1")


def sample_checkout():
    carts = STORE.carts
    cart = carts.create(customer_email=f"sample{next(SERIAL)}@example.com")
    line = veltrane_embedded.AddCartItemInput("S", "S", 1, 1.0, requires_shipping=False)
    carts.add_item(cart.id, line)
    return carts.complete(cart.id)


def new_item():
    return STORE.inventory.create_item(f"SKU-{uuid.uuid4().hex}", "Sample", initial_quantity=5)


def sample_pricing():
    promotions = STORE.promotions
    promotion = promotions.create("Sample", promotion_type="fixed_amount_off", fixed_amount_off=1.0,
                                  starts_at="2000-01-01T00:00:00Z")
    promotions.activate(promotion.id)
    return promotions.apply(10.0)


def company_rows():
    # Addresses and price overrides have no writer in the module: rows go in by SQL.
    path = os.path.join(tempfile.mkdtemp(), "rows.db")
    store = Commerce(path)
    company = store.companies.create("Sample").id
    with sqlite3.connect(path) as db:
        db.execute("INSERT INTO company_shipping_addresses (id, company_id, line1, city, country, "
                   "created_at, updated_at) VALUES (?, ?, 'l', 'c', 'NO', ?, ?)",
                   (str(uuid.uuid4()), company, "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z"))
        db.execute("INSERT INTO company_price_overrides (company_id, product_id, price, created_at, "
                   "updated_at) VALUES (?, ?, '1', ?, ?)",
                   (company, str(uuid.uuid4()), "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z"))
    db.close()
    return store.companies, company


def sample_mapping():
    channel = STORE.channels.create("Sample", "sales_channel").id
    STORE.channels.sync_products(channel, [veltrane_embedded.ChannelProductSyncItem(
        "S", str(uuid.uuid4()))])
    return STORE.channels.list_product_mappings(channel)[0]


def sample_job():
    station = STORE.print_stations.pair("Sample").station.id
    return STORE.print_stations.enqueue_job(station, "x")


def sample_refund():
    payment = STORE.payments.create(5.0)
    STORE.payments.complete(payment.id)
    return STORE.payments.create_refund(payment.id, 1.0)


def sample_held_order():
    line = veltrane_embedded.IngestLineItemInput("S", "1")
    return STORE.purgatory.ingest(f"E{next(SERIAL)}", [line])


def sample_schedule_entry():
    schedule = STORE.price_schedules.create("Sample").id
    return STORE.price_schedules.set_entry(schedule, str(uuid.uuid4()), "1")


def sample_level_entry():
    level = STORE.price_levels.create("Sample", f"L{next(SERIAL)}").id
    return STORE.price_levels.set_entry(level, str(uuid.uuid4()), "1")
SCRATCH = tempfile.TemporaryDirectory()


def sample_books():
    path = pathlib.Path(SCRATCH.name) / f"books{next(SERIAL)}.db"
    store, period, _ = books_with_depreciation(path)
    return store, period


def sample_match():
    hooks = veltrane_embedded._test_hooks
    order, line = hooks.purchase_order_with_lines(STORE, [["1", "1"]])
    bill = hooks.bill_with_lines(STORE, order, [["Sample", "1", "1", line]])
    return STORE.accounts_payable.three_way_match(bill)


def sample_revaluation():
    store, period = sample_books()
    store.general_ledger.close_month(period.id, skip_fx_revaluation=True, skip_period_close=True)
    store.currency.set_rate("USD", "SEK", 10.0)
    store.currency.set_base_currency("SEK")
    return store.general_ledger.revalue(period.end_date)


def sample_close():
    ledger = STORE.general_ledger
    period = ledger.create_period("Sample", 1990, next(SERIAL), "1990-01-01", "1990-01-31")
    return ledger.close_month(period.id, dry_run=True)


def sample_contract():
    line = veltrane_embedded.PerformanceObligationInput("Licence", "100", "point_in_time")
    return STORE.revenue_recognition.create_contract(str(uuid.uuid4()), "100", "2024-01-01",
                                                     [line])


def sample_asset():
    return STORE.fixed_assets.create("Van", "vehicle", "2024-01-01", "1200", "0", 12,
                                     "straight_line", in_service_date="2024-01-01")


# Record classes are made only by the module: each sample comes from a call on STORE.
SYNC_CONFIG = json.dumps({
    "engine": {"agent_id": "a", "tenant_id": "t", "store_id": "s", "buffer_capacity": 8,
               "batch_size": 8, "outbox_capacity": 8},
    "sequencer_base_url": "http://127.0.0.1:9", "agent_key_id": 1})
_SYNC = {}


def sync_runtime():
    """A memory-only runtime holding a confirmation, a dead letter and a pulled event."""
    if not _SYNC:
        from fakes.sequencer import INGEST, FakeSequencer, Reply

        sequencer = FakeSequencer()
        runtime = veltrane_embedded.SyncRuntime(
            SYNC_CONFIG.replace("http://127.0.0.1:9", sequencer.url))
        runtime.record("created", "order", "o1", "{}", signature="s")
        _SYNC["push"] = runtime.push()
        dead = str(uuid.uuid4())
        runtime.record_event_json(json.dumps({
            "id": dead, "sequence": 0, "event_type": "e", "entity_type": "t", "entity_id": "i",
            "payload": None, "hash": "", "signature": "s",
            "timestamp": "2026-01-01T00:00:00Z"}))
        sequencer.script(INGEST, Reply(body={"eventsRejected": 1, "headSequence": 1,
                                             "rejections": [{"eventId": dead}]}))
        runtime.push()
        sequencer.scripts.clear()
        runtime.pull()
        _SYNC.update(runtime=runtime, sequencer=sequencer)
    return _SYNC["runtime"]
def sample_validation_request():
    return STORE.erc8004.request_validation(f"0xh{next(SERIAL)}", "reg", "a", "0xv", "uri")


def sample_subscription():
    plan = STORE.subscriptions.create_plan(f"S{next(SERIAL)}", "Sample", 1.0)
    STORE.subscriptions.activate_plan(plan.id)
    customer = STORE.customers.create(f"sample{next(SERIAL)}@example.com", "Sam", "Ple")
    return STORE.subscriptions.subscribe(customer.id, plan.id)


def sample_assessment():
    signal = veltrane_embedded.FraudSignalInput("proxy_vpn", 0.5, "d")
    return STORE.fraud.create_assessment(str(uuid.uuid4()), [signal])


def sample_search_config():
    inputs = veltrane_embedded
    return STORE.search_config.create(
        "Sample", searchable_fields=[inputs.SearchFieldInput("name", 1.0)],
        facets=[inputs.FacetConfigInput("brand", "Brand")],
        synonyms=[inputs.SynonymGroupInput("tee", ["t-shirt"])],
        boost_rules=[inputs.BoostRuleInput("brand", "acme", 2.0)])


def sample_custom_type():
    field = veltrane_embedded.CustomFieldDefinitionInput("k", "string")
    return STORE.custom_objects.create_type(f"t{next(SERIAL)}", "T", fields=[field])


def analytics_rows(method, *args):
    sample_order()
    STORE.inventory.adjust(new_item().sku, -1, "sample")
    return getattr(STORE.analytics, method)(*args)[0]


_FAKE_EMBEDDINGS = []


def search_hit(kind):
    # A loopback embeddings service, started on first use and stopped with the interpreter.
    if not _FAKE_EMBEDDINGS:
        import atexit
        from fakes.embeddings import FakeEmbeddings
        _FAKE_EMBEDDINGS.append(FakeEmbeddings())
        atexit.register(_FAKE_EMBEDDINGS[0].close)
    search = veltrane_embedded._test_hooks.vector_search_at(STORE, "k", _FAKE_EMBEDDINGS[0].url)
    if kind == "products":
        search.index_product(STORE.products.create(f"Sample {next(SERIAL)}").id)
    else:
        search.index_customer(
            STORE.customers.create(f"hit{next(SERIAL)}@example.com", "Sam", "Ple").id)
    return getattr(search, "search_" + kind)("sample")[0]
def sample_cycle_count():
    warehouse = STORE.warehouse.create_warehouse(f"W{next(SERIAL)}", "Sample")
    line = veltrane_embedded.CycleCountLineInput("SAMPLE", "1")
    return STORE.cycle_counts.create(int(warehouse.id), [line])


def sample_transfer():
    line = veltrane_embedded.TransferOrderItemInput(str(uuid.uuid4()), "1")
    return STORE.transfer_orders.create(str(uuid.uuid4()), str(uuid.uuid4()), [line])


def sample_return():
    order = sample_order()
    return STORE.returns.create(order.id, "defective", [
        veltrane_embedded.CreateReturnItemInput(order.items[0].id, 1)])


def sample_receipt_line():
    warehouse = STORE.warehouse.create_warehouse(f"W{next(SERIAL)}", "Sample").id
    receipt = veltrane_embedded._test_hooks.prepare_receipt(
        STORE, int(warehouse), ["SAMPLE"], ["1"], [""], [], False)
    return STORE.receiving.get_receipt_items(receipt)[0]


def sample_inbound():
    line = veltrane_embedded.InboundShipmentItemInput(str(uuid.uuid4()), "SAMPLE", "1")
    return STORE.inbound_shipments.create(str(uuid.uuid4()), [line])


def sample_rule():
    units = STORE.units_of_measure
    unit_class = units.create_class(f"C{next(SERIAL)}")
    gram = units.create_uom(unit_class.id, "Gram", "g", "1")
    kilo = units.create_uom(unit_class.id, "Kilogram", "kg", "1000")
    return units.create_rule("SYSTEM", kilo.id, gram.id, "1000")


def sample_pick_task():
    task_id = veltrane_embedded._test_hooks.prepare_pick_task(STORE, "SAMPLE", "1")[0]
    return next(task for task in STORE.fulfillment.list_picks() if task.id == task_id)


RECORD_SAMPLES = {
    "Supplier": lambda: STORE.purchase_orders.create_supplier("Sample"),
    "PurchaseOrder": lambda: STORE.purchase_orders.create(
        STORE.purchase_orders.create_supplier("Sample").id),
    "SupplierSku": lambda: STORE.supplier_skus.create(
        str(uuid.uuid4()), str(uuid.uuid4()), "SAMPLE"),
    "PaymentObligation": lambda: STORE.payment_obligations.create(
        str(uuid.uuid4()), "5.00", "2030-01-01"),
    "PaymentObligationDashboard": lambda: STORE.payment_obligations.dashboard("2030-01-01"),
    "VendorCredit": lambda: STORE.vendor_credits.create(str(uuid.uuid4()), "5.00"),
    "VendorCreditApplication": lambda: (lambda api, c: api.list_applications(
        api.apply(c, "bill", str(uuid.uuid4()), "1").id)[0])(
        STORE.vendor_credits, STORE.vendor_credits.create(str(uuid.uuid4()), "5.00").id),
    "Prepayment": lambda: STORE.prepayments.create(str(uuid.uuid4()), "5.00"),
    "PrepaymentApplication": lambda: (lambda api, p: api.list_applications(
        api.apply(p, "bill", str(uuid.uuid4()), "1").id)[0])(
        STORE.prepayments, STORE.prepayments.create(str(uuid.uuid4()), "5.00").id),
    "VendorReturn": lambda: STORE.vendor_returns.create(
        str(uuid.uuid4()), [veltrane_embedded.VendorReturnItemInput(str(uuid.uuid4()), "1", "1")]),
    "VendorReturnItem": lambda: STORE.vendor_returns.create(
        str(uuid.uuid4()),
        [veltrane_embedded.VendorReturnItemInput(str(uuid.uuid4()), "1", "1")]).items[0],
    "Warranty": lambda: STORE.warranties.create(str(uuid.uuid4())),
    "WarrantyClaim": lambda: STORE.warranties.create_claim(
        STORE.warranties.create(str(uuid.uuid4())).id, "Sample"),
    "Inspection": lambda: STORE.quality.create_inspection("receipt", str(uuid.uuid4()), "final"),
    "NonConformance": lambda: STORE.quality.create_ncr("SKU", "Sample", 1, "customer", "major"),
    "QualityHold": lambda: STORE.quality.create_hold("SKU", "Sample", 1),
    "ProductionBatch": lambda: STORE.production_batches.create("Sample"),
    "Bom": lambda: STORE.bom.create("Sample", str(uuid.uuid4())),
    "BomComponent": lambda: STORE.bom.add_component(
        STORE.bom.create("Sample", str(uuid.uuid4())).id, "Bolt", 2),
    "WorkOrder": lambda: STORE.work_orders.create(str(uuid.uuid4()), 5),
    "SubscriptionPlan": lambda: STORE.subscriptions.create_plan(f"S{next(SERIAL)}", "Sample", 1.0),
    "Subscription": lambda: sample_subscription(),
    "BillingCycle": lambda: STORE.subscriptions.list_billing_cycles(sample_subscription().id)[0],
    "SubscriptionEvent": lambda: STORE.subscriptions.get_events(sample_subscription().id)[0],
    "LoyaltyProgram": lambda: STORE.loyalty.create_program("Sample", 1),
    "LoyaltyTier": lambda: STORE.loyalty.create_program(
        "Sample", 1, tiers=[veltrane_embedded.LoyaltyTierInput("Gold")]).tiers[0],
    "LoyaltyAccount": lambda: STORE.loyalty.enroll(str(uuid.uuid4()), str(uuid.uuid4())),
    "LoyaltyTransaction": lambda: STORE.loyalty.adjust_points(
        STORE.loyalty.enroll(str(uuid.uuid4()), str(uuid.uuid4())).id, 5, "earn"),
    "Reward": lambda: STORE.loyalty.create_reward(str(uuid.uuid4()), "Sample", 1, "discount"),
    "Segment": lambda: STORE.segments.create("Sample"),
    "SegmentRule": lambda: STORE.segments.create(
        "Sample", rules=[veltrane_embedded.SegmentRuleInput("f", "eq", "v")]).rules[0],
    "SegmentMembership": lambda: STORE.segments.add_member(
        STORE.segments.create("Sample").id, str(uuid.uuid4())),
    "Review": lambda: STORE.reviews.create(str(uuid.uuid4()), str(uuid.uuid4()), 5),
    "ReviewSummary": lambda: STORE.reviews.get_summary(str(uuid.uuid4())),
    "Wishlist": lambda: STORE.wishlists.create(str(uuid.uuid4()), "Sample"),
    "WishlistItem": lambda: STORE.wishlists.add_item(
        STORE.wishlists.create(str(uuid.uuid4()), "Sample").id, str(uuid.uuid4())),
    "GiftCard": lambda: STORE.gift_cards.create("5.00", "USD"),
    "GiftCardTransaction": lambda: STORE.gift_cards.charge(
        STORE.gift_cards.create("5.00", "USD").id, "1"),
    "StoreCredit": lambda: STORE.store_credits.create(str(uuid.uuid4()), "5.00", "USD"),
    "StoreCreditTransaction": lambda: STORE.store_credits.apply(
        STORE.store_credits.create(str(uuid.uuid4()), "5.00", "USD").id, "1"),
    "ProductSearchResult": lambda: search_hit("products"),
    "CustomerSearchResult": lambda: search_hit("customers"),
    "EmbeddingStats": lambda: STORE.vector("").stats(),
    "SalesSummary": lambda: STORE.analytics.sales_summary(),
    "RevenueByPeriod": lambda: analytics_rows("revenue_by_period"),
    "TopProduct": lambda: analytics_rows("top_products"),
    "ProductPerformance": lambda: analytics_rows("product_performance"),
    "CustomerMetrics": lambda: STORE.analytics.customer_metrics(),
    "TopCustomer": lambda: analytics_rows("top_customers"),
    "InventoryHealth": lambda: STORE.analytics.inventory_health(),
    "LowStockItem": lambda: analytics_rows("low_stock_items"),
    "InventoryMovement": lambda: analytics_rows("inventory_movement"),
    "OrderStatusBreakdown": lambda: STORE.analytics.order_status_breakdown(),
    "FulfillmentMetrics": lambda: STORE.analytics.fulfillment_metrics(),
    "ReturnMetrics": lambda: STORE.analytics.return_metrics(),
    "DemandForecast": lambda: analytics_rows("demand_forecast"),
    "RevenueForecast": lambda: analytics_rows("revenue_forecast", 1),
    "CustomObjectType": sample_custom_type,
    "CustomFieldDefinition": lambda: sample_custom_type().fields[0],
    "CustomObject": lambda: STORE.custom_objects.create_object(sample_custom_type().handle, "{}"),
    "ActivityLogEntry": lambda: STORE.activity_logs.record("order", str(uuid.uuid4()), "a", "s"),
    "TopologySnapshot": lambda: STORE.topology_snapshots.capture(1, 1, 1, 1, 0),
    "FraudAssessment": sample_assessment,
    "FraudSignal": lambda: sample_assessment().signals[0],
    "FraudRule": lambda: STORE.fraud.create_rule("Sample", "proxy_vpn", 0.5, "review"),
    "SearchConfig": sample_search_config,
    "SearchField": lambda: sample_search_config().searchable_fields[0],
    "FacetConfig": lambda: sample_search_config().facets[0],
    "SynonymGroup": lambda: sample_search_config().synonyms[0],
    "BoostRule": lambda: sample_search_config().boost_rules[0],
    "TaxJurisdiction": lambda: STORE.tax.create_jurisdiction("J", f"J{next(SERIAL)}", "US"),
    "TaxRate": lambda: STORE.tax.create_rate(
        STORE.tax.create_jurisdiction("J", f"J{next(SERIAL)}", "US").id, 0.1, "R", "2025-01-01"),
    "TaxExemption": lambda: STORE.tax.create_exemption(
        STORE.customers.create(f"t{next(SERIAL)}@example.com", "T", "X").id, "resale",
        "2025-01-01"),
    "TaxSettings": lambda: STORE.tax.get_settings(),
    "TaxCalculationResult": lambda: veltrane_embedded._test_hooks.tax_calculation_result(),
    "UsStateTaxInfo": lambda: veltrane_embedded.TaxApi.get_us_state_info("CA"),
    "EuVatInfo": lambda: veltrane_embedded.TaxApi.get_eu_vat_info("DE"),
    "CanadianTaxInfo": lambda: veltrane_embedded.TaxApi.get_canadian_tax_info("QC"),
    "Bill": lambda: STORE.accounts_payable.create_bill(str(uuid.uuid4()), "2030-01-01T00:00:00Z"),
    "ApAgingSummary": lambda: STORE.accounts_payable.get_aging_summary(),
    "ArAgingSummary": lambda: STORE.accounts_receivable.get_aging_summary(),
    "CreditMemo": lambda: STORE.accounts_receivable.create_credit_memo(str(uuid.uuid4()), 1.0, "x"),
    "CreditAccount": lambda: STORE.credit.create_credit_account(str(uuid.uuid4()), 10.0),
    "CreditCheckResult": lambda: STORE.credit.check_credit(str(uuid.uuid4()), 1.0),
    "Payment": lambda: STORE.payments.create(5.0),
    "Refund": sample_refund,
    "Invoice": lambda: STORE.invoices.create(str(uuid.uuid4())),
    "PriceSchedule": lambda: STORE.price_schedules.create("Sample"),
    "PriceScheduleEntry": sample_schedule_entry,
    "PriceLevel": lambda: STORE.price_levels.create("Sample", f"L{next(SERIAL)}"),
    "PriceLevelEntry": sample_level_entry,
    "Channel": lambda: STORE.channels.create("Sample", "sales_channel"),
    "ChannelProductMapping": sample_mapping,
    "Company": lambda: STORE.companies.create("Sample"),
    "CompanyShippingAddress": lambda: (lambda api, c: api.list_addresses(c)[0])(*company_rows()),
    "CompanyPriceOverride": lambda: (lambda api, c: api.list_price_overrides(c)[0])(
        *company_rows()),
    "Contact": lambda: STORE.companies.create_contact("Sam", company_ids=[str(uuid.uuid4())]),
    "PrintStation": lambda: STORE.print_stations.pair("Sample").station,
    "PairStationResult": lambda: STORE.print_stations.pair("Sample"),
    "PrintJob": sample_job,
    "IntegrationMapping": lambda: STORE.integration_mappings.create(
        "i", "g", "f", f"e{next(SERIAL)}", "v"),
    "IntegrationFieldMapping": lambda: STORE.integration_field_mappings.create("a", "g", "s", "d"),
    "PurgatoryOrder": sample_held_order,
    "PurgatoryLineItem": lambda: sample_held_order().items[0],
    "SyncRuntime": lambda: veltrane_embedded.SyncRuntime(SYNC_CONFIG),
    "SyncEvent": lambda: sync_runtime().buffered_events()[0],
    "SyncStatus": lambda: sync_runtime().status(),
    "SyncRemoteHead": lambda: sync_runtime().refresh_remote_head(),
    "SyncAcknowledgement": lambda: (sync_runtime(), _SYNC["push"])[1].acknowledgements[0],
    "SyncRejection": lambda: sync_runtime().dead_letters()[0].rejection,
    "SyncPushResult": lambda: sync_runtime().push(),
    "SyncConfirmation": lambda: sync_runtime().confirmations()[0],
    "SyncDeadLetter": lambda: sync_runtime().dead_letters()[0],
    "SyncPullResult": lambda: sync_runtime().pull(),
    "SyncSnapshot": lambda: sync_runtime().snapshot(),
    "SyncFullSyncResult": lambda: sync_runtime().full_sync(),
    "Customer": lambda: STORE.customers.create(f"sample{next(SERIAL)}@example.com", "Sam", "Ple"),
    "Order": sample_order,
    "OrderItem": lambda: sample_order().items[0],
    "Product": lambda: STORE.products.create(f"Sample {next(SERIAL)}"),
    "ProductVariant": sample_variant,
    "InventoryItem": new_item,
    "StockLevel": lambda: STORE.inventory.get_stock(new_item().sku),
    "Reservation": lambda: STORE.inventory.reserve(new_item().sku, 1, "order", "o-1"),
    "Backorder": lambda: STORE.backorder.create_backorder(
        str(uuid.uuid4()), str(uuid.uuid4()), "SKU-1", 1.0),
    "BackorderSummary": lambda: STORE.backorder.get_summary(),
    "Cart": lambda: STORE.carts.create(),
    "CartItem": lambda: STORE.carts.add_item(STORE.carts.create().id,
                                             veltrane_embedded.AddCartItemInput("S", "S", 1, 1.0)),
    "ShippingRate": lambda: STORE.carts.get_shipping_rates(str(uuid.uuid4()))[0],
    "CheckoutResult": sample_checkout,
    "StockSnapshotLine": lambda: STORE.stock_snapshots.capture([stock_line()]).lines[0],
    "StockSnapshot": lambda: STORE.stock_snapshots.capture([stock_line()]),
    "Promotion": lambda: STORE.promotions.create("Sample"),
    "Coupon": lambda: STORE.promotions.create_coupon(
        STORE.promotions.create("Sample").id, f"SAMPLE{next(SERIAL)}"),
    "ApplyPromotionsResult": sample_pricing,
    "AppliedPromotion": lambda: sample_pricing().applied_promotions[0],
    "PromotionUsage": lambda: STORE.promotions.record_usage(
        STORE.promotions.create("Sample").id, 1.0, "USD"),
    "AgentIdentity": lambda: STORE.erc8004.register_identity("reg", f"a{next(SERIAL)}", "uri"),
    "AgentFeedback": lambda: STORE.erc8004.give_feedback("reg", "a", "c", "1", 0),
    "FeedbackSummary": lambda: STORE.erc8004.feedback_summary("reg", "a", ["c"]),
    "AgentValidationRequest": sample_validation_request,
    "AgentValidationResponse": lambda: STORE.erc8004.respond_validation(
        sample_validation_request().request_hash, 50),
    "AgentValidationStatus": lambda: STORE.erc8004.validation_status(
        STORE.erc8004.respond_validation(sample_validation_request().request_hash, 50)
        .request_hash),
    "ValidationSummary": lambda: STORE.erc8004.validation_summary("reg", "a"),
    "ExchangeRate": lambda: STORE.currency.get_rate("USD", "USD"),
    "ConversionResult": lambda: STORE.currency.convert("USD", "USD", 1.0),
    "StoreCurrencySettings": lambda: STORE.currency.get_settings(),
    "GlAccount": lambda: STORE.general_ledger.create_account(
        f"S{next(SERIAL)}", "Sample", "asset"),
    "JournalEntry": lambda: sample_revaluation().journal_entry,
    "TrialBalance": lambda: STORE.general_ledger.get_trial_balance(),
    "GlPeriod": lambda: STORE.general_ledger.create_period(
        "Sample", 1991, next(SERIAL), "1991-01-01", "1991-01-31"),
    "RevaluationLine": lambda: sample_revaluation().lines[0],
    "RevaluationResult": lambda: STORE.general_ledger.revalue("2024-01-31"),
    "CloseMonthStep": lambda: sample_close().depreciation,
    "CloseMonthReport": sample_close,
    "ThreeWayMatchResult": sample_match,
    "ThreeWayMatchLine": lambda: sample_match().lines[0],
    "RevenueContract": sample_contract,
    "PerformanceObligation": lambda: sample_contract().obligations[0],
    "RevenueSchedule": lambda: STORE.revenue_recognition.generate_schedule(
        sample_contract().obligations[0].id),
    "RevenueScheduleEntry": lambda: STORE.revenue_recognition.generate_schedule(
        sample_contract().obligations[0].id).entries[0],
    "FixedAsset": lambda: sample_asset(),
    "AssetDisposal": lambda: STORE.fixed_assets.write_off(sample_asset().id).disposal,
    "DepreciationSchedule": lambda: STORE.fixed_assets.generate_schedule(sample_asset().id),
    "DepreciationEntry": lambda: STORE.fixed_assets.generate_schedule(
        sample_asset().id).entries[0],
    "ItemCost": lambda: STORE.cost_accounting.set_item_cost(f"SAMPLE-{next(SERIAL)}", 1.0),
    "InventoryValuation": lambda: STORE.cost_accounting.get_inventory_valuation(),
    "Lot": lambda: STORE.lots.create_lot("SAMPLE", f"LOT-{next(SERIAL)}", 1.0),
    "SerialNumber": lambda: STORE.serials.create("SAMPLE"),
    "Wave": lambda: STORE.fulfillment.create_wave(
        veltrane_embedded._test_hooks.prepare_pick_task(STORE, "SAMPLE", "1")[1], []),
    "PickTask": sample_pick_task,
    "Warehouse": lambda: STORE.warehouse.create_warehouse(f"W{next(SERIAL)}", "Sample"),
    "WarehouseLocation": lambda: STORE.warehouse.create_location(
        STORE.warehouse.create_warehouse(f"W{next(SERIAL)}", "Sample").id, "A-1"),
    "CycleCount": sample_cycle_count,
    "CycleCountLine": lambda: sample_cycle_count().lines[0],
    "TransferOrder": lambda: sample_transfer(),
    "TransferOrderItem": lambda: sample_transfer().items[0],
    "Return": sample_return,
    "Receipt": lambda: STORE.receiving.create_receipt(
        STORE.warehouse.create_warehouse(f"W{next(SERIAL)}", "Sample").id),
    "ReceiptLine": sample_receipt_line,
    "InboundShipment": sample_inbound,
    "InboundShipmentItem": lambda: sample_inbound().items[0],
    "UnitClass": lambda: STORE.units_of_measure.create_class(f"C{next(SERIAL)}"),
    "UnitOfMeasure": lambda: STORE.units_of_measure.create_uom(
        STORE.units_of_measure.create_class(f"C{next(SERIAL)}").id, "Gram", "g", "1"),
    "UnitConversionRule": sample_rule,
    "Shipment": lambda: STORE.shipments.create(str(uuid.uuid4()), "Sam", "1 Main St"),
    "ShippingZone": lambda: STORE.shipping_zones.create("Sample"),
    "ZoneShippingMethod": lambda: STORE.shipping_zones.create_method(
        STORE.shipping_zones.create("Sample").id, "Std", "flat", "5.00", "USD"),
    "ZoneShippingRate": lambda: (STORE.shipping_zones.create_method(
        STORE.shipping_zones.create("Sample").id, "Std", "flat", "5.00", "USD"),
        STORE.shipping_zones.calculate_rates("US", "USD")[0])[1],
}


def sample_instance(cls):
    if cls.__name__ in RECORD_SAMPLES:
        return RECORD_SAMPLES[cls.__name__]()
    if cls.__name__ in INPUT_CLASSES:
        return cls(**required_arguments(INPUT_CLASSES[cls.__name__]))
    if cls is veltrane_embedded.Commerce:
        return cls(":memory:")
    if cls is veltrane_embedded.VectorSearch:
        return STORE.vector("")
    return getattr(STORE, API_PROPERTIES[cls.__name__])


def test_module_docstring():
    assert veltrane_embedded.__doc__ == "Veltrane Embedded Commerce - Local-first commerce library"


def test_all_lists_the_exports_in_registration_order():
    assert veltrane_embedded.__all__ == EXPORTS
    for name in EXPORTS:
        assert getattr(veltrane_embedded, name).__name__ == name


@pytest.mark.parametrize("cls", CLASSES, ids=CLASS_NAMES)
def test_class_shape(cls):
    assert type(cls) is type
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == cls.__name__
    assert cls.__mro__ == (cls, object)
    assert repr(cls) == f"<class 'builtins.{cls.__name__}'>"
    with pytest.raises(TypeError, match="is not an acceptable base type"):
        type("Derived", (cls,), {})


@pytest.mark.parametrize("cls", CLASSES, ids=CLASS_NAMES)
def test_instances_have_no_dict_no_weakrefs_and_no_gc(cls):
    obj = sample_instance(cls)
    with pytest.raises(AttributeError):
        obj.__dict__
    with pytest.raises(AttributeError):
        obj.not_a_field = 1
    with pytest.raises(TypeError):
        weakref.ref(obj)
    assert not gc.is_tracked(obj)
    twin = sample_instance(cls)
    assert obj == obj and obj != twin
    # Equality is identity, so the hash must be the identity hash.
    assert hash(obj) == object.__hash__(obj)


def test_default_text_form_names_the_full_type():
    obj = sample_instance(veltrane_embedded.CreateOrderItemInput)
    assert repr(obj).startswith("<builtins.CreateOrderItemInput object at 0x")
    assert str(obj) == repr(obj)


def fresh_import():
    saved = sys.modules.pop("veltrane_embedded")
    try:
        return importlib.import_module("veltrane_embedded")
    finally:
        sys.modules["veltrane_embedded"] = saved


def test_reimport_gives_a_new_module_with_new_functions_and_the_same_class_objects():
    again = fresh_import()
    assert again is not veltrane_embedded
    assert again.__all__ == EXPORTS
    for name in FUNCTION_NAMES:
        assert getattr(again, name) is not getattr(veltrane_embedded, name)
        assert getattr(again, name).__self__ is again
    for name in CLASS_NAMES:
        assert getattr(again, name) is getattr(veltrane_embedded, name)


def run_exec_step(module):
    # importlib runs a module's execution step once; run it again as the interpreter would.
    api = ctypes.pythonapi
    api.PyModule_GetDef.restype = ctypes.c_void_p
    api.PyModule_GetDef.argtypes = [ctypes.py_object]
    api.PyModule_ExecDef.restype = ctypes.c_int
    api.PyModule_ExecDef.argtypes = [ctypes.py_object, ctypes.c_void_p]
    assert api.PyModule_ExecDef(module, api.PyModule_GetDef(module)) == 0


def test_running_the_execution_step_again_appends_every_name_again():
    module = fresh_import()
    first = module.merkle_root
    run_exec_step(module)
    assert module.__all__ == EXPORTS + EXPORTS
    assert module.merkle_root is not first and module.merkle_root.__self__ is module
    assert module.CartAddress is veltrane_embedded.CartAddress


@pytest.mark.parametrize(
    "replacement, message",
    [
        ((), "'tuple' object is not an instance of 'list'"),
        (None, "'None' is not an instance of 'list'"),
    ],
)
def test_execution_step_refuses_an_all_that_is_not_a_list(replacement, message):
    module = fresh_import()
    module.__all__ = replacement
    with pytest.raises(TypeError) as info:
        run_exec_step(module)
    assert str(info.value) == message
    assert module.__all__ is replacement
