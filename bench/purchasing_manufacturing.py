"""Buying and making, timed: the engine's PurchaseOrders, BomApi and WorkOrders against a
plain sqlite3 program doing the same inserts and selects on the same tables.

    python bench/purchasing_manufacturing.py [N]

Creates N purchase orders for one supplier, then N bills of materials and N work orders
through the Python API, then lists them (the first page of each) and counts them; the plain
program reads the supplier and inserts the same rows one statement each and runs the same page
and count queries. Each phase is timed on its own. It measures and prints; it asserts nothing.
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
PO_INSERT = ("INSERT INTO purchase_orders (id, po_number, supplier_id, status, order_date, "
             "payment_terms, currency, subtotal, tax_amount, shipping_cost, discount_amount, "
             "total, amount_paid, created_at, updated_at) VALUES (?, ?, ?, 'draft', ?, "
             "'due_on_receipt', 'USD', '0', '0', '0', '0', '0', '0', ?, ?)")
PO_PAGE = "SELECT * FROM purchase_orders ORDER BY order_date DESC, id DESC LIMIT 500"
BOM_PAGE = "SELECT * FROM manufacturing_boms ORDER BY created_at DESC LIMIT 100"
WORK_ORDER_PAGE = ("SELECT * FROM manufacturing_work_orders ORDER BY created_at DESC, id DESC "
                   "LIMIT 500")


def timed(action):
    started = time.perf_counter()
    action()
    return time.perf_counter() - started


def engine_phases(store, count, product, supplier):
    def buy():
        for _ in range(count):
            store.purchase_orders.create(supplier)

    def read_orders():
        store.purchase_orders.list()
        store.purchase_orders.count()

    def make():
        for i in range(count):
            bom = store.bom.create(f"BOM {i}", product)
            store.work_orders.create(product, 10, bom_id=bom.id)

    def read_making():
        store.bom.list()
        store.work_orders.list()
        store.bom.count()
        store.work_orders.count()

    return timed(buy), timed(read_orders), timed(make), timed(read_making)


def plain_phases(path, count, product, supplier):
    db = sqlite3.connect(path, isolation_level=None)
    db.executescript(PRAGMAS)

    def stamp():
        return datetime.now(timezone.utc).isoformat(timespec="microseconds")

    def buy():
        for i in range(count):
            db.execute("SELECT * FROM suppliers WHERE id = ?", (supplier,)).fetchone()
            now = stamp()
            db.execute(PO_INSERT, (str(uuid.uuid4()), f"PO-P{i:08d}", supplier, now, now, now))

    def read_orders():
        db.execute(PO_PAGE).fetchall()
        db.execute("SELECT COUNT(*) FROM purchase_orders").fetchone()

    def make():
        for i in range(count):
            now = stamp()
            bom = str(uuid.uuid4())
            db.execute(BOM_INSERT, (bom, f"BOM-P{i:08d}", product, f"BOM {i}", now, now))
            db.execute(WORK_ORDER_INSERT, (str(uuid.uuid4()), f"WO-P{i:08d}", product, bom, "10",
                                           now, now))

    def read_making():
        db.execute(BOM_PAGE).fetchall()
        db.execute(WORK_ORDER_PAGE).fetchall()
        db.execute("SELECT COUNT(*) FROM manufacturing_boms").fetchone()
        db.execute("SELECT COUNT(*) FROM manufacturing_work_orders").fetchone()

    phases = timed(buy), timed(read_orders), timed(make), timed(read_making)
    db.close()
    return phases


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    product = str(uuid.uuid4())
    with tempfile.TemporaryDirectory() as folder:
        engine_path = os.path.join(folder, "engine.db")
        plain_path = os.path.join(folder, "plain.db")
        store = Commerce(engine_path)
        engine = engine_phases(store, count, product,
                               store.purchase_orders.create_supplier("Engine supplier").id)
        # The same schema and one supplier, made by the engine, then left alone.
        supplier = Commerce(plain_path).purchase_orders.create_supplier("Plain supplier").id
        plain = plain_phases(plain_path, count, product, supplier)
    print(f"{count} purchase orders, {count} bills of materials and {count} work orders")
    for name, ops, e, p in [("PO create", count, engine[0], plain[0]),
                            ("PO list+count", 2, engine[1], plain[1]),
                            ("make create", 2 * count, engine[2], plain[2]),
                            ("make list+count", 4, engine[3], plain[3])]:
        print(f"{name:15s} engine {ops / e:10.0f} ops/s   plain {ops / p:10.0f} ops/s   "
              f"engine/plain {p / e:6.2f}")


if __name__ == "__main__":
    main()
