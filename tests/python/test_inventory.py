"""The Inventory API: items, stock levels, adjustments and reservations."""

import json
import math
import re
import sqlite3
import sys
import uuid
from decimal import Decimal

import pytest

import veltrane_embedded
from settling_amounts import TOTALS, hooks, minus, read_as
from veltrane_embedded import Commerce, Inventory

from together import run_together

has_notes = sys.version_info >= (3, 11)
UUID_TEXT = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")


@pytest.fixture
def inventory():
    return Commerce(":memory:").inventory


def raised(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return info.value


def stock(inventory, sku="A-1"):
    level = inventory.get_stock(sku)
    return (level.total_on_hand, level.total_allocated, level.total_available)


@pytest.mark.parametrize(
    "method, signature, first_line",
    [
        ("create_item",
         "($self, sku, name, description=None, initial_quantity=None, reorder_point=None)",
         "Create a new inventory item."),
        ("get_stock", "($self, sku)", "Get stock level for a SKU."),
        ("adjust", "($self, sku, quantity, reason)", "Adjust inventory quantity."),
        ("reserve",
         "($self, sku, quantity, reference_type, reference_id, expires_in_seconds=None)",
         "Reserve inventory for an order."),
        ("confirm_reservation", "($self, reservation_id)",
         "Confirm a reservation (its stock stays allocated; on hand is unchanged)."),
        ("release_reservation", "($self, reservation_id)",
         "Release a reservation (returns to available)."),
    ],
)
def test_signatures_and_docstrings(method, signature, first_line):
    function = getattr(Inventory, method)
    assert function.__text_signature__ == signature
    assert function.__doc__.splitlines()[0] == first_line


def test_docstring_sections():
    assert Inventory.__doc__ == "Inventory management operations."
    assert 'reference_type: Type of reference (e.g., "order")' in Inventory.reserve.__doc__
    assert Inventory.create_item.__doc__.endswith("Returns:\n    InventoryItem: The created item")
    assert "quantity: Quantity to add (positive) or remove (negative)" in Inventory.adjust.__doc__
    assert veltrane_embedded.InventoryItem.__doc__ == "Inventory item data."
    assert veltrane_embedded.StockLevel.__doc__ == "Stock level information."
    assert veltrane_embedded.Reservation.__doc__ == "Inventory reservation."


def test_create_item_returns_the_stored_item(inventory):
    item = inventory.create_item("A-1", "Widget", "Blue", 10, 5.0)
    assert type(item) is veltrane_embedded.InventoryItem
    assert type(item.id) is int and item.id > 0
    assert (item.sku, item.name, item.description) == ("A-1", "Widget", "Blue")
    assert item.unit_of_measure == "EA"
    assert item.is_active is True
    assert repr(item) == str(item) == "InventoryItem(sku='A-1', name='Widget')"
    plain = inventory.create_item(sku="B-2", name="O'Brien's")
    assert plain.description is None
    assert repr(plain) == "InventoryItem(sku='B-2', name='O'Brien's')"
    assert stock(inventory, "B-2") == (0.0, 0.0, 0.0)
    assert stock(inventory) == (10.0, 0.0, 10.0)
    with pytest.raises(TypeError):
        veltrane_embedded.InventoryItem()


@pytest.mark.parametrize(
    "kwargs, error, text",
    [
        (dict(initial_quantity=math.nan), ValueError,
         "Invalid initial_quantity: expected a finite decimal value"),
        (dict(initial_quantity=math.inf, reorder_point=math.nan), ValueError,
         "Invalid initial_quantity: expected a finite decimal value"),
        (dict(reorder_point=-math.inf), ValueError,
         "Invalid reorder_point: expected a finite decimal value"),
        (dict(reorder_point=1e30), ValueError,
         "Invalid reorder_point: expected a finite decimal value"),
        (dict(sku=""), RuntimeError,
         "Failed to create inventory item: Validation error: SKU cannot be empty"),
        (dict(sku="A-1"), RuntimeError, "Failed to create inventory item: Duplicate SKU: A-1"),
    ],
)
def test_create_item_refusals(inventory, kwargs, error, text):
    inventory.create_item("A-1", "Widget")
    arguments = dict(sku="C-3", name="Gadget") | kwargs
    assert str(raised(error, lambda: inventory.create_item(**arguments))) == text
    assert inventory.get_stock("C-3") is None


@pytest.mark.parametrize(
    "call, parameter",
    [
        (lambda inv: inv.create_item("A-1", "W", initial_quantity="1"), "initial_quantity"),
        (lambda inv: inv.create_item(5, "W"), "sku"),
        (lambda inv: inv.adjust("A-1", "1", "r"), "quantity"),
        (lambda inv: inv.reserve("A-1", 1, "order", uuid.uuid4()), "reference_id"),
        (lambda inv: inv.reserve("A-1", 1, "order", "o", expires_in_seconds="10"),
         "expires_in_seconds"),
        (lambda inv: inv.confirm_reservation(uuid.uuid4()), "reservation_id"),
    ],
)
def test_type_errors_name_the_parameter(inventory, call, parameter):
    error = raised(TypeError, lambda: call(inventory))
    if has_notes:
        assert error.__notes__ == [f"while processing '{parameter}'"]


def test_floats_come_from_the_float_protocol(inventory):
    class Quantity:
        def __float__(self):
            return 2.5

    inventory.create_item("A-1", "Widget", initial_quantity=True)
    inventory.adjust("A-1", Quantity(), "found")
    inventory.adjust("A-1", 1, "found")
    assert stock(inventory) == (4.5, 0.0, 4.5)


def test_get_stock_of_an_unknown_sku_is_none(inventory):
    assert inventory.get_stock("NOPE") is None
    inventory.create_item("A-1", "Widget", initial_quantity=1)
    assert inventory.get_stock("a-1") is None


def test_stock_level_totals_and_text_form(inventory):
    inventory.create_item("A-1", "Widget", initial_quantity=10)
    inventory.reserve("A-1", 2.5, "order", "o-1")
    level = inventory.get_stock("A-1")
    assert type(level) is veltrane_embedded.StockLevel
    assert (level.sku, level.name) == ("A-1", "Widget")
    assert (level.total_on_hand, level.total_allocated, level.total_available) == (10.0, 2.5, 7.5)
    assert repr(level) == "StockLevel(sku='A-1', available=7.5)"


@pytest.mark.parametrize(
    "quantity, error, text",
    [
        (0.0, RuntimeError, "Failed to adjust inventory: Validation error: "
                            "Adjustment quantity cannot be zero"),
        (-0.0, RuntimeError, "Failed to adjust inventory: Validation error: "
                             "Adjustment quantity cannot be zero"),
        (math.inf, ValueError, "Invalid quantity"),
        (math.nan, ValueError, "Invalid quantity"),
        (-8e28, ValueError, "Invalid quantity"),
        (-11, RuntimeError, "Failed to adjust inventory: Insufficient stock for SKU A-1: "
                            "requested 11, available 10"),
    ],
)
def test_adjust_refusals_store_nothing(inventory, quantity, error, text):
    inventory.create_item("A-1", "Widget", initial_quantity=10)
    assert str(raised(error, lambda: inventory.adjust("A-1", quantity, "count"))) == text
    assert stock(inventory) == (10.0, 0.0, 10.0)


def test_adjust_adds_and_removes_stock(inventory):
    inventory.create_item("A-1", "Widget", initial_quantity=10)
    assert inventory.adjust("A-1", -4, "damaged") is None
    inventory.adjust(sku="A-1", quantity=0.1, reason="found")
    assert stock(inventory) == (6.1, 0.0, 6.1)
    text = "Failed to adjust inventory: Inventory item not found: B-2"
    assert str(raised(RuntimeError, lambda: inventory.adjust("B-2", 1, "x"))) == text


def test_reserve_returns_a_pending_reservation(inventory):
    item = inventory.create_item("A-1", "Widget", initial_quantity=4, reorder_point=5)
    reservation = inventory.reserve("A-1", 3, "order", "ord-1")
    assert type(reservation) is veltrane_embedded.Reservation
    assert UUID_TEXT.match(reservation.id)
    assert reservation.item_id == item.id
    assert reservation.quantity == 3.0
    assert reservation.status == "pending"
    assert repr(reservation) == f"Reservation(id='{reservation.id}', qty=3, status='pending')"
    assert stock(inventory) == (4.0, 3.0, 1.0)


@pytest.mark.parametrize(
    "quantity, expires, error, text",
    [
        (0, None, RuntimeError,
         "Failed to reserve inventory: Validation error: Quantity must be greater than zero"),
        (-1, None, RuntimeError,
         "Failed to reserve inventory: Validation error: Quantity must be greater than zero"),
        (11, None, RuntimeError,
         "Failed to reserve inventory: Insufficient stock for SKU A-1: requested 11, "
         "available 10"),
        (math.inf, None, ValueError, "Invalid quantity"),
        (1, 2**62, RuntimeError,
         "Failed to reserve inventory: Validation error: Reservation expiry is out of range"),
        # Beyond 64 bits the interpreter's own conversion message stands.
        (1, 2**63, OverflowError, "Python int too large to convert to C long"),
        (1, -2**63 - 1, OverflowError, "Python int too large to convert to C long"),
    ],
)
def test_reserve_refusals_hold_nothing(inventory, quantity, expires, error, text):
    inventory.create_item("A-1", "Widget", initial_quantity=10)
    call = lambda: inventory.reserve("A-1", quantity, "order", "o-1", expires)  # noqa: E731
    assert str(raised(error, call)) == text
    assert stock(inventory) == (10.0, 0.0, 10.0)


def test_reserve_of_an_unknown_sku(inventory):
    error = raised(RuntimeError, lambda: inventory.reserve("NOPE", 1, "order", "o-1"))
    assert str(error) == "Failed to reserve inventory: Inventory item not found: NOPE"


@pytest.mark.skipif(hooks is None, reason="needs a test build")
@pytest.mark.parametrize("made_with", [Decimal, float], ids=["Decimal stock", "float stock"])
@pytest.mark.parametrize("share", [None, 0.4], ids=["all of it", "the rest after a part"])
@pytest.mark.parametrize("verb", ["reserve", "adjust"])
def test_the_stock_a_record_shows_available_is_taken_whole(tmp_path, made_with, share, verb):
    path = str(tmp_path / "s.db")
    inventory = Commerce(path).inventory

    def balance(sku):
        with sqlite3.connect(path) as db:
            row = db.execute("SELECT quantity_on_hand, quantity_allocated, quantity_available "
                             "FROM inventory_balances b JOIN inventory_items i ON "
                             "i.id = b.item_id WHERE i.sku = ?", (sku,)).fetchone()
            held = [q for (q,) in db.execute(
                "SELECT r.quantity FROM inventory_reservations r JOIN inventory_items i ON "
                "i.id = r.item_id WHERE i.sku = ? ORDER BY r.rowid", (sku,))]
        db.close()
        return row, held

    for n, total in enumerate(TOTALS):
        sku = f"S-{n}"
        inventory.create_item(sku, "Item", initial_quantity=made_with(total))
        if share:
            inventory.reserve(sku, round(inventory.get_stock(sku).total_available * share, 4),
                              "order", "o-0")
        take = {"reserve": lambda q: inventory.reserve(sku, q, "order", "o-1"),
                "adjust": lambda q: inventory.adjust(sku, -q, "count")}[verb]
        (on_hand, allocated, available), held = balance(sku)
        shown = inventory.get_stock(sku).total_available
        over = read_as(shown + 0.01)
        # A removal beyond what is on hand names that; within it, what is available.
        short_of = on_hand if verb == "adjust" and Decimal(over) > Decimal(on_hand) else available
        assert str(raised(RuntimeError, lambda: take(shown + 0.01))) == (
            f"Failed to {verb} inventory: Insufficient stock for SKU {sku}: requested {over}, "
            f"available {short_of}")
        assert balance(sku) == ((on_hand, allocated, available), held)
        taken = take(shown)
        (after_on_hand, after_allocated, after_available), after_held = balance(sku)
        assert (Decimal(after_available), after_available[0]) == (0, "0"), (total, share)
        assert Decimal(minus(after_on_hand, after_allocated)) == 0
        if verb == "reserve":
            assert after_on_hand == on_hand
            assert Decimal(minus(after_allocated, *after_held)) == 0
            assert taken.quantity == hooks.decimal_float_form(after_held[-1])
        else:
            assert Decimal(minus(on_hand, available, after_on_hand)) == 0
            assert after_allocated == allocated


def test_confirm_and_release(inventory):
    inventory.create_item("A-1", "Widget", initial_quantity=10)
    kept = inventory.reserve("A-1", 3, "order", "o-1")
    dropped = inventory.reserve("A-1", 2, "order", "o-2", expires_in_seconds=3600)
    assert inventory.confirm_reservation(kept.id) is None
    assert stock(inventory) == (10.0, 5.0, 5.0)
    assert inventory.release_reservation(reservation_id=dropped.id) is None
    assert stock(inventory) == (10.0, 3.0, 7.0)
    # A confirmed hold can still be released; a second release changes nothing.
    inventory.release_reservation(kept.id)
    inventory.release_reservation(kept.id)
    assert stock(inventory) == (10.0, 0.0, 10.0)


def test_an_expired_reservation_cannot_be_confirmed_and_gives_its_stock_back(inventory):
    inventory.create_item("A-1", "Widget", initial_quantity=10)
    lapsed = inventory.reserve("A-1", 10, "order", "o-1", expires_in_seconds=-1)
    # Expiry is lazy: the hold counts until something looks at it.
    assert stock(inventory) == (10.0, 10.0, 0.0)
    error = raised(RuntimeError, lambda: inventory.confirm_reservation(lapsed.id))
    assert str(error) == f"Failed to confirm reservation: Inventory reservation expired: {lapsed.id}"
    assert stock(inventory) == (10.0, 0.0, 10.0)


def test_the_next_reservation_sweeps_expired_holds(inventory):
    inventory.create_item("A-1", "Widget", initial_quantity=10)
    inventory.reserve("A-1", 10, "order", "o-1", expires_in_seconds=0)
    fresh = inventory.reserve("A-1", 4, "order", "o-2")
    assert fresh.status == "pending"
    assert stock(inventory) == (10.0, 4.0, 6.0)


def test_unknown_reservations(inventory):
    unknown = str(uuid.uuid4())
    error = raised(RuntimeError, lambda: inventory.release_reservation(unknown))
    assert str(error) == f"Failed to release reservation: Inventory reservation not found: {unknown}"
    error = raised(RuntimeError, lambda: inventory.confirm_reservation(unknown))
    assert str(error) == f"Failed to confirm reservation: Inventory reservation not found: {unknown}"
    # The store stays usable after a domain failure.
    assert inventory.create_item("A-1", "Widget").sku == "A-1"


@pytest.mark.parametrize("spell", [str.upper, lambda t: t.replace("-", ""),
                                   lambda t: "{" + t + "}", lambda t: "urn:uuid:" + t])
def test_reservation_ids_in_every_uuid_form(inventory, spell):
    inventory.create_item("A-1", "Widget", initial_quantity=10)
    reservation = inventory.reserve("A-1", 1, "order", "o-1")
    inventory.release_reservation(spell(reservation.id))
    assert stock(inventory) == (10.0, 0.0, 10.0)


@pytest.mark.parametrize("text", ["", "not-a-uuid", " " + str(uuid.UUID(int=1)),
                                  str(uuid.UUID(int=1))[:-1]])
def test_malformed_reservation_ids(inventory, text):
    for method in (inventory.confirm_reservation, inventory.release_reservation):
        assert str(raised(ValueError, lambda: method(text))) == "Invalid UUID"


def test_noargs_and_arity_errors(inventory):
    error = raised(TypeError, lambda: inventory.get_stock())
    assert str(error) == "Inventory.get_stock() missing 1 required positional argument: 'sku'"
    error = raised(TypeError, lambda: inventory.adjust("A-1", 1, "r", reason="s"))
    assert str(error) == "Inventory.adjust() got multiple values for argument 'reason'"


# One worker process: its own Commerce on the shared file, reserving half units until the
# deadline; when stock runs out it releases one of its holds twice, so stock keeps moving.
RESERVING_WORKER = r"""
import json, sys, time
from veltrane_embedded import Commerce
path = sys.argv[1]
inventory = Commerce(path).inventory
print("ready", flush=True)
sys.stdin.readline()
deadline = time.time() + 2.0
held, released, refused, errors = [], 0, 0, []
while time.time() < deadline:
    try:
        held.append(inventory.reserve("HOT", 0.5, "order", "w").id)
    except RuntimeError as e:
        if "Insufficient stock for SKU HOT" not in str(e):
            errors.append(str(e))
            break
        refused += 1
        if held:
            victim = held.pop(0)
            inventory.release_reservation(victim)
            inventory.release_reservation(victim)
            released += 1
print(json.dumps(dict(held=held, released=released, refused=refused, errors=errors)))
"""


def test_processes_reserving_one_sku_never_allocate_more_than_on_hand(tmp_path):
    path = str(tmp_path / "store.db")
    inventory = Commerce(path).inventory
    inventory.create_item("HOT", "Contended", initial_quantity=12.5)
    reports = [json.loads(out) for out in run_together([(RESERVING_WORKER, [path])] * 4,
                                                        timeout=60)]
    assert [r["errors"] for r in reports] == [[]] * 4
    assert sum(r["refused"] for r in reports) > 0  # the stock did run out
    held = [h for r in reports for h in r["held"]]
    on_hand, allocated, available = stock(inventory, "HOT")
    assert on_hand == 12.5
    assert allocated <= on_hand
    assert allocated == 0.5 * len(held)
    assert available == on_hand - allocated
    with sqlite3.connect(path) as db:
        pending = {row[0] for row in db.execute(
            "SELECT id FROM inventory_reservations WHERE status = 'pending'")}
        released = db.execute(
            "SELECT COUNT(*) FROM inventory_reservations WHERE status = 'released'").fetchone()[0]
    db.close()
    assert pending == set(held)
    assert released == sum(r["released"] for r in reports)
