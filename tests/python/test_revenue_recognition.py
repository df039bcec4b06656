"""RevenueRecognition: contracts, obligations, schedules, recognition and their events."""

import json

import pytest

from frame_checks import hooks, needs_hooks, store
from veltrane_embedded import (PerformanceObligation, PerformanceObligationInput, RevenueContract,
                               RevenueSchedule)
MISSING = "00000000-0000-4000-8000-000000000001"
CUSTOMER = "11111111-2222-4333-8444-555555555555"


@pytest.fixture
def revenue(store):
    return store.revenue_recognition


def published(store):
    return [{k: v for k, v in json.loads(text).items() if k != "timestamp"}
            for text in hooks.published_events(store)]


def ratable(amount="300.00", start="2024-01-01", end="2024-03-31", **kw):
    return PerformanceObligationInput("Support", amount, "ratable_over_time",
                                      recognition_start=start, recognition_end=end, **kw)


def point(amount="100.00", **kw):
    return PerformanceObligationInput("Licence", amount, "point_in_time", **kw)


def by_description(obligations):
    # Obligations made together share their creation time and follow their ids.
    found = {o.description: o for o in obligations}
    return found["Licence"], found["Support"]


def contract(revenue, obligations=None, price="400.00", **kw):
    return revenue.create_contract(CUSTOMER, price, "2024-01-01",
                                   obligations or [point(), ratable()], **kw)


def test_contracts_and_their_derived_amounts(revenue):
    assert revenue.is_supported() is True
    c = contract(revenue, currency="eur", contract_number="RC-50%")
    assert type(c) is RevenueContract and type(c.obligations[0]) is PerformanceObligation
    assert (c.contract_number, c.customer_id, c.currency, c.status, c.effective_date,
            c.transaction_price, c.total_recognized, c.deferred_balance, c.order_id) == (
        "RC-50%", CUSTOMER, "EUR", "draft", "2024-01-01", "400.00", "0", "400.00", None)
    licence, support = by_description(c.obligations)
    assert (licence.recognition_method, licence.recognition_start, licence.recognition_end,
            licence.deferred_amount, licence.standalone_selling_price) == (
        "point_in_time", None, None, "100.00", None)
    assert (support.recognition_method, support.recognition_start, support.recognition_end) == (
        "ratable_over_time", "2024-01-01", "2024-03-31")
    assert c.obligations[0] is not c.obligations[0]
    other = contract(revenue, [point("50", recognition_start="not a date")], price="50")
    assert other.currency == "USD" and other.obligations[0].recognition_start is None
    assert revenue.get_contract(c.id).id == c.id and revenue.get_contract(MISSING) is None
    assert [x.id for x in revenue.list_contracts()] == [other.id, c.id]
    assert [x.id for x in revenue.list_contracts(search="50%")] == [c.id]
    assert [x.id for x in revenue.list_contracts(status="DRAFT", limit=1, offset=1)] == [c.id]
    assert revenue.list_contracts(effective_from="2024-01-02") == []
    assert revenue.list_contracts(limit=0) == []
    assert [o.id for o in revenue.list_obligations(c.id)] == [o.id for o in c.obligations]
    assert revenue.list_obligations(MISSING) == []


@pytest.mark.parametrize("call, error, text", [
    (lambda r: r.create_contract("x", "1", "x", [point()], currency="US"), ValueError,
     "Invalid customer UUID"),
    (lambda r: r.create_contract(CUSTOMER, "1", "x", [point()], currency="US", order_id="x"),
     ValueError, "Invalid currency code"),
    (lambda r: r.create_contract(CUSTOMER, "x", "x", [point(standalone_selling_price="1x")]),
     ValueError, "Invalid standalone_selling_price decimal"),
    (lambda r: r.create_contract(CUSTOMER, "x", "x", [point("1x")]), ValueError,
     "Invalid allocated_amount decimal"),
    (lambda r: r.create_contract(
        CUSTOMER, "1", "x", [PerformanceObligationInput("L", "1", "Point_In_Time")]),
     ValueError,
     "Invalid recognition method (expected point_in_time, ratable_over_time, or milestone)"),
    (lambda r: r.create_contract(CUSTOMER, "1", "x", [ratable(start=None, end=None)]),
     ValueError, "ratable_over_time requires recognition_start"),
    (lambda r: r.create_contract(CUSTOMER, "1", "x", [ratable(start="x", end=None)]),
     ValueError, "ratable_over_time requires recognition_end"),
    (lambda r: r.create_contract(CUSTOMER, "1", "x", [ratable(start="2024-1-1", end="x")]),
     ValueError, "Invalid recognition_start date (expected YYYY-MM-DD)"),
    (lambda r: r.create_contract(CUSTOMER, "1", "x", [ratable(end="2024-02-30")]),
     ValueError, "Invalid recognition_end date (expected YYYY-MM-DD)"),
    (lambda r: r.create_contract(CUSTOMER, "x", "x", [point()], invoice_id="x"), ValueError,
     "Invalid invoice_id UUID"),
    (lambda r: r.create_contract(CUSTOMER, "1x", "x", [point()]), ValueError,
     "Invalid transaction_price decimal"),
    (lambda r: r.create_contract(CUSTOMER, "1", "2024-13-01", [point()]), ValueError,
     "Invalid effective_date date (expected YYYY-MM-DD)"),
    (lambda r: r.create_contract(CUSTOMER, "1", "2024-01-01", "abc"), TypeError,
     "Can't extract `str` to `Vec`"),
    (lambda r: r.create_contract(CUSTOMER, "1", "2024-01-01", [("L", "1")]), TypeError, None),
    (lambda r: r.create_contract(CUSTOMER, "100", "2024-01-01", []), RuntimeError,
     "Failed to create revenue contract: Invalid input: obligations - cannot be empty"),
    (lambda r: r.create_contract(CUSTOMER, "100", "2024-01-01", [point("99")]), RuntimeError,
     "Failed to create revenue contract: Invalid input: obligations - allocated amounts must "
     "sum exactly to transaction_price"),
    (lambda r: r.list_contracts(customer_id="x"), ValueError, "Invalid customer_id UUID"),
    (lambda r: r.list_contracts(status="canceled"), ValueError,
     "Invalid revenue contract status"),
    (lambda r: r.list_contracts(effective_to="2024-02-30"), ValueError,
     "Invalid effective_to date (expected YYYY-MM-DD)"),
    (lambda r: r.list_contracts(limit=-1), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda r: r.get_contract("x"), ValueError, "Invalid UUID"),
    (lambda r: r.update_contract("x", status="bad"), ValueError, "Invalid UUID"),
    (lambda r: r.update_contract(MISSING, status="done", order_id="x"), ValueError,
     "Invalid revenue contract status"),
    (lambda r: r.update_contract(MISSING, order_id="x"), ValueError, "Invalid order_id UUID"),
    (lambda r: r.update_contract(MISSING, effective_date="x"), ValueError,
     "Invalid effective_date date (expected YYYY-MM-DD)"),
    (lambda r: r.recognize("x", "x"), ValueError, "Invalid UUID"),
    (lambda r: r.recognize(MISSING, "31-01-2024"), ValueError,
     "Invalid through date (expected YYYY-MM-DD)"),
    (lambda r: r.generate_schedule(MISSING), RuntimeError,
     "Failed to generate schedule: Record not found"),
    (lambda r: r.list_obligations("x"), ValueError, "Invalid UUID"),
])
def test_refusals(revenue, call, error, text):
    with pytest.raises(error) as raised:
        call(revenue)
    if text is not None:
        assert str(raised.value) == text
    assert revenue.list_contracts() == []


@needs_hooks
def test_status_transitions(store, revenue):
    c = contract(revenue)
    with pytest.raises(RuntimeError) as raised:
        revenue.update_contract(c.id, status="completed")
    assert str(raised.value) == ("Failed to update revenue contract: Conflict: revenue contract "
                                 "cannot transition from draft to completed")
    assert revenue.update_contract(c.id, status="Active").status == "active"
    done = revenue.update_contract(c.id, status="Completed", order_id=MISSING)
    assert (done.status, done.order_id) == ("completed", MISSING)
    assert revenue.update_contract(c.id, status="completed").status == "completed"
    assert [e["type"] for e in published(store)] == ["revenue_contract_completed"]


@needs_hooks
def test_recognition_announces_revenue_then_the_completed_contract(store, revenue):
    c = contract(revenue)
    revenue.update_contract(c.id, status="active")
    licence, support = by_description(c.obligations)
    assert revenue.get_schedule(support.id) is None
    with pytest.raises(RuntimeError) as raised:
        revenue.recognize(support.id, "2024-01-31")
    assert str(raised.value) == ("Failed to recognize revenue: Conflict: no revenue schedule has "
                                 "been generated for this obligation")
    schedule = revenue.generate_schedule(support.id)
    assert type(schedule) is RevenueSchedule
    assert ([(e.period, e.period_start, e.amount, e.status) for e in schedule.entries] == [
        (1, "2024-01-01", "100.00", "deferred"), (2, "2024-02-01", "100.00", "deferred"),
        (3, "2024-03-01", "100.00", "deferred")])
    assert (schedule.method, schedule.recognition_start, schedule.total_amount,
            schedule.recognized_total, schedule.deferred_total) == (
        "ratable_over_time", "2024-01-01", "300.00", "0", "300.00")
    revenue.generate_schedule(licence.id)
    assert revenue.recognize(support.id, "2023-12-31").recognized_total == "0"
    assert revenue.recognize(support.id, "2024-02-15").recognized_total == "200.00"
    assert revenue.recognize(support.id, "2024-02-15").recognized_total == "200.00"
    with pytest.raises(RuntimeError) as raised:
        revenue.generate_schedule(support.id)
    assert str(raised.value) == ("Failed to generate schedule: Conflict: cannot regenerate a "
                                 "schedule with recognized revenue entries")
    revenue.recognize(licence.id, "2024-01-01")
    last = revenue.recognize(support.id, "2024-03-31")
    assert (last.recognized_total, last.deferred_total) == ("300.00", "0")
    assert revenue.get_contract(c.id).status == "completed"
    assert published(store) == [
        dict(type="revenue_recognized", obligation_id=support.id, amount="200.00",
             total_recognized="200.00"),
        dict(type="revenue_recognized", obligation_id=licence.id, amount="100.00",
             total_recognized="100.00"),
        dict(type="revenue_recognized", obligation_id=support.id, amount="100.00",
             total_recognized="300.00"),
        dict(type="revenue_contract_completed", contract_id=c.id,
             contract_number=c.contract_number, transaction_price="400.00", currency="USD"),
    ]


@needs_hooks
def test_recognition_in_a_draft_contract_announces_only_the_revenue(store, revenue):
    c = contract(revenue, [point("100")], price="100")
    revenue.generate_schedule(c.obligations[0].id)
    revenue.recognize(c.obligations[0].id, "2024-12-31")
    assert revenue.get_contract(c.id).status == "draft"
    assert [e["type"] for e in published(store)] == ["revenue_recognized"]


@needs_hooks
def test_a_contract_completed_early_is_announced_once_by_the_update(store, revenue):
    c = contract(revenue, [ratable()], price="300.00")
    obligation = c.obligations[0].id
    revenue.generate_schedule(obligation)
    revenue.update_contract(c.id, status="active")
    revenue.update_contract(c.id, status="completed")
    revenue.recognize(obligation, "2024-02-01")
    revenue.recognize(obligation, "2024-03-01")
    assert [e["type"] for e in published(store)] == [
        "revenue_contract_completed", "revenue_recognized", "revenue_recognized"]
