"""Carts: creation, lines, addresses, shipping, payment, tax, checkout and state changes."""

import decimal
import json
import math
import re
import sqlite3
import sys
import uuid

import pytest

import veltrane_embedded
from veltrane_embedded import (AddCartItemInput, Cart, CartAddress, CartItem, Carts,
                               CheckoutResult, Commerce, ShippingRate)

from together import run_together

hooks = getattr(veltrane_embedded, "_test_hooks", None)
has_notes = sys.version_info >= (3, 11)


@pytest.fixture
def store():
    return Commerce(":memory:")


@pytest.fixture
def carts(store):
    return store.carts


def raised(exc_type, call, note=None):
    with pytest.raises(exc_type) as info:
        call()
    assert type(info.value) is exc_type
    if note and has_notes:
        assert info.value.__notes__ == [f"while processing '{note}'"]
    return str(info.value)


def item(sku="W-1", quantity=1, price=10.0, **kw):
    return AddCartItemInput(sku, "Widget " + sku, quantity, price, **kw)


def address(**kw):
    return CartAddress("Ada", "Lovelace", "1 Engine St", "London", "N1 9GU", "GB", **kw)


def ready(carts, email="ada@example.com", sku="W-1", quantity=1, price=10.0):
    cart = carts.create(customer_email=email)
    carts.add_item(cart.id, item(sku, quantity, price))
    return carts.set_shipping_address(cart.id, address())


def test_create_defaults_and_text_forms(carts):
    cart = carts.create()
    assert type(cart) is Cart and type(carts) is Carts
    assert re.fullmatch(r"CART-\d+-[89ab][0-9a-f]{15}", cart.cart_number)
    assert (cart.status, cart.currency, cart.payment_status) == ("active", "USD", "none")
    assert (cart.customer_id, cart.expires_at, cart.items, cart.item_count) == (None, None, [], 0)
    assert cart.fulfillment_type == "Shipping"
    assert (cart.subtotal, cart.grand_total) == (0.0, 0.0)
    assert repr(cart) == f"Cart(number='{cart.cart_number}', status='active', total=0 USD)"
    assert carts.create(currency="eur").currency == "EUR"
    for bad in ("EURO", "E1R", "US"):
        message = raised(ValueError, lambda: carts.create(currency=bad))
        assert message.startswith(f"Invalid currency code '{bad}': ")
    assert raised(ValueError, lambda: carts.create(customer_id="nope")) == "Invalid customer UUID"
    assert carts.count() == 2
    expiring = carts.create(expires_in_minutes=-1)
    assert [c.id for c in carts.get_expired()] == [expiring.id]
    assert carts.get(expiring.id).status == "expired"
    assert "expiry is out of range" in raised(RuntimeError,
                                              lambda: carts.create(expires_in_minutes=2**62))


def test_lines_and_totals(carts):
    cart = carts.create(customer_email="a@example.com")
    line = carts.add_item(cart.id, item("W-1", 3, 19.99, description="d",
                                        product_id=str(uuid.uuid4())))
    assert type(line) is CartItem
    assert (line.quantity, line.unit_price, line.total, line.discount_amount) == (3, 19.99, 59.97,
                                                                                   0.0)
    assert repr(line) == "CartItem(sku='W-1', qty=3, total=59.97)"
    carts.add_item(cart.id, item("W-2", 1, 0.135))
    read = carts.get(cart.id)
    assert (read.subtotal, read.item_count) == (60.1, 2)  # 60.104999... before rounding
    assert read.items is not read.items and read.items[0] is not read.items[0]
    assert carts.set_tax(cart.id, 8.25).grand_total == 68.35
    assert carts.set_tax(cart.id, 5).tax_amount == 5.0
    assert carts.set_tax(cart.id, -100.0).grand_total == 0.0
    zeroed = carts.update_item(line.id, quantity=0)
    assert (zeroed.quantity, zeroed.total) == (0, 0.0)
    assert carts.recalculate(cart.id).subtotal == 0.14
    assert "Item quantity must be positive, got -1 for 'Widget W-1'" in raised(
        RuntimeError, lambda: carts.update_item(line.id, quantity=-1))
    carts.remove_item(line.id)
    assert [i.sku for i in carts.get_items(cart.id)] == ["W-2"]
    carts.clear_items(cart.id)
    assert carts.get_items(cart.id) == []
    assert carts.get_items(str(uuid.uuid4())) == []


ADD_ITEM_REFUSALS = [
    (item(" "), "Failed to add item: Invalid input: sku - cannot be empty"),
    (item("W", 0), "Failed to add item: Invalid input: quantity - must be positive"),
    (item("W", 1, -1.0), "Failed to add item: Invalid input: unit_price - cannot be negative"),
    (item("W", original_price=-2.0),
     "Failed to add item: Invalid input: original_price - cannot be negative"),
]


@pytest.mark.parametrize("line, message", ADD_ITEM_REFUSALS)
def test_add_item_refusals(carts, line, message):
    cart = carts.create()
    assert raised(RuntimeError, lambda: carts.add_item(cart.id, line)) == message
    assert carts.get_items(cart.id) == []


def test_argument_errors(carts):
    cart = carts.create()
    cid = cart.id
    cases = [
        (ValueError, lambda: carts.get("x"), "Invalid UUID"),
        (ValueError, lambda: carts.for_customer("x"), "Invalid UUID"),
        (ValueError, lambda: carts.add_item("x", item(product_id="bad")), "Invalid UUID"),
        (ValueError, lambda: carts.add_item(cid, item(product_id="bad")), "Invalid product UUID"),
        (ValueError, lambda: carts.add_item(cid, item(variant_id="bad")), "Invalid variant UUID"),
        (ValueError, lambda: carts.add_item(cid, item(" ", 0, weight=math.nan)),
         "Invalid weight: expected a finite decimal value"),
        (ValueError, lambda: carts.add_item(cid, item(price=math.inf)),
         "Invalid unit_price: expected a finite decimal value"),
        (ValueError, lambda: carts.set_shipping(cid, address(), shipping_amount=math.nan),
         "Invalid shipping amount"),
        (ValueError, lambda: carts.set_shipping("x", address(), shipping_amount=math.nan),
         "Invalid UUID"),
        (ValueError, lambda: carts.set_tax(cid, math.nan),
         "Invalid tax_amount: expected a finite decimal value"),
        (ValueError, lambda: carts.get_shipping_rates("x"), "Invalid UUID"),
        (RuntimeError, lambda: carts.update(str(uuid.uuid4())),
         "Failed to update cart: Record not found"),
        (RuntimeError, lambda: carts.set_payment(str(uuid.uuid4()), "card"),
         "Failed to set payment: Record not found"),
        (RuntimeError, lambda: carts.clear_items(str(uuid.uuid4())),
         "Failed to clear items: Record not found"),
        (RuntimeError, lambda: carts.remove_item(str(uuid.uuid4())),
         "Failed to remove item: Record not found"),
        (RuntimeError, lambda: carts.cancel(str(uuid.uuid4())),
         "Failed to cancel cart: Record not found"),
        (RuntimeError, lambda: carts.recalculate(str(uuid.uuid4())),
         "Failed to recalculate: Record not found"),
    ]
    for exc_type, call, message in cases:
        assert raised(exc_type, call) == message
    raised(TypeError, lambda: carts.set_shipping_address(cid, {"city": "x"}), "address")
    raised(TypeError, lambda: carts.set_shipping(cid, address(), shipping_amount="5"),
           "shipping_amount")
    raised(TypeError, lambda: carts.set_tax(cid, None), "tax_amount")
    raised(TypeError, lambda: carts.add_item(cid, object()), "item")
    raised(OverflowError, lambda: carts.update_item(cid, quantity=2**31), "quantity")
    assert carts.update(cid).id == cid
    assert carts.delete(str(uuid.uuid4())) is None


def test_addresses_shipping_and_payment(carts):
    cart = carts.create()
    carts.add_item(cart.id, item("W-1", 1, 100.0))
    rates = carts.get_shipping_rates(str(uuid.uuid4()))
    assert [(r.id, r.carrier, r.service, r.price, r.estimated_days) for r in rates] == [
        ("standard", "USPS", "Ground", 5.99, 7), ("express", "UPS", "Express", 14.99, 3),
        ("overnight", "FedEx", "Overnight", 29.99, 1)]
    assert type(rates[0]) is ShippingRate
    assert repr(rates[1]) == "ShippingRate(carrier='UPS', service='Express', price=14.99)"
    given = address(line2="Flat \"2\"")
    shipped = carts.set_shipping(cart.id, given, shipping_method="express",
                                 shipping_carrier="UPS", shipping_amount=14.99)
    assert (shipped.shipping_amount, shipped.grand_total) == (14.99, 114.99)
    assert shipped.shipping_address.city == "London"
    assert shipped.shipping_address.line2 == "Flat \"2\""
    assert shipped.shipping_address is not shipped.shipping_address
    assert repr(shipped.shipping_address) == "CartAddress(name='Ada Lovelace', city='London')"
    assert carts.set_shipping(cart.id, address()).shipping_amount == 0.0
    billed = carts.set_billing_address(cart.id, address(company="Engines"))
    assert billed.billing_address.company == "Engines"
    assert billed.shipping_address.company is None
    paid = carts.set_payment(cart.id, "credit_card")
    assert (paid.payment_method, paid.payment_status) == ("credit_card", "method_selected")
    assert paid.billing_address.company == "Engines"


def test_checkout(carts, store):
    store.inventory.create_item("W-1", "Widget", initial_quantity=5)
    cart = ready(carts, quantity=2)
    carts.set_tax(cart.id, 1.5)
    result = carts.complete(cart.id)
    assert type(result) is CheckoutResult
    assert (result.cart_id, result.payment_id, result.total_charged, result.currency) == (
        cart.id, None, 21.5, "USD")
    assert repr(result) == f"CheckoutResult(order='{result.order_number}', total=21.5 USD)"
    again = carts.complete(cart.id)
    assert (again.order_id, again.order_number) == (result.order_id, result.order_number)
    order = store.orders.get(result.order_id)
    assert (order.status, order.total_amount) == ("confirmed", 20.0)
    assert store.customers.get_by_email("ada@example.com").first_name == "Guest"
    assert store.inventory.get_stock("W-1").total_available == 3.0
    assert carts.get(cart.id).status == "completed"

    assert raised(RuntimeError, lambda: carts.complete(carts.create().id)) == (
        "Failed to complete checkout: Validation error: Cart is not ready for checkout - ensure "
        "items, customer info, and shipping address are set")
    assert raised(RuntimeError, lambda: carts.mark_ready_for_payment(carts.create().id)) == (
        "Failed to mark ready: Validation error: Cart is not ready for checkout")
    cancelled = carts.cancel(cart.id)
    assert cancelled.status == "cancelled"
    assert raised(RuntimeError, lambda: carts.complete(cart.id)) == (
        "Failed to complete checkout: Conflict: Cart cannot be checked out in status: cancelled")
    assert carts.begin_checkout(cart.id).status == "payment_pending"
    assert carts.complete(cart.id).order_id == result.order_id
    assert store.orders.count() == 1

    other = ready(carts, email="b@example.com")
    assert carts.mark_ready_for_payment(other.id).status == "ready_for_payment"
    assert carts.reserve_inventory(other.id).updated_at >= other.updated_at
    assert carts.release_inventory(other.id).status == "ready_for_payment"
    assert carts.abandon(other.id).status == "abandoned"
    assert [c.id for c in carts.get_abandoned()] == [other.id]
    assert carts.expire(other.id).status == "expired"


@pytest.mark.skipif(hooks is None, reason="needs a test build (VELTRANE_TESTS=ON)")
def test_no_cart_method_publishes_an_event(store):
    carts = store.carts
    cart = ready(carts)
    carts.set_shipping(cart.id, address(), shipping_amount=5.0)
    carts.set_tax(cart.id, 1.0)
    carts.mark_ready_for_payment(cart.id)
    carts.complete(cart.id)
    assert hooks.published_events(store) == []


def test_count_goes_beyond_the_listing_page(carts):
    made = [carts.create() for _ in range(603)]
    assert carts.count() == 603
    listed = carts.list()
    assert len(listed) == 500
    assert all(a.created_at >= b.created_at for a, b in zip(listed, listed[1:]))
    assert made[-1].id in {c.id for c in listed}


# ---- Several processes on one file store ------------------------------------------------------

WORKER = r"""
import json, sys, time
from veltrane_embedded import AddCartItemInput, Commerce
mode, path = sys.argv[1], sys.argv[2]
args = sys.argv[3:]
carts = Commerce(path).carts
print("ready", flush=True)
sys.stdin.readline()
out = []
if mode == "complete":
    for cart_id in args:
        r = carts.complete(cart_id)
        out.append([r.order_id, r.order_number, r.total_charged])
elif mode == "add":
    deadline = time.time() + 1.5
    n = 0
    while time.time() < deadline:
        carts.add_item(args[0], AddCartItemInput("L-%d" % n, "Line", 1 + n % 3, 0.335))
        n += 1
    out.append(n)
elif mode == "recalculate":
    deadline = time.time() + 1.5
    while time.time() < deadline:
        carts.recalculate(args[0])
elif mode == "mark":
    deadline = time.time() + 2.0
    while time.time() < deadline:
        for cart_id in args:
            try:
                carts.mark_ready_for_payment(cart_id)
            except RuntimeError as e:
                if "Cart is not ready for checkout" not in str(e):
                    raise
print(json.dumps(out))
"""


def run_workers(path, jobs):
    return [json.loads(out)
            for out in run_together([(WORKER, [mode, path, *args]) for mode, args in jobs], 90)]


def query(path, sql):
    with sqlite3.connect(path) as db:
        rows = db.execute(sql).fetchall()
    db.close()
    return rows


def test_processes_completing_one_cart_make_one_order(tmp_path):
    path = str(tmp_path / "store.db")
    carts = Commerce(path).carts
    cart = ready(carts)
    results = run_workers(path, [("complete", [cart.id])] * 4)
    assert all(r == results[0] for r in results)
    assert query(path, "SELECT COUNT(*) FROM orders") == [(1,)]
    assert query(path, "SELECT order_id, order_number FROM carts") == [tuple(results[0][0][:2])]
    assert carts.get(cart.id).status == "completed"


def test_processes_share_one_new_guest_and_never_oversell(tmp_path):
    path = str(tmp_path / "store.db")
    store = Commerce(path)
    store.inventory.create_item("HOT", "Contended", initial_quantity=3)
    ids = [ready(store.carts, email="same@example.com", sku="HOT").id for _ in range(6)]
    run_workers(path, [("complete", ids[i::3]) for i in range(3)])
    assert query(path, "SELECT COUNT(*) FROM customers") == [(1,)]
    assert query(path, "SELECT COUNT(*) FROM orders") == [(6,)]
    level = store.inventory.get_stock("HOT")
    assert (level.total_on_hand, level.total_allocated, level.total_available) == (3.0, 3.0, 0.0)
    assert query(path, "SELECT COUNT(*) FROM backorders WHERE sku = 'HOT'") == [(3,)]


def test_totals_match_the_lines_under_concurrent_writers(tmp_path):
    path = str(tmp_path / "store.db")
    carts = Commerce(path).carts
    cart = carts.create()
    run_workers(path, [("add", [cart.id]), ("add", [cart.id]), ("recalculate", [cart.id]),
                       ("recalculate", [cart.id])])
    lines = query(path, "SELECT quantity, unit_price FROM cart_items")
    expected = sum((decimal.Decimal(p) * q for q, p in lines), decimal.Decimal(0))
    expected = expected.quantize(decimal.Decimal("0.01"), rounding=decimal.ROUND_HALF_EVEN)
    stored = query(path, "SELECT subtotal, grand_total FROM carts")[0]
    assert decimal.Decimal(stored[0]) == expected
    assert decimal.Decimal(stored[1]) == expected


def test_mark_ready_never_reopens_a_completed_cart(tmp_path):
    path = str(tmp_path / "store.db")
    carts = Commerce(path).carts
    ids = [ready(carts, email=f"m{i}@example.com").id for i in range(30)]
    run_workers(path, [("mark", ids), ("complete", ids)])
    assert query(path, "SELECT DISTINCT status FROM carts") == [("completed",)]


# ---- Sequence arguments -----------------------------------------------------------------------

def test_a_str_is_never_a_list():
    store = Commerce(":memory:")
    message = "Can't extract `str` to `Vec`"
    assert raised(TypeError, lambda: store.stock_snapshots.capture("lines"), "lines") == message
    assert raised(TypeError, lambda: veltrane_embedded.merkle_root("leaves"), "leaves") == message
    assert raised(TypeError, lambda: veltrane_embedded.merkle_root([bytes(32), "x"]),
                  "leaves") == message
    assert veltrane_embedded.merkle_root((bytes(32),)) == veltrane_embedded.merkle_root([bytes(32)])
