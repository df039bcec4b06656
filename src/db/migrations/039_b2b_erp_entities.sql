-- B2B and ERP entities.

-- ---- Production batches ----------------------------------------------------
CREATE TABLE IF NOT EXISTS production_batches (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'planned',
    vendor_id TEXT,
    work_order_ids TEXT NOT NULL DEFAULT '[]',
    notes TEXT,
    scheduled_start TEXT,
    scheduled_end TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX IF NOT EXISTS idx_production_batches_status ON production_batches(status);
CREATE INDEX IF NOT EXISTS idx_production_batches_vendor ON production_batches(vendor_id);
-- Newest-first pages stop at their page.
CREATE INDEX IF NOT EXISTS idx_production_batches_created ON production_batches(created_at);
