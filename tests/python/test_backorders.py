"""The BackorderApi: creation, fulfilment, cancellation, listing and the summary."""

import datetime
import math
from decimal import Decimal
import re
import sqlite3
import uuid

import pytest

import veltrane_embedded
from settling_amounts import TOTALS, hooks, minus, read_as
from veltrane_embedded import BackorderApi, Commerce


@pytest.fixture
def backorder():
    return Commerce(":memory:").backorder


def new_id():
    return str(uuid.uuid4())


def create(api, quantity=3.0, priority=None, sku="SKU-1"):
    return api.create_backorder(new_id(), new_id(), sku, quantity, priority)


def raised(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return str(info.value)


@pytest.mark.parametrize(
    "method, signature",
    [
        ("create_backorder", "($self, order_id, customer_id, sku, quantity, priority=None)"),
        ("get_backorder", "($self, id)"),
        ("list_backorders", "($self)"),
        ("fulfill_backorder", "($self, id, quantity)"),
        ("cancel_backorder", "($self, id)"),
        ("get_summary", "($self)"),
        ("get_overdue_backorders", "($self)"),
    ],
)
def test_signatures_without_docstrings(method, signature):
    function = getattr(BackorderApi, method)
    assert function.__text_signature__ == signature
    assert not function.__doc__


def test_classes_have_no_docstrings_and_default_text_forms(backorder):
    assert not BackorderApi.__doc__
    assert not veltrane_embedded.Backorder.__doc__
    assert not veltrane_embedded.BackorderSummary.__doc__
    assert repr(create(backorder)).startswith("<builtins.Backorder object at 0x")
    assert repr(backorder.get_summary()).startswith("<builtins.BackorderSummary object at 0x")


def test_create_returns_a_pending_backorder(backorder):
    order_id, customer_id = new_id(), new_id()
    before = datetime.datetime.now(datetime.timezone.utc).strftime("%Y%m%d")
    created = backorder.create_backorder(order_id.upper(), "{" + customer_id + "}", "SKU-1", 2.5)
    after = datetime.datetime.now(datetime.timezone.utc).strftime("%Y%m%d")
    assert type(created) is veltrane_embedded.Backorder
    assert re.fullmatch(r"BO-(\d{8})-[0-9A-F]{12}", created.backorder_number)
    assert created.backorder_number[3:11] in (before, after)
    assert (created.order_id, created.customer_id, created.sku) == (order_id, customer_id, "SKU-1")
    assert (created.status, created.priority) == ("Pending", "Normal")
    assert created.quantity_ordered == 2.5
    assert created.quantity_fulfilled == 0.0
    assert created.quantity_remaining == 2.5
    assert backorder.get_backorder(created.id).backorder_number == created.backorder_number


@pytest.mark.parametrize(
    "text, priority",
    [
        (None, "Normal"),
        ("Critical", "Critical"),
        ("HIGH", "High"),
        ("low", "Low"),
        ("normal", "Normal"),
        (" high", "Normal"),
        ("critical ", "Normal"),
        ("urgent", "Normal"),
        ("", "Normal"),
        # Full Unicode lower-casing: the dotted capital I becomes "i" plus a combining dot.
        ("H\u0130GH", "Normal"),
    ],
)
def test_priority_is_read_leniently(backorder, text, priority):
    assert create(backorder, priority=text).priority == priority


@pytest.mark.parametrize(
    "arguments, text",
    [
        (("bad", "also bad", "S", math.nan), "Invalid order UUID"),
        ((str(uuid.UUID(int=1)), "bad", "S", math.nan), "Invalid customer UUID"),
        ((str(uuid.UUID(int=1)), str(uuid.UUID(int=2)), "S", math.nan),
         "Invalid quantity: expected a finite decimal value"),
        ((str(uuid.UUID(int=1)), str(uuid.UUID(int=2)), "S", 1e29),
         "Invalid quantity: expected a finite decimal value"),
    ],
)
def test_create_argument_errors_in_order(backorder, arguments, text):
    assert raised(ValueError, lambda: backorder.create_backorder(*arguments)) == text
    assert backorder.list_backorders() == []


def test_create_type_errors_come_before_uuid_errors(backorder):
    with pytest.raises(TypeError):
        backorder.create_backorder("bad", uuid.uuid4(), "S", 1.0)
    with pytest.raises(TypeError):
        backorder.create_backorder("bad", new_id(), "S", "1.0")


@pytest.mark.parametrize("quantity", [0.0, -0.0, -2])
def test_a_quantity_not_above_zero_is_refused(backorder, quantity):
    text = "Validation error: Quantity must be greater than zero"
    assert raised(RuntimeError, lambda: create(backorder, quantity)) == text
    assert backorder.list_backorders() == []


def test_fulfilment_life_cycle(backorder):
    created = create(backorder, 3)
    partial = backorder.fulfill_backorder(created.id, 1)
    assert partial.status == "PartiallyFulfilled"
    assert (partial.quantity_fulfilled, partial.quantity_remaining) == (1.0, 2.0)
    text = "Validation error: Cannot fulfill 5 - only 2 remaining"
    assert raised(RuntimeError, lambda: backorder.fulfill_backorder(created.id, 5)) == text
    done = backorder.fulfill_backorder(id=created.id, quantity=2.0)
    assert done.status == "Fulfilled"
    assert (done.quantity_fulfilled, done.quantity_remaining) == (3.0, 0.0)
    text = "Validation error: Backorder cannot be fulfilled"
    assert raised(RuntimeError, lambda: backorder.fulfill_backorder(created.id, 1)) == text
    assert backorder.get_backorder(created.id).status == "Fulfilled"


def test_fractional_fulfilment_keeps_exact_quantities(backorder):
    created = create(backorder, 1)
    text = "Validation error: Cannot fulfill 1.25 - only 1 remaining"
    assert raised(RuntimeError, lambda: backorder.fulfill_backorder(created.id, 1.25)) == text
    assert backorder.fulfill_backorder(created.id, 0.1).quantity_remaining == 0.9
    text = "Validation error: Cannot fulfill 1 - only 0.8999999999999999944488848769 remaining"
    assert raised(RuntimeError, lambda: backorder.fulfill_backorder(created.id, 1)) == text


@pytest.mark.skipif(hooks is None, reason="needs a test build")
@pytest.mark.parametrize("made_with", [Decimal, float], ids=["Decimal quantity", "float quantity"])
@pytest.mark.parametrize("share", [None, 0.4], ids=["whole", "rest after a part"])
def test_the_quantity_a_record_shows_remaining_fulfils_it(tmp_path, made_with, share):
    path = str(tmp_path / "s.db")
    api = Commerce(path).backorder

    def stored(backorder_id):
        with sqlite3.connect(path) as db:
            row = db.execute("SELECT quantity_ordered, quantity_fulfilled, quantity_remaining, "
                             "status "
                             "FROM backorders WHERE id = ?", (backorder_id,)).fetchone()
            done = [q for (q,) in db.execute("SELECT quantity FROM backorder_fulfillments "
                                             "WHERE backorder_id = ?", (backorder_id,))]
        db.close()
        return row, done

    for total in TOTALS:
        b = create(api, made_with(total))
        if share:
            b = api.fulfill_backorder(b.id, round(b.quantity_ordered * share, 4))
        (quantity, _, remaining, _), _ = stored(b.id)
        over = b.quantity_remaining + 0.01
        assert raised(RuntimeError, lambda: api.fulfill_backorder(b.id, over)) == (
            f"Validation error: Cannot fulfill {read_as(over)} - only {remaining} remaining")
        done = api.fulfill_backorder(b.id, b.quantity_remaining)
        (quantity, fulfilled, remaining, status), parts = stored(b.id)
        assert (status, Decimal(remaining), remaining[0]) == ("fulfilled", 0, "0"), (total, remaining)
        assert Decimal(minus(quantity, *parts)) == 0 and Decimal(minus(quantity, fulfilled)) == 0
        assert (done.status, done.quantity_remaining, done.quantity_fulfilled) == (
            "Fulfilled", 0.0, hooks.decimal_float_form(fulfilled))


@pytest.mark.parametrize("quantity", [0.0, -1.0])
def test_a_quantity_not_above_zero_is_refused_before_the_lookup(backorder, quantity):
    text = "Validation error: Fulfillment quantity must be greater than zero"
    assert raised(RuntimeError, lambda: backorder.fulfill_backorder(new_id(), quantity)) == text


def test_unknown_and_malformed_ids(backorder):
    assert backorder.get_backorder(new_id()) is None
    assert raised(RuntimeError, lambda: backorder.fulfill_backorder(new_id(), 1)) == "Record not found"
    assert raised(RuntimeError, lambda: backorder.cancel_backorder(new_id())) == "Record not found"
    for call in (lambda: backorder.get_backorder("nope"),
                 lambda: backorder.cancel_backorder("nope"),
                 lambda: backorder.fulfill_backorder("nope", math.nan)):
        assert raised(ValueError, call) == "Invalid UUID"
    text = "Invalid quantity: expected a finite decimal value"
    assert raised(ValueError, lambda: backorder.fulfill_backorder(new_id(), math.inf)) == text


def test_cancel_works_whatever_the_status(backorder):
    fulfilled = create(backorder, 1)
    backorder.fulfill_backorder(fulfilled.id, 1)
    cancelled = backorder.cancel_backorder(fulfilled.id)
    assert cancelled.status == "Cancelled"
    assert cancelled.quantity_fulfilled == 1.0
    assert backorder.cancel_backorder(fulfilled.id).status == "Cancelled"
    text = "Validation error: Backorder cannot be fulfilled"
    assert raised(RuntimeError, lambda: backorder.fulfill_backorder(fulfilled.id, 1)) == text


def test_list_orders_by_priority_then_age_and_has_no_limit(backorder):
    low = create(backorder, priority="low")
    normal = create(backorder)
    high = create(backorder, priority="high")
    critical = create(backorder, priority="critical")
    later_high = create(backorder, priority="high")
    backorder.cancel_backorder(normal.id)
    listed = [b.id for b in backorder.list_backorders()]
    assert listed == [critical.id, high.id, later_high.id, normal.id, low.id]
    for _ in range(1100):
        create(backorder)
    assert len(backorder.list_backorders()) == 1105


def test_summary_counts_only_open_backorders(backorder):
    summary = backorder.get_summary()
    assert type(summary) is veltrane_embedded.BackorderSummary
    assert (summary.total_backorders, summary.total_quantity,
            summary.critical_count, summary.overdue_count) == (0, 0.0, 0, 0)
    create(backorder, 2.5, "critical")
    partial = create(backorder, 4)
    backorder.fulfill_backorder(partial.id, 1)
    backorder.fulfill_backorder(create(backorder, 7, "critical").id, 7)
    backorder.cancel_backorder(create(backorder, 9).id)
    summary = backorder.get_summary()
    assert (summary.total_backorders, summary.total_quantity,
            summary.critical_count, summary.overdue_count) == (2, 5.5, 1, 0)


def test_overdue_backorders(tmp_path):
    path = str(tmp_path / "store.db")
    api = Commerce(path).backorder
    assert api.get_overdue_backorders() == []
    late, later, future, closed = (create(api) for _ in range(4))
    # Nothing in this API sets an expected date; other parts of the store do.
    with sqlite3.connect(path) as db:
        for record, expected in ((late, "2001-01-01T00:00:00Z"), (later, "2002-01-01T00:00:00Z"),
                                 (future, "2999-01-01T00:00:00Z"),
                                 (closed, "2000-01-01T00:00:00Z")):
            db.execute("UPDATE backorders SET expected_date = ? WHERE id = ?",
                       (expected, record.id))
    db.close()
    api.cancel_backorder(closed.id)
    assert [b.id for b in api.get_overdue_backorders()] == [late.id, later.id]
    assert api.get_summary().overdue_count == 2


def test_noargs_methods_refuse_arguments(backorder):
    assert raised(TypeError, lambda: backorder.get_summary(1)) == (
        "BackorderApi.get_summary() takes no arguments (1 given)")
