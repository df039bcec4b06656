-- Price levels: named B2B price lists with an adjustment and fixed per-product prices.
CREATE TABLE IF NOT EXISTS price_levels (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    code TEXT NOT NULL UNIQUE,
    description TEXT,
    adjustment_type TEXT NOT NULL DEFAULT 'none',
    adjustment_value TEXT NOT NULL DEFAULT '0',
    currency TEXT NOT NULL DEFAULT 'USD',
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_price_levels_active ON price_levels(is_active);

CREATE TABLE IF NOT EXISTS price_level_entries (
    price_level_id TEXT NOT NULL REFERENCES price_levels(id) ON DELETE CASCADE,
    product_id TEXT NOT NULL,
    price TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (price_level_id, product_id)
);
