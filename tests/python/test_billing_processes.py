"""Several processes paying and refunding on one file store: nothing lost, nothing overpaid.

The amounts are whole cents that binary floats hold exactly, so the sums are exact in both the
store and the decimal oracle."""

import json
import sqlite3
import uuid
from decimal import Decimal

from veltrane_embedded import Commerce

from together import run_together

WORKER = r"""
import json, sys, time
from veltrane_embedded import Commerce
mode, path = sys.argv[1], sys.argv[2]
ids = sys.argv[3:]
store = Commerce(path)
print("ready", flush=True)
sys.stdin.readline()
accepted, refused = [], []
deadline = time.time() + 1.5
n = 0
while time.time() < deadline:
    target = ids[n % len(ids)]
    amount = (0.25, 0.5, 1.75, 3.25)[n % 4]
    n += 1
    try:
        if mode == "invoice":
            store.invoices.record_payment(target, amount)
        elif mode == "bill":
            store.accounts_payable.pay_bill(target, amount, payment_method="ach")
        else:
            store.payments.create_refund(target, amount)
        accepted.append([target, amount])
    except RuntimeError as e:
        refused.append(str(e))
print(json.dumps({"accepted": accepted, "refused": refused}))
"""


def run_workers(path, jobs):
    return [json.loads(out)
            for out in run_together([(WORKER, [mode, path, *ids]) for mode, ids in jobs], 90)]


def query(path, sql, *args):
    with sqlite3.connect(path) as db:
        rows = db.execute(sql, args).fetchall()
    db.close()
    return rows


def sums(results):
    total = {}
    for result in results:
        for target, amount in result["accepted"]:
            total[target] = total.get(target, Decimal(0)) + Decimal(amount)
    return total


def test_invoice_payments_add_up_across_processes(tmp_path):
    path = str(tmp_path / "store.db")
    invoices = Commerce(path).invoices
    ids = [invoices.create(str(uuid.uuid4())).id for _ in range(3)]
    query(path, "UPDATE invoices SET subtotal = '100', total = '100', balance_due = '100'")
    results = run_workers(path, [("invoice", ids)] * 4)
    assert all(r["refused"] == [] for r in results)
    paid = sums(results)
    for invoice_id in ids:
        [(amount_paid, balance_due)] = query(
            path, "SELECT amount_paid, balance_due FROM invoices WHERE id = ?", invoice_id)
        assert Decimal(amount_paid) == paid[invoice_id]
        assert Decimal(balance_due) == Decimal(100) - paid[invoice_id]
        assert invoices.get(invoice_id).amount_paid == float(paid[invoice_id])


def test_bills_are_never_paid_beyond_their_total_across_processes(tmp_path):
    path = str(tmp_path / "store.db")
    ap = Commerce(path).accounts_payable
    ids = []
    for total in ("40", "55.5"):
        bill = ap.create_bill(str(uuid.uuid4()), "2030-01-01T00:00:00Z")
        query(path, "INSERT INTO ap_bill_items (id, bill_id, line_number, description, amount, "
                    "created_at) VALUES (?, ?, 1, 'Line', ?, '2025-01-01T00:00:00Z')",
              str(uuid.uuid4()), bill.id, total)
        query(path, "UPDATE ap_bills SET subtotal = ?1, total_amount = ?1, amount_due = ?1 "
                    "WHERE id = ?2", total, bill.id)
        ids.append(ap.approve_bill(bill.id).id)
    results = run_workers(path, [("bill", ids)] * 4)
    allowed = {"Validation error: Payment amount exceeds bill amount due",
               "Validation error: Bill is not in a payable status",
               "Validation error: Allocation amount exceeds bill amount due"}
    assert {text for r in results for text in r["refused"]} <= allowed
    paid = sums(results)
    for bill_id in ids:
        [(total, amount_paid, amount_due)] = query(
            path, "SELECT total_amount, amount_paid, amount_due FROM ap_bills WHERE id = ?",
            bill_id)
        stored = query(path, "SELECT amount FROM ap_payment_allocations WHERE bill_id = ?",
                       bill_id)
        assert sum(Decimal(a) for (a,) in stored) == paid[bill_id] == Decimal(amount_paid)
        assert Decimal(amount_paid) <= Decimal(total)
        assert Decimal(amount_due) == Decimal(total) - paid[bill_id]


def test_a_payment_is_never_refunded_beyond_its_amount_across_processes(tmp_path):
    path = str(tmp_path / "store.db")
    payments = Commerce(path).payments
    payment = payments.complete(payments.create(60.0).id)
    results = run_workers(path, [("refund", [payment.id])] * 4)
    texts = {text for r in results for text in r["refused"]}
    assert texts and all(t.startswith("Failed to create refund: Validation error: Refund amount ")
                         and "exceeds remaining refundable balance" in t for t in texts)
    refunded = sums(results).get(payment.id, Decimal(0))
    stored = query(path, "SELECT amount FROM refunds WHERE payment_id = ?", payment.id)
    assert sum(Decimal(a) for (a,) in stored) == refunded <= Decimal(60)
    assert len(stored) == sum(len(r["accepted"]) for r in results)
