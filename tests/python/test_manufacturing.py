"""Bills of materials and work orders from Python: the frame, the arguments, the results."""

import math
import sqlite3
from decimal import Decimal
import uuid

import pytest

import veltrane_embedded as ve
from frame_checks import (ID, OUT_OF_RANGE, check_poisoned_lock, check_store_classes, needs_hooks,
                          out_of_range_test, raised_text, signature_test, store)
from settling_amounts import TOTALS, hooks, minus
from veltrane_embedded import Commerce

# (class, method, text signature, docstring after the signature)
METHODS = [
    (ve.BomApi, "create", "($self, name, product_id, description=None, revision=None)",
     "Create a new BOM."),
    (ve.BomApi, "get", "($self, id)", "Get a BOM by ID."),
    (ve.BomApi, "list", "($self)", "List all BOMs."),
    (ve.BomApi, "add_component",
     "($self, bom_id, name, quantity, component_sku=None, unit_of_measure=None)",
     "Add a component to a BOM."),
    (ve.BomApi, "get_components", "($self, bom_id)", "Get components for a BOM."),
    (ve.BomApi, "activate", "($self, id)", "Activate a BOM."),
    (ve.BomApi, "count", "($self)", "Count BOMs."),
    (ve.WorkOrders, "create",
     "($self, product_id, quantity_to_build, bom_id=None, priority=None, notes=None)",
     "Create a new work order."),
    (ve.WorkOrders, "get", "($self, id)", "Get a work order by ID."),
    (ve.WorkOrders, "list",
     "($self, product_id=None, bom_id=None, status=None, priority=None, assigned_to=None, "
     "work_center_id=None, overdue_only=None, limit=None, offset=None)",
     "List work orders with optional filtering and pagination."),
    (ve.WorkOrders, "start", "($self, id)", "Start a work order."),
    (ve.WorkOrders, "complete", "($self, id, quantity_completed)", "Complete a work order."),
    (ve.WorkOrders, "cancel", "($self, id)", "Cancel a work order."),
    (ve.WorkOrders, "count", "($self)", "Count work orders."),
]

PROPERTIES = {"bom": ve.BomApi, "work_orders": ve.WorkOrders}
CLASS_DOCS = {ve.BomApi: "Bill of Materials management operations.",
              ve.WorkOrders: "Work order management operations."}

FK_FAILED = "Database error: FOREIGN KEY constraint failed"


test_signatures_and_docstrings = signature_test(METHODS)


def test_each_property_gives_a_new_object_on_the_same_store(store):
    check_store_classes(store, PROPERTIES, METHODS, CLASS_DOCS)
    for name in PROPERTIES:
        assert getattr(store, name).count() == 0
    bom = store.bom.create("Frame", ID)
    assert store.bom.get(bom.id).name == "Frame"


def test_bom_create_get_list_activate(store):
    bom = store.bom.create("", ID)
    assert (bom.name, bom.product_id, bom.status, bom.revision) == ("", ID, "draft", "A")
    assert bom.bom_number.startswith("BOM-")
    assert repr(bom) == f"Bom(number='{bom.bom_number}', name='', status='draft')"
    kept = store.bom.create("Wheel", ID.upper(), description="d", revision=" rev 2 ")
    assert kept.revision == " rev 2 " and kept.product_id == ID
    got = store.bom.get(bom.id)
    assert got is not None and got.id == bom.id and got.created_at == bom.created_at
    assert store.bom.get(str(uuid.uuid4())) is None
    for _ in range(2):
        assert store.bom.activate(bom.id).status == "active"
    missing = str(uuid.uuid4())
    assert raised_text(RuntimeError, lambda: store.bom.activate(missing)) == \
        "Failed to activate BOM: Record not found"


def test_bom_list_shows_the_newest_100_and_count_all(store):
    ids = [store.bom.create(f"B{i}", ID).id for i in range(101)]
    listed = store.bom.list()
    assert len(listed) == 100 and store.bom.count() == 101
    assert set(b.id for b in listed) <= set(ids)


def test_components(store):
    bom = store.bom.create("Frame", ID)
    bolt = store.bom.add_component(bom.id, "Bolt", 0.5)
    assert (bolt.bom_id, bolt.name, bolt.quantity, bolt.unit_of_measure, bolt.component_sku) == \
        (bom.id, "Bolt", 0.5, "each", None)
    assert repr(bolt) == "BomComponent(name='Bolt', qty=0.5)"
    nut = store.bom.add_component(bom.id, "Nut", 4, component_sku="N-1", unit_of_measure="box")
    assert (nut.quantity, nut.component_sku, nut.unit_of_measure) == (4.0, "N-1", "box")
    assert repr(nut) == "BomComponent(name='Nut', qty=4)"
    assert store.bom.add_component(bom.id, "Shim", -1.0).quantity == -1.0
    store.bom.activate(bom.id)
    assert store.bom.add_component(bom.id, "Late", 1).name == "Late"
    assert [c.name for c in store.bom.get_components(bom.id)] == ["Bolt", "Nut", "Shim", "Late"]
    assert store.bom.get_components(str(uuid.uuid4())) == []
    assert raised_text(RuntimeError, lambda: store.bom.add_component(str(uuid.uuid4()), "X", 1)) == \
        "Failed to add component: " + FK_FAILED


@pytest.mark.parametrize("call, text", [
    (lambda s: s.bom.create("N", "bad"), "Invalid product UUID"),
    (lambda s: s.bom.get("bad"), "Invalid UUID"),
    (lambda s: s.bom.activate("bad"), "Invalid UUID"),
    (lambda s: s.bom.get_components("bad"), "Invalid BOM UUID"),
    (lambda s: s.bom.add_component("bad", "N", math.nan), "Invalid BOM UUID"),
    (lambda s: s.bom.add_component(ID, "N", math.nan),
     "Invalid quantity: expected a finite decimal value"),
    (lambda s: s.bom.add_component(ID, "N", 2.0**96),
     "Invalid quantity: expected a finite decimal value"),
    (lambda s: s.work_orders.create("bad", 1, bom_id="bad"), "Invalid product UUID"),
    (lambda s: s.work_orders.create(ID, math.nan, bom_id="bad"), "Invalid BOM UUID"),
    (lambda s: s.work_orders.create(ID, math.nan, priority="HIGH"),
     "Invalid quantity_to_build: expected a finite decimal value"),
    (lambda s: s.work_orders.create(ID, -math.inf),
     "Invalid quantity_to_build: expected a finite decimal value"),
    (lambda s: s.work_orders.get("bad"), "Invalid UUID"),
    (lambda s: s.work_orders.start("bad"), "Invalid UUID"),
    (lambda s: s.work_orders.cancel("bad"), "Invalid UUID"),
    (lambda s: s.work_orders.complete("bad", math.nan), "Invalid UUID"),
    (lambda s: s.work_orders.complete(ID, math.inf),
     "Invalid quantity_completed: expected a finite decimal value"),
    (lambda s: s.work_orders.list(product_id="bad", bom_id="bad"), "Invalid UUID for product_id"),
    (lambda s: s.work_orders.list(bom_id="bad", status="bad"), "Invalid UUID for bom_id"),
    (lambda s: s.work_orders.list(status=" planned", priority="bad"),
     "Invalid work order status:  planned"),
    (lambda s: s.work_orders.list(priority="medium", assigned_to="bad"),
     "Invalid work order priority: medium"),
    (lambda s: s.work_orders.list(priority="Normal", assigned_to="bad"),
     "Invalid UUID for assigned_to"),
])
def test_unreadable_arguments_in_parse_order(store, call, text):
    assert raised_text(ValueError, lambda: call(store)) == text
    assert store.bom.count() == 0 and store.work_orders.count() == 0


@pytest.mark.parametrize("call", [
    lambda s: s.bom.get(1),
    lambda s: s.bom.create("N", None),
    lambda s: s.bom.add_component(ID, "N", "1"),
    lambda s: s.bom.list(1),
    lambda s: s.work_orders.create(ID, "5"),
    lambda s: s.work_orders.complete(ID, None),
    lambda s: s.work_orders.list(overdue_only=1),
    lambda s: s.work_orders.list(limit="5"),
    lambda s: s.work_orders.create(ID, 1, unknown=1),
])
def test_wrong_kinds_are_type_errors(store, call):
    with pytest.raises(TypeError):
        call(store)


test_limits_out_of_range_win_over_bad_texts = out_of_range_test([
    lambda s: s.work_orders.list(limit=-1),
    lambda s: s.work_orders.list(status="bad", offset=2**32),
])


def test_work_order_create_and_priorities(store):
    order = store.work_orders.create(ID, 10)
    assert (order.product_id, order.bom_id, order.status, order.priority) == \
        (ID, None, "planned", "normal")
    assert (order.quantity_to_build, order.quantity_completed, order.version) == (10.0, 0.0, 1)
    assert order.work_order_number and order.created_at == order.updated_at
    for text, stored in [("HIGH", "high"), ("Urgent", "urgent"), ("critical", "normal"),
                         (" high", "normal"), ("low", "low")]:
        assert store.work_orders.create(ID, 1, priority=text).priority == stored
    assert store.work_orders.create(ID, 0).quantity_to_build == 0.0
    assert store.work_orders.create(str(uuid.uuid4()), -2).quantity_to_build == -2.0
    bom = store.bom.create("Frame", ID)
    assert store.work_orders.create(ID, 1, bom_id=bom.id).bom_id == bom.id
    assert raised_text(RuntimeError, lambda: store.work_orders.create(ID, 1, bom_id=ID)) == \
        "Failed to create work order: " + FK_FAILED
    assert store.work_orders.get(order.id).id == order.id
    assert store.work_orders.get(str(uuid.uuid4())) is None


def test_float_quantities_keep_their_binary_value(tmp_path):
    path = tmp_path / "store.db"
    store = Commerce(str(path))
    order = store.work_orders.create(ID, 0.1)
    bom = store.bom.create("Frame", ID)
    store.bom.add_component(bom.id, "Bolt", 2.5)
    with sqlite3.connect(path) as db:
        stored = db.execute("SELECT quantity_to_build FROM manufacturing_work_orders WHERE id = ?",
                            (order.id,)).fetchone()[0]
        component = db.execute("SELECT quantity FROM manufacturing_bom_components").fetchone()[0]
    assert (stored, component) == ("0.1000000000000000055511151231", "2.5")


def test_completion_adds_up(store):
    order = store.work_orders.create(ID, 10)
    assert raised_text(RuntimeError, lambda: store.work_orders.complete(order.id, 0)) == \
        "Failed to complete work order: Validation error: " \
        "Completed quantity must be greater than zero"
    assert store.work_orders.get(order.id).status == "planned"
    first = store.work_orders.complete(order.id, 4)
    assert (first.status, first.quantity_completed) == ("partially_completed", 4.0)
    second = store.work_orders.complete(order.id, 6)
    assert (second.status, second.quantity_completed) == ("completed", 10.0)
    assert repr(second) == \
        f"WorkOrder(number='{order.work_order_number}', status='completed', qty=10/10)"
    third = store.work_orders.complete(order.id, 1)
    assert (third.status, third.quantity_completed) == ("completed", 11.0)
    assert store.work_orders.cancel(order.id).status == "cancelled"
    assert store.work_orders.start(order.id).status == "in_progress"
    missing = str(uuid.uuid4())
    for name, call in [("start", store.work_orders.start), ("cancel", store.work_orders.cancel),
                       ("complete", lambda i: store.work_orders.complete(i, 1))]:
        assert raised_text(RuntimeError, lambda: call(missing)) == \
            f"Failed to {name} work order: Record not found"


@needs_hooks
@pytest.mark.parametrize("made_with", [Decimal, float], ids=["Decimal order", "float order"])
@pytest.mark.parametrize("share", [None, 0.4], ids=["whole", "rest after a part"])
def test_the_quantity_a_record_shows_left_to_build_completes_it(tmp_path, made_with, share):
    path = str(tmp_path / "s.db")
    orders = Commerce(path).work_orders

    def stored(order_id):
        with sqlite3.connect(path) as db:
            row = db.execute("SELECT quantity_to_build, quantity_completed, status FROM "
                             "manufacturing_work_orders WHERE id = ?", (order_id,)).fetchone()
        db.close()
        return row

    for total in TOTALS:
        twins = []
        for _ in range(2):
            order = orders.create(ID, made_with(total))
            if share:
                order = orders.complete(order.id, round(order.quantity_to_build * share, 4))
            twins.append(order)
        rest = twins[0].quantity_to_build - twins[0].quantity_completed
        done = orders.complete(twins[0].id, rest)
        target, completed, status = stored(done.id)
        assert (status, Decimal(minus(target, completed))) == ("completed", 0), (total, share)
        assert (done.status, done.quantity_completed) == (
            "completed", hooks.decimal_float_form(completed))
        # A cent more than is left is not a float's error: the order is completed beyond it.
        beyond = orders.complete(twins[1].id, rest + 0.01)
        target, completed, status = stored(beyond.id)
        assert (status, Decimal(minus(completed, target)).quantize(Decimal("0.0001"))) == (
            "completed", Decimal("0.01"))


def test_completion_beyond_the_decimal_range_is_refused(store):
    order = store.work_orders.create(ID, 1)
    store.work_orders.complete(order.id, 7.0e28)
    assert raised_text(RuntimeError, lambda: store.work_orders.complete(order.id, 7.0e28)) == \
        "Failed to complete work order: Validation error: Decimal overflow"
    assert store.work_orders.get(order.id).quantity_completed == 7.0e28
    assert store.work_orders.complete(order.id, 1).status == "completed"


def test_work_order_list_filters(store):
    bom = store.bom.create("Frame", ID)
    other = str(uuid.uuid4())
    a = store.work_orders.create(ID, 1, bom_id=bom.id, priority="high")
    b = store.work_orders.create(other, 1)
    c = store.work_orders.create(ID, 1)
    store.work_orders.cancel(c.id)
    store.work_orders.start(b.id)
    ids = lambda **kw: [w.id for w in store.work_orders.list(**kw)]
    assert ids() == [c.id, b.id, a.id]
    assert ids(product_id=ID) == [c.id, a.id]
    assert ids(bom_id=bom.id) == [a.id]
    assert ids(status="Canceled") == [c.id] == ids(status="CANCELLED")
    assert ids(status="InProgress") == [b.id] == ids(status="in_progress")
    assert ids(priority="HIGH") == [a.id]
    assert ids(work_center_id="WC-1") == [] and ids(overdue_only=True) == []
    assert ids(overdue_only=False) == ids()
    assert ids(limit=0) == [] and ids(limit=1, offset=1) == [b.id]
    assert ids(assigned_to=other) == []
    assert store.work_orders.count() == 3


@needs_hooks
def test_a_poisoned_lock_refuses_every_call_after_the_argument_kinds(store):
    check_poisoned_lock(store, [
        lambda: store.bom.list(), lambda: store.bom.get("bad"),
        lambda: store.work_orders.list(status="bad"), lambda: store.work_orders.count()])
    with pytest.raises(TypeError):
        store.bom.get(1)
    assert raised_text(OverflowError, lambda: store.work_orders.list(limit=-1)) == OUT_OF_RANGE


def test_bom_to_finished_work_order(store):
    product = str(uuid.uuid4())
    bom = store.bom.create("Bike", product, revision="B")
    store.bom.add_component(bom.id, "Wheel", 2)
    store.bom.add_component(bom.id, "Frame", 1, component_sku="FR-1")
    assert store.bom.activate(bom.id).status == "active"
    order = store.work_orders.create(product, 3, bom_id=bom.id, priority="urgent")
    assert store.work_orders.start(order.id).status == "in_progress"
    done = store.work_orders.complete(order.id, 3)
    assert (done.status, done.quantity_completed, done.bom_id) == ("completed", 3.0, bom.id)
