-- Commerce entities of the optional domains.

-- ---- Transfer orders and units of measure ----------------------------------
CREATE TABLE IF NOT EXISTS transfer_orders (
    id TEXT PRIMARY KEY,
    number TEXT NOT NULL,
    source_warehouse_id TEXT NOT NULL,
    destination_warehouse_id TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'draft',
    expected_at TEXT,
    shipped_at TEXT,
    received_at TEXT,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_transfer_orders_status ON transfer_orders(status);
CREATE INDEX IF NOT EXISTS idx_transfer_orders_source ON transfer_orders(source_warehouse_id);
CREATE INDEX IF NOT EXISTS idx_transfer_orders_dest ON transfer_orders(destination_warehouse_id);
CREATE INDEX IF NOT EXISTS idx_transfer_orders_created ON transfer_orders(created_at);

CREATE TABLE IF NOT EXISTS transfer_order_items (
    id TEXT PRIMARY KEY,
    transfer_order_id TEXT NOT NULL REFERENCES transfer_orders(id) ON DELETE CASCADE,
    product_id TEXT NOT NULL,
    sku TEXT NOT NULL,
    quantity TEXT NOT NULL,
    quantity_shipped TEXT NOT NULL DEFAULT '0',
    quantity_received TEXT NOT NULL DEFAULT '0'
);
CREATE INDEX IF NOT EXISTS idx_transfer_order_items_order ON transfer_order_items(transfer_order_id);

CREATE TABLE IF NOT EXISTS unit_classes (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    description TEXT,
    base_uom_id TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS units_of_measure (
    id TEXT PRIMARY KEY,
    unit_class_id TEXT NOT NULL REFERENCES unit_classes(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    abbreviation TEXT NOT NULL,
    factor TEXT NOT NULL DEFAULT '1',
    is_base INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_uoms_class ON units_of_measure(unit_class_id);

CREATE TABLE IF NOT EXISTS unit_conversion_rules (
    id TEXT PRIMARY KEY,
    rule_type TEXT NOT NULL DEFAULT 'SYSTEM',
    product_id TEXT,
    from_uom_id TEXT NOT NULL,
    to_uom_id TEXT NOT NULL,
    factor TEXT NOT NULL DEFAULT '1',
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_conversion_rules_product ON unit_conversion_rules(product_id);
CREATE INDEX IF NOT EXISTS idx_conversion_rules_from ON unit_conversion_rules(from_uom_id);
CREATE INDEX IF NOT EXISTS idx_conversion_rules_to ON unit_conversion_rules(to_uom_id);

-- ---- Agent commerce: newest-first pages --------------------------------------
CREATE INDEX IF NOT EXISTS idx_x402_intents_created ON x402_payment_intents(created_at);
CREATE INDEX IF NOT EXISTS idx_x402_credit_tx_created ON x402_credit_transactions(created_at);
CREATE INDEX IF NOT EXISTS idx_agent_cards_created ON agent_cards(created_at);
CREATE INDEX IF NOT EXISTS idx_agent_identities_created ON agent_identities(created_at);
CREATE INDEX IF NOT EXISTS idx_agent_feedback_created ON agent_feedback(created_at);
CREATE INDEX IF NOT EXISTS idx_a2a_quotes_created ON a2a_quotes(created_at);
CREATE INDEX IF NOT EXISTS idx_a2a_purchases_created ON a2a_purchases(created_at);
