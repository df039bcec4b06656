"""A call that waits for a lock someone else holds lets the host's other threads run meanwhile.

Each case runs in a child process under a deadline: a call that waits while keeping the
interpreter lock freezes its whole process, the test's own watchdog threads included, so only
another process can see it and end it.
"""

import json
import os
import subprocess
import sys
import textwrap

import pytest

import veltrane_embedded
from fakes.embeddings import FakeEmbeddings

DEADLINE = 60

PRELUDE = textwrap.dedent("""
    import json, sqlite3, sys, threading, time
    from veltrane_embedded import Commerce
    path = sys.argv[1]
    Commerce(path)  # made and migrated before anyone holds a lock

    def host_connection():
        con = sqlite3.connect(path, timeout=60, isolation_level=None, check_same_thread=False)
        con.execute("CREATE TABLE IF NOT EXISTS host_notes (id INTEGER PRIMARY KEY, note TEXT)")
        return con

    def hold_write_lock(seconds, connect=host_connection, begin="BEGIN IMMEDIATE"):
        # A host thread that holds the write lock for `seconds`, returned once it holds it; its
        # `released_at` is the moment it let go.
        held = threading.Event()

        def hold():
            con = connect()
            con.execute(begin)
            con.execute("INSERT INTO host_notes (note) VALUES ('held')")
            held.set()
            time.sleep(seconds)
            holder.released_at = time.monotonic()
            con.execute("COMMIT")
            con.close()

        holder = threading.Thread(target=hold)
        holder.start()
        held.wait()
        return holder
""")


def run_case(tmp_path, body, *extra):
    script = PRELUDE + textwrap.dedent(body)
    try:
        child = subprocess.run([sys.executable, "-c", script, str(tmp_path / "store.db"), *extra],
                               capture_output=True, text=True, timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        pytest.fail(f"the process was still frozen after {DEADLINE} s")
    assert child.returncode == 0, child.stderr
    return json.loads(child.stdout.splitlines()[-1])


def test_a_write_waits_for_a_host_thread_transaction_and_finishes_after_its_commit(tmp_path):
    result = run_case(tmp_path, """
        store = Commerce(path)
        holder = hold_write_lock(0.5)
        start = time.monotonic()
        customer = store.customers.create("ada@example.com", "Ada", "Lovelace")
        elapsed = time.monotonic() - start
        holder.join()
        notes = host_connection().execute("SELECT count(*) FROM host_notes").fetchone()[0]
        print(json.dumps([customer.email, elapsed, notes]))
    """)
    email, elapsed, notes = result
    assert (email, notes) == ("ada@example.com", 1)
    assert 0.4 < elapsed < 20


def test_host_commits_between_engine_writes_never_stall_either_side(tmp_path):
    # The sqlite3 module's everyday pattern: each INSERT opens a transaction that the commit
    # ends, so the host thread holds the write lock until then, here across a pause of its own.
    result = run_case(tmp_path, """
        store = Commerce(path)
        host_connection().close()
        stop = threading.Event()
        counts, errors = {}, []

        def host_writes():
            con = sqlite3.connect(path, timeout=60, check_same_thread=False)
            n = 0
            while not stop.is_set():
                con.execute("INSERT INTO host_notes (note) VALUES (?)", (str(n),))
                time.sleep(0.002)
                con.commit()
                n += 1
                time.sleep(0.002)
            counts["host"] = n

        def engine_writes():
            n = 0
            try:
                while not stop.is_set():
                    store.carts.create(customer_email="c@example.com")
                    n += 1
            except Exception as e:
                errors.append(repr(e))
            counts["engine"] = n

        writers = [threading.Thread(target=f) for f in (host_writes, engine_writes)]
        for w in writers:
            w.start()
        time.sleep(1.0)
        stop.set()
        for w in writers:
            w.join()
        print(json.dumps([errors, counts["host"], counts["engine"]]))
    """)
    errors, host_rows, carts = result
    assert errors == []
    assert host_rows > 0 and carts > 0


def test_a_thread_keeps_ticking_while_the_engine_waits_for_another_process(tmp_path):
    holder = textwrap.dedent("""
        import sqlite3, sys, time
        con = sqlite3.connect(sys.argv[1], isolation_level=None)
        con.execute("BEGIN IMMEDIATE")
        print("held", flush=True)
        time.sleep(1.0)
        con.execute("COMMIT")
    """)
    result = run_case(tmp_path, """
        import subprocess
        store = Commerce(path)
        holder = subprocess.Popen([sys.executable, "-c", sys.argv[2], path],
                                  stdout=subprocess.PIPE, text=True)
        assert holder.stdout.readline().strip() == "held"
        ticks = []
        stop = threading.Event()

        def tick():
            while not stop.is_set():
                ticks.append(time.monotonic())
                time.sleep(0.005)

        ticker = threading.Thread(target=tick)
        start = time.monotonic()
        ticker.start()
        customer = store.customers.create("tick@example.com", "Ada", "Lovelace")
        end = time.monotonic()
        stop.set()
        ticker.join()
        holder.wait()
        during = sum(1 for t in ticks if start < t < end)
        print(json.dumps([customer.email, end - start, during]))
    """, holder)
    email, waited, ticks_during_wait = result
    assert email == "tick@example.com"
    assert waited > 0.5
    # A 5 ms ticker given the chance to run ticks dozens of times in the half second and more.
    assert ticks_during_wait >= 20


def test_two_stores_on_one_file_written_by_two_threads_at_once(tmp_path):
    result = run_case(tmp_path, """
        errors = []

        def write(n):
            try:
                store = Commerce(path)
                for i in range(40):
                    store.customers.create(f"w{n}-{i}@example.com", "Ada", "Lovelace")
            except Exception as e:
                errors.append(repr(e))

        holder = hold_write_lock(0.3)
        writers = [threading.Thread(target=write, args=(n,)) for n in range(2)]
        for w in writers:
            w.start()
        for w in writers + [holder]:
            w.join()
        print(json.dumps([errors, Commerce(path).customers.count()]))
    """)
    assert result == [[], 80]


def test_threads_calling_one_store_while_one_of_its_calls_waits(tmp_path):
    result = run_case(tmp_path, """
        store = Commerce(path)
        holder = hold_write_lock(0.5)
        done = []

        def call(kind, n):
            if kind == "write":
                store.customers.create(f"t{n}@example.com", "Ada", "Lovelace")
            else:
                store.customers.list()
            done.append(kind)

        callers = [threading.Thread(target=call, args=(("write", "read")[n % 2], n))
                   for n in range(6)]
        for c in callers:
            c.start()
        for c in callers + [holder]:
            c.join()
        print(json.dumps([sorted(done), store.customers.count()]))
    """)
    assert result == [["read"] * 3 + ["write"] * 3, 3]


def test_an_open_waits_for_a_host_thread_in_its_own_rollback_journal_file(tmp_path):
    # The host's file keeps its rollback journal until it is migrated, so its exclusive lock
    # keeps every reader out: the pooled connections' opens pause between their retries.
    result = run_case(tmp_path, """
        host_path = path.replace("store.db", "host.db")
        host_connection_of = lambda: sqlite3.connect(host_path, isolation_level=None,
                                                     check_same_thread=False)
        con = host_connection_of()
        con.execute("CREATE TABLE host_notes (id INTEGER PRIMARY KEY, note TEXT)")
        con.close()
        holder = hold_write_lock(0.5, host_connection_of, "BEGIN EXCLUSIVE")
        start = time.monotonic()
        store = Commerce(host_path)
        end = time.monotonic()
        holder.join()
        notes = host_connection_of().execute("SELECT count(*) FROM host_notes").fetchone()[0]
        print(json.dumps([store.customers.count(), notes, start < holder.released_at < end,
                          end - start]))
    """)
    customers, notes, waited_for_the_host, elapsed = result
    assert (customers, notes, waited_for_the_host) == (0, 1, True)
    assert elapsed < 20  # the time-out is 30 s


def test_vector_search_waits_for_the_store_lock_that_a_waiting_write_holds(tmp_path):
    result = run_case(tmp_path, """
        store = Commerce(path)
        vs = store.vector("")
        holder = hold_write_lock(0.5)
        writer = threading.Thread(target=store.customers.create,
                                  args=("w@example.com", "Ada", "Lovelace"))
        writer.start()
        # Some of these find the store lock held by the write waiting for the host.
        calls = 0
        while writer.is_alive():
            vs.stats()
            calls += 1
        holder.join()
        print(json.dumps([store.customers.count(), vs.stats().total_count, calls > 0]))
    """)
    assert result == [1, 0, True]


@pytest.mark.skipif(not hasattr(veltrane_embedded, "_test_hooks"),
                    reason="needs a test build (VELTRANE_TESTS=ON)")
def test_indexing_waits_for_a_host_transaction_having_given_the_interpreter_lock_up(tmp_path):
    # Indexing stores its vectors without the interpreter lock: the wait for the host's write
    # lock finds nothing to give up and nothing to take back.
    with FakeEmbeddings() as fake:
        result = run_case(tmp_path, """
            from veltrane_embedded import _test_hooks
            store = Commerce(path)
            store.products.create("Mug")
            vs = _test_hooks.vector_search_at(store, "sk-test", sys.argv[2])
            holder = hold_write_lock(0.5)
            start = time.monotonic()
            indexed = vs.index_all_products()
            end = time.monotonic()
            holder.join()
            print(json.dumps([indexed, vs.stats().product_count,
                              start < holder.released_at < end]))
        """, fake.url)
    assert result == [1, 1, True]


@pytest.mark.skipif(not hasattr(veltrane_embedded, "_test_hooks"),
                    reason="needs a test build (VELTRANE_TESTS=ON)")
@pytest.mark.skipif(not os.path.exists("/proc/locks"), reason="no /proc/locks to see a waiter in")
def test_a_thread_runs_while_a_new_memory_store_waits_for_a_cleaner_to_let_go_of_its_folder(
        tmp_path):
    # The cleaner is this process's own, so the store waits for as long as this thread takes to
    # see it wait and let go: a wait that kept the interpreter lock would freeze them both.
    memory = tmp_path / "memory"
    memory.mkdir()
    result = run_case(tmp_path, """
        import os
        from veltrane_embedded import _test_hooks
        os.environ["TMPDIR"] = sys.argv[2]
        report, reported = os.pipe()
        _test_hooks.lock_next_memory_folder(reported)
        opened = []
        opener = threading.Thread(
            target=lambda: opened.append(Commerce(":memory:").customers.count()))
        opener.start()
        held = int(os.read(report, 64))
        inode = os.fstat(held).st_ino

        def waited_for():
            # A waiter's line in /proc/locks carries "->".
            with open("/proc/locks") as locks:
                return any("->" in line and f":{inode} " in line for line in locks)

        while not waited_for():
            time.sleep(0.001)
        os.close(held)
        opener.join()
        print(json.dumps([opened, os.listdir(sys.argv[2])]))
    """, str(memory))
    assert result == [[0], []]
