"""Shipments and ShippingZones: outgoing shipments, zones, zone methods and their rates."""

import uuid

import pytest

import veltrane_embedded
from veltrane_embedded import (Commerce, Shipment, ShippingCondition, ShippingZone,
                               ZoneShippingMethod, ZoneShippingRate)

hooks = getattr(veltrane_embedded, "_test_hooks", None)


@pytest.fixture
def store():
    return Commerce(":memory:")


def new_shipment(store, **kwargs):
    return store.shipments.create(str(uuid.uuid4()), "Ann Lee", "1 Main St", **kwargs)


@pytest.mark.parametrize("given, stored", [
    ({"carrier": "FedEx"}, "fed_ex"), ({"carrier": "fed_ex"}, "other"),
    ({"carrier": "Royal Mail"}, "other"), ({}, "other"), ({"carrier": "UPS"}, "ups"),
])
def test_create_maps_carriers_leniently(store, given, stored):
    assert new_shipment(store, **given).carrier == stored


@pytest.mark.parametrize("given, stored", [
    ("Overnight", "overnight"), ("two_day", "standard"), ("GROUND", "ground"), ("x", "standard"),
])
def test_create_maps_methods_leniently(store, given, stored):
    assert new_shipment(store, shipping_method=given).shipping_method == stored


def test_shipment_lifecycle_and_text_form(store):
    shipments = store.shipments
    made = new_shipment(store, carrier="ups")
    assert isinstance(made, Shipment)
    assert (made.status, made.tracking_number, made.tracking_url, made.version) == (
        "pending", None, None, 1)
    assert repr(made) == f"Shipment(number='{made.shipment_number}', status='pending', " \
        "carrier='ups')"
    shipped = shipments.ship(made.id, "1Z999")
    assert shipped.status == "shipped"
    assert shipped.tracking_number == "1Z999" and shipped.tracking_url.endswith("1Z999")
    assert shipped.updated_at >= made.updated_at
    again = shipments.ship(made.id.replace("-", "").upper())
    assert (again.status, again.tracking_number, again.tracking_url) == (
        "shipped", "1Z999", shipped.tracking_url)
    assert shipments.mark_delivered(made.id).status == "delivered"
    assert shipments.get(made.id).status == "delivered"
    assert shipments.get(str(uuid.uuid4())) is None
    assert shipments.cancel(new_shipment(store).id).status == "cancelled"


@pytest.mark.parametrize("call, error, text", [
    (lambda s: s.create("not-a-uuid", "A", "B"), ValueError, "Invalid order UUID"),
    (lambda s: s.ship("nope"), ValueError, "Invalid UUID"),
    (lambda s: s.get("not-a-uuid"), ValueError, "Invalid UUID"),
    (lambda s: s.mark_delivered(str(uuid.UUID(int=1))), RuntimeError,
     "Failed to deliver: Record not found"),
    (lambda s: s.cancel(str(uuid.UUID(int=1))), RuntimeError,
     "Failed to cancel shipment: Record not found"),
    (lambda s: s.ship(str(uuid.UUID(int=1))), RuntimeError, "Failed to ship: Record not found"),
    (lambda s: s.ship("a", "b", "c"), TypeError,
     "Shipments.ship() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda s: s.ship(id=None), TypeError, "'None' is not an instance of 'str'"),
])
def test_shipment_refusals(store, call, error, text):
    with pytest.raises(error) as raised:
        call(store.shipments)
    assert str(raised.value) == text
    assert store.shipments.count() == 0


def test_list_pages_100_and_count_counts_all(store):
    assert store.shipments.list() == [] and store.shipments.count() == 0
    ids = [new_shipment(store).id for _ in range(150)]
    listed = store.shipments.list()
    assert len(listed) == 100 and store.shipments.count() == 150
    assert {s.id for s in listed} == set(ids[50:])


def test_zone_crud_and_matching(store):
    zones = store.shipping_zones
    assert zones.is_supported() is True
    bare = zones.create("Anywhere")
    assert isinstance(bare, ShippingZone)
    assert (bare.countries, bare.regions, bare.postal_codes, bare.priority, bare.is_active) == (
        [], [], [], 0, True)
    west = zones.create("West", ("US",), ["CA"], ["90*"], priority=1)
    assert west.countries is not west.countries and west.countries == ["US"]
    assert [z.id for z in zones.find_matching_zones("US")] == [bare.id]
    assert [z.id for z in zones.find_matching_zones("US", "CA", "90210")] == [bare.id, west.id]
    assert [z.id for z in zones.find_matching_zones("US", "CA", "9")] == [bare.id]
    assert [z.id for z in zones.list(country="us")] == [west.id]
    changed = zones.update(west.id, regions=[], is_active=False)
    assert (changed.regions, changed.is_active, changed.countries) == ([], False, ["US"])
    assert [z.id for z in zones.find_matching_zones("US", "CA", "90210")] == [bare.id]
    assert [z.id for z in zones.list(is_active=False)] == [west.id]
    assert zones.list(limit=0) == []
    assert zones.get(west.id).name == "West"
    assert zones.delete(west.id) is None and zones.get(west.id) is None
    assert zones.delete(west.id) is None


def test_zone_methods_and_rates(store):
    zones = store.shipping_zones
    zone = zones.create("US", ["US"])
    tier = ShippingCondition("7.50", min_weight="0", max_weight="10")
    method = zones.create_method(zone.id, "Heavy", "Weight_Based", "5.00", "usd",
                                 carrier="ups", min_delivery_days=2, conditions=[tier])
    assert isinstance(method, ZoneShippingMethod)
    assert (method.method_type, method.base_rate, method.currency, method.carrier,
            method.min_delivery_days, method.max_delivery_days) == (
        "weight_based", "5.00", "USD", "ups", 2, None)
    condition = method.conditions[0]
    assert (condition.rate, condition.min_weight, condition.max_weight, condition.min_price) == (
        "7.50", "0", "10", None)
    assert method.conditions[0] is not condition
    assert zones.get_method(method.id).name == "Heavy"
    assert zones.get_method(str(uuid.uuid4())) is None
    assert [m.id for m in zones.list_methods(method_type="WEIGHT_BASED")] == [method.id]
    assert zones.list_methods(zone_id=zone.id, method_type="flat") == []
    rates = zones.calculate_rates("US", "XYZ", weight="2.5")
    assert all(isinstance(rate, ZoneShippingRate) for rate in rates)
    assert [(r.method_id, r.method_name, r.carrier, r.currency) for r in rates] == [
        (method.id, "Heavy", "ups", "USD")]
    zones.delete(zone.id)
    assert zones.get_method(method.id).id == method.id
    assert zones.delete_method(method.id) is None and zones.get_method(method.id) is None
    assert zones.delete_method(method.id) is None


@pytest.mark.parametrize("call, error, text", [
    (lambda z: z.create_method(str(uuid.uuid4()), "M", "overnight", "1", "USD"), ValueError,
     "Invalid shipping method type: overnight"),
    (lambda z: z.create_method(str(uuid.uuid4()), "M", "flat", "x", "USD"), ValueError,
     "Invalid base_rate decimal"),
    (lambda z: z.create_method(str(uuid.uuid4()), "M", "flat", "1", "US1"), ValueError,
     "Invalid currency code"),
    (lambda z: z.create_method(str(uuid.uuid4()), "M", "flat", "1", "USD",
                               conditions=[ShippingCondition("1"),
                                           ShippingCondition("2", min_weight="heavy")]),
     ValueError, "Invalid min_weight decimal"),
    (lambda z: z.create_method(str(uuid.uuid4()), "M", "flat", "1", "USD",
                               conditions=[ShippingCondition("r")]), ValueError,
     "Invalid rate decimal"),
    (lambda z: z.create_method("a", "b", "c"), TypeError,
     "ShippingZones.create_method() missing 2 required positional arguments: "
     "'base_rate' and 'currency'"),
    (lambda z: z.create_method(str(uuid.uuid4()), "M", "flat", "1", "USD", conditions=["x"]),
     TypeError, "'str' object is not an instance of 'ShippingCondition'"),
    (lambda z: z.list_methods(method_type="express"), ValueError,
     "Invalid shipping method type: express"),
    (lambda z: z.list_methods(zone_id="z"), ValueError, "Invalid zone_id UUID"),
    (lambda z: z.list_methods(limit=-1), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda z: z.list_methods(is_active=1), TypeError, "'int' object is not an instance of 'bool'"),
    (lambda z: z.calculate_rates("US", "US1", weight="heavy"), ValueError,
     "Invalid weight decimal"),
    (lambda z: z.calculate_rates("US", "USD", order_total="lots"), ValueError,
     "Invalid order_total decimal"),
    (lambda z: z.calculate_rates("US", "USDT"), ValueError, "Invalid currency code"),
    (lambda z: z.calculate_rates("US", "us"), ValueError, "Invalid currency code"),
    (lambda z: z.calculate_rates("US", "USD", weight=2.5), TypeError,
     "'float' object is not an instance of 'str'"),
    (lambda z: z.delete(), TypeError,
     "ShippingZones.delete() missing 1 required positional argument: 'id'"),
    (lambda z: z.delete("a", "b"), TypeError,
     "ShippingZones.delete() takes 1 positional arguments but 2 were given"),
    (lambda z: z.delete("a", id="b"), TypeError,
     "ShippingZones.delete() got multiple values for argument 'id'"),
    (lambda z: z.create("Z", countries="US"), TypeError, "Can't extract `str` to `Vec`"),
    (lambda z: z.create("Z", countries=5), TypeError,
     "'int' object is not an instance of 'Sequence'"),
    (lambda z: z.list(limit=-1), OverflowError, "out of range integral type conversion attempted"),
])
def test_zone_refusals_store_nothing(store, call, error, text):
    zones = store.shipping_zones
    with pytest.raises(error) as raised:
        call(zones)
    assert str(raised.value) == text
    assert zones.list() == [] and zones.list_methods() == []


def test_zone_uuid_refusals_carry_the_parser_detail(store):
    for call, subject in [(store.shipping_zones.get, "shipping_zone"),
                          (store.shipping_zones.delete, "shipping_zone"),
                          (store.shipping_zones.get_method, "shipping_method"),
                          (store.shipping_zones.delete_method, "shipping_method")]:
        with pytest.raises(ValueError) as raised:
            call("zone-1")
        assert str(raised.value).startswith(f"Invalid {subject} UUID: ")
        assert len(str(raised.value)) > len(f"Invalid {subject} UUID: ")
