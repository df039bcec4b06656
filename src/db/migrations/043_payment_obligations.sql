-- Payment obligations: amounts owed to suppliers by a due date.
CREATE TABLE IF NOT EXISTS payment_obligations (
    id TEXT PRIMARY KEY,
    number TEXT NOT NULL,
    supplier_id TEXT NOT NULL,
    purchase_order_id TEXT,
    amount TEXT NOT NULL,
    amount_paid TEXT NOT NULL DEFAULT '0',
    currency TEXT NOT NULL DEFAULT 'USD',
    due_date TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    linked_bill_ids TEXT NOT NULL DEFAULT '[]',
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX IF NOT EXISTS idx_payment_obligations_supplier ON payment_obligations(supplier_id, due_date);
CREATE INDEX IF NOT EXISTS idx_payment_obligations_status ON payment_obligations(status, due_date);
CREATE INDEX IF NOT EXISTS idx_payment_obligations_due ON payment_obligations(due_date);
