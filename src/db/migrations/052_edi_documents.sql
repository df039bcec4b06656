-- EDI documents exchanged with trading partners, with their processing status.
CREATE TABLE IF NOT EXISTS edi_documents (
    id TEXT PRIMARY KEY,
    document_type TEXT NOT NULL,
    direction TEXT NOT NULL DEFAULT 'inbound',
    status TEXT NOT NULL DEFAULT 'pending',
    partner TEXT,
    reference TEXT,
    payload TEXT,
    error_message TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_edi_documents_type ON edi_documents(document_type, created_at);
CREATE INDEX IF NOT EXISTS idx_edi_documents_status ON edi_documents(status, created_at);
CREATE INDEX IF NOT EXISTS idx_edi_documents_direction ON edi_documents(direction, created_at);
CREATE INDEX IF NOT EXISTS idx_edi_documents_partner ON edi_documents(partner, created_at);
-- Lists page through the newest documents without sorting the whole history.
CREATE INDEX IF NOT EXISTS idx_edi_documents_created ON edi_documents(created_at);
