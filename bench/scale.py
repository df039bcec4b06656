"""Costs as history grows: the engine against a plain sqlite3 program over the same file.

    python bench/scale.py [--small] [--large] [holds] [orders] [pages] [aging] [apply] [payment]

Without a section name every section runs. `--large` adds a level of 1,000,000 rows to
section 3.

1. Orders of one line on one SKU while that SKU carries 1,000, 10,000 and 100,000 live holds:
   orders per second at each level.
2. The first page of Orders.list and Orders.count at 10,000, 100,000 and 1,000,000 orders.
3. At 10,000 and 100,000 rows per table, engine and floor in alternated blocks (bench/harness.py):
   the first pages of Customers.list and Products.list; the aging pair (receivables and
   payables summaries) with 1,000 open invoices and 1,000 open bills among the rows; promotions
   `apply` with 500 and with 2,000 active promotions among the rows; and updates of an order's
   payment status. The payment status has no call of its own, so that row runs the engine's
   update (version read, update, re-read of the order and its lines) on the engine's store, its
   triggers included, against the same statements on a plain copy of the same rows (same
   indexes, no search mirror). Each phase ends with the ratio of the time per operation in the
   largest store to that in the smallest.

History is laid down with bulk SQL (rows shaped as the engine writes them); only the measured
operations go through the engine. The floor runs the engine's statements for the same
operations on the same file with the engine's connection settings, so the table shows what the
engine adds over SQLite itself; both sides read every field of what a read returns. `--small`
divides every level by ten.

It measures and prints; it asserts nothing.
"""
import os
import statistics
import sys
import tempfile
import time
import uuid
from datetime import datetime, timedelta, timezone
from decimal import Decimal

import harness
from veltrane_embedded import Commerce, CreateOrderItemInput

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
    db = harness.floor_connection(path)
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


def engine_list(commerce):
    harness.read_fields(commerce.orders.list())


def floor_list(db):
    orders = db.execute(LIST_PAGE).fetchall()
    ids = [o[0] for o in orders]
    harness.read_fields((orders, db.execute(LIST_ITEMS.format(",".join("?" * len(ids))),
                                            ids).fetchall()))


def order_reads(path, levels):
    commerce = Commerce(path)
    customer = commerce.customers.create("many@example.com", "Many", "Orders").id
    db = harness.floor_connection(path)
    rows, made = [], 0
    for level in levels:
        add_orders(db, customer, made, level - made)
        made = level
        page = best_time(lambda: engine_list(commerce))
        count = best_time(commerce.orders.count)
        floor_page = best_time(lambda: floor_list(db))
        floor_count = best_time(lambda: db.execute(COUNT).fetchone())
        rows.append((level, page, count, floor_page, floor_count))
    db.close()
    return rows


def ratio(a, b):
    return f"{a / b:.2f}" if b else "-"


SERIES = "WITH RECURSIVE n(i) AS (SELECT ? UNION ALL SELECT i + 1 FROM n WHERE i < ?) "


def seconds_after(origin, offset="i"):
    """The engine's stored form of `origin` plus `offset` seconds, as an SQL expression."""
    return (f"strftime('%Y-%m-%dT%H:%M:%S', '{origin}', '+' || ({offset}) || ' seconds') "
            "|| '.000000000+00:00'")


def clone(db, table, template_id, start, count, overrides):
    """Rows `start`..`start+count-1` of `table`, copies of the template row with the columns in
    `overrides` (SQL over the row number `i`) replaced: rows shaped as the engine writes them."""
    columns = [r[1] for r in db.execute(f"PRAGMA table_info({table})")]
    values = ", ".join(overrides.get(c, f"t.{c}") for c in columns)
    db.execute("BEGIN IMMEDIATE")
    db.execute(SERIES + f"INSERT INTO {table} ({', '.join(columns)}) SELECT {values} "
               f"FROM n, (SELECT * FROM {table} WHERE id = ?) t",
               (start, start + count - 1, template_id))
    db.execute("COMMIT")


def key(tag):
    """A distinct UUID text per row number and table."""
    return f"printf('%08x-{tag}-4000-8000-%012x', i, i)"


def grown(levels, grow, measure):
    """Grows the store level by level and measures at each; returns {level: results}."""
    made, out = 0, {}
    for level in levels:
        grow(made, level - made)
        made = level
        out[level] = measure(level)
    return out


def compare_at(phase, level, engine, floor, ops):
    return harness.compare(f"{phase} @{level:,}", engine, floor, ops)


def flatness(name, by_level):
    """Time per operation in the largest store over that in the smallest, engine and floor."""
    first, last = by_level[min(by_level)], by_level[max(by_level)]
    print(f"  {name}: largest/smallest store time per op: engine "
          f"{first.engine.median / last.engine.median:.2f}, floor "
          f"{first.floor.median / last.floor.median:.2f}")


def times(body, n):
    def block():
        for _ in range(n):
            body()
    return block


def reading(body, n):
    """A block of `n` calls of `body`, each then reading every field of what it returned."""
    return times(lambda: harness.read_fields(body()), n)


CUSTOMER_PAGE = ("SELECT * FROM customers WHERE 1=1 AND status != 'deleted' "
                 "ORDER BY created_at DESC, id DESC LIMIT 500")
PRODUCT_PAGE = ("SELECT * FROM products WHERE 1=1 AND status != 'archived' "
                "ORDER BY name ASC, id ASC LIMIT 500")


def first_pages(path, levels):
    commerce = Commerce(path)
    customer = commerce.customers.create("page@example.com", "Page", "Reader").id
    product = commerce.products.create("Template").id
    db = harness.floor_connection(path)

    def grow(start, count):
        clone(db, "customers", customer, start, count, {
            "id": key("0003"), "email": "'c' || i || '@example.com'",
            "first_name": "'Ann' || (i % 97)", "last_name": "'Lee' || (i % 89)",
            "created_at": seconds_after("2020-01-01"), "updated_at": seconds_after("2020-01-01")})
        # Names in an order unrelated to the order of insertion.
        clone(db, "products", product, start, count, {
            "id": key("0004"), "name": "printf('Product %08x', (i * 2654435761) % 4294967296)",
            "slug": "'product-' || i", "created_at": seconds_after("2020-01-01"),
            "updated_at": seconds_after("2020-01-01")})

    def measure(level):
        return (
            compare_at("customers first page (500)", level, reading(commerce.customers.list, 3),
                       reading(lambda: db.execute(CUSTOMER_PAGE).fetchall(), 3), 3),
            compare_at("products first page (500)", level, reading(commerce.products.list, 3),
                       reading(lambda: db.execute(PRODUCT_PAGE).fetchall(), 3), 3))

    results = grown(levels, grow, measure)
    flatness("customers first page", {k: v[0] for k, v in results.items()})
    flatness("products first page", {k: v[1] for k, v in results.items()})
    db.close()


OPEN_DOCUMENTS = 1_000
OPEN_INVOICES = "SELECT due_date, balance_due FROM invoices WHERE status NOT IN ('paid', 'voided', 'written_off')"
OPEN_BILLS = "SELECT due_date, amount_due FROM ap_bills WHERE status NOT IN ('paid', 'cancelled')"


def floor_buckets(rows, now):
    """Open amounts into the five aging buckets, as a plain program would sum them."""
    buckets = [Decimal(0)] * 5
    for due, amount in rows:
        amount = Decimal(amount)
        if amount <= 0:
            continue
        days = (now - datetime.fromisoformat(due[:19]).replace(tzinfo=timezone.utc)).days
        slot = 0 if days <= 0 else 1 if days <= 30 else 2 if days <= 60 else 3 if days <= 90 else 4
        buckets[slot] += amount
    return buckets


def aging(path, levels):
    commerce = Commerce(path)
    customer = commerce.customers.create("owes@example.com", "Owes", "Much").id
    invoice = commerce.invoices.create(customer).id
    supplier = commerce.purchase_orders.create_supplier("Supplies Ltd").id
    bill = commerce.accounts_payable.create_bill(supplier, "2020-06-01T00:00:00Z").id
    db = harness.floor_connection(path)
    db.execute("DELETE FROM invoices WHERE id != ?", (invoice,))

    def documents(table, template, tag, number, open_status, total, due, issued, start, count):
        # The first rows are the open documents, due over the last year; the rest are settled.
        open_ = f"i < {OPEN_DOCUMENTS}"
        clone(db, table, template, start + 1, count, {
            "id": key(tag), number: f"'{tag}-' || i",
            "status": f"CASE WHEN {open_} THEN '{open_status}' ELSE 'paid' END",
            total: "'10.00'", due: f"CASE WHEN {open_} THEN '10.00' ELSE '0' END",
            "amount_paid": f"CASE WHEN {open_} THEN '0' ELSE '10.00' END",
            "due_date": seconds_after("2026-01-01", "i * 7919 % 31536000"),
            issued: seconds_after("2020-01-01"), "created_at": seconds_after("2020-01-01"),
            "updated_at": seconds_after("2020-01-01")})

    def grow(start, count):
        documents("invoices", invoice, "0005", "invoice_number", "sent", "total", "balance_due",
                  "invoice_date", start, count)
        documents("ap_bills", bill, "0006", "bill_number", "approved", "total_amount",
                  "amount_due", "bill_date", start, count)
        # The templates themselves are settled.
        db.execute("UPDATE invoices SET status = 'paid' WHERE id = ?", (invoice,))
        db.execute("UPDATE ap_bills SET status = 'paid' WHERE id = ?", (bill,))

    def engine():
        return (commerce.accounts_receivable.get_aging_summary(),
                commerce.accounts_payable.get_aging_summary())

    def floor():
        now = datetime.now(timezone.utc)
        return (floor_buckets(db.execute(OPEN_INVOICES).fetchall(), now),
                floor_buckets(db.execute(OPEN_BILLS).fetchall(), now))

    results = grown(levels, grow, lambda level: compare_at(
        f"aging pair ({OPEN_DOCUMENTS:,} open each)", level, reading(engine, 5),
        reading(floor, 5), 5))
    flatness("aging pair", results)
    db.close()


ACTIVE_PAGE = ("SELECT * FROM promotions WHERE 1=1 AND status = 'active' AND datetime(starts_at) "
               "<= datetime('now') AND (ends_at IS NULL OR datetime(ends_at) >= datetime('now')) "
               "ORDER BY priority ASC, created_at DESC LIMIT 500")
CONDITIONS = ("SELECT id, promotion_id, condition_type, operator, value, is_required FROM "
              "promotion_conditions WHERE promotion_id IN ({})")


def floor_apply(db, subtotal):
    promotions = db.execute(ACTIVE_PAGE).fetchall()
    ids = [p[0] for p in promotions]
    db.execute(CONDITIONS.format(",".join("?" * len(ids))), ids).fetchall()
    discount = Decimal(0)
    for p in promotions:
        if p[6] != "coupon_code" and p[10] is not None:
            discount += (subtotal - discount) * Decimal(p[10]) / 100
    return min(discount, subtotal)


def promotion_apply(path, levels, actives):
    commerce = Commerce(path)
    template = commerce.promotions.create("Template", promotion_type="percentage_off",
                                          percentage_off=Decimal("0.01"),
                                          starts_at="2020-01-01T00:00:00Z").id
    db = harness.floor_connection(path)

    def grow(start, count):
        # History: promotions that ran out; the first rows are made active for each measure.
        clone(db, "promotions", template, start + 1, count, {
            "id": key("0007"), "code": "'PROMO-B-' || i", "name": "'Promotion ' || i",
            "status": "'expired'", "priority": "i % 10",
            "ends_at": seconds_after("2021-01-01"), "created_at": seconds_after("2020-01-01"),
            "updated_at": seconds_after("2020-01-01")})
        db.execute("UPDATE promotions SET status = 'expired' WHERE id = ?", (template,))

    def measure(level):
        out = []
        for active in actives:
            db.execute("UPDATE promotions SET status = 'expired', ends_at = ? "
                       "WHERE status = 'active'", ("2021-01-01T00:00:00.000000000+00:00",))
            db.execute("UPDATE promotions SET status = 'active', ends_at = NULL WHERE rowid IN "
                       "(SELECT rowid FROM promotions ORDER BY rowid DESC LIMIT ?)", (active,))
            out.append(compare_at(f"promotions apply ({active:,} active)", level,
                                  reading(lambda: commerce.promotions.apply(100.0), 3),
                                  reading(lambda: floor_apply(db, Decimal(100)), 3), 3))
        return out

    results = grown(levels, grow, measure)
    for k, active in enumerate(actives):
        flatness(f"apply with {active:,} active", {lvl: r[k] for lvl, r in results.items()})
    db.close()


# The engine's statements for a change of an order's payment status, in its order.
ORDER_STATE = "SELECT version, status, payment_status FROM orders WHERE id = ?"
SET_PAYMENT = ("UPDATE orders SET updated_at = ?, payment_status = ?, version = version + 1 "
               "WHERE id = ? AND version = ?")
ORDER_ROW = "SELECT * FROM orders WHERE id = ?"
ORDER_LINES = ("SELECT id, order_id, product_id, variant_id, sku, name, quantity, unit_price, "
               "discount, tax_amount, total FROM order_items WHERE order_id = ?")


def set_payment(db, order_id, status):
    db.execute("BEGIN IMMEDIATE")
    version = db.execute(ORDER_STATE, (order_id,)).fetchone()[0]
    db.execute(SET_PAYMENT, (now_text(), status, order_id, version))
    db.execute(ORDER_ROW, (order_id,)).fetchone()
    db.execute(ORDER_LINES, (order_id,)).fetchall()
    db.execute("COMMIT")


def plain_copy(engine_path, plain_path):
    """The orders and their lines as a plain program keeps them: same rows, same indexes, no
    search mirror (and no carts table for the orders' cart key to point at). The copy is made
    with the foreign keys off; the connection returned has the engine's settings."""
    plain = harness.floor_connection(plain_path)
    plain.execute("PRAGMA foreign_keys = OFF")
    plain.execute("ATTACH DATABASE ? AS store", (engine_path,))
    plain.execute("BEGIN IMMEDIATE")
    for table in ("orders", "order_items"):
        plain.execute(f"DROP TABLE IF EXISTS main.{table}")
        for (sql,) in plain.execute(
                "SELECT sql FROM store.sqlite_master WHERE tbl_name = ? AND type IN "
                "('table', 'index') AND sql IS NOT NULL ORDER BY type DESC", (table,)).fetchall():
            plain.execute(sql.replace("REFERENCES orders(id) ON DELETE CASCADE", ""))
        plain.execute(f"INSERT INTO main.{table} SELECT * FROM store.{table}")
    plain.execute("COMMIT")
    plain.execute("DETACH DATABASE store")
    plain.close()
    return harness.floor_connection(plain_path)


def payment_updates(path, levels):
    commerce = Commerce(path)
    customer = commerce.customers.create("pays@example.com", "Pays", "Later").id
    db = harness.floor_connection(path)
    ops = 200

    def measure(level):
        plain = plain_copy(path, path + ".plain")
        ids = [r[0] for r in db.execute("SELECT id FROM orders ORDER BY random() LIMIT ?",
                                        (ops,))]
        flip = {"engine": 0, "floor": 0}

        def block(conn, side):
            def run():
                status = ("paid", "pending")[flip[side] % 2]
                flip[side] += 1
                for order_id in ids:
                    set_payment(conn, order_id, status)
            return run

        result = compare_at("order payment status updates", level, block(db, "engine"),
                            block(plain, "floor"), ops)
        plain.close()
        return result

    results = grown(levels, lambda start, count: add_orders(db, customer, start, count), measure)
    flatness("order payment status updates", results)
    db.close()


def main():
    args = sys.argv[1:]
    scale = 10 if "--small" in args else 1
    wanted = {a for a in args if not a.startswith("--")} or {
        "holds", "orders", "pages", "aging", "apply", "payment"}
    table_levels = [n // scale for n in (10_000, 100_000)]
    if "--large" in args:
        table_levels.append(1_000_000 // scale)
    hold_levels = [n // scale for n in (1_000, 10_000, 100_000)]
    order_levels = [n // scale for n in (10_000, 100_000, 1_000_000)]
    with tempfile.TemporaryDirectory() as tmp:
        if "holds" in wanted:
            holds_section(tmp, hold_levels)
        if "orders" in wanted:
            orders_section(tmp, order_levels)
        print(harness.header())
        if "pages" in wanted:
            first_pages(os.path.join(tmp, "pages.db"), table_levels)
        if "aging" in wanted:
            aging(os.path.join(tmp, "aging.db"), table_levels)
        if "apply" in wanted:
            promotion_apply(os.path.join(tmp, "promotions.db"), table_levels, (500, 2_000))
        if "payment" in wanted:
            payment_updates(os.path.join(tmp, "payment.db"), table_levels)


def holds_section(tmp, hold_levels):
    holds = hot_sku(os.path.join(tmp, "hot.db"), hold_levels)
    print(f"Orders of one line on one SKU ({ORDERS_PER_LEVEL} per level, orders/s)")
    print(f"{'live holds':>12} {'engine':>10} {'floor':>10} {'engine/floor':>13}")
    for level, engine, floor in holds:
        print(f"{level:>12,} {engine:>10.0f} {floor:>10.0f} {ratio(engine, floor):>13}")
    first, last = holds[0], holds[-1]
    print(f"first/last rate: engine {ratio(first[1], last[1])}, floor "
          f"{ratio(first[2], last[2])}")
    print()


def orders_section(tmp, order_levels):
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
