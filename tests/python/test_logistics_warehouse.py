"""WarehouseApi and CycleCounts: warehouses, locations and counts with their completion event."""

import json
import uuid

import pytest

import veltrane_embedded
from veltrane_embedded import (Commerce, CycleCount, CycleCountLine, CycleCountLineInput,
                               RecordCycleCountLineInput, Warehouse, WarehouseLocation)

hooks = getattr(veltrane_embedded, "_test_hooks", None)
needs_hooks = pytest.mark.skipif(hooks is None, reason="test hooks are not built in")


@pytest.fixture
def store():
    return Commerce(":memory:")


def events_of(store, kind):
    return [e for e in map(json.loads, hooks.published_events(store)) if e["type"] == kind]


def test_warehouses_read_back_with_text_ids(store):
    api = store.warehouse
    first = api.create_warehouse("W1", "b")
    assert isinstance(first, Warehouse)
    assert (first.id, first.code, first.name, first.address, first.is_active) == (
        "1", "W1", "b", None, True)
    kept = api.create_warehouse("W2", "a", "1 Main St")
    assert kept.address == "1 Main St, , "
    assert api.get_warehouse(kept.id).address == "1 Main St, , "
    assert api.get_warehouse("+1").id == "1"
    assert api.get_warehouse("999") is None
    assert api.get_warehouse("0") is None and api.get_warehouse("-5") is None
    assert [w.name for w in api.list_warehouses()] == ["a", "b"]
    with pytest.raises(RuntimeError) as raised:
        api.create_warehouse("W1", "again")
    assert str(raised.value).startswith("Conflict: ")
    with pytest.raises(TypeError):
        api.create_warehouse("W3", "c", 5)
    with pytest.raises(TypeError):
        api.list_warehouses(1)


@needs_hooks
@pytest.mark.parametrize("street1, city, country, shown", [
    ("1 Main St", "Springfield", "US", "1 Main St, Springfield, US"),
    ("", "Springfield", "US", ", Springfield, US"),
    ("1 Main St", "", "", "1 Main St, , "),
    ("", "", "US", None),
])
def test_address_line_shows_street_city_and_country_only(store, street1, city, country, shown):
    number = hooks.prepare_warehouse(store, "W1", street1, city, country)
    assert store.warehouse.get_warehouse(number).address == shown


@pytest.mark.parametrize("text", ["abc", "-", "+", "2147483648", "", " 1", "7.0"])
def test_warehouse_id_refusals(store, text):
    store.warehouse.create_warehouse("W1", "a")
    for call in (store.warehouse.get_warehouse, store.warehouse.get_locations_for_warehouse,
                 lambda t: store.warehouse.create_location(t, "A-1")):
        with pytest.raises(ValueError) as raised:
            call(text)
        assert str(raised.value) == "Invalid warehouse ID"
    assert store.warehouse.get_locations_for_warehouse("1") == []


@pytest.mark.parametrize("given, shown", [
    ("PICKING", "Pick"), ("pick", "Pick"), ("Staging", "Staging"), ("quarantine", "Quarantine"),
    ("returns", "Bulk"), ("cross_dock", "Bulk"), ("bin-a", "Bulk"), (None, "Bulk"),
])
def test_location_types(store, given, shown):
    warehouse = store.warehouse.create_warehouse("W1", "a")
    location = store.warehouse.create_location("+" + warehouse.id, "A-1", given)
    assert isinstance(location, WarehouseLocation)
    assert (location.warehouse_id, location.code, location.location_type) == (
        warehouse.id, "A-1", shown)


def test_locations_ordered_by_code(store):
    warehouse = store.warehouse.create_warehouse("W1", "a")
    store.warehouse.create_location(warehouse.id, "B-01")
    store.warehouse.create_location(warehouse.id, "A-01")
    store.warehouse.create_location(warehouse.id, "")
    assert [l.code for l in store.warehouse.get_locations_for_warehouse(warehouse.id)] == [
        "", "A-01", "B-01"]
    with pytest.raises(RuntimeError) as raised:
        store.warehouse.create_location("999", "X")
    assert not str(raised.value).startswith("Failed to")


def new_count(store, lines, **kwargs):
    warehouse = store.warehouse.create_warehouse(f"W{uuid.uuid4().hex[:6]}", "w")
    location = store.warehouse.create_location(warehouse.id, "L-1")
    count = store.cycle_counts.create(int(warehouse.id), lines, location_id=int(location.id),
                                      **kwargs)
    return count, int(location.id)


def line(sku, quantity, lot=None):
    return CycleCountLineInput(sku, quantity, lot)


def counted(sku, quantity, lot=None):
    return RecordCycleCountLineInput(sku, quantity, lot)


def test_cycle_count_lifecycle(store):
    counts = store.cycle_counts
    lot = str(uuid.uuid4())
    count, location = new_count(store, (line("B", "5.000"), line("A", "1", lot)),
                                scheduled_date="2024-05-01T10:00:00+02:00", counted_by=" Kim ")
    assert isinstance(count, CycleCount) and isinstance(count.lines[0], CycleCountLine)
    assert isinstance(count.warehouse_id, int) and count.location_id == location
    assert (count.status, count.counted_by, count.completed_at) == ("draft", " Kim ", None)
    assert count.scheduled_date.startswith("2024-05-01T08:00:00")
    assert [(l.sku, l.lot_id, l.expected_quantity, l.counted_quantity, l.variance)
            for l in count.lines] == [("A", lot, "1", None, None), ("B", None, "5.000", None, None)]
    assert count.lines is not count.lines and count.lines[0] is not count.lines[0]
    assert counts.get(count.id.upper().replace("-", "")).id == count.id
    assert counts.get(str(uuid.uuid4())) is None
    with pytest.raises(RuntimeError) as raised:
        counts.record_counts(count.id, [counted("B", "5")])
    assert str(raised.value) == ("Failed to record cycle counts: Validation error: counts can only "
                                 "be recorded on an in_progress cycle count (status: draft)")
    assert counts.start(count.id).status == "in_progress"
    with pytest.raises(RuntimeError) as raised:
        counts.start(count.id)
    assert str(raised.value) == ("Failed to start cycle count: Validation error: cannot "
                                 "transition cycle count from in_progress to in_progress")
    recorded = counts.record_counts(count.id, [counted("B", "7.00"), counted("A", "1", lot)])
    assert [(l.counted_quantity, l.variance) for l in recorded.lines] == [
        ("1", "0"), ("7.00", "2.000")]
    assert [c.id for c in counts.list(status="IN_PROGRESS")] == [count.id]
    assert counts.list(status="draft") == []
    assert counts.cancel(count.id).status == "cancelled"
    with pytest.raises(RuntimeError) as raised:
        counts.cancel(count.id)
    assert str(raised.value).startswith("Failed to cancel cycle count: Validation error: ")


@pytest.mark.parametrize("call, error, text", [
    (lambda c: c.create(1, []), RuntimeError,
     "Failed to create cycle count: Validation error: cycle count requires at least one line"),
    (lambda c: c.create(0, []), RuntimeError,
     "Failed to create cycle count: Validation error: cycle count warehouse_id must be positive"),
    (lambda c: c.create(1, [line("A", "1")], scheduled_date="2024-05-01"), ValueError,
     "Invalid scheduled_date RFC 3339 timestamp"),
    (lambda c: c.create(1, [line("A", "x", "bad")], scheduled_date="bad"), ValueError,
     "Invalid scheduled_date RFC 3339 timestamp"),
    (lambda c: c.create(1, [line("A", "1"), line("B", "x", "bad")]), ValueError,
     "Invalid lot_id UUID"),
    (lambda c: c.create(1, [line("A", "x")]), ValueError, "Invalid expected_quantity decimal"),
    (lambda c: c.create(1, "A"), TypeError, "Can't extract `str` to `Vec`"),
    (lambda c: c.create(1, [counted("A", "1")]), TypeError,
     "'RecordCycleCountLineInput' object is not an instance of 'CycleCountLineInput'"),
    (lambda c: c.create(2147483648, []), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda c: c.list(status="open"), ValueError, "Invalid cycle count status"),
    (lambda c: c.list(limit=-1), OverflowError, "out of range integral type conversion attempted"),
    (lambda c: c.start("x"), ValueError, "Invalid UUID"),
    (lambda c: c.start(str(uuid.UUID(int=1))), RuntimeError,
     "Failed to start cycle count: Record not found"),
    (lambda c: c.record_counts("x", [counted("A", "z")]), ValueError, "Invalid UUID"),
    (lambda c: c.record_counts(str(uuid.UUID(int=1)), [counted("A", "z")]), ValueError,
     "Invalid counted_quantity decimal"),
    (lambda c: c.record_counts(str(uuid.UUID(int=1)), [counted("A", "1", "lot")]), ValueError,
     "Invalid lot_id UUID"),
    (lambda c: c.complete("x"), ValueError, "Invalid UUID"),
    (lambda c: c.get("not-a-uuid"), ValueError, "Invalid UUID"),
])
def test_cycle_count_refusals(store, call, error, text):
    with pytest.raises(error) as raised:
        call(store.cycle_counts)
    assert str(raised.value) == text
    assert store.cycle_counts.list() == []


@needs_hooks
def test_complete_applies_variances_once_and_announces_them(store):
    counts = store.cycle_counts
    seed, location = new_count(store, [line("B", "0")])
    counts.start(seed.id)
    counts.record_counts(seed.id, [counted("B", "5")])
    counts.complete(seed.id)
    assert hooks.location_stock(store, location, "B") == "5"
    count = counts.create(seed.warehouse_id, [line("A", "0"), line("B", "5"), line("C", "1")],
                          location_id=location)
    with pytest.raises(RuntimeError) as raised:
        counts.complete(count.id)
    assert str(raised.value).startswith("Failed to complete cycle count: Validation error: ")
    counts.start(count.id)
    counts.record_counts(count.id, [counted("A", "2"), counted("B", "3"), counted("C", "1")])
    before = len(events_of(store, "cycle_count_completed"))
    done = counts.complete(count.id)
    assert done.status == "completed" and done.completed_at is not None
    assert [l.variance for l in done.lines] == ["2", "-2", "0"]
    assert hooks.location_stock(store, location, "A") == "2"
    assert hooks.location_stock(store, location, "B") == "3"
    events = events_of(store, "cycle_count_completed")
    assert len(events) == before + 1
    timestamp = events[-1].pop("timestamp")
    assert events[-1] == dict(type="cycle_count_completed", cycle_count_id=count.id,
                              warehouse_id=seed.warehouse_id, line_count=3,
                              variance_line_count=2, total_variance="0")
    assert timestamp[:19] == done.completed_at[:19]
    with pytest.raises(RuntimeError):
        counts.complete(count.id)
    assert len(events_of(store, "cycle_count_completed")) == before + 1
    assert hooks.location_stock(store, location, "A") == "2"


@needs_hooks
def test_a_total_variance_beyond_the_decimal_range_refuses_the_completion(store):
    counts = store.cycle_counts
    half = "50000000000000000000000000000"  # each line fits; their sum does not
    count, location = new_count(store, [line("A", "0"), line("B", "0")])
    counts.start(count.id)
    counts.record_counts(count.id, [counted("A", half), counted("B", half)])
    with pytest.raises(RuntimeError) as raised:
        counts.complete(count.id)
    assert str(raised.value) == ("Failed to complete cycle count: Validation error: "
                                 "total variance is out of range")
    kept = counts.get(count.id)
    assert kept.status == "in_progress" and kept.completed_at is None
    assert hooks.location_stock(store, location, "A") == "0"
    assert events_of(store, "cycle_count_completed") == []
    counts.record_counts(count.id, [counted("B", "0")])
    assert counts.complete(count.id).status == "completed"
    assert [e["total_variance"] for e in events_of(store, "cycle_count_completed")] == [half]
    assert hooks.location_stock(store, location, "A") == half
