-- Multi-currency: amounts kept in a base currency beside the transaction
-- currency.

-- ---- Orders ----------------------------------------------------------------
-- Rate at time of order
ALTER TABLE orders ADD COLUMN exchange_rate TEXT;
ALTER TABLE orders ADD COLUMN base_currency_total TEXT;
ALTER TABLE order_items ADD COLUMN currency TEXT DEFAULT 'USD';
ALTER TABLE order_items ADD COLUMN unit_price_base TEXT;

-- ---- Carts -----------------------------------------------------------------
ALTER TABLE cart_items ADD COLUMN currency TEXT DEFAULT 'USD';
