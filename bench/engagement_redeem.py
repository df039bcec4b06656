"""Redeeming gift cards and store credits, timed: the engine's GiftCards.charge and
StoreCredits.apply against a plain sqlite3 program doing the same transactions on the same
tables.

    python bench/engagement_redeem.py [CARDS] [CALLS]

Issues CARDS gift cards and CARDS store credits through the Python API in each of two store
files, then spends charges and applications of 0.01, spread at random over them, in
alternating blocks of CALLS through the engine and through the plain program (the same
redemptions in the same order on each side). The plain program runs each
redemption as the engine does: in one immediate transaction it reads the balance and status,
checks them, updates the balance and inserts the ledger row. Speed is engine redemptions/s
over plain redemptions/s (above 1 = engine faster). It measures and prints; it asserts
nothing.
"""
import os
import random
import sys
import tempfile
import uuid
from datetime import datetime, timezone
from decimal import Decimal

import harness
from veltrane_embedded import Commerce

AMOUNT = "0.01"


def issue(store, count):
    cards = [store.gift_cards.create("1000.00", "USD").id for _ in range(count)]
    credits = [store.store_credits.create(str(uuid.uuid4()), "1000.00", "USD").id
               for _ in range(count)]
    return cards, credits


def engine_run(store, plan):
    charge, apply = store.gift_cards.charge, store.store_credits.apply
    for kind, target in plan:
        if kind == "card":
            charge(target, AMOUNT, reference_id="bench")
        else:
            apply(target, AMOUNT, reference_id="bench")


def now_text():
    return datetime.now(timezone.utc).isoformat(timespec="microseconds")


CARD_READ = "SELECT current_balance, status, expires_at FROM gift_cards WHERE id = ?"
CARD_WRITE = "UPDATE gift_cards SET current_balance = ?, status = ?, updated_at = ? WHERE id = ?"
CARD_LEDGER = ("INSERT INTO gift_card_transactions (id, gift_card_id, amount, balance_after, "
               "type, reference_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)")
CREDIT_READ = "SELECT current_balance, status, expires_at FROM store_credits WHERE id = ?"
CREDIT_WRITE = ("UPDATE store_credits SET current_balance = ?, status = ?, updated_at = ? "
                "WHERE id = ?")
CREDIT_LEDGER = ("INSERT INTO store_credit_transactions (id, store_credit_id, amount, "
                 "balance_after, transaction_type, reference_id, created_at) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?)")


def redeem(db, target, amount, read, write, ledger, kind, signed):
    now = now_text()
    db.execute("BEGIN IMMEDIATE")
    try:
        balance, status, expires_at = db.execute(read, (target,)).fetchone()
        if status != "active":
            raise ValueError("not active")
        if expires_at and expires_at < now:
            raise ValueError("expired")
        balance = Decimal(balance)
        if balance < amount:
            raise ValueError("insufficient balance")
        after = balance - amount
        db.execute(write, (str(after), "depleted" if after == 0 else "active", now, target))
        db.execute(ledger, (str(uuid.uuid4()), target, str(-amount if signed else amount),
                            str(after), kind, "bench", now))
        db.execute("COMMIT")
    except BaseException:
        db.execute("ROLLBACK")
        raise


def plain_run(db, plan):
    amount = Decimal(AMOUNT)
    for kind, target in plan:
        if kind == "card":
            redeem(db, target, amount, CARD_READ, CARD_WRITE, CARD_LEDGER, "charge", False)
        else:
            redeem(db, target, amount, CREDIT_READ, CREDIT_WRITE, CREDIT_LEDGER, "apply", True)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    blocks = harness.DEFAULT_BLOCKS
    rng = random.Random(7)
    with tempfile.TemporaryDirectory() as folder:
        engine_path = os.path.join(folder, "engine.db")
        plain_path = os.path.join(folder, "plain.db")
        engine_store = Commerce(engine_path)
        cards, credits = issue(engine_store, count)
        plain_store = Commerce(plain_path)
        plain_cards, plain_credits = issue(plain_store, count)
        del plain_store
        db = harness.floor_connection(plain_path)
        # The same redemptions in the same order on each side, a slice of them per block.
        picks = [(rng.choice(("card", "credit")), rng.randrange(count))
                 for _ in range((blocks + 1) * calls)]
        plans = {"engine": iter([(k, (cards if k == "card" else credits)[i]) for k, i in picks]),
                 "floor": iter([(k, (plain_cards if k == "card" else plain_credits)[i])
                                for k, i in picks])}

        def block(side):
            return [next(plans[side]) for _ in range(calls)]
        print(f"{count} cards and {count} credits, redemptions of {AMOUNT}")
        harness.compare("gift card charge + store credit apply",
                        lambda: engine_run(engine_store, block("engine")),
                        lambda: plain_run(db, block("floor")), calls, blocks)
        db.close()


if __name__ == "__main__":
    main()
