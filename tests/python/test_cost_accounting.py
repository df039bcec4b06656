"""CostAccountingApi: item costs, the moving average and the valuation of stock on hand."""

import sqlite3
from decimal import Decimal

import pytest

from settling_amounts import TOTALS
from veltrane_embedded import Commerce, InventoryValuation, ItemCost


@pytest.fixture
def store():
    return Commerce(":memory:")


@pytest.fixture
def costs(store):
    return store.cost_accounting


def cost_fields(cost):
    return (cost.standard_cost, cost.average_cost, cost.last_cost, cost.material_cost,
            cost.labor_cost, cost.overhead_cost)


def test_setting_a_cost_creates_then_changes_only_what_is_given(costs):
    assert costs.get_item_cost("A-1") is None
    created = costs.set_item_cost("A-1", standard_cost=10.0)
    assert type(created) is ItemCost and created.sku == "A-1"
    assert cost_fields(created) == (10.0, 10.0, 10.0, 0.0, 0.0, 0.0)
    changed = costs.set_item_cost("A-1", labor_cost=2.5)
    assert cost_fields(changed) == (10.0, 10.0, 10.0, 0.0, 2.5, 0.0)
    assert cost_fields(costs.get_item_cost("A-1")) == cost_fields(changed)
    assert costs.get_item_cost("a-1") is None  # the SKU matches exactly


def test_the_moving_average_weights_the_stock_on_hand(store, costs):
    fresh = costs.update_average_cost("NEW", 5, 4.0)
    assert (fresh.average_cost, fresh.last_cost) == (4.0, 4.0)
    costs.set_item_cost("W-1", standard_cost=5.0)
    store.inventory.create_item("W-1", "Widget", initial_quantity=10)
    moved = costs.update_average_cost("W-1", 10, 7.0)
    assert (moved.average_cost, moved.last_cost, moved.standard_cost) == (6.0, 7.0, 5.0)
    # A receipt that cancels the stock on hand takes its own unit cost.
    assert costs.update_average_cost("W-1", -10, 3.0).average_cost == 3.0


def test_a_float_that_brings_the_stock_to_zero_takes_the_unit_cost(tmp_path):
    # The stock on hand read back as a float and returned, or a shortfall received back: the
    # float misses the exact figure by a hair, which must not be left to divide by.
    path = str(tmp_path / "store.db")
    store = Commerce(path)
    costs, inventory = store.cost_accounting, store.inventory
    for n, total in enumerate(TOTALS):
        for sign in (1, -1):
            sku = f"S-{n}-{sign < 0}"
            inventory.create_item(sku, "Item", initial_quantity=Decimal(total))
            if sign < 0:  # a shortfall, as the host's own writes may leave one
                with sqlite3.connect(path) as db:
                    db.execute("UPDATE inventory_balances SET quantity_on_hand = ? WHERE item_id = "
                               "(SELECT id FROM inventory_items WHERE sku = ?)", (f"-{total}", sku))
                db.close()
            costs.set_item_cost(sku, standard_cost=5.0)
            shown = inventory.get_stock(sku).total_on_hand
            assert shown == sign * float(total)
            assert costs.update_average_cost(sku, -shown, 3.0).average_cost == 3.0, (total, sign)
    # A float further off is the quantity it shows: 0.01 stays on hand.
    inventory.create_item("NEAR", "Item", initial_quantity=Decimal("1000.01"))
    costs.set_item_cost("NEAR", standard_cost=5.0)
    assert costs.update_average_cost("NEAR", -1000.0, 3.0).average_cost == 200005.0


@pytest.mark.parametrize("quantity, unit_cost, average", [
    (-10.00001, 3, 3.0),  # a float settles the stock whatever the unit cost is given as
    (-10, 3.0, 2000005.0),  # an exact quantity is what it says: 0.00001 stays on hand
    (Decimal("-10"), 3.0, 2000005.0),
])
def test_only_the_quantity_being_a_float_lets_it_settle_the_stock(store, costs, quantity,
                                                                   unit_cost, average):
    store.inventory.create_item("ODD", "Item", initial_quantity=Decimal("10.00001"))
    costs.set_item_cost("ODD", standard_cost=5.0)
    moved = costs.update_average_cost("ODD", quantity, unit_cost)
    assert (moved.average_cost, moved.last_cost) == (average, 3.0)


def test_valuation_by_method(store, costs):
    assert [getattr(costs.get_inventory_valuation(), f)
            for f in ("total_value", "total_quantity", "average_unit_cost")] == [0.0, 0.0, 0.0]
    assert costs.get_total_inventory_value() == 0.0
    costs.set_item_cost("W-1", standard_cost=5.0)
    costs.set_item_cost("W-1", standard_cost=8.0)  # average and last stay 5
    store.inventory.create_item("W-1", "Widget", initial_quantity=4)
    store.inventory.create_item("UNCOSTED", "Plain", initial_quantity=6)
    for method, value in [(None, 20.0), ("FIFO", 20.0), ("lifo", 20.0), ("Standard", 32.0),
                          ("specific", 20.0)]:
        valuation = costs.get_inventory_valuation(method)
        assert type(valuation) is InventoryValuation
        assert (valuation.total_value, valuation.total_quantity) == (value, 10.0), method
        assert valuation.average_unit_cost == value / 10
    assert costs.get_total_inventory_value() == 20.0


@pytest.mark.parametrize("call, error, text", [
    (lambda c: c.get_inventory_valuation("specfic"), ValueError,
     "Invalid cost_method (expected average, fifo, lifo, standard, or specific)"),
    (lambda c: c.get_inventory_valuation(" fifo"), ValueError,
     "Invalid cost_method (expected average, fifo, lifo, standard, or specific)"),
    (lambda c: c.set_item_cost("A", 1.0, 1.0, float("nan"), float("inf")), ValueError,
     "Invalid labor_cost: expected a finite decimal value"),
    (lambda c: c.update_average_cost("A", float("inf"), float("nan")), ValueError,
     "Invalid quantity: expected a finite decimal value"),
    (lambda c: c.update_average_cost("A", 1, 2.0**96), ValueError,
     "Invalid unit_cost: expected a finite decimal value"),
    (lambda c: c.set_item_cost(1), TypeError, None),
    (lambda c: c.update_average_cost("A", "1", 1.0), TypeError, None),
])
def test_refused_arguments_write_nothing(costs, call, error, text):
    with pytest.raises(error) as raised:
        call(costs)
    if text is not None:
        assert str(raised.value) == text
    assert costs.get_item_cost("A") is None


def test_a_domain_failure_raises_its_own_text(store, costs):
    store.inventory.create_item("BIG", "Big", initial_quantity=7e27)
    costs.set_item_cost("BIG", standard_cost=7e27)
    with pytest.raises(RuntimeError) as raised:
        costs.update_average_cost("BIG", 7e27, 7e27)
    assert not str(raised.value).startswith("Failed to")
    assert costs.get_item_cost("BIG").last_cost == 7e27
