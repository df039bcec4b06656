"""Production batches from Python: the work-order list, the schedule, the status filter."""

import uuid

import pytest

import veltrane_embedded as ve
from frame_checks import (check_poisoned_lock, check_store_classes, needs_hooks,
                          raised_text, signature_test, store)

METHODS = [
    ("is_supported", "($self)",
     "Whether the production-batches backend is available on this engine\nbuild."),
    ("create",
     "($self, name, vendor_id=None, work_order_ids=None, notes=None, scheduled_start=None, "
     "scheduled_end=None)", "Create a production batch."),
    ("get", "($self, id)", "Get a production batch by ID."),
    ("update",
     "($self, id, name=None, vendor_id=None, status=None, notes=None, scheduled_start=None, "
     "scheduled_end=None)",
     "Update a production batch (partial). `status` is planned, in_progress,\n"
     "completed, or cancelled."),
    ("list", "($self, status=None, vendor_id=None, limit=None, offset=None)",
     "List production batches matching the filter."),
    ("delete", "($self, id)", "Delete a production batch."),
    ("add_work_orders", "($self, id, work_order_ids)", "Link work orders to a batch."),
    ("remove_work_order", "($self, id, work_order_id)", "Remove a work order from a batch."),
]

A, B = str(uuid.uuid4()), str(uuid.uuid4())
VENDOR = str(uuid.uuid4())


CLASS_METHODS = [(ve.ProductionBatches, *row) for row in METHODS]
test_signatures_and_docstrings = signature_test(CLASS_METHODS)


def test_class_shape(store):
    check_store_classes(store, {"production_batches": ve.ProductionBatches}, CLASS_METHODS, {
        ve.ProductionBatches: "Production batch operations. Timestamps are RFC 3339 strings, "
                              "enums\nsnake_case strings."})
    api = store.production_batches
    assert api.is_supported() is True and api.list() == []


def test_create_and_get(store):
    batch = store.production_batches.create("Run 1")
    assert (batch.name, batch.status, batch.work_order_ids, batch.vendor_id, batch.notes,
            batch.scheduled_start, batch.scheduled_end) == ("Run 1", "planned", [], None, None,
                                                            None, None)
    assert batch.created_at == batch.updated_at
    full = store.production_batches.create("Run 2", VENDOR.upper(), (A, B, A), "n",
                                           "2030-01-01T10:00:00+02:00", "2030-01-02T00:00:00Z")
    assert full.work_order_ids == [A, B, A] and full.vendor_id == VENDOR
    assert (full.scheduled_start, full.scheduled_end) == \
        ("2030-01-01T08:00:00+00:00", "2030-01-02T00:00:00+00:00")
    assert store.production_batches.get(full.id).work_order_ids == [A, B, A]
    assert store.production_batches.get(str(uuid.uuid4())) is None


def test_work_order_membership(store):
    batch = store.production_batches.create("Run", work_order_ids=[A])
    assert store.production_batches.add_work_orders(batch.id, [A, B, B]).work_order_ids == [A, B]
    assert store.production_batches.add_work_orders(batch.id, []).work_order_ids == [A, B]
    assert store.production_batches.remove_work_order(batch.id, A).work_order_ids == [B]
    again = store.production_batches.remove_work_order(batch.id, A)
    assert again.work_order_ids == [B] and again.name == "Run"
    missing = str(uuid.uuid4())
    assert raised_text(RuntimeError, lambda: store.production_batches.add_work_orders(missing, [A])) == \
        "Failed to add work orders: Record not found"
    assert raised_text(RuntimeError, lambda: store.production_batches.remove_work_order(missing, A)) \
        == "Failed to remove work order: Record not found"


def test_update_and_delete(store):
    batch = store.production_batches.create("Run", notes="keep")
    same = store.production_batches.update(batch.id)
    assert (same.name, same.notes, same.status) == ("Run", "keep", "planned")
    assert same.updated_at >= batch.updated_at
    done = store.production_batches.update(batch.id, name="R", status="COMPLETED",
                                           vendor_id=VENDOR)
    assert (done.name, done.status, done.vendor_id) == ("R", "completed", VENDOR)
    assert store.production_batches.update(batch.id, status="Planned").status == "planned"
    assert raised_text(ValueError, lambda: store.production_batches.update(batch.id,
                                                                      status="canceled")) == \
        "Invalid production batch status"
    assert raised_text(RuntimeError, lambda: store.production_batches.update(str(uuid.uuid4()))) == \
        "Failed to update production batch: Record not found"
    assert store.production_batches.delete(batch.id) is None
    assert store.production_batches.get(batch.id) is None
    assert store.production_batches.delete(batch.id) is None


def test_list_filters(store):
    a = store.production_batches.create("A", vendor_id=VENDOR)
    b = store.production_batches.create("B")
    store.production_batches.update(b.id, status="in_progress")
    ids = lambda **kw: [p.id for p in store.production_batches.list(**kw)]
    assert ids() == [b.id, a.id]
    assert ids(status="IN_PROGRESS") == [b.id] and ids(vendor_id=VENDOR) == [a.id]
    assert ids(limit=0) == [] and ids(limit=1, offset=1) == [a.id]


@pytest.mark.parametrize("call, text", [
    (lambda s: s.production_batches.list(status="canceled", vendor_id="bad"),
     "Invalid production batch status"),
    (lambda s: s.production_batches.list(status="planned", vendor_id="bad"),
     "Invalid vendor_id UUID"),
    (lambda s: s.production_batches.create("N", "bad", [A, "bad"]), "Invalid work_order UUID"),
    (lambda s: s.production_batches.create("N", "bad", [A]), "Invalid vendor_id UUID"),
    (lambda s: s.production_batches.create("N", scheduled_start="2030-01-01",
                                           scheduled_end="bad"),
     "Invalid scheduled_start RFC 3339 timestamp"),
    (lambda s: s.production_batches.create("N", scheduled_end="x"),
     "Invalid scheduled_end RFC 3339 timestamp"),
    (lambda s: s.production_batches.get("bad"), "Invalid production batch UUID"),
    (lambda s: s.production_batches.delete("bad"), "Invalid production batch UUID"),
    (lambda s: s.production_batches.update("bad", status="bad"), "Invalid production batch UUID"),
    (lambda s: s.production_batches.update(A, status="bad", vendor_id="bad"),
     "Invalid production batch status"),
    (lambda s: s.production_batches.add_work_orders("bad", ["bad"]),
     "Invalid production batch UUID"),
    (lambda s: s.production_batches.add_work_orders(A, ["bad"]), "Invalid work_order UUID"),
    (lambda s: s.production_batches.remove_work_order(A, "bad"), "Invalid work_order UUID"),
])
def test_unreadable_arguments(store, call, text):
    assert raised_text(ValueError, lambda: call(store)) == text
    assert store.production_batches.list() == []


@pytest.mark.parametrize("call, kind, text", [
    (lambda s: s.production_batches.create("N", work_order_ids=A), TypeError,
     "Can't extract `str` to `Vec`"),
    (lambda s: s.production_batches.add_work_orders("bad", A), TypeError,
     "Can't extract `str` to `Vec`"),
    (lambda s: s.production_batches.add_work_orders(A, [1]), TypeError, None),
    (lambda s: s.production_batches.update(A, status=1), TypeError, None),
    (lambda s: s.production_batches.list(status="bad", limit=-1), OverflowError,
     "out of range integral type conversion attempted"),
])
def test_argument_kinds_come_first(store, call, kind, text):
    message = raised_text(kind, lambda: call(store))
    if text is not None:
        assert message.startswith(text)


@needs_hooks
def test_a_poisoned_lock_comes_after_the_argument_kinds(store):
    check_poisoned_lock(store, [
        lambda: store.production_batches.is_supported(),
        lambda: store.production_batches.get("bad"),
        lambda: store.quality.list_ncrs(source="bad"), lambda: store.warranties.create("bad")])
    with pytest.raises(TypeError):
        store.production_batches.create("N", work_order_ids="A")
    with pytest.raises(TypeError):
        store.warranties.create(A, duration_months="1")
