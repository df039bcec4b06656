"""Logistics writes and reads, timed: the engine's InboundShipments, TransferOrders and
ShippingZones against a plain sqlite3 program doing the same writes and reads on the same tables.

    python bench/logistics_flow.py [CHUNK] [RATE_CALLS]

Creates inbound shipments of five lines and receives every line in full, then transfer orders
of five lines received the same way, then creates 200 shipping zones with one method each and
calculates rates, through the engine and through the plain program, each in its own store file
with the engine's schema, in alternating blocks (CHUNK documents, RATE_CALLS rate requests).
The plain program writes each shipment or order in one transaction and receives each line in
one immediate transaction that reads the line, checks the quantity, updates it and sets the
shipment's or order's status, then reads it back with its lines, as the engine does; it runs
with the engine's connection settings. Both sides read every field of what a receipt or a rate
request returns. Speed is engine ops/s over floor ops/s (above 1 = engine faster). It measures
and prints; it asserts nothing.
"""
import json
import os
import sys
import tempfile
import uuid
from datetime import datetime, timezone
from decimal import Decimal

import harness
from veltrane_embedded import Commerce, InboundShipmentItemInput, TransferOrderItemInput

LINES = 5
ZONES = 200


def now_text():
    return datetime.now(timezone.utc).isoformat(timespec="microseconds")


def engine_documents(api, make):
    """The engine's (make one document, receive every line of one in full)."""
    def receive(document):
        for item in document.items:
            harness.read_fields(api.receive_line(document.id, item.id, "5"))
    return make, receive


def engine_inbound(store):
    return engine_documents(
        store.inbound_shipments,
        lambda: store.inbound_shipments.create(
            str(uuid.uuid4()), [InboundShipmentItemInput(str(uuid.uuid4()), f"SKU-{i}", "5")
                                for i in range(LINES)]))


def plain_receive_line(db, items, parent, quantity, document, line):
    """Opens the line's transaction and adds five to what it received; returns whether the
    document is now received in full, or None (rolled back) when that would exceed the line."""
    db.execute("BEGIN IMMEDIATE")
    expected, received = db.execute(
        f"SELECT {quantity}, quantity_received FROM {items} WHERE id = ? AND {parent} = ?",
        (line, document)).fetchone()
    total = Decimal(received) + Decimal("5")
    if total > Decimal(expected):
        db.execute("ROLLBACK")
        return None
    db.execute(f"UPDATE {items} SET quantity_received = ? WHERE id = ?", (str(total), line))
    sums = db.execute(f"SELECT {quantity}, quantity_received FROM {items} WHERE {parent} = ?",
                      (document,)).fetchall()
    return sum(Decimal(r) for _, r in sums) >= sum(Decimal(q) for q, _ in sums)


def plain_documents(make, receive):
    def receive_all(made):
        for line in made[1]:
            receive(made, line)
    return make, receive_all


def plain_inbound(db):
    def make():
        shipment_id, stamp = str(uuid.uuid4()), now_text()
        lines = [str(uuid.uuid4()) for _ in range(LINES)]
        db.execute("BEGIN IMMEDIATE")
        db.execute("INSERT INTO inbound_shipments (id, number, supplier_id, status, created_at, "
                   "updated_at) VALUES (?, ?, ?, 'pending', ?, ?)",
                   (shipment_id, "ASN-" + shipment_id[:8], str(uuid.uuid4()), stamp, stamp))
        for i, line in enumerate(lines):
            db.execute("INSERT INTO inbound_shipment_items (id, inbound_shipment_id, product_id, "
                       "sku, quantity_expected, quantity_received) VALUES (?, ?, ?, ?, '5', '0')",
                       (line, shipment_id, str(uuid.uuid4()), f"SKU-{i}"))
        db.execute("COMMIT")
        return shipment_id, lines

    def receive(made, line):
        shipment_id = made[0]
        done = plain_receive_line(db, "inbound_shipment_items", "inbound_shipment_id",
                                  "quantity_expected", shipment_id, line)
        if done is None:
            return
        stamp = now_text()
        db.execute("UPDATE inbound_shipments SET status = ?, received_at = "
                   "COALESCE(?, received_at), updated_at = ? WHERE id = ?",
                   ("received" if done else "partially_received", stamp if done else None,
                    stamp, shipment_id))
        db.execute("COMMIT")
        harness.read_fields((
            db.execute("SELECT * FROM inbound_shipments WHERE id = ?", (shipment_id,)).fetchone(),
            db.execute("SELECT * FROM inbound_shipment_items WHERE inbound_shipment_id = ? "
                       "ORDER BY sku", (shipment_id,)).fetchall()))

    return plain_documents(make, receive)


def engine_transfers(store):
    return engine_documents(
        store.transfer_orders,
        lambda: store.transfer_orders.create(
            str(uuid.uuid4()), str(uuid.uuid4()),
            [TransferOrderItemInput(str(uuid.uuid4()), "5") for _ in range(LINES)]))


def plain_transfers(db):
    def make():
        order_id, stamp = str(uuid.uuid4()), now_text()
        lines = [str(uuid.uuid4()) for _ in range(LINES)]
        db.execute("BEGIN IMMEDIATE")
        db.execute("INSERT INTO transfer_orders (id, number, source_warehouse_id, "
                   "destination_warehouse_id, status, created_at, updated_at) "
                   "VALUES (?, ?, ?, ?, 'draft', ?, ?)",
                   (order_id, "TO-" + order_id[:8], str(uuid.uuid4()), str(uuid.uuid4()),
                    stamp, stamp))
        for line in lines:
            db.execute("INSERT INTO transfer_order_items (id, transfer_order_id, product_id, "
                       "sku, quantity, quantity_shipped, quantity_received) "
                       "VALUES (?, ?, ?, '', '5', '0', '0')", (line, order_id,
                                                              str(uuid.uuid4())))
        db.execute("COMMIT")
        return order_id, lines

    def receive(made, line):
        order_id = made[0]
        done = plain_receive_line(db, "transfer_order_items", "transfer_order_id", "quantity",
                                  order_id, line)
        if done is None:
            return
        db.execute("UPDATE transfer_orders SET status = ?, updated_at = ? WHERE id = ?",
                   ("received" if done else "partially_received", now_text(), order_id))
        db.execute("COMMIT")
        harness.read_fields(db.execute("SELECT * FROM transfer_order_items "
                                       "WHERE transfer_order_id = ?", (order_id,)).fetchall())

    return plain_documents(make, receive)


def engine_rates(store):
    zones = store.shipping_zones
    for i in range(ZONES):
        zone = zones.create(f"Zone {i}", ["US"], priority=i)
        zones.create_method(zone.id, f"Ground {i}", "flat", "5.00", "USD")

    def calculate(calls):
        for _ in range(calls):
            harness.read_fields(zones.calculate_rates("US", "USD", weight="2.5",
                                                      order_total="40"))
    return calculate


def plain_rates(db):
    db.execute("BEGIN IMMEDIATE")
    for i in range(ZONES):
        zone_id, stamp = str(uuid.uuid4()), now_text()
        db.execute("INSERT INTO shipping_zones (id, name, countries, regions, postal_codes, "
                   "priority, is_active, created_at, updated_at) "
                   "VALUES (?, ?, '[\"US\"]', '[]', '[]', ?, 1, ?, ?)",
                   (zone_id, f"Zone {i}", i, stamp, stamp))
        db.execute("INSERT INTO zone_shipping_methods (id, zone_id, name, method_type, "
                   "base_rate, currency, conditions, is_active, created_at, updated_at) "
                   "VALUES (?, ?, ?, 'flat', '5.00', 'USD', '[]', 1, ?, ?)",
                   (str(uuid.uuid4()), zone_id, f"Ground {i}", stamp, stamp))
    db.execute("COMMIT")

    def calculate(calls):
        for _ in range(calls):
            rates = []
            for row in db.execute("SELECT id, name, carrier, base_rate, currency, conditions, "
                                  "min_delivery_days, max_delivery_days FROM "
                                  "zone_shipping_methods WHERE is_active = 1"):
                json.loads(row[5])
                rates.append((row[0], row[1], row[2], Decimal(row[3]), row[4], row[6], row[7]))
            harness.read_fields(rates)
    return calculate


def compare_documents(label, engine, floor, chunk, blocks):
    """Blocks of `chunk` documents made, then blocks of their lines received, each side on
    documents of its own in the same state."""
    made = {"engine": [], "floor": []}

    def create(side, make):
        made[side].extend(make() for _ in range(chunk))
    harness.compare(f"create {label}", lambda: create("engine", engine[0]),
                    lambda: create("floor", floor[0]), chunk, blocks)
    waiting = {side: iter(documents) for side, documents in made.items()}

    def receive(side, receive_all):
        for _ in range(chunk):
            receive_all(next(waiting[side]))
    harness.compare(f"receive {label} lines", lambda: receive("engine", engine[1]),
                    lambda: receive("floor", floor[1]), chunk * LINES, blocks)


def main():
    chunk = int(sys.argv[1]) if len(sys.argv) > 1 else 25
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    blocks = harness.DEFAULT_BLOCKS
    with tempfile.TemporaryDirectory() as tmp:
        engine_store = Commerce(os.path.join(tmp, "engine.db"))
        plain_path = os.path.join(tmp, "plain.db")
        Commerce(plain_path)  # lays down the same schema
        db = harness.floor_connection(plain_path)
        print(f"documents of {LINES} lines in blocks of {chunk}; rates over {ZONES} zones in "
              f"blocks of {calls} calls")
        compare_documents("inbound shipments", engine_inbound(engine_store), plain_inbound(db),
                          chunk, blocks)
        compare_documents("transfer orders", engine_transfers(engine_store),
                          plain_transfers(db), chunk, blocks)
        engine_calculate, floor_calculate = engine_rates(engine_store), plain_rates(db)
        harness.compare("calculate shipping rates", lambda: engine_calculate(calls),
                        lambda: floor_calculate(calls), calls, blocks)
        db.close()


if __name__ == "__main__":
    main()
