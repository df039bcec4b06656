"""A host that ends while its threads wait in engine calls exits as it chose, its store intact.

Each run is a child process under a deadline: daemon threads wait for a write lock another
process holds and for a store mutex a waiting thread holds; the main thread ends while a
finalizer, run once the interpreter has begun to shut down, uses a store they wait in, or while a
call whose wait has ended writes. A thread that lets go of a store's last object as the host exits
is such a wait too.
"""

import sqlite3
import sys
import textwrap

import pytest

import veltrane_embedded
from child_processes import run_children

RUNS = 3

HOST = textwrap.dedent("""
    import os, subprocess, sys, threading, time, types
    import veltrane_embedded as ve
    from veltrane_embedded import Commerce

    path, ending = sys.argv[1], sys.argv[2]
    writers, queued = Commerce(path), Commerce(path)

    # Another process holds the write lock until told to let go (a line on its input: the
    # seconds it waits first), or until this one has gone and its pipe closes.
    holder = subprocess.Popen(
        [sys.executable, "-c", "import sqlite3, sys, time; "
         "con = sqlite3.connect(sys.argv[1], isolation_level=None); "
         "con.execute('BEGIN IMMEDIATE'); print('held', flush=True); "
         "time.sleep(float(sys.stdin.readline() or 0)); con.execute('ROLLBACK'); "
         "print('released', flush=True); sys.stdin.read()", path],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert holder.stdout.readline() == "held\\n"

    class Read:
        # An argument that tells when the call has read it (a sequence: its last item): the
        # call goes on to its wait.
        def __init__(self, value):
            self.value, self.read = value, threading.Event()
        def __index__(self):
            self.read.set()
            return self.value
        def __float__(self):
            return float(self.__index__())
        def __len__(self):
            return len(self.value)
        def __getitem__(self, n):
            if n == len(self.value) - 1:
                self.read.set()
            return self.value[n]

    def waiting(call, value):
        # A daemon thread in `call`, returned once it waits there without the interpreter lock.
        argument = Read(value)
        def run():
            call(argument)
        thread = threading.Thread(target=run, daemon=True)
        thread.start()
        argument.read.wait()
        # Past its arguments the call lets other threads run only as it waits.
        while sys._current_frames()[thread.ident].f_code is not call.__code__:
            time.sleep(0.001)
        return thread

    def at_shutdown(finalizer):
        # Freed with a module of its own once the interpreter began to shut down (this
        # module's names may outlive that, held by the waiting threads, or go first).
        shutdown_work = types.ModuleType("shutdown_work")
        shutdown_work.finalizer = finalizer
        sys.modules[shutdown_work.__name__] = shutdown_work
""")

PRELUDE = HOST + textwrap.dedent("""
    # Waits in SQLite for the other process's lock, and for the mutex one of them holds.
    for n in range(4):
        waiting(lambda q: writers.cost_accounting.update_average_cost("W", 1, q), 2)
""")

QUEUED = PRELUDE + textwrap.dedent("""
    # Waits for the mutex a thread holds until this process has begun to shut down.
    release, released = os.pipe()
    waiting(lambda fd: ve._test_hooks.hold_store_mutex(queued, fd), release)
    for n in range(3):
        waiting(lambda q: queued.cost_accounting.update_average_cost("Q", 1, q), 2)

    class SlowFinalizer:
        def __init__(self):
            self.store, self.fd, self.write, self.sleep = queued, released, os.write, time.sleep

        def __del__(self):
            self.write(self.fd, b"x")
            self.sleep(0.3)  # the waits end meanwhile
            # The mutex the woken waiters took is free again for the thread shutting down.
            print("finalized", self.store.cost_accounting.get_item_cost("Q"), flush=True)

    at_shutdown(SlowFinalizer())
    exec(ending)
""")

BUSY = PRELUDE + textwrap.dedent("""
    class BusyStoreFinalizer:
        # Uses the store whose call waits in SQLite for the other process's lock; with the
        # holder told to let go first, it also writes: the holder lets go at once, or a moment
        # later, so that the finalizer's own write waits for it.
        def __init__(self, lets_go_after):
            self.store, self.lets_go_after, self.write = writers, lets_go_after, os.write
            self.holder = holder.stdin.fileno()

        def __del__(self):
            costs = self.store.cost_accounting
            if self.lets_go_after is not None:
                self.write(self.holder, b"%g\\n" % self.lets_go_after)
                costs.update_average_cost("F", 1, 5)
            cost = costs.get_item_cost("F")
            print("finalized", cost and cost.average_cost, flush=True)

    at_shutdown(BusyStoreFinalizer({"keeps it": None, "lets go": 0, "lets go later": 0.3}[
        sys.argv[3]]))
    exec(ending)
""")

# A call that waited under a store mutex for the other process's lock, and so gave up the
# interpreter lock, writes a large batch once the holder lets go; the host ends meanwhile.
WRITING = HOST + textwrap.dedent("""
    import sqlite3

    items = [ve.CreateIntegrationMappingInput("shop", "orders", "status", f"E{n}", "x")
             for n in range(int(sys.argv[3]))]
    writer = waiting(lambda batch: writers.integration_mappings.bulk_upsert(batch), items)
    holder.stdin.write("0\\n")
    holder.stdin.flush()
    assert holder.stdout.readline() == "released\\n"
    probe = sqlite3.connect(path, timeout=0, isolation_level=None)
    while writer.is_alive():  # until the call holds the write lock
        try:
            probe.execute("BEGIN IMMEDIATE")
            probe.execute("ROLLBACK")
        except sqlite3.OperationalError:
            break
        time.sleep(0.001)
    probe.close()
    exec(ending)
""")

# Long enough to be written as the host exits: about 0.3 s here.
BATCH = 40_000


def assert_intact(path):
    with sqlite3.connect(path) as db:
        assert db.execute("PRAGMA integrity_check").fetchone() == ("ok",)
    db.close()


def run_hosts(tmp_path, script, *args):
    """(status, output, errors) of RUNS children of `script`, each on a store of its own, whose
    files hold together afterwards."""
    paths = [str(tmp_path / f"store-{n}.db") for n in range(RUNS)]
    outcomes = run_children(tmp_path, [[sys.executable, "-c", script, path, *args]
                                       for path in paths])
    for path in paths:
        assert_intact(path)
    return outcomes


ENDINGS = [
    ("pass", 0),
    ("sys.exit(3)", 3),
    ("raise KeyError('the host failed')", 1),
]


@pytest.mark.parametrize("ending, status", ENDINGS)
def test_a_host_ending_while_calls_wait_exits_with_its_own_status(tmp_path, ending, status):
    outcomes = run_hosts(tmp_path, QUEUED, ending)
    assert [code for code, _, _ in outcomes] == [status] * RUNS, outcomes
    assert all(out == "finalized None\n" for _, out, _ in outcomes), outcomes


@pytest.mark.parametrize("holder, ending, status, found", [
    ("keeps it", "sys.exit(3)", 3, "None"),
    ("lets go", "raise KeyError('the host failed')", 1, "5.0"),
    ("lets go later", "pass", 0, "5.0"),
])
def test_a_finalizer_uses_a_store_whose_call_waits_for_another_process(tmp_path, holder, ending,
                                                                      status, found):
    # The waiting call ends, failed, within a step of its wait once shutdown began, letting go
    # of the store, whether or not the holder lets go meanwhile.
    outcomes = run_hosts(tmp_path, BUSY, ending, holder)
    assert [code for code, _, _ in outcomes] == [status] * RUNS, outcomes
    assert all(out == f"finalized {found}\n" for _, out, _ in outcomes), outcomes


def test_a_call_writing_after_its_wait_under_a_store_mutex_holds_the_exit_until_written(tmp_path):
    # The rest of the call runs without the interpreter lock, which nothing else stops: the
    # exit waits for it, and the batch is stored whole.
    outcomes = run_hosts(tmp_path, WRITING, "pass", str(BATCH))
    assert outcomes == [(0, "", "")] * RUNS
    for n in range(RUNS):
        with sqlite3.connect(tmp_path / f"store-{n}.db") as db:
            assert db.execute("SELECT count(*) FROM integration_mappings").fetchone() == (BATCH,)
        db.close()


RELEASING = textwrap.dedent("""
    import os, subprocess, sys, threading, time, types
    import veltrane_embedded as ve
    from veltrane_embedded import Commerce

    store = Commerce(sys.argv[1])
    release, released = os.pipe()
    if sys.argv[2] == "after the exit fence closed":
        # Another process holds the pipe's other end: told as the interpreter shuts down, it
        # sends the byte a moment later, once this process has begun to exit.
        told, tell = os.pipe()
        subprocess.Popen(
            [sys.executable, "-c", "import os, sys, time; sys.stdin.readline(); "
             "time.sleep(0.3); os.write(int(sys.argv[1]), b'x')", str(released)],
            stdin=told, pass_fds=[released])
        os.close(told)
        os.close(released)
        pause = 0
    else:
        tell, pause = released, 0.5
    ve._test_hooks.hold_store_release(store, release)
    held = [store]
    del store
    threading.Thread(target=held.clear, daemon=True).start()
    # The list empties under the interpreter lock, which the thread then gives up only in the
    # store's release: once this thread sees it empty, the release waits for the byte.
    while held:
        time.sleep(0.001)

    class SlowFinalizer:
        # Freed once the interpreter began to shut down: the release ends meanwhile, and its
        # thread asks for the interpreter lock back; or it ends once the process exits.
        def __init__(self):
            self.fd, self.pause, self.write, self.sleep = tell, pause, os.write, time.sleep

        def __del__(self):
            self.write(self.fd, b"x\\n")
            self.sleep(self.pause)
            print("finalized", flush=True)

    shutdown_work = types.ModuleType("shutdown_work")
    shutdown_work.slow = SlowFinalizer()
    sys.modules[shutdown_work.__name__] = shutdown_work
    del shutdown_work
""")


@pytest.mark.skipif(not hasattr(veltrane_embedded, "_test_hooks"),
                    reason="needs a test build (VELTRANE_TESTS=ON)")
@pytest.mark.parametrize("delivery_ends", ["as the interpreter shuts down",
                                           "after the exit fence closed"])
def test_a_store_released_by_a_thread_as_the_host_exits_lets_it_exit(tmp_path, delivery_ends):
    path = str(tmp_path / "store.db")
    assert run_children(tmp_path, [[sys.executable, "-c", RELEASING, path, delivery_ends]]) == [
        (0, "finalized\n", "")]
    assert_intact(path)
