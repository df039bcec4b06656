"""Recording sync events, timed: SyncRuntime.record into a file-backed outbox against a plain
sqlite3 program inserting the same events, one transaction each (WAL, synchronous=FULL).

    python bench/sync_record.py [N]

Both programs write N events; the time of each thousand is printed as the outbox grows, since
the outbox file is rewritten whole on every append. The runtime never reaches the sequencer (its
URL points at a closed port). It measures and prints; it asserts nothing.
"""
import json
import os
import sqlite3
import sys
import tempfile
import time
import uuid

from veltrane_embedded import SyncRuntime

STEP = 1000


def payload(i):
    return json.dumps({"order": i, "lines": [{"sku": f"SKU-{i % 97}", "qty": 1 + i % 3}]})


def runtime_program(directory, n):
    config = {"engine": {"agent_id": "bench", "tenant_id": "t", "store_id": "s",
                         "buffer_capacity": 16, "batch_size": 100, "outbox_capacity": n + 1,
                         "outbox_path": os.path.join(directory, "outbox.json")},
              "sequencer_base_url": "http://127.0.0.1:9", "agent_key_id": 1}
    runtime = SyncRuntime(json.dumps(config))
    steps = []
    start = last = time.perf_counter()
    for i in range(n):
        runtime.record("created", "order", f"o{i}", payload(i), signature="sig")
        if (i + 1) % STEP == 0:
            now = time.perf_counter()
            steps.append(now - last)
            last = now
    return time.perf_counter() - start, steps


def sqlite_program(directory, n):
    db = sqlite3.connect(os.path.join(directory, "floor.db"), isolation_level=None)
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("PRAGMA synchronous=FULL")
    db.execute("CREATE TABLE outbox (sequence INTEGER PRIMARY KEY, id TEXT, event_type TEXT, "
               "entity_type TEXT, entity_id TEXT, payload TEXT, signature TEXT, timestamp TEXT)")
    steps = []
    start = last = time.perf_counter()
    for i in range(n):
        db.execute("BEGIN")
        db.execute("INSERT INTO outbox VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   (i + 1, str(uuid.uuid4()), "created", "order", f"o{i}", payload(i), "sig",
                    time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())))
        db.execute("COMMIT")
        if (i + 1) % STEP == 0:
            now = time.perf_counter()
            steps.append(now - last)
            last = now
    db.close()
    return time.perf_counter() - start, steps


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
    with tempfile.TemporaryDirectory() as directory:
        engine_total, engine_steps = runtime_program(directory, n)
        floor_total, floor_steps = sqlite_program(directory, n)
    print(f"{n} events, per thousand (events/s): runtime | sqlite3")
    for k, (a, b) in enumerate(zip(engine_steps, floor_steps), 1):
        print(f"  up to {k * STEP:>7}: {STEP / a:10.0f} | {STEP / b:10.0f}")
    engine_rate, floor_rate = n / engine_total, n / floor_total
    print(f"total: runtime {engine_rate:.0f}/s, sqlite3 {floor_rate:.0f}/s, "
          f"ratio {floor_rate / engine_rate:.2f}")


if __name__ == "__main__":
    main()
