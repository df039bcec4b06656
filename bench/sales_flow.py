"""The sales flow, timed: the engine against a plain sqlite3 program doing the same writes.

    python bench/sales_flow.py [CHUNK]

Phases: customers; products with one variant each; stock for every variant; orders of three
lines, each line reserving one unit; then listing and counting orders, customers and products;
last carts of three lines with a shipping address, each then checked out into a confirmed
order. Each write is its own transaction in both programs, and each program has a store file
of its own in which it writes the same rows. Within a phase, blocks of CHUNK operations
alternate between the engine and the floor; speed is engine ops/s over floor ops/s (above 1 =
engine faster). The floor runs over the same
schema (a store file the engine has migrated) with the engine's connection settings, and
writes the same rows: it only skips what the engine adds around them (argument and domain
checks, stored-value parsing on the way back, events, Python record objects). Both sides read
every field of every record or row they list.

It measures and prints; it asserts nothing.
"""
import gc
import os
import sqlite3
import sys
import tempfile
import uuid
from datetime import datetime, timezone
from decimal import Decimal

import harness
from veltrane_embedded import (AddCartItemInput, CartAddress, Commerce, CreateOrderItemInput,
                               CreateProductVariantInput)

STOCK_PER_SKU = 1_000_000


def now():
    return datetime.now(timezone.utc).isoformat(timespec="microseconds")


def stock_in_tables(db, skus):
    """The inventory rows an item with opening stock has: item, balance, journal entry."""
    for sku in skus:
        db.execute("BEGIN IMMEDIATE")
        stamp = now()
        item = db.execute(
            "INSERT INTO inventory_items (sku, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
            (sku, sku, stamp, stamp)).lastrowid
        db.execute("INSERT INTO inventory_balances (item_id, location_id, quantity_on_hand, "
                   "quantity_allocated, quantity_available, updated_at) VALUES (?, 1, ?, '0', ?, ?)",
                   (item, str(STOCK_PER_SKU), str(STOCK_PER_SKU), stamp))
        db.execute("INSERT INTO inventory_transactions (item_id, location_id, transaction_type, "
                   "quantity, reason, created_at) VALUES (?, 1, 'receipt', ?, 'Initial stock', ?)",
                   (item, str(STOCK_PER_SKU), stamp))
        db.execute("COMMIT")


def engine_program(path, n):
    commerce = Commerce(path)
    customers, skus = [], [f"SKU-{i:06d}" for i in range(n)]

    def make_customers(indices):
        for i in indices:
            customers.append(commerce.customers.create(f"c{i}@example.com", "First", "Last").id)

    def make_products(indices):
        for i in indices:
            sku = skus[i]
            commerce.products.create(f"Product {i:06d}",
                                     variants=[CreateProductVariantInput(sku, 19.99)])

    def make_stock(indices):
        for i in indices:
            commerce.inventory.create_item(skus[i], skus[i], initial_quantity=float(STOCK_PER_SKU))

    def make_orders(indices):
        for i in indices:
            lines = [CreateOrderItemInput(skus[(i + k) % n], "Line", 1, 19.99) for k in range(3)]
            commerce.orders.create(customers[i], lines)

    def read_back(indices):
        for _ in indices:
            harness.read_fields((commerce.orders.list(), commerce.orders.count(),
                                 commerce.customers.list(), commerce.customers.count(),
                                 commerce.products.list(), commerce.products.count()))

    def make_carts(indices):
        address = CartAddress("First", "Last", "1 Main St", "Town", "12345", "US")
        for i in indices:
            cart = commerce.carts.create(customer_id=customers[i])
            for k in range(3):
                commerce.carts.add_item(cart.id, AddCartItemInput(skus[(i + k) % n], "Line", 1,
                                                                  19.99))
            commerce.carts.set_shipping_address(cart.id, address)
            commerce.carts.complete(cart.id)

    return [make_customers, make_products, make_stock, make_orders, read_back, make_carts], None


def floor_program(path, n):
    # The engine lays out the schema; the floor then works the file alone.
    Commerce(path)
    gc.collect()
    db = harness.floor_connection(path)
    customers, skus = [], [f"SKU-{i:06d}" for i in range(n)]
    price = Decimal("19.98999999999999843680598132")  # the float 19.99 as the engine keeps it

    def make_customers(indices):
        for i in indices:
            cid, stamp = str(uuid.uuid4()), now()
            db.execute("BEGIN IMMEDIATE")
            db.execute("INSERT INTO customers (id, email, first_name, last_name, phone, status, "
                       "accepts_marketing, email_verified, tags, metadata, created_at, updated_at) "
                       "VALUES (?, ?, 'First', 'Last', NULL, 'active', 0, 0, '[]', NULL, ?, ?)",
                       (cid, f"c{i}@example.com", stamp, stamp))
            db.execute("COMMIT")
            customers.append(cid)

    def make_products(indices):
        for i in indices:
            sku = skus[i]
            pid, stamp = str(uuid.uuid4()), now()
            db.execute("BEGIN IMMEDIATE")
            db.execute("INSERT INTO products (id, name, slug, description, status, product_type, "
                       "attributes, seo, created_at, updated_at) "
                       "VALUES (?, ?, ?, '', 'draft', 'simple', '[]', NULL, ?, ?)",
                       (pid, f"Product {i:06d}", f"product-{i:06d}", stamp, stamp))
            db.execute("INSERT INTO product_variants (id, product_id, sku, name, price, "
                       "compare_at_price, cost, barcode, weight, weight_unit, options, is_default, "
                       "is_active, created_at, updated_at) "
                       "VALUES (?, ?, ?, ?, ?, NULL, NULL, NULL, NULL, NULL, '[]', 1, 1, ?, ?)",
                       (str(uuid.uuid4()), pid, sku, sku, str(price), stamp, stamp))
            db.execute("COMMIT")

    def write_order(i, oid, stamp, customer, cart_id=None):
        line_total = str(price.quantize(Decimal("0.01")))
        db.execute("INSERT INTO orders (id, order_number, customer_id, status, order_date, "
                   "total_amount, currency, payment_status, fulfillment_status, "
                   "payment_method, shipping_method, notes, shipping_address, "
                   "billing_address, cart_id, created_at, updated_at) VALUES (?, ?, ?, "
                   "'pending', ?, ?, 'USD', 'pending', 'unfulfilled', NULL, NULL, NULL, NULL, "
                   "NULL, ?, ?, ?)",
                   (oid, f"ORD-{cart_id or ''}{i:08d}", customer, stamp,
                    str(3 * Decimal(line_total)), cart_id, stamp, stamp))
        for k in range(3):
            sku = skus[(i + k) % n]
            db.execute("INSERT INTO order_items (id, order_id, product_id, variant_id, sku, "
                       "name, quantity, unit_price, discount, tax_amount, total) "
                       "VALUES (?, ?, ?, NULL, ?, 'Line', 1, ?, '0', '0', ?)",
                       (str(uuid.uuid4()), oid, str(uuid.uuid4()), sku, str(price), line_total))
            item, on_hand, allocated, version = db.execute(
                "SELECT b.item_id, b.quantity_on_hand, b.quantity_allocated, b.version "
                "FROM inventory_balances b JOIN inventory_items i ON i.id = b.item_id "
                "WHERE i.sku = ? AND b.location_id = 1", (sku,)).fetchone()
            allocated = Decimal(allocated) + 1
            db.execute("INSERT INTO inventory_reservations (id, item_id, location_id, quantity, "
                       "status, reference_type, reference_id, expires_at, created_at) "
                       "VALUES (?, ?, 1, '1', 'pending', 'order', ?, NULL, ?)",
                       (str(uuid.uuid4()), item, oid, stamp))
            db.execute("UPDATE inventory_balances SET quantity_allocated = ?, "
                       "quantity_available = ?, version = version + 1, updated_at = ? "
                       "WHERE item_id = ? AND location_id = 1 AND version = ?",
                       (str(allocated), str(Decimal(on_hand) - allocated), stamp, item, version))

    def make_orders(indices):
        for i in indices:
            oid, stamp = str(uuid.uuid4()), now()
            db.execute("BEGIN IMMEDIATE")
            write_order(i, oid, stamp, customers[i])
            db.execute("COMMIT")

    def recalculate(cart_id, stamp):
        total = sum((Decimal(p) * q - Decimal(d) for q, p, d in db.execute(
            "SELECT quantity, unit_price, discount_amount FROM cart_items WHERE cart_id = ?",
            (cart_id,))), Decimal(0)).quantize(Decimal("0.01"))
        tax, shipping, discount = db.execute(
            "SELECT tax_amount, shipping_amount, discount_amount FROM carts WHERE id = ?",
            (cart_id,)).fetchone()
        grand = total + Decimal(tax) + Decimal(shipping) - Decimal(discount)
        db.execute("UPDATE carts SET subtotal = ?, grand_total = ?, updated_at = ? WHERE id = ?",
                   (str(total), str(grand), stamp, cart_id))

    def make_carts(indices):
        address = ('{"first_name":"First","last_name":"Last","company":null,"line1":"1 Main St",'
                   '"line2":null,"city":"Town","state":null,"postal_code":"12345",'
                   '"country":"US","phone":null,"email":null}')
        for i in indices:
            cart_id, stamp = str(uuid.uuid4()), now()
            db.execute("BEGIN IMMEDIATE")
            db.execute("INSERT INTO carts (id, cart_number, customer_id, status, currency, "
                       "subtotal, tax_amount, shipping_amount, discount_amount, grand_total, "
                       "created_at, updated_at) VALUES (?, ?, ?, 'active', 'USD', '0', '0', '0', "
                       "'0', '0', ?, ?)", (cart_id, f"CART-{i:08d}", customers[i], stamp, stamp))
            db.execute("COMMIT")
            for k in range(3):
                stamp = now()
                db.execute("BEGIN IMMEDIATE")
                db.execute("INSERT INTO cart_items (id, cart_id, sku, name, quantity, unit_price, "
                           "discount_amount, tax_amount, total, requires_shipping, created_at, "
                           "updated_at) VALUES (?, ?, ?, 'Line', 1, ?, '0', '0', ?, 1, ?, ?)",
                           (str(uuid.uuid4()), cart_id, skus[(i + k) % n], str(price),
                            str(price.quantize(Decimal("0.01"))), stamp, stamp))
                recalculate(cart_id, stamp)
                db.execute("COMMIT")
            db.execute("UPDATE carts SET shipping_address = ?, updated_at = ? WHERE id = ?",
                       (address, now(), cart_id))
            db.execute("SELECT * FROM carts WHERE id = ?", (cart_id,)).fetchone()
            oid, stamp = str(uuid.uuid4()), now()
            db.execute("BEGIN IMMEDIATE")
            db.execute("SELECT * FROM carts WHERE id = ?", (cart_id,)).fetchone()
            db.execute("SELECT * FROM cart_items WHERE cart_id = ?", (cart_id,)).fetchall()
            write_order(i, oid, stamp, customers[i], cart_id)
            db.execute("UPDATE orders SET status = 'confirmed', updated_at = ?, "
                       "version = version + 1 WHERE id = ?", (stamp, oid))
            db.execute("UPDATE carts SET status = 'completed', order_id = ?, order_number = ?, "
                       "completed_at = ?, updated_at = ?, customer_id = ? WHERE id = ?",
                       (oid, f"ORD-{cart_id}{i:08d}", stamp, stamp, customers[i], cart_id))
            db.execute("COMMIT")

    def read_back(indices):
        for _ in indices:
            orders = db.execute("SELECT * FROM orders ORDER BY order_date DESC, id DESC "
                                "LIMIT 500").fetchall()
            ids = [o[0] for o in orders]
            harness.read_fields((
                orders,
                db.execute("SELECT id, order_id, product_id, variant_id, sku, name, quantity, "
                           "unit_price, discount, tax_amount, total FROM order_items "
                           f"WHERE order_id IN ({','.join('?' * len(ids))})", ids).fetchall(),
                db.execute("SELECT COUNT(*) FROM orders").fetchone(),
                db.execute("SELECT * FROM customers WHERE status != 'deleted' "
                           "ORDER BY created_at DESC, id DESC LIMIT 500").fetchall(),
                db.execute("SELECT COUNT(*) FROM customers WHERE status != 'deleted'").fetchone(),
                db.execute("SELECT * FROM products WHERE status != 'archived' "
                           "ORDER BY name ASC, id ASC LIMIT 500").fetchall(),
                db.execute("SELECT COUNT(*) FROM products WHERE status != 'archived'").fetchone()))

    def make_stock(indices):
        stock_in_tables(db, [skus[i] for i in indices])

    return [make_customers, make_products, make_stock, make_orders, read_back, make_carts], db.close


def rows_written(path):
    with sqlite3.connect(path) as db:
        return [(table, db.execute(f"SELECT COUNT(*) FROM {table}").fetchone()[0])
                for table in ("customers", "product_variants", "orders", "order_items",
                              "inventory_reservations", "carts", "cart_items")]


PHASES = ["customers", "products", "stock", "orders (3 lines)", "list + count (500 rows each)",
          "carts (3 lines) + checkout"]
READS_PER_BLOCK = 3


def main():
    chunk = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    blocks = harness.DEFAULT_BLOCKS
    n = (blocks + 1) * chunk  # every block of a phase works on rows of its own
    with tempfile.TemporaryDirectory(prefix="veltrane_bench_") as directory:
        paths = [os.path.join(directory, name) for name in ("engine.db", "floor.db")]
        engine, _ = engine_program(paths[0], n)
        floor, close_floor = floor_program(paths[1], n)
        print(f"sales flow, {n} rows a phase on each side (each write its own transaction)")
        for name, engine_step, floor_step in zip(PHASES, engine, floor):
            if name.startswith("list"):
                harness.compare(name, lambda: engine_step(range(READS_PER_BLOCK)),
                                lambda: floor_step(range(READS_PER_BLOCK)), READS_PER_BLOCK,
                                blocks)
                continue
            chunks = {side: iter(range(0, n, chunk)) for side in ("engine", "floor")}

            def block(side, step):
                first = next(chunks[side])
                step(range(first, first + chunk))

            harness.compare(name, lambda: block("engine", engine_step),
                            lambda: block("floor", floor_step), chunk, blocks)
        close_floor()
        gc.collect()
        written = [rows_written(path) for path in paths]
    for label, counts in zip(("engine", "floor"), written):
        print(f"rows written by the {label}: " + ", ".join(f"{t} {c}" for t, c in counts))


if __name__ == "__main__":
    main()
