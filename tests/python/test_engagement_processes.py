"""Processes redeeming one gift card, one store credit and one points account at once."""

import json
import uuid
from decimal import Decimal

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
