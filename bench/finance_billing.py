"""Billing writes and aging reads, timed: the engine's Invoices.record_payment and
AccountsPayableApi.pay_bill, then both aging summaries, against a plain sqlite3 program doing
the same read-modify-write transactions on the same tables.

    python bench/finance_billing.py [OPS]

Creates invoices and approved bills (totals set directly in the tables) and gives each side
its own: blocks of OPS payments (half of a total each) through the engine and through the plain
program alternate, each block on documents not yet paid. Then both read the payables and
receivables aging of the same documents, all half paid, and read every field of what they
get. The plain program runs with the engine's connection settings. Speed is engine ops/s over
plain ops/s (above 1 = engine faster). It measures and prints; it asserts nothing.
"""
import os
import sqlite3
import sys
import tempfile
import uuid
from datetime import datetime, timedelta, timezone
from decimal import Decimal

import harness
from veltrane_embedded import Commerce

TOTAL = "250.00"
HALF = 125.0


def now_text():
    return datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%fZ")


def populate(path, store, n):
    invoices = [store.invoices.create(str(uuid.uuid4())).id for _ in range(n)]
    ap = store.accounts_payable
    bills = [ap.create_bill(str(uuid.uuid4()), f"20{20 + i % 10}-01-01T00:00:00Z").id
             for i in range(n)]
    db = sqlite3.connect(path)
    with db:
        db.execute("UPDATE invoices SET subtotal = ?1, total = ?1, balance_due = ?1", (TOTAL,))
        db.executemany("INSERT INTO ap_bill_items (id, bill_id, line_number, description, amount, "
                       "created_at) VALUES (?, ?, 1, 'Line', ?, ?)",
                       [(str(uuid.uuid4()), b, TOTAL, now_text()) for b in bills])
        db.execute("UPDATE ap_bills SET subtotal = ?1, total_amount = ?1, amount_due = ?1, "
                   "status = 'approved'", (TOTAL,))
    db.close()
    return invoices, bills


def plain_invoice_payment(db, invoice_id, amount):
    db.execute("BEGIN IMMEDIATE")
    total, paid = db.execute("SELECT total, amount_paid FROM invoices WHERE id = ?",
                             (invoice_id,)).fetchone()
    paid = Decimal(paid) + amount
    due = Decimal(total) - paid
    db.execute("UPDATE invoices SET amount_paid = ?, balance_due = ?, status = ?, updated_at = ? "
               "WHERE id = ?", (str(paid), str(due), "paid" if due <= 0 else "partially_paid",
                                now_text(), invoice_id))
    db.execute("COMMIT")


def plain_bill_payment(db, bill_id, amount):
    db.execute("BEGIN IMMEDIATE")
    supplier, status, due = db.execute(
        "SELECT supplier_id, status, amount_due FROM ap_bills WHERE id = ?", (bill_id,)).fetchone()
    if status not in ("approved", "partially_paid", "overdue") or amount > Decimal(due):
        db.execute("ROLLBACK")
        return
    payment_id, stamp = str(uuid.uuid4()), now_text()
    db.execute("INSERT INTO ap_payments (id, payment_number, supplier_id, payment_date, "
               "payment_method, amount, currency, status, created_at, updated_at) "
               "VALUES (?, ?, ?, ?, 'check', ?, 'USD', 'pending', ?, ?)",
               (payment_id, "P-" + payment_id[:12], supplier, stamp, str(amount), stamp, stamp))
    db.execute("INSERT INTO ap_payment_allocations (id, payment_id, bill_id, amount, created_at) "
               "VALUES (?, ?, ?, ?, ?)", (str(uuid.uuid4()), payment_id, bill_id, str(amount),
                                          stamp))
    paid = sum(Decimal(a) for (a,) in db.execute(
        "SELECT a.amount FROM ap_payment_allocations a JOIN ap_payments p ON p.id = a.payment_id "
        "WHERE a.bill_id = ? AND p.status NOT IN ('voided', 'failed')", (bill_id,)))
    left = Decimal(TOTAL) - paid
    db.execute("UPDATE ap_bills SET amount_paid = ?, amount_due = ?, status = ? WHERE id = ?",
               (str(paid), str(left), "paid" if left <= 0 else "partially_paid", bill_id))
    db.execute("COMMIT")


def plain_aging(db, sql):
    now = datetime.now(timezone.utc)
    buckets = [Decimal(0)] * 5
    for due_text, amount in db.execute(sql):
        due = datetime.fromisoformat(due_text.replace("Z", "+00:00"))
        late = now - due
        index = 0 if late <= timedelta(0) else min(4, 1 + (late.days - 1) // 30)
        buckets[index] += Decimal(amount)
    return buckets, sum(buckets)


def main():
    ops = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    blocks = harness.DEFAULT_BLOCKS
    # Each side pays its own documents, all in the same state (unpaid, 250.00): one pool per
    # side, a fresh slice per block, warm-up block included.
    per_side = (blocks + 1) * ops
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "bench.db")
        store = Commerce(path)
        invoices, bills = populate(path, store, 2 * per_side)
        ap = store.accounts_payable
        db = harness.floor_connection(path)
        half = Decimal(HALF)
        try:
            pools = {"ei": iter(invoices[:per_side]), "fi": iter(invoices[per_side:]),
                     "eb": iter(bills[:per_side]), "fb": iter(bills[per_side:])}

            def take(pool):
                return [next(pools[pool]) for _ in range(ops)]

            harness.compare("invoice record_payment", lambda: [
                store.invoices.record_payment(i, HALF) for i in take("ei")], lambda: [
                plain_invoice_payment(db, i, half) for i in take("fi")], ops, blocks)
            harness.compare("bill pay_bill", lambda: [
                ap.pay_bill(b, HALF) for b in take("eb")], lambda: [
                plain_bill_payment(db, b, half) for b in take("fb")], ops, blocks)
            # Both read the same documents in the same state: every one half paid.
            pairs = 5
            harness.compare(f"aging summaries, AP + AR ({2 * per_side} of each)", lambda: [
                harness.read_fields((ap.get_aging_summary(),
                                     store.accounts_receivable.get_aging_summary()))
                for _ in range(pairs)], lambda: [harness.read_fields((
                    plain_aging(db, "SELECT due_date, amount_due FROM ap_bills "
                                    "WHERE status NOT IN ('paid', 'cancelled')"),
                    plain_aging(db, "SELECT due_date, balance_due FROM invoices "
                                    "WHERE status NOT IN ('paid', 'voided', 'written_off')")))
                    for _ in range(pairs)], pairs, blocks)
        finally:
            db.close()


if __name__ == "__main__":
    main()
