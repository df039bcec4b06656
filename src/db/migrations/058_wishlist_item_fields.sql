-- Variant, priority and quantity of wishlist entries.
ALTER TABLE wishlist_items ADD COLUMN variant_id TEXT;
ALTER TABLE wishlist_items ADD COLUMN priority INTEGER;
ALTER TABLE wishlist_items ADD COLUMN quantity INTEGER NOT NULL DEFAULT 1;
