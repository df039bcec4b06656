"""Returns: customer returns against an order's lines, approval, rejection and their events."""

import json
import uuid

import pytest

import veltrane_embedded
from veltrane_embedded import Commerce, CreateOrderItemInput, CreateReturnItemInput, Return

hooks = getattr(veltrane_embedded, "_test_hooks", None)
needs_hooks = pytest.mark.skipif(hooks is None, reason="test hooks are not built in")

NIL = str(uuid.UUID(int=0))


@pytest.fixture
def store():
    return Commerce(":memory:")


def new_order(store, *quantities):
    customer = store.customers.create(f"{uuid.uuid4().hex[:8]}@example.com", "Ret", "Urner").id
    lines = [CreateOrderItemInput(f"W-{i}", "Widget", q, 10.0)
             for i, q in enumerate(quantities or (3,))]
    return store.orders.create(customer, lines)


def return_events(store):
    events = [json.loads(text) for text in hooks.published_events(store)]
    return [e for e in events if e["type"].startswith("return_")]


@needs_hooks
def test_create_approve_and_their_events(store):
    order = new_order(store, 3)
    line = order.items[0].id
    made = store.returns.create(order.id, "Defective", [CreateReturnItemInput(line, 2)],
                                reason_details="cracked", idempotency_key="rk-1")
    assert isinstance(made, Return)
    assert (made.order_id, made.status, made.reason, made.idempotency_key, made.version) == (
        order.id, "requested", "defective", "rk-1", 1)
    assert repr(made) == f"Return(id='{made.id}', status='requested', reason='defective')"
    assert str(made) == repr(made)
    replayed = store.returns.create(order.id, "defective", [CreateReturnItemInput(line, 2)],
                                    idempotency_key="rk-1")
    assert replayed.id == made.id and store.returns.count() == 1
    approved = store.returns.approve(made.id.upper())
    assert (approved.status, approved.version) == ("approved", 2)
    assert store.returns.get(made.id).status == "approved"
    events = return_events(store)
    assert [e["type"] for e in events] == ["return_requested", "return_requested",
                                           "return_status_changed", "return_approved"]
    requested = events[0]
    assert requested == events[1]
    assert (requested["return_id"], requested["order_id"], requested["reason"],
            requested["item_count"]) == (made.id, order.id, "defective", 1)
    assert requested["customer_id"] == order.customer_id
    changed, decided = events[2], events[3]
    assert (changed["from_status"], changed["to_status"]) == ("requested", "approved")
    assert (decided["return_id"], decided["order_id"]) == (made.id, order.id)
    assert changed["timestamp"] == decided["timestamp"]
    for call, prefix in ((lambda: store.returns.approve(made.id), "approve"),
                         (lambda: store.returns.reject(made.id, "late"), "reject")):
        with pytest.raises(RuntimeError) as raised:
            call()
        assert str(raised.value) == (
            f"Failed to {prefix} return: Return cannot be approved in status: approved")
    assert len(return_events(store)) == 4


@needs_hooks
def test_reject_keeps_the_reason_text_whole(store):
    order = new_order(store, 2)
    made = store.returns.create(order.id, "wrong_item", [CreateReturnItemInput(order.items[0].id,
                                                                               1)])
    rejected = store.returns.reject(made.id, "  not ours  ")
    assert (rejected.status, rejected.version) == ("rejected", 2)
    changed, decided = return_events(store)[1:]
    assert (changed["type"], changed["to_status"]) == ("return_status_changed", "rejected")
    assert (decided["type"], decided["reason"]) == ("return_rejected", "  not ours  ")
    with pytest.raises(RuntimeError) as raised:
        store.returns.approve(made.id)
    assert str(raised.value) == (
        "Failed to approve return: Return cannot be approved in status: rejected")
    # A rejected return gives its quantity back to the line.
    assert store.returns.create(order.id, "other", [
        CreateReturnItemInput(order.items[0].id, 2)]).status == "requested"


@pytest.mark.parametrize("text, reason", [
    ("Defective", "defective"),
    ("NOT_AS_DESCRIBED", "not_as_described"),
    ("Changed_Mind", "changed_mind"),
    (" defective", "other"),
    ("other", "other"),
    ("", "other"),
    ("broken", "other"),
])
def test_reason_is_read_leniently(store, text, reason):
    order = new_order(store, 1)
    made = store.returns.create(order.id, text, [CreateReturnItemInput(order.items[0].id, 1)])
    assert made.reason == reason


UNKNOWN = "5b0c8e7e-3f0a-4d2b-9c1e-7a6f4d2e1b90"  # fixed so parallel workers collect the same test ids


@pytest.mark.parametrize("arguments, error, text", [
    (lambda o, line: ("order-1", "other", [CreateReturnItemInput(line, 1)]), ValueError,
     "Invalid order UUID"),
    # The order is read before the items.
    (lambda o, line: ("order-1", "other", [CreateReturnItemInput("line-1", 1)]), ValueError,
     "Invalid order UUID"),
    (lambda o, line: (o.id, "other", [CreateReturnItemInput("line-1", 1)]), ValueError,
     "Invalid order_item_id UUID"),
    (lambda o, line: (o.id, "other", "items"), TypeError, "Can't extract `str` to `Vec`"),
    (lambda o, line: (o.id, "other", [line]), TypeError,
     "'str' object is not an instance of 'CreateReturnItemInput'"),
    (lambda o, line: (NIL, "other", []), RuntimeError,
     "Failed to create return: Invalid input: order_id - cannot be nil"),
    (lambda o, line: (o.id, "other", []), RuntimeError,
     "Failed to create return: Invalid input: items - cannot be empty"),
    (lambda o, line: (o.id, "other", [CreateReturnItemInput(NIL, 1)]), RuntimeError,
     "Failed to create return: Invalid input: order_item_id - cannot be nil"),
    (lambda o, line: (o.id, "other", [CreateReturnItemInput(line, 1),
                                      CreateReturnItemInput(line, 0)]), RuntimeError,
     "Failed to create return: Invalid input: quantity - must be positive"),
    (lambda o, line: (UNKNOWN, "other", [CreateReturnItemInput(line, 1)]), RuntimeError,
     f"Failed to create return: Order not found: {UNKNOWN}"),
    (lambda o, line: (o.id, "other", [CreateReturnItemInput(line, 4)]), RuntimeError,
     "Failed to create return: Validation error: Cannot return 4 of order item {line}: only 3 "
     "remain returnable (3 ordered, 0 already returned)"),
])
def test_create_refusals_store_and_announce_nothing(store, arguments, error, text):
    order = new_order(store, 3)
    with pytest.raises(error) as raised:
        store.returns.create(*arguments(order, order.items[0].id))
    assert str(raised.value) == text.format(line=order.items[0].id)
    assert store.returns.count() == 0
    if hooks is not None:
        assert return_events(store) == []


@pytest.mark.parametrize("call", [
    lambda r: r.approve("nope"),
    lambda r: r.reject("nope", "x"),
    lambda r: r.get("nope"),
])
def test_ids_that_do_not_read(store, call):
    with pytest.raises(ValueError) as raised:
        call(store.returns)
    assert str(raised.value) == "Invalid UUID"


def test_unknown_return(store):
    assert store.returns.get(UNKNOWN) is None
    for verb in ("approve", "reject"):
        arguments = (UNKNOWN,) if verb == "approve" else (UNKNOWN, "x")
        with pytest.raises(RuntimeError) as raised:
            getattr(store.returns, verb)(*arguments)
        assert str(raised.value) == f"Failed to {verb} return: Return not found: {UNKNOWN}"


def test_list_gives_the_500_newest_and_count_gives_all(store):
    order = new_order(store, 600)
    line = order.items[0].id
    made = [store.returns.create(order.id, "other", [CreateReturnItemInput(line, 1)]).id
            for _ in range(600)]
    listed = store.returns.list()
    assert len(listed) == 500 and all(isinstance(r, Return) for r in listed)
    assert [r.id for r in listed] == made[:-501:-1]
    assert store.returns.count() == 600
