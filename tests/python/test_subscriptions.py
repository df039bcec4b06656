"""Subscriptions: plans, subscribing, the lifecycle, billing cycles and events."""

import sqlite3
import uuid

import pytest

from veltrane_embedded import BillingCycle, Commerce, Subscription, SubscriptionEvent, \
    SubscriptionPlan

ID = str(uuid.uuid4())
SEED_CODES = {"MONTHLY-COFFEE", "WEEKLY-MEALS", "ANNUAL-PRO", "QUARTERLY-WELLNESS"}


@pytest.fixture
def store():
    return Commerce(":memory:")


@pytest.fixture
def subs(store):
    return store.subscriptions


def new_customer(store):
    return store.customers.create(f"{uuid.uuid4()}@example.com", "Sam", "Ple").id


@pytest.fixture
def customer(store):
    return new_customer(store)


def error(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return str(info.value)


def live_plan(subs, code="PRO", **kw):
    return subs.activate_plan(subs.create_plan(code, "Pro", 10, **kw).id)


def test_create_plan_defaults(subs):
    plan = subs.create_plan("PRO", "Pro", 10)
    assert type(plan) is SubscriptionPlan
    assert (plan.code, plan.name, plan.description, plan.billing_interval,
            plan.billing_interval_count, plan.price, plan.currency, plan.setup_fee,
            plan.trial_days, plan.status) == (
        "PRO", "Pro", None, "monthly", 1, 10.0, "USD", 0.0, 0, "draft")
    assert plan.created_at == plan.updated_at
    assert subs.get_plan(plan.id.upper()).code == "PRO"
    assert subs.get_plan(ID) is None


@pytest.mark.parametrize("kw, attr, expected", [
    (dict(billing_interval="Yearly"), "billing_interval", "annual"),
    (dict(billing_interval="annual"), "billing_interval", "annual"),
    (dict(billing_interval="BIWEEKLY"), "billing_interval", "biweekly"),
    (dict(billing_interval_count=3), "billing_interval_count", 1),
    (dict(currency="eur"), "currency", "EUR"),
    (dict(trial_days=-5), "trial_days", -5),
    (dict(setup_fee=2.5), "setup_fee", 2.5),
    (dict(description=""), "description", ""),
])
def test_create_plan_options(subs, kw, attr, expected):
    assert getattr(subs.create_plan("P", "P", 10.0, **kw), attr) == expected


@pytest.mark.parametrize("kw, message", [
    (dict(billing_interval="bi-weekly"), "Invalid billing interval: bi-weekly"),
    (dict(billing_interval=" weekly"), "Invalid billing interval:  weekly"),
    (dict(billing_interval="bimonthly", price=float("nan")), "Invalid billing interval: bimonthly"),
    (dict(billing_interval="custom"), "Invalid billing interval: custom"),
    (dict(price=float("nan"), currency="euro"), "Invalid price: expected a finite decimal value"),
    (dict(price=float("inf")), "Invalid price: expected a finite decimal value"),
    (dict(price=1e30), "Invalid price: expected a finite decimal value"),
    (dict(currency="euro", setup_fee=float("nan")), "Invalid currency code"),
    (dict(currency="E1R"), "Invalid currency code"),
    (dict(currency=""), "Invalid currency code"),
    (dict(setup_fee=float("-inf")), "Invalid setup_fee: expected a finite decimal value"),
])
def test_create_plan_refusals(subs, kw, message):
    kw.setdefault("price", 10.0)
    price = kw.pop("price")
    assert error(ValueError, lambda: subs.create_plan("P", "P", price, **kw)) == message
    assert {p.code for p in subs.list_plans()} == SEED_CODES


def test_create_plan_store_refusals(subs):
    subs.create_plan("PRO", "Pro", 10)
    assert error(RuntimeError, lambda: subs.create_plan("PRO", "Again", 10)) == (
        "Failed to create plan: Database error: Insert error: UNIQUE constraint failed: "
        "subscription_plans.code")
    assert error(RuntimeError, lambda: subs.create_plan("NEG", "Neg", -1.0)) == (
        "Failed to create plan: Invalid input: price - cannot be negative")
    assert subs.list_plans(status="draft")[0].code == "PRO"
    assert len(subs.list_plans(status="draft")) == 1


def test_list_plans_filters(subs):
    draft = subs.create_plan("D", "Draft", 1.0, billing_interval="biweekly")
    archived = subs.archive_plan(subs.create_plan("A", "Archived", 1.0).id)
    assert archived.status == "archived"
    assert subs.activate_plan(archived.id).status == "active"
    subs.archive_plan(archived.id)
    assert [p.id for p in subs.list_plans(status="DRAFT")] == [draft.id]
    assert [p.id for p in subs.list_plans(status="Archived")] == [archived.id]
    assert {p.code for p in subs.list_plans(status="active")} == SEED_CODES
    assert [p.id for p in subs.list_plans(billing_interval="biweekly")] == [draft.id]
    assert [p.code for p in subs.list_plans(billing_interval="annual")] == ["ANNUAL-PRO"]
    assert error(ValueError, lambda: subs.list_plans(status="paused")) == "Invalid plan status"
    assert error(ValueError, lambda: subs.list_plans(status="x", billing_interval="custom")) == \
        "Invalid billing interval: custom"
    assert error(RuntimeError, lambda: subs.activate_plan(ID)) == \
        "Failed to activate plan: Record not found"
    assert error(ValueError, lambda: subs.get_plan("x")) == "Invalid UUID"


def test_seed_plans_can_be_read_and_subscribed_to(subs, customer):
    seeds = {p.code: p for p in subs.list_plans()}
    coffee = seeds["MONTHLY-COFFEE"]
    assert (coffee.price, coffee.trial_days, coffee.status) == (29.99, 14, "active")
    assert subs.get_plan(coffee.id).code == "MONTHLY-COFFEE"
    assert seeds["ANNUAL-PRO"].billing_interval == "annual"
    assert seeds["QUARTERLY-WELLNESS"].setup_fee == 9.99
    sub = subs.subscribe(customer, coffee.id)
    assert (sub.plan_id, sub.status, sub.price) == (coffee.id, "trial", 29.99)


def test_subscribe_with_a_trial_and_without(subs, customer):
    plan = live_plan(subs, trial_days=7)
    sub = subs.subscribe(customer, plan.id)
    assert type(sub) is Subscription
    assert (sub.customer_id, sub.plan_id, sub.status, sub.price, sub.currency) == (
        customer, plan.id, "trial", 10.0, "USD")
    assert sub.trial_ends_at is not None and sub.cancelled_at is None and sub.ends_at is None
    events = subs.get_events(sub.id)
    assert all(type(e) is SubscriptionEvent for e in events)
    assert [e.event_type for e in events] == ["trialstarted", "created"]
    assert subs.get(sub.id).subscription_number == sub.subscription_number
    assert subs.get_by_number(sub.subscription_number).id == sub.id
    assert subs.get_by_number(sub.subscription_number.lower()) is None
    skipped = subs.subscribe(customer, plan.id, skip_trial=True)
    assert skipped.status == "active" and skipped.trial_ends_at is None
    assert [e.event_type for e in subs.get_events(skipped.id)] == ["activated", "created"]
    [cycle] = subs.list_billing_cycles(skipped.id)
    assert type(cycle) is BillingCycle
    assert (cycle.cycle_number, cycle.subscription_id, cycle.status, cycle.currency,
            cycle.payment_id, cycle.invoice_id) == (1, skipped.id, "scheduled", "USD", None, None)
    assert type(cycle.total) is float
    assert subs.get_billing_cycle(cycle.id).id == cycle.id
    assert subs.get_billing_cycle(ID) is None and subs.get(ID) is None
    assert subs.get_events(ID) == []


@pytest.mark.parametrize("price, stored", [(20, "20"), (19.99, "19.98999999999999843680598132")])
def test_subscription_prices_keep_the_binary_value(tmp_path, price, stored):
    path = str(tmp_path / "store.db")
    commerce = Commerce(path)
    subs = commerce.subscriptions
    customer = new_customer(commerce)
    sub = subs.subscribe(customer, live_plan(subs).id, price=price)
    assert sub.price == float(price)
    with sqlite3.connect(path) as db:
        assert db.execute("SELECT price FROM subscriptions WHERE id = ?",
                          (sub.id,)).fetchone()[0] == stored


@pytest.mark.parametrize("call, exc, message", [
    (lambda s, p, c: s.subscribe("bad", "bad"), ValueError, "Invalid customer UUID"),
    (lambda s, p, c: s.subscribe(c, "bad", price=float("nan")), ValueError,
     "Invalid plan UUID"),
    (lambda s, p, c: s.subscribe(c, p, price=float("nan")), ValueError,
     "Invalid price: expected a finite decimal value"),
    (lambda s, p, c: s.subscribe(c, p, price=-1.0), RuntimeError,
     "Failed to create subscription: "),
    (lambda s, p, c: s.subscribe(c, s.create_plan("DRAFT", "D", 1.0).id), RuntimeError,
     "Failed to create subscription: Validation error: Plan is not active"),
    (lambda s, p, c: s.list(customer_id="bad", plan_id="bad"), ValueError, "Invalid customer UUID"),
    (lambda s, p, c: s.list(plan_id="bad"), ValueError, "Invalid plan UUID"),
    (lambda s, p, c: s.list_billing_cycles(subscription_id="bad"), ValueError,
     "Invalid subscription UUID"),
    (lambda s, p, c: s.pause("bad"), ValueError, "Invalid UUID"),
    (lambda s, p, c: s.pause(ID), RuntimeError, "Failed to pause subscription: Record not found"),
    (lambda s, p, c: s.resume(ID), RuntimeError, "Failed to resume subscription: Record not found"),
    (lambda s, p, c: s.cancel("bad"), ValueError, "Invalid UUID"),
    (lambda s, p, c: s.skip_next_cycle("bad"), ValueError, "Invalid UUID"),
    (lambda s, p, c: s.get_events("bad"), ValueError, "Invalid UUID"),
    (lambda s, p, c: s.get_billing_cycle("bad"), ValueError, "Invalid UUID"),
])
def test_subscription_refusals_store_nothing(subs, customer, call, exc, message):
    plan = live_plan(subs)
    assert error(exc, lambda: call(subs, plan.id, customer)).startswith(message)
    assert subs.list(status="active") == [] and subs.list(status="trial") == []


def test_lifecycle(subs, customer):
    sub = subs.subscribe(customer, live_plan(subs).id, skip_trial=True)
    paused = subs.pause(sub.id, reason="holiday")
    assert paused.status == "paused"
    assert subs.get_events(sub.id)[0].description == "Paused: holiday"
    assert error(RuntimeError, lambda: subs.pause(sub.id)) == (
        "Failed to pause subscription: Validation error: Cannot pause subscription in paused "
        "status")
    assert subs.resume(sub.id).status == "active"
    assert error(RuntimeError, lambda: subs.resume(sub.id)) == (
        "Failed to resume subscription: Validation error: Cannot resume subscription in active "
        "status")
    assert subs.skip_next_cycle(sub.id, reason="away").status == "active"
    assert subs.get_events(sub.id)[0].event_type == "skipped"
    at_end = subs.cancel(sub.id, immediate=None, reason="moving")
    assert at_end.status == "cancelled" and at_end.cancelled_at is not None
    other = subs.subscribe(customer, live_plan(subs, "P2").id, skip_trial=True)
    now = subs.cancel(other.id, immediate=True)
    assert now.status == "expired" and now.ends_at is not None
    refused = error(RuntimeError, lambda: subs.cancel(other.id))
    assert refused.startswith("Failed to cancel subscription: Validation error: ")


def test_skipping_refuses_a_subscription_in_its_trial(subs, customer):
    sub = subs.subscribe(customer, live_plan(subs, trial_days=3).id)
    assert error(RuntimeError, lambda: subs.skip_next_cycle(sub.id)).startswith(
        "Failed to skip billing cycle: Validation error: ")
    assert subs.get(sub.id).status == "trial"


def test_past_due_reads_pastdue_and_cannot_be_paused(tmp_path):
    path = str(tmp_path / "store.db")
    commerce = Commerce(path)
    subs = commerce.subscriptions
    customer = new_customer(commerce)
    sub = subs.subscribe(customer, live_plan(subs).id, skip_trial=True)
    with sqlite3.connect(path) as db:
        db.execute("UPDATE subscriptions SET status = 'past_due' WHERE id = ?", (sub.id,))
    assert subs.get(sub.id).status == "pastdue"
    assert error(RuntimeError, lambda: subs.pause(sub.id)) == (
        "Failed to pause subscription: Validation error: Cannot pause subscription in past_due "
        "status")
    assert [s.id for s in subs.list(status="PastDue")] == [sub.id]


def test_lenient_status_filters(subs, customer):
    plan = live_plan(subs, trial_days=3)
    active = subs.subscribe(customer, plan.id, skip_trial=True)
    trial = subs.subscribe(customer, plan.id)
    cancelled = subs.subscribe(customer, plan.id, skip_trial=True)
    subs.cancel(cancelled.id)
    assert [s.id for s in subs.list(status="canceled")] == [cancelled.id]
    assert [s.id for s in subs.list(status="trialing")] == [trial.id]
    assert [s.id for s in subs.list(status="paused ")] == [active.id]
    assert subs.list(status="pending") == []
    assert [s.id for s in subs.list(customer_id=customer, plan_id=plan.id, limit=1)] == [
        cancelled.id]
    assert subs.list(limit=0) == []
    assert len(subs.list_billing_cycles(status="pending")) == 3
    assert len(subs.list_billing_cycles(status="nonsense")) == 3
    assert subs.list_billing_cycles(status="paid") == []
