-- Optimistic versions: every guarded update raises `version` by one.

-- ---- Orders ----------------------------------------------------------------
ALTER TABLE orders ADD COLUMN version INTEGER NOT NULL DEFAULT 1;

-- ---- Customers -------------------------------------------------------------
ALTER TABLE customers ADD COLUMN version INTEGER NOT NULL DEFAULT 1;

-- ---- Products --------------------------------------------------------------
ALTER TABLE products ADD COLUMN version INTEGER NOT NULL DEFAULT 1;
ALTER TABLE product_variants ADD COLUMN version INTEGER NOT NULL DEFAULT 1;

-- ---- Billing ---------------------------------------------------------------
ALTER TABLE payments ADD COLUMN version INTEGER NOT NULL DEFAULT 1;

-- ---- Returns ---------------------------------------------------------------
ALTER TABLE returns ADD COLUMN version INTEGER NOT NULL DEFAULT 1;
