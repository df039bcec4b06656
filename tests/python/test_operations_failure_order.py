"""The failure order shared by the operations classes: argument conversion errors come before
the store lock, the lock before any reading of ids, JSON or enum texts."""

import pytest

import veltrane_embedded
from veltrane_embedded import Commerce, CustomFieldDefinitionInput, FraudSignalInput

hooks = getattr(veltrane_embedded, "_test_hooks", None)
pytestmark = pytest.mark.skipif(hooks is None, reason="needs a test build (VELTRANE_TESTS=ON)")

# (api property, a call refused by argument conversion, a call whose texts are unreadable)
CASES = [
    ("activity_logs", lambda a: a.list(limit=-1), lambda a: a.record("o", "x", "a", "s", "bot")),
    ("topology_snapshots", lambda a: a.capture(-1, 0, 0, 0, 0), lambda a: a.list(health="x")),
    ("fraud", lambda a: a.create_assessment("x", "velocity_spike"),
     lambda a: a.create_assessment("x", [FraudSignalInput("nope", 0.1, "")])),
    ("search_config", lambda a: a.list(is_active=1), lambda a: a.get("x")),
    ("custom_objects", lambda a: a.list_types(limit=2**32),
     lambda a: a.create_type("t", "T", fields=[CustomFieldDefinitionInput("k", "float")])),
    ("analytics", lambda a: a.top_products(limit=2.0), lambda a: a.low_stock_items(float("nan"))),
]


@pytest.mark.parametrize("prop, unconvertible, unreadable", CASES, ids=[c[0] for c in CASES])
def test_conversion_then_lock_then_parsing(prop, unconvertible, unreadable):
    healthy = getattr(Commerce(":memory:"), prop)
    with pytest.raises(ValueError):
        unreadable(healthy)
    store = Commerce(":memory:")
    api = getattr(store, prop)
    hooks.poison_lock(store)
    with pytest.raises((TypeError, OverflowError)):
        unconvertible(api)
    with pytest.raises(RuntimeError) as info:
        unreadable(api)
    assert str(info.value) == "Lock error: poisoned lock: another task failed inside"
