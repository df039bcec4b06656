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
CREATE INDEX IF NOT EXISTS idx_transfer_orders_status ON transfer_orders(status, created_at);
CREATE INDEX IF NOT EXISTS idx_transfer_orders_source ON transfer_orders(source_warehouse_id, created_at);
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

-- ---- Shipping zones --------------------------------------------------------
CREATE TABLE IF NOT EXISTS shipping_zones (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    countries TEXT NOT NULL DEFAULT '[]',
    regions TEXT NOT NULL DEFAULT '[]',
    postal_codes TEXT NOT NULL DEFAULT '[]',
    priority INTEGER NOT NULL DEFAULT 0,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_shipping_zones_active ON shipping_zones(is_active);
CREATE INDEX IF NOT EXISTS idx_shipping_zones_priority ON shipping_zones(priority);
-- ---- Engagement: gift cards, loyalty, reviews, segments, store credits, wishlists ----
CREATE TABLE IF NOT EXISTS gift_cards (
    id TEXT PRIMARY KEY,
    code TEXT NOT NULL UNIQUE,
    initial_balance TEXT NOT NULL,
    current_balance TEXT NOT NULL,
    currency TEXT NOT NULL DEFAULT 'USD',
    status TEXT NOT NULL DEFAULT 'active',
    customer_id TEXT,
    issued_by TEXT,
    expires_at TEXT,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_gift_cards_code ON gift_cards(code);
CREATE INDEX IF NOT EXISTS idx_gift_cards_status ON gift_cards(status);
CREATE INDEX IF NOT EXISTS idx_gift_cards_customer ON gift_cards(customer_id);

CREATE TABLE IF NOT EXISTS gift_card_transactions (
    id TEXT PRIMARY KEY,
    gift_card_id TEXT NOT NULL REFERENCES gift_cards(id),
    amount TEXT NOT NULL,
    balance_after TEXT NOT NULL,
    type TEXT NOT NULL,
    reference_id TEXT,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_gift_card_tx_card ON gift_card_transactions(gift_card_id);

CREATE TABLE IF NOT EXISTS loyalty_programs (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    description TEXT,
    points_per_dollar INTEGER NOT NULL DEFAULT 1,
    status TEXT NOT NULL DEFAULT 'active',
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_loyalty_programs_status ON loyalty_programs(status);

CREATE TABLE IF NOT EXISTS loyalty_accounts (
    id TEXT PRIMARY KEY,
    program_id TEXT NOT NULL,
    customer_id TEXT NOT NULL,
    points_balance INTEGER NOT NULL DEFAULT 0,
    lifetime_points INTEGER NOT NULL DEFAULT 0,
    tier TEXT NOT NULL DEFAULT 'bronze',
    status TEXT NOT NULL DEFAULT 'active',
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_loyalty_accounts_customer ON loyalty_accounts(customer_id);
CREATE INDEX IF NOT EXISTS idx_loyalty_accounts_program ON loyalty_accounts(program_id, created_at);

CREATE TABLE IF NOT EXISTS loyalty_transactions (
    id TEXT PRIMARY KEY,
    account_id TEXT NOT NULL,
    points INTEGER NOT NULL,
    type TEXT NOT NULL,
    reference_id TEXT,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_loyalty_tx_account ON loyalty_transactions(account_id);

CREATE TABLE IF NOT EXISTS reviews (
    id TEXT PRIMARY KEY,
    product_id TEXT NOT NULL,
    customer_id TEXT NOT NULL,
    order_id TEXT,
    rating INTEGER NOT NULL CHECK (rating >= 1 AND rating <= 5),
    title TEXT,
    body TEXT,
    status TEXT NOT NULL DEFAULT 'pending',
    helpful_count INTEGER NOT NULL DEFAULT 0,
    reported INTEGER NOT NULL DEFAULT 0,
    verified_purchase INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_reviews_product ON reviews(product_id, created_at);
CREATE INDEX IF NOT EXISTS idx_reviews_customer ON reviews(customer_id);
CREATE INDEX IF NOT EXISTS idx_reviews_status ON reviews(status, created_at);

CREATE TABLE IF NOT EXISTS segments (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    description TEXT,
    segment_type TEXT NOT NULL DEFAULT 'static',
    rules TEXT NOT NULL DEFAULT '[]',
    member_count INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_segments_type ON segments(segment_type);

CREATE TABLE IF NOT EXISTS segment_memberships (
    segment_id TEXT NOT NULL,
    customer_id TEXT NOT NULL,
    joined_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (segment_id, customer_id),
    FOREIGN KEY (segment_id) REFERENCES segments(id)
);
CREATE INDEX IF NOT EXISTS idx_segment_memberships_customer ON segment_memberships(customer_id);

CREATE TABLE IF NOT EXISTS store_credits (
    id TEXT PRIMARY KEY,
    customer_id TEXT NOT NULL,
    original_balance TEXT NOT NULL,
    current_balance TEXT NOT NULL,
    currency TEXT NOT NULL DEFAULT 'USD',
    status TEXT NOT NULL DEFAULT 'active',
    reason TEXT NOT NULL DEFAULT 'return',
    reference_id TEXT,
    note TEXT,
    expires_at TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_store_credits_customer ON store_credits(customer_id);
CREATE INDEX IF NOT EXISTS idx_store_credits_status ON store_credits(status);

CREATE TABLE IF NOT EXISTS store_credit_transactions (
    id TEXT PRIMARY KEY,
    store_credit_id TEXT NOT NULL,
    amount TEXT NOT NULL,
    balance_after TEXT NOT NULL,
    transaction_type TEXT NOT NULL,
    reference_id TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    FOREIGN KEY (store_credit_id) REFERENCES store_credits(id)
);
CREATE INDEX IF NOT EXISTS idx_store_credit_tx_credit ON store_credit_transactions(store_credit_id);

CREATE TABLE IF NOT EXISTS wishlists (
    id TEXT PRIMARY KEY,
    customer_id TEXT NOT NULL,
    name TEXT NOT NULL DEFAULT 'My Wishlist',
    is_public INTEGER NOT NULL DEFAULT 0,
    created_at TEXT,
    updated_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_wishlists_customer ON wishlists(customer_id);

CREATE TABLE IF NOT EXISTS wishlist_items (
    id TEXT PRIMARY KEY,
    wishlist_id TEXT NOT NULL,
    product_id TEXT NOT NULL,
    added_at TEXT NOT NULL DEFAULT (datetime('now')),
    notes TEXT,
    UNIQUE (wishlist_id, product_id)
);
CREATE INDEX IF NOT EXISTS idx_wishlist_items_wishlist ON wishlist_items(wishlist_id);
-- Newest-first pages of the lists, and ledgers in their listing order
CREATE INDEX IF NOT EXISTS idx_gift_cards_created ON gift_cards(created_at);
CREATE INDEX IF NOT EXISTS idx_gift_card_tx_card_created ON gift_card_transactions(gift_card_id, created_at);
CREATE INDEX IF NOT EXISTS idx_store_credits_created ON store_credits(created_at);
CREATE INDEX IF NOT EXISTS idx_store_credit_tx_credit_created ON store_credit_transactions(store_credit_id, created_at);
CREATE INDEX IF NOT EXISTS idx_loyalty_programs_created ON loyalty_programs(created_at);
CREATE INDEX IF NOT EXISTS idx_loyalty_accounts_created ON loyalty_accounts(created_at);
CREATE INDEX IF NOT EXISTS idx_loyalty_tx_account_created ON loyalty_transactions(account_id, created_at);
CREATE INDEX IF NOT EXISTS idx_reviews_created ON reviews(created_at);
CREATE INDEX IF NOT EXISTS idx_reviews_product_status_rating ON reviews(product_id, status, rating);
CREATE INDEX IF NOT EXISTS idx_segments_created ON segments(created_at);
CREATE INDEX IF NOT EXISTS idx_segment_memberships_segment_joined ON segment_memberships(segment_id, joined_at);
CREATE INDEX IF NOT EXISTS idx_wishlists_created ON wishlists(created_at);
-- ---- Agent commerce: newest-first pages --------------------------------------
CREATE INDEX IF NOT EXISTS idx_x402_intents_created ON x402_payment_intents(created_at);
CREATE INDEX IF NOT EXISTS idx_x402_credit_tx_created ON x402_credit_transactions(created_at);
CREATE INDEX IF NOT EXISTS idx_agent_cards_created ON agent_cards(created_at);
CREATE INDEX IF NOT EXISTS idx_agent_identities_created ON agent_identities(created_at);
CREATE INDEX IF NOT EXISTS idx_agent_feedback_created ON agent_feedback(created_at);
CREATE INDEX IF NOT EXISTS idx_a2a_quotes_created ON a2a_quotes(created_at);
CREATE INDEX IF NOT EXISTS idx_a2a_purchases_created ON a2a_purchases(created_at);
