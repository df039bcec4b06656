-- Covering and composite indexes for the hot list and lookup queries.

-- ---- Orders ----------------------------------------------------------------
CREATE INDEX IF NOT EXISTS idx_orders_list_cover ON orders(status, order_date, customer_id);

-- ---- Products --------------------------------------------------------------
CREATE INDEX IF NOT EXISTS idx_product_variants_product_active ON product_variants(product_id, is_active);

-- ---- Inventory -------------------------------------------------------------
CREATE INDEX IF NOT EXISTS idx_inventory_balances_item_location ON inventory_balances(item_id, location_id);
CREATE INDEX IF NOT EXISTS idx_inventory_reservations_cover ON inventory_reservations(item_id, status, reference_type, reference_id);

-- ---- Backorders ------------------------------------------------------------
CREATE INDEX IF NOT EXISTS idx_backorders_fulfillment ON backorders(status, priority, expected_date, sku);

-- ---- Cost accounting -------------------------------------------------------
CREATE INDEX IF NOT EXISTS idx_cost_layers_sku_remaining ON cost_layers(sku, remaining_quantity, layer_date);
CREATE INDEX IF NOT EXISTS idx_cost_variances_sku_date ON cost_variances(sku, variance_date);
CREATE INDEX IF NOT EXISTS idx_cost_rollups_sku_date ON cost_rollups(sku, rollup_date);
-- ---- Billing ---------------------------------------------------------------
CREATE INDEX IF NOT EXISTS idx_invoices_aging ON invoices(status, due_date, customer_id);
CREATE INDEX IF NOT EXISTS idx_exchange_rates_currencies ON exchange_rates(base_currency, quote_currency);
CREATE INDEX IF NOT EXISTS idx_payments_created ON payments(created_at);
-- The sales window of the days-sales-outstanding figure.
CREATE INDEX IF NOT EXISTS idx_invoices_created ON invoices(created_at);
-- ---- Carts -----------------------------------------------------------------
-- Status and customer listings read newest first and stop at their page; the expiry sweep
-- reads only the overdue active carts.
CREATE INDEX IF NOT EXISTS idx_carts_status_created ON carts(status, created_at);
CREATE INDEX IF NOT EXISTS idx_carts_customer_created ON carts(customer_id, created_at);
CREATE INDEX IF NOT EXISTS idx_carts_status_expires ON carts(status, expires_at);
-- ---- Stock and order road: statements bounded as history grows --------------
-- The expiry sweep reads only live holds that carry an expiry, in expiry order.
CREATE INDEX IF NOT EXISTS idx_inventory_reservations_expiry ON inventory_reservations(item_id, location_id, expires_at) WHERE status IN ('pending', 'confirmed', 'allocated') AND expires_at IS NOT NULL;
-- An item's latest movements, newest first (the id is the rowid that ends every entry).
CREATE INDEX IF NOT EXISTS idx_inventory_transactions_item_created ON inventory_transactions(item_id, created_at);
CREATE INDEX IF NOT EXISTS idx_backorders_sku_status ON backorders(sku, status);
CREATE INDEX IF NOT EXISTS idx_backorders_open_sku ON backorders(sku) WHERE status NOT IN ('fulfilled', 'cancelled');
-- The store-wide summary counts only the open backorders.
CREATE INDEX IF NOT EXISTS idx_backorders_open_status ON backorders(status, priority) WHERE status NOT IN ('fulfilled', 'cancelled');
CREATE INDEX IF NOT EXISTS idx_bo_alloc_backorder_status ON backorder_allocations(backorder_id, status);
-- The store-wide expiry sweep reads only the reserved allocations that are due.
CREATE INDEX IF NOT EXISTS idx_bo_alloc_reserved_expiry ON backorder_allocations(status, expires_at) WHERE status = 'reserved' AND expires_at IS NOT NULL;
-- The low-stock report reads only the balances that carry a reorder point.
CREATE INDEX IF NOT EXISTS idx_inventory_balances_reorder ON inventory_balances(item_id) WHERE reorder_point IS NOT NULL;
-- Order pages in their listing order, store-wide and per customer.
CREATE INDEX IF NOT EXISTS idx_orders_date_id ON orders(order_date, id);
CREATE INDEX IF NOT EXISTS idx_orders_customer_date_id ON orders(customer_id, order_date, id);
-- ---- Credit ----------------------------------------------------------------
CREATE INDEX IF NOT EXISTS idx_credit_reservations_customer_order ON credit_reservations(customer_id, order_id, status);
-- ---- Warehouse, lots and serials -------------------------------------------
CREATE INDEX IF NOT EXISTS idx_location_inventory_picking ON location_inventory(sku, location_id, quantity_on_hand);
-- Newest-first pages of lots, their journals and serial numbers
CREATE INDEX IF NOT EXISTS idx_lots_created ON lots(created_at);
CREATE INDEX IF NOT EXISTS idx_lot_tx_lot_created ON lot_transactions(lot_id, created_at);
CREATE INDEX IF NOT EXISTS idx_serial_numbers_created ON serial_numbers(created_at);
-- Lots - for inventory lookups
CREATE INDEX IF NOT EXISTS idx_lots_sku_status ON lots(sku, status);
-- Serial numbers - for SKU-based lookups
CREATE INDEX IF NOT EXISTS idx_serial_numbers_sku_status ON serial_numbers(sku, status);
-- Serial reservations - queried by serial_id with release/confirm status
CREATE INDEX IF NOT EXISTS idx_serial_reservations_serial_status ON serial_reservations(serial_id, released_at, confirmed_at);
-- ---- Fulfillment and shipments ----------------------------------------------
CREATE INDEX IF NOT EXISTS idx_pick_tasks_order_status ON pick_tasks(order_id, status);
CREATE INDEX IF NOT EXISTS idx_pack_tasks_order_status ON pack_tasks(order_id, status);
-- Shipment pages read newest first and stop at their page.
CREATE INDEX IF NOT EXISTS idx_shipments_created_at ON shipments(created_at);
-- ---- Engagement ------------------------------------------------------------
CREATE INDEX IF NOT EXISTS idx_subscriptions_billing ON subscriptions(status, next_billing_date);
-- Newest-first pages of subscriptions, plans and cycles, and the event log in its order
CREATE INDEX IF NOT EXISTS idx_subscriptions_created ON subscriptions(created_at);
CREATE INDEX IF NOT EXISTS idx_subscription_plans_created ON subscription_plans(created_at);
CREATE INDEX IF NOT EXISTS idx_billing_cycles_period_start ON billing_cycles(period_start);
CREATE INDEX IF NOT EXISTS idx_subscription_events_subscription_date ON subscription_events(subscription_id, created_at);
-- ---- Analytics -------------------------------------------------------------
-- Report windows read only the orders and returns created inside them.
CREATE INDEX IF NOT EXISTS idx_orders_created_at ON orders(created_at);
CREATE INDEX IF NOT EXISTS idx_returns_created_at ON returns(created_at);
-- ---- Accounts payable and receivable ---------------------------------------
CREATE INDEX IF NOT EXISTS idx_ap_bills_aging ON ap_bills(status, due_date, supplier_id);
-- Foreign-key checks when a bill or an invoice is deleted.
CREATE INDEX IF NOT EXISTS idx_ap_run_bills_bill ON ap_payment_run_bills(bill_id);
CREATE INDEX IF NOT EXISTS idx_ar_creditmemo_original_invoice ON ar_credit_memos(original_invoice_id);
-- The active auto-posting configuration, read by every posting of a document.
CREATE INDEX IF NOT EXISTS idx_gl_auto_posting_config_active ON gl_auto_posting_config(is_active);

-- ---- Manufacturing, quality, warranties and serial lookups -----------------
CREATE INDEX IF NOT EXISTS idx_work_orders_scheduling ON manufacturing_work_orders(status, scheduled_start, priority);
CREATE INDEX IF NOT EXISTS idx_quality_holds_active ON quality_holds(released_at, sku, location_id);
-- Newest-first pages stop at their page.
CREATE INDEX IF NOT EXISTS idx_work_orders_created ON manufacturing_work_orders(created_at, id);
-- Overdue work orders: only the open ones, by their scheduled end.
CREATE INDEX IF NOT EXISTS idx_work_orders_open_end ON manufacturing_work_orders(scheduled_end) WHERE status NOT IN ('completed', 'cancelled');
CREATE INDEX IF NOT EXISTS idx_boms_created ON manufacturing_boms(created_at);
CREATE INDEX IF NOT EXISTS idx_warranties_created ON warranties(created_at);
CREATE INDEX IF NOT EXISTS idx_warranty_claims_created ON warranty_claims(created_at);
CREATE INDEX IF NOT EXISTS idx_inspections_created ON inspections(created_at, id);
CREATE INDEX IF NOT EXISTS idx_non_conformances_created ON non_conformances(created_at, id);
CREATE INDEX IF NOT EXISTS idx_quality_holds_placed ON quality_holds(placed_at);
-- A SKU's available serial numbers, oldest first.
CREATE INDEX IF NOT EXISTS idx_serial_numbers_available ON serial_numbers(sku, status, created_at);

-- ---- Returns and receiving -------------------------------------------------
-- What an order line has already had returned, return pages in their keyset order, and
-- newest-first receipt pages.
CREATE INDEX IF NOT EXISTS idx_return_items_order_item ON return_items(order_item_id);
CREATE INDEX IF NOT EXISTS idx_returns_created_id ON returns(created_at, id);
CREATE INDEX IF NOT EXISTS idx_receipts_created ON receipts(created_at);

-- ---- Payables ----------------------------------------------------------------
-- The three-way match reads every receipt of a purchase order.
CREATE INDEX IF NOT EXISTS idx_receipts_reference_id ON receipts(reference_id);

-- ---- Customer and product pages ----------------------------------------------
-- Pages in their listing order, store-wide and per status, stop at their page.
CREATE INDEX IF NOT EXISTS idx_customers_created_id ON customers(created_at, id);
CREATE INDEX IF NOT EXISTS idx_customers_status_created_id ON customers(status, created_at, id);
CREATE INDEX IF NOT EXISTS idx_products_name_id ON products(name, id);
CREATE INDEX IF NOT EXISTS idx_products_status_name_id ON products(status, name, id);

-- ---- Aging -------------------------------------------------------------------
-- Summaries, totals and reminders read only the open documents, however many are settled.
-- The conditions are the statements' own, so the planner matches them exactly.
CREATE INDEX IF NOT EXISTS idx_invoices_open_due ON invoices(due_date, balance_due, status) WHERE status NOT IN ('paid', 'voided', 'written_off');
CREATE INDEX IF NOT EXISTS idx_invoices_open_customer ON invoices(customer_id, due_date, balance_due, created_at, status) WHERE status NOT IN ('paid', 'voided', 'written_off');
CREATE INDEX IF NOT EXISTS idx_ap_bills_open_due ON ap_bills(due_date, amount_due, status) WHERE status NOT IN ('paid', 'cancelled');
CREATE INDEX IF NOT EXISTS idx_ap_bills_open_supplier ON ap_bills(supplier_id, due_date, amount_due, status) WHERE status NOT IN ('paid', 'cancelled');

