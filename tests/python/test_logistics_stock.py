"""LotsApi, SerialsApi and FulfillmentApi: lots, serial numbers, waves and pick tasks."""

import re
import time
import uuid
from decimal import Decimal

import pytest

from frame_checks import check_poisoned_lock, hooks, needs_hooks
from settling_amounts import TOTALS, read_as
from veltrane_embedded import Commerce, Lot, PickTask, SerialNumber, Wave


@pytest.fixture
def store():
    return Commerce(":memory:")


def test_lot_reads_back_in_float_and_variant_forms(store):
    lots = store.lots
    lot = lots.create_lot("ABC", "L-1", 12.5, "2030-01-01T02:00:00+02:00")
    assert isinstance(lot, Lot)
    assert (lot.lot_number, lot.sku, lot.quantity_remaining, lot.status) == ("L-1", "ABC", 12.5,
                                                                             "Active")
    assert lot.expiration_date.startswith("2030-01-01T00:00:00")
    assert lots.get_lot(lot.id.upper()).id == lot.id
    assert lots.get_lot(str(uuid.uuid4())) is None
    assert lots.create_lot("ABC", "L-2", 5).quantity_remaining == 5.0
    assert lots.quarantine_lot(lot.id, "damp").status == "Quarantine"


@pytest.mark.parametrize("call, error, text", [
    (lambda l: l.get_lot("lot-1"), ValueError, "Invalid UUID"),
    (lambda l: l.quarantine_lot("not-a-uuid", "r"), ValueError, "Invalid UUID"),
    (lambda l: l.create_lot("A", "L", float("nan"), "garbage"), ValueError,
     "Invalid quantity: expected a finite decimal value"),
    (lambda l: l.create_lot("A", "L", 1.0, "2026-12-31"), ValueError,
     "Invalid expiration_date RFC 3339 timestamp"),
    (lambda l: l.create_lot("A", "L", "5"), TypeError, None),
    (lambda l: l.get_expiring_lots(3.5), TypeError, None),
    (lambda l: l.get_expiring_lots(2147483648), OverflowError,
     "out of range integral type conversion attempted"),
])
def test_lot_argument_refusals(store, call, error, text):
    with pytest.raises(error) as raised:
        call(store.lots)
    if text is not None:
        assert str(raised.value) == text
    assert store.lots.list_lots() == []


@needs_hooks
@pytest.mark.parametrize("status, shown", [
    ("on_hold", "OnHold"), ("expired", "Expired"), ("consumed", "Consumed"),
    ("recalled", "Recalled"), ("scrapped", "Scrapped"),
])
def test_lot_status_reads_back_as_its_variant_name(store, status, shown):
    lot = store.lots.create_lot("ABC", "L-1", 1.0)
    hooks.set_lot_status(store, lot.id, status)
    assert store.lots.get_lot(lot.id).status == shown
    assert store.lots.get_lots_by_sku("ABC") == []


@needs_hooks
def test_float_quantities_keep_their_exact_binary_value(store):
    lot = store.lots.create_lot("ABC", "L-1", 0.1)
    assert lot.quantity_remaining == 0.1
    assert hooks.stored_quantity(store, "lot", lot.id) == "0.1000000000000000055511151231"
    task_id = hooks.prepare_pick_task(store, "SKU-P", "1")[0]
    assert store.fulfillment.complete_pick(task_id, 0.1).quantity_picked == 0.1
    assert hooks.stored_quantity(store, "pick", task_id) == "0.1000000000000000055511151231"


def test_lots_by_sku_leave_out_other_skus_quarantined_and_empty_lots(store):
    lots = store.lots
    kept = lots.create_lot("ABC", "L-1", 3.0)
    lots.create_lot("abc", "L-2", 3.0)
    lots.quarantine_lot(lots.create_lot("ABC", "L-3", 3.0).id, "hold")
    lots.create_lot("ABC", "L-4", 0.0)
    assert [lot.id for lot in lots.get_lots_by_sku("ABC")] == [kept.id]
    assert lots.get_lots_by_sku("none") == []
    with pytest.raises(RuntimeError) as raised:
        lots.create_lot("ABC", "L-1", 1.0)
    assert str(raised.value).startswith("Conflict: ")


def test_expiring_lots_soonest_first(store):
    lots = store.lots
    later = lots.create_lot("A", "L-late", 1.0, "2999-01-01T00:00:00Z")
    soon = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + 2 * 86400))
    sooner = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + 86400))
    a = lots.create_lot("A", "L-a", 1.0, soon)
    b = lots.create_lot("A", "L-b", 1.0, sooner)
    assert [lot.id for lot in lots.get_expiring_lots(5)] == [b.id, a.id]
    assert later.id not in [lot.id for lot in lots.get_expiring_lots(5)]


def test_list_lots_is_newest_first_and_capped_at_100(store):
    ids = [store.lots.create_lot("S", f"L{i}", 1.0).id for i in range(150)]
    listed = store.lots.list_lots()
    assert len(listed) == 100
    assert {lot.id for lot in listed} == set(ids[50:])


def test_serial_create_and_lookup(store):
    serials = store.serials
    made = serials.create("SKU-1")
    assert isinstance(made, SerialNumber)
    assert re.fullmatch(r"SN-[0-9A-F]{12}", made.serial)
    assert made.status == "Available"
    assert serials.create("SKU-1", None).serial.startswith("SN-")
    assert serials.create("SKU-1", "").serial == ""
    assert serials.create("SKU-1", "Abc-1").serial == "Abc-1"
    assert serials.get_by_serial("Abc-1").sku == "SKU-1"
    assert serials.get_by_serial("ABC-1") is None
    with pytest.raises(RuntimeError) as raised:
        serials.create("SKU-2", "Abc-1")
    assert str(raised.value).startswith("Conflict: ")
    assert len(serials.list()) == 4


def test_serial_list_gives_the_100_newest(store):
    made = [store.serials.create("SKU-1", f"S-{i}").id for i in range(150)]
    listed = store.serials.list()
    assert len(listed) == 100
    assert {s.id for s in listed} == set(made[50:])


@pytest.mark.parametrize("text, shown", [
    ("Sold", "Sold"), ("SOLD", "Sold"), ("sold", "Sold"), ("quarantine", "Quarantined"),
    ("Quarantined", "Quarantined"), ("reserved", "Reserved"), ("shipped", "Shipped"),
    ("returned", "Returned"), ("scrapped", "Scrapped"), ("available", "Available"),
])
def test_change_status_texts(store, text, shown):
    serial = store.serials.create("SKU-1", "S-1")
    assert store.serials.change_status(serial.id, text).status == shown


@pytest.mark.parametrize("text", ["lost", "recalled", "in_service", "in_warranty",
                                  "transferred", "in_production", "sould", " sold", ""])
def test_change_status_refuses_texts_it_cannot_set(store, text):
    serial = store.serials.create("SKU-1", "S-1")
    store.serials.change_status(serial.id, "sold")
    with pytest.raises(ValueError) as raised:
        store.serials.change_status(serial.id, text)
    assert str(raised.value) == "Invalid serial status: " + text
    assert store.serials.get_by_serial("S-1").status == "Sold"


def test_change_status_refusals(store):
    with pytest.raises(ValueError, match="^Invalid UUID$"):
        store.serials.change_status("abc", "nonsense")
    with pytest.raises(RuntimeError) as raised:
        store.serials.change_status(str(uuid.uuid4()), "sold")
    assert str(raised.value) == "Record not found"


@needs_hooks
def test_wave_lifecycle(store):
    warehouse = hooks.prepare_pick_task(store, "SKU-W", "1")[1]
    orders = [str(uuid.uuid4()) for _ in range(3)]
    wave = store.fulfillment.create_wave("+" + warehouse, orders)
    assert isinstance(wave, Wave)
    assert re.fullmatch(r"WV-\d{14}-[0-9A-F]{8}", wave.wave_number)
    assert (wave.warehouse_id, wave.status, wave.order_count, wave.pick_count) == (
        warehouse, "Draft", 3, 0)
    assert store.fulfillment.get_wave(wave.id).id == wave.id
    assert store.fulfillment.get_wave(str(uuid.uuid4())) is None
    assert store.fulfillment.release_wave(wave.id).status == "Released"
    assert store.fulfillment.release_wave(wave.id).status == "Released"
    empty = store.fulfillment.create_wave(warehouse, ())
    assert empty.order_count == 0
    assert [w.id for w in store.fulfillment.list_waves()] == [empty.id, wave.id]
    with pytest.raises(RuntimeError) as raised:
        store.fulfillment.create_wave(warehouse, [orders[0], orders[0]])
    assert str(raised.value).startswith("Conflict: ")
    assert len(store.fulfillment.list_waves()) == 2


@needs_hooks
def test_the_quantity_a_task_shows_requested_is_picked_whole(store):
    fulfillment = store.fulfillment
    for n, total in enumerate(TOTALS):
        task_id = hooks.prepare_pick_task(store, f"SKU-{n}", total)[0]
        [shown] = [t.quantity_requested for t in fulfillment.list_picks() if t.id == task_id]
        with pytest.raises(RuntimeError) as raised:
            fulfillment.complete_pick(task_id, shown + 0.01)
        assert str(raised.value) == (f"Validation error: Cannot pick {read_as(shown + 0.01)} of "
                                     f"pick task {task_id}: only {total} were requested")
        task = fulfillment.complete_pick(task_id, shown)
        stored = hooks.stored_quantity(store, "pick", task_id)
        assert (task.status, Decimal(stored), task.quantity_picked) == (
            "Completed", Decimal(total), hooks.decimal_float_form(stored)), total


@needs_hooks
def test_complete_pick(store):
    fulfillment = store.fulfillment
    task_id = hooks.prepare_pick_task(store, "SKU-P", "2")[0]
    with pytest.raises(ValueError) as raised:
        fulfillment.complete_pick(task_id, float("inf"))
    assert str(raised.value) == "Invalid quantity_picked: expected a finite decimal value"
    with pytest.raises(RuntimeError) as raised:
        fulfillment.complete_pick(task_id, 2.5)
    assert str(raised.value).startswith("Validation error: Cannot pick ")
    task = fulfillment.complete_pick(task_id.upper(), 1.5)
    assert isinstance(task, PickTask)
    assert (task.sku, task.quantity_requested, task.quantity_picked, task.status) == (
        "SKU-P", 2.0, 1.5, "Completed")
    cancelled = hooks.prepare_pick_task(store, "SKU-C", "1")[0]
    hooks.cancel_pick_task(store, cancelled)
    with pytest.raises(RuntimeError) as raised:
        fulfillment.complete_pick(cancelled, 1.0)
    assert str(raised.value) == "Validation error: Cannot complete a cancelled pick task"
    assert {t.id: t.status for t in fulfillment.list_picks()} == {
        task_id: "Completed", cancelled: "Cancelled"}
    with pytest.raises(ValueError, match="^Invalid UUID$"):
        fulfillment.complete_pick("abc", 1.0)


@pytest.mark.parametrize("warehouse_id", ["7.0", " 7", "", "+", "2147483648", "seven"])
def test_create_wave_refuses_unreadable_warehouse(store, warehouse_id):
    with pytest.raises(ValueError) as raised:
        store.fulfillment.create_wave(warehouse_id, [])
    assert str(raised.value) == "Invalid warehouse ID"
    assert store.fulfillment.list_waves() == []


def test_create_wave_refusals(store):
    fulfillment = store.fulfillment
    with pytest.raises(ValueError) as raised:
        fulfillment.create_wave("1", [str(uuid.uuid4()), "not-an-order"])
    assert str(raised.value) == "Invalid order_ids UUID"
    with pytest.raises(TypeError) as raised:
        fulfillment.create_wave("1", str(uuid.uuid4()))
    assert str(raised.value).startswith("Can't extract `str` to `Vec`")
    with pytest.raises(RuntimeError) as raised:
        fulfillment.create_wave("-7", [])
    assert str(raised.value).startswith("Validation error: ")
    assert fulfillment.list_waves() == []
    with pytest.raises(RuntimeError) as raised:
        fulfillment.release_wave(str(uuid.uuid4()))
    assert str(raised.value) == "Database error: Failed to release wave"
    with pytest.raises(ValueError, match="^Invalid UUID$"):
        fulfillment.get_wave("abc")


@needs_hooks
def test_a_poisoned_store_reports_the_lock_before_a_bad_id(store):
    check_poisoned_lock(store, [
        lambda: store.lots.get_lot("bad"), lambda: store.serials.change_status("x", "y"),
        lambda: store.fulfillment.create_wave("x", [])])
