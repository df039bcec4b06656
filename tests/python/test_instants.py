"""Timestamp arguments hold instants of the years 0000 to 9999 in UTC that SQLite's date
functions read: a local time whose offset carries it past either end, and second 60 at any
offset, are refused with the argument's own text, before anything is stored."""

import sqlite3
import uuid
from datetime import datetime, timezone

import pytest

from veltrane_embedded import (Commerce, CycleCountLineInput, InboundShipmentItemInput,
                               TransferOrderItemInput)

# Each is a four-digit local time outside the range once taken to UTC.
LATE = ["9999-12-31T23:00:00-05:00", "9999-12-31T23:59:59.999999999-00:01"]
EARLY = ["0000-01-01T00:00:00+00:01", "0000-01-01T04:59:59.5+05:00"]
# Second 60 would be stored as "...:59:60+00:00", which SQLite's datetime() reads as NULL.
LEAP = ["2098-12-31T23:59:60Z", "2098-07-01T10:59:60+11:00", "2016-12-31t23:59:60.5z",
        "1969-12-31 18:59:60.999999999-05:00"]


def some_id():
    return str(uuid.uuid4())


def stamp(name):
    return f"Invalid {name} RFC 3339 timestamp"


def filter_of(name):
    return f"Invalid RFC 3339 timestamp for {name}"


# (call taking the store and the instant, the refusal's text)
ARGUMENTS = [
    (lambda s, t: s.gift_cards.create("10.00", "USD", expires_at=t), stamp("expires_at")),
    (lambda s, t: s.store_credits.create(some_id(), "10.00", "USD", expires_at=t),
     stamp("expires_at")),
    (lambda s, t: s.promotions.create("P", starts_at=t), stamp("starts_at")),
    (lambda s, t: s.promotions.create("P", ends_at=t), stamp("ends_at")),
    (lambda s, t: s.promotions.create_coupon(some_id(), "C1", starts_at=t), stamp("starts_at")),
    (lambda s, t: s.promotions.create_coupon(some_id(), "C1", ends_at=t), stamp("ends_at")),
    (lambda s, t: s.price_schedules.create("S", starts_at=t), stamp("starts_at")),
    (lambda s, t: s.price_schedules.create("S", ends_at=t), stamp("ends_at")),
    (lambda s, t: s.price_schedules.update(some_id(), starts_at=t), stamp("starts_at")),
    (lambda s, t: s.price_schedules.update(some_id(), ends_at=t), stamp("ends_at")),
    (lambda s, t: s.price_schedules.resolve_price(some_id(), at=t), stamp("at")),
    (lambda s, t: s.production_batches.create("B", scheduled_start=t), stamp("scheduled_start")),
    (lambda s, t: s.production_batches.create("B", scheduled_end=t), stamp("scheduled_end")),
    (lambda s, t: s.production_batches.update(some_id(), scheduled_start=t),
     stamp("scheduled_start")),
    (lambda s, t: s.production_batches.update(some_id(), scheduled_end=t), stamp("scheduled_end")),
    (lambda s, t: s.accounts_payable.create_bill(some_id(), t), "Invalid due_date format"),
    (lambda s, t: s.transfer_orders.create(some_id(), some_id(),
                                           [TransferOrderItemInput(some_id(), "1")],
                                           expected_at=t), stamp("expected_at")),
    (lambda s, t: s.inbound_shipments.create(
        some_id(), [InboundShipmentItemInput(some_id(), "SKU", "1")], expected_at=t),
     stamp("expected_at")),
    (lambda s, t: s.cycle_counts.create(1, [CycleCountLineInput("SKU", "0")], scheduled_date=t),
     stamp("scheduled_date")),
    (lambda s, t: s.lots.create_lot("SKU", "LOT-1", 1.0, expiration_date=t),
     stamp("expiration_date")),
    (lambda s, t: s.erc8004.register_identity("reg", "1", "u", wallet_proof_deadline=t),
     stamp("wallet_proof_deadline")),
    (lambda s, t: s.erc8004.update_identity("reg", "1", wallet_proof_deadline=t),
     stamp("wallet_proof_deadline")),
    (lambda s, t: s.erc8004.set_agent_wallet("reg", "1", "w", proof_deadline=t),
     stamp("proof_deadline")),
    (lambda s, t: s.quality.list_inspections(from_date=t), filter_of("from_date")),
    (lambda s, t: s.quality.list_inspections(to_date=t), filter_of("to_date")),
    (lambda s, t: s.quality.list_ncrs(from_date=t), filter_of("from_date")),
    (lambda s, t: s.quality.list_ncrs(to_date=t), filter_of("to_date")),
    (lambda s, t: s.purchase_orders.list(from_date=t), filter_of("from_date")),
    (lambda s, t: s.purchase_orders.list(to_date=t), filter_of("to_date")),
]


@pytest.fixture(scope="module")
def path(tmp_path_factory):
    return str(tmp_path_factory.mktemp("instants") / "store.db")


@pytest.fixture(scope="module")
def store(path):
    return Commerce(path)


def contents(path):
    """Every row of every table of the store file."""
    with sqlite3.connect(path) as db:
        tables = [n for (n,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")]
        rows = {t: db.execute(f'SELECT * FROM "{t}"').fetchall() for t in tables}
    db.close()
    return rows


@pytest.mark.parametrize("when", LATE + EARLY + LEAP)
@pytest.mark.parametrize("call, text", ARGUMENTS)
def test_an_instant_outside_the_years_or_in_second_60_is_refused(path, store, call, text, when):
    before = contents(path)
    with pytest.raises(ValueError) as raised:
        call(store, when)
    assert str(raised.value) == text
    assert contents(path) == before


def test_the_last_and_first_instants_are_kept(tmp_path):
    store = Commerce(str(tmp_path / "store.db"))
    card = store.gift_cards.create("10.00", "USD", expires_at="9999-12-31T23:59:59.999999999Z")
    assert card.expires_at == "9999-12-31T23:59:59.999999999+00:00"
    promotions = store.promotions
    made = promotions.create("Long", starts_at="0000-01-01T05:00:00+05:00",
                             ends_at="9999-12-31T22:59:59-01:00")
    assert (made.starts_at, made.ends_at) == (
        "0000-01-01T00:00:00+00:00", "9999-12-31T23:59:59+00:00")
    promotions.activate(made.id)
    # Stored with four-digit years, the far end keeps the promotion active.
    assert [p.id for p in promotions.get_active()] == [made.id]
    bill = store.accounts_payable.create_bill(some_id(), "9999-12-31T23:30:00-00:29")
    assert bill.due_date == "9999-12-31T23:59:00+00:00"
    assert store.accounts_payable.get_overdue_bills() == []


# Promotions that stay active end in the year after next, not a fixed year, which the day the
# tests run would pass.
END_YEAR = datetime.now(timezone.utc).year + 2


def fixed_off(promotions, amount, **times):
    made = promotions.create(f"{amount} off", promotion_type="fixed_amount_off",
                             fixed_amount_off=amount, **times)
    return promotions.activate(made.id).id


def test_the_last_second_before_second_60_keeps_a_promotion_active():
    promotions = Commerce(":memory:").promotions
    made = {
        fixed_off(promotions, 1.0, starts_at="2016-12-31T23:59:59.999999999Z",
                  ends_at=f"{END_YEAR}-12-31T23:59:59Z"),
        fixed_off(promotions, 2.0, starts_at="2017-01-01T00:59:59.999999999+01:00",
                  ends_at=f"{END_YEAR}-07-01T10:59:59.999999999+11:00"),
        # SQLite rounds this one to milliseconds, past the end of year 9999.
        fixed_off(promotions, 4.0, ends_at="9999-12-31T23:59:59.9999999Z"),
    }
    assert {p.id for p in promotions.get_active()} == made
    assert promotions.apply(100.0).total_discount == 7.0


def test_a_stored_second_60_still_counts(tmp_path):
    """A store written before second 60 was refused may hold one."""
    path = str(tmp_path / "store.db")
    promotions = Commerce(path).promotions
    made = {fixed_off(promotions, 1.0, ends_at=f"{END_YEAR}-12-31T23:59:59Z"),
            fixed_off(promotions, 2.0, starts_at="2016-12-31T23:59:59Z")}
    with sqlite3.connect(path) as db:
        db.execute(f"UPDATE promotions SET ends_at = '{END_YEAR}-12-31T23:59:60+00:00' "
                   "WHERE ends_at IS NOT NULL")
        db.execute("UPDATE promotions SET starts_at = '2016-12-31T23:59:60.5+00:00' "
                   "WHERE ends_at IS NULL")
    db.close()
    assert sorted(p.ends_at or p.starts_at for p in promotions.list()) == [
        "2016-12-31T23:59:60.500+00:00", f"{END_YEAR}-12-31T23:59:60+00:00"]
    assert {p.id for p in promotions.get_active()} == made
    assert promotions.apply(100.0).total_discount == 3.0


# Date arguments take exactly YYYY-MM-DD: a signed or wider year is refused like any other text.
SIGNED_DATES = ["+10000-01-01", "-0001-12-31", "+2026-01-01"]


def date_arg(name):
    return f"Invalid {name} date (expected YYYY-MM-DD)"


def jurisdiction(store):
    return store.tax.create_jurisdiction("Somewhere", f"J-{uuid.uuid4().hex[:8]}", "US").id


DATE_ARGUMENTS = [
    (lambda s, d: s.general_ledger.create_period("P", 2026, 1, d, "2026-01-31"),
     ValueError, date_arg("start_date")),
    (lambda s, d: s.general_ledger.create_period("P", 2026, 1, "2026-01-01", d),
     ValueError, date_arg("end_date")),
    (lambda s, d: s.general_ledger.get_trial_balance(d), ValueError, date_arg("as_of_date")),
    (lambda s, d: s.fixed_assets.create("Van", "vehicle", d, "1", "0", 12, "straight_line"),
     ValueError, date_arg("acquisition_date")),
    (lambda s, d: s.tax.create_rate(jurisdiction(s), 0.1, "R", d), RuntimeError,
     "Invalid date format: input contains invalid characters"),
    (lambda s, d: s.tax.create_rate(jurisdiction(s), 0.1, "R", "2026-01-01", effective_to=d),
     ValueError, date_arg("effective_to")),
]


@pytest.mark.parametrize("when", SIGNED_DATES)
@pytest.mark.parametrize("call, kind, text", DATE_ARGUMENTS)
def test_a_date_with_a_signed_year_is_refused(store, call, kind, text, when):
    with pytest.raises(kind) as raised:
        call(store, when)
    assert str(raised.value) == text
