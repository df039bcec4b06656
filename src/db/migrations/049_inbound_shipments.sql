-- Inbound shipments: goods announced by a supplier, received line by line.
CREATE TABLE IF NOT EXISTS inbound_shipments (
    id TEXT PRIMARY KEY,
    number TEXT NOT NULL,
    supplier_id TEXT NOT NULL,
    purchase_order_id TEXT,
    warehouse_id TEXT,
    carrier TEXT,
    tracking_number TEXT,
    status TEXT NOT NULL DEFAULT 'pending',
    expected_at TEXT,
    received_at TEXT,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX IF NOT EXISTS idx_inbound_shipments_supplier ON inbound_shipments(supplier_id, created_at);
CREATE INDEX IF NOT EXISTS idx_inbound_shipments_status ON inbound_shipments(status, created_at);
CREATE INDEX IF NOT EXISTS idx_inbound_shipments_warehouse ON inbound_shipments(warehouse_id, created_at);
-- Newest-first pages stop at their page instead of sorting every shipment.
CREATE INDEX IF NOT EXISTS idx_inbound_shipments_created ON inbound_shipments(created_at);

CREATE TABLE IF NOT EXISTS inbound_shipment_items (
    id TEXT PRIMARY KEY,
    inbound_shipment_id TEXT NOT NULL REFERENCES inbound_shipments(id) ON DELETE CASCADE,
    product_id TEXT NOT NULL,
    sku TEXT NOT NULL,
    quantity_expected TEXT NOT NULL,
    quantity_received TEXT NOT NULL DEFAULT '0'
);

CREATE INDEX IF NOT EXISTS idx_inbound_shipment_items_shipment ON inbound_shipment_items(inbound_shipment_id);
