"""The benchmarks' floor connection pays what the engine pays: every setting the engine gives
its connections, read back on both, is the same."""

import importlib.util
import os
import re

from frame_checks import hooks, needs_hooks
from veltrane_embedded import Commerce

BENCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "bench")
SETTINGS = os.path.join(BENCH, os.pardir, "src", "db", "connection_settings.sql")


def load_harness():
    spec = importlib.util.spec_from_file_location("harness", os.path.join(BENCH, "harness.py"))
    harness = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(harness)
    return harness


def pragma_names():
    with open(SETTINGS, encoding="utf-8") as text:
        return re.findall(r"^\s*PRAGMA\s+(\w+)\s*=", text.read(), re.MULTILINE | re.IGNORECASE)


@needs_hooks
def test_the_floor_connection_carries_every_engine_setting(tmp_path):
    path = str(tmp_path / "store.db")
    names = pragma_names()
    assert "busy_timeout" in names and "mmap_size" in names
    store = Commerce(path)
    engine = dict(zip(names, hooks.connection_pragmas(store, names)))
    floor = load_harness().floor_connection(path)
    try:
        assert {n: str(floor.execute(f"PRAGMA {n}").fetchone()[0]) for n in names} == engine
    finally:
        floor.close()
