-- The cart whose checkout produced an order: at most one order per cart, so
-- a retried checkout finds the order it already made.
ALTER TABLE orders ADD COLUMN cart_id TEXT REFERENCES carts(id);

CREATE UNIQUE INDEX IF NOT EXISTS idx_orders_cart_id_unique ON orders(cart_id) WHERE cart_id IS NOT NULL;
