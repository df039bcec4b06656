"""Opening a store, timed: Commerce(path) against a plain sqlite3 open of a migrated store file
with the engine's connection settings, followed by a read of its schema (what any program pays
to start using such a file).

    python bench/open.py [OPS]

Phases, each OPS opens per block (default 5), the store released after each open:
- first store of a process: a new interpreter that imports the module and opens ":memory:",
  against a new interpreter that imports it and does the plain open (both pay the start-up);
- later ":memory:" stores of one process;
- a new store file (each open a new name, removed after it is released);
- an existing store file.
It measures and prints; it asserts nothing. The last column, "x plain", is how many plain
opens one engine open costs (1 / speed).
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from veltrane_embedded import Commerce  # noqa: E402


def plain_open(path):
    db = harness.floor_connection(path)
    db.execute("SELECT count(*) FROM sqlite_master").fetchone()
    db.close()


def engine_opens(path, ops):
    for _ in range(ops):
        Commerce(path)  # released at once


def in_new_process(code, *args):
    subprocess.run([sys.executable, "-c", code, *args], check=True)


ENGINE_FIRST = "from veltrane_embedded import Commerce; Commerce(':memory:')"
# The floor's own process opens as harness.floor_connection does, the settings given as text.
FLOOR_FIRST = ("import sys, sqlite3, veltrane_embedded; "
               "db = sqlite3.connect(sys.argv[1], isolation_level=None); "
               "db.executescript(sys.argv[2]); "
               "db.execute('SELECT count(*) FROM sqlite_master').fetchone(); db.close()")


def main():
    ops = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    with tempfile.TemporaryDirectory() as tmp:
        migrated = os.path.join(tmp, "migrated.db")
        Commerce(migrated)

        def floor():
            for _ in range(ops):
                plain_open(migrated)

        print(harness.header())
        results = [harness.compare("first store of a process (new interpreter)",
                                   lambda: [in_new_process(ENGINE_FIRST, migrated)
                                            for _ in range(ops)],
                                   lambda: [in_new_process(FLOOR_FIRST, migrated,
                                                           harness.connection_settings())
                                            for _ in range(ops)],
                                   ops, blocks=5)]
        results.append(harness.compare(
            'later Commerce(":memory:")',
            lambda: engine_opens(":memory:", ops), floor, ops))

        counter = iter(range(10**9))

        def new_files():
            for _ in range(ops):
                path = os.path.join(tmp, f"new_{next(counter)}.db")
                Commerce(path)
                for suffix in ("", "-wal", "-shm"):
                    if os.path.exists(path + suffix):
                        os.unlink(path + suffix)

        results.append(harness.compare("new store file", new_files, floor, ops))
        results.append(harness.compare(
            "existing store file", lambda: engine_opens(migrated, ops), floor, ops))
        print(f"\n{'phase':<44} {'x plain':>8}")
        for result in results:
            print(f"{result.phase:<44} {1 / result.speed:>8.1f}")


if __name__ == "__main__":
    main()
