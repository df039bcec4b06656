"""TransferOrders and UnitsOfMeasure: stock moves between warehouses, units and conversions."""

import uuid

import pytest

from veltrane_embedded import (Commerce, TransferOrder, TransferOrderItem, TransferOrderItemInput,
                               UnitClass, UnitConversionRule, UnitOfMeasure)

NO_ID = str(uuid.UUID(int=1))


@pytest.fixture
def store():
    return Commerce(":memory:")


def new_order(store, *quantities):
    items = [TransferOrderItemInput(str(uuid.uuid4()), q) for q in quantities or ("10",)]
    return store.transfer_orders.create(str(uuid.uuid4()), str(uuid.uuid4()), items)


def test_transfer_order_receives_up_to_its_quantity(store):
    orders = store.transfer_orders
    assert orders.is_supported() is True
    order = new_order(store, "10")
    assert isinstance(order, TransferOrder) and isinstance(order.items[0], TransferOrderItem)
    assert (order.status, order.received_at, order.items[0].quantity) == ("draft", None, "10")
    assert order.items is not order.items
    line = order.items[0].id
    part = orders.receive_line(order.id, line, "4")
    assert (part.status, part.received_at, part.items[0].quantity_received) == (
        "partially_received", None, "4")
    full = orders.receive_line(order.id.upper(), line, "6")
    assert (full.status, full.items[0].quantity_received) == ("received", "10")
    assert full.received_at is not None
    with pytest.raises(RuntimeError) as raised:
        orders.receive_line(order.id, line, "0.5")
    assert str(raised.value) == (
        "Failed to receive transfer order line: Validation error: receiving 0.5 would exceed "
        "the 10 expected on this line (10 already received)")
    with pytest.raises(RuntimeError) as raised:
        orders.cancel(order.id)
    assert str(raised.value) == ("Failed to cancel transfer order: Validation error: Cannot "
                                 "cancel a transfer order in status received")
    assert orders.get(order.id).items[0].quantity_received == "10"


def test_two_lines_complete_only_together(store):
    orders = store.transfer_orders
    order = new_order(store, "5", "5")
    first, second = (item.id for item in order.items)
    assert orders.receive_line(order.id, first, "5").status == "partially_received"
    assert orders.receive_line(order.id, second, "5").status == "received"


def test_ship_cancel_and_list(store):
    orders = store.transfer_orders
    draft = new_order(store, "3")
    shipped = orders.ship(new_order(store, "2", "4").id)
    assert shipped.status == "in_transit" and shipped.shipped_at is not None
    assert [(i.quantity, i.quantity_shipped) for i in shipped.items] == [
        (i.quantity, i.quantity) for i in shipped.items]
    assert [o.id for o in orders.list(status="IN_TRANSIT")] == [shipped.id]
    assert [o.id for o in orders.list(source_warehouse_id=draft.source_warehouse_id)] == [
        draft.id]
    cancelled = orders.cancel(draft.id)
    assert cancelled.status == "cancelled"
    with pytest.raises(RuntimeError) as raised:
        orders.cancel(draft.id)
    assert str(raised.value) == ("Failed to cancel transfer order: Validation error: Cannot "
                                 "cancel a transfer order in status cancelled")
    late = orders.receive_line(draft.id, draft.items[0].id, "1")
    assert (late.status, late.items[0].quantity_received) == ("cancelled", "1")
    assert orders.get(NO_ID) is None


@pytest.mark.parametrize("call, error, text", [
    (lambda o: o.get("123"), ValueError, "Invalid transfer order UUID"),
    (lambda o: o.ship("abc"), ValueError, "Invalid transfer order UUID"),
    (lambda o: o.cancel(NO_ID), RuntimeError, "Failed to cancel transfer order: Record not found"),
    (lambda o: o.ship(NO_ID), RuntimeError, "Failed to ship transfer order: Record not found"),
    (lambda o: o.receive_line("x", "y", "z"), ValueError, "Invalid transfer order UUID"),
    (lambda o: o.receive_line(NO_ID, "y", "z"), ValueError, "Invalid transfer order item UUID"),
    (lambda o: o.receive_line(NO_ID, NO_ID, "abc"), ValueError, "Invalid quantity decimal"),
    (lambda o: o.receive_line(NO_ID, NO_ID, "0"), RuntimeError,
     "Failed to receive transfer order line: Validation error: receive quantity must be positive"),
    (lambda o: o.receive_line(NO_ID, NO_ID, "-1"), RuntimeError,
     "Failed to receive transfer order line: Validation error: receive quantity must be positive"),
    (lambda o: o.receive_line(NO_ID, NO_ID, "1"), RuntimeError,
     "Failed to receive transfer order line: Record not found"),
    (lambda o: o.list(status="shipped"), ValueError, "Invalid transfer order status"),
    (lambda o: o.list(destination_warehouse_id="w"), ValueError,
     "Invalid destination_warehouse_id UUID"),
    (lambda o: o.create(NO_ID, NO_ID, []), RuntimeError,
     "Failed to create transfer order: Validation error: source and destination warehouses "
     "must differ"),
    (lambda o: o.create(NO_ID, str(uuid.uuid4()), []), RuntimeError,
     "Failed to create transfer order: Validation error: a transfer order requires at least "
     "one item"),
    (lambda o: o.create("bad", "bad", [TransferOrderItemInput(NO_ID, "ten")]), ValueError,
     "Invalid quantity decimal"),
    (lambda o: o.create("bad", "bad", [TransferOrderItemInput("p", "1")]), ValueError,
     "Invalid product UUID"),
    (lambda o: o.create("bad", NO_ID, []), ValueError, "Invalid source_warehouse_id UUID"),
    (lambda o: o.create(NO_ID, "bad", []), ValueError, "Invalid destination_warehouse_id UUID"),
    (lambda o: o.create(NO_ID, str(uuid.uuid4()), [], expected_at="2025-03-01"), ValueError,
     "Invalid expected_at RFC 3339 timestamp"),
    (lambda o: o.create(NO_ID, NO_ID, "items"), TypeError, "Can't extract `str` to `Vec`"),
])
def test_transfer_refusals(store, call, error, text):
    with pytest.raises(error) as raised:
        call(store.transfer_orders)
    assert str(raised.value) == text
    assert store.transfer_orders.list() == []


def test_receive_line_of_another_order_is_not_found(store):
    first, second = new_order(store, "2"), new_order(store, "2")
    with pytest.raises(RuntimeError) as raised:
        store.transfer_orders.receive_line(first.id, second.items[0].id, "1")
    assert str(raised.value) == "Failed to receive transfer order line: Record not found"
    assert store.transfer_orders.get(second.id).items[0].quantity_received == "0"


def test_units_and_base_unit(store):
    units = store.units_of_measure
    assert units.is_supported() is True
    assert units.list_classes() == []
    weight = units.create_class("Weight", "Mass")
    units.create_class("Length")
    assert isinstance(weight, UnitClass) and weight.description == "Mass"
    assert [c.name for c in units.list_classes()] == ["Length", "Weight"]
    gram = units.create_uom(weight.id, "Gram", "g", "1")
    kilo = units.create_uom(weight.id, "", "", "1000.000")
    assert isinstance(kilo, UnitOfMeasure)
    assert (kilo.factor, kilo.is_base, kilo.unit_class_id) == ("1000.000", False, weight.id)
    assert units.set_base_uom(gram.id).is_base is True
    assert units.set_base_uom(kilo.id).is_base is True
    assert {u.id: u.is_base for u in units.list_uoms(weight.id)} == {gram.id: False,
                                                                      kilo.id: True}
    base = next(c for c in units.list_classes() if c.id == weight.id).base_uom_id
    assert base == kilo.id
    assert [u.name for u in units.list_uoms()] == ["", "Gram"]
    rule = units.create_rule("Sku", kilo.id, gram.id, "1000", product_id=str(uuid.uuid4()))
    assert isinstance(rule, UnitConversionRule)
    assert (rule.rule_type, rule.factor) == ("SKU", "1000")
    system = units.create_rule("system", gram.id, kilo.id, "0.001")
    assert (system.rule_type, system.product_id) == ("SYSTEM", None)
    assert [r.id for r in units.list_rules()][0] == system.id
    with pytest.raises(RuntimeError) as raised:
        units.delete_uom(gram.id)
    assert str(raised.value) == ("Failed to delete unit of measure: Conflict: unit of measure is "
                                 "still referenced by a conversion rule")
    with pytest.raises(RuntimeError) as raised:
        units.delete_class(weight.id)
    assert str(raised.value) == ("Failed to delete unit class: Conflict: unit class still has "
                                 "units of measure")
    assert units.delete_rule(rule.id) is None and units.delete_rule(system.id) is None
    assert units.delete_uom(gram.id) is None and units.delete_uom(kilo.id) is None
    assert units.delete_class(weight.id) is None
    assert units.delete_class(weight.id) is None and units.delete_uom(gram.id) is None


@pytest.mark.parametrize("call, error, text", [
    (lambda u: u.create_uom("bad", "n", "a", "abc"), ValueError, None),
    (lambda u: u.create_uom(NO_ID, "n", "a", "abc"), ValueError, "Invalid factor decimal"),
    (lambda u: u.create_uom(NO_ID, "n", "a", 2.5), TypeError,
     "'float' object is not an instance of 'str'"),
    (lambda u: u.create_rule("unit", "x", "y", "z"), ValueError,
     "Invalid conversion rule type: unit"),
    (lambda u: u.create_rule("SKU", "x", "y", "z", product_id="p"), ValueError,
     "Invalid product_id UUID"),
    (lambda u: u.create_rule("SKU", NO_ID, NO_ID, "2.5"), RuntimeError,
     "Failed to create conversion rule: Validation error: SKU conversion rules require a "
     "product_id"),
    (lambda u: u.create_rule("SYSTEM", NO_ID, NO_ID, "2.5", NO_ID), RuntimeError,
     "Failed to create conversion rule: Validation error: SYSTEM conversion rules must not "
     "carry a product_id"),
    (lambda u: u.create_rule("SYSTEM", NO_ID, NO_ID, "x"), ValueError, "Invalid factor decimal"),
    (lambda u: u.set_base_uom(NO_ID), RuntimeError,
     "Failed to set base unit of measure: Record not found"),
    (lambda u: u.list_uoms(class_id="c"), ValueError, "Invalid class_id UUID"),
    (lambda u: u.list_uoms(limit=-1), OverflowError,
     "out of range integral type conversion attempted"),
])
def test_unit_refusals(store, call, error, text):
    units = store.units_of_measure
    with pytest.raises(error) as raised:
        call(units)
    if text is None:
        assert str(raised.value).startswith("Invalid unit_class_id UUID: ")
    else:
        assert str(raised.value) == text
    assert units.list_uoms() == [] and units.list_rules() == []


def test_unit_uuid_refusals_name_their_argument(store):
    units = store.units_of_measure
    for call, subject in [(units.delete_class, "unit_class"), (units.delete_uom, "unit_of_measure"),
                          (units.set_base_uom, "unit_of_measure"),
                          (units.delete_rule, "unit_conversion_rule"),
                          (lambda t: units.create_rule("SKU", t, NO_ID, "1"), "from_uom_id"),
                          (lambda t: units.create_rule("SKU", NO_ID, t, "1"), "to_uom_id")]:
        with pytest.raises(ValueError) as raised:
            call("unit-1")
        assert str(raised.value).startswith(f"Invalid {subject} UUID: ")


def test_create_uom_for_unknown_class_stores_nothing(store):
    with pytest.raises(RuntimeError) as raised:
        store.units_of_measure.create_uom(NO_ID, "Gram", "g", "1")
    assert str(raised.value).startswith("Failed to create unit of measure: ")
    assert store.units_of_measure.list_uoms() == []
