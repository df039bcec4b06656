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
