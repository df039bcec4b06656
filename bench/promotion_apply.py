"""Pricing a subtotal against the promotions in force, timed: the engine's PromotionsApi.apply
against a plain sqlite3 + decimal program doing the same reads and the same arithmetic.

    python bench/promotion_apply.py [CALLS]

For N = 10, 100 and 500 active automatic promotions of mixed types (percentage, fixed, tiered,
free shipping; every third with a condition) and three coupon codes, each program answers the
same pricing requests. The floor reads the active list in priority order, the conditions in chunks
of 500, each coupon and its promotion with that promotion's conditions, then applies the same
rules with Python's decimal; it runs with the engine's connection settings. Both sides read
every field of the answer. Blocks of CALLS requests alternate between the two; speed is
engine calls/s over floor calls/s (above 1 = engine faster). It measures and prints; it
asserts nothing.
"""
import json
import os
import sqlite3
import sys
import tempfile
from decimal import ROUND_HALF_EVEN, Decimal

import harness
from veltrane_embedded import Commerce

CODES = ["SAVE5", "SHIPFREE", "NOPE"]
TYPES = ["percentage_off", "fixed_amount_off", "tiered_discount", "free_shipping"]


def populate(commerce, n):
    api = commerce.promotions
    for i in range(n):
        kind = TYPES[i % len(TYPES)]
        kw = dict(promotion_type=kind, priority=i % 7, starts_at="2000-01-01T00:00:00Z")
        if kind == "percentage_off":
            kw["percentage_off"] = Decimal("0.01")
        elif kind == "fixed_amount_off":
            kw["fixed_amount_off"] = Decimal("0.50")
        elif kind == "free_shipping":
            kw["target"] = "shipping"
        api.activate(api.create(f"P{i}", **kw).id)
    path = commerce_path(commerce)
    with sqlite3.connect(path) as db:
        # Tiers and conditions are not reachable through create; written as the store writes them.
        db.execute("UPDATE promotions SET tiers = ? WHERE promotion_type = 'tiered_discount'",
                   (json.dumps([{"min_value": "0", "max_value": "99.99", "percentage_off": "0.05",
                                 "fixed_amount_off": None},
                                {"min_value": "100", "max_value": None, "percentage_off": "0.10",
                                 "fixed_amount_off": None}], separators=(",", ":")),))
        db.execute("INSERT INTO promotion_conditions (id, promotion_id, condition_type, operator, "
                   "value) SELECT lower(hex(randomblob(16))), id, 'minimum_subtotal', "
                   "'greater_than_or_equal', '10' FROM promotions WHERE rowid % 3 = 0")
    coupon_promo = api.create("Coupon", trigger="coupon_code", promotion_type="fixed_amount_off",
                              fixed_amount_off=5.0, starts_at="2000-01-01T00:00:00Z")
    api.activate(coupon_promo.id)
    api.create_coupon(coupon_promo.id, "SAVE5")
    ship = api.create("Ship", trigger="coupon_code", promotion_type="free_shipping",
                      target="shipping", starts_at="2000-01-01T00:00:00Z")
    api.activate(ship.id)
    api.create_coupon(ship.id, "SHIPFREE")


PATHS = {}


def commerce_path(commerce):
    return PATHS[id(commerce)]


def engine(commerce, calls):
    api = commerce.promotions
    for _ in range(calls):
        harness.read_fields(api.apply(Decimal("250.00"), CODES, shipping_amount=Decimal("7.50")))


def floor_program(path):
    """The plain program on its own connection: returns (run(calls), close())."""
    db = harness.floor_connection(path)
    two = Decimal("0.01")

    def conditions_for(ids):
        found = {i: [] for i in ids}
        for start in range(0, len(ids), 500):
            chunk = ids[start:start + 500]
            for row in db.execute(
                    "SELECT id, promotion_id, condition_type, operator, value, is_required FROM "
                    "promotion_conditions WHERE promotion_id IN (%s)" % ",".join("?" * len(chunk)),
                    chunk):
                found[row[1]].append(row)
        return found

    def discount(p, base, shipping):
        kind = p["promotion_type"]
        if kind == "percentage_off":
            raw = min(base * Decimal(p["percentage_off"] or "0"), base)
        elif kind == "fixed_amount_off":
            raw = Decimal(p["fixed_amount_off"] or "0")
        elif kind == "free_shipping":
            raw = shipping
        elif kind == "tiered_discount":
            raw = Decimal(0)
            chosen = None
            for tier in json.loads(p["tiers"] or "[]"):
                if Decimal(tier["min_value"]) > base:
                    continue
                if tier["max_value"] is not None:
                    if base <= Decimal(tier["max_value"]):
                        chosen = tier
                elif chosen is None or Decimal(tier["min_value"]) > Decimal(chosen["min_value"]):
                    chosen = tier
            if chosen and chosen["percentage_off"] is not None:
                raw = min(Decimal(chosen["percentage_off"]) * base, base)
        else:
            raw = Decimal(0)
        return raw.quantize(two, ROUND_HALF_EVEN) if raw.as_tuple().exponent < -2 else raw

    db.row_factory = sqlite3.Row

    def run(calls):
        for _ in range(calls):
            harness.read_fields(apply_once())

    def apply_once():
        subtotal, shipping = Decimal("250.00"), Decimal("7.50")
        listed = db.execute(
            "SELECT * FROM promotions WHERE 1=1 AND status = 'active' AND datetime(starts_at) <= "
            "datetime('now') AND (ends_at IS NULL OR datetime(ends_at) >= datetime('now')) "
            "ORDER BY priority ASC, created_at DESC LIMIT 500").fetchall()
        conditions = conditions_for([p["id"] for p in listed])
        candidates = [p for p in listed if p["trigger"] != "coupon_code"]
        for code in CODES:
            coupon = db.execute("SELECT * FROM coupon_codes WHERE code = ?1",
                                (code.upper(),)).fetchone()
            if coupon is None or coupon["status"] != "active":
                continue
            promo = db.execute("SELECT * FROM promotions WHERE id = ?1",
                               (coupon["promotion_id"],)).fetchone()
            conditions.update(conditions_for([promo["id"]]))
            candidates.append(promo)
        candidates.sort(key=lambda p: p["priority"])
        order_discount = shipping_discount = Decimal(0)
        for p in candidates:
            if any(c[2] == "minimum_subtotal" and not subtotal >= Decimal(c[4])
                   for c in conditions.get(p["id"], [])):
                continue
            base = max(min(subtotal, subtotal - order_discount), Decimal(0))
            amount = discount(p, base, shipping)
            if amount <= 0:
                continue
            if p["target"] == "shipping":
                shipping_discount += amount
            else:
                order_discount += amount
        order_discount = min(order_discount, subtotal)
        shipping_discount = min(shipping_discount, shipping)
        return (subtotal - order_discount) + (shipping - shipping_discount)

    return run, db.close


def main():
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    for n in (10, 100, 500):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "store.db")
            commerce = Commerce(path)
            PATHS[id(commerce)] = path
            populate(commerce, n)
            run, close = floor_program(path)
            try:
                harness.compare(f"promotions apply, {n} active", lambda: engine(commerce, calls),
                                lambda: run(calls), calls)
            finally:
                close()
            del commerce


if __name__ == "__main__":
    main()
