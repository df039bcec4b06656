"""Every docstring the module documents: the module and its functions, each class, each method
and each attribute, against the texts it is meant to carry. A class built with a constructor reads
as its signature block ("Name(args)", "--", an empty line) followed by its text; a method or an
attribute reads as the text after its own signature line. `FirstLine` marks a docstring of which
only the summary line is fixed."""

import pytest

import veltrane_embedded as ve


class FirstLine(str):
    pass


DOCS = {
    "veltrane_embedded": {
        "": "Veltrane Embedded Commerce - Local-first commerce library",
        "jcs_canonicalize": (
            "RFC 8785 JCS canonical-form bytes for a JSON string.\n"
            "\n"
            "Returns the canonical UTF-8 byte sequence (callers SHA-256 it themselves\n"
            "when comparing against ground truth)."),
        "merkle_root": (
            "Merkle root for a list of 32-byte leaves.\n"
            "\n"
            "Returns a 32-byte digest. Each leaf must be exactly 32 bytes. An empty\n"
            "list yields the empty-tree sentinel from `veltrane-crypto`."),
        "payload_plain_hash": (
            "QOB v1.0 payload-plain hash.\n"
            "\n"
            "Equivalent to `sha256(domain.PAYLOAD_PLAIN || optional_salt || jcs(payload))`.\n"
            "Salt, when provided, must be exactly 16 bytes."),
    },
    "Commerce": {
        "": (
            "Commerce(db_path)\n"
            "--\n"
            "\n"
            "Main Commerce instance for local commerce operations.\n"
            "\n"
            "Example:\n"
            "    commerce = Commerce(\"./store.db\")\n"
            "    commerce = Commerce(\":memory:\")  # In-memory database"),
        "accounts_payable": "Get the accounts payable API.",
        "accounts_receivable": "Get the accounts receivable API.",
        "activity_logs": "Get the activity logs API.",
        "analytics": "Get the analytics API.",
        "backorder": "Get the backorder management API.",
        "bom": "Get the bill of materials API.",
        "carts": "Get the carts API.",
        "channels": "Get the channels API.",
        "companies": "Get the companies API.",
        "cost_accounting": "Get the cost accounting API.",
        "credit": "Get the credit management API.",
        "currency": "Get the currency API.",
        "custom_objects": "Get the custom objects API (custom states / metaobjects).",
        "custom_states": "Alias for `custom_objects` (for users who prefer the \"custom states\" name).",
        "customers": "Get the customers API.",
        "cycle_counts": "Get the cycle counts API.",
        "erc8004": "Get the ERC-8004 trustless agents API.",
        "fixed_assets": "Get the fixed assets API.",
        "fraud": "Get the fraud API.",
        "fulfillment": "Get the fulfillment API.",
        "general_ledger": "Get the general ledger API.",
        "gift_cards": "Get the gift cards API.",
        "inbound_shipments": "Get the inbound shipments API (advance ship notices).",
        "integration_field_mappings": "Get the integration field mappings API.",
        "integration_mappings": "Get the integration mappings API.",
        "inventory": "Get the inventory API.",
        "invoices": "Get the invoices API.",
        "lots": "Get the lots/batch tracking API.",
        "loyalty": "Get the loyalty API.",
        "orders": "Get the orders API.",
        "payment_obligations": "Get the payment obligations API (amounts scheduled to suppliers).",
        "payments": "Get the payments API.",
        "prepayments": "Get the prepayments API (advance payments to suppliers).",
        "price_levels": "Get the price levels API (B2B pricing tiers).",
        "price_schedules": "Get the price schedules API (time-bounded pricing).",
        "print_stations": "Get the print stations API.",
        "production_batches": "Get the production batches API (grouping manufacturing work orders).",
        "products": "Get the products API.",
        "promotions": "Get the promotions API.",
        "purchase_orders": "Get the purchase orders API.",
        "purgatory": "Get the purgatory (order ingestion staging) API.",
        "quality": "Get the quality control API.",
        "receiving": "Get the receiving API.",
        "returns": "Get the returns API.",
        "revenue_recognition": "Get the revenue recognition (ASC 606) API.",
        "reviews": "Get the product reviews API.",
        "search_config": "Get the search configuration API.",
        "segments": "Get the customer segments API.",
        "serials": "Get the serial numbers API.",
        "shipments": "Get the shipments API.",
        "shipping_zones": "Get the shipping zones API.",
        "stock_snapshots": "Get the stock snapshots API.",
        "store_credits": "Get the store credits API.",
        "subscriptions": "Get the subscriptions API.",
        "supplier_skus": "Get the supplier SKUs API (per-supplier SKU / unit-cost overrides).",
        "tax": "Get the tax API.",
        "topology_snapshots": "Get the topology snapshots API.",
        "transfer_orders": "Get the transfer orders API (inter-warehouse stock movement).",
        "units_of_measure": "Get the units of measure API.",
        "vector": (
            "Get the vector search API for semantic search operations.\n"
            "\n"
            "Requires OPENAI_API_KEY environment variable to be set.\n"
            "\n"
            "Example:\n"
            "    vector = commerce.vector(\"sk-...\")\n"
            "    results = vector.search_products(\"wireless bluetooth headphones\", limit=10)"),
        "vendor_credits": "Get the vendor credits API (supplier-owed credits).",
        "vendor_returns": "Get the vendor returns (return-to-supplier) API.",
        "warehouse": "Get the warehouse API.",
        "warranties": "Get the warranties API.",
        "wishlists": "Get the wishlists API.",
        "work_orders": "Get the work orders API.",
    },
    "AccountsPayableApi": {
        "": None,
        "approve_bill": None,
        "create_bill": None,
        "get_aging_summary": None,
        "get_bill": None,
        "get_overdue_bills": None,
        "list_bills": None,
        "pay_bill": None,
        "three_way_match": (
            "Three-way match a bill against its purchase order and receipts.\n"
            "\n"
            "`tolerance_percent` is an exact decimal string (e.g. \"5\" for 5%);\n"
            "omit it for exact matching."),
    },
    "AccountsReceivableApi": {
        "": None,
        "create_credit_memo": None,
        "get_aging_summary": None,
        "get_dso": None,
    },
    "ActivityLogEntry": {
        "": "A single append-only activity log entry for a subject record.",
        "action": "Machine action key (e.g. status_changed)",
        "actor_kind": "user, system, integration, agent",
        "created_at": "RFC3339 timestamp",
        "metadata": "Metadata as a JSON string",
        "subject_type": "Subject record type (e.g. sales_order)",
    },
    "ActivityLogs": {
        "": (
            "Activity log operations. Metadata crosses as a JSON string, enums as\n"
            "snake_case strings, timestamps as RFC3339 strings."),
        "get": "Get an activity log entry by ID.",
        "history_for_subject": "Full history for a single subject, most recent first.",
        "is_supported": "Whether the activity-logs backend is available on this engine build.",
        "list": "List activity log entries, most recent first.",
        "record": (
            "Record an activity log entry.\n"
            "\n"
            "`actor_kind` is one of user, system, integration, agent (default user)."),
    },
    "AddCartItemInput": {
        "": (
            "AddCartItemInput(sku, name, quantity, unit_price, product_id=None, variant_id=None, description=None, image_url=None, original_price=None, weight=None, requires_shipping=None)\n"
            "--\n"
            "\n"
            "Input for adding a cart item."),
    },
    "AgentFeedback": {
        "": "A feedback entry about an agent.",
        "feedback_index": "Feedback index as a decimal string",
        "value": "Signed integer value as a decimal string",
    },
    "AgentIdentity": {
        "": "An ERC-8004 agent identity record.",
        "registration": "JSON-encoded registration document",
        "wallet_proof_chain_id": "Chain id as a decimal string",
        "wallet_proof_deadline": "RFC3339 timestamp",
        "wallet_proof_type": "Snake-case proof type: eip712 or erc1271",
    },
    "AgentValidationRequest": {
        "": "A validation request submitted for an agent.",
    },
    "AgentValidationResponse": {
        "": "A validator's response to a validation request.",
        "response": "Validation score (0-100)",
    },
    "AgentValidationStatus": {
        "": "Current validation status for a request hash.",
    },
    "Analytics": {
        "": "Business intelligence and forecasting operations.",
        "customer_metrics": "Get customer metrics.",
        "demand_forecast": "Get demand forecast.",
        "fulfillment_metrics": "Get fulfillment metrics.",
        "inventory_health": "Get inventory health summary.",
        "inventory_movement": "Get inventory movement summary.",
        "low_stock_items": "Get low stock items.",
        "order_status_breakdown": "Get order status breakdown.",
        "product_performance": "Get product performance with period comparison.",
        "return_metrics": "Get return metrics.",
        "revenue_by_period": "Get revenue by period.",
        "revenue_forecast": "Get revenue forecast.",
        "sales_summary": "Get sales summary.",
        "top_customers": "Get top customers by spend.",
        "top_products": "Get top selling products.",
    },
    "ApAgingSummary": {
        "": None,
    },
    "AppliedPromotion": {
        "": "An applied promotion",
    },
    "ApplyPromotionsResult": {
        "": "Result of applying promotions",
    },
    "ArAgingSummary": {
        "": None,
    },
    "AssetDisposal": {
        "": "A recorded asset disposal. Money values are exact decimal strings.",
        "book_value_at_disposal": "Exact decimal string",
        "disposal_date": "ISO date (YYYY-MM-DD)",
        "gain_loss": "Exact decimal string: proceeds - book value",
        "proceeds": "Exact decimal string",
    },
    "Backorder": {
        "": None,
    },
    "BackorderApi": {
        "": None,
        "cancel_backorder": None,
        "create_backorder": None,
        "fulfill_backorder": None,
        "get_backorder": None,
        "get_overdue_backorders": None,
        "get_summary": None,
        "list_backorders": None,
    },
    "BackorderSummary": {
        "": None,
    },
    "Bill": {
        "": None,
    },
    "BillingCycle": {
        "": "Billing cycle data.",
    },
    "Bom": {
        "": "Bill of Materials data.",
    },
    "BomApi": {
        "": "Bill of Materials management operations.",
        "activate": "Activate a BOM.",
        "add_component": "Add a component to a BOM.",
        "count": "Count BOMs.",
        "create": "Create a new BOM.",
        "get": "Get a BOM by ID.",
        "get_components": "Get components for a BOM.",
        "list": "List all BOMs.",
    },
    "BomComponent": {
        "": "BOM component data.",
    },
    "BoostRule": {
        "": "A relevance boost rule on a search configuration.",
    },
    "BoostRuleInput": {
        "": (
            "BoostRuleInput(field, value_match, boost_factor)\n"
            "--\n"
            "\n"
            "A relevance boost rule passed to create/update."),
    },
    "CanadianTaxInfo": {
        "": "Canadian tax info.",
    },
    "CaptureStockLineInput": {
        "": (
            "CaptureStockLineInput(product_id, sku, quantity_on_hand, quantity_available, location=None)\n"
            "--\n"
            "\n"
            "A line on a capture-stock-snapshot request. Quantities are exact decimal\n"
            "strings."),
        "quantity_available": "Exact decimal string",
        "quantity_on_hand": "Exact decimal string",
    },
    "Cart": {
        "": "Cart data returned from operations.",
        "billing_address": "Get the billing address.",
        "items": "Get cart items.",
        "shipping_address": "Get the shipping address.",
    },
    "CartAddress": {
        "": (
            "CartAddress(first_name, last_name, line1, city, postal_code, country, company=None, line2=None, state=None, phone=None, email=None)\n"
            "--\n"
            "\n"
            "Cart address data."),
    },
    "CartItem": {
        "": "Cart item data.",
    },
    "Carts": {
        "": "Cart and checkout management operations.",
        "add_item": (
            "Add an item to the cart.\n"
            "\n"
            "Args:\n"
            "    cart_id: Cart UUID\n"
            "    item: AddCartItemInput\n"
            "\n"
            "Returns:\n"
            "    CartItem: The added item"),
        "clear_items": (
            "Clear all items from a cart.\n"
            "\n"
            "Args:\n"
            "    cart_id: Cart UUID"),
        "count": (
            "Count carts.\n"
            "\n"
            "Returns:\n"
            "    int: Number of carts"),
        "create": (
            "Create a new cart.\n"
            "\n"
            "Args:\n"
            "    customer_id: Customer UUID (optional for guest checkout)\n"
            "    customer_email: Customer email (optional)\n"
            "    customer_name: Customer name (optional)\n"
            "    currency: Currency code (default \"USD\")\n"
            "    expires_in_minutes: Cart expiration time (optional)\n"
            "\n"
            "Returns:\n"
            "    Cart: The created cart"),
        "delete": (
            "Delete a cart.\n"
            "\n"
            "Args:\n"
            "    id: Cart UUID"),
        "for_customer": (
            "Get all carts for a customer.\n"
            "\n"
            "Args:\n"
            "    customer_id: Customer UUID\n"
            "\n"
            "Returns:\n"
            "    List[Cart]: Customer's carts"),
        "get": (
            "Get a cart by ID.\n"
            "\n"
            "Args:\n"
            "    id: Cart UUID\n"
            "\n"
            "Returns:\n"
            "    Cart or None if not found"),
        "get_abandoned": (
            "Get abandoned carts.\n"
            "\n"
            "Returns:\n"
            "    List[Cart]: Abandoned carts"),
        "get_by_number": (
            "Get a cart by cart number.\n"
            "\n"
            "Args:\n"
            "    cart_number: Cart number string\n"
            "\n"
            "Returns:\n"
            "    Cart or None if not found"),
        "get_expired": (
            "Get expired carts.\n"
            "\n"
            "Returns:\n"
            "    List[Cart]: Expired carts"),
        "get_items": (
            "Get all items in a cart.\n"
            "\n"
            "Args:\n"
            "    cart_id: Cart UUID\n"
            "\n"
            "Returns:\n"
            "    List[CartItem]: Cart items"),
        "list": (
            "List all carts.\n"
            "\n"
            "Returns:\n"
            "    List[Cart]: All carts"),
        "remove_item": (
            "Remove an item from the cart.\n"
            "\n"
            "Args:\n"
            "    item_id: Cart item UUID"),
        "update": (
            "Update a cart.\n"
            "\n"
            "Args:\n"
            "    id: Cart UUID\n"
            "    customer_email: Customer email (optional)\n"
            "    customer_phone: Customer phone (optional)\n"
            "    customer_name: Customer name (optional)\n"
            "    shipping_method: Shipping method string (optional)\n"
            "    coupon_code: Coupon code (optional)\n"
            "    notes: Notes (optional)\n"
            "\n"
            "Returns:\n"
            "    Cart: Updated cart"),
        "update_item": (
            "Update a cart item.\n"
            "\n"
            "Args:\n"
            "    item_id: Cart item UUID\n"
            "    quantity: New quantity (optional)\n"
            "\n"
            "Returns:\n"
            "    CartItem: The updated item"),
    },
    "Channel": {
        "": "A sales / fulfillment channel.",
        "channel_type": "sales_channel, fulfillment_channel, end_to_end_channel",
        "metadata": "Metadata as a JSON string",
        "status": "active, paused, deleted",
    },
    "ChannelProductMapping": {
        "": "A mapping between a channel-specific SKU and an internal product SKU.",
    },
    "ChannelProductSyncItem": {
        "": (
            "ChannelProductSyncItem(channel_sku, product_id=None, internal_sku=None, delete=False)\n"
            "--\n"
            "\n"
            "One item in a bulk channel product sync request.\n"
            "\n"
            "Set `delete=True` to remove the mapping for `channel_sku` instead of\n"
            "upserting it."),
    },
    "Channels": {
        "": (
            "Sales / fulfillment channel operations. Enums cross as snake_case strings,\n"
            "metadata as JSON strings, timestamps as RFC3339 strings."),
        "create": (
            "Create a channel.\n"
            "\n"
            "`channel_type` is one of sales_channel, fulfillment_channel,\n"
            "end_to_end_channel and cannot be changed afterwards."),
        "delete": "Soft-delete a channel.",
        "get": "Get a channel by ID, or `None` when it does not exist.",
        "is_supported": "Whether the channels backend is available on this engine build.",
        "list": "List channels matching the given filters.",
        "list_product_mappings": "List a channel's SKU mappings.",
        "set_lock": "Lock or unlock a channel against external mutations.",
        "sync_products": "Bulk upsert/delete channel SKU mappings. Returns the affected count.",
        "update": "Update a channel (PATCH semantics; omitted fields are preserved).",
    },
    "CheckoutResult": {
        "": "Checkout result returned when completing a cart.",
    },
    "CloseMonthReport": {
        "": "Report from a month-end close run.",
        "closing_entry": "Posted closing entry; None for dry runs or skipped closes",
        "depreciation": "Step 1: scheduled depreciation due through period end",
        "fx_revaluation": "Step 3: FX revaluation as of period end",
        "period_close": "Step 4: closing entries + close period",
        "period_status": "Period status after the run (`closed` after a real close)",
        "revenue_recognition": "Step 2: deferred revenue recognized through period end",
    },
    "CloseMonthStep": {
        "": "One step of a month-end close run.",
        "entry_count": "Entries posted (or that would be posted in a dry run)",
        "status": "One of `executed`, `skipped`, `dry_run`",
        "total_amount": "Exact decimal string",
        "warnings": "Per-item failures that did not abort the close",
    },
    "Companies": {
        "": (
            "B2B company (account) operations. Money is exchanged as exact decimal\n"
            "strings, timestamps as RFC 3339 strings, enums as snake_case strings."),
        "create": "Create a company.",
        "create_contact": "Create a contact linked to one or more companies.",
        "delete": "Delete a company.",
        "get": "Get a company by ID.",
        "get_contact": "Get a contact by ID.",
        "is_supported": "Whether the companies backend is available on this engine build.",
        "list": "List companies matching the filter.",
        "list_addresses": "List a company's shipping addresses.",
        "list_contacts": "List contacts for a company.",
        "list_price_overrides": "List a company's product price overrides.",
        "update": "Update a company (partial update; omitted fields are unchanged).",
    },
    "Company": {
        "": "A B2B company / account. Metadata crosses as a JSON string.",
        "currency": "ISO 4217 currency code",
        "metadata": "Metadata as a JSON string",
        "status": "active, inactive",
    },
    "CompanyPriceOverride": {
        "": "A company-specific product price override. Money is an exact decimal string.",
        "currency": "ISO 4217 currency code",
        "price": "Exact decimal string",
    },
    "CompanyShippingAddress": {
        "": "A shipping address belonging to a company.",
        "country": "ISO 3166-1 alpha-2 country code",
    },
    "Contact": {
        "": "A contact associated with one or more companies.",
    },
    "ConversionResult": {
        "": "Result of a currency conversion.",
    },
    "CostAccountingApi": {
        "": None,
    },
    "Coupon": {
        "": "Coupon code output",
    },
    "CreateIntegrationMappingInput": {
        "": (
            "CreateIntegrationMappingInput(integration, mapping_group, field_name, external_value, internal_value)\n"
            "--\n"
            "\n"
            "Input for creating an integration mapping (used with `bulk_upsert`)."),
    },
    "CreateOrderItemInput": {
        "": (
            "CreateOrderItemInput(sku, name, quantity, unit_price, product_id=None, variant_id=None)\n"
            "--\n"
            "\n"
            "Input for creating an order item."),
    },
    "CreateProductVariantInput": {
        "": (
            "CreateProductVariantInput(sku, price, name=None, compare_at_price=None)\n"
            "--\n"
            "\n"
            "Input for creating a product variant."),
    },
    "CreateReturnItemInput": {
        "": (
            "CreateReturnItemInput(order_item_id, quantity)\n"
            "--\n"
            "\n"
            "Input for creating a return item."),
    },
    "CreditAccount": {
        "": None,
    },
    "CreditApi": {
        "": None,
        "adjust_credit_limit": None,
        "check_credit": None,
        "create_credit_account": None,
        "get_credit_account_by_customer": None,
        "get_over_limit_customers": None,
    },
    "CreditCheckResult": {
        "": None,
    },
    "CreditMemo": {
        "": None,
    },
    "CurrencyOperations": {
        "": "Currency and exchange rate operations.",
        "base_currency": "Get the store's base currency code.",
        "convert": "Convert an amount from one currency to another.",
        "delete_rate": "Delete an exchange rate by ID.",
        "enable_currencies": "Enable currencies for the store.",
        "enabled_currencies": "Get enabled currency codes.",
        "format": "Format an amount with currency symbol.",
        "get_rate": "Get exchange rate between two currencies.",
        "get_rates_for": "Get all exchange rates for a base currency.",
        "get_settings": "Get store currency settings.",
        "is_enabled": "Check if a currency is enabled for the store.",
        "list_rates": "List exchange rates with optional filtering.",
        "set_base_currency": "Set the store's base currency.",
        "set_rate": "Set an exchange rate.",
        "set_rates": "Set multiple exchange rates.",
        "update_settings": "Update store currency settings.",
    },
    "CustomFieldDefinition": {
        "": "Custom field definition (output).",
    },
    "CustomFieldDefinitionInput": {
        "": (
            "CustomFieldDefinitionInput(key, field_type, required=False, list=False, description=None)\n"
            "--\n"
            "\n"
            "Input for defining a custom field in a type schema."),
    },
    "CustomObject": {
        "": "Custom object record output.",
        "values_json": "Values JSON string (always an object).",
    },
    "CustomObjectType": {
        "": "Custom object type (schema) output.",
    },
    "CustomObjectsApi": {
        "": "Custom objects API for defining schemas and storing typed records.",
        "create_object": "Create a new custom object record.",
        "create_type": "Create a new custom object type (schema).",
        "delete_object": "Delete a custom object record.",
        "delete_type": "Delete a custom object type.",
        "get_object": "Get a custom object record by ID.",
        "get_object_by_handle": "Get a custom object record by type handle and object handle.",
        "get_type": "Get a custom object type by ID.",
        "get_type_by_handle": "Get a custom object type by handle.",
        "list_objects": "List custom object records.",
        "list_types": "List custom object types.",
        "update_object": "Update a custom object record.",
        "update_type": "Update a custom object type.",
    },
    "Customer": {
        "": "Customer data returned from operations.",
        "full_name": "Get the full name.",
    },
    "CustomerMetrics": {
        "": "Customer segment metrics.",
    },
    "CustomerSearchResult": {
        "": "Customer search result with similarity score.",
    },
    "Customers": {
        "": "Customer management operations.",
        "count": (
            "Count customers.\n"
            "\n"
            "Returns:\n"
            "    int: Number of customers"),
        "create": (
            "Create a new customer.\n"
            "\n"
            "Args:\n"
            "    email: Customer email address (required)\n"
            "    first_name: First name (required)\n"
            "    last_name: Last name (required)\n"
            "    phone: Phone number (optional)\n"
            "    accepts_marketing: Marketing opt-in (optional, default False)\n"
            "\n"
            "Returns:\n"
            "    Customer: The created customer"),
        "get": (
            "Get a customer by ID.\n"
            "\n"
            "Args:\n"
            "    id: Customer UUID\n"
            "\n"
            "Returns:\n"
            "    Customer or None if not found"),
        "get_by_email": (
            "Get a customer by email.\n"
            "\n"
            "Args:\n"
            "    email: Customer email address\n"
            "\n"
            "Returns:\n"
            "    Customer or None if not found"),
        "list": (
            "List all customers.\n"
            "\n"
            "Returns:\n"
            "    List[Customer]: All customers"),
    },
    "CycleCount": {
        "": "A cycle count with its lines.",
        "scheduled_date": "RFC 3339 timestamp",
        "status": "draft, in_progress, completed, cancelled",
    },
    "CycleCountLine": {
        "": "One line of a cycle count. Quantities are exact decimal strings.",
        "counted_quantity": "Exact decimal string",
        "expected_quantity": "Exact decimal string",
        "variance": "Exact decimal string: counted_quantity - expected_quantity",
    },
    "CycleCountLineInput": {
        "": (
            "CycleCountLineInput(sku, expected_quantity, lot_id=None)\n"
            "--\n"
            "\n"
            "Input for an expected cycle count line."),
        "expected_quantity": "Exact decimal string",
    },
    "CycleCounts": {
        "": (
            "Cycle count operations. Quantities are exchanged as exact decimal\n"
            "strings; enums as snake_case strings; timestamps as RFC 3339 strings."),
        "cancel": "Cancel a draft or in-progress cycle count. No adjustments are applied.",
        "complete": "Complete an in-progress cycle count, applying variance adjustments.",
        "create": "Create a cycle count (draft) with its expected lines.",
        "get": "Get a cycle count (with lines) by ID.",
        "list": "List cycle counts matching the filter.",
        "record_counts": "Record physical counts against an in-progress cycle count.",
        "start": "Start a draft cycle count (draft -> in_progress).",
    },
    "DemandForecast": {
        "": "Demand forecast for a SKU.",
    },
    "DepreciationEntry": {
        "": "One period in a depreciation schedule. Money values are decimal strings.",
        "accumulated": "Exact decimal string",
        "amount": "Exact decimal string",
        "book_value": "Exact decimal string",
        "status": "scheduled or posted",
    },
    "DepreciationSchedule": {
        "": "A depreciation schedule for a fixed asset.",
        "declining_balance_rate": "Set when method is declining_balance",
        "method": "straight_line, declining_balance, units_of_production",
        "total_depreciation": "Exact decimal string",
    },
    "EmbeddingStats": {
        "": "Embedding statistics.",
    },
    "Erc8004": {
        "": (
            "ERC-8004 trustless agent registries: identity, reputation and validation.\n"
            "\n"
            "Large integers (chain ids, feedback indexes, counts, signed feedback values)\n"
            "cross as exact decimal strings; timestamps as RFC3339 strings; enums as\n"
            "snake_case strings."),
        "clear_agent_wallet": "Clear the wallet binding on an agent identity.",
        "count_identities": "Count identities matching a filter (returned as a decimal string).",
        "feedback_summary": "Aggregate feedback summary for an agent.",
        "get_identity": "Get an agent identity by registry and agent id.",
        "get_identity_by_wallet": "Get an agent identity by its bound wallet address.",
        "give_feedback": (
            "Give feedback about an agent.\n"
            "\n"
            "`value` is a signed integer decimal string scaled by `value_decimals`."),
        "list_identities": "List agent identities matching the filter.",
        "read_all_feedback": "Read all feedback entries matching the filter.",
        "read_feedback": "Read a single feedback entry.",
        "register_identity": (
            "Register a new agent identity.\n"
            "\n"
            "`wallet_proof_type` is eip712 or erc1271."),
        "request_validation": "Submit a validation request for an agent.",
        "respond_validation": (
            "Record a validator's response to a validation request.\n"
            "\n"
            "`response` is a validation score in the range 0-100."),
        "revoke_feedback": "Revoke a previously given feedback entry.",
        "set_agent_wallet": "Bind a wallet to an agent identity, with optional on-chain proof data.",
        "update_identity": "Update an agent identity.",
        "validation_status": "Current validation status for a request hash.",
        "validation_summary": "Aggregate validation summary for an agent.",
    },
    "EuVatInfo": {
        "": "EU VAT info.",
    },
    "ExchangeRate": {
        "": "Exchange rate between currencies.",
    },
    "FacetConfig": {
        "": "A facet on a search configuration.",
        "facet_type": "value, range, hierarchical",
    },
    "FacetConfigInput": {
        "": (
            "FacetConfigInput(field_name, display_name, facet_type=None, sort_order=None, max_values=None)\n"
            "--\n"
            "\n"
            "A facet configuration passed to create/update."),
        "facet_type": "One of: value, range, hierarchical",
    },
    "FeedbackSummary": {
        "": "Aggregate feedback summary for an agent.",
        "count": "Count as a decimal string",
        "summary_value": "Aggregate value as a decimal string",
    },
    "FixedAsset": {
        "": "A fixed asset. Money values are exact decimal strings.",
        "accumulated_depreciation": "Exact decimal string",
        "acquisition_cost": "Exact decimal string",
        "acquisition_date": "ISO date (YYYY-MM-DD)",
        "book_value": "Exact decimal string: acquisition_cost - accumulated_depreciation",
        "declining_balance_rate": "Set when depreciation_method is declining_balance",
        "depreciation_method": "straight_line, declining_balance, units_of_production",
        "in_service_date": "ISO date (YYYY-MM-DD)",
        "salvage_value": "Exact decimal string",
        "status": "draft, in_service, fully_depreciated, disposed, written_off",
    },
    "FixedAssets": {
        "": (
            "Fixed asset operations. Money is exchanged as exact decimal strings,\n"
            "dates as ISO strings (YYYY-MM-DD), enums as snake_case strings."),
        "create": (
            "Create a fixed asset (draft).\n"
            "\n"
            "`category` is one of land, building, machinery, equipment, vehicle,\n"
            "furniture_and_fixtures, computer_hardware, software,\n"
            "leasehold_improvement, other. `depreciation_method` is straight_line,\n"
            "declining_balance (requires `declining_balance_rate`), or\n"
            "units_of_production."),
        "dispose": (
            "Dispose of an asset for the given proceeds (exact decimal string),\n"
            "recording gain/loss. `date` is an ISO date (YYYY-MM-DD); defaults to\n"
            "today."),
        "generate_schedule": "Generate and persist the depreciation schedule for an asset.",
        "get": "Get a fixed asset by ID.",
        "get_schedule": "Get the persisted depreciation schedule for an asset, if generated.",
        "is_supported": "Whether the fixed-assets backend is available on this engine build.",
        "list": "List fixed assets matching the filter.",
        "place_in_service": "Place a draft asset in service on the given ISO date (YYYY-MM-DD).",
        "post_depreciation": "Post the next `periods` scheduled depreciation entries.",
        "update": "Update a fixed asset's mutable fields.",
        "write_off": (
            "Write off an asset (disposal with zero proceeds). `date` is an ISO\n"
            "date (YYYY-MM-DD); defaults to today."),
    },
    "Fraud": {
        "": (
            "Fraud operations: signal-based risk assessments, manual review, and\n"
            "configurable rules. Enums cross as snake_case strings, timestamps as\n"
            "RFC3339 strings."),
        "create_assessment": "Create a fraud assessment for an order from a list of `FraudSignalInput`.",
        "create_rule": "Create a fraud rule.",
        "delete_rule": "Delete a fraud rule.",
        "get_active_rules": "All currently enabled fraud rules.",
        "get_assessment": "Get the fraud assessment for an order, if one exists.",
        "get_rule": "Get a fraud rule by ID.",
        "is_supported": "Whether the fraud backend is available on this engine build.",
        "list_assessments": "List fraud assessments, optionally filtered.",
        "list_rules": "List fraud rules, optionally filtered.",
        "review_assessment": "Record a manual review decision on an assessment.",
        "update_rule": "Update a fraud rule. Only the provided fields change.",
    },
    "FraudAssessment": {
        "": "A fraud risk assessment for an order.",
        "created_at": "RFC3339 timestamp",
        "decision": "accept, review, reject",
        "needs_review": "True when the decision is review and no reviewer has acted yet",
        "risk_score": "Overall risk score (0.0 = safe, 1.0 = high risk)",
        "updated_at": "RFC3339 timestamp",
    },
    "FraudRule": {
        "": "A configurable fraud detection rule.",
        "action": "accept, review, reject",
        "created_at": "RFC3339 timestamp",
        "signal_type": "Snake-case signal type",
        "threshold": "Score threshold that triggers the rule (0.0 - 1.0)",
        "updated_at": "RFC3339 timestamp",
    },
    "FraudSignal": {
        "": "A single fraud signal recorded against an order.",
        "detected_at": "RFC3339 timestamp",
        "score": "Confidence score (0.0 - 1.0)",
        "signal_type": "Snake-case signal type",
    },
    "FraudSignalInput": {
        "": (
            "FraudSignalInput(signal_type, score, details)\n"
            "--\n"
            "\n"
            "One fraud signal to submit with an assessment.\n"
            "\n"
            "`signal_type` is a snake_case string: velocity_spike, address_mismatch,\n"
            "high_value_first_order, geo_ip_anomaly, bin_country_mismatch,\n"
            "device_fingerprint, proxy_vpn, disposable_email, payment_retries,\n"
            "unusual_time. `score` is a confidence in the range 0.0 - 1.0."),
    },
    "FulfillmentApi": {
        "": None,
        "complete_pick": None,
        "create_wave": None,
        "get_wave": None,
        "list_picks": None,
        "list_waves": None,
        "release_wave": None,
    },
    "FulfillmentMetrics": {
        "": "Order fulfillment metrics.",
    },
    "GeneralLedgerApi": {
        "": None,
        "close_month": (
            "Close the month: post scheduled depreciation, recognize revenue\n"
            "through period end, revalue foreign-currency balances, then run the\n"
            "period close (closing entries + close period).\n"
            "\n"
            "Pass `dry_run=True` to compute per-step counts and amounts without\n"
            "writing anything."),
        "create_account": None,
        "create_period": "Create an accounting period. Dates are ISO strings (YYYY-MM-DD).",
        "get_journal_entry": None,
        "get_trial_balance": None,
        "initialize_chart_of_accounts": "Initialize the standard chart of accounts.",
        "list_accounts": None,
        "open_period": "Open a period (transition from future to open).",
        "post_journal_entry": None,
        "revalue": FirstLine("Revalue foreign-currency account balances at the as-of exchange rate."),
    },
    "GiftCard": {
        "": None,
        "current_balance": "Exact decimal string",
        "initial_balance": "Exact decimal string",
    },
    "GiftCardTransaction": {
        "": None,
        "amount": "Exact decimal string",
        "balance_after": "Exact decimal string",
    },
    "GiftCards": {
        "": None,
        "charge": "Charge (debit) an amount from a gift card. `amount` is a decimal string.",
        "create": (
            "Create a gift card. `initial_balance` and money amounts are exact\n"
            "decimal strings (e.g. \"50.00\"). `expires_at` is an RFC 3339 timestamp."),
        "disable": "Disable a gift card so it can no longer be used.",
        "get": "Get a gift card by ID.",
        "get_by_code": "Get a gift card by its redemption code.",
        "get_transactions": "Get the transaction history for a gift card.",
        "is_supported": "Whether the gift-cards backend is available on this engine build.",
        "list": "List gift cards, optionally filtered by status and/or code.",
        "refund": "Refund (credit) an amount to a gift card. `amount` is a decimal string.",
        "update": "Update a gift card's status and/or recipient email.",
    },
    "GlAccount": {
        "": None,
    },
    "GlPeriod": {
        "": "An accounting period.",
        "end_date": "ISO date (YYYY-MM-DD)",
        "start_date": "ISO date (YYYY-MM-DD)",
        "status": "One of `future`, `open`, `closed`, `locked`",
    },
    "InboundShipment": {
        "": "Goods in transit from a supplier to a warehouse.",
        "expected_at": "RFC 3339 timestamp",
        "received_at": "RFC 3339 timestamp",
        "status": "pending, in_transit, arrived, partially_received, received, cancelled",
    },
    "InboundShipmentItem": {
        "": (
            "A single expected line on an inbound shipment. Quantities are exact\n"
            "decimal strings."),
        "quantity_expected": "Exact decimal string",
        "quantity_received": "Exact decimal string",
    },
    "InboundShipmentItemInput": {
        "": (
            "InboundShipmentItemInput(product_id, sku, quantity_expected)\n"
            "--\n"
            "\n"
            "A line on a create-inbound-shipment request. Quantities are exact decimal\n"
            "strings."),
        "quantity_expected": "Exact decimal string",
    },
    "InboundShipments": {
        "": (
            "Inbound shipment (ASN) operations. Quantities are exact decimal strings,\n"
            "timestamps RFC 3339 strings, enums snake_case strings."),
        "cancel": "Cancel an inbound shipment.",
        "create": "Create an inbound shipment (advance ship notice).",
        "get": "Get an inbound shipment by ID.",
        "is_supported": (
            "Whether the inbound-shipments backend is available on this engine\n"
            "build."),
        "list": "List inbound shipments matching the filter.",
        "mark_arrived": "Mark a shipment as arrived.",
        "mark_in_transit": "Mark a shipment as in transit.",
        "receive_line": "Receive a quantity (exact decimal string) against a single line.",
    },
    "IngestLineItemInput": {
        "": (
            "IngestLineItemInput(external_sku, quantity, product_id=None)\n"
            "--\n"
            "\n"
            "Input for one ingested order line."),
        "external_sku": "SKU as received from the external channel.",
        "product_id": "Optional pre-resolved product mapping (UUID).",
        "quantity": "Exact decimal string",
    },
    "Inspection": {
        "": None,
    },
    "IntegrationFieldMapping": {
        "": "A field-path mapping for an integration account.",
        "created_at": "RFC3339 timestamp",
        "transform": "Snake-case transform: none, uppercase, lowercase, trim",
        "updated_at": "RFC3339 timestamp",
    },
    "IntegrationFieldMappings": {
        "": (
            "Integration field-mapping operations. Enums cross as snake_case strings,\n"
            "timestamps as RFC3339 strings."),
        "bulk_create": "Bulk create field mappings; returns the number of rows affected.",
        "bulk_delete": "Bulk delete field mappings by ID; returns the number of rows affected.",
        "create": (
            "Create a field mapping.\n"
            "\n"
            "`transform` is one of none, uppercase, lowercase, trim (defaults to none)."),
        "delete": "Delete a field mapping.",
        "distinct_groups": "Distinct mapping groups for an integration account.",
        "get": "Get a field mapping by ID.",
        "is_supported": "Whether the integration field-mappings backend is available on this engine build.",
        "list": "List field mappings matching the filter.",
        "update": "Update a field mapping (partial).",
    },
    "IntegrationMapping": {
        "": "A single external -> internal value mapping for an integration.",
        "created_at": "RFC3339 timestamp",
        "updated_at": "RFC3339 timestamp",
    },
    "IntegrationMappings": {
        "": (
            "Integration mapping operations: translate external system values into\n"
            "canonical internal values for a given integration and mapping group."),
        "bulk_upsert": "Bulk upsert mappings; returns the number of rows affected as a string.",
        "create": "Create an integration mapping.",
        "delete": "Delete an integration mapping.",
        "get": "Get an integration mapping by ID.",
        "is_supported": "Whether the integration-mappings backend is available on this engine build.",
        "list": "List integration mappings matching the filter.",
        "resolve": "Resolve the internal value for an external value.",
        "update": "Update an integration mapping (partial).",
    },
    "Inventory": {
        "": "Inventory management operations.",
        "adjust": (
            "Adjust inventory quantity.\n"
            "\n"
            "Args:\n"
            "    sku: Stock keeping unit\n"
            "    quantity: Quantity to add (positive) or remove (negative)\n"
            "    reason: Reason for adjustment"),
        "confirm_reservation": (
            "Confirm a reservation (its stock stays allocated; on hand is unchanged).\n"
            "\n"
            "Args:\n"
            "    reservation_id: Reservation UUID"),
        "create_item": (
            "Create a new inventory item.\n"
            "\n"
            "Args:\n"
            "    sku: Stock keeping unit\n"
            "    name: Item name\n"
            "    description: Item description (optional)\n"
            "    initial_quantity: Starting quantity (optional, default 0)\n"
            "    reorder_point: Reorder alert threshold (optional)\n"
            "\n"
            "Returns:\n"
            "    InventoryItem: The created item"),
        "get_stock": (
            "Get stock level for a SKU.\n"
            "\n"
            "Args:\n"
            "    sku: Stock keeping unit\n"
            "\n"
            "Returns:\n"
            "    StockLevel or None if not found"),
        "release_reservation": (
            "Release a reservation (returns to available).\n"
            "\n"
            "Args:\n"
            "    reservation_id: Reservation UUID"),
        "reserve": (
            "Reserve inventory for an order.\n"
            "\n"
            "Args:\n"
            "    sku: Stock keeping unit\n"
            "    quantity: Quantity to reserve\n"
            "    reference_type: Type of reference (e.g., \"order\")\n"
            "    reference_id: Reference identifier\n"
            "    expires_in_seconds: Reservation expiry time (optional)\n"
            "\n"
            "Returns:\n"
            "    Reservation: The created reservation"),
    },
    "InventoryHealth": {
        "": "Inventory health summary.",
    },
    "InventoryItem": {
        "": "Inventory item data.",
    },
    "InventoryMovement": {
        "": "Inventory movement summary.",
    },
    "InventoryValuation": {
        "": None,
    },
    "Invoice": {
        "": "Invoice data.",
        "balance_due": None,
    },
    "Invoices": {
        "": "Invoice management operations.",
        "count": "Count invoices.",
        "create": "Create a new invoice.",
        "get": "Get an invoice by ID.",
        "get_overdue": "Get overdue invoices.",
        "list": "List all invoices.",
        "record_payment": "Record a payment against an invoice.",
        "send": "Send an invoice.",
        "void": "Void an invoice.",
    },
    "ItemCost": {
        "": None,
    },
    "JournalEntry": {
        "": None,
    },
    "Lot": {
        "": None,
    },
    "LotsApi": {
        "": None,
    },
    "LowStockItem": {
        "": "Low stock item.",
    },
    "Loyalty": {
        "": None,
        "adjust_points": "Adjust an account's points. `transaction_type` is e.g. \"earn\", \"redeem\".",
        "create_program": "Create a loyalty program. `tiers` is a list of LoyaltyTierInput.",
        "create_reward": "Create a reward. `value` is an exact decimal string (optional).",
        "delete_reward": None,
        "enroll": "Enroll a customer in a loyalty program.",
        "get_account_by_customer": None,
        "get_program": None,
        "get_transactions": None,
        "is_supported": "Whether the loyalty backend is available on this engine build.",
        "list_accounts": None,
        "list_rewards": None,
    },
    "LoyaltyAccount": {
        "": None,
    },
    "LoyaltyProgram": {
        "": None,
    },
    "LoyaltyTier": {
        "": None,
    },
    "LoyaltyTierInput": {
        "": (
            "LoyaltyTierInput(name, min_points=0, multiplier=1.0, perks=...)\n"
            "--\n"
            "\n"),
    },
    "LoyaltyTransaction": {
        "": None,
    },
    "NewIntegrationFieldMapping": {
        "": (
            "NewIntegrationFieldMapping(integration_account, mapping_group, source_field, destination_field, template=None, transform=None, fallback=None)\n"
            "--\n"
            "\n"
            "A field mapping to create, used for bulk creation."),
        "transform": "Snake-case transform: none, uppercase, lowercase, trim",
    },
    "NonConformance": {
        "": None,
    },
    "Order": {
        "": "Order data returned from operations.",
        "item_count": "Get the number of items in the order.",
    },
    "OrderItem": {
        "": "Order line item.",
    },
    "OrderStatusBreakdown": {
        "": "Order status breakdown.",
    },
    "Orders": {
        "": "Order management operations.",
        "cancel": (
            "Cancel an order.\n"
            "\n"
            "Args:\n"
            "    id: Order UUID\n"
            "\n"
            "Returns:\n"
            "    Order: The cancelled order"),
        "count": (
            "Count orders.\n"
            "\n"
            "Returns:\n"
            "    int: Number of orders"),
        "create": (
            "Create a new order.\n"
            "\n"
            "Args:\n"
            "    customer_id: Customer UUID\n"
            "    items: List of CreateOrderItemInput\n"
            "    currency: Currency code (default \"USD\")\n"
            "    notes: Order notes (optional)\n"
            "\n"
            "Returns:\n"
            "    Order: The created order"),
        "get": (
            "Get an order by ID.\n"
            "\n"
            "Args:\n"
            "    id: Order UUID\n"
            "\n"
            "Returns:\n"
            "    Order or None if not found"),
        "list": (
            "List all orders.\n"
            "\n"
            "Returns:\n"
            "    List[Order]: All orders"),
        "ship": (
            "Ship an order.\n"
            "\n"
            "Args:\n"
            "    id: Order UUID\n"
            "    tracking_number: Tracking number (optional)\n"
            "\n"
            "Returns:\n"
            "    Order: The shipped order"),
        "update_status": (
            "Update order status.\n"
            "\n"
            "Args:\n"
            "    id: Order UUID\n"
            "    status: New status (pending, confirmed, processing, shipped, delivered, cancelled, refunded)\n"
            "\n"
            "Returns:\n"
            "    Order: The updated order"),
    },
    "PairStationResult": {
        "": "Result of pairing a station: the station plus its one-time bearer token.",
        "token": "One-time pairing token; shown only at pairing time.",
    },
    "Payment": {
        "": "Payment data returned from operations.",
    },
    "PaymentObligation": {
        "": (
            "A scheduled amount owed to a supplier. Money values are exact decimal\n"
            "strings; dates are ISO strings (YYYY-MM-DD)."),
        "amount": "Exact decimal string",
        "amount_paid": "Exact decimal string",
        "due_date": "ISO date (YYYY-MM-DD)",
        "outstanding": "Exact decimal string: amount - amount_paid (never negative)",
        "status": "pending, scheduled, partially_paid, paid, cancelled",
    },
    "PaymentObligationDashboard": {
        "": (
            "Aggregate summary across payment obligations. Counts are integers, money\n"
            "values are exact decimal strings."),
        "overdue_amount": "Exact decimal string",
        "total_outstanding": "Exact decimal string",
    },
    "PaymentObligations": {
        "": (
            "Payment obligation operations. Money is exchanged as exact decimal strings,\n"
            "dates as ISO strings (YYYY-MM-DD), enums as snake_case strings."),
        "create": "Create a payment obligation.",
        "dashboard": "Aggregate dashboard summary as of the given date (YYYY-MM-DD).",
        "get": "Get a payment obligation by ID.",
        "is_supported": "Whether the payment-obligations backend is available on this engine build.",
        "link_bill": "Link an AP bill to an obligation.",
        "list": "List payment obligations matching the filter.",
        "record_payment": "Record a payment against an obligation.",
        "set_status": "Set the obligation status (e.g. `scheduled`, `cancelled`).",
    },
    "Payments": {
        "": "Payment processing operations.",
        "complete": "Mark payment as completed.",
        "count": "Count payments.",
        "create": FirstLine("Create a new payment."),
        "create_refund": "Create a refund for a payment.",
        "get": "Get a payment by ID.",
        "list": "List all payments.",
        "mark_failed": "Mark payment as failed.",
    },
    "PerformanceObligation": {
        "": "A performance obligation. Money values are exact decimal strings.",
        "allocated_amount": "Exact decimal string",
        "deferred_amount": "Exact decimal string: allocated_amount - recognized_amount",
        "recognition_end": "ISO date (YYYY-MM-DD); set for ratable_over_time",
        "recognition_method": "point_in_time, ratable_over_time, milestone",
        "recognition_start": "ISO date (YYYY-MM-DD); set for ratable_over_time",
        "recognized_amount": "Exact decimal string",
        "standalone_selling_price": "Exact decimal string",
    },
    "PerformanceObligationInput": {
        "": (
            "PerformanceObligationInput(description, allocated_amount, recognition_method, standalone_selling_price=None, recognition_start=None, recognition_end=None)\n"
            "--\n"
            "\n"
            "Input for a performance obligation under a revenue contract."),
        "allocated_amount": "Exact decimal string; obligations must sum to the transaction price",
        "recognition_end": "ISO date (YYYY-MM-DD); required for ratable_over_time",
        "recognition_method": "point_in_time, ratable_over_time, milestone",
        "recognition_start": "ISO date (YYYY-MM-DD); required for ratable_over_time",
        "standalone_selling_price": "Exact decimal string",
    },
    "PickTask": {
        "": None,
    },
    "Prepayment": {
        "": "Cash paid to a supplier in advance. Money values are exact decimal strings.",
        "amount": "Exact decimal string",
        "remaining": "Exact decimal string",
        "status": "open, applied, refunded, cancelled",
    },
    "PrepaymentApplication": {
        "": "An application of a prepayment against a bill or payment obligation.",
        "amount": "Exact decimal string",
        "target_type": "bill or payment_obligation",
    },
    "Prepayments": {
        "": (
            "Prepayment operations. Money is exchanged as exact decimal strings,\n"
            "enums as snake_case strings."),
        "apply": (
            "Apply a prepayment against a bill or payment obligation.\n"
            "`target_type` is bill or payment_obligation."),
        "create": "Create a prepayment.",
        "get": "Get a prepayment by ID.",
        "is_supported": "Whether the prepayments backend is available on this engine build.",
        "list": "List prepayments matching the filter.",
        "list_applications": "List applications for a prepayment.",
        "refund": "Refund the remaining balance, closing the prepayment.",
        "reverse_application": "Reverse a previously-recorded application.",
    },
    "PriceLevel": {
        "": "A named B2B pricing tier.",
        "adjustment_type": "none, percentage_discount, percentage_markup",
        "adjustment_value": "Percentage as exact decimal string",
    },
    "PriceLevelEntry": {
        "": "An explicit fixed price for a product within a price level.",
        "price": "Exact decimal string",
    },
    "PriceLevels": {
        "": (
            "Price level operations. Money is exchanged as exact decimal strings,\n"
            "enums as snake_case strings."),
        "create": (
            "Create a price level. `adjustment_type` is none, percentage_discount,\n"
            "or percentage_markup; `adjustment_value` is a percentage as an exact\n"
            "decimal string (e.g. \"10\" for 10%)."),
        "delete": "Delete a price level and its entries.",
        "delete_entry": "Remove a per-product entry.",
        "get": "Get a price level by ID.",
        "is_supported": "Whether the price-levels backend is available on this engine build.",
        "list": "List price levels matching the filter.",
        "list_entries": "List per-product entries for a level.",
        "set_entry": "Upsert a per-product fixed price entry (exact decimal string).",
        "update": "Update a price level (partial).",
    },
    "PriceSchedule": {
        "": "A time-bounded set of product price overrides.",
        "ends_at": "RFC 3339 timestamp",
        "starts_at": "RFC 3339 timestamp",
    },
    "PriceScheduleEntry": {
        "": "A per-product fixed price within a schedule.",
        "price": "Exact decimal string",
    },
    "PriceSchedules": {
        "": (
            "Price schedule operations. Money is exchanged as exact decimal strings,\n"
            "timestamps as RFC 3339 strings."),
        "create": "Create a price schedule.",
        "delete": "Delete a price schedule and its entries.",
        "delete_entry": "Remove a per-product entry.",
        "get": "Get a price schedule by ID.",
        "is_supported": "Whether the price-schedules backend is available on this engine build.",
        "list": "List price schedules matching the filter.",
        "list_entries": "List per-product entries for a schedule.",
        "resolve_price": (
            "Resolve the effective scheduled price for a product at an instant\n"
            "(`at` is an RFC 3339 timestamp; defaults to now). Returns an exact\n"
            "decimal string, or None when no schedule applies."),
        "set_entry": "Upsert a per-product scheduled price (exact decimal string).",
        "update": "Update a price schedule (partial).",
    },
    "PrintJob": {
        "": "A print job queued to a station.",
        "payload_kind": "zpl or pdf",
        "status": "queued, picked_up, printed, failed",
    },
    "PrintStation": {
        "": "A paired print station. Timestamps are RFC3339 strings.",
    },
    "PrintStations": {
        "": (
            "Print station operations (paired agents + print job queue).\n"
            "IDs are UUID strings, timestamps RFC3339, enums snake_case strings."),
        "complete_job": "Mark a job printed (success) or failed.",
        "enqueue_job": "Enqueue a print job to a station. `payload_kind` is zpl (default) or pdf.",
        "get_station": "Get a station by ID.",
        "is_supported": "Whether the print-stations backend is available on this engine build.",
        "list_jobs": "List jobs for a station. `status` is queued, picked_up, printed or failed.",
        "list_stations": "List paired stations.",
        "next_job": "Pick up the next queued job for a station.",
        "pair": "Pair a new station, returning the station and its one-time token.",
        "revoke_station": "Revoke a station's pairing token.",
    },
    "Product": {
        "": "Product data returned from operations.",
    },
    "ProductPerformance": {
        "": "Product performance with period comparison.",
    },
    "ProductSearchResult": {
        "": "Product search result with similarity score.",
    },
    "ProductVariant": {
        "": "Product variant data.",
    },
    "ProductionBatch": {
        "": "A batch grouping multiple work orders for coordinated production.",
        "scheduled_end": "RFC 3339 timestamp",
        "scheduled_start": "RFC 3339 timestamp",
        "status": "planned, in_progress, completed, cancelled",
    },
    "ProductionBatches": {
        "": (
            "Production batch operations. Timestamps are RFC 3339 strings, enums\n"
            "snake_case strings."),
        "add_work_orders": "Link work orders to a batch.",
        "create": "Create a production batch.",
        "delete": "Delete a production batch.",
        "get": "Get a production batch by ID.",
        "is_supported": (
            "Whether the production-batches backend is available on this engine\n"
            "build."),
        "list": "List production batches matching the filter.",
        "remove_work_order": "Remove a work order from a batch.",
        "update": (
            "Update a production batch (partial). `status` is planned, in_progress,\n"
            "completed, or cancelled."),
    },
    "Products": {
        "": "Product catalog operations.",
        "count": (
            "Count products.\n"
            "\n"
            "Returns:\n"
            "    int: Number of products"),
        "create": (
            "Create a new product.\n"
            "\n"
            "Args:\n"
            "    name: Product name\n"
            "    description: Product description (optional)\n"
            "    variants: List of CreateProductVariantInput (optional)\n"
            "\n"
            "Returns:\n"
            "    Product: The created product"),
        "get": (
            "Get a product by ID.\n"
            "\n"
            "Args:\n"
            "    id: Product UUID\n"
            "\n"
            "Returns:\n"
            "    Product or None if not found"),
        "get_variant_by_sku": (
            "Get a product variant by SKU.\n"
            "\n"
            "Args:\n"
            "    sku: Product variant SKU\n"
            "\n"
            "Returns:\n"
            "    ProductVariant or None if not found"),
        "list": (
            "List all products.\n"
            "\n"
            "Returns:\n"
            "    List[Product]: All products"),
    },
    "Promotion": {
        "": "Promotion output",
    },
    "PromotionUsage": {
        "": "Promotion usage record",
    },
    "PromotionsApi": {
        "": "Promotions API for managing discounts and coupon codes",
        "activate": "Activate a promotion.",
        "apply": "Apply promotions to a subtotal (returns the discounts; changes no cart or order).",
        "create": "Create a new promotion.",
        "create_coupon": "Create a coupon code for a promotion.",
        "deactivate": "Deactivate (pause) a promotion.",
        "delete": "Delete a promotion.",
        "get": "Get a promotion by ID.",
        "get_active": "Get all active promotions.",
        "get_by_code": "Get a promotion by its internal code.",
        "get_coupon": "Get a coupon by ID.",
        "get_coupon_by_code": "Get a coupon by its code.",
        "list": "List promotions with optional filtering.",
        "list_coupons": "List coupons with optional filtering.",
        "record_usage": "Record promotion usage (after order completion).",
        "validate_coupon": "Validate a coupon code.",
    },
    "PurchaseOrder": {
        "": "Purchase order data.",
    },
    "PurchaseOrders": {
        "": "Purchase order management operations.",
        "approve": "Approve a purchase order.",
        "cancel": "Cancel a purchase order.",
        "count": "Count purchase orders.",
        "create": "Create a new purchase order.",
        "create_supplier": "Create a new supplier.",
        "get": "Get a purchase order by ID.",
        "get_supplier": "Get a supplier by ID.",
        "list": "List purchase orders with optional filtering and pagination.",
        "list_suppliers": "List all suppliers.",
        "send": "Send PO to supplier.",
        "submit": "Submit PO for approval.",
    },
    "Purgatory": {
        "": (
            "Purgatory (order ingestion staging) operations. Quantities are exchanged as\n"
            "exact decimal strings, metadata as JSON strings, timestamps as RFC3339."),
        "delete": "Delete a purgatory order.",
        "get": "Get a purgatory order by ID.",
        "ingest": "Ingest an external order into purgatory.",
        "is_supported": "Whether the purgatory backend is available on this engine build.",
        "list": "List purgatory orders.",
        "map_line": "Map a staged line to a product and/or toggle its flags.",
        "post": "Post the order out of purgatory.",
    },
    "PurgatoryLineItem": {
        "": "A single ingested order line awaiting resolution.",
        "is_resolved": "True when mapped to a product, ignored, or non-physical.",
        "quantity": "Exact decimal string",
    },
    "PurgatoryOrder": {
        "": "An ingested-but-not-yet-posted order in the staging area.",
        "is_ready_to_post": "True when every line is resolved, so the order can be posted.",
        "metadata": "JSON string",
        "unresolved_count": "Count of unresolved lines, as a string.",
    },
    "QualityApi": {
        "": None,
        "complete_inspection": None,
        "create_hold": None,
        "create_inspection": None,
        "create_ncr": None,
        "get_inspection": None,
        "list_inspections": "List inspections with optional filtering and pagination.",
        "list_ncrs": "List non-conformance reports with optional filtering and pagination.",
        "release_hold": None,
    },
    "QualityHold": {
        "": None,
    },
    "Receipt": {
        "": None,
    },
    "ReceiptLine": {
        "": None,
    },
    "ReceivingApi": {
        "": None,
        "create_receipt": None,
        "get_receipt_items": None,
    },
    "RecordCycleCountLineInput": {
        "": (
            "RecordCycleCountLineInput(sku, counted_quantity, lot_id=None)\n"
            "--\n"
            "\n"
            "Input for recording a physical count against a line."),
        "counted_quantity": "Exact decimal string",
    },
    "Refund": {
        "": "Refund data returned from operations.",
    },
    "Reservation": {
        "": "Inventory reservation.",
    },
    "Return": {
        "": "Return request data.",
    },
    "ReturnMetrics": {
        "": "Return metrics.",
    },
    "Returns": {
        "": "Return processing operations.",
        "approve": (
            "Approve a return request.\n"
            "\n"
            "Args:\n"
            "    id: Return UUID\n"
            "\n"
            "Returns:\n"
            "    Return: The approved return"),
        "count": (
            "Count returns.\n"
            "\n"
            "Returns:\n"
            "    int: Number of returns"),
        "create": (
            "Create a new return request.\n"
            "\n"
            "Args:\n"
            "    order_id: Order UUID\n"
            "    reason: Return reason (defective, not_as_described, wrong_item, etc.)\n"
            "    items: List of CreateReturnItemInput\n"
            "    reason_details: Additional details (optional)\n"
            "\n"
            "Returns:\n"
            "    Return: The created return"),
        "get": (
            "Get a return by ID.\n"
            "\n"
            "Args:\n"
            "    id: Return UUID\n"
            "\n"
            "Returns:\n"
            "    Return or None if not found"),
        "list": (
            "List all returns.\n"
            "\n"
            "Returns:\n"
            "    List[Return]: All returns"),
        "reject": (
            "Reject a return request.\n"
            "\n"
            "Args:\n"
            "    id: Return UUID\n"
            "    reason: Rejection reason\n"
            "\n"
            "Returns:\n"
            "    Return: The rejected return"),
    },
    "RevaluationLine": {
        "": "One revalued account line. Money values are exact decimal strings.",
        "adjustment": "Exact decimal string",
        "carrying_value": "Exact decimal string",
        "foreign_balance": "Exact decimal string",
        "normal_balance": "Side that increases this account: debit or credit",
        "rate": "Exact decimal string",
        "revalued_value": "Exact decimal string",
        "unrealized_gain_loss": "Exact decimal string",
    },
    "RevaluationResult": {
        "": "Result of an FX revaluation run.",
        "as_of_date": "ISO date (YYYY-MM-DD)",
        "journal_entry": "Balanced adjusting entry; None when no adjustment was required.",
        "total_unrealized_gain_loss": "Exact decimal string",
    },
    "RevenueByPeriod": {
        "": "Revenue metrics grouped by time period.",
    },
    "RevenueContract": {
        "": "A revenue contract (ASC 606). Money values are exact decimal strings.",
        "deferred_balance": "Exact decimal string: transaction_price - total_recognized",
        "effective_date": "ISO date (YYYY-MM-DD)",
        "status": "draft, active, completed, cancelled",
        "total_recognized": "Exact decimal string: total recognized across obligations",
        "transaction_price": "Exact decimal string",
    },
    "RevenueForecast": {
        "": "Revenue forecast.",
    },
    "RevenueRecognition": {
        "": (
            "Revenue recognition (ASC 606) operations. Money is exchanged as exact\n"
            "decimal strings; dates as ISO strings; enums as snake_case strings."),
        "create_contract": "Create a revenue contract with its performance obligations.",
        "generate_schedule": "Generate and persist the recognition schedule for an obligation.",
        "get_contract": "Get a revenue contract (with obligations) by ID.",
        "get_schedule": "Get the persisted recognition schedule for an obligation, if generated.",
        "is_supported": "Whether the revenue-recognition backend is available on this engine build.",
        "list_contracts": "List revenue contracts matching the filter.",
        "list_obligations": "List the performance obligations under a contract.",
        "recognize": (
            "Recognize deferred entries with a period start on or before `through`\n"
            "(ISO date, YYYY-MM-DD)."),
        "update_contract": "Update a revenue contract (status transitions are guarded).",
    },
    "RevenueSchedule": {
        "": "A revenue recognition schedule for an obligation.",
        "deferred_total": "Exact decimal string: sum of deferred entries",
        "method": "point_in_time, ratable_over_time, milestone",
        "recognition_end": "ISO date (YYYY-MM-DD); set for ratable_over_time",
        "recognition_start": "ISO date (YYYY-MM-DD); set for ratable_over_time",
        "recognized_total": "Exact decimal string: sum of recognized entries",
        "total_amount": "Exact decimal string",
    },
    "RevenueScheduleEntry": {
        "": "One entry in a revenue recognition schedule.",
        "amount": "Exact decimal string",
        "period_start": "ISO date (YYYY-MM-DD): first day of the entry's month",
        "status": "deferred or recognized",
    },
    "Review": {
        "": None,
    },
    "ReviewSummary": {
        "": None,
        "rating_distribution": "Counts for 1..5 stars (index 0 = 1 star)",
    },
    "Reviews": {
        "": None,
        "create": "Create a product review. `rating` is a star rating 1–5.",
        "delete": "Delete a review.",
        "get": "Get a review by ID.",
        "get_summary": "Aggregate rating summary for a product (average, total, star distribution).",
        "is_supported": "Whether the reviews backend is available on this engine build.",
        "list": "List reviews, optionally filtered.",
        "mark_helpful": "Increment the helpful counter on a review.",
        "mark_reported": "Increment the reported counter on a review.",
        "update": (
            "Update a review's rating, title, body, and/or moderation status\n"
            "(pending, approved, rejected, flagged)."),
    },
    "Reward": {
        "": None,
        "value": "Exact decimal string, if set",
    },
    "SalesSummary": {
        "": "Sales summary metrics.",
    },
    "SearchConfig": {
        "": "A search configuration. Timestamps are RFC3339 strings.",
    },
    "SearchConfigs": {
        "": (
            "Search configuration operations. Enums cross as snake_case strings and\n"
            "timestamps as RFC3339 strings."),
        "create": "Create a search configuration.",
        "delete": "Delete a search configuration.",
        "get": "Get a search configuration by ID.",
        "get_active": "The currently active search configuration, if any.",
        "is_supported": "Whether the search-configuration backend is available on this engine build.",
        "list": "List search configurations matching the filter.",
        "set_active": "Make a configuration active, deactivating the current one.",
        "update": "Update a search configuration.",
    },
    "SearchField": {
        "": "A searchable field on a search configuration.",
        "tokenizer": "standard, ngram, edge, keyword",
    },
    "SearchFieldInput": {
        "": (
            "SearchFieldInput(field_name, weight, tokenizer=None, enabled=None)\n"
            "--\n"
            "\n"
            "A searchable field passed to create/update."),
        "tokenizer": "One of: standard, ngram, edge, keyword",
    },
    "Segment": {
        "": None,
    },
    "SegmentMembership": {
        "": None,
    },
    "SegmentRule": {
        "": None,
    },
    "SegmentRuleInput": {
        "": (
            "SegmentRuleInput(field, operator, value)\n"
            "--\n"
            "\n"
            "A segment rule (field/operator/value) passed to create/update."),
        "operator": (
            "One of: eq, neq, gt, gte, lt, lte, contains, in, between, starts_with,\n"
            "ends_with"),
    },
    "Segments": {
        "": None,
        "add_member": "Add a customer to a (static) segment, returning the membership record.",
        "create": (
            "Create a customer segment. `segment_type` is \"static\" (default) or\n"
            "\"dynamic\"; `rules` is a list of `SegmentRuleInput`."),
        "delete": "Delete a segment.",
        "get": "Get a segment by ID.",
        "is_member": "Whether a customer is a member of a segment.",
        "is_supported": "Whether the segments backend is available on this engine build.",
        "list": "List segments, optionally filtered by type or name.",
        "list_members": "List a segment's members.",
        "remove_member": "Remove a customer from a segment.",
        "update": "Update a segment's name, description, and/or rules.",
    },
    "SerialNumber": {
        "": None,
    },
    "SerialsApi": {
        "": None,
        "change_status": None,
        "create": None,
        "get_by_serial": None,
        "list": None,
    },
    "SetExchangeRateInput": {
        "": (
            "SetExchangeRateInput(base_currency, quote_currency, rate, source=None)\n"
            "--\n"
            "\n"
            "Input for setting an exchange rate."),
    },
    "Shipment": {
        "": "Shipment data returned from operations.",
    },
    "Shipments": {
        "": "Shipment management operations.",
        "cancel": "Cancel a shipment.",
        "count": "Count shipments.",
        "create": "Create a new shipment.",
        "get": "Get a shipment by ID.",
        "list": "List all shipments.",
        "mark_delivered": "Mark shipment as delivered.",
        "ship": "Ship a shipment with optional tracking number.",
    },
    "ShippingCondition": {
        "": (
            "ShippingCondition(rate, min_weight=None, max_weight=None, min_price=None, max_price=None)\n"
            "--\n"
            "\n"
            "A conditional rate tier on a zone shipping method. Money and weight values\n"
            "are exact decimal strings."),
        "max_price": "Exact decimal string",
        "max_weight": "Exact decimal string",
        "min_price": "Exact decimal string",
        "min_weight": "Exact decimal string",
        "rate": "Exact decimal string",
    },
    "ShippingRate": {
        "": "Shipping rate option.",
    },
    "ShippingZone": {
        "": "A geographic shipping zone.",
        "created_at": "RFC 3339 timestamp",
        "updated_at": "RFC 3339 timestamp",
    },
    "ShippingZones": {
        "": "Shipping zone and zone-method operations.",
        "calculate_rates": "Calculate available shipping rates for a destination.",
        "create": "Create a shipping zone.",
        "create_method": (
            "Create a shipping method within a zone.\n"
            "\n"
            "`method_type` is one of flat, weight_based, price_based, calculated, free."),
        "delete": "Delete a shipping zone.",
        "delete_method": "Delete a shipping method.",
        "find_matching_zones": "Find zones whose geographic criteria match a destination.",
        "get": "Get a shipping zone by ID.",
        "get_method": "Get a shipping method by ID.",
        "is_supported": "Whether the shipping-zones backend is available on this engine build.",
        "list": "List shipping zones matching the filter.",
        "list_methods": "List shipping methods matching the filter.",
        "update": "Update a shipping zone.",
    },
    "StockLevel": {
        "": "Stock level information.",
    },
    "StockSnapshot": {
        "": (
            "A point-in-time inventory snapshot. Quantities are exact decimal strings,\n"
            "timestamps RFC3339."),
        "total_skus": "Number of distinct SKUs captured",
        "total_units": "Exact decimal string",
    },
    "StockSnapshotLine": {
        "": (
            "A single per-SKU line within a stock snapshot. Quantities are exact decimal\n"
            "strings."),
        "quantity_available": "Exact decimal string",
        "quantity_on_hand": "Exact decimal string",
    },
    "StockSnapshots": {
        "": "Stock snapshot operations.",
        "capture": "Capture a new snapshot; totals are computed from the supplied lines.",
        "delete": "Delete a snapshot.",
        "get": "Get a snapshot by ID.",
        "is_supported": "Whether the stock-snapshots backend is available on this engine build.",
        "latest": "Most recent snapshot, if any.",
        "list": "List snapshots, newest first.",
    },
    "StoreCredit": {
        "": None,
        "current_balance": "Exact decimal string",
        "original_balance": "Exact decimal string",
    },
    "StoreCreditTransaction": {
        "": None,
        "amount": "Exact decimal string (positive = credit, negative = debit)",
        "balance_after": "Exact decimal string",
    },
    "StoreCredits": {
        "": None,
        "adjust": (
            "Adjust a store credit balance. `amount` is a signed decimal string\n"
            "(\"10.00\" adds, \"-10.00\" subtracts). The balance may not go below zero."),
        "apply": (
            "Apply (redeem) an amount from a store credit, returning the ledger\n"
            "transaction. `amount` is a decimal string."),
        "create": (
            "Issue a store credit to a customer. `amount` is an exact decimal string\n"
            "(e.g. \"25.00\"). `reason` is one of return, loyalty, compensation,\n"
            "promotion, manual, gift_card (defaults to \"return\"). `expires_at` is an\n"
            "RFC 3339 timestamp."),
        "get": "Get a store credit by ID.",
        "get_transactions": "Get the transaction history for a store credit.",
        "is_supported": "Whether the store-credits backend is available on this engine build.",
        "list": "List store credits, optionally filtered by customer, status, or reason.",
    },
    "StoreCurrencySettings": {
        "": "Store currency settings.",
    },
    "Subscription": {
        "": "Subscription data.",
    },
    "SubscriptionEvent": {
        "": "Subscription event data.",
    },
    "SubscriptionPlan": {
        "": "Subscription plan data.",
    },
    "Subscriptions": {
        "": "Subscriptions API for subscription management.",
        "activate_plan": "Activate a subscription plan.",
        "archive_plan": "Archive a subscription plan.",
        "cancel": "Cancel a subscription.",
        "create_plan": "Create a subscription plan.",
        "get": "Get a subscription by ID.",
        "get_billing_cycle": "Get a billing cycle by ID.",
        "get_by_number": "Get a subscription by number.",
        "get_events": "Get events for a subscription.",
        "get_plan": "Get a subscription plan by ID.",
        "list": "List subscriptions.",
        "list_billing_cycles": "List billing cycles.",
        "list_plans": "List all subscription plans.",
        "pause": "Pause a subscription.",
        "resume": "Resume a paused subscription.",
        "skip_next_cycle": "Skip the next billing cycle.",
        "subscribe": "Subscribe a customer to a plan.",
    },
    "Supplier": {
        "": "Supplier data.",
    },
    "SupplierSku": {
        "": (
            "A supplier-specific SKU and optional unit-cost override for a product.\n"
            "Money values are exact decimal strings."),
        "min_order_qty": "Exact decimal string",
        "unit_cost": "Exact decimal string",
    },
    "SupplierSkuBulkItemInput": {
        "": (
            "SupplierSkuBulkItemInput(product_id, sku, unit_cost=None)\n"
            "--\n"
            "\n"
            "A single item in a bulk supplier-SKU upsert, keyed by internal product."),
        "unit_cost": "Exact decimal string",
    },
    "SupplierSkus": {
        "": "Supplier SKU operations. Money is exchanged as exact decimal strings.",
        "bulk_upsert": (
            "Bulk upsert supplier SKUs for a supplier, keyed by internal product.\n"
            "Returns the number of records upserted."),
        "create": "Create a supplier SKU.",
        "delete": "Delete a supplier SKU.",
        "get": "Get a supplier SKU by ID.",
        "is_supported": "Whether the supplier-SKUs backend is available on this engine build.",
        "list": "List supplier SKUs matching the filter.",
        "update": "Update a supplier SKU (partial).",
    },
    "SyncAcknowledgement": {
        "": None,
    },
    "SyncConfirmation": {
        "": None,
    },
    "SyncDeadLetter": {
        "": None,
    },
    "SyncEvent": {
        "": None,
    },
    "SyncFullSyncResult": {
        "": None,
    },
    "SyncPullResult": {
        "": None,
    },
    "SyncPushResult": {
        "": None,
    },
    "SyncRejection": {
        "": None,
    },
    "SyncRemoteHead": {
        "": None,
    },
    "SyncRuntime": {
        "": (
            "SyncRuntime(config_json)\n"
            "--\n"
            "\n"
            "Sync runtime for pushing local events to a remote sequencer and pulling\n"
            "canonical remote events back into the local buffer.\n"
            "\n"
            "Construct from a serialized `SyncRuntimeConfig` JSON document, or use\n"
            "`from_file` / `from_env` for file and environment-backed config loading."),
        "buffered_count": "Number of buffered pulled events.",
        "buffered_events": None,
        "buffered_events_json": "Serialize buffered pulled events as JSON.",
        "caught_up": "Whether the runtime has no pending events and has observed the known remote head.",
        "confirmation_count": "Number of retained confirmations.",
        "confirmation_for_event": None,
        "confirmation_for_event_json": "Serialize a retained confirmation for one event id as JSON.",
        "confirmations": None,
        "confirmations_json": "Serialize retained confirmations as JSON.",
        "dead_letter_count": "Number of retained dead letters.",
        "dead_letter_for_event": None,
        "dead_letter_for_event_json": "Serialize a retained dead letter for one event id as JSON.",
        "dead_letters": None,
        "dead_letters_json": "Serialize retained dead letters as JSON.",
        "discard_dead_letter": None,
        "discard_dead_letter_json": "Discard a dead-lettered event and serialize the removed record as JSON.",
        "drain_buffer": None,
        "drain_buffer_json": "Drain buffered pulled events and serialize them as JSON.",
        "drain_confirmations": None,
        "drain_confirmations_json": "Drain retained confirmations and serialize them as JSON.",
        "drain_dead_letters": None,
        "drain_dead_letters_json": "Drain retained dead letters and serialize them as JSON.",
        "from_env": (
            "Create a sync runtime from environment variables.\n"
            "\n"
            "Uses `VELTRANE_SYNC_` by default, or a custom prefix when provided."),
        "from_file": "Create a sync runtime from a JSON config file.",
        "full_sync": None,
        "full_sync_json": "Perform a push followed by a pull and serialize the combined result as JSON.",
        "healthcheck": "Probe the remote sequencer health endpoint.",
        "initialized": "Whether the runtime is initialized.",
        "lag": "Canonical lag between the known remote head and the local pull cursor.",
        "last_acknowledged_remote_sequence": "Latest canonical remote sequence acknowledged for a local push, if present.",
        "last_commitment_id": "Current known remote commitment id, if present.",
        "local_head": "Current local outbox head sequence.",
        "next_pull_cursor": "Current next-pull continuation cursor, if present.",
        "pending_count": "Number of pending local events.",
        "pull": None,
        "pull_json": "Pull remote events and serialize the result as JSON.",
        "push": None,
        "push_json": "Push pending local events and serialize the result as JSON.",
        "record": "Record a new local event from basic Python-friendly inputs.",
        "record_event_json": "Record a full JSON-serialized `SyncEvent`.",
        "refresh_remote_head": None,
        "refresh_remote_head_json": "Refresh the known remote head and serialize it as JSON.",
        "remote_cursor": "Current observed canonical remote cursor.",
        "remote_head": "Current known remote head sequence.",
        "remote_state_root": "Current known remote state root, if present.",
        "requeue_dead_letter": "Requeue a dead-lettered event back into the local outbox.",
        "snapshot": None,
        "snapshot_json": "Serialize the full runtime snapshot as JSON.",
        "status": None,
        "status_json": "Serialize the current sync status as JSON.",
    },
    "SyncSnapshot": {
        "": None,
    },
    "SyncStatus": {
        "": None,
    },
    "SynonymGroup": {
        "": "A synonym group on a search configuration.",
    },
    "SynonymGroupInput": {
        "": (
            "SynonymGroupInput(canonical, synonyms)\n"
            "--\n"
            "\n"
            "A synonym group passed to create/update."),
    },
    "TaxApi": {
        "": "Tax operations API.",
        "create_exemption": "Create a tax exemption.",
        "create_jurisdiction": "Create a tax jurisdiction.",
        "create_rate": "Create a tax rate.",
        "customer_is_exempt": "Check if a customer is tax exempt.",
        "get_canadian_tax_info": "Get Canadian tax information.",
        "get_customer_exemptions": "Get exemptions for a customer.",
        "get_eu_vat_info": "Get EU VAT information.",
        "get_exemption": "Get an exemption by ID.",
        "get_jurisdiction": "Get a jurisdiction by ID.",
        "get_jurisdiction_by_code": "Get a jurisdiction by code.",
        "get_rate": "Get a rate by ID.",
        "get_settings": "Get tax settings.",
        "get_us_state_info": "Get US state tax information.",
        "is_enabled": "Check if tax calculation is enabled.",
        "is_eu_country": "Check if a country is in the EU.",
        "list_jurisdictions": "List jurisdictions.",
        "list_rates": "List tax rates.",
        "set_enabled": "Enable or disable tax calculation.",
    },
    "TaxCalculationResult": {
        "": "Tax calculation result.",
    },
    "TaxExemption": {
        "": "Tax exemption data.",
    },
    "TaxJurisdiction": {
        "": "Tax jurisdiction data.",
    },
    "TaxRate": {
        "": "Tax rate data.",
    },
    "TaxSettings": {
        "": "Tax settings data.",
    },
    "ThreeWayMatchLine": {
        "": "One line of a three-way match. Quantities and costs are decimal strings.",
        "billed_quantity": "Exact decimal string",
        "billed_unit_cost": "Exact decimal string",
        "ordered_quantity": "Exact decimal string",
        "ordered_unit_cost": "Exact decimal string",
        "price_variance": "Exact decimal string: billed_unit_cost - ordered_unit_cost",
        "quantity_variance": "Exact decimal string: billed_quantity - received_quantity",
        "received_quantity": "Exact decimal string",
    },
    "ThreeWayMatchResult": {
        "": "Result of a three-way match run.",
        "match_status": "Overall status: not_required, pending, matched, variance",
        "tolerance_percent": "Tolerance applied, as an exact decimal string percentage (e.g. \"5\")",
        "variance_line_count": "Number of variance lines (set when match_status is \"variance\")",
    },
    "TopCustomer": {
        "": "Top customer by spend.",
    },
    "TopProduct": {
        "": "Top selling product metrics.",
    },
    "TopologySnapshot": {
        "": "A captured operational topology snapshot.",
        "captured_at": "RFC3339 timestamp",
        "health": "Snake-case health grade: unknown, healthy, degraded, critical",
        "signals": "Free-form diagnostic signals as a JSON string",
    },
    "TopologySnapshots": {
        "": (
            "Operational topology snapshot operations. Counts cross as integers,\n"
            "signals as a JSON string, enums as snake_case strings."),
        "capture": (
            "Capture a new snapshot; health is derived from the supplied metrics.\n"
            "\n"
            "`signals` is an optional JSON string of free-form diagnostics."),
        "delete": "Delete a snapshot.",
        "get": "Get a snapshot by ID.",
        "is_supported": "Whether the topology-snapshots backend is available on this engine build.",
        "latest": "Most recent snapshot, if any.",
        "list": "List snapshots, newest first, with optional health filtering.",
    },
    "TransferOrder": {
        "": "A transfer order moving stock between two warehouses.",
        "expected_at": "RFC 3339 timestamp",
        "received_at": "RFC 3339 timestamp",
        "shipped_at": "RFC 3339 timestamp",
        "status": "draft, pending, in_transit, partially_received, received, cancelled",
    },
    "TransferOrderItem": {
        "": "A single line on a transfer order. Quantities are exact decimal strings.",
        "quantity": "Exact decimal string",
        "quantity_received": "Exact decimal string",
        "quantity_shipped": "Exact decimal string",
    },
    "TransferOrderItemInput": {
        "": (
            "TransferOrderItemInput(product_id, quantity)\n"
            "--\n"
            "\n"
            "A line on a create-transfer-order request. Quantities are exact decimal\n"
            "strings."),
        "quantity": "Exact decimal string",
    },
    "TransferOrders": {
        "": (
            "Transfer order operations. Quantities are exact decimal strings,\n"
            "timestamps RFC 3339 strings, enums snake_case strings."),
        "cancel": "Cancel a transfer order.",
        "create": "Create a transfer order. Source and destination warehouses must differ.",
        "get": "Get a transfer order by ID.",
        "is_supported": "Whether the transfer-orders backend is available on this engine build.",
        "list": "List transfer orders matching the filter.",
        "receive_line": (
            "Receive a quantity (exact decimal string) against a single line at the\n"
            "destination."),
        "ship": "Mark a transfer order as shipped from the source.",
    },
    "TrialBalance": {
        "": None,
    },
    "UnitClass": {
        "": "A class of mutually-convertible units (e.g. Weight, Length).",
    },
    "UnitConversionRule": {
        "": "An explicit conversion rule between two units of measure.",
        "factor": "Exact decimal string",
        "rule_type": "SYSTEM or SKU",
    },
    "UnitOfMeasure": {
        "": "A unit of measure within a unit class.",
        "factor": "Exact decimal string relative to the class base unit",
    },
    "UnitsOfMeasure": {
        "": (
            "Units of measure operations: unit classes, units, and conversion rules.\n"
            "Quantities and factors are exchanged as exact decimal strings."),
        "create_class": "Create a unit class.",
        "create_rule": (
            "Create a conversion rule. `rule_type` is SYSTEM or SKU; SKU rules\n"
            "require `product_id` and SYSTEM rules must omit it."),
        "create_uom": "Create a unit of measure within a class.",
        "delete_class": "Delete a unit class.",
        "delete_rule": "Delete a conversion rule.",
        "delete_uom": "Delete a unit of measure.",
        "is_supported": "Whether the units-of-measure backend is available on this engine build.",
        "list_classes": "List all unit classes.",
        "list_rules": "List all conversion rules.",
        "list_uoms": "List units of measure, optionally filtered by class.",
        "set_base_uom": "Mark a UOM as the base unit for its class.",
    },
    "UsStateTaxInfo": {
        "": "US state tax info.",
    },
    "ValidationSummary": {
        "": "Aggregate validation summary for an agent.",
        "count": "Count as a decimal string",
    },
    "VectorSearch": {
        "": (
            "Vector search API for semantic similarity search.\n"
            "\n"
            "Uses OpenAI text-embedding-3-small for generating embeddings."),
        "clear": (
            "Clear all embeddings for a specific entity type.\n"
            "\n"
            "Args:\n"
            "    entity_type: One of \"products\", \"customers\", \"orders\", \"inventory\"\n"
            "\n"
            "Returns:\n"
            "    Number of embeddings cleared"),
        "clear_all": (
            "Clear all embeddings.\n"
            "\n"
            "Returns:\n"
            "    Total number of embeddings cleared"),
        "index_all_customers": (
            "Index all customers for vector search.\n"
            "\n"
            "Returns:\n"
            "    Number of customers indexed"),
        "index_all_products": (
            "Index all products for vector search.\n"
            "\n"
            "Returns:\n"
            "    Number of products indexed"),
        "index_customer": (
            "Index a customer for vector search.\n"
            "\n"
            "Args:\n"
            "    customer_id: UUID of the customer to index"),
        "index_product": (
            "Index a product for vector search.\n"
            "\n"
            "Args:\n"
            "    product_id: UUID of the product to index"),
        "search_customers": (
            "Search customers using natural language query.\n"
            "\n"
            "Args:\n"
            "    query: Natural language search query (e.g., \"enterprise customers in tech\")\n"
            "    limit: Maximum number of results to return (default: 10)\n"
            "\n"
            "Returns:\n"
            "    List of CustomerSearchResult sorted by relevance"),
        "search_products": (
            "Search products using natural language query.\n"
            "\n"
            "Args:\n"
            "    query: Natural language search query (e.g., \"wireless bluetooth headphones\")\n"
            "    limit: Maximum number of results to return (default: 10)\n"
            "\n"
            "Returns:\n"
            "    List of ProductSearchResult sorted by relevance"),
        "stats": (
            "Get embedding statistics.\n"
            "\n"
            "Returns:\n"
            "    EmbeddingStats with counts by entity type"),
    },
    "VendorCredit": {
        "": (
            "A vendor credit balance owed by a supplier. Money values are exact decimal\n"
            "strings."),
        "amount": "Exact decimal string",
        "remaining": "Exact decimal string",
        "status": "open, applied, cancelled",
    },
    "VendorCreditApplication": {
        "": "An application of a vendor credit against a bill or payment obligation.",
        "amount": "Exact decimal string",
        "target_type": "bill or payment_obligation",
    },
    "VendorCredits": {
        "": (
            "Vendor credit operations. Money is exchanged as exact decimal strings,\n"
            "enums as snake_case strings."),
        "apply": (
            "Apply a vendor credit against a bill or payment obligation.\n"
            "`target_type` is bill or payment_obligation."),
        "cancel": "Cancel a vendor credit.",
        "create": "Create a vendor credit.",
        "get": "Get a vendor credit by ID.",
        "is_supported": "Whether the vendor-credits backend is available on this engine build.",
        "list": "List vendor credits matching the filter.",
        "list_applications": "List applications for a vendor credit.",
        "reverse_application": "Reverse a previously-recorded application.",
    },
    "VendorReturn": {
        "": (
            "A return of goods to a supplier. Money values are exact decimal strings,\n"
            "timestamps RFC 3339 strings, enums snake_case strings."),
        "status": "draft, pending, processed, cancelled",
        "total_credit": "Exact decimal string",
    },
    "VendorReturnItem": {
        "": "A single line on a vendor return. Money values are exact decimal strings.",
        "line_total": "Exact decimal string: quantity * unit_cost",
        "quantity": "Exact decimal string",
        "reason": "defective, overage, wrong_item, other",
        "unit_cost": "Exact decimal string",
    },
    "VendorReturnItemInput": {
        "": (
            "VendorReturnItemInput(product_id, quantity, unit_cost, reason=None)\n"
            "--\n"
            "\n"
            "A line on a create-vendor-return request. Quantities and money are exact\n"
            "decimal strings; `reason` is one of defective, overage, wrong_item, other."),
        "quantity": "Exact decimal string",
        "reason": "Snake-case reason: defective, overage, wrong_item, other",
        "unit_cost": "Exact decimal string",
    },
    "VendorReturns": {
        "": (
            "Vendor return operations. Money and quantities are exchanged as exact\n"
            "decimal strings, timestamps as RFC 3339 strings, enums as snake_case."),
        "cancel": "Cancel a vendor return.",
        "create": "Create a vendor return (draft). At least one item is required.",
        "get": "Get a vendor return by ID.",
        "is_supported": "Whether the vendor-returns backend is available on this engine build.",
        "list": "List vendor returns, optionally filtered.",
        "process": "Process a vendor return, optionally generating a vendor credit.",
        "submit": "Submit a draft vendor return to the supplier.",
    },
    "Warehouse": {
        "": None,
    },
    "WarehouseApi": {
        "": None,
    },
    "WarehouseLocation": {
        "": None,
    },
    "Warranties": {
        "": "Warranty management operations.",
        "approve_claim": "Approve a warranty claim.",
        "complete_claim": "Complete a warranty claim with resolution.",
        "count": "Count warranties.",
        "create": "Register a new warranty.",
        "create_claim": "File a warranty claim.",
        "deny_claim": "Deny a warranty claim.",
        "get": "Get a warranty by ID.",
        "list": "List all warranties.",
    },
    "Warranty": {
        "": "Warranty data returned from operations.",
    },
    "WarrantyClaim": {
        "": "Warranty claim data.",
    },
    "Wave": {
        "": None,
    },
    "Wishlist": {
        "": None,
    },
    "WishlistItem": {
        "": None,
    },
    "Wishlists": {
        "": None,
        "add_item": "Add a product to a wishlist, returning the added item.",
        "create": "Create a wishlist for a customer.",
        "delete": "Delete a wishlist.",
        "get": "Get a wishlist by ID.",
        "is_supported": "Whether the wishlists backend is available on this engine build.",
        "list": "List wishlists, optionally filtered by customer or visibility.",
        "remove_item": "Remove a product from a wishlist.",
        "update": "Rename a wishlist and/or change its visibility.",
    },
    "WorkOrder": {
        "": "Work order data.",
    },
    "WorkOrders": {
        "": "Work order management operations.",
        "cancel": "Cancel a work order.",
        "complete": "Complete a work order.",
        "count": "Count work orders.",
        "create": "Create a new work order.",
        "get": "Get a work order by ID.",
        "list": "List work orders with optional filtering and pagination.",
        "start": "Start a work order.",
    },
    "ZoneShippingMethod": {
        "": (
            "A shipping method configured within a zone. Money values are exact decimal\n"
            "strings."),
        "base_rate": "Exact decimal string",
        "created_at": "RFC 3339 timestamp",
        "method_type": "flat, weight_based, price_based, calculated, free",
        "updated_at": "RFC 3339 timestamp",
    },
    "ZoneShippingRate": {
        "": (
            "A calculated shipping rate for a destination. Money values are exact\n"
            "decimal strings."),
        "rate": "Exact decimal string",
    },
}


def documented(owner, member):
    """The docstring as a reader meets it."""
    target = ve if owner == "veltrane_embedded" else getattr(ve, owner)
    if member:
        return getattr(target, member).__doc__
    signature = getattr(target, "__text_signature__", None)
    if isinstance(target, type) and signature:
        return f"{owner}{signature}\n--\n\n{target.__doc__ or ''}"
    return target.__doc__


@pytest.mark.parametrize("owner, member, text", [
    (owner, member, text) for owner, members in DOCS.items() for member, text in members.items()
], ids=lambda value: value if isinstance(value, str) and len(value) < 40 else "")
def test_docstring(owner, member, text):
    doc = documented(owner, member)
    if isinstance(text, FirstLine):
        assert doc.split("\n", 1)[0] == text
    else:
        assert doc == text
