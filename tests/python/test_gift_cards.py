"""GiftCards: issue, read by id or code, list, status changes, charges, refunds, the ledger."""

import re
import uuid

import pytest

from veltrane_embedded import Commerce, GiftCard, GiftCardTransaction

MISSING = str(uuid.uuid4())


@pytest.fixture
def cards():
    return Commerce(":memory:").gift_cards


def error(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return str(info.value)


def test_create_keeps_the_written_scale_and_makes_a_code(cards):
    card = cards.create("50.00", "usd")
    assert type(card) is GiftCard
    assert (card.initial_balance, card.current_balance, card.currency, card.status) == (
        "50.00", "50.00", "USD", "active")
    assert re.fullmatch(r"[0-9A-F]{4}(-[0-9A-F]{4}){3}", card.code)
    assert (card.recipient_email, card.sender_name, card.message, card.expires_at) == (
        None, None, None, None)
    assert card.created_at == card.updated_at
    assert cards.get(card.id).code == card.code
    assert cards.get_by_code(card.code).id == card.id
    # A generated code may hold digits only, so case is checked on a written one.
    lettered = cards.create("1", "usd", code="GIFT-ABCD")
    assert cards.get_by_code("GIFT-ABCD").id == lettered.id
    assert cards.get_by_code("gift-abcd") is None
    assert cards.get(MISSING) is None and cards.get_by_code("nope") is None


def test_create_takes_the_optional_texts_as_given(cards):
    card = cards.create("0", "EUR", code="Gift-1", recipient_email="not an email",
                        sender_name="", message=" hi ", expires_at="2030-06-01T12:00:00+02:00")
    assert (card.code, card.recipient_email, card.sender_name, card.message) == (
        "Gift-1", "not an email", "", " hi ")
    assert card.expires_at == "2030-06-01T10:00:00+00:00"
    assert cards.get_by_code("gift-1") is None
    conflict = error(RuntimeError, lambda: cards.create("1", "USD", code="Gift-1"))
    assert conflict.startswith("Failed to create gift card: ")


@pytest.mark.parametrize("args, kw, message", [
    (("abc", "x"), {}, "Invalid initial_balance decimal"),
    (("1", "US"), {}, "Invalid currency code"),
    (("1", "USDX"), {}, "Invalid currency code"),
    (("1", "U5D"), {}, "Invalid currency code"),
    (("1", "U5D"), {"expires_at": "bad"}, "Invalid currency code"),
    (("1", "USD"), {"expires_at": "2030-13-01T00:00:00Z"},
     "Invalid expires_at RFC 3339 timestamp"),
])
def test_create_parse_order_and_texts(cards, args, kw, message):
    assert error(ValueError, lambda: cards.create(*args, **kw)) == message
    assert cards.list() == []


def test_negative_balance_is_refused_by_the_store(cards):
    assert error(RuntimeError, lambda: cards.create("-1", "USD")) == (
        "Failed to create gift card: Validation error: Gift card initial balance cannot be "
        "negative")
    assert cards.list() == []


def test_charge_refund_and_ledger(cards):
    card = cards.create("50.00", "USD")
    charge = cards.charge(card.id, "20", reference_id="order-1")
    assert type(charge) is GiftCardTransaction
    assert (charge.gift_card_id, charge.amount, charge.balance_after, charge.transaction_type,
            charge.reference_id) == (card.id, "20", "30.00", "charge", "order-1")
    depleted = cards.charge(card.id, "30.00")
    assert depleted.balance_after == "0.00" and cards.get(card.id).status == "depleted"
    assert error(RuntimeError, lambda: cards.charge(card.id, "1")) == (
        "Failed to charge gift card: Validation error: Gift card is not active")
    refund = cards.refund(card.id, "5.5")
    assert (refund.amount, refund.balance_after, refund.transaction_type) == (
        "5.5", "5.50", "refund")
    assert cards.get(card.id).status == "active"
    assert error(RuntimeError, lambda: cards.charge(card.id, "6")) == (
        "Failed to charge gift card: Validation error: Insufficient gift card balance")
    history = cards.get_transactions(card.id)
    assert [t.transaction_type for t in history] == ["refund", "charge", "charge"]
    assert [t.id for t in history][::-1] == [charge.id, depleted.id, refund.id]
    assert cards.get_transactions(MISSING) == []


@pytest.mark.parametrize("call, message", [
    (lambda c, i: c.charge(i, "0"),
     "Failed to charge gift card: Validation error: Charge amount must be positive"),
    (lambda c, i: c.refund(i, "0"),
     "Failed to refund gift card: Validation error: Refund amount must be positive"),
    (lambda c, i: c.charge(MISSING, "1"), "Failed to charge gift card: Record not found"),
    (lambda c, i: c.refund(MISSING, "1"), "Failed to refund gift card: Record not found"),
    (lambda c, i: c.disable(MISSING), "Failed to disable gift card: Record not found"),
    (lambda c, i: c.update(MISSING), "Failed to update gift card: Record not found"),
])
def test_store_refusals(cards, call, message):
    card = cards.create("10.00", "USD")
    assert error(RuntimeError, lambda: call(cards, card.id)) == message
    assert cards.get(card.id).current_balance == "10.00"


@pytest.mark.parametrize("call, message", [
    (lambda c: c.charge("bad", "bad"), "Invalid UUID"),
    (lambda c: c.charge(MISSING, "x"), "Invalid amount decimal"),
    (lambda c: c.refund(MISSING, "1e3"), "Invalid amount decimal"),
    (lambda c: c.get("x"), "Invalid UUID"),
    (lambda c: c.disable("x"), "Invalid UUID"),
    (lambda c: c.get_transactions("x"), "Invalid UUID"),
    (lambda c: c.update("x", status="inactive"), "Invalid UUID"),
    (lambda c: c.update(MISSING, status="inactive"), "Invalid gift card status"),
    (lambda c: c.list(status="inactive"), "Invalid gift card status"),
    (lambda c: c.list(status=" active"), "Invalid gift card status"),
])
def test_argument_texts(cards, call, message):
    assert error(ValueError, lambda: call(cards)) == message


def test_disable_refuses_later_refunds_and_update_sets_any_status(cards):
    card = cards.create("10.00", "USD", recipient_email="a@example.com")
    assert cards.disable(card.id).status == "disabled"
    assert error(RuntimeError, lambda: cards.refund(card.id, "1")) == (
        "Failed to refund gift card: Validation error: Cannot refund to a disabled gift card")
    assert cards.update(card.id, status="ACTIVE").status == "active"
    changed = cards.update(card.id, recipient_email="b@example.com")
    assert (changed.status, changed.recipient_email) == ("active", "b@example.com")
    kept = cards.update(card.id, recipient_email=None)
    assert kept.recipient_email == "b@example.com" and kept.current_balance == "10.00"
    assert cards.update(card.id, recipient_email="").recipient_email == ""
    assert error(ValueError, lambda: cards.update(card.id, status="inactive")) == \
        "Invalid gift card status"
    assert cards.get(card.id).status == "active"


def test_expired_card_refuses_a_charge(cards):
    card = cards.create("10.00", "USD", expires_at="2000-01-01T00:00:00Z")
    assert error(RuntimeError, lambda: cards.charge(card.id, "1")) == (
        "Failed to charge gift card: Validation error: Gift card has expired")


def test_list_filters_and_pages_newest_first(cards):
    made = [cards.create(f"{n}.00", "USD", code=f"C{n}") for n in range(5)]
    newest_first = [c.id for c in reversed(made)]
    assert [c.id for c in cards.list()] == newest_first
    assert [c.id for c in cards.list(offset=2)] == newest_first[2:]
    assert [c.id for c in cards.list(limit=2, offset=1)] == newest_first[1:3]
    assert [c.id for c in cards.list(code="C3")] == [made[3].id]
    assert cards.list(code="c3") == []
    cards.charge(made[1].id, "1.00")
    assert [c.id for c in cards.list(status="Depleted")] == [made[1].id]


def test_a_refund_that_would_overflow_the_balance_writes_nothing(cards):
    top = "79228162514264337593543950335"
    card = cards.create(top, "USD")
    assert error(RuntimeError, lambda: cards.refund(card.id, "1")) == (
        "Failed to refund gift card: Validation error: Gift card balance would overflow")
    assert cards.get(card.id).current_balance == top
    assert cards.get_transactions(card.id) == []
