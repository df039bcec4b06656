"""What every benchmark shares: the engine and the floor (a plain program doing the same work on
the same rows) timed in alternating blocks within one process, and one kind of ratio.

    result = harness.compare("orders/create", engine_block, floor_block, ops=200)

`engine_block()` and `floor_block()` each do one block of `ops` operations. Both sides run one
untimed warm-up block, then `blocks` timed blocks in the order E F F E E F ..., so neither side
is always the one that runs straight after the other (or after a bulk insert). Each block's
rate is ops/s; the result holds the median, min and max rate of each side and

    speed = engine ops/s / floor ops/s      (above 1 = engine faster)

A read that takes microseconds should pass an `ops` large enough (repeat the call in the
block) for a block to last a few milliseconds. Every result is also kept in `RESULTS`, which
`summary()` prints as one table, and appended as a JSON line to the file named by
VELTRANE_BENCH_RESULTS when that is set: `bench/run_all.py` (`make bench`) runs every benchmark
so and prints one table of all. Nothing here asserts anything about speed.

The floor pays what the engine pays:
- `floor_connection(path)` opens its sqlite3 connection with the engine's connection settings,
  read from the one file the engine compiles in (src/db/connection_settings.sql);
- a phase that reads passes what each side returned to `read_fields`: the engine's records
  convert a field only when it is read, where the floor's fetchall() has converted every column.
"""
import json
import operator
import os
import sqlite3
import statistics
import time
import types
from dataclasses import asdict, dataclass
from decimal import Decimal

import veltrane_embedded

DEFAULT_BLOCKS = 7
SETTINGS_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "src", "db",
                             "connection_settings.sql")
_settings = None


def connection_settings():
    """The SQL text that sets up every engine connection."""
    global _settings
    if _settings is None:
        with open(SETTINGS_PATH, encoding="utf-8") as text:
            _settings = text.read()
    return _settings


def floor_connection(path):
    """A plain sqlite3 connection to `path` set up as the engine sets up each of its own. It is
    in autocommit mode: the floor opens its transactions itself, as the engine does."""
    db = sqlite3.connect(path, isolation_level=None)
    db.executescript(connection_settings())
    return db


_LEAVES = frozenset((str, int, float, bool, bytes, Decimal, type(None)))
_READERS = {}


def _nothing(value):
    return ()


def _items(value):
    return value


def _reader(kind):
    """How to read every field of a value of type `kind`, as the values read."""
    if kind in (list, tuple, sqlite3.Row):
        read = _items
    elif kind is dict:
        read = dict.values
    elif kind.__module__ == "builtins" and getattr(veltrane_embedded, kind.__name__, None) is kind:
        # A record class of the module: each of its properties, computed ones included.
        names = [name for name, member in vars(kind).items()
                 if isinstance(member, types.GetSetDescriptorType)]
        get = operator.attrgetter(*names) if names else _nothing
        read = get if len(names) != 1 else (lambda record: (get(record),))
    else:
        read = _nothing
    _READERS[kind] = read
    return read


def read_fields(value):
    """Reads every field of `value` and of every record, row, list or dict it holds, as a
    program using a result would: a record by its properties, a row or list by its items."""
    read = _READERS.get(type(value)) or _reader(type(value))
    for field in read(value):
        if type(field) not in _LEAVES:
            read_fields(field)


@dataclass
class Side:
    median: float  # ops/s
    low: float
    high: float


@dataclass
class Result:
    phase: str
    ops: int
    engine: Side
    floor: Side

    @property
    def speed(self):
        return self.engine.median / self.floor.median if self.floor.median else float("inf")

    def line(self):
        return (f"{self.phase:<44} {rate(self.engine.median):>11} {rate(self.floor.median):>11} "
                f"{self.speed:>7.2f}x   (engine {rate(self.engine.low)}..{rate(self.engine.high)}, "
                f"floor {rate(self.floor.low)}..{rate(self.floor.high)} ops/s)")


RESULTS = []


def rate(ops_per_s):
    if ops_per_s >= 100:
        return f"{ops_per_s:,.0f}"
    return f"{ops_per_s:,.2f}"


def _timed(block, ops):
    start = time.perf_counter()
    block()
    elapsed = time.perf_counter() - start
    return ops / elapsed if elapsed > 0 else float("inf")


def _side(rates):
    return Side(statistics.median(rates), min(rates), max(rates))


def compare(phase, engine_block, floor_block, ops, blocks=DEFAULT_BLOCKS, warmup=True,
            quiet=False):
    """Time both sides in alternating blocks; print and keep the result."""
    if warmup:
        engine_block()
        floor_block()
    engine_rates, floor_rates = [], []
    for k in range(blocks):
        pair = ((engine_block, engine_rates), (floor_block, floor_rates))
        if k % 2:
            pair = pair[::-1]
        for block, rates in pair:
            rates.append(_timed(block, ops))
    result = Result(phase, ops, _side(engine_rates), _side(floor_rates))
    RESULTS.append(result)
    sink = os.environ.get("VELTRANE_BENCH_RESULTS")
    if sink:
        with open(sink, "a", encoding="utf-8") as out:
            out.write(json.dumps(asdict(result)) + "\n")
    if not quiet:
        print(result.line(), flush=True)
    return result


def header():
    return (f"{'phase':<44} {'engine/s':>11} {'floor/s':>11} {'speed':>8}\n"
            "speed = engine ops/s over floor ops/s, median of alternated blocks "
            "(above 1 = engine faster)")


def load(path):
    """The results a run appended to `path`, in order."""
    results = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            raw = json.loads(line)
            results.append(Result(raw["phase"], raw["ops"], Side(**raw["engine"]),
                                  Side(**raw["floor"])))
    return results


def summary(results=None, title=None):
    results = RESULTS if results is None else results
    if title:
        print(f"\n== {title}")
    print(header())
    for result in results:
        print(result.line())
