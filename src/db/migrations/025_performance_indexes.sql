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

-- ---- Carts -----------------------------------------------------------------
-- Status and customer listings read newest first and stop at their page; the expiry sweep
-- reads only the overdue active carts.
CREATE INDEX IF NOT EXISTS idx_carts_status_created ON carts(status, created_at);
CREATE INDEX IF NOT EXISTS idx_carts_customer_created ON carts(customer_id, created_at);
CREATE INDEX IF NOT EXISTS idx_carts_status_expires ON carts(status, expires_at);
