"""StoreCredits: issue, apply, adjust, list and the ledger, amounts exact at their scale."""

import sqlite3
import uuid

import pytest

from veltrane_embedded import Commerce, StoreCredit, StoreCreditTransaction

CUSTOMER = str(uuid.uuid4())
MISSING = str(uuid.uuid4())


@pytest.fixture
def credits():
    return Commerce(":memory:").store_credits


def error(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return str(info.value)


def test_issue_apply_until_inactive(credits):
    credit = credits.create(CUSTOMER, "25.00", "usd", reference_id="ret-1", note="damaged")
    assert type(credit) is StoreCredit
    assert (credit.customer_id, credit.original_balance, credit.current_balance, credit.currency,
            credit.status, credit.reason, credit.reference_id, credit.note, credit.expires_at) == (
        CUSTOMER, "25.00", "25.00", "USD", "active", "return", "ret-1", "damaged", None)
    [issue] = credits.get_transactions(credit.id)
    assert (issue.amount, issue.balance_after, issue.transaction_type, issue.reference_id) == (
        "25.00", "25.00", "issue", "ret-1")
    first = credits.apply(credit.id, "10", reference_id="order-9")
    assert type(first) is StoreCreditTransaction
    assert (first.store_credit_id, first.amount, first.balance_after, first.transaction_type,
            first.reference_id) == (credit.id, "-10", "15.00", "apply", "order-9")
    assert credits.apply(credit.id, "15.00").balance_after == "0.00"
    assert credits.get(credit.id).status == "depleted"
    assert error(RuntimeError, lambda: credits.apply(credit.id, "1")) == (
        "Failed to apply store credit: Validation error: Store credit is not active")
    assert [t.transaction_type for t in credits.get_transactions(credit.id)] == [
        "apply", "apply", "issue"]
    assert credits.get_transactions(MISSING) == [] and credits.get(MISSING) is None


def test_expiry_wins_over_the_balance(credits):
    credit = credits.create(CUSTOMER, "5", "USD", expires_at="2000-01-01T02:00:00+02:00")
    assert credit.expires_at == "2000-01-01T00:00:00+00:00"
    assert error(RuntimeError, lambda: credits.apply(credit.id, "50")) == (
        "Failed to apply store credit: Validation error: Store credit has expired")


@pytest.mark.parametrize("call, message", [
    (lambda c, i: c.apply(i, "11"),
     "Failed to apply store credit: Validation error: Insufficient store credit balance"),
    (lambda c, i: c.apply(i, "0"),
     "Failed to apply store credit: Validation error: Apply amount must be positive"),
    (lambda c, i: c.apply(MISSING, "1"), "Failed to apply store credit: Record not found"),
    (lambda c, i: c.adjust(i, "-10.01"),
     "Failed to adjust store credit: Validation error: Adjustment would result in negative "
     "balance"),
    (lambda c, i: c.adjust(MISSING, "1"), "Failed to adjust store credit: Record not found"),
    (lambda c, i: c.create(CUSTOMER, "0", "USD"),
     "Failed to create store credit: Validation error: Store credit amount must be positive"),
    (lambda c, i: c.create(CUSTOMER, "-5", "USD"),
     "Failed to create store credit: Validation error: Store credit amount must be positive"),
])
def test_store_refusals_change_nothing(credits, call, message):
    credit = credits.create(CUSTOMER, "10.00", "USD")
    assert error(RuntimeError, lambda: call(credits, credit.id)) == message
    assert [c.current_balance for c in credits.list()] == ["10.00"]
    assert len(credits.get_transactions(credit.id)) == 1


@pytest.mark.parametrize("call, message", [
    (lambda c: c.create("bad", "bad", "bad"), "Invalid customer UUID"),
    (lambda c: c.create(CUSTOMER, "abc", "bad"), "Invalid amount decimal"),
    (lambda c: c.create(CUSTOMER, "1", "US"), "Invalid currency code"),
    (lambda c: c.create(CUSTOMER, "1", "USDX"), "Invalid currency code"),
    (lambda c: c.create(CUSTOMER, "1", "U5D", reason="bad"), "Invalid currency code"),
    (lambda c: c.create(CUSTOMER, "1", "USD", reason="refund"), "Invalid store credit reason"),
    (lambda c: c.create(CUSTOMER, "1", "USD", reason="gift-card"), "Invalid store credit reason"),
    (lambda c: c.create(CUSTOMER, "1", "USD", expires_at="2030-01-01"),
     "Invalid expires_at RFC 3339 timestamp"),
    (lambda c: c.apply("abc", "x"), "Invalid UUID"),
    (lambda c: c.apply(MISSING, "x"), "Invalid amount decimal"),
    (lambda c: c.adjust("abc", "1"), "Invalid UUID"),
    (lambda c: c.adjust(MISSING, "ten"), "Invalid amount decimal"),
    (lambda c: c.get("abc"), "Invalid UUID"),
    (lambda c: c.get_transactions("abc"), "Invalid UUID"),
    (lambda c: c.list(customer_id="bad", status="bad"), "Invalid customer UUID"),
    (lambda c: c.list(status="open"), "Invalid store credit status"),
    (lambda c: c.list(reason="gift-card"), "Invalid store credit reason"),
])
def test_argument_texts(credits, call, message):
    assert error(ValueError, lambda: call(credits)) == message
    assert credits.list() == []


def test_currency_and_reason_forms(credits):
    credit = credits.create(CUSTOMER, "1", "xyz", reason="Compensation")
    assert (credit.currency, credit.reason) == ("XYZ", "compensation")
    assert credits.create(CUSTOMER, "1", "USD", reason="GIFT_CARD").reason == "gift_card"


def test_adjust_moves_the_balance_both_ways_and_writes_the_ledger(credits):
    credit = credits.create(CUSTOMER, "10.00", "USD")
    assert credits.adjust(credit.id, "-10.00", note="kept nowhere").status == "depleted"
    again = credits.adjust(credit.id, "2.50", reference_id="fix-1")
    assert (again.status, again.current_balance, again.note) == ("active", "2.50", None)
    latest = credits.get_transactions(credit.id)[0]
    assert (latest.amount, latest.balance_after, latest.transaction_type, latest.reference_id) == (
        "2.50", "2.50", "adjust", "fix-1")


@pytest.mark.parametrize("status", ["voided", "expired"])
def test_adjust_refuses_voided_and_expired_credits(tmp_path, status):
    path = str(tmp_path / "store.db")
    credits = Commerce(path).store_credits
    credit = credits.create(CUSTOMER, "10.00", "USD")
    with sqlite3.connect(path) as db:
        db.execute("UPDATE store_credits SET status = ? WHERE id = ?", (status, credit.id))
    assert error(RuntimeError, lambda: credits.adjust(credit.id, "1")) == (
        "Failed to adjust store credit: Validation error: Cannot adjust a voided or expired "
        "store credit")
    assert credits.get(credit.id).current_balance == "10.00"


def test_list_filters_and_pages_newest_first(credits):
    other = str(uuid.uuid4())
    made = [credits.create(CUSTOMER if n % 2 else other, f"{n + 1}.00", "USD",
                           reason="manual" if n == 4 else None) for n in range(5)]
    newest_first = [c.id for c in reversed(made)]
    assert [c.id for c in credits.list()] == newest_first
    assert [c.id for c in credits.list(offset=2)] == newest_first[2:]
    assert [c.id for c in credits.list(customer_id=CUSTOMER.upper())] == [made[3].id, made[1].id]
    assert [c.id for c in credits.list(reason="Manual")] == [made[4].id]
    credits.apply(made[0].id, "1.00")
    assert [c.id for c in credits.list(status="DEPLETED")] == [made[0].id]
    assert len(credits.list(status="ACTIVE")) == 4


def test_an_adjustment_that_would_overflow_the_balance_writes_nothing(credits):
    top = "79228162514264337593543950335"
    credit = credits.create(CUSTOMER, top, "USD")
    assert error(RuntimeError, lambda: credits.adjust(credit.id, "1")) == (
        "Failed to adjust store credit: Validation error: Store credit balance would overflow")
    assert credits.get(credit.id).current_balance == top
    assert len(credits.get_transactions(credit.id)) == 1
