-- Carts: shopping carts and their lines, from browsing to checkout. (Created here
-- with the orders storage because orders.cart_id refers to carts.)

CREATE TABLE IF NOT EXISTS carts (
    id TEXT PRIMARY KEY,
    cart_number TEXT NOT NULL UNIQUE,
    customer_id TEXT,
    status TEXT NOT NULL DEFAULT 'active',
    currency TEXT NOT NULL DEFAULT 'USD',
    subtotal TEXT NOT NULL DEFAULT '0',
    tax_amount TEXT NOT NULL DEFAULT '0',
    shipping_amount TEXT NOT NULL DEFAULT '0',
    discount_amount TEXT NOT NULL DEFAULT '0',
    grand_total TEXT NOT NULL DEFAULT '0',
    customer_email TEXT,
    customer_phone TEXT,
    customer_name TEXT,
    shipping_address TEXT,
    billing_address TEXT,
    billing_same_as_shipping INTEGER NOT NULL DEFAULT 1,
    fulfillment_type TEXT,
    shipping_method TEXT,
    shipping_carrier TEXT,
    estimated_delivery TEXT,
    payment_method TEXT,
    payment_token TEXT,
    payment_status TEXT NOT NULL DEFAULT 'none',
    coupon_code TEXT,
    discount_description TEXT,
    order_id TEXT,
    order_number TEXT,
    notes TEXT,
    metadata TEXT,
    inventory_reserved INTEGER NOT NULL DEFAULT 0,
    reservation_expires_at TEXT,
    expires_at TEXT,
    completed_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_carts_customer_id ON carts(customer_id);
CREATE INDEX IF NOT EXISTS idx_carts_customer_email ON carts(customer_email);
CREATE INDEX IF NOT EXISTS idx_carts_status ON carts(status);
CREATE INDEX IF NOT EXISTS idx_carts_created_at ON carts(created_at);
CREATE INDEX IF NOT EXISTS idx_carts_expires_at ON carts(expires_at);

CREATE TABLE IF NOT EXISTS cart_items (
    id TEXT PRIMARY KEY,
    cart_id TEXT NOT NULL REFERENCES carts(id) ON DELETE CASCADE,
    product_id TEXT,
    variant_id TEXT,
    sku TEXT NOT NULL,
    name TEXT NOT NULL,
    description TEXT,
    image_url TEXT,
    quantity INTEGER NOT NULL DEFAULT 1,
    unit_price TEXT NOT NULL DEFAULT '0',
    original_price TEXT,
    discount_amount TEXT NOT NULL DEFAULT '0',
    tax_amount TEXT NOT NULL DEFAULT '0',
    total TEXT NOT NULL DEFAULT '0',
    weight TEXT,
    requires_shipping INTEGER NOT NULL DEFAULT 1,
    metadata TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_cart_items_cart_id ON cart_items(cart_id);
CREATE INDEX IF NOT EXISTS idx_cart_items_sku ON cart_items(sku);
