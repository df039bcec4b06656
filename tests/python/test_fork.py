"""A forked child never loses a write, never waits for good on a lock its parent's threads held as
it forked, and refuses every call on a store it inherited.

Each case runs in child processes under a deadline (child_processes.py): a hang fails the case.
"""

import os
import sqlite3
import sys
import textwrap

import pytest

import veltrane_embedded
from child_processes import HOLD_WRITE_LOCK, run_children

hooks = getattr(veltrane_embedded, "_test_hooks", None)
pytestmark = pytest.mark.skipif(hooks is None, reason="needs a test build (VELTRANE_TESTS=ON)")

# Forking while the host's threads run is what these cases are about.
PYTHON = [sys.executable, "-W", "ignore::DeprecationWarning", "-c"]

ROWS = 20
INHERITED = ("Fork error: the store was opened before this process forked: open the store anew "
             "in this process (Commerce(path))")
REFUSED = ("Failed to initialize commerce: Database error: this process was forked while a thread "
           "of its parent was inside a call on this store: a child may not open it; start the "
           "child with spawn or forkserver, or fork while no thread is inside a call on that store")


def emails(path, prefix):
    db = sqlite3.connect(path)
    try:
        return db.execute("SELECT count(*) FROM customers WHERE email LIKE ?",
                          (prefix + "%",)).fetchone()[0]
    finally:
        db.close()


# The parent holds the store open (its connections hold the file's shared locks) while a child
# opens it anew and writes, counting each write done; the parent lets go of its store after the
# child's first write. A forked child keeps the store it inherited; with "another process
# writes", an unrelated process also writes and ends while the child is between its writes.
WRITERS = textwrap.dedent("""
    import gc, multiprocessing, os, subprocess, sys, time
    from veltrane_embedded import Commerce

    def write(path, rows, go, done):
        store = Commerce(path)
        for n in range(rows):
            store.customers.create(f"child{n}@example.com", "Ada", "Lovelace")
            done.value += 1
            if n == 0:
                go.wait()  # the parent let go meanwhile
            time.sleep(0.005)

    # The same writes from a program of its own, told through pipes.
    WRITER = (
        "import os, sys, time\\n"
        "from veltrane_embedded import Commerce\\n"
        "path, (rows, go, done) = sys.argv[1], map(int, sys.argv[2:5])\\n"
        "store = Commerce(path)\\n"
        "for n in range(rows):\\n"
        "    store.customers.create(f'child{n}@example.com', 'Ada', 'Lovelace')\\n"
        "    os.write(done, b'w')\\n"
        "    if n == 0: os.read(go, 1)\\n"
        "    time.sleep(0.005)\\n")

    ANOTHER = ("import sys; from veltrane_embedded import Commerce; s = Commerce(sys.argv[1]); "
               "[s.customers.create(f'other{n}@example.com', 'A', 'B') for n in range(10)]")

    if __name__ == "__main__":
        shape, path, rows = sys.argv[1], sys.argv[2], int(sys.argv[3])
        store = Commerce(path)
        store.customers.create("parent@example.com", "Ada", "Lovelace")
        if shape == "subprocess with preexec_fn":
            go_r, go_w = os.pipe()
            done_r, done_w = os.pipe()
            worker = subprocess.Popen([sys.executable, "-c", WRITER, path, str(rows), str(go_r),
                                       str(done_w)], preexec_fn=lambda: None,
                                      pass_fds=(go_r, done_w))
            os.close(done_w)
            first = lambda: os.read(done_r, 1)
            go = lambda: os.write(go_w, b"g")
            def finish():
                worker.wait()
                return 1 + len(os.read(done_r, 1000))
        else:
            context = multiprocessing.get_context(shape.split()[1] if "multiprocessing" in shape
                                                  else "fork")
            event, done = context.Event(), context.Value("i", 0)
            if shape.startswith("os.fork"):
                child = os.fork()
                if child == 0:
                    try:
                        write(path, rows, event, done)
                    finally:
                        os._exit(0)
                join = lambda: os.waitpid(child, 0)
            else:
                worker = context.Process(target=write, args=(path, rows, event, done))
                worker.start()
                join = worker.join
            def first():
                while done.value == 0:
                    time.sleep(0.001)
            go = event.set
            def finish():
                join()
                return done.value
        first()
        del store
        gc.collect()
        if shape.endswith("another process writes"):
            subprocess.run([sys.executable, "-c", ANOTHER, path], check=True)
        go()
        print(finish())
""")


@pytest.mark.parametrize("shape", [
    "os.fork",
    "multiprocessing fork",
    "os.fork, another process writes",
    "multiprocessing forkserver",
    "multiprocessing spawn",
    "subprocess with preexec_fn",
])
def test_every_write_a_child_reported_done_is_in_the_file(tmp_path, shape):
    path = str(tmp_path / "store.db")
    script = tmp_path / "writers.py"
    script.write_text(WRITERS)
    [(code, out, err)] = run_children(tmp_path, [[*PYTHON[:3], str(script), shape, path,
                                                  str(ROWS)]])
    assert (code, err) == (0, "")
    assert out == f"{ROWS}\n"
    assert emails(path, "child") == ROWS
    assert emails(path, "parent") == 1
    assert emails(path, "other") == (10 if shape.endswith("another process writes") else 0)


# The child's fork handler runs late. Meanwhile the parent lets go of its store (its last close
# checkpoints and deletes the write-ahead log), and another process commits a row and ends with
# no close, as a killed process or a forked worker's os._exit does: the row is only in the log
# it began. Then the child closes the connections it inherited and, the file's locks all free,
# would take the exclusive lock a last close checkpoints under: deleting that log loses the row.
LATE_HANDLER = textwrap.dedent("""
    import gc, os, subprocess, sys
    import veltrane_embedded as ve
    from veltrane_embedded import Commerce

    path = sys.argv[1]
    store = Commerce(path)
    store.customers.create("parent@example.com", "Ada", "Lovelace")
    go_r, go_w = os.pipe()
    ve._test_hooks.delay_next_child_fork_handler(go_r)
    child = os.fork()
    if child == 0:
        os._exit(0)
    del store
    gc.collect()
    subprocess.run([sys.executable, "-c",
                    "import os, sys; from veltrane_embedded import Commerce; "
                    "store = Commerce(sys.argv[1]); "
                    "store.customers.create('other@example.com', 'A', 'B'); os._exit(0)", path],
                   check=True)
    print(os.path.exists(path + "-wal"))
    os.write(go_w, b"g")
    print(os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]))
""")


def test_a_late_child_keeps_the_log_of_a_process_that_ended_meanwhile(tmp_path):
    path = str(tmp_path / "store.db")
    [(code, out, err)] = run_children(tmp_path, [[*PYTHON, LATE_HANDLER, path]])
    assert (code, err) == (0, "")
    assert out == "True\n0\n"  # the row was in the log alone as the child's handler went on
    assert emails(path, "other") == 1
    assert emails(path, "parent") == 1


# A child forked while the parent's threads are in one state or another calls the store and an API
# object it inherited, opens the store anew and lets go of what it inherited (whose webhook worker
# it does not have).
INHERITING = HOLD_WRITE_LOCK + textwrap.dedent("""
    import gc, os, subprocess, sys, threading, time
    import veltrane_embedded as ve
    from veltrane_embedded import Commerce

    state, path = sys.argv[1], sys.argv[2]
    store = Commerce(path)
    customers = store.customers
    customers.create("parent@example.com", "Ada", "Lovelace")
    if state == "a thread holds the store's lock":
        held, release = os.pipe()
        thread = threading.Thread(target=ve._test_hooks.hold_store_mutex, args=(store, held))
        let_go = lambda: os.write(release, b"x")
    elif state == "a thread waits for a write lock another process holds":
        holder = hold_write_lock(path)
        thread = threading.Thread(target=customers.create, args=("late@example.com", "A", "B"))
        let_go = lambda: (holder.stdin.close(), holder.wait())
    elif state == "a webhook worker waits for work":
        held, release = os.pipe()
        ve._test_hooks.hold_store_release(store, held)
        os.write(release, b"x")  # the delivery ends; its worker waits for the next
        thread, let_go = threading.Thread(target=lambda: None), lambda: None
    else:
        thread, let_go = threading.Thread(target=lambda: None), lambda: None
    thread.start()
    time.sleep(0.3)  # the thread is inside its call
    child = os.fork()
    if child == 0:
        for call in (customers.count, lambda: store.customers.list(),
                     lambda: Commerce(path).customers.count()):
            try:
                print(call())
            except RuntimeError as e:
                print(e)
        del store, customers, call
        gc.collect()
        sys.exit(0)
    status = os.waitstatus_to_exitcode(os.waitpid(child, 0)[1])
    let_go()
    thread.join()
    print(status, len(store.customers.list()))
""")


@pytest.mark.parametrize("state, anew, rows", [
    ("no thread is in a call", "1", 1),
    ("a thread holds the store's lock", "1", 1),
    ("a webhook worker waits for work", "1", 1),
    ("a thread waits for a write lock another process holds", REFUSED, 2),
])
def test_a_child_refuses_calls_on_what_it_inherited(tmp_path, state, anew, rows):
    path = str(tmp_path / "store.db")
    [(code, out, err)] = run_children(tmp_path, [[*PYTHON, INHERITING, state, path]])
    assert (code, err) == (0, "")
    assert out.split("\n") == [INHERITED, INHERITED, anew, f"0 {rows}", ""]


# Threads of the parent open and drop ":memory:" stores while it forks, one child after another:
# each child opens one of its own. Before the fork took SQLite's global locks, a child hung for
# good in SQLite's allocator in about one fork in three.
MEMORY_FORKS = textwrap.dedent("""
    import os, sys, threading, time
    from veltrane_embedded import Commerce

    stop = False
    def churn():
        while not stop:
            Commerce(":memory:")
    threads = [threading.Thread(target=churn) for _ in range(2)]
    for thread in threads:
        thread.start()
    for n in range(int(sys.argv[1])):
        time.sleep(0.02)
        child = os.fork()
        if child == 0:
            Commerce(":memory:").customers.list()
            os._exit(0)
        deadline = time.monotonic() + 20
        while os.waitpid(child, os.WNOHANG)[0] == 0:
            if time.monotonic() > deadline:
                print(f"child {n} hung")
                os.kill(child, 9)
                os._exit(1)
            time.sleep(0.005)
    stop = True
    for thread in threads:
        thread.join()
    print("done")
""")


def test_children_forked_while_threads_open_memory_stores_finish(tmp_path):
    [(code, out, err)] = run_children(tmp_path, [[*PYTHON, MEMORY_FORKS, "20"]])
    assert (code, out, err) == (0, "done\n", "")


# A sync runtime made before the fork: its lock and its transfers are the parent's.
SYNC_FORK = textwrap.dedent("""
    import gc, json, os, sys
    from veltrane_embedded import SyncRuntime

    folder = sys.argv[1]
    runtime = SyncRuntime(json.dumps({
        "engine": {"agent_id": "agent-1", "tenant_id": "t1", "store_id": "s1",
                   "buffer_capacity": 10, "batch_size": 10, "outbox_capacity": 10,
                   "outbox_path": folder + "/outbox.json"},
        "sequencer_base_url": "http://127.0.0.1:9", "agent_key_id": 7}))
    child = os.fork()
    if child == 0:
        for call in (runtime.status, lambda: runtime.buffered_count):
            try:
                print(call())
            except RuntimeError as e:
                print(e)
        del runtime, call
        gc.collect()
        sys.exit(0)
    print(os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]), runtime.buffered_count)
""")


def test_a_child_refuses_calls_on_an_inherited_sync_runtime(tmp_path):
    [(code, out, err)] = run_children(tmp_path, [[*PYTHON, SYNC_FORK, str(tmp_path)]])
    assert (code, err) == (0, "")
    refused = ("Fork error: the sync runtime was made before this process forked: make a new "
               "SyncRuntime in this process")
    assert out.split("\n") == [refused, refused, "0 0", ""]


# A worker forked from a host that holds a sync runtime lives on, keeping or dropping its copy,
# while the host makes a new runtime on the same outbox, as a host restarting its sync does.
SYNC_RESTART = textwrap.dedent("""
    import gc, json, os, sys
    from veltrane_embedded import SyncRuntime

    folder, worker_drops = sys.argv[1], sys.argv[2] == "drops"
    config = json.dumps({
        "engine": {"agent_id": "agent-1", "tenant_id": "t1", "store_id": "s1",
                   "buffer_capacity": 10, "batch_size": 10, "outbox_capacity": 10,
                   "outbox_path": folder + "/outbox.json"},
        "sequencer_base_url": "http://127.0.0.1:9", "agent_key_id": 7})
    runtime = SyncRuntime(config)
    ready_r, ready_w = os.pipe()
    go_r, go_w = os.pipe()
    worker = os.fork()
    if worker == 0:
        if worker_drops:
            del runtime
            gc.collect()
        os.write(ready_w, b"r")
        os.read(go_r, 1)  # lives on until told
        os._exit(0)
    assert os.read(ready_r, 1) == b"r"
    del runtime
    gc.collect()
    try:
        print(SyncRuntime(config).buffered_count)
    except RuntimeError as e:
        print(e)
    os.write(go_w, b"g")
    print(os.waitstatus_to_exitcode(os.waitpid(worker, 0)[1]))
""")


@pytest.mark.parametrize("worker", ["drops", "keeps"])
def test_a_host_makes_a_new_sync_runtime_while_a_forked_worker_lives(tmp_path, worker):
    [(code, out, err)] = run_children(tmp_path, [[*PYTHON, SYNC_RESTART, str(tmp_path), worker]])
    assert (code, out, err) == (0, "0\n0\n", "")


# A host killed with a ":memory:" store open leaves its folder; a worker it forked lives on. The
# next process's first in-memory store removes the folder all the same: the worker's copy of the
# folder's lock is no store of its own.
KILLED_WITH_WORKER = textwrap.dedent("""
    import glob, os, subprocess, sys
    from veltrane_embedded import Commerce

    host = subprocess.Popen([sys.executable, "-c",
        "import os, sys\\n"
        "from veltrane_embedded import Commerce\\n"
        "store = Commerce(':memory:')\\n"
        "if os.fork() == 0:\\n"
        "    sys.stdin.read()\\n"  # the worker lives until the test lets go of it
        "    os._exit(0)\\n"
        "os._exit(0)\\n"], stdin=subprocess.PIPE)
    host.wait()
    left = glob.glob(os.environ["TMPDIR"] + "/veltrane_memdb_*")
    Commerce(":memory:")
    print(len(left), [folder for folder in left if os.path.exists(folder)])
    host.stdin.close()
""")


def test_a_killed_hosts_folder_goes_while_its_forked_worker_lives(tmp_path):
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    env = {**os.environ, "TMPDIR": str(tmp)}
    [(code, out, err)] = run_children(tmp_path, [[*PYTHON, KILLED_WITH_WORKER]], env=env)
    assert (code, out, err) == (0, "1 []\n", "")
