"""AccountsPayableApi.three_way_match: a supplier bill against its purchase order and the goods
received for it. Orders, receipts and bills with lines come from the test hooks, since no Python
method records received goods."""

import json
import uuid

import pytest

from frame_checks import hooks, needs_hooks, store
from veltrane_embedded import ThreeWayMatchLine, ThreeWayMatchResult

pytestmark = needs_hooks

NOT_LINKED = "bill line is not linked to a purchase order line"
NOTHING_RECEIVED = "no quantity received against this purchase order line"


def order(store, *lines):
    """A purchase order with one line per (quantity, unit cost): its id and the line ids."""
    ids = hooks.purchase_order_with_lines(store, [list(line) for line in lines])
    return ids[0], ids[1:]


def bill(store, order_id, *lines):
    """A bill with one line per (description, quantity, unit price, order line id or "")."""
    return hooks.bill_with_lines(store, order_id, [list(line) for line in lines])


def receive(store, order_id, *lines, cancel=False, copies=1):
    hooks.receive_against(store, order_id, [list(line) for line in lines], cancel, copies)


def variance_events(store):
    return [{k: v for k, v in event.items() if k != "timestamp"}
            for event in map(json.loads, hooks.published_events(store))
            if event["type"] == "three_way_match_variance_detected"]


def test_bill_without_order_needs_no_match(store):
    ap = store.accounts_payable
    bill_id = ap.create_bill(str(uuid.uuid4()), "2030-01-01T00:00:00Z").id
    for tolerance in (None, "5"):
        result = ap.three_way_match(bill_id, tolerance)
        assert isinstance(result, ThreeWayMatchResult)
        assert (result.match_status, result.variance_line_count, result.tolerance_percent,
                result.lines) == ("not_required", None, "0", [])
    assert variance_events(store) == []


def test_nothing_received_is_pending(store):
    po, (line,) = order(store, ("10", "2"))
    bill_id = bill(store, po, ("Bolts", "10", "2", line))
    result = store.accounts_payable.three_way_match(bill_id)
    assert (result.match_status, result.variance_line_count) == ("pending", None)
    assert [l.issues for l in result.lines] == [[NOTHING_RECEIVED]]
    # Goods whose receipt was cancelled were never received.
    receive(store, po, (line, "10"), cancel=True)
    result = store.accounts_payable.three_way_match(bill_id)
    assert result.match_status == "pending"
    assert result.lines[0].received_quantity == "0"
    assert variance_events(store) == []


def test_matched_within_tolerance(store):
    po, (bolts, nuts) = order(store, ("100", "2.50"), ("10", "0.75"))
    receive(store, po, (bolts, "60"), (nuts, "4"))
    receive(store, po, (bolts, "40"), ("", "3"), (nuts, "6"))
    bill_id = bill(store, po, ("Bolts", "105", "2.50", bolts), ("Nuts", "10.00", "0.75", nuts))
    result = store.accounts_payable.three_way_match(bill_id, tolerance_percent="5")
    assert (result.match_status, result.variance_line_count, result.tolerance_percent) == (
        "matched", None, "5")
    first, second = result.lines
    assert isinstance(first, ThreeWayMatchLine)
    assert (first.po_line_id, first.description, first.ordered_quantity, first.ordered_unit_cost,
            first.received_quantity, first.billed_quantity, first.billed_unit_cost,
            first.quantity_variance, first.price_variance, first.matched, first.issues) == (
        bolts, "Bolts", "100", "2.50", "100", "105", "2.50", "5", "0.00", True, [])
    assert str(uuid.UUID(first.bill_item_id)) == first.bill_item_id
    assert (second.received_quantity, second.quantity_variance) == ("10", "0.00")
    # Without a tolerance the 5 % over-billing is a variance.
    strict = store.accounts_payable.three_way_match(bill_id)
    assert (strict.match_status, strict.tolerance_percent, strict.variance_line_count) == (
        "variance", "0", 1)
    assert store.accounts_payable.three_way_match(bill_id, "-3").tolerance_percent == "0"


def test_variance_lines_and_one_event_per_run(store):
    po, (line,) = order(store, ("100", "2"))
    receive(store, po, (line, "100"))
    bill_id = bill(store, po, ("Over", "105.01", "2", line), ("Freight", "1", "20", ""),
                   ("Other order", "3", "1", str(uuid.uuid4())), ("Exact", "100", "2", line))
    result = store.accounts_payable.three_way_match(bill_id, "5")
    assert (result.match_status, result.variance_line_count) == ("variance", 3)
    assert [l.issues for l in result.lines] == [
        ["billed quantity 105.01 differs from ordered quantity 100 beyond tolerance",
         "billed quantity 105.01 differs from received quantity 100 beyond tolerance"],
        [NOT_LINKED], [NOT_LINKED], []]
    assert [l.matched for l in result.lines] == [False, False, False, True]
    unlinked = result.lines[1]
    assert (unlinked.po_line_id, unlinked.ordered_quantity, unlinked.ordered_unit_cost,
            unlinked.received_quantity, unlinked.price_variance) == (None, None, None, "0", "0")
    event = dict(type="three_way_match_variance_detected", bill_id=bill_id,
                 purchase_order_id=po, variance_line_count=3, tolerance_percent="5")
    assert variance_events(store) == [event]
    store.accounts_payable.three_way_match(bill_id, "5")
    assert variance_events(store) == [event, event]


def test_every_receipt_of_the_order_counts(store):
    po, (line,) = order(store, ("501", "1"))
    receive(store, po, (line, "1"), copies=501)
    receive(store, po, (line, "7"), cancel=True)
    result = store.accounts_payable.three_way_match(bill(store, po, ("All", "501", "1", line)))
    assert result.match_status == "matched"
    assert result.lines[0].received_quantity == "501"


def test_bill_without_lines_after_receipt_is_matched(store):
    po, (line,) = order(store, ("1", "1"))
    receive(store, po, (line, "1"))
    result = store.accounts_payable.three_way_match(bill(store, po))
    assert (result.match_status, result.lines) == ("matched", [])


def test_argument_and_store_errors(store):
    ap = store.accounts_payable
    with pytest.raises(ValueError, match="^Invalid UUID$"):
        ap.three_way_match("not-a-uuid", "abc")
    with pytest.raises(ValueError, match="^Invalid tolerance_percent decimal$"):
        ap.three_way_match(str(uuid.uuid4()), "abc")
    with pytest.raises(TypeError):
        ap.three_way_match(str(uuid.uuid4()), 5.0)
    with pytest.raises(TypeError):
        ap.three_way_match()
    with pytest.raises(RuntimeError, match="^Failed to three-way match bill: Record not found$"):
        ap.three_way_match(str(uuid.uuid4()))


def test_decimal_overflow_fails_cleanly(store):
    po, (line,) = order(store, ("1", "1"))
    receive(store, po, (line, "1"))
    huge = bill(store, po, ("Huge", "1000000000000000000000000000", "1", line))
    with pytest.raises(RuntimeError, match="^Failed to three-way match bill: Validation error: "
                                           "Decimal overflow$"):
        store.accounts_payable.three_way_match(huge, "5")
    assert variance_events(store) == []
    # The store lock was released: the next call runs.
    fine = bill(store, po, ("Fine", "1", "1", line))
    assert store.accounts_payable.three_way_match(fine).match_status == "matched"
