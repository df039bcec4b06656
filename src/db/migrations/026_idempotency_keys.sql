-- Idempotency keys: a retried create finds the row its first attempt wrote.

-- ---- Billing ---------------------------------------------------------------
ALTER TABLE payments ADD COLUMN idempotency_key TEXT;
CREATE UNIQUE INDEX IF NOT EXISTS idx_payments_idempotency_key ON payments(idempotency_key);
ALTER TABLE refunds ADD COLUMN idempotency_key TEXT;
CREATE UNIQUE INDEX IF NOT EXISTS idx_refunds_idempotency_key ON refunds(idempotency_key);

-- ---- Returns ---------------------------------------------------------------
ALTER TABLE returns ADD COLUMN idempotency_key TEXT;
CREATE UNIQUE INDEX IF NOT EXISTS idx_returns_idempotency_key ON returns(idempotency_key);
