-- Purgatory: orders from outside sales channels, held until every line is resolved.
-- A line is resolved once it is mapped to a product, ignored, or marked non-physical;
-- an order with at least one line, all resolved, can be posted.
-- Ids are hyphenated lower-case UUID text, timestamps RFC 3339 text, quantities exact
-- decimal text, flags 0/1, metadata compact JSON text ('null' when none).
CREATE TABLE IF NOT EXISTS purgatory_orders (
    id TEXT PRIMARY KEY,
    channel_id TEXT,
    external_order_id TEXT NOT NULL,
    external_status TEXT,
    is_posted INTEGER NOT NULL DEFAULT 0,
    hold_reason TEXT,
    metadata TEXT NOT NULL DEFAULT 'null',
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_purgatory_orders_posted ON purgatory_orders(is_posted);
CREATE INDEX IF NOT EXISTS idx_purgatory_orders_channel ON purgatory_orders(channel_id);

CREATE TABLE IF NOT EXISTS purgatory_line_items (
    id TEXT PRIMARY KEY,
    purgatory_order_id TEXT NOT NULL REFERENCES purgatory_orders(id) ON DELETE CASCADE,
    external_sku TEXT NOT NULL,
    product_id TEXT,
    quantity TEXT NOT NULL DEFAULT '0',
    ignore_item INTEGER NOT NULL DEFAULT 0,
    non_physical INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_purgatory_line_items_order ON purgatory_line_items(purgatory_order_id);
-- Lists page through the newest held or posted orders without sorting the whole history.
CREATE INDEX IF NOT EXISTS idx_purgatory_orders_posted_created ON purgatory_orders(is_posted, created_at);
