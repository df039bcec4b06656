"""Making work orders, timed: the engine's BomApi and WorkOrders against a plain sqlite3
program doing the same inserts and selects on the same tables.

    python bench/purchasing_manufacturing.py [N]

Creates N bills of materials and N work orders through the Python API, then lists them (the
first page of each) and counts them; the plain program inserts the same rows one statement
each and runs the same page and count queries. Each phase is timed on its own. It measures and
prints; it asserts nothing.
"""
import os
import sqlite3
import sys
import tempfile
import time
import uuid
from datetime import datetime, timezone

from veltrane_embedded import Commerce

# The engine's connection settings, so that both programs pay the same durability.
PRAGMAS = ("PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 30000; PRAGMA journal_mode = WAL; "
           "PRAGMA synchronous = NORMAL; PRAGMA cache_size = -16000; PRAGMA temp_store = MEMORY; "
           "PRAGMA mmap_size = 268435456; PRAGMA wal_autocheckpoint = 10000;")

BOM_INSERT = ("INSERT INTO manufacturing_boms (id, bom_number, product_id, name, revision, "
              "status, created_at, updated_at) VALUES (?, ?, ?, ?, 'A', 'draft', ?, ?)")
WORK_ORDER_INSERT = ("INSERT INTO manufacturing_work_orders (id, work_order_number, product_id, "
                     "bom_id, status, priority, quantity_to_build, quantity_completed, "
                     "created_at, updated_at) VALUES (?, ?, ?, ?, 'planned', 'normal', ?, '0', "
                     "?, ?)")
BOM_PAGE = "SELECT * FROM manufacturing_boms ORDER BY created_at DESC LIMIT 100"
WORK_ORDER_PAGE = ("SELECT * FROM manufacturing_work_orders ORDER BY created_at DESC, id DESC "
                   "LIMIT 500")


def timed(action):
    started = time.perf_counter()
    action()
    return time.perf_counter() - started


def engine_phases(store, count, product):
    boms = []

    def create():
        for i in range(count):
            bom = store.bom.create(f"BOM {i}", product)
            boms.append(bom.id)
            store.work_orders.create(product, 10, bom_id=bom.id)

    def read():
        store.bom.list()
        store.work_orders.list()
        store.bom.count()
        store.work_orders.count()

    return timed(create), timed(read)


def plain_phases(path, count, product):
    db = sqlite3.connect(path, isolation_level=None)
    db.executescript(PRAGMAS)

    def create():
        for i in range(count):
            now = datetime.now(timezone.utc).isoformat(timespec="microseconds")
            bom = str(uuid.uuid4())
            db.execute(BOM_INSERT, (bom, f"BOM-P{i:08d}", product, f"BOM {i}", now, now))
            db.execute(WORK_ORDER_INSERT, (str(uuid.uuid4()), f"WO-P{i:08d}", product, bom, "10",
                                           now, now))

    def read():
        db.execute(BOM_PAGE).fetchall()
        db.execute(WORK_ORDER_PAGE).fetchall()
        db.execute("SELECT COUNT(*) FROM manufacturing_boms").fetchone()
        db.execute("SELECT COUNT(*) FROM manufacturing_work_orders").fetchone()

    phases = timed(create), timed(read)
    db.close()
    return phases


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    product = str(uuid.uuid4())
    with tempfile.TemporaryDirectory() as folder:
        engine_path = os.path.join(folder, "engine.db")
        plain_path = os.path.join(folder, "plain.db")
        engine = engine_phases(Commerce(engine_path), count, product)
        Commerce(plain_path)  # the same schema, made by the engine, then left alone
        plain = plain_phases(plain_path, count, product)
    print(f"{count} bills of materials and {count} work orders")
    for name, ops, e, p in [("create", 2 * count, engine[0], plain[0]),
                            ("list+count", 4, engine[1], plain[1])]:
        print(f"{name:11s} engine {ops / e:10.0f} ops/s   plain {ops / p:10.0f} ops/s   "
              f"engine/plain {p / e:6.2f}")


if __name__ == "__main__":
    main()
