"""AccountsPayableApi, AccountsReceivableApi and CreditApi."""

import sqlite3
import uuid
from datetime import datetime, timedelta, timezone
from decimal import Decimal

import pytest

from settling_amounts import TOTALS as SETTLING, hooks, minus, read_as
from veltrane_embedded import (ApAgingSummary, ArAgingSummary, Bill, Commerce, CreditAccount,
                               CreditCheckResult, CreditMemo)

AGING = ("current", "days_1_30", "days_31_60", "days_61_90", "days_over_90", "total")
# A year on from the day the tests run, not a fixed date: overdue bills and aging are counted
# from the current day, so a fixed due date would fall due on some day the tests still run.
DUE = (datetime.now(timezone.utc) + timedelta(days=365)).strftime("%Y-%m-%dT%H:%M:%SZ")


@pytest.fixture
def path(tmp_path):
    return str(tmp_path / "store.db")


@pytest.fixture
def store(path):
    return Commerce(path)


def sql(path, statement, *args):
    with sqlite3.connect(path) as db:
        rows = db.execute(statement, args).fetchall()
    db.close()
    return rows


def approved_bill(path, ap, total="100", due=DUE):
    """A bill whose one line carries `total`, approved."""
    bill = ap.create_bill(str(uuid.uuid4()), due)
    sql(path, "INSERT INTO ap_bill_items (id, bill_id, line_number, description, amount, "
              "created_at) VALUES (?, ?, 1, 'Line', ?, '2025-01-01T00:00:00Z')",
        str(uuid.uuid4()), bill.id, total)
    sql(path, "UPDATE ap_bills SET subtotal = ?1, total_amount = ?1, amount_due = ?1 "
              "WHERE id = ?2", total, bill.id)
    return ap.approve_bill(bill.id)


# ---- Payables --------------------------------------------------------------------------------

def test_create_bill_and_reads(store):
    ap = store.accounts_payable
    supplier = str(uuid.uuid4())
    later = ap.create_bill(supplier, DUE)
    bill = ap.create_bill(supplier, "2025-07-01T00:00:00+02:00")
    assert type(bill) is Bill
    assert (bill.supplier_id, bill.status, bill.due_date) == (
        supplier, "Draft", "2025-06-30T22:00:00+00:00")
    assert (bill.total_amount, bill.amount_paid, bill.amount_due) == (0.0, 0.0, 0.0)
    assert bill.bill_number.startswith("BILL-")
    assert ap.get_bill(bill.id.upper()).bill_number == bill.bill_number
    assert ap.get_bill(str(uuid.uuid4())) is None
    assert [b.id for b in ap.list_bills()] == [bill.id, later.id]
    assert [b.id for b in ap.get_overdue_bills()] == [bill.id]


def test_empty_payables(store):
    ap = store.accounts_payable
    assert (ap.list_bills(), ap.get_overdue_bills()) == ([], [])
    summary = ap.get_aging_summary()
    assert type(summary) is ApAgingSummary
    assert [getattr(summary, a) for a in AGING] == [0.0] * 6


@pytest.mark.parametrize("call, error, text", [
    (lambda ap: ap.create_bill("x", DUE), ValueError, "Invalid UUID"),
    (lambda ap: ap.create_bill(str(uuid.uuid4()), "2025-07-01"), ValueError,
     "Invalid due_date format"),
    (lambda ap: ap.get_bill("x"), ValueError, "Invalid UUID"),
    (lambda ap: ap.approve_bill("x"), ValueError, "Invalid UUID"),
    (lambda ap: ap.pay_bill("x", 1.0), ValueError, "Invalid UUID"),
    (lambda ap: ap.pay_bill(str(uuid.uuid4()), float("nan")), ValueError,
     "Invalid amount: expected a finite decimal value"),
    (lambda ap: ap.pay_bill(str(uuid.uuid4()), 1.0), RuntimeError, "Record not found"),
    (lambda ap: ap.approve_bill(str(uuid.uuid4())), RuntimeError,
     "Database error: Failed to approve bill"),
])
def test_payables_refusals(store, call, error, text):
    with pytest.raises(error) as e:
        call(store.accounts_payable)
    assert str(e.value) == text
    assert store.accounts_payable.list_bills() == []


def test_pay_bill_road(path, store):
    ap = store.accounts_payable
    draft = ap.create_bill(str(uuid.uuid4()), DUE)
    for amount, text in [(5.0, "Bill is not in a payable status"),
                         (0.0, "Payment amount must be greater than zero"),
                         (-1.0, "Payment amount must be greater than zero")]:
        with pytest.raises(RuntimeError) as e:
            ap.pay_bill(draft.id, amount)
        assert str(e.value) == "Validation error: " + text
    bill = approved_bill(path, ap)
    assert (bill.status, bill.amount_due) == ("Approved", 100.0)
    with pytest.raises(RuntimeError) as e:
        ap.pay_bill(bill.id, 100.01)
    assert str(e.value) == "Validation error: Payment amount exceeds bill amount due"
    assert sql(path, "SELECT COUNT(*) FROM ap_payments") == [(0,)]
    part = ap.pay_bill(bill.id, 40.0, payment_method="ACH")
    assert (part.amount_paid, part.amount_due, part.status) == (40.0, 60.0, "PartiallyPaid")
    paid = ap.pay_bill(bill.id, 60.0)
    assert (paid.amount_paid, paid.amount_due, paid.status) == (100.0, 0.0, "Paid")
    with pytest.raises(RuntimeError) as e:
        ap.pay_bill(bill.id, 0.01)
    assert str(e.value) == "Validation error: Bill is not in a payable status"
    assert ap.approve_bill(bill.id).status == "Paid"
    assert sql(path, "SELECT payment_method, amount FROM ap_payments ORDER BY amount") == [
        ("ach", "40"), ("check", "60")]


# Every cent from 1000.01 to 1000.30 (12 of whose floats lie above them), and amounts at the
# stored scale of four places.
TOTALS = [str(Decimal(100000 + cents).scaleb(-2)) for cents in range(1, 31)] + [
    "0.0001", "0.07", "12345.6789", "123456789.1234"]


@pytest.mark.parametrize("amount_of", [
    lambda total, bill: float(total),
    lambda total, bill: bill.amount_due,
], ids=["float of the total", "the record's amount_due"])
def test_a_bill_is_paid_in_full_with_the_amount_it_shows(path, store, amount_of):
    ap = store.accounts_payable
    for total in TOTALS:
        bill = approved_bill(path, ap, total)
        with pytest.raises(RuntimeError) as e:
            ap.pay_bill(bill.id, amount_of(total, bill) + 0.01)
        assert str(e.value) == "Validation error: Payment amount exceeds bill amount due"
        assert sql(path, "SELECT COUNT(*) FROM ap_payments p JOIN ap_payment_allocations a ON "
                         "a.payment_id = p.id WHERE a.bill_id = ?", bill.id) == [(0,)]
        paid = ap.pay_bill(bill.id, amount_of(total, bill))
        assert (paid.status, paid.amount_paid, paid.amount_due) == ("Paid", float(total), 0.0)
        # Whether the float lies above the total or below it, the payment is the total.
        [(payment, allocated, on_bill)] = sql(
            path, "SELECT p.amount, a.amount, b.amount_paid FROM ap_payments p JOIN "
                  "ap_payment_allocations a ON a.payment_id = p.id JOIN ap_bills b ON "
                  "b.id = a.bill_id WHERE b.id = ?", bill.id)
        assert payment == allocated
        assert Decimal(payment) == Decimal(total)
        assert Decimal(on_bill) == Decimal(total)


def test_the_rest_of_a_bill_paid_in_part_by_a_float_settles_its_total(path, store):
    ap = store.accounts_payable
    for total in SETTLING:
        for share in (0.25, 0.4, 0.6):
            bill = approved_bill(path, ap, total)
            part = ap.pay_bill(bill.id, round(bill.amount_due * share, 4))
            with pytest.raises(RuntimeError) as e:
                ap.pay_bill(bill.id, part.amount_due + 0.01)
            assert str(e.value) == "Validation error: Payment amount exceeds bill amount due"
            assert sql(path, "SELECT COUNT(*) FROM ap_payment_allocations WHERE bill_id = ?",
                       bill.id) == [(1,)]
            paid = ap.pay_bill(bill.id, part.amount_due)
            assert (paid.status, paid.amount_paid, paid.amount_due) == (
                "Paid", float(total), 0.0), (total, share)
            # The rest is what the first payment left to the last place, so the allocations
            # add up to the total; the payments are their allocations.
            rows = sql(path, "SELECT p.amount, a.amount FROM ap_payments p JOIN "
                             "ap_payment_allocations a ON a.payment_id = p.id WHERE "
                             "a.bill_id = ? ORDER BY p.rowid", bill.id)
            assert [p for p, _ in rows] == [a for _, a in rows]
            assert Decimal(minus(total, *(a for _, a in rows))) == 0, (total, share, rows)
            [(due, status)] = sql(path, "SELECT amount_due, status FROM ap_bills WHERE id = ?",
                                  bill.id)
            assert (Decimal(due), due[0], status) == (0, "0", "paid"), (total, share, due)


def test_a_tiny_float_pays_nothing_on_a_bill_with_nothing_due(path, store):
    ap = store.accounts_payable
    bill = ap.approve_bill(ap.create_bill(str(uuid.uuid4()), DUE).id)
    assert (bill.status, bill.amount_due) == ("Approved", 0.0)
    for amount in [0.00001, 0.0000499]:
        with pytest.raises(RuntimeError) as e:
            ap.pay_bill(bill.id, amount)
        assert str(e.value) == "Validation error: Payment amount exceeds bill amount due"
    assert sql(path, "SELECT COUNT(*) FROM ap_payments") == [(0,)]
    assert sql(path, "SELECT COUNT(*) FROM ap_payment_allocations") == [(0,)]
    assert ap.get_bill(bill.id).status == "Approved"


def test_an_overpayment_is_refused_however_small_in_a_decimal(path, store):
    ap = store.accounts_payable
    bill = approved_bill(path, ap, "1000.07")
    for amount in [1000.08, 1000.07005, Decimal("1000.0700000000000000000000001"),
                   Decimal(1000.07)]:
        with pytest.raises(RuntimeError) as e:
            ap.pay_bill(bill.id, amount)
        assert str(e.value) == "Validation error: Payment amount exceeds bill amount due"
    assert sql(path, "SELECT COUNT(*) FROM ap_payments") == [(0,)]
    assert ap.get_bill(bill.id).status == "Approved"
    assert ap.pay_bill(bill.id, Decimal("1000.07")).status == "Paid"


def test_the_last_cent_of_a_partly_paid_bill(path, store):
    ap = store.accounts_payable
    bill = approved_bill(path, ap, "10000.00")
    part = ap.pay_bill(bill.id, 9999.99)
    assert (part.status, part.amount_due) == ("PartiallyPaid", 0.01)
    [(due,)] = sql(path, "SELECT amount_due FROM ap_bills")
    paid = ap.pay_bill(bill.id, part.amount_due)
    assert (paid.status, paid.amount_paid, paid.amount_due) == ("Paid", 10000.0, 0.0)
    # The last cent is the rest of the total to the last place, which shows as the cent due.
    last, first = sql(path, "SELECT amount FROM ap_payment_allocations ORDER BY amount")
    assert (Decimal(due), Decimal(first[0]) + Decimal(last[0])) == (Decimal("0.01"), 10000)
    assert Decimal(last[0]).quantize(Decimal("0.0001")) == Decimal(due)


@pytest.mark.parametrize("method, stored", [
    ("Cheque", "other"), ("", "other"), ("WIRE", "wire"), ("credit_card", "credit_card"),
    ("cash", "cash"), ("check", "check"),
])
def test_pay_bill_methods(path, store, method, stored):
    bill = approved_bill(path, store.accounts_payable)
    store.accounts_payable.pay_bill(bill.id, 1.0, payment_method=method)
    assert sql(path, "SELECT payment_method FROM ap_payments") == [(stored,)]


def test_pay_bill_beyond_the_decimal_range_writes_nothing(path, store):
    ap = store.accounts_payable
    bill = approved_bill(path, ap, total="70000000000000000000000000000")
    sql(path, "UPDATE ap_bills SET amount_paid = '79000000000000000000000000000' WHERE id = ?",
        bill.id)
    with pytest.raises(RuntimeError) as e:
        ap.pay_bill(bill.id, 7.0e27)
    assert str(e.value) == "Validation error: Decimal overflow"
    assert sql(path, "SELECT COUNT(*) FROM ap_payments") == [(0,)]
    assert ap.get_bill(bill.id).status == "Approved"


def test_payables_aging_buckets(path, store):
    ap = store.accounts_payable
    approved_bill(path, ap, total="10", due="2000-01-01T00:00:00Z")
    approved_bill(path, ap, total="2.5", due=DUE)
    summary = ap.get_aging_summary()
    assert (summary.current, summary.days_over_90, summary.total) == (2.5, 10.0, 12.5)


# ---- Receivables -----------------------------------------------------------------------------

@pytest.mark.parametrize("reason, shown", [
    ("Return", "ReturnedGoods"), ("returned_goods", "ReturnedGoods"), ("price", "PricingError"),
    ("SERVICE", "ServiceCredit"), ("overpayment", "Overpayment"), ("Damaged", "Damaged"),
    ("goodwill", "GoodwillAdjustment"), ("adjustment", "GoodwillAdjustment"),
    ("goodwill_adjustment", "Other"), ("defective", "Other"),
])
def test_credit_memo_reasons(store, reason, shown):
    memo = store.accounts_receivable.create_credit_memo(str(uuid.uuid4()), 12.5, reason)
    assert (memo.reason, memo.status, memo.amount) == (shown, "Open", 12.5)


def test_credit_memo_record_and_refusals(path, store):
    ar = store.accounts_receivable
    customer = str(uuid.uuid4())
    memo = ar.create_credit_memo(customer, 0.0, "x")
    assert type(memo) is CreditMemo
    today = datetime.now(timezone.utc).strftime("%Y%m%d")
    assert memo.credit_memo_number.startswith(f"CM-{today}-")
    assert (memo.customer_id, memo.amount) == (customer, 0.0)
    assert ar.create_credit_memo(customer, -3.0, "x").amount == -3.0
    with pytest.raises(ValueError) as e:
        ar.create_credit_memo("nope", float("nan"), "x")
    assert str(e.value) == "Invalid UUID"
    with pytest.raises(ValueError) as e:
        ar.create_credit_memo(customer, float("inf"), "x")
    assert str(e.value) == "Invalid amount: expected a finite decimal value"
    assert sql(path, "SELECT COUNT(*) FROM ar_credit_memos") == [(2,)]


def test_receivables_aging_and_dso(path, store):
    ar = store.accounts_receivable
    summary = ar.get_aging_summary()
    assert type(summary) is ArAgingSummary
    assert [getattr(summary, a) for a in AGING] == [0.0] * 6
    for days in ((), (None,), (90,), (0,), (-5,)):
        value = ar.get_dso(*days)
        assert type(value) is float and value == 0.0
    inv = store.invoices.create(str(uuid.uuid4()))
    sql(path, "UPDATE invoices SET total = '80', balance_due = '80', status = 'sent', "
              "due_date = '2000-01-01T00:00:00Z' WHERE id = ?", inv.id)
    assert ar.get_aging_summary().days_over_90 == 80.0
    with pytest.raises(OverflowError) as e:
        ar.get_dso(2**31)
    assert str(e.value) == "out of range integral type conversion attempted"
    with pytest.raises(TypeError):
        ar.get_dso("30")


# ---- Credit ----------------------------------------------------------------------------------

def test_credit_account_and_checks(path, store):
    credit = store.credit
    customer = str(uuid.uuid4())
    assert credit.get_credit_account_by_customer(customer) is None
    account = credit.create_credit_account(customer, 5000.0)
    assert type(account) is CreditAccount
    assert (account.credit_limit, account.available_credit, account.current_balance,
            account.status, account.payment_terms) == (5000.0, 5000.0, 0.0, "Active", None)
    assert credit.get_credit_account_by_customer(customer.upper()).id == account.id
    ok = credit.check_credit(customer, 5000.0)
    assert type(ok) is CreditCheckResult
    assert (ok.approved, ok.reason, ok.available_credit, ok.requires_approval) == (
        True, None, 5000.0, False)
    over = credit.check_credit(customer, 5000.01)
    assert (over.approved, over.requires_approval) == (False, True)
    assert over.reason == ("Insufficient credit: available $5000, required "
                           "$5000.0100000000002182787284235")
    none = credit.check_credit(str(uuid.uuid4()), 1.0)
    assert (none.approved, none.reason, none.available_credit, none.requires_approval) == (
        False, "No credit account found", 0.0, True)
    sql(path, "UPDATE credit_accounts SET status = 'suspended' WHERE id = ?", account.id)
    held = credit.check_credit(customer, 1.0)
    assert (held.approved, held.reason, held.requires_approval) == (
        False, "Account status: suspended", False)
    with pytest.raises(RuntimeError) as e:
        credit.create_credit_account(customer, 1.0)
    assert str(e.value).startswith("Conflict: ")


@pytest.mark.skipif(hooks is None, reason="needs a test build")
@pytest.mark.parametrize("limit_of", [Decimal, float], ids=["Decimal limit", "float limit"])
def test_the_available_credit_a_record_shows_is_approved(path, store, limit_of):
    credit = store.credit
    for total in SETTLING:
        for share in (None, "0.4"):
            customer = str(uuid.uuid4())
            credit.create_credit_account(customer, limit_of(total))
            if share:
                # Part of the limit in use: what is left carries the limit's places.
                [(limit,)] = sql(path, "SELECT credit_limit FROM credit_accounts WHERE "
                                       "customer_id = ?", customer)
                used = str((Decimal(total) * Decimal(share)).quantize(Decimal("0.0001")))
                sql(path, "UPDATE credit_accounts SET current_balance = ?, available_credit = ? "
                          "WHERE customer_id = ?", used, minus(limit, used), customer)
            account = credit.get_credit_account_by_customer(customer)
            stored = sql(path, "SELECT * FROM credit_accounts WHERE customer_id = ?", customer)
            [(available,)] = sql(path, "SELECT available_credit FROM credit_accounts WHERE "
                                       "customer_id = ?", customer)
            over = account.available_credit + 0.01
            refused = credit.check_credit(customer, over)
            assert (refused.approved, refused.requires_approval, refused.reason) == (
                False, True,
                f"Insufficient credit: available ${available}, required ${read_as(over)}")
            ok = credit.check_credit(customer, account.available_credit)
            assert (ok.approved, ok.requires_approval, ok.reason) == (True, False, None), (
                total, share, ok.reason)
            assert ok.available_credit == account.available_credit
            # A Decimal is taken at its own value: the float's binary value is approved only
            # when it is not above what is available.
            exact = credit.check_credit(customer, Decimal(account.available_credit))
            assert exact.approved == (Decimal(account.available_credit) <= Decimal(available))
            assert sql(path, "SELECT * FROM credit_accounts WHERE customer_id = ?",
                       customer) == stored


def test_adjust_limit_and_over_limit(path, store):
    credit = store.credit
    a, b = str(uuid.uuid4()), str(uuid.uuid4())
    credit.create_credit_account(a, 100.0, payment_terms="net30")
    credit.create_credit_account(b, 100.0)
    sql(path, "UPDATE credit_accounts SET current_balance = '100'")
    assert credit.get_over_limit_customers() == []
    adjusted = credit.adjust_credit_limit(a, 50.0, "risk review")
    assert (adjusted.credit_limit, adjusted.payment_terms) == (50.0, "net30")
    assert [x.customer_id for x in credit.get_over_limit_customers()] == [a]
    assert credit.adjust_credit_limit(b, -1.0, "r").credit_limit == -1.0
    with pytest.raises(RuntimeError) as e:
        credit.adjust_credit_limit(str(uuid.uuid4()), 1.0, "r")
    assert str(e.value) == "Record not found"


@pytest.mark.parametrize("call, text", [
    (lambda c: c.create_credit_account("x", float("nan")), "Invalid UUID"),
    (lambda c: c.create_credit_account(str(uuid.uuid4()), float("nan")),
     "Invalid credit_limit: expected a finite decimal value"),
    (lambda c: c.check_credit("x", float("nan")), "Invalid UUID"),
    (lambda c: c.check_credit(str(uuid.uuid4()), float("inf")),
     "Invalid order_amount: expected a finite decimal value"),
    (lambda c: c.adjust_credit_limit("x", float("nan"), "r"), "Invalid UUID"),
    (lambda c: c.adjust_credit_limit(str(uuid.uuid4()), 1e30, "r"),
     "Invalid new_limit: expected a finite decimal value"),
    (lambda c: c.get_credit_account_by_customer("x"), "Invalid UUID"),
])
def test_credit_refusals(store, call, text):
    with pytest.raises(ValueError) as e:
        call(store.credit)
    assert str(e.value) == text
