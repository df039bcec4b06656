"""PromotionsApi: promotions, coupons, pricing and recorded uses."""

import json
import re
import sqlite3
import uuid
from decimal import Decimal

import pytest

import veltrane_embedded
from veltrane_embedded import (AppliedPromotion, ApplyPromotionsResult, Commerce, Coupon,
                               Promotion, PromotionUsage)

from together import run_together

hooks = getattr(veltrane_embedded, "_test_hooks", None)


@pytest.fixture
def store():
    return Commerce(":memory:")


@pytest.fixture
def promotions(store):
    return store.promotions


def live(promotions, name="Sale", **kw):
    kw.setdefault("starts_at", "2000-01-01T00:00:00Z")
    return promotions.activate(promotions.create(name, **kw).id)


def test_create_defaults(promotions):
    p = promotions.create("Spring")
    assert type(p) is Promotion
    assert re.fullmatch(r"PROMO-\d{1,6}-\d{4}", p.code)
    assert (p.promotion_type, p.trigger, p.target, p.stacking, p.status) == (
        "percentageoff", "automatic", "order", "stackable", "draft")
    assert (p.currency, p.priority, p.usage_count, p.percentage_off) == ("USD", 0, 0, None)
    assert promotions.get(p.id).code == p.code
    assert promotions.get_by_code(p.code.lower()) is None


@pytest.mark.parametrize("kw, attr, expected", [
    (dict(promotion_type="BOGO"), "promotion_type", "buyxgety"),
    (dict(promotion_type="Free_Shipping"), "promotion_type", "freeshipping"),
    (dict(promotion_type="buyxgety"), "promotion_type", "buyxgety"),
    (dict(promotion_type="gift_with_purchase"), "promotion_type", "giftwithpurchase"),
    (dict(promotion_type="first_order_discount"), "promotion_type", "firstorderdiscount"),
    (dict(trigger="COUPON_CODE"), "trigger", "couponcode"),
    (dict(target="lineitem"), "target", "lineitem"),
    (dict(stacking="Exclusive"), "stacking", "exclusive"),
    (dict(currency="eur"), "currency", "EUR"),
    (dict(starts_at="2025-01-01T00:00:00+02:00"), "starts_at", "2024-12-31T22:00:00+00:00"),
    (dict(starts_at="2025-01-01 00:00:00Z"), "starts_at", "2025-01-01T00:00:00+00:00"),
    (dict(percentage_off=Decimal("0.15")), "percentage_off", 0.15),
])
def test_create_reads_its_arguments(promotions, kw, attr, expected):
    assert getattr(promotions.create("P", **kw), attr) == expected


@pytest.mark.parametrize("kw, error, text", [
    (dict(trigger="coupon-code"), ValueError, "Invalid trigger: coupon-code"),
    (dict(promotion_type=" free_shipping"), ValueError, "Invalid promotion_type:  free_shipping"),
    (dict(target="everything"), ValueError, "Invalid target: everything"),
    (dict(stacking="sometimes"), ValueError, "Invalid stacking: sometimes"),
    (dict(starts_at="2025-01-01"), ValueError, "Invalid starts_at RFC 3339 timestamp"),
    (dict(ends_at="soon"), ValueError, "Invalid ends_at RFC 3339 timestamp"),
    (dict(currency="EURO"), ValueError,
     "Invalid currency code 'EURO': currency code must be exactly 3 characters, got 4"),
    (dict(percentage_off=float("nan"), fixed_amount_off=float("inf")), ValueError,
     "Invalid percentage_off: expected a finite decimal value"),
    (dict(buy_quantity=2**31), OverflowError, None),
])
def test_create_refusals(promotions, kw, error, text):
    with pytest.raises(error) as info:
        promotions.create("P", **kw)
    if text is not None:
        assert str(info.value) == text
    assert promotions.list() == []


def test_activation_and_listing(promotions):
    p = promotions.create("Later")
    assert promotions.get_active() == []
    assert promotions.activate(p.id).status == "active"
    assert [x.id for x in promotions.get_active()] == [p.id]
    assert promotions.deactivate(p.id).status == "paused"
    assert promotions.get_active() == []
    assert [x.id for x in promotions.list(status="PAUSED")] == [p.id]
    # An unrecognised status filter selects draft, as it always has.
    assert promotions.list(status="nonsense") == []
    assert len(promotions.list(is_active=False)) == len(promotions.list()) == 1
    assert promotions.list(limit=0) == []
    with pytest.raises(ValueError, match="^Invalid limit: must not be negative$"):
        promotions.list(limit=-1)
    with pytest.raises(ValueError, match="^Invalid offset: must not be negative$"):
        promotions.list(offset=-1)
    with pytest.raises(RuntimeError) as info:
        promotions.activate("00000000-0000-4000-8000-000000000000")
    assert str(info.value) == "Failed to activate promotion: Record not found"
    with pytest.raises(ValueError, match="^Invalid UUID$"):
        promotions.get("nope")
    assert promotions.delete(p.id) is None
    assert promotions.get(p.id) is None


def test_apply_prices_a_subtotal(promotions):
    empty = promotions.apply(100.0)
    assert type(empty) is ApplyPromotionsResult
    assert (empty.original_subtotal, empty.total_discount, empty.discounted_subtotal,
            empty.original_shipping, empty.shipping_discount, empty.final_shipping,
            empty.grand_total, empty.applied_promotions) == (100.0, 0.0, 100.0, 0.0, 0.0,
                                                             0.0, 100.0, [])
    p = live(promotions, "Fifteen", percentage_off=0.15)
    ship = live(promotions, "Ship", promotion_type="free_shipping", target="shipping",
                trigger="coupon_code")
    promotions.create_coupon(ship.id, "freeship")
    r = promotions.apply(Decimal("100"), ("FreeShip", "nope"), shipping_amount=7.5,
                         currency="usd")
    assert (r.total_discount, r.shipping_discount, r.grand_total) == (15.0, 7.5, 85.0)
    applied = r.applied_promotions
    assert [type(a) for a in applied] == [AppliedPromotion, AppliedPromotion]
    assert (applied[0].promotion_id, applied[0].discount_type, applied[0].coupon_code) == (
        p.id, "percentageoff", None)
    assert (applied[1].coupon_code, applied[1].discount_amount) == ("FreeShip", 7.5)


@pytest.mark.parametrize("kw, error, text", [
    (dict(subtotal=float("nan"), shipping_amount=float("nan")), ValueError,
     "Invalid shipping_amount: expected a finite decimal value"),
    (dict(subtotal=1.0, currency="EURO"), ValueError,
     "Invalid currency code 'EURO': currency code must be exactly 3 characters, got 4"),
    (dict(subtotal=1.0, coupon_codes="SAVE"), TypeError, "Can't extract `str` to `Vec`"),
    (dict(subtotal="1"), TypeError, None),
])
def test_apply_refusals(promotions, kw, error, text):
    with pytest.raises(error) as info:
        promotions.apply(**kw)
    if text is not None:
        assert text in str(info.value)


def test_coupons(promotions):
    p = promotions.create("Coupons")
    c = promotions.create_coupon(p.id, "save20", usage_limit=1)
    assert type(c) is Coupon
    assert (c.code, c.status, c.usage_count) == ("SAVE20", "active", 0)
    assert promotions.get_coupon_by_code("Save20").id == c.id
    assert promotions.validate_coupon("save20").id == c.id
    assert promotions.get_coupon(c.id).code == "SAVE20"
    with pytest.raises(RuntimeError) as info:
        promotions.create_coupon(p.id, "SAVE20")
    assert str(info.value) == ("Failed to create coupon: Database error: Insert error: "
                               "UNIQUE constraint failed: coupon_codes.code")
    with pytest.raises(ValueError, match="^Invalid promotion UUID$"):
        promotions.create_coupon("x", "A")
    later = promotions.create_coupon(p.id, "LATER", starts_at="2999-01-01T00:00:00Z")
    assert promotions.validate_coupon("later") is None
    gone = promotions.create_coupon(p.id, "GONE", ends_at="2000-01-01T00:00:00Z")
    assert promotions.validate_coupon("gone") is None
    assert promotions.validate_coupon("unknown") is None
    assert [x.id for x in promotions.list_coupons(promotion_id=p.id)] == [gone.id, later.id, c.id]
    assert promotions.list_coupons(status="DISABLED") == []
    assert len(promotions.list_coupons(status="whatever")) == 3
    with pytest.raises(ValueError, match="^Invalid promotion UUID$"):
        promotions.list_coupons(promotion_id="not-a-uuid")
    promotions.record_usage(p.id, 1.0, "USD", coupon_id=c.id)
    assert promotions.validate_coupon("SAVE20") is None


def test_record_usage(store, promotions, tmp_path):
    p = promotions.create("Once", total_usage_limit=1)
    who = store.customers.create("a@example.com", "A", "B").id
    u = promotions.record_usage(p.id, Decimal("5.00"), "eur", customer_id=who)
    assert type(u) is PromotionUsage
    assert (u.promotion_id, u.customer_id, u.coupon_id, u.discount_amount, u.currency) == (
        p.id, who, None, 5.0, "EUR")
    with pytest.raises(RuntimeError) as info:
        promotions.record_usage(p.id, 5.0, "USD")
    assert str(info.value) == ("Failed to record usage: Validation error: Promotion not found "
                               "or usage limit reached")
    assert promotions.get(p.id).usage_count == 1


@pytest.mark.parametrize("kw, text", [
    (dict(promotion_id="x", discount_amount=float("nan")), "Invalid promotion UUID"),
    (dict(coupon_id="x", customer_id="y"), "Invalid coupon UUID"),
    (dict(customer_id="y", order_id="z"), "Invalid customer UUID"),
    (dict(order_id="z", cart_id="w"), "Invalid order UUID"),
    (dict(cart_id="w"), "Invalid cart UUID"),
    (dict(discount_amount=float("inf")), "Invalid discount_amount: expected a finite decimal value"),
    (dict(currency="EURO"),
     "Invalid currency code 'EURO': currency code must be exactly 3 characters, got 4"),
])
def test_record_usage_refusals(promotions, kw, text):
    p = promotions.create("P")
    args = dict(promotion_id=p.id, discount_amount=1.0, currency="USD") | kw
    with pytest.raises(ValueError) as info:
        promotions.record_usage(**args)
    assert str(info.value) == text
    assert promotions.get(p.id).usage_count == 0


@pytest.mark.skipif(hooks is None, reason="needs the test hooks")
def test_nothing_is_announced(store, promotions):
    p = live(promotions, percentage_off=0.1)
    promotions.create_coupon(p.id, "X")
    promotions.apply(10.0, ["x"])
    promotions.record_usage(p.id, 1.0, "USD")
    assert list(hooks.published_events(store)) == []


USING_WORKER = r"""
import json, sys
from veltrane_embedded import Commerce
path, promotion, coupon, customer = sys.argv[1:5]
api = Commerce(path).promotions
print("ready", flush=True)
sys.stdin.readline()
recorded, refused, errors = 0, 0, []
for _ in range(15):
    try:
        api.record_usage(promotion, 1.0, "USD", coupon_id=coupon, customer_id=customer)
        recorded += 1
    except RuntimeError as e:
        if "limit reached" not in str(e):
            errors.append(str(e))
        refused += 1
print(json.dumps(dict(recorded=recorded, refused=refused, errors=errors)))
"""


@pytest.mark.parametrize("limits, cap", [
    (dict(promotion=dict(total_usage_limit=7), coupon={}), 7),
    (dict(promotion={}, coupon=dict(usage_limit=5)), 5),
    (dict(promotion=dict(per_customer_limit=3), coupon={}), 3),
])
def test_processes_recording_uses_never_pass_a_limit(tmp_path, limits, cap):
    path = str(tmp_path / "store.db")
    store = Commerce(path)
    p = store.promotions.create("Contended", **limits["promotion"])
    c = store.promotions.create_coupon(p.id, "RUSH", **limits["coupon"])
    who = store.customers.create("a@example.com", "A", "B").id
    reports = [json.loads(out)
               for out in run_together([(USING_WORKER, [path, p.id, c.id, who])] * 4)]
    assert [r["errors"] for r in reports] == [[]] * 4
    assert sum(r["recorded"] for r in reports) == cap
    with sqlite3.connect(path) as db:
        rows = db.execute("SELECT COUNT(*) FROM promotion_usage").fetchone()[0]
        counts = db.execute(
            "SELECT p.usage_count, c.usage_count FROM promotions p, coupon_codes c").fetchone()
    db.close()
    assert rows == cap and counts == (cap, cap)


def cart_with_subtotal(store, price):
    carts = store.carts
    cart = carts.create()
    carts.add_item(cart.id, veltrane_embedded.AddCartItemInput("S1", "Thing", 1, price))
    return cart.id


@pytest.mark.parametrize("kw, price, discount", [
    (dict(percentage_off=Decimal("0.25"), max_discount_amount=30), Decimal("200.00"), 30.0),
    (dict(percentage_off=Decimal("0.25")), Decimal("200.00"), 50.0),
    (dict(promotion_type="fixed_amount_off", fixed_amount_off=Decimal("50.00")),
     Decimal("30.00"), 30.0),
    (dict(promotion_type="free_shipping"), Decimal("30.00"), 0.0),
])
def test_cart_coupons(store, promotions, kw, price, discount):
    p = promotions.create("Cart deal", **kw)
    promotions.create_coupon(p.id, "SAVE20")
    cart_id = cart_with_subtotal(store, price)
    cart = store.carts.apply_discount(cart_id, "save20")
    assert (cart.coupon_code, cart.discount_amount) == ("save20", discount)
    assert cart.grand_total == float(price) - discount
    cleared = store.carts.remove_discount(cart_id)
    assert (cleared.coupon_code, cleared.discount_amount, cleared.grand_total) == (
        None, 0.0, float(price))


def test_cart_coupon_refusals(store, promotions):
    p = promotions.create("Off", percentage_off=0.1)
    promotions.create_coupon(p.id, "SAVE20")
    # A disabled promotion's coupon still applies: the cart rule consults no status.
    promotions.deactivate(p.id)
    cart_id = cart_with_subtotal(store, 10.0)
    assert store.carts.apply_discount(cart_id, "SAVE20").coupon_code == "SAVE20"
    with pytest.raises(RuntimeError) as info:
        store.carts.apply_discount(cart_id, " SAVE20")
    assert str(info.value) == "Failed to apply discount: Validation error: Invalid coupon code:  SAVE20"
    assert store.carts.get(cart_id).coupon_code == "SAVE20"
    with pytest.raises(RuntimeError) as info:
        store.carts.apply_discount(str(uuid.uuid4()), "nothing")
    assert str(info.value) == "Failed to apply discount: Record not found"
    with pytest.raises(RuntimeError) as info:
        store.carts.remove_discount(str(uuid.uuid4()))
    assert str(info.value) == "Failed to remove discount: Record not found"
    with pytest.raises(ValueError, match="^Invalid UUID$"):
        store.carts.apply_discount("x", "SAVE20")
