"""Resolving the scheduled price of a product at an instant, timed: the engine's
PriceSchedules.resolve_price against a plain sqlite3 program asking the same questions of the
same tables.

    python bench/price_resolution.py [SCHEDULES] [PRODUCTS] [CALLS]

Creates SCHEDULES active schedules through the Python API (mixed windows: open, bounded, in the
past, in the future; priorities 0 to 9), each with fixed prices for 10 of PRODUCTS products,
then answers the same CALLS questions (a random product, one in twenty priced by no schedule,
at a random instant between 2023 and 2026) with each program, in alternating blocks; speed is
engine calls/s over plain calls/s (above 1 = engine faster). The plain program reads the
schedules that price the product, best first, and takes the first whose window holds the
instant, as the engine does. It measures and prints; it asserts nothing.
"""
import os
import random
import sys
import tempfile
import time
import uuid
from datetime import datetime, timedelta, timezone
from decimal import Decimal

import harness
from veltrane_embedded import Commerce

START = datetime(2023, 1, 1, tzinfo=timezone.utc)
SPAN_DAYS = 4 * 365
ENTRIES_PER_SCHEDULE = 10


def stamp(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def populate(schedules, rng, count, products):
    for i in range(count):
        kind = i % 4
        start = START + timedelta(days=rng.randrange(SPAN_DAYS))
        end = start + timedelta(days=rng.randrange(1, 120))
        window = [dict(), dict(starts_at=stamp(start)), dict(ends_at=stamp(end)),
                  dict(starts_at=stamp(start), ends_at=stamp(end))][kind]
        schedule = schedules.create(f"S{i}", priority=rng.randrange(10), **window)
        for product in rng.sample(products, ENTRIES_PER_SCHEDULE):
            schedules.set_entry(schedule.id, product, f"{rng.randrange(100, 100000) / 100:.2f}")


def questions(rng, products, calls):
    # One question in twenty names a product that no schedule prices.
    unpriced = [str(uuid.UUID(int=rng.getrandbits(128), version=4)) for _ in range(50)]
    asks = []
    for _ in range(calls):
        product = rng.choice(unpriced if rng.randrange(20) == 0 else products)
        asks.append((product, stamp(START + timedelta(seconds=rng.randrange(SPAN_DAYS * 86400)))))
    return asks


FLOOR_QUERY = ("SELECT s.starts_at, s.ends_at, e.price FROM price_schedules s "
               "JOIN price_schedule_entries e ON e.price_schedule_id = s.id "
               "WHERE e.product_id = ? AND s.is_active = 1 "
               "ORDER BY s.priority DESC, s.created_at DESC, s.rowid DESC")


def floor_resolve(db, product, at):
    instant = datetime.fromisoformat(at.replace("Z", "+00:00"))
    for starts_at, ends_at, price in db.execute(FLOOR_QUERY, (product,)):
        if starts_at is not None and datetime.fromisoformat(starts_at) > instant:
            continue
        if ends_at is not None and instant > datetime.fromisoformat(ends_at):
            continue
        return str(Decimal(price))
    return None


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    product_count = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    calls = int(sys.argv[3]) if len(sys.argv) > 3 else 500
    rng = random.Random(7)
    products = [str(uuid.UUID(int=rng.getrandbits(128), version=4)) for _ in range(product_count)]
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "bench.db")
        schedules = Commerce(path).price_schedules
        began = time.perf_counter()
        populate(schedules, rng, count, products)
        print(f"{count} schedules x {ENTRIES_PER_SCHEDULE} entries over {product_count} products "
              f"in {time.perf_counter() - began:.1f} s")
        asks = questions(rng, products, calls)
        db = harness.floor_connection(path)
        try:
            engine = [schedules.resolve_price(product, at) for product, at in asks]
            floor = [floor_resolve(db, product, at) for product, at in asks]
            harness.compare("price schedules resolve_price",
                            lambda: [schedules.resolve_price(p, at) for p, at in asks],
                            lambda: [floor_resolve(db, p, at) for p, at in asks], calls)
        finally:
            db.close()
    agree = sum(a == b for a, b in zip(engine, floor))
    found = sum(a is not None for a in engine)
    print(f"answers: {found} priced, {calls - found} none; {agree} of {calls} agree")


if __name__ == "__main__":
    main()
