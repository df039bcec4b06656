"""InboundShipments and ReceivingApi: announced deliveries received line by line, and receipts."""

import re
import uuid

import pytest

import veltrane_embedded
from veltrane_embedded import (Commerce, InboundShipment, InboundShipmentItem,
                               InboundShipmentItemInput, Receipt, ReceiptLine)

hooks = getattr(veltrane_embedded, "_test_hooks", None)
needs_hooks = pytest.mark.skipif(hooks is None, reason="test hooks are not built in")

UNKNOWN = str(uuid.uuid4())


@pytest.fixture
def store():
    return Commerce(":memory:")


def line(quantity="10", sku="SKU-A", product=None):
    return InboundShipmentItemInput(product or str(uuid.uuid4()), sku, quantity)


def test_create_and_read_back(store):
    inbound = store.inbound_shipments
    assert inbound.is_supported() is True
    supplier, order, warehouse = (str(uuid.uuid4()) for _ in range(3))
    made = inbound.create(supplier, (line("1.50", "B"), line("10", "A")), purchase_order_id=order,
                          warehouse_id=warehouse.upper(), carrier="UPS", tracking_number="1Z",
                          expected_at="2024-05-01T10:00:00+02:00", notes=" dock 4 ")
    assert isinstance(made, InboundShipment) and isinstance(made.items[0], InboundShipmentItem)
    assert re.fullmatch(r"ASN-[0-9a-f]{8}", made.number) and made.number[4:] == made.id[:8]
    assert (made.supplier_id, made.purchase_order_id, made.warehouse_id) == (supplier, order,
                                                                              warehouse)
    assert (made.carrier, made.tracking_number, made.notes, made.status, made.received_at) == (
        "UPS", "1Z", " dock 4 ", "pending", None)
    assert made.expected_at.startswith("2024-05-01T08:00:00")
    assert [(i.sku, i.quantity_expected, i.quantity_received) for i in made.items] == [
        ("A", "10", "0"), ("B", "1.50", "0")]
    assert all(i.inbound_shipment_id == made.id for i in made.items)
    assert made.items is not made.items and made.items[0] is not made.items[0]
    fetched = inbound.get(made.id.upper())
    assert (fetched.id, [i.id for i in fetched.items]) == (made.id, [i.id for i in made.items])
    assert inbound.get(UNKNOWN) is None
    bare = inbound.create(supplier, [line()])
    assert (bare.purchase_order_id, bare.warehouse_id, bare.carrier, bare.expected_at) == (
        None, None, None, None)


def test_receive_sequence_up_to_the_expected_quantity(store):
    inbound = store.inbound_shipments
    made = inbound.create(str(uuid.uuid4()), [line("10")])
    item = made.items[0].id
    part = inbound.receive_line(made.id, item, "4")
    assert (part.status, part.items[0].quantity_received, part.received_at) == (
        "partially_received", "4", None)
    full = inbound.receive_line(made.id, item, "6.0")
    assert (full.status, full.items[0].quantity_received) == ("received", "10.0")
    assert full.received_at is not None
    other = inbound.create(str(uuid.uuid4()), [line("5")])
    for shipment, quantity, text in [
        (made.id, "1", "Validation error: receiving 1 would exceed the 10 expected on this line"),
        (made.id, "0", "Validation error: receive quantity must be positive"),
        (made.id, "-2", "Validation error: receive quantity must be positive"),
        (other.id, "1", "Record not found"),
    ]:
        with pytest.raises(RuntimeError) as raised:
            inbound.receive_line(shipment, item, quantity)
        assert str(raised.value) == "Failed to receive inbound shipment line: " + text
    assert inbound.get(made.id).items[0].quantity_received == "10.0"
    assert inbound.get(other.id).status == "pending"
    with pytest.raises(RuntimeError) as raised:
        inbound.cancel(made.id)
    assert str(raised.value) == ("Failed to cancel inbound shipment: Validation error: Cannot "
                                 "cancel an inbound shipment in status received")


def test_status_changes(store):
    inbound = store.inbound_shipments
    made = inbound.create(str(uuid.uuid4()), [line("2"), line("3")])
    assert inbound.mark_in_transit(made.id).status == "in_transit"
    assert inbound.mark_arrived(made.id).status == "arrived"
    assert inbound.cancel(made.id).status == "cancelled"
    with pytest.raises(RuntimeError) as raised:
        inbound.cancel(made.id)
    assert str(raised.value) == ("Failed to cancel inbound shipment: Validation error: Cannot "
                                 "cancel an inbound shipment in status cancelled")
    late = inbound.receive_line(made.id, made.items[0].id, "1")
    assert (late.status, late.items[0].quantity_received) == ("cancelled", "1")
    assert inbound.mark_arrived(made.id).status == "arrived"
    for verb, prefix in (("mark_in_transit", "mark inbound shipment in transit"),
                         ("mark_arrived", "mark inbound shipment arrived"),
                         ("cancel", "cancel inbound shipment")):
        with pytest.raises(RuntimeError) as raised:
            getattr(inbound, verb)(UNKNOWN)
        assert str(raised.value) == f"Failed to {prefix}: Record not found"


def test_list_filters_and_pages(store):
    inbound = store.inbound_shipments
    supplier, warehouse = str(uuid.uuid4()), str(uuid.uuid4())
    first = inbound.create(supplier, [line()], warehouse_id=warehouse)
    moving = inbound.mark_in_transit(inbound.create(str(uuid.uuid4()), [line()]).id)
    assert [s.id for s in inbound.list(status="IN_TRANSIT")] == [moving.id]
    assert [s.id for s in inbound.list(supplier_id=supplier)] == [first.id]
    assert [s.id for s in inbound.list(warehouse_id=warehouse)] == [first.id]
    assert [s.id for s in inbound.list()] == [moving.id, first.id]
    assert [s.id for s in inbound.list(limit=1, offset=1)] == [first.id]
    with pytest.raises(ValueError) as raised:
        inbound.list(status="in transit")
    assert str(raised.value) == "Invalid inbound shipment status"
    with pytest.raises(OverflowError) as raised:
        inbound.list(limit=-1)
    assert str(raised.value) == "out of range integral type conversion attempted"


def test_list_pages_default_to_500_and_stop_at_1000(store):
    inbound = store.inbound_shipments
    supplier = str(uuid.uuid4())
    for _ in range(1001):
        inbound.create(supplier, [line()])
    assert len(inbound.list()) == 500
    assert len(inbound.list(limit=5000)) == 1000


@pytest.mark.parametrize("call, error, text", [
    # The lines are read before the supplier.
    (lambda i: i.create("supplier", [line(product="product")]), ValueError,
     "Invalid product UUID"),
    (lambda i: i.create("supplier", [line("abc")]), ValueError,
     "Invalid quantity_expected decimal"),
    (lambda i: i.create("supplier", [line()]), ValueError, "Invalid supplier UUID"),
    (lambda i: i.create(UNKNOWN, [line()], purchase_order_id="po"), ValueError,
     "Invalid purchase_order_id UUID"),
    (lambda i: i.create(UNKNOWN, [line()], warehouse_id="7"), ValueError,
     "Invalid warehouse_id UUID"),
    (lambda i: i.create(UNKNOWN, [line()], expected_at="2024-05-01"), ValueError,
     "Invalid expected_at RFC 3339 timestamp"),
    (lambda i: i.create(UNKNOWN, "items"), TypeError, "Can't extract `str` to `Vec`"),
    (lambda i: i.create(UNKNOWN, [("p", "s", "1")]), TypeError,
     "'tuple' object is not an instance of 'InboundShipmentItemInput'"),
    (lambda i: i.create(UNKNOWN, []), RuntimeError,
     "Failed to create inbound shipment: Validation error: an inbound shipment requires at "
     "least one item"),
    (lambda i: i.create(None, [line()]), TypeError, "'None' is not an instance of 'str'"),
    (lambda i: i.get("asn-1"), ValueError, "Invalid inbound shipment UUID"),
    (lambda i: i.cancel("asn-1"), ValueError, "Invalid inbound shipment UUID"),
    (lambda i: i.receive_line("asn-1", "x", "y"), ValueError, "Invalid inbound shipment UUID"),
    (lambda i: i.receive_line(UNKNOWN, "line", "1"), ValueError,
     "Invalid inbound shipment item UUID"),
    (lambda i: i.receive_line(UNKNOWN, UNKNOWN, "one"), ValueError, "Invalid quantity decimal"),
    (lambda i: i.list(supplier_id="s"), ValueError, "Invalid supplier_id UUID"),
])
def test_inbound_argument_refusals_store_nothing(store, call, error, text):
    with pytest.raises(error) as raised:
        call(store.inbound_shipments)
    assert str(raised.value) == text
    assert store.inbound_shipments.list() == []


@pytest.fixture
def warehouse(store):
    return store.warehouse.create_warehouse("W1", "Main").id


def test_create_receipt_and_read_it(store, warehouse):
    receiving = store.receiving
    supplier = str(uuid.uuid4())
    made = receiving.create_receipt("+" + warehouse, supplier_id=supplier.upper())
    assert isinstance(made, Receipt)
    assert (made.receipt_type, made.status, made.warehouse_id, made.supplier_id,
            made.reference_id) == ("PurchaseOrder", "Expected", warehouse, supplier, None)
    assert made.receipt_number
    assert receiving.get_receipt(made.id).receipt_number == made.receipt_number
    assert receiving.get_receipt(UNKNOWN) is None
    assert receiving.get_receipt_items(made.id) == []
    assert receiving.get_receipt_items(UNKNOWN) == []
    assert receiving.create_receipt(warehouse).supplier_id is None
    with pytest.raises(RuntimeError) as raised:
        receiving.complete_receiving(made.id)
    assert str(raised.value) == "Validation error: Can only complete 'in_progress' receipts"
    assert receiving.get_receipt(made.id).status == "Expected"
    with pytest.raises(RuntimeError) as raised:
        receiving.complete_receiving(UNKNOWN)
    assert str(raised.value) == "Record not found"


@pytest.mark.parametrize("call, error, text", [
    (lambda r, w: r.create_receipt("2147483648"), ValueError, "Invalid warehouse ID"),
    (lambda r, w: r.create_receipt("12.0"), ValueError, "Invalid warehouse ID"),
    (lambda r, w: r.create_receipt(" 7"), ValueError, "Invalid warehouse ID"),
    (lambda r, w: r.create_receipt(""), ValueError, "Invalid warehouse ID"),
    (lambda r, w: r.create_receipt("+"), ValueError, "Invalid warehouse ID"),
    (lambda r, w: r.create_receipt(int(w)), TypeError, "'int' object is not an instance of 'str'"),
    # A supplier that does not read is refused, never dropped.
    (lambda r, w: r.create_receipt(w, "not-a-uuid"), ValueError, "Invalid supplier_id UUID"),
    (lambda r, w: r.create_receipt("999"), RuntimeError,
     "Validation error: FOREIGN KEY constraint failed"),
    (lambda r, w: r.get_receipt("r-1"), ValueError, "Invalid UUID"),
    (lambda r, w: r.complete_receiving("r-1"), ValueError, "Invalid UUID"),
    (lambda r, w: r.get_receipt_items("r-1"), ValueError, "Invalid UUID"),
])
def test_receipt_refusals_store_nothing(store, warehouse, call, error, text):
    with pytest.raises(error) as raised:
        call(store.receiving, warehouse)
    assert str(raised.value) == text
    assert store.receiving.list_receipts() == []


@needs_hooks
def test_in_progress_receipt_is_completed_with_its_lines(store, warehouse):
    receiving = store.receiving
    receipt = hooks.prepare_receipt(store, int(warehouse), ["A", "B"], ["10.50", "3"],
                                    ["2.25", ""], ["4", "0"], True)
    lines = receiving.get_receipt_items(receipt)
    assert all(isinstance(item, ReceiptLine) and item.receipt_id == receipt for item in lines)
    assert [(i.sku, i.expected_quantity, i.received_quantity, i.unit_cost, i.status)
            for i in lines] == [("A", 10.5, 4.0, 2.25, "PartiallyReceived"),
                                ("B", 3.0, 0.0, None, "Pending")]
    assert receiving.get_receipt(receipt).status == "InProgress"
    done = receiving.complete_receiving(receipt)
    assert (done.id, done.status) == (receipt, "Received")
    assert [i.status for i in receiving.get_receipt_items(receipt)] == ["Received", "Received"]
    with pytest.raises(RuntimeError) as raised:
        receiving.complete_receiving(receipt)
    assert str(raised.value) == "Validation error: Can only complete 'in_progress' receipts"


def test_list_receipts_gives_the_500_newest(store, warehouse):
    made = [store.receiving.create_receipt(warehouse).id for _ in range(501)]
    listed = store.receiving.list_receipts()
    assert [r.id for r in listed] == made[:0:-1]
