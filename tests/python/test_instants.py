"""Timestamp arguments hold instants of the years 0000 to 9999 in UTC: a local time whose offset
carries it past either end is refused with the argument's own text, before anything is
stored."""

import uuid

import pytest

from veltrane_embedded import (Commerce, CycleCountLineInput, InboundShipmentItemInput,
                               TransferOrderItemInput)

# Each is a four-digit local time outside the range once taken to UTC.
LATE = ["9999-12-31T23:00:00-05:00", "9999-12-31T23:59:59.999999999-00:01"]
EARLY = ["0000-01-01T00:00:00+00:01", "0000-01-01T04:59:59.5+05:00"]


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
def store():
    return Commerce(":memory:")


@pytest.mark.parametrize("when", LATE + EARLY)
@pytest.mark.parametrize("call, text", ARGUMENTS)
def test_an_instant_outside_the_years_is_refused(store, call, text, when):
    with pytest.raises(ValueError) as raised:
        call(store, when)
    assert str(raised.value) == text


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
