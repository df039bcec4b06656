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
-- The memory map covers the whole store (SQLite caps it at its compiled-in limit, and reads
-- without it where a map cannot be made): a read through the map is no copy into the page cache.
PRAGMA mmap_size = 1099511627776;
PRAGMA wal_autocheckpoint = 10000;
