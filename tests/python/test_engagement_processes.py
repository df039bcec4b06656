"""Processes redeeming one gift card, one store credit and one points account at once."""

import json
import sqlite3
import subprocess
import sys
import threading
import time
import uuid
from decimal import Decimal

import pytest
from veltrane_embedded import Commerce

from together import run_together

WORKER = r"""
import json, sys
from veltrane_embedded import Commerce
path, card, credit, account = sys.argv[1:5]
store = Commerce(path)
print("ready", flush=True)
sys.stdin.readline()
done = {"card": [], "credit": [], "points": []}
errors = []
calls = [("card", lambda: store.gift_cards.charge(card, "1.50").id),
         ("credit", lambda: store.store_credits.apply(credit, "2.25").id),
         ("points", lambda: store.loyalty.adjust_points(account, -3, "redeem").id)]
for _ in range(12):
    for kind, call in calls:
        try:
            done[kind].append(call())
        except RuntimeError as e:
            errors.append(str(e))
print(json.dumps(dict(done=done, errors=errors)))
"""

REFUSALS = {
    "Failed to charge gift card: Validation error: Insufficient gift card balance",
    "Failed to charge gift card: Validation error: Gift card is not active",
    "Failed to apply store credit: Validation error: Insufficient store credit balance",
    "Failed to apply store credit: Validation error: Store credit is not active",
    "Failed to adjust points: Validation error: Insufficient points balance",
}


def test_concurrent_redemptions_lose_nothing_and_never_overdraw(tmp_path):
    path = str(tmp_path / "store.db")
    store = Commerce(path)
    card = store.gift_cards.create("30.00", "USD")
    credit = store.store_credits.create(str(uuid.uuid4()), "40.00", "USD")
    account = store.loyalty.enroll(str(uuid.uuid4()), str(uuid.uuid4()))
    store.loyalty.adjust_points(account.id, 50, "earn")
    reports = [json.loads(out) for out in run_together(
        [(WORKER, [path, card.id, credit.id, account.id])] * 4)]
    errors = [e for r in reports for e in r["errors"]]
    assert set(errors) <= REFUSALS
    done = {kind: {i for r in reports for i in r["done"][kind]} for kind in ("card", "credit",
                                                                            "points")}
    # 48 attempts of each: 20 charges of 1.50 empty the card, 17 applications of 2.25 fit in
    # 40.00, 16 redemptions of 3 fit in 50 points.
    assert (len(done["card"]), len(done["credit"]), len(done["points"])) == (20, 17, 16)
    charges = [t for t in store.gift_cards.get_transactions(card.id)]
    assert {t.id for t in charges} == done["card"]
    assert min(Decimal(t.balance_after) for t in charges) == 0
    assert store.gift_cards.get(card.id).current_balance in ("0.00", "0")
    applied = [t for t in store.store_credits.get_transactions(credit.id)
               if t.transaction_type == "apply"]
    assert {t.id for t in applied} == done["credit"]
    assert Decimal(store.store_credits.get(credit.id).current_balance) == Decimal("1.75")
    redeemed = [t for t in store.loyalty.get_transactions(account.id) if t.points < 0]
    assert {t.id for t in redeemed} == done["points"]
    assert store.loyalty.get_account(account.id).points_balance == 2


# Draws on one balance when told to, saying so just before the call.
DRAWER = r"""
import sys
from veltrane_embedded import Commerce
path, kind, target, amount = sys.argv[1:5]
store = Commerce(path)
draw = {"card": lambda: store.gift_cards.charge(target, amount, amount),
        "credit": lambda: store.store_credits.apply(target, amount, amount)}[kind]
print("ready", flush=True)
sys.stdin.readline()
print("calling", flush=True)
draw()
print("done", flush=True)
"""

# How each ledger of 50.00 is opened and read: from `start`, each row's amount times `sign`
# moves the balance (a card's first row is its first charge, a credit's its issue).
LEDGERS = {
    "card": (lambda s: s.gift_cards.create("50.00", "USD").id,
             lambda s, i: s.gift_cards.get_transactions(i),
             lambda s, i: s.gift_cards.get(i).current_balance, Decimal("50.00"), -1),
    "credit": (lambda s: s.store_credits.create(str(uuid.uuid4()), "50.00", "USD").id,
               lambda s, i: s.store_credits.get_transactions(i),
               lambda s, i: s.store_credits.get(i).current_balance, Decimal(0), 1),
}


def say(worker, word):
    worker.stdin.write(word + "\n")
    worker.stdin.flush()


def expect_line(worker, word):
    line = worker.stdout.readline().strip()
    assert line == word, f"worker said {line!r}: {worker.stderr.read() if line == '' else ''}"


@pytest.mark.parametrize("kind", LEDGERS)
def test_rows_are_dated_in_the_order_the_balance_moved(tmp_path, kind):
    """Two processes draw on one balance while a third holds the write lock. The one that has
    waited longest need not get the lock first, and the rows still follow the balance."""
    open_ledger, rows_of, balance_of, start, sign = LEDGERS[kind]
    path = str(tmp_path / "store.db")
    store = Commerce(path)
    target = open_ledger(store)
    workers = [subprocess.Popen([sys.executable, "-c", DRAWER, path, kind, target, amount],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
               for amount in ("5.00", "10.00")]
    holder = sqlite3.connect(path, isolation_level=None, timeout=30)
    watchdog = threading.Timer(60, lambda: [w.kill() for w in workers])
    watchdog.start()
    try:
        for worker in workers:
            expect_line(worker, "ready")
        holder.execute("BEGIN IMMEDIATE")
        early, late = workers
        say(early, "go")
        expect_line(early, "calling")
        time.sleep(0.5)  # the early call settles into long pauses between its tries for the lock
        say(late, "go")
        expect_line(late, "calling")
        # Let go as the late call starts: it mostly gets the lock before the early one wakes.
        holder.execute("COMMIT")
        for worker in workers:
            out, err = worker.communicate(timeout=60)
            assert (worker.returncode, out) == (0, "done\n"), err
    finally:
        watchdog.cancel()
        holder.close()
        for worker in workers:
            if worker.poll() is None:
                worker.kill()
                worker.communicate()
    rows = rows_of(store, target)  # newest first
    assert Decimal(rows[0].balance_after) == Decimal(balance_of(store, target))
    # Oldest first, each row's balance is the one before it moved by the row's own amount.
    balance = start
    for row in reversed(rows):
        balance += sign * Decimal(row.amount)
        assert Decimal(row.balance_after) == balance, [(r.reference_id, r.balance_after)
                                                        for r in rows]
