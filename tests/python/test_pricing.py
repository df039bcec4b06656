"""PriceLevels and PriceSchedules: B2B pricing tiers, time-windowed prices and their resolution."""

import uuid
from datetime import datetime, timedelta, timezone

import pytest

from frame_checks import raised, store
from veltrane_embedded import (PriceLevel, PriceLevelEntry, PriceSchedule,
                               PriceScheduleEntry)


def test_level_defaults_and_docs(store):
    level = store.price_levels.create("Gold", "GOLD")
    assert type(level) is PriceLevel
    assert (level.adjustment_type, level.adjustment_value, level.currency) == ("none", "0", "USD")
    assert (level.description, level.is_active) == (None, True)
    assert PriceLevel.adjustment_type.__doc__ == "none, percentage_discount, percentage_markup"
    assert PriceLevel.adjustment_value.__doc__ == "Percentage as exact decimal string"
    assert PriceLevelEntry.price.__doc__ == "Exact decimal string"
    assert PriceSchedule.starts_at.__doc__ == "RFC 3339 timestamp"


def test_level_create_reads_its_texts(store):
    level = store.price_levels.create("Silver", "S", "tier", "PERCENTAGE_DISCOUNT", "-12.50", "eur")
    assert (level.adjustment_type, level.adjustment_value, level.currency) == (
        "percentage_discount", "-12.50", "EUR")


@pytest.mark.parametrize("kwargs, text", [
    (dict(adjustment_type="x", adjustment_value="y"), "Invalid price adjustment type"),
    (dict(adjustment_type=" none"), "Invalid price adjustment type"),
    (dict(adjustment_value="ten", currency="EU"), "Invalid adjustment_value decimal"),
    (dict(currency="EURO"), "Invalid currency code"),
    (dict(currency="E1R"), "Invalid currency code"),
])
def test_level_create_refusals(store, kwargs, text):
    assert str(raised(ValueError, lambda: store.price_levels.create("L", "C", **kwargs))) == text
    assert store.price_levels.list() == []


def test_level_update_get_list_delete(store):
    levels = store.price_levels
    level = levels.create("Gold", "GOLD", adjustment_value="5")
    same = levels.update(level.id)
    assert (same.adjustment_value, same.name) == ("5", "Gold")
    changed = levels.update(level.id, name="Au", description="d", adjustment_type="percentage_markup",
                            adjustment_value="7.5", is_active=False)
    assert (changed.name, changed.description, changed.adjustment_type,
            changed.adjustment_value, changed.is_active) == ("Au", "d", "percentage_markup", "7.5",
                                                             False)
    levels.create("Bronze", "BRONZE")
    assert [x.name for x in levels.list()] == ["Au", "Bronze"]
    assert [x.name for x in levels.list(is_active=True)] == ["Bronze"]
    assert str(raised(ValueError, lambda: levels.get("x"))) == "Invalid price level UUID"
    assert str(raised(ValueError, lambda: levels.update("x", adjustment_type="y"))) == \
        "Invalid price level UUID"
    assert levels.get(str(uuid.uuid4())) is None
    assert str(raised(RuntimeError, lambda: levels.update(str(uuid.uuid4())))) == \
        "Failed to update price level: Record not found"
    error = raised(RuntimeError, lambda: levels.create("Again", "GOLD"))
    assert str(error).startswith("Failed to create price level: Conflict: UNIQUE constraint failed")
    assert levels.delete(level.id) is None and levels.get(level.id) is None


def test_level_entries(store):
    levels = store.price_levels
    level = levels.create("Gold", "GOLD")
    p1, p2 = sorted(str(uuid.uuid4()) for _ in range(2))
    entry = levels.set_entry(level.id, p2, "12.50")
    assert type(entry) is PriceLevelEntry
    assert (entry.price_level_id, entry.product_id, entry.price) == (level.id, p2, "12.50")
    assert levels.set_entry(level.id, p2.upper(), "-3").created_at == entry.created_at
    levels.set_entry(level.id, p1, "1")
    assert [(e.product_id, e.price) for e in levels.list_entries(level.id)] == [(p1, "1"),
                                                                               (p2, "-3")]
    assert levels.delete_entry(level.id, p1) is None
    assert [e.product_id for e in levels.list_entries(level.id)] == [p2]
    assert str(raised(ValueError, lambda: levels.set_entry(level.id, "p", "x"))) == \
        "Invalid product UUID"
    assert str(raised(ValueError, lambda: levels.set_entry(level.id, p1, "1.2.3"))) == \
        "Invalid price decimal"
    error = raised(RuntimeError, lambda: levels.set_entry(str(uuid.uuid4()), p1, "1"))
    assert str(error).startswith("Failed to set price level entry: ")


def test_schedule_create_and_update(store):
    schedules = store.price_schedules
    s = schedules.create("Summer")
    assert type(s) is PriceSchedule
    assert (s.code, s.currency, s.starts_at, s.ends_at, s.priority, s.is_active) == (
        None, "USD", None, None, 0, True)
    t = schedules.create("Peak", "PK", "eur", "2024-06-01T02:00:00+02:00",
                         "2024-06-30T23:59:59.5Z", -1)
    assert (t.code, t.currency, t.priority) == ("PK", "EUR", -1)
    assert (t.starts_at, t.ends_at) == ("2024-06-01T00:00:00+00:00", "2024-06-30T23:59:59.500+00:00")
    kept = schedules.update(t.id, starts_at=None, priority=None)
    assert (kept.starts_at, kept.priority) == (t.starts_at, -1)
    moved = schedules.update(t.id, name="P", code="C", ends_at="2025-01-01T00:00:00Z",
                             is_active=False, priority=5)
    assert (moved.name, moved.code, moved.ends_at, moved.is_active, moved.priority) == (
        "P", "C", "2025-01-01T00:00:00+00:00", False, 5)
    assert [x.id for x in schedules.list()] == [t.id, s.id]
    assert [x.id for x in schedules.list(is_active=True)] == [s.id]
    assert schedules.get(str(uuid.uuid4())) is None
    assert schedules.delete(t.id) is None and schedules.get(t.id) is None


@pytest.mark.parametrize("call, text", [
    (lambda s: s.create("S", starts_at="2024-06-01"), "Invalid starts_at RFC 3339 timestamp"),
    (lambda s: s.create("S", ends_at="soon"), "Invalid ends_at RFC 3339 timestamp"),
    (lambda s: s.create("S", currency="EU", starts_at="x"), "Invalid currency code"),
    (lambda s: s.get("x"), "Invalid price schedule UUID"),
    (lambda s: s.update("x", starts_at="y"), "Invalid price schedule UUID"),
    (lambda s: s.update(str(uuid.uuid4()), starts_at="y", ends_at="z"),
     "Invalid starts_at RFC 3339 timestamp"),
    (lambda s: s.set_entry(str(uuid.uuid4()), "p", "x"), "Invalid product UUID"),
    (lambda s: s.resolve_price("p", at="x"), "Invalid product UUID"),
    (lambda s: s.resolve_price(str(uuid.uuid4()), at="2024-01-01 00:00:00"),
     "Invalid at RFC 3339 timestamp"),
])
def test_schedule_refusals(store, call, text):
    assert str(raised(ValueError, lambda: call(store.price_schedules))) == text
    assert store.price_schedules.list() == []


def test_resolve_price(store):
    schedules = store.price_schedules
    product, other = str(uuid.uuid4()), str(uuid.uuid4())
    now = datetime.now(timezone.utc)
    always = schedules.create("Always")
    schedules.set_entry(always.id, product, "12.50")
    assert schedules.resolve_price(product) == "12.50"
    assert schedules.resolve_price(product, None) == "12.50"
    assert schedules.resolve_price(other) is None
    window = schedules.create("June", starts_at="2024-06-01T00:00:00Z",
                              ends_at="2024-06-30T00:00:00Z", priority=10)
    entry = schedules.set_entry(window.id, product.upper(), "9.990")
    assert type(entry) is PriceScheduleEntry and entry.price_schedule_id == window.id
    assert schedules.resolve_price(product, "2024-06-01T02:00:00+02:00") == "9.990"
    assert schedules.resolve_price(product, "2024-06-30T00:00:00Z") == "9.990"
    assert schedules.resolve_price(product, "2024-06-30T00:00:00.000000001Z") == "12.50"
    future = schedules.create("Later", starts_at=(now + timedelta(days=1)).isoformat(),
                              priority=99)
    schedules.set_entry(future.id, product, "1")
    assert schedules.resolve_price(product) == "12.50"
    schedules.update(window.id, is_active=False)
    assert schedules.resolve_price(product, "2024-06-15T00:00:00Z") == "12.50"
    assert [e.price for e in schedules.list_entries(window.id)] == ["9.990"]
    schedules.delete_entry(always.id, product)
    assert schedules.resolve_price(product) is None
