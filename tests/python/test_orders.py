"""Orders: creation, reading, listing, counting and the status changes."""

import sqlite3
import sys
import uuid

import pytest

from veltrane_embedded import (Commerce, CreateOrderItemInput, CreateProductVariantInput, Order,
                               OrderItem, Orders)

has_notes = sys.version_info >= (3, 11)


def item(sku="W-1", quantity=1, price=10.0, **kw):
    return CreateOrderItemInput(sku, "Widget", quantity, price, **kw)


@pytest.fixture
def store():
    return Commerce(":memory:")


@pytest.fixture
def customer_id(store):
    return store.customers.create("buyer@example.com", "Bea", "Buyer").id


def test_create_prices_and_numbers_the_order(store, customer_id):
    order = store.orders.create(customer_id, [item("W-1", 3, 19.99), item("W-2", 1, 5.0)],
                                notes="leave at the door")
    assert type(order) is Order
    assert order.order_number.startswith("ORD-")
    assert order.customer_id == customer_id
    assert (order.status, order.payment_status, order.fulfillment_status) == (
        "pending", "pending", "unfulfilled")
    assert order.currency == "USD"
    assert order.total_amount == 64.97
    assert order.tracking_number is None
    assert order.version == 1
    assert order.created_at == order.updated_at
    assert order.item_count == 2
    first = order.items[0]
    assert type(first) is OrderItem
    assert (first.sku, first.name, first.quantity, first.unit_price, first.total) == (
        "W-1", "Widget", 3, 19.99, 59.97)
    assert repr(first) == "OrderItem(sku='W-1', qty=3, price=19.99)"
    assert repr(order) == f"Order(number='{order.order_number}', status='pending', total=64.97 USD)"
    assert order.items is not order.items


def test_unit_prices_are_stored_exactly_and_line_totals_rounded(tmp_path):
    path = str(tmp_path / "store.db")
    store = Commerce(path)
    cid = store.customers.create("a@example.com", "A", "B").id
    order = store.orders.create(cid, [item("W-1", 3, 19.99)])
    assert order.total_amount == 59.97
    with sqlite3.connect(path) as db:
        row = db.execute("SELECT unit_price, total FROM order_items").fetchone()
    assert row == ("19.98999999999999843680598132", "59.97")
    assert store.orders.create(cid, [item("W-1", 1, 100.0)]).__repr__().endswith("total=100 USD)")


@pytest.mark.parametrize(
    "currency, stored",
    [(None, "USD"), ("eur", "EUR"), ("Gbp", "GBP"), ("XYZ", "XYZ")],
)
def test_currency_codes(store, customer_id, currency, stored):
    assert store.orders.create(customer_id, [item()], currency=currency).currency == stored


@pytest.mark.parametrize(
    "currency, reason",
    [
        ("EURO", "currency code must be exactly 3 characters, got 4"),
        ("", "currency code must be exactly 3 characters, got 0"),
        (" EU", "currency code must contain only ASCII letters"),
        ("E1R", "currency code must contain only ASCII letters"),
        # The caller's text is quoted whole, also past a NUL.
        ("E\x00R", "currency code must contain only ASCII letters"),
    ],
)
def test_unreadable_currency_codes_are_refused(store, customer_id, currency, reason):
    with pytest.raises(ValueError) as info:
        store.orders.create(customer_id, [item()], currency=currency)
    assert str(info.value) == f"Invalid currency code '{currency}': {reason}"
    assert store.orders.count() == 0


@pytest.mark.parametrize(
    "items, error, text",
    [
        ([item(product_id="abc")], ValueError, "Invalid product UUID"),
        ([item(product_id="")], ValueError, "Invalid product UUID"),
        ([item(variant_id="xyz")], ValueError, "Invalid variant UUID"),
        ([item(price=float("nan"))], ValueError, "Invalid unit_price: expected a finite decimal value"),
        ([item(), item(price=float("-inf"))], ValueError,
         "Invalid unit_price: expected a finite decimal value"),
        ([], RuntimeError, "Failed to create order: Validation error: Order must have at least one item"),
        ([item(quantity=0)], RuntimeError,
         "Failed to create order: Invalid input: order_item.quantity - must be greater than zero"),
        ([item(price=-1.0)], RuntimeError, "Failed to create order: Validation error: Price cannot be negative"),
        ([item(price=5e28), item(price=5e28)], RuntimeError,
         "Failed to create order: Validation error: Decimal overflow"),
    ],
)
def test_refused_lines(store, customer_id, items, error, text):
    with pytest.raises(error) as info:
        store.orders.create(customer_id, items)
    assert str(info.value) == text
    assert store.orders.count() == 0


def test_line_identifiers(tmp_path):
    path = str(tmp_path / "store.db")
    store = Commerce(path)
    cid = store.customers.create("a@example.com", "A", "B").id
    product, variant = uuid.uuid4(), uuid.uuid4()
    store.orders.create(cid, [
        item("A", product_id=str(product).upper(), variant_id="{" + str(variant) + "}"),
        item("B"),
        item("C"),
    ])
    with sqlite3.connect(path) as db:
        rows = dict((sku, (p, v)) for sku, p, v in db.execute(
            "SELECT sku, product_id, variant_id FROM order_items"))
    assert rows["A"] == (str(product), str(variant))
    # A line without a product id gets a new random one of its own, and no variant.
    assert rows["B"][1] is None and rows["C"][1] is None
    assert len({rows["B"][0], rows["C"][0], str(product)}) == 3
    assert uuid.UUID(rows["B"][0]).version == 4


def test_customer_identifier(store, customer_id):
    for bad in ("", "customer", customer_id + " "):
        with pytest.raises(ValueError) as info:
            store.orders.create(bad, [item()])
        assert str(info.value) == "Invalid customer UUID"
    with pytest.raises(TypeError) as info:
        store.orders.create(uuid.UUID(customer_id), [item()])
    if has_notes:
        assert info.value.__notes__ == ["while processing 'customer_id'"]
    # A wrong type is reported before an unreadable identifier.
    with pytest.raises(TypeError):
        store.orders.create("customer", [item()], notes=5)
    with pytest.raises(RuntimeError) as info:
        store.orders.create(str(uuid.UUID(int=0)), [item()])
    assert str(info.value) == (
        "Failed to create order: Invalid input: order.customer_id - cannot be nil")
    with pytest.raises(RuntimeError) as info:
        store.orders.create(str(uuid.uuid4()), [item()])
    assert str(info.value).startswith("Failed to create order: ")
    assert store.orders.count() == 0
    assert store.orders.create(customer_id.upper(), [item()]).customer_id == customer_id


def test_items_argument_kinds(store, customer_id):
    assert store.orders.create(customer_id, (item("A"), item("B"))).item_count == 2
    for bad in ("W-1", item(), [CreateProductVariantInput("X", 1.0)], [item(), None]):
        with pytest.raises(TypeError) as info:
            store.orders.create(customer_id, bad)
        if has_notes:
            assert info.value.__notes__ == ["while processing 'items'"]
    line = item("A", 2, 3.0)
    order = store.orders.create(customer_id, [line])
    line.quantity = 9
    assert store.orders.get(order.id).items[0].quantity == 2


def test_get_list_and_count(store, customer_id):
    assert store.orders.list() == [] and store.orders.count() == 0
    first = store.orders.create(customer_id, [item()])
    second = store.orders.create(customer_id, [item()])
    assert [o.id for o in store.orders.list()] == [second.id, first.id]
    assert store.orders.count() == 2
    assert store.orders.get(uuid.UUID(first.id).urn).order_number == first.order_number
    assert store.orders.get(str(uuid.uuid4())) is None
    with pytest.raises(ValueError) as info:
        store.orders.get("ORD-1")
    assert str(info.value) == "Invalid UUID"
    with pytest.raises(TypeError):
        store.orders.list(1)


def test_list_gives_the_latest_500_and_count_all(store, customer_id):
    for _ in range(600):
        store.orders.create(customer_id, [item()])
    assert len(store.orders.list()) == 500
    assert store.orders.count() == 600


def test_update_status(store, customer_id):
    order = store.orders.create(customer_id, [item()])
    assert store.orders.update_status(order.id, "Confirmed").status == "confirmed"
    assert store.orders.update_status(order.id, "PROCESSING").status == "processing"
    shipped = store.orders.update_status(order.id, "SHIPPED")
    assert shipped.status == "shipped"
    assert shipped.tracking_number == "AUTO-" + order.id
    assert shipped.version == 4
    assert store.orders.update_status(order.id, "delivered").status == "delivered"
    refunded = store.orders.update_status(order.id, "refunded")
    assert (refunded.status, refunded.payment_status) == ("refunded", "refunded")


@pytest.mark.parametrize("status", [" shipped", "canceled", "", "done", "pending ", "ship\x00ped"])
def test_unknown_status_texts(store, customer_id, status):
    order = store.orders.create(customer_id, [item()])
    with pytest.raises(ValueError) as info:
        store.orders.update_status(order.id, status)
    assert str(info.value) == "Invalid status: " + status
    with pytest.raises(ValueError) as info:
        store.orders.update_status("nope", status)
    assert str(info.value) == "Invalid UUID"


def test_refused_changes_keep_the_store_usable(store, customer_id):
    order = store.orders.create(customer_id, [item()])
    with pytest.raises(RuntimeError) as info:
        store.orders.update_status(order.id, "delivered")
    assert str(info.value) == (
        "Failed to update order: Invalid order status transition from pending to delivered")
    missing = str(uuid.uuid4())
    with pytest.raises(RuntimeError) as info:
        store.orders.cancel(missing)
    assert str(info.value) == f"Failed to cancel order: Order not found: {missing}"
    with pytest.raises(RuntimeError) as info:
        store.orders.ship(missing)
    assert str(info.value) == f"Failed to ship order: Order not found: {missing}"
    assert store.orders.get(order.id).status == "pending"


def test_ship_walks_a_pending_order_and_keeps_the_tracking_number(store, customer_id):
    bare = store.orders.ship(store.orders.create(customer_id, [item()]).id)
    assert (bare.status, bare.tracking_number, bare.version) == ("shipped", None, 4)
    confirmed = store.orders.create(customer_id, [item()])
    store.orders.update_status(confirmed.id, "confirmed")
    tracked = store.orders.ship(confirmed.id, tracking_number="1Z999")
    assert (tracked.status, tracked.tracking_number) == ("shipped", "1Z999")
    # Shipping again is allowed and keeps the order shipped.
    assert store.orders.ship(tracked.id, "1Z998").tracking_number == "1Z998"


def test_cancel(store, customer_id):
    order = store.orders.create(customer_id, [item()], notes="changed my mind")
    cancelled = store.orders.cancel(order.id)
    assert cancelled.status == "cancelled"
    assert store.orders.get(order.id).status == "cancelled"
    shipped = store.orders.ship(store.orders.create(customer_id, [item()]).id)
    with pytest.raises(RuntimeError) as info:
        store.orders.cancel(shipped.id)
    assert str(info.value) == "Failed to cancel order: Order cannot be cancelled in status: shipped"


def test_method_signatures_and_docs():
    expected = {
        "create": ("($self, customer_id, items, currency=None, notes=None)", "Create a new order."),
        "get": ("($self, id)", "Get an order by ID."),
        "list": ("($self)", "List all orders."),
        "update_status": ("($self, id, status)", "Update order status."),
        "ship": ("($self, id, tracking_number=None)", "Ship an order."),
        "cancel": ("($self, id)", "Cancel an order."),
        "count": ("($self)", "Count orders."),
    }
    assert Orders.__doc__ == "Order management operations."
    for name, (signature, summary) in expected.items():
        method = getattr(Orders, name)
        assert method.__text_signature__ == signature
        assert method.__doc__.splitlines()[0] == summary
    assert '    currency: Currency code (default "USD")' in Orders.create.__doc__
    assert Order.__doc__ == "Order data returned from operations."
    assert OrderItem.__doc__ == "Order line item."
    assert Order.item_count.__doc__ == "Get the number of items in the order."
