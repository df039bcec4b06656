-- Activity log: an append-only change history for any subject record.

CREATE TABLE IF NOT EXISTS activity_logs (
    id TEXT PRIMARY KEY,
    subject_type TEXT NOT NULL,
    subject_id TEXT NOT NULL,
    action TEXT NOT NULL,
    summary TEXT NOT NULL,
    actor_kind TEXT NOT NULL DEFAULT 'system',
    actor TEXT,
    metadata TEXT NOT NULL DEFAULT 'null',
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX IF NOT EXISTS idx_activity_logs_subject ON activity_logs(subject_type, subject_id, created_at);
CREATE INDEX IF NOT EXISTS idx_activity_logs_subject_type_created ON activity_logs(subject_type, created_at);
CREATE INDEX IF NOT EXISTS idx_activity_logs_actor_created ON activity_logs(actor_kind, created_at);
CREATE INDEX IF NOT EXISTS idx_activity_logs_action ON activity_logs(action, created_at);
CREATE INDEX IF NOT EXISTS idx_activity_logs_created ON activity_logs(created_at);
