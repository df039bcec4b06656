-- Print stations: paired agents on warehouse computers that poll for their next job.
-- A station is known by the SHA-256 digest of its one-time pairing token; the token itself
-- is never stored. Each station has one queue of jobs, served oldest first.
CREATE TABLE IF NOT EXISTS print_stations (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    token_hash TEXT NOT NULL,
    printers TEXT NOT NULL DEFAULT '[]',
    revoked INTEGER NOT NULL DEFAULT 0,
    last_seen_at TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_print_stations_revoked ON print_stations(revoked);

CREATE TABLE IF NOT EXISTS print_jobs (
    id TEXT PRIMARY KEY,
    station_id TEXT NOT NULL REFERENCES print_stations(id) ON DELETE CASCADE,
    printer_name TEXT,
    payload_kind TEXT NOT NULL DEFAULT 'zpl',
    payload TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'queued',
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    picked_up_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_print_jobs_station ON print_jobs(station_id, status);
-- A poll finds the oldest queued job, and a station's job list its newest jobs, without
-- walking the station's whole history.
CREATE INDEX IF NOT EXISTS idx_print_jobs_queue ON print_jobs(station_id, status, created_at);
CREATE INDEX IF NOT EXISTS idx_print_jobs_station_created ON print_jobs(station_id, created_at);
