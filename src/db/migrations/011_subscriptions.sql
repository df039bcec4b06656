-- Subscription plans, subscriptions, billing cycles and the subscription audit log.

CREATE TABLE IF NOT EXISTS subscription_plans (
    id TEXT PRIMARY KEY,
    code TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    description TEXT,
    status TEXT NOT NULL DEFAULT 'draft',
    billing_interval TEXT NOT NULL DEFAULT 'monthly',
    custom_interval_days INTEGER,
    price TEXT NOT NULL,
    setup_fee TEXT,
    currency TEXT NOT NULL DEFAULT 'USD',
    trial_days INTEGER NOT NULL DEFAULT 0,
    trial_requires_payment_method INTEGER NOT NULL DEFAULT 1,
    min_cycles INTEGER,
    max_cycles INTEGER,
    discount_percent TEXT,
    discount_amount TEXT,
    metadata TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_subscription_plans_code ON subscription_plans(code);
CREATE INDEX IF NOT EXISTS idx_subscription_plans_status ON subscription_plans(status);
CREATE INDEX IF NOT EXISTS idx_subscription_plans_interval ON subscription_plans(billing_interval);

CREATE TABLE IF NOT EXISTS subscription_plan_items (
    id TEXT PRIMARY KEY,
    plan_id TEXT NOT NULL,
    product_id TEXT NOT NULL,
    variant_id TEXT,
    sku TEXT NOT NULL,
    name TEXT NOT NULL,
    quantity INTEGER NOT NULL DEFAULT 1,
    min_quantity INTEGER,
    max_quantity INTEGER,
    is_required INTEGER NOT NULL DEFAULT 1,
    unit_price TEXT,
    FOREIGN KEY (plan_id) REFERENCES subscription_plans(id) ON DELETE CASCADE,
    FOREIGN KEY (product_id) REFERENCES products(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_subscription_plan_items_plan ON subscription_plan_items(plan_id);
CREATE INDEX IF NOT EXISTS idx_subscription_plan_items_product ON subscription_plan_items(product_id);

CREATE TABLE IF NOT EXISTS subscriptions (
    id TEXT PRIMARY KEY,
    subscription_number TEXT NOT NULL UNIQUE,
    customer_id TEXT NOT NULL,
    plan_id TEXT NOT NULL,
    plan_name TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    billing_interval TEXT NOT NULL DEFAULT 'monthly',
    custom_interval_days INTEGER,
    price TEXT NOT NULL,
    currency TEXT NOT NULL DEFAULT 'USD',
    payment_method_id TEXT,
    started_at TEXT NOT NULL DEFAULT (datetime('now')),
    current_period_start TEXT NOT NULL DEFAULT (datetime('now')),
    current_period_end TEXT NOT NULL,
    next_billing_date TEXT,
    trial_ends_at TEXT,
    cancelled_at TEXT,
    ends_at TEXT,
    paused_at TEXT,
    resume_at TEXT,
    billing_cycle_count INTEGER NOT NULL DEFAULT 0,
    failed_payment_attempts INTEGER NOT NULL DEFAULT 0,
    shipping_address TEXT,
    billing_address TEXT,
    discount_percent TEXT,
    discount_amount TEXT,
    coupon_code TEXT,
    metadata TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    FOREIGN KEY (customer_id) REFERENCES customers(id) ON DELETE CASCADE,
    FOREIGN KEY (plan_id) REFERENCES subscription_plans(id) ON DELETE RESTRICT
);
CREATE INDEX IF NOT EXISTS idx_subscriptions_number ON subscriptions(subscription_number);
CREATE INDEX IF NOT EXISTS idx_subscriptions_customer ON subscriptions(customer_id);
CREATE INDEX IF NOT EXISTS idx_subscriptions_plan ON subscriptions(plan_id, created_at);
CREATE INDEX IF NOT EXISTS idx_subscriptions_status ON subscriptions(status, created_at);
CREATE INDEX IF NOT EXISTS idx_subscriptions_next_billing ON subscriptions(next_billing_date);
CREATE INDEX IF NOT EXISTS idx_subscriptions_trial_ends ON subscriptions(trial_ends_at);

CREATE TABLE IF NOT EXISTS subscription_items (
    id TEXT PRIMARY KEY,
    subscription_id TEXT NOT NULL,
    product_id TEXT NOT NULL,
    variant_id TEXT,
    sku TEXT NOT NULL,
    name TEXT NOT NULL,
    quantity INTEGER NOT NULL DEFAULT 1,
    unit_price TEXT NOT NULL,
    line_total TEXT NOT NULL,
    FOREIGN KEY (subscription_id) REFERENCES subscriptions(id) ON DELETE CASCADE,
    FOREIGN KEY (product_id) REFERENCES products(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_subscription_items_subscription ON subscription_items(subscription_id);
CREATE INDEX IF NOT EXISTS idx_subscription_items_product ON subscription_items(product_id);

CREATE TABLE IF NOT EXISTS billing_cycles (
    id TEXT PRIMARY KEY,
    subscription_id TEXT NOT NULL,
    cycle_number INTEGER NOT NULL,
    status TEXT NOT NULL DEFAULT 'scheduled',
    period_start TEXT NOT NULL,
    period_end TEXT NOT NULL,
    billed_at TEXT,
    subtotal TEXT NOT NULL DEFAULT '0',
    discount TEXT NOT NULL DEFAULT '0',
    tax TEXT NOT NULL DEFAULT '0',
    total TEXT NOT NULL DEFAULT '0',
    currency TEXT NOT NULL DEFAULT 'USD',
    payment_id TEXT,
    order_id TEXT,
    invoice_id TEXT,
    failure_reason TEXT,
    retry_count INTEGER NOT NULL DEFAULT 0,
    next_retry_at TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    FOREIGN KEY (subscription_id) REFERENCES subscriptions(id) ON DELETE CASCADE,
    FOREIGN KEY (order_id) REFERENCES orders(id) ON DELETE SET NULL,
    FOREIGN KEY (invoice_id) REFERENCES invoices(id) ON DELETE SET NULL
);
CREATE INDEX IF NOT EXISTS idx_billing_cycles_subscription ON billing_cycles(subscription_id, period_start);
CREATE INDEX IF NOT EXISTS idx_billing_cycles_status ON billing_cycles(status, period_start);
CREATE INDEX IF NOT EXISTS idx_billing_cycles_period ON billing_cycles(period_start, period_end);
CREATE INDEX IF NOT EXISTS idx_billing_cycles_order ON billing_cycles(order_id);

CREATE TABLE IF NOT EXISTS subscription_events (
    id TEXT PRIMARY KEY,
    subscription_id TEXT NOT NULL,
    event_type TEXT NOT NULL,
    description TEXT NOT NULL,
    data TEXT,
    triggered_by TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    FOREIGN KEY (subscription_id) REFERENCES subscriptions(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_subscription_events_subscription ON subscription_events(subscription_id);
CREATE INDEX IF NOT EXISTS idx_subscription_events_type ON subscription_events(event_type);
CREATE INDEX IF NOT EXISTS idx_subscription_events_date ON subscription_events(created_at);

INSERT OR IGNORE INTO subscription_plans (id, code, name, description, status, billing_interval, price, trial_days, currency)
VALUES (lower(hex(randomblob(16))), 'MONTHLY-COFFEE', 'Monthly Coffee Box', 'Get fresh roasted coffee beans delivered monthly', 'active', 'monthly', '29.99', 14, 'USD');

INSERT OR IGNORE INTO subscription_plans (id, code, name, description, status, billing_interval, price, trial_days, currency)
VALUES (lower(hex(randomblob(16))), 'WEEKLY-MEALS', 'Weekly Meal Kit', 'Fresh ingredients and recipes delivered weekly', 'active', 'weekly', '79.99', 7, 'USD');

INSERT OR IGNORE INTO subscription_plans (id, code, name, description, status, billing_interval, price, discount_percent, currency)
VALUES (lower(hex(randomblob(16))), 'ANNUAL-PRO', 'Pro Annual Plan', 'Full access to all features, billed annually', 'active', 'annual', '199.00', '0.20', 'USD');

INSERT OR IGNORE INTO subscription_plans (id, code, name, description, status, billing_interval, price, setup_fee, currency)
VALUES (lower(hex(randomblob(16))), 'QUARTERLY-WELLNESS', 'Quarterly Wellness Box', 'Curated wellness products delivered quarterly', 'active', 'quarterly', '89.99', '9.99', 'USD');
