"""Buying and making, timed: the engine's PurchaseOrders, BomApi and WorkOrders against a
plain sqlite3 program doing the same inserts and selects on the same tables.

    python bench/purchasing_manufacturing.py [CHUNK]

Creates purchase orders for one supplier, then bills of materials and work orders through the
Python API, then lists them (the first page of each, with their child rows) and counts them;
the plain program reads the supplier and inserts the same rows one statement each into a store
file of its own, and runs the same page, child-row and count queries, handing each row on as a
dict; it runs with the engine's connection settings. Both sides read every field of what they
list. The two alternate in blocks (CHUNK writes, or three reads); speed is engine ops/s over
plain ops/s (above 1 = engine faster). It measures and prints; it asserts nothing.
"""
import os
import sys
import tempfile
import uuid
from datetime import datetime, timezone

import harness
from veltrane_embedded import Commerce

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


def engine_phases(store, product, supplier):
    def buy(count):
        for _ in range(count):
            store.purchase_orders.create(supplier)

    def read_orders(repeats):
        for _ in range(repeats):
            harness.read_fields((store.purchase_orders.list(), store.purchase_orders.count()))

    def make(count):
        for i in range(count):
            bom = store.bom.create(f"BOM {i}", product)
            store.work_orders.create(product, 10, bom_id=bom.id)

    def read_making(repeats):
        for _ in range(repeats):
            harness.read_fields((store.bom.list(), store.work_orders.list(), store.bom.count(),
                                 store.work_orders.count()))

    return buy, read_orders, make, read_making


def objects(cursor):
    """Rows as the Python objects a plain program would hand on: one dict a row."""
    names = [d[0] for d in cursor.description]
    return [dict(zip(names, row)) for row in cursor]


def with_children(db, parents, sql, key):
    """Attaches child rows to their parents, read in chunks of 500 ids as the engine does."""
    ids = [p["id"] for p in parents]
    found = {i: [] for i in ids}
    for start in range(0, len(ids), 500):
        chunk = ids[start:start + 500]
        for child in objects(db.execute(sql % ",".join("?" * len(chunk)), chunk)):
            found[child[key]].append(child)
    return found


def plain_phases(db, product, supplier):
    counter = iter(range(10**9))

    def stamp():
        return datetime.now(timezone.utc).isoformat(timespec="microseconds")

    def buy(count):
        for _ in range(count):
            i = next(counter)
            db.execute("SELECT * FROM suppliers WHERE id = ?", (supplier,)).fetchone()
            now = stamp()
            db.execute(PO_INSERT, (str(uuid.uuid4()), f"PO-P{i:08d}", supplier, now, now, now))

    def read_orders(repeats):
        for _ in range(repeats):
            orders = objects(db.execute(PO_PAGE))
            harness.read_fields((
                orders,
                with_children(db, orders, "SELECT * FROM purchase_order_items "
                                          "WHERE purchase_order_id IN (%s)", "purchase_order_id"),
                db.execute("SELECT COUNT(*) FROM purchase_orders").fetchone()))

    def make(count):
        for _ in range(count):
            i = next(counter)
            now = stamp()
            bom = str(uuid.uuid4())
            db.execute(BOM_INSERT, (bom, f"BOM-P{i:08d}", product, f"BOM {i}", now, now))
            db.execute(WORK_ORDER_INSERT, (str(uuid.uuid4()), f"WO-P{i:08d}", product, bom, "10",
                                           now, now))

    def read_making(repeats):
        for _ in range(repeats):
            boms = objects(db.execute(BOM_PAGE))
            work_orders = objects(db.execute(WORK_ORDER_PAGE))
            harness.read_fields((
                boms,
                with_children(db, boms, "SELECT * FROM manufacturing_bom_components "
                                        "WHERE bom_id IN (%s)", "bom_id"),
                work_orders,
                with_children(db, work_orders, "SELECT * FROM manufacturing_work_order_tasks "
                                               "WHERE work_order_id IN (%s)", "work_order_id"),
                with_children(db, work_orders, "SELECT * FROM manufacturing_work_order_materials "
                                               "WHERE work_order_id IN (%s)", "work_order_id"),
                db.execute("SELECT COUNT(*) FROM manufacturing_boms").fetchone(),
                db.execute("SELECT COUNT(*) FROM manufacturing_work_orders").fetchone()))

    return buy, read_orders, make, read_making


def main():
    chunk = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    repeats = 3
    product = str(uuid.uuid4())
    with tempfile.TemporaryDirectory() as folder:
        engine_path = os.path.join(folder, "engine.db")
        plain_path = os.path.join(folder, "plain.db")
        store = Commerce(engine_path)
        engine = engine_phases(store, product,
                               store.purchase_orders.create_supplier("Engine supplier").id)
        # The same schema and one supplier, made by the engine, then left alone.
        supplier = Commerce(plain_path).purchase_orders.create_supplier("Plain supplier").id
        db = harness.floor_connection(plain_path)
        plain = plain_phases(db, product, supplier)
        # Each block writes rows of its own; both sides end with the same rows to read.
        harness.compare("purchase orders create", lambda: engine[0](chunk),
                        lambda: plain[0](chunk), chunk)
        harness.compare("purchase orders list (with lines) + count", lambda: engine[1](repeats),
                        lambda: plain[1](repeats), repeats)
        harness.compare("BOM + work order create", lambda: engine[2](chunk),
                        lambda: plain[2](chunk), 2 * chunk)
        harness.compare("BOM + work order lists + counts", lambda: engine[3](repeats),
                        lambda: plain[3](repeats), repeats)
        db.close()


if __name__ == "__main__":
    main()
