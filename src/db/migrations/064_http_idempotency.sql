-- Durable HTTP responses keyed by tenant and idempotency key, for an HTTP
-- front end that shares this database.
CREATE TABLE IF NOT EXISTS http_idempotency_keys (
    tenant TEXT NOT NULL,
    idempotency_key TEXT NOT NULL,
    request_fingerprint TEXT NOT NULL,
    response_status INTEGER NOT NULL,
    content_type TEXT,
    response_body BLOB NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (tenant, idempotency_key)
);

CREATE INDEX IF NOT EXISTS idx_http_idempotency_keys_created_at
    ON http_idempotency_keys (created_at);
