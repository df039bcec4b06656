"""Channels: channels with their API lock and soft deletion, and channel SKU mappings."""

import re
import uuid

import pytest

from frame_checks import RewritingSequence
from veltrane_embedded import Channel, ChannelProductMapping, ChannelProductSyncItem, Commerce

UUID_TEXT = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
RFC3339 = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$")
LOCKED = "Conflict: channel is API-locked"


@pytest.fixture
def channels():
    return Commerce(":memory:").channels


def raised(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return info.value


def test_create_with_defaults(channels):
    c = channels.create("Web", "SALES_CHANNEL")
    assert type(c) is Channel
    assert UUID_TEXT.match(c.id) and RFC3339.match(c.created_at)
    assert (c.name, c.channel_type, c.status, c.api_locked) == ("Web", "sales_channel", "active",
                                                                False)
    assert (c.integration, c.default_warehouse_id, c.tags, c.metadata) == (None, None, [], "null")
    assert c.created_at == c.updated_at
    assert Channel.channel_type.__doc__ == "sales_channel, fulfillment_channel, end_to_end_channel"
    assert Channel.status.__doc__ == "active, paused, deleted"
    assert Channel.metadata.__doc__ == "Metadata as a JSON string"


def test_create_with_every_field(channels):
    warehouse = uuid.uuid4()
    c = channels.create("Shop", "End_To_End_Channel", integration="shopify",
                        default_warehouse_id=warehouse.hex.upper(), tags=("b2b", "eu"),
                        metadata='{ "z": 1, "a": [true, null] }')
    assert c.channel_type == "end_to_end_channel"
    assert (c.integration, c.default_warehouse_id) == ("shopify", str(warehouse))
    assert c.tags == ["b2b", "eu"] and c.tags is not c.tags
    assert c.metadata == '{"a":[true,null],"z":1}'


@pytest.mark.parametrize("kwargs, text", [
    (dict(channel_type="sales"), "Invalid channel type: sales"),
    (dict(channel_type=" sales_channel"), "Invalid channel type:  sales_channel"),
    (dict(channel_type="sales", metadata="{"), "Invalid channel type: sales"),
    (dict(default_warehouse_id="w1"), "Invalid default_warehouse_id UUID"),
    (dict(default_warehouse_id="w1", metadata="{"), "Invalid default_warehouse_id UUID"),
])
def test_create_refusals(channels, kwargs, text):
    kwargs.setdefault("channel_type", "sales_channel")
    assert str(raised(ValueError, lambda: channels.create("Web", **kwargs))) == text
    assert channels.list() == []


def test_bad_metadata_and_ids(channels):
    error = raised(ValueError, lambda: channels.create("Web", "sales_channel", metadata="{x"))
    assert str(error).startswith("Invalid metadata JSON: ")
    assert str(raised(ValueError, lambda: channels.get("x"))).startswith("Invalid channel UUID: ")
    c = channels.create("Web", "sales_channel")
    error = raised(ValueError, lambda: channels.update("x", status="nope"))
    assert str(error).startswith("Invalid channel UUID: ")
    assert str(raised(ValueError, lambda: channels.update(c.id, status="gone"))) == \
        "Invalid channel status: gone"
    assert channels.get(str(uuid.uuid4())) is None


def test_update_is_partial(channels):
    c = channels.create("Web", "sales_channel", integration="x", tags=["a"], metadata="[1]")
    same = channels.update(c.id)
    assert (same.name, same.integration, same.tags, same.metadata) == ("Web", "x", ["a"], "[1]")
    assert same.updated_at >= c.updated_at
    changed = channels.update(c.id, name="Store", integration="", status="PAUSED", tags=[],
                              metadata="null")
    assert (changed.name, changed.integration, changed.status, changed.tags) == ("Store", "",
                                                                                 "paused", [])
    assert changed.channel_type == "sales_channel" and changed.metadata == "null"
    missing = str(uuid.uuid4())
    assert str(raised(RuntimeError, lambda: channels.update(missing))) == \
        "Failed to update channel: Record not found"


def test_lock_refuses_update_and_delete_but_not_sync(channels):
    c = channels.create("Web", "sales_channel")
    locked = channels.set_lock(c.id, True)
    assert locked.api_locked is True and locked.updated_at >= c.updated_at
    assert str(raised(RuntimeError, lambda: channels.update(c.id, name="x"))) == \
        "Failed to update channel: " + LOCKED
    assert str(raised(RuntimeError, lambda: channels.delete(c.id))) == \
        "Failed to delete channel: " + LOCKED
    assert channels.sync_products(c.id, [ChannelProductSyncItem("A", str(uuid.uuid4()))]) == 1
    assert [x.id for x in channels.list(api_locked=True)] == [c.id]
    assert channels.list(api_locked=False) == []
    channels.set_lock(c.id, locked=False)
    assert channels.update(c.id, name="x").name == "x"
    assert str(raised(RuntimeError, lambda: channels.set_lock(str(uuid.uuid4()), True))) == \
        "Failed to set channel lock: Record not found"
    assert str(raised(RuntimeError, lambda: channels.delete(str(uuid.uuid4())))) == \
        "Failed to delete channel: Record not found"


def test_soft_delete_and_revival(channels):
    c = channels.create("Web", "sales_channel")
    other = channels.create("Pos", "fulfillment_channel", integration="pos")
    assert channels.delete(c.id) is None
    gone = channels.get(c.id)
    assert gone.status == "deleted" and gone.updated_at == c.updated_at
    assert [x.id for x in channels.list()] == [other.id]
    assert channels.list(status="deleted") == []
    channels.update(c.id, status="active")
    assert {x.id for x in channels.list()} == {c.id, other.id}
    assert [x.id for x in channels.list(channel_type="FULFILLMENT_CHANNEL")] == [other.id]
    assert [x.id for x in channels.list(integration="pos")] == [other.id]
    assert channels.list(limit=0) == []
    assert len(channels.list(limit=1, offset=1)) == 1
    assert str(raised(ValueError, lambda: channels.list(channel_type="x"))) == \
        "Invalid channel type: x"


def test_sync_products_upserts_and_deletes(channels):
    c = channels.create("Web", "sales_channel")
    p1, p2 = str(uuid.uuid4()), str(uuid.uuid4())
    assert channels.sync_products(c.id, []) == 0
    assert channels.sync_products(c.id, [ChannelProductSyncItem("S", p1, "INT-1")]) == 1
    first = channels.list_product_mappings(c.id)[0]
    assert channels.sync_products(c.id, [ChannelProductSyncItem("S", p2.upper())]) == 1
    (again,) = channels.list_product_mappings(c.id)
    assert type(again) is ChannelProductMapping
    assert (again.channel_id, again.product_id, again.internal_sku) == (c.id, p2, "")
    assert again.created_at == first.created_at
    assert channels.sync_products(c.id, [ChannelProductSyncItem("T", p1),
                                         ChannelProductSyncItem("T", p2)]) == 2
    assert channels.list_product_mappings(c.id)[1].product_id == p2
    removed = channels.sync_products(c.id, [ChannelProductSyncItem("S", delete=True),
                                            ChannelProductSyncItem("none", delete=True)])
    assert removed == 1
    assert [m.channel_sku for m in channels.list_product_mappings(c.id)] == ["T"]


def test_sync_products_is_all_or_nothing(channels):
    c = channels.create("Web", "sales_channel")
    good = ChannelProductSyncItem("A", str(uuid.uuid4()))
    error = raised(RuntimeError, lambda: channels.sync_products(c.id, [good,
                                                                       ChannelProductSyncItem("B")]))
    assert str(error) == ("Failed to sync channel products: Validation error: "
                          "product_id is required when delete is false")
    bad = ChannelProductSyncItem("B", "p-1")
    assert str(raised(ValueError, lambda: channels.sync_products(c.id, [good, bad]))) == \
        "Invalid product_id UUID"
    missing = str(uuid.uuid4())
    error = raised(RuntimeError, lambda: channels.sync_products(missing, [good]))
    assert str(error) == "Failed to sync channel products: Validation error: " \
        "FOREIGN KEY constraint failed"
    assert channels.list_product_mappings(c.id) == []
    assert channels.list_product_mappings(missing) == []


def test_items_are_copied_when_the_call_starts(channels):
    c = channels.create("Web", "sales_channel")
    first, second = (ChannelProductSyncItem(s, str(uuid.uuid4())) for s in ("A", "B"))
    channels.sync_products(c.id, RewritingSequence(
        [first, second], lambda item: setattr(item, "channel_sku", "Z")))
    assert first.channel_sku == "Z"
    assert [m.channel_sku for m in channels.list_product_mappings(c.id)] == ["A", "B"]


def test_mappings_sort_in_byte_order(channels):
    c = channels.create("Web", "sales_channel")
    p = str(uuid.uuid4())
    channels.sync_products(c.id, [ChannelProductSyncItem(s, p) for s in ("a-1", "B-1", "A-1")])
    assert [m.channel_sku for m in channels.list_product_mappings(c.id)] == ["A-1", "B-1", "a-1"]
