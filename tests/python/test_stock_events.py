"""Events of the stock APIs, read back from the store's event store through the test build."""

import datetime
import json
import math
import uuid

import pytest

import veltrane_embedded
from veltrane_embedded import CaptureStockLineInput, Commerce

hooks = getattr(veltrane_embedded, "_test_hooks", None)
pytestmark = pytest.mark.skipif(hooks is None, reason="needs a test build (VELTRANE_TESTS=ON)")


def published(commerce):
    return [json.loads(text) for text in hooks.published_events(commerce)]


def without_times(events):
    return [{k: v for k, v in e.items() if k != "timestamp"} for e in events]


def test_adjustments_announce_the_new_stock_and_every_drop_below_the_reorder_point():
    commerce = Commerce(":memory:")
    inventory = commerce.inventory
    item = inventory.create_item("A-1", "Widget", initial_quantity=10, reorder_point=5)
    inventory.adjust("A-1", -5, "count")  # 5 is not below 5
    inventory.adjust("A-1", -1, "damaged")
    inventory.adjust("A-1", 0.1, "found")
    inventory.adjust("A-1", -0.5, "damaged")
    adjusted = dict(type="inventory_adjusted", item_id=item.id, sku="A-1", location_id=1)
    alert = dict(type="low_stock_alert", sku="A-1", location_id=1, reorder_point="5")
    assert without_times(published(commerce)) == [
        dict(type="inventory_item_created", item_id=item.id, sku="A-1", name="Widget"),
        adjusted | dict(quantity_change="-5", new_quantity="5", reason="count"),
        adjusted | dict(quantity_change="-1", new_quantity="4", reason="damaged"),
        alert | dict(current_quantity="4"),
        # The float's exact value, not its shortest text.
        adjusted | dict(quantity_change="0.1000000000000000055511151231",
                        new_quantity="4.1000000000000000055511151231", reason="found"),
        alert | dict(current_quantity="4.1000000000000000055511151231"),
        adjusted | dict(quantity_change="-0.5", new_quantity="3.6000000000000000055511151231",
                        reason="damaged"),
        alert | dict(current_quantity="3.6000000000000000055511151231"),
    ]
    events = published(commerce)
    # An alert carries the time of the movement it follows.
    assert events[3]["timestamp"] == events[2]["timestamp"]


def test_reserving_announces_the_reservation_then_the_low_stock():
    commerce = Commerce(":memory:")
    inventory = commerce.inventory
    inventory.create_item("A-1", "Widget", initial_quantity=4, reorder_point=5)
    inventory.create_item("B-2", "Plain", initial_quantity=1)
    reservation = inventory.reserve("A-1", 3, "order", "ord-1")
    inventory.reserve("B-2", 1, "cart", "c-9")  # no reorder point: never an alert
    events = without_times(published(commerce))[2:]
    assert events == [
        dict(type="inventory_reserved", reservation_id=reservation.id, sku="A-1", quantity="3",
             reference_type="order", reference_id="ord-1"),
        dict(type="low_stock_alert", sku="A-1", location_id=1, current_quantity="1",
             reorder_point="5"),
        dict(type="inventory_reserved", reservation_id=events[2]["reservation_id"], sku="B-2",
             quantity="1", reference_type="cart", reference_id="c-9"),
    ]


def test_confirm_and_release_announce_with_the_items_sku_and_the_current_time():
    commerce = Commerce(":memory:")
    inventory = commerce.inventory
    inventory.create_item("A-1", "Widget", initial_quantity=4, reorder_point=5)
    kept = inventory.reserve("A-1", 2.5, "order", "o-1")
    dropped = inventory.reserve("A-1", 1, "order", "o-2")
    before = datetime.datetime.now(datetime.timezone.utc)
    inventory.confirm_reservation(kept.id.upper())
    inventory.release_reservation(dropped.id)
    after = datetime.datetime.now(datetime.timezone.utc)
    events = published(commerce)[5:]
    assert without_times(events) == [
        dict(type="inventory_reservation_confirmed", reservation_id=kept.id, sku="A-1",
             quantity="2.5"),
        dict(type="inventory_reservation_released", reservation_id=dropped.id, sku="A-1",
             quantity="1"),
    ]
    for event in events:
        stamp = datetime.datetime.fromisoformat(event["timestamp"].replace("Z", "+00:00"))
        assert before - datetime.timedelta(seconds=1) <= stamp <= after + datetime.timedelta(seconds=1)


@pytest.mark.parametrize(
    "call",
    [
        lambda inv: inv.adjust("A-1", 0.0, "count"),
        lambda inv: inv.adjust("A-1", math.inf, "count"),
        lambda inv: inv.adjust("A-1", -99, "count"),
        lambda inv: inv.adjust("NOPE", 1, "count"),
        lambda inv: inv.reserve("A-1", 0, "order", "o-1"),
        lambda inv: inv.reserve("A-1", 99, "order", "o-1"),
        lambda inv: inv.create_item("A-1", "Again"),
        lambda inv: inv.create_item("B-2", "W", reorder_point=math.nan),
        lambda inv: inv.release_reservation(str(uuid.uuid4())),
        lambda inv: inv.confirm_reservation("not-a-uuid"),
    ],
)
def test_a_refused_call_announces_nothing(call):
    commerce = Commerce(":memory:")
    inventory = commerce.inventory
    inventory.create_item("A-1", "Widget", initial_quantity=4, reorder_point=5)
    with pytest.raises((ValueError, RuntimeError)):
        call(inventory)
    assert [e["type"] for e in published(commerce)] == ["inventory_item_created"]


def test_backorders_and_stock_snapshots_announce_nothing():
    commerce = Commerce(":memory:")
    backorder = commerce.backorder
    created = backorder.create_backorder(str(uuid.uuid4()), str(uuid.uuid4()), "S-1", 3, "high")
    backorder.fulfill_backorder(created.id, 1)
    backorder.cancel_backorder(created.id)
    backorder.get_summary()
    snapshots = commerce.stock_snapshots
    captured = snapshots.capture([CaptureStockLineInput(str(uuid.uuid4()), "S-1", "2", "1")])
    snapshots.delete(captured.id)
    assert published(commerce) == []
