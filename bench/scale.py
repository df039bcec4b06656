"""Costs as history grows: the engine against a plain sqlite3 program over the same file.

    python bench/scale.py [--small]

1. Orders of one line on one SKU while that SKU carries 1,000, 10,000 and 100,000 live holds:
   orders per second at each level.
2. The first page of Orders.list and Orders.count at 10,000, 100,000 and 1,000,000 orders.

History is laid down with bulk SQL (rows shaped as the engine writes them); only the measured
operations go through the engine. The floor runs the engine's statements for the same
operations on the same file with the engine's connection settings, so the table shows what the
engine adds over SQLite itself. `--small` divides every level by ten.

It measures and prints; it asserts nothing.
"""
import os
import sqlite3
import statistics
import sys
import tempfile
import time
import uuid
from datetime import datetime, timedelta, timezone

from veltrane_embedded import Commerce, CreateOrderItemInput

PRAGMAS = ("PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 30000; PRAGMA journal_mode = WAL; "
           "PRAGMA synchronous = NORMAL; PRAGMA cache_size = -16000; PRAGMA temp_store = MEMORY; "
           "PRAGMA mmap_size = 268435456; PRAGMA wal_autocheckpoint = 10000;")
HOT = "HOT-SKU"
ON_HAND = 100_000_000
ORDERS_PER_LEVEL = 400
READ_REPEATS = 9

# The engine's statements for one order line on a stocked SKU, in the order it runs them.
INSERT_ORDER = (
    "INSERT INTO orders (id, order_number, customer_id, status, order_date, total_amount, "
    "currency, payment_status, fulfillment_status, payment_method, shipping_method, notes, "
    "shipping_address, billing_address, created_at, updated_at) "
    "VALUES (?, ?, ?, 'pending', ?, '9.99', 'USD', 'pending', 'unfulfilled', NULL, NULL, NULL, "
    "NULL, NULL, ?, ?)")
INSERT_ITEM = (
    "INSERT INTO order_items (id, order_id, product_id, variant_id, sku, name, quantity, "
    "unit_price, discount, tax_amount, total) VALUES (?, ?, ?, NULL, ?, 'Hot', 1, '9.99', '0', "
    "'0', '9.99')")
ITEM_BY_SKU = "SELECT * FROM inventory_items WHERE sku = ?"
SWEEP = ("SELECT id, quantity FROM inventory_reservations WHERE item_id = ? AND location_id = ? "
         "AND status IN ('pending', 'confirmed', 'allocated') "
         "AND expires_at IS NOT NULL AND expires_at < ?")
AVAILABLE = ("SELECT quantity_available FROM inventory_balances WHERE item_id = ? "
             "AND location_id = ?")
BALANCE = "SELECT * FROM inventory_balances WHERE item_id = ? AND location_id = ?"
INSERT_HOLD = (
    "INSERT INTO inventory_reservations (id, item_id, location_id, quantity, status, "
    "reference_type, reference_id, expires_at, created_at) "
    "VALUES (?, ?, 1, '1', 'pending', 'order', ?, ?, ?)")
UPDATE_BALANCE = (
    "UPDATE inventory_balances SET quantity_allocated = ?, quantity_available = ?, "
    "version = version + 1, updated_at = ? WHERE item_id = ? AND location_id = ? AND version = ?")
LIST_PAGE = "SELECT * FROM orders WHERE 1=1 ORDER BY order_date DESC, id DESC LIMIT 500"
LIST_ITEMS = ("SELECT id, order_id, product_id, variant_id, sku, name, quantity, unit_price, "
              "discount, tax_amount, total FROM order_items WHERE order_id IN ({})")
COUNT = "SELECT COUNT(*) FROM orders WHERE 1=1"


def stamp(t):
    """The engine's stored form of a time: nanoseconds and a numeric offset."""
    return t.strftime("%Y-%m-%dT%H:%M:%S.") + f"{t.microsecond * 1000:09d}+00:00"


def now_text():
    return stamp(datetime.now(timezone.utc))


def connect(path):
    db = sqlite3.connect(path, isolation_level=None)
    db.executescript(PRAGMAS)
    return db


def add_holds(db, item_id, count):
    """`count` live holds on the item: half of them carts' holds that run out tomorrow, half
    orders' holds without an expiry; the balance allocates them."""
    created = datetime.now(timezone.utc) - timedelta(days=1)
    tomorrow = stamp(created + timedelta(days=2))
    rows = [(str(uuid.uuid4()), item_id, str(uuid.uuid4()), tomorrow if i % 2 else None,
             stamp(created)) for i in range(count)]
    db.execute("BEGIN IMMEDIATE")
    db.executemany(INSERT_HOLD, rows)
    allocated, version = db.execute(
        "SELECT CAST(quantity_allocated AS INTEGER), version FROM inventory_balances "
        "WHERE item_id = ? AND location_id = 1", (item_id,)).fetchone()
    allocated += count
    db.execute(UPDATE_BALANCE, (str(allocated), str(ON_HAND - allocated), now_text(), item_id, 1,
                                version))
    db.execute("COMMIT")


def floor_order(db, customer_id, item_id):
    """One order of one unit of the hot SKU, statement for statement as the engine writes it."""
    oid, at = str(uuid.uuid4()), now_text()
    db.execute("BEGIN IMMEDIATE")
    db.execute(INSERT_ORDER, (oid, "ORD-F-" + oid, customer_id, at, at, at))
    db.execute(INSERT_ITEM, (str(uuid.uuid4()), oid, str(uuid.uuid4()), HOT))
    db.execute(ITEM_BY_SKU, (HOT,)).fetchone()
    db.execute(SWEEP, (item_id, 1, at)).fetchall()
    db.execute(AVAILABLE, (item_id, 1)).fetchone()
    balance = db.execute(BALANCE, (item_id, 1)).fetchone()
    allocated, version = int(balance[4]), balance[8]
    db.execute(INSERT_HOLD, (str(uuid.uuid4()), item_id, oid, None, at))
    db.execute(UPDATE_BALANCE, (str(allocated + 1), str(ON_HAND - allocated - 1), at, item_id, 1,
                                version))
    db.execute("COMMIT")


def rate(body, n):
    start = time.perf_counter()
    for _ in range(n):
        body()
    return n / (time.perf_counter() - start)


def hot_sku(path, levels):
    commerce = Commerce(path)
    customer = commerce.customers.create("hot@example.com", "Hot", "Buyer").id
    item_id = commerce.inventory.create_item(HOT, "Hot seller", initial_quantity=float(ON_HAND)).id
    db = connect(path)
    line = [CreateOrderItemInput(HOT, "Hot", 1, 9.99)]
    rows, held = [], 0
    for level in levels:
        add_holds(db, item_id, level - held)
        held = level
        engine = rate(lambda: commerce.orders.create(customer, line), ORDERS_PER_LEVEL)
        floor = rate(lambda: floor_order(db, customer, item_id), ORDERS_PER_LEVEL)
        held += 2 * ORDERS_PER_LEVEL
        rows.append((level, engine, floor))
    db.close()
    return rows


def add_orders(db, customer_id, start, count):
    """Orders `start`..`start+count-1`, one line each, a second apart, all before today."""
    when = ("strftime('%Y-%m-%dT%H:%M:%S', '2020-01-01', '+' || i || ' seconds') "
            "|| '.000000000+00:00'")
    series = "WITH RECURSIVE n(i) AS (SELECT ? UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
    db.execute("BEGIN IMMEDIATE")
    db.execute(
        series + "INSERT INTO orders (id, order_number, customer_id, status, order_date, "
        "total_amount, currency, payment_status, fulfillment_status, created_at, updated_at) "
        f"SELECT printf('%08x-0000-4000-8000-%012x', i, i), printf('ORD-B-%08d', i), ?, "
        f"'pending', {when}, '9.99', 'USD', 'pending', 'unfulfilled', {when}, {when} FROM n",
        (start, start + count - 1, customer_id))
    db.execute(
        series + "INSERT INTO order_items (id, order_id, product_id, variant_id, sku, name, "
        "quantity, unit_price, discount, tax_amount, total) "
        "SELECT printf('%08x-0001-4000-8000-%012x', i, i), "
        "printf('%08x-0000-4000-8000-%012x', i, i), printf('%08x-0002-4000-8000-%012x', i, i), "
        "NULL, 'SKU-' || (i % 1000), 'Line', 1, '9.99', '0', '0', '9.99' FROM n",
        (start, start + count - 1))
    db.execute("COMMIT")


def best_time(body):
    times = []
    for _ in range(READ_REPEATS):
        start = time.perf_counter()
        body()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def floor_list(db):
    orders = db.execute(LIST_PAGE).fetchall()
    ids = [o[0] for o in orders]
    db.execute(LIST_ITEMS.format(",".join("?" * len(ids))), ids).fetchall()


def order_reads(path, levels):
    commerce = Commerce(path)
    customer = commerce.customers.create("many@example.com", "Many", "Orders").id
    db = connect(path)
    rows, made = [], 0
    for level in levels:
        add_orders(db, customer, made, level - made)
        made = level
        page = best_time(commerce.orders.list)
        count = best_time(commerce.orders.count)
        floor_page = best_time(lambda: floor_list(db))
        floor_count = best_time(lambda: db.execute(COUNT).fetchone())
        rows.append((level, page, count, floor_page, floor_count))
    db.close()
    return rows


def ratio(a, b):
    return f"{a / b:.2f}" if b else "-"


def main():
    scale = 10 if "--small" in sys.argv[1:] else 1
    hold_levels = [n // scale for n in (1_000, 10_000, 100_000)]
    order_levels = [n // scale for n in (10_000, 100_000, 1_000_000)]
    with tempfile.TemporaryDirectory() as tmp:
        holds = hot_sku(os.path.join(tmp, "hot.db"), hold_levels)
        print(f"Orders of one line on one SKU ({ORDERS_PER_LEVEL} per level, orders/s)")
        print(f"{'live holds':>12} {'engine':>10} {'floor':>10} {'engine/floor':>13}")
        for level, engine, floor in holds:
            print(f"{level:>12,} {engine:>10.0f} {floor:>10.0f} {ratio(engine, floor):>13}")
        first, last = holds[0], holds[-1]
        print(f"first/last rate: engine {ratio(first[1], last[1])}, floor "
              f"{ratio(first[2], last[2])}")
        print()
        reads = order_reads(os.path.join(tmp, "orders.db"), order_levels)
        print(f"Orders.list first page (500 orders) and Orders.count, median of {READ_REPEATS}, ms")
        print(f"{'orders':>12} {'page':>9} {'floor':>9} {'count':>9} {'floor':>9}")
        for level, page, count, floor_page, floor_count in reads:
            print(f"{level:>12,} {page * 1e3:>9.2f} {floor_page * 1e3:>9.2f} "
                  f"{count * 1e3:>9.2f} {floor_count * 1e3:>9.2f}")
        first, last = reads[0], reads[-1]
        print(f"largest/smallest store: page engine {ratio(last[1], first[1])}, floor "
              f"{ratio(last[3], first[3])}; count engine {ratio(last[2], first[2])}, floor "
              f"{ratio(last[4], first[4])}")


if __name__ == "__main__":
    main()
