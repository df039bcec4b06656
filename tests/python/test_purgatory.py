"""Purgatory: channel orders held line by line until every line is resolved, then posted."""

import uuid

import pytest

from veltrane_embedded import Commerce, IngestLineItemInput, PurgatoryLineItem, PurgatoryOrder

UNRESOLVED = "Failed to post purgatory order: Validation error: 1 line(s) still unresolved"


@pytest.fixture
def purgatory():
    return Commerce(":memory:").purgatory


def raised(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return info.value


def test_ingest_one_unresolved_line(purgatory):
    order = purgatory.ingest("E1", [IngestLineItemInput("S", "2.50")])
    assert type(order) is PurgatoryOrder
    (line,) = order.items
    assert type(line) is PurgatoryLineItem
    assert (line.quantity, line.product_id, line.is_resolved, line.external_sku) == (
        "2.50", None, False, "S")
    assert line.purgatory_order_id == order.id
    assert (order.unresolved_count, order.is_ready_to_post, order.is_posted) == ("1", False,
                                                                                False)
    assert (order.metadata, order.hold_reason, order.channel_id, order.external_status) == (
        "null", None, None, None)
    assert order.items is not order.items
    assert PurgatoryOrder.unresolved_count.__doc__ == "Count of unresolved lines, as a string."
    assert PurgatoryLineItem.quantity.__doc__ == "Exact decimal string"


def test_ingest_with_products_is_ready(purgatory):
    channel = str(uuid.uuid4())
    product = uuid.uuid4()
    order = purgatory.ingest("E2", (IngestLineItemInput("B", "-1", product.hex),
                                    IngestLineItemInput("A", "3.000", str(product))),
                             channel_id=channel.upper(), external_status="paid",
                             metadata='{"src":"web","n":[1]}')
    assert [x.external_sku for x in order.items] == ["A", "B"]
    assert [x.quantity for x in order.items] == ["3.000", "-1"]
    assert all(x.product_id == str(product) and x.is_resolved for x in order.items)
    assert (order.unresolved_count, order.is_ready_to_post) == ("0", True)
    assert (order.channel_id, order.external_status) == (channel, "paid")
    assert order.metadata == '{"n":[1],"src":"web"}'


@pytest.mark.parametrize("kwargs, items, text", [
    (dict(metadata="{"), [IngestLineItemInput("S", "x")], None),
    ({}, [IngestLineItemInput("S", "x", "p")], "Invalid quantity decimal"),
    ({}, [IngestLineItemInput("S", "1", "p"), IngestLineItemInput("T", "x")],
     "Invalid product_id UUID"),
    (dict(channel_id="c"), [IngestLineItemInput("S", "1", "p")], "Invalid product_id UUID"),
    (dict(channel_id="c"), [IngestLineItemInput("S", "1")], "Invalid channel_id UUID"),
])
def test_ingest_refusals_in_parse_order(purgatory, kwargs, items, text):
    error = raised(ValueError, lambda: purgatory.ingest("E", items, **kwargs))
    if text is None:
        assert str(error).startswith("Invalid metadata JSON: ")
    else:
        assert str(error) == text
    assert purgatory.list() == []


def test_ingest_without_items(purgatory):
    assert str(raised(RuntimeError, lambda: purgatory.ingest("E", []))) == \
        ("Failed to ingest purgatory order: Validation error: "
         "an ingested order requires at least one line")
    assert purgatory.list() == []


def test_map_line_and_post(purgatory):
    order = purgatory.ingest("E1", [IngestLineItemInput("S", "1")])
    line = order.items[0]
    assert str(raised(RuntimeError, lambda: purgatory.post(order.id))) == UNRESOLVED
    same = purgatory.map_line(order.id, line.id)
    assert same.unresolved_count == "1" and same.updated_at >= order.updated_at
    ignored = purgatory.map_line(order.id, line.id, ignore_item=True)
    assert (ignored.items[0].ignore_item, ignored.items[0].is_resolved) == (True, True)
    assert ignored.is_ready_to_post is True
    posted = purgatory.post(order.id.upper())
    assert (posted.is_posted, posted.hold_reason) == (True, None)
    assert str(raised(RuntimeError, lambda: purgatory.post(order.id))) == \
        "Failed to post purgatory order: Conflict: order is already posted"
    product = str(uuid.uuid4())
    after = purgatory.map_line(order.id, line.id, product_id=product, ignore_item=False,
                               non_physical=True)
    assert after.is_posted is True
    assert (after.items[0].product_id, after.items[0].ignore_item,
            after.items[0].non_physical) == (product, False, True)
    kept = purgatory.map_line(order.id, line.id, product_id=None, non_physical=False)
    assert kept.items[0].product_id == product and kept.items[0].is_resolved


def test_map_line_refusals(purgatory):
    order = purgatory.ingest("E1", [IngestLineItemInput("S", "1")])
    other = purgatory.ingest("E2", [IngestLineItemInput("S", "1")])
    foreign_line = other.items[0].id
    assert str(raised(RuntimeError, lambda: purgatory.map_line(order.id, foreign_line,
                                                                ignore_item=True))) == \
        "Failed to map purgatory line: Record not found"
    assert str(raised(RuntimeError, lambda: purgatory.map_line(str(uuid.uuid4()),
                                                                foreign_line))) == \
        "Failed to map purgatory line: Record not found"
    assert purgatory.get(other.id).items[0].ignore_item is False
    line = order.items[0].id
    error = raised(ValueError, lambda: purgatory.map_line("o", "l"))
    assert str(error).startswith("Invalid purgatory_order UUID: ")
    error = raised(ValueError, lambda: purgatory.map_line(order.id, "l", product_id="p"))
    assert str(error).startswith("Invalid purgatory_line_item UUID: ")
    assert str(raised(ValueError, lambda: purgatory.map_line(order.id, line, product_id="p"))) \
        == "Invalid product_id UUID"


def test_get_list_delete(purgatory):
    channel = str(uuid.uuid4())
    first = purgatory.ingest("E1", [IngestLineItemInput("S", "1")], channel_id=channel)
    second = purgatory.ingest("E2", [IngestLineItemInput("S", "1", str(uuid.uuid4()))])
    assert purgatory.get(str(uuid.uuid4())) is None
    assert str(raised(ValueError, lambda: purgatory.get("abc"))).startswith(
        "Invalid purgatory_order UUID: ")
    assert {o.id for o in purgatory.list()} == {first.id, second.id}
    assert [o.id for o in purgatory.list(channel_id=channel)] == [first.id]
    purgatory.post(second.id)
    assert [o.id for o in purgatory.list(is_posted=True)] == [second.id]
    assert purgatory.list(limit=0) == []
    assert str(raised(ValueError, lambda: purgatory.list(channel_id="c"))) == \
        "Invalid channel_id UUID"
    assert purgatory.delete(second.id) is None and purgatory.delete(second.id) is None
    assert purgatory.get(second.id) is None
    assert len(purgatory.get(first.id).items) == 1
