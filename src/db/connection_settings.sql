-- What every connection to a store is set to before the pool hands it out. The benchmarks'
-- plain programs open their connections with this same text (bench/harness.py), so that a
-- change here reaches both sides of every comparison.
-- The busy time-out comes first: switching to write-ahead logging may wait for a lock.
PRAGMA foreign_keys = ON;
PRAGMA busy_timeout = 30000;
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA cache_size = -16000;
PRAGMA temp_store = MEMORY;
PRAGMA mmap_size = 268435456;
PRAGMA wal_autocheckpoint = 10000;
