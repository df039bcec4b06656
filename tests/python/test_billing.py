"""Payments and Invoices: customer payments, refunds and invoices."""

import sqlite3
import time
import uuid
from decimal import Decimal

import pytest

import veltrane_embedded
from settling_amounts import TOTALS, minus, read_as
from veltrane_embedded import Commerce, Invoice, Payment, Refund

hooks = getattr(veltrane_embedded, "_test_hooks", None)

NIL = "00000000-0000-0000-0000-000000000000"


@pytest.fixture
def store():
    return Commerce(":memory:")


@pytest.fixture
def payments(store):
    return store.payments


@pytest.fixture
def invoices(store):
    return store.invoices


def completed(payments, amount=100.0):
    return payments.complete(payments.create(amount).id)


# ---- Payments --------------------------------------------------------------------------------

def test_create_defaults_and_lookups(payments):
    p = payments.create(25)
    assert type(p) is Payment
    assert (p.amount, p.currency, p.status, p.payment_method) == (25.0, "USD", "pending",
                                                                   "credit_card")
    assert (p.order_id, p.customer_id, p.invoice_id, p.idempotency_key, p.version) == (
        None, None, None, None, 1)
    assert p.payment_number.startswith("PAY")
    assert repr(p) == f"Payment(number='{p.payment_number}', amount=25 USD, status='pending')"
    assert payments.get(p.id.upper()).id == p.id
    assert payments.get(str(uuid.uuid4())) is None
    assert [x.id for x in payments.list()] == [p.id]
    assert payments.count() == 1


def test_empty_store(payments):
    assert (payments.list(), payments.count()) == ([], 0)


@pytest.mark.parametrize("method, expected", [
    ("PayPal", "paypal"), ("crypto", "cryptocurrency"), ("Debit_Card", "debit_card"),
    ("bank_transfer", "bank_transfer"), ("cash", "credit_card"),
    ("cryptocurrency", "credit_card"), ("apple_pay", "credit_card"), (None, "credit_card"),
])
def test_payment_method_texts(payments, method, expected):
    assert payments.create(1.0, payment_method=method).payment_method == expected


def test_create_keeps_the_exact_float_and_the_currency(tmp_path):
    path = str(tmp_path / "s.db")
    payments = Commerce(path).payments
    p = payments.create(19.99, currency="eur", order_id="{%s}" % str(uuid.uuid4()).upper())
    assert (p.amount, p.currency) == (19.99, "EUR")
    with sqlite3.connect(path) as db:
        assert db.execute("SELECT amount FROM payments").fetchall() == [
            ("19.98999999999999843680598132",)]
    db.close()


@pytest.mark.parametrize("kw, error, text", [
    (dict(amount=-1.0), RuntimeError, "Failed to create payment: Invalid input: amount - cannot be negative"),
    (dict(amount=1e30), ValueError, "Invalid amount: expected a finite decimal value"),
    (dict(amount=float("nan")), ValueError, "Invalid amount: expected a finite decimal value"),
    (dict(amount=float("inf")), ValueError, "Invalid amount: expected a finite decimal value"),
    (dict(amount=1.0, currency="EURO"), ValueError,
     "Invalid currency code 'EURO': currency code must be exactly 3 characters, got 4"),
    (dict(amount=1.0, order_id="x", customer_id="y"), ValueError, "Invalid order UUID"),
    (dict(amount=1.0, customer_id="y"), ValueError, "Invalid customer UUID"),
    (dict(amount=-1.0, order_id="x"), ValueError, "Invalid order UUID"),
])
def test_create_refusals_store_nothing(payments, kw, error, text):
    with pytest.raises(error) as e:
        payments.create(**kw)
    assert str(e.value) == text
    assert payments.count() == 0


def test_create_type_errors(payments):
    with pytest.raises(TypeError):
        payments.create("10")
    with pytest.raises(TypeError):
        payments.create(1.0, currency=3)
    with pytest.raises(TypeError):
        payments.create()


def test_zero_payment_and_idempotency(payments):
    assert payments.create(0.0).amount == 0.0
    first = payments.create(10.0, idempotency_key="k")
    again = payments.create(99.0, idempotency_key="k")
    assert (again.id, again.amount, again.idempotency_key) == (first.id, 10.0, "k")
    assert payments.count() == 2


def test_complete_and_fail_from_any_status(payments):
    p = payments.create(5.0)
    failed = payments.mark_failed(p.id, "declined")
    assert failed.status == "failed"
    assert payments.mark_failed(p.id, "declined", "card_declined").status == "failed"
    assert payments.complete(p.id).status == "completed"


@pytest.mark.parametrize("call, text", [
    (lambda p, i: p.complete(i), "Failed to complete payment: Record not found"),
    (lambda p, i: p.mark_failed(i, "r"), "Failed to fail payment: Record not found"),
    (lambda p, i: p.create_refund(i, 1.0), "Failed to create refund: Record not found"),
])
def test_missing_payment(payments, call, text):
    with pytest.raises(RuntimeError) as e:
        call(payments, str(uuid.uuid4()))
    assert str(e.value) == text


@pytest.mark.parametrize("call, text", [
    (lambda p: p.get("nope"), "Invalid UUID"),
    (lambda p: p.complete("nope"), "Invalid UUID"),
    (lambda p: p.mark_failed("nope", "r"), "Invalid UUID"),
    (lambda p: p.create_refund("nope", float("nan")), "Invalid payment UUID"),
    (lambda p: p.create_refund(NIL, float("nan")), "Invalid amount: expected a finite decimal value"),
])
def test_unreadable_ids(payments, call, text):
    with pytest.raises(ValueError) as e:
        call(payments)
    assert str(e.value) == text


def test_refund_rules(payments):
    pending = payments.create(100.0)
    p = completed(payments)
    cases = [
        (pending.id, 10.0, "Validation error: Cannot refund a payment in status 'pending'; only "
                           "completed or partially refunded payments are refundable"),
        (p.id, 0.0, "Validation error: Refund amount must be greater than zero"),
        (p.id, 150.0, "Validation error: Refund amount 150 exceeds remaining refundable balance 100"),
        (NIL, 10.0, "Invalid input: payment_id - cannot be nil"),
    ]
    for payment_id, amount, text in cases:
        with pytest.raises(RuntimeError) as e:
            payments.create_refund(payment_id, amount)
        assert str(e.value) == "Failed to create refund: " + text
    r = payments.create_refund(p.id, 40.0, reason="damaged", idempotency_key="r1")
    assert type(r) is Refund
    assert (r.payment_id, r.amount, r.status, r.reason, r.idempotency_key) == (
        p.id, 40.0, "pending", "damaged", "r1")
    assert repr(r) == f"Refund(id='{r.id}', amount=40, status='pending')"
    assert payments.get(p.id).status == "completed"
    with pytest.raises(RuntimeError) as e:
        payments.create_refund(p.id, 70.0)
    assert str(e.value) == ("Failed to create refund: Validation error: Refund amount 70 "
                            "exceeds remaining refundable balance 60")
    assert payments.create_refund(p.id, 5.0, idempotency_key="r1").id == r.id
    assert payments.create_refund(p.id, 60.0).amount == 60.0


def line_totals(total):
    """An order of `total` as three line totals of four places, each read as a float."""
    parts = [(Decimal(total) * share).quantize(Decimal("0.0001"))
             for share in (Decimal("0.37"), Decimal("0.21"))]
    return [float(p) for p in parts] + [float(Decimal(total) - sum(parts))]


def rows(path, statement, *args):
    with sqlite3.connect(path) as db:
        found = db.execute(statement, args).fetchall()
    db.close()
    return found


@pytest.mark.skipif(hooks is None, reason="needs a test build")
@pytest.mark.parametrize("made_with", [Decimal, float], ids=["Decimal payment", "float payment"])
@pytest.mark.parametrize("steps", [
    [lambda total, p, done: p.amount],
    [lambda total, p, done: round(p.amount * 0.4, 4),
     lambda total, p, done: p.amount - done[0].amount],
    [lambda total, p, done: line_totals(total)[0], lambda total, p, done: line_totals(total)[1],
     lambda total, p, done: line_totals(total)[2]],
], ids=["whole", "rest after a part", "line by line"])
def test_a_payment_is_refunded_in_full_by_the_amounts_its_records_show(tmp_path, made_with,
                                                                      steps):
    path = str(tmp_path / "s.db")
    payments = Commerce(path).payments
    for total in TOTALS:
        p = payments.complete(payments.create(made_with(total)).id)
        [(paid,)] = rows(path, "SELECT amount FROM payments WHERE id = ?", p.id)
        done = []
        for step in steps[:-1]:
            done.append(payments.create_refund(p.id, step(total, p, done)))
        last = steps[-1](total, p, done)
        before = [a for (a,) in rows(path, "SELECT amount FROM refunds WHERE payment_id = ?",
                                     p.id)]
        over = read_as(last + 0.01)
        # A first word, before the store's, counts only completed refunds; these are pending.
        rest = paid if Decimal(over) > Decimal(paid) else minus(paid, *before)
        with pytest.raises(RuntimeError) as e:
            payments.create_refund(p.id, last + 0.01)
        assert str(e.value) == ("Failed to create refund: Validation error: Refund amount "
                                f"{over} exceeds remaining refundable balance {rest}")
        assert len(rows(path, "SELECT id FROM refunds WHERE payment_id = ?", p.id)) == len(done)
        done.append(payments.create_refund(p.id, last))
        # The refunds add up to the payment to the last place; each record shows its row.
        stored = rows(path, "SELECT id, amount FROM refunds WHERE payment_id = ?", p.id)
        assert Decimal(minus(paid, *(a for _, a in stored))) == 0, (total, stored)
        assert all(a[0] != "-" for _, a in stored)
        assert {r.id: r.amount for r in done} == {
            i: hooks.decimal_float_form(a) for i, a in stored}


def test_refund_key_of_another_payment_is_refused(payments):
    a, b = completed(payments), completed(payments)
    payments.create_refund(a.id, 10.0, idempotency_key="same")
    with pytest.raises(RuntimeError) as e:
        payments.create_refund(b.id, 10.0, idempotency_key="same")
    assert str(e.value) == ("Failed to create refund: Conflict: Idempotency key already used "
                            "for another payment")


def test_list_pages_at_500_newest_first(payments):
    oldest = payments.create(1.0).id
    time.sleep(0.01)
    for _ in range(500):
        payments.create(1.0)
    listed = payments.list()
    assert len(listed) == 500 and payments.count() == 501
    assert oldest not in {p.id for p in listed}


# ---- Invoices --------------------------------------------------------------------------------

def test_invoice_create_and_lookups(invoices):
    customer = str(uuid.uuid4())
    inv = invoices.create(customer, billing_email="a@b.c")
    assert type(inv) is Invoice
    assert (inv.customer_id, inv.order_id, inv.status) == (customer, None, "draft")
    assert (inv.subtotal, inv.tax_amount, inv.total, inv.amount_paid, inv.balance_due) == (
        0.0, 0.0, 0.0, 0.0, 0.0)
    assert inv.invoice_number.startswith("INV-")
    assert repr(inv) == f"Invoice(number='{inv.invoice_number}', status='draft', total=0)"
    for form in (inv.id.upper(), inv.id.replace("-", ""), "{%s}" % inv.id):
        assert invoices.get(form).id == inv.id
    assert invoices.get(str(uuid.uuid4())) is None
    assert ([i.id for i in invoices.list()], invoices.count()) == ([inv.id], 1)
    assert invoices.get_overdue() == []


def test_invoice_status_changes_from_any_status(invoices):
    inv = invoices.create(str(uuid.uuid4()))
    paid = invoices.record_payment(inv.id, 10.0, payment_method="cash", reference="ref")
    assert (paid.status, paid.amount_paid, paid.balance_due) == ("paid", 10.0, -10.0)
    sent = invoices.send(inv.id)
    assert (sent.status, sent.amount_paid) == ("sent", 10.0)
    assert invoices.send(inv.id).status == "sent"
    assert invoices.void(inv.id).status == "voided"
    assert invoices.record_payment(inv.id, 1.0).amount_paid == 11.0


@pytest.mark.parametrize("call, error, text", [
    (lambda i, x: i.send(x), RuntimeError, "Failed to send invoice: Record not found"),
    (lambda i, x: i.void(x), RuntimeError, "Failed to void invoice: Record not found"),
    (lambda i, x: i.record_payment(x, 1.0), RuntimeError,
     "Failed to record payment: Record not found"),
    (lambda i, x: i.get("abc"), ValueError, "Invalid UUID"),
    (lambda i, x: i.send("abc"), ValueError, "Invalid UUID"),
    (lambda i, x: i.void("abc"), ValueError, "Invalid UUID"),
    (lambda i, x: i.record_payment("abc", float("nan")), ValueError, "Invalid UUID"),
    (lambda i, x: i.record_payment(x, float("nan")), ValueError,
     "Invalid amount: expected a finite decimal value"),
    (lambda i, x: i.create("abc"), ValueError, "Invalid customer UUID"),
    (lambda i, x: i.create(x, order_id="abc"), ValueError, "Invalid order UUID"),
])
def test_invoice_refusals(invoices, call, error, text):
    with pytest.raises(error) as e:
        call(invoices, str(uuid.uuid4()))
    assert str(e.value) == text
    assert invoices.count() == 0


@pytest.mark.parametrize("amount", [0.0, -5.0])
def test_invoice_payment_must_be_positive(invoices, amount):
    inv = invoices.create(str(uuid.uuid4()))
    with pytest.raises(RuntimeError) as e:
        invoices.record_payment(inv.id, amount)
    assert str(e.value) == ("Failed to record payment: Validation error: Invoice payment amount "
                            "must be positive")
    assert invoices.get(inv.id).amount_paid == 0.0


def test_invoice_payment_beyond_the_decimal_range_writes_nothing(invoices):
    inv = invoices.create(str(uuid.uuid4()))
    invoices.record_payment(inv.id, 7.0e28)
    with pytest.raises(RuntimeError) as e:
        invoices.record_payment(inv.id, 7.0e28)
    assert str(e.value).startswith("Failed to record payment: ")
    assert invoices.get(inv.id).amount_paid == 7.0e28


@pytest.mark.skipif(hooks is None, reason="needs the test hooks")
def test_only_successful_completions_are_counted(store, payments):
    p = payments.create(0.1)
    with pytest.raises(RuntimeError):
        payments.complete(str(uuid.uuid4()))
    assert hooks.completed_payments(store) == [0.0, 0.0]
    payments.complete(p.id)
    payments.complete(payments.create(19.99).id)
    assert hooks.completed_payments(store) == [2.0, 0.1 + 19.99]


def test_balance_due_is_taken_on_the_two_floats(tmp_path):
    path = str(tmp_path / "s.db")
    invoices = Commerce(path).invoices
    inv = invoices.create(str(uuid.uuid4()))
    with sqlite3.connect(path) as db:
        db.execute("UPDATE invoices SET subtotal = '0.3', total = '0.3', balance_due = '0.3'")
    db.close()
    paid = invoices.record_payment(inv.id, 0.1)
    assert (paid.total, paid.amount_paid, paid.status) == (0.3, 0.1, "partially_paid")
    assert paid.balance_due == 0.3 - 0.1 == 0.19999999999999998
