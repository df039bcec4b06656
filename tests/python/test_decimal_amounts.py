"""Amounts given as decimal.Decimal keep their own exact value; floats keep their binary one."""

import decimal
import random
import sqlite3
from decimal import Decimal

import pytest

import veltrane_embedded
from veltrane_embedded import Commerce, CreateOrderItemInput

hooks = getattr(veltrane_embedded, "_test_hooks", None)


class Money(Decimal):
    pass


THIRTY_PLACES = Decimal("0.123456789012345678901234567891")

# (argument, stored text); None means refused with the float's ValueError text.
CASES = [
    (Decimal("19.99"), "19.99"),
    (Decimal("10.50"), "10.50"),
    (Decimal("-0.00"), "-0.00"),
    (Decimal("1E+2"), "100"),
    (Decimal("0.1"), "0.1"),
    (THIRTY_PLACES, "0.1234567890123456789012345679"),
    (Money("7.25"), "7.25"),
    (Decimal("1E+30"), None),
    (Decimal("NaN"), None),
    (Decimal("sNaN"), None),
    (Decimal("Infinity"), None),
    (Decimal("-Infinity"), None),
    (0.1, "0.1000000000000000055511151231"),
    (19.99, "19.98999999999999843680598132"),
    (3, "3"),
]


@pytest.fixture
def store(tmp_path):
    path = str(tmp_path / "store.db")
    commerce = Commerce(path)
    return commerce, path


def stored(path, sql):
    with sqlite3.connect(path) as db:
        return db.execute(sql).fetchone()[0]


def refused(call, name):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == f"Invalid {name}: expected a finite decimal value"


@pytest.mark.parametrize("value, text", CASES)
def test_input_class_field(store, value, text):
    commerce, path = store
    cid = commerce.customers.create("a@example.com", "A", "B").id
    if text is None:
        refused(lambda: commerce.orders.create(cid, [CreateOrderItemInput("S1", "Mug", 1, value)]),
                "unit_price")
        return
    item = CreateOrderItemInput("S1", "Mug", 1, value)
    # Attributes give the value back as a float.
    assert item.unit_price == float(value)
    commerce.orders.create(cid, [item])
    assert stored(path, "SELECT unit_price FROM order_items") == text


@pytest.mark.parametrize("value, text", CASES)
def test_method_argument(store, value, text):
    commerce, path = store
    commerce.inventory.create_item("S1", "Mug")
    call = lambda: commerce.inventory.adjust("S1", value, "count")  # noqa: E731
    if text is None:
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == "Invalid quantity"
        return
    if value == 0:
        with pytest.raises(RuntimeError, match="Adjustment quantity cannot be zero"):
            call()
        return
    call()
    assert stored(path, "SELECT quantity FROM inventory_transactions") == text


@pytest.mark.parametrize("value, text", CASES)
def test_optional_argument(store, value, text):
    commerce, path = store
    call = lambda: commerce.inventory.create_item("S1", "Mug", reorder_point=value)  # noqa: E731
    if text is None:
        refused(call, "reorder_point")
        return
    call()
    assert stored(path, "SELECT reorder_point FROM inventory_balances") == text


def engine_value(value):
    """What the engine keeps of a finite Decimal: exact at scale <= 28 while the coefficient fits
    in 96 bits, else rounded half-even at the greatest scale that fits; None when nothing fits."""
    sign, digits, exponent = value.as_tuple()
    scale = max(0, -exponent)
    context = decimal.Context(prec=200, rounding=decimal.ROUND_HALF_EVEN)
    for kept in range(min(scale, 28), -1, -1):
        rounded = value.quantize(Decimal(1).scaleb(-kept), context=context)
        if abs(rounded.scaleb(kept)) < 2**96:
            return rounded
    return None


@pytest.mark.skipif(hooks is None, reason="needs the test hooks")
def test_random_decimals_against_pythons_decimal():
    rng = random.Random(40)
    for _ in range(3000):
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 40)))
        value = Decimal(f"{rng.choice('+-')}{digits}E{rng.randint(-45, 10)}")
        expected = engine_value(value)
        if expected is None:
            refused(lambda: hooks.opt_decimal_from_py_float(value, "x"), "x")
        else:
            assert hooks.opt_decimal_from_py_float(value, "x") == format(expected, "f"), value
