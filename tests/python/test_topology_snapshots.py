"""The TopologySnapshots API: caller-supplied figures, derived grades and the argument checks."""

import sqlite3
import uuid

import pytest

from veltrane_embedded import Commerce, TopologySnapshots

U64_MAX = 2**64 - 1


@pytest.fixture
def topology():
    return Commerce(":memory:").topology_snapshots


def raised(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return str(info.value)


def test_signatures_and_class_doc():
    assert TopologySnapshots.__doc__ == (
        "Operational topology snapshot operations. Counts cross as integers,\nsignals as a JSON "
        "string, enums as snake_case strings.")
    assert TopologySnapshots.capture.__text_signature__ == (
        "($self, channels_total, channels_active, warehouses_total, products_total, "
        "open_orders, signals=None)")
    assert TopologySnapshots.list.__doc__ == (
        "List snapshots, newest first, with optional health filtering.")


def test_capture_grades_and_figures(topology):
    empty = topology.capture(0, 0, 0, 0, 0)
    assert (empty.health, empty.signals) == ("unknown", "null")
    # more active channels than channels is not this class's business
    odd = topology.capture(1, 3, 1, 1, 0, '{"z": [1, 2], "a": "x"}')
    assert (odd.channels_total, odd.channels_active, odd.health) == (1, 3, "healthy")
    assert odd.signals == '{"a":"x","z":[1,2]}'
    big = topology.capture(U64_MAX, 2**63, 0, 1, U64_MAX, "7")
    assert (big.channels_total, big.channels_active, big.open_orders) == (U64_MAX, 2**63, U64_MAX)
    assert big.signals == "7"
    assert topology.get(big.id).open_orders == U64_MAX
    assert topology.latest().id == big.id
    assert topology.is_supported() is True


def test_list_get_delete(topology):
    assert topology.latest() is None
    critical = topology.capture(2, 0, 1, 1, 0)
    degraded = topology.capture(2, 1, 0, 1, 0)
    assert critical.health == "critical" and degraded.health == "degraded"
    assert [s.id for s in topology.list(health="DEGRADED")] == [degraded.id]
    assert [s.id for s in topology.list()] == [degraded.id, critical.id]
    assert len(topology.list(limit=1, offset=1)) == 1
    assert topology.delete(critical.id) is None
    assert topology.get(critical.id) is None
    assert topology.delete(str(uuid.uuid4())) is None


@pytest.mark.parametrize(
    "call, exc_type, text",
    [
        (lambda t: t.capture(-1, 0, 0, 0, 0), OverflowError, ""),
        (lambda t: t.capture(0, 0, 0, 0, 2**64), OverflowError, ""),
        (lambda t: t.capture(1.5, 0, 0, 0, 0), TypeError, ""),
        (lambda t: t.capture(0, 0, 0, 0, 0, {"a": 1}), TypeError, ""),
        (lambda t: t.capture(0, 0, 0, 0, 0, '{"a": 1'), ValueError, "Invalid signals JSON: "),
        (lambda t: t.get("abc"), ValueError, "Invalid topology_snapshot UUID: "),
        (lambda t: t.delete("abc"), ValueError, "Invalid topology_snapshot UUID: "),
        (lambda t: t.list(health="fine"), ValueError, "Invalid health grade: fine"),
        (lambda t: t.list(health=""), ValueError, "Invalid health grade: "),
        (lambda t: t.list(limit=-1), OverflowError,
         "out of range integral type conversion attempted"),
    ],
)
def test_argument_errors(topology, call, exc_type, text):
    assert raised(exc_type, lambda: call(topology)).startswith(text)
    assert topology.list() == []


def test_storage_failure_carries_the_method_prefix(tmp_path):
    path = str(tmp_path / "store.db")
    topology = Commerce(path).topology_snapshots
    with sqlite3.connect(path) as db:
        db.execute("DROP TABLE topology_snapshots")
    assert raised(RuntimeError, lambda: topology.capture(1, 1, 1, 1, 1)).startswith(
        "Failed to capture topology snapshot: Database error: ")
    assert raised(ValueError, lambda: topology.list(health="fine")) == "Invalid health grade: fine"
    assert raised(RuntimeError, lambda: topology.latest()).startswith(
        "Failed to get latest topology snapshot: ")
