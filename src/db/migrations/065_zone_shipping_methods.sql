CREATE TABLE IF NOT EXISTS zone_shipping_methods (
    id TEXT PRIMARY KEY,
    zone_id TEXT NOT NULL,
    name TEXT NOT NULL,
    carrier TEXT,
    method_type TEXT NOT NULL DEFAULT 'flat',
    base_rate TEXT NOT NULL DEFAULT '0',
    currency TEXT NOT NULL DEFAULT 'USD',
    min_delivery_days INTEGER,
    max_delivery_days INTEGER,
    conditions TEXT NOT NULL DEFAULT '[]',
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_zone_shipping_methods_zone_id
    ON zone_shipping_methods(zone_id);
CREATE INDEX IF NOT EXISTS idx_zone_shipping_methods_carrier
    ON zone_shipping_methods(carrier);
CREATE INDEX IF NOT EXISTS idx_zone_shipping_methods_method_type
    ON zone_shipping_methods(method_type);
CREATE INDEX IF NOT EXISTS idx_zone_shipping_methods_is_active
    ON zone_shipping_methods(is_active);
CREATE INDEX IF NOT EXISTS idx_zone_shipping_methods_created_at
    ON zone_shipping_methods(created_at DESC);
