"""A signal the host's main thread must handle ends that thread's wait in an engine call: the call
fails, writes nothing, and the handler's exception is what it raises; other threads' waits go on.

Each host is a child process under a deadline. Its main thread calls into a wait that would last
for 20 s or more (another process holds SQLite's write lock until told to let go, or a server
never answers); a thread of the host sends the signal to the process once the call waits.
"""

import json
import sqlite3
import sys
import textwrap

import pytest

from child_processes import run_children

PRELUDE = textwrap.dedent("""
    import json, os, signal, socket, sqlite3, subprocess, sys, threading, time, uuid
    # As an interactive Python handles it, also when this host inherited it ignored (a shell's
    # background jobs ignore SIGINT, and Python then installs no handler for it).
    signal.signal(signal.SIGINT, signal.default_int_handler)
    exec(sys.argv[2])  # the host's signal set-up, some of it before the module is imported
    from veltrane_embedded import Commerce, SyncRuntime

    path = sys.argv[1]
    Commerce(path)  # made and migrated before anyone holds a lock

    def hold(file=path, begin="BEGIN IMMEDIATE"):
        # Another process holds the write lock until told to let go (its input closes), or for 20 s.
        global holder
        holder = subprocess.Popen(
            [sys.executable, "-c", "import sqlite3, select, sys; "
             "con = sqlite3.connect(sys.argv[1], isolation_level=None); "
             "con.execute(sys.argv[2]); print('held', flush=True); "
             "select.select([sys.stdin], [], [], 20); con.execute('ROLLBACK'); sys.stdin.read()",
             file, begin],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert holder.stdout.readline() == "held\\n"

    def let_go():
        holder.stdin.close()
        holder.wait()

    def wait_until_in(call, ident):
        # Once the thread runs `call` and has had the time to reach its wait in the engine.
        while sys._current_frames().get(ident, None) is None or \\
                sys._current_frames()[ident].f_code is not call.__code__:
            time.sleep(0.001)
        time.sleep(0.2)

    def waiting_in(call, daemon=False):
        # A thread in `call`, returned once it waits there without the interpreter lock.
        thread = threading.Thread(target=call, daemon=daemon)
        thread.start()
        wait_until_in(call, thread.ident)
        return thread

    def interrupted(call):
        # The exception `call` raised on the main thread and the seconds from the signal to it.
        sent, main = [], threading.get_ident()

        def send():
            wait_until_in(call, main)
            sent.append(time.monotonic())
            os.kill(os.getpid(), SIGNAL)

        threading.Thread(target=send, daemon=True).start()
        try:
            call()
        except BaseException as e:
            return [type(e).__name__, str(e), time.monotonic() - sent[0]]
        return ["returned", "", time.monotonic() - sent[0]]
""")

# A sequencer that takes the connection and never answers (the request's time-out is 60 s).
SILENT_SEQUENCER = """
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(8)
        runtime = SyncRuntime(json.dumps({
            "engine": {"agent_id": "a", "tenant_id": "t", "store_id": "s",
                       "buffer_capacity": 10, "batch_size": 10, "outbox_capacity": 10},
            "sequencer_base_url": "http://127.0.0.1:%d" % server.getsockname()[1],
            "agent_key_id": 7}))
"""

WAITS = {
    # SQLite's busy wait and the pauses of a retrying write.
    "retrying write": """
        store = Commerce(path)
        hold()
        outcome = interrupted(lambda: store.customers.create("main@example.com", "Ada", "L"))
        let_go()
        written = [c.email for c in store.customers.list()]
    """,
    # SQLite's busy wait of a single statement.
    "plain write": """
        store = Commerce(path)
        hold()
        outcome = interrupted(
            lambda: store.activity_logs.record("order", str(uuid.uuid4()), "created", "made"))
        let_go()
        written = [e.action for e in store.activity_logs.list()]
    """,
    # The store's own lock, held by another thread whose call waits in SQLite: that call is
    # untouched, still waits as the main thread's ends, and completes once the lock is let go of.
    "store lock": """
        store = Commerce(path)
        hold()
        other = waiting_in(lambda: store.customers.create("other@example.com", "Ada", "L"))
        outcome = interrupted(lambda: store.customers.create("main@example.com", "Ada", "L"))
        outcome.append(other.is_alive())
        let_go()
        other.join()
        written = [c.email for c in store.customers.list()]
    """,
    # In a child forked by a thread other than the main one: the forking thread is the child's
    # main thread.
    "retrying write in a child forked by a thread": """
        report, reported = os.pipe()

        def fork():
            if os.fork() == 0:
                store = Commerce(path)
                hold()
                outcome = interrupted(
                    lambda: store.customers.create("main@example.com", "Ada", "L"))
                let_go()
                os.write(reported, json.dumps(
                    [outcome, [c.email for c in store.customers.list()]]).encode())
                os._exit(0)

        forker = threading.Thread(target=fork)
        forker.start()
        forker.join()
        os.close(reported)
        outcome, written = json.loads(os.read(report, 65536))
    """,
    # A pooled connection that cannot open while another process holds the file's lock.
    "pool": """
        host = path + "-host.db"
        sqlite3.connect(host).execute("CREATE TABLE notes (note TEXT)").connection.close()
        hold(host, "BEGIN EXCLUSIVE")
        outcome = interrupted(lambda: Commerce(host))
        let_go()
        written = [r[0] for r in sqlite3.connect(host).execute("SELECT name FROM sqlite_master")]
    """,
    # Opening: the migration of a file in write-ahead logging, which the pool opens while
    # another process holds its write lock.
    "migration": """
        host = path + "-host.db"
        db = sqlite3.connect(host)
        db.execute("PRAGMA journal_mode = WAL")
        db.execute("CREATE TABLE notes (note TEXT)")
        db.close()
        hold(host)
        outcome = interrupted(lambda: Commerce(host))
        let_go()
        written = [r[0] for r in sqlite3.connect(host).execute("SELECT name FROM sqlite_master")]
    """,
    # The network.
    "healthcheck": SILENT_SEQUENCER + """
        outcome = interrupted(lambda: runtime.healthcheck())
        written = []
    """,
    # The sync runtime's lock, held by another thread's healthcheck, which goes on waiting.
    "sync runtime lock": SILENT_SEQUENCER + """
        other = waiting_in(lambda: runtime.healthcheck(), daemon=True)
        outcome = interrupted(lambda: runtime.record("created", "order", "o1", "{}",
                                                     signature="sig"))
        outcome.append(other.is_alive())
        written = []
    """,
}

WRITTEN_BEFORE = {"store lock": ["other@example.com"], "pool": ["notes"], "migration": ["notes"]}

DEFAULT = "SIGNAL = signal.SIGINT"

RAISING = """
class Stop(Exception):
    pass
def stop(number, frame):
    raise Stop("stopped by %s" % signal.Signals(number).name)
"""

# A handler set after the module was imported, in a host that ignores SIGINT (started in the
# background by a shell, say): Python's handler is learnt as a store opens.
RAISING_AFTER_IMPORT = RAISING + """
signal.signal(signal.SIGINT, signal.SIG_IGN)
SIGNAL = signal.SIGTERM
def handle_later():
    signal.signal(signal.SIGTERM, stop)
"""

QUIET = """
SIGNAL = signal.SIGINT
seen = []
signal.signal(signal.SIGINT, lambda number, frame: seen.append(number))
"""


def run_hosts(tmp_path, cases):
    scripts = [PRELUDE + textwrap.dedent(setup_after) + textwrap.dedent(WAITS[wait]) +
               "\nprint(json.dumps([outcome, written, globals().get('seen')]))\n"
               for wait, _, setup_after in cases]
    commands = [[sys.executable, "-c", script, str(tmp_path / f"store-{n}.db"), setup]
                for n, (script, (_, setup, _)) in enumerate(zip(scripts, cases))]
    outcomes = run_children(tmp_path, commands)
    for status, out, err in outcomes:
        assert status == 0, err
    return [json.loads(out.splitlines()[-1]) for _, out, _ in outcomes]


@pytest.mark.parametrize("wait", list(WAITS))
def test_ctrl_c_ends_a_wait_of_the_main_thread_and_writes_nothing(tmp_path, wait):
    [[outcome, written, _]] = run_hosts(tmp_path, [(wait, DEFAULT, "")])
    name, text, seconds = outcome[:3]
    assert (name, text) == ("KeyboardInterrupt", "")
    assert seconds < 5  # the wait would have lasted 20 s or more
    assert outcome[3:] == ([True] if "lock" in wait else [])
    assert written == WRITTEN_BEFORE.get(wait, [])


@pytest.mark.parametrize("wait, setup, setup_after, raised", [
    ("retrying write", RAISING + "SIGNAL = signal.SIGTERM\nsignal.signal(SIGNAL, stop)", "",
     ["Stop", "stopped by SIGTERM"]),
    ("store lock", RAISING + "SIGNAL = signal.SIGTERM\nsignal.signal(SIGNAL, stop)", "",
     ["Stop", "stopped by SIGTERM"]),
    ("retrying write", RAISING_AFTER_IMPORT, "handle_later()\n",
     ["Stop", "stopped by SIGTERM"]),
    ("retrying write", QUIET, "",
     ["RuntimeError", "Failed to create customer: Database error: database is locked"]),
    ("plain write", QUIET, "",
     ["RuntimeError", "Failed to record activity: Database error: database is locked"]),
    ("store lock", QUIET, "",
     ["RuntimeError",
      "Failed to create customer: Database error: interrupted while waiting for the store"]),
    ("pool", QUIET, "",
     ["RuntimeError", "Failed to initialize commerce: Database error: "
      "timed out waiting for connection: database is locked"]),
    ("migration", QUIET, "",
     ["RuntimeError", "Failed to initialize commerce: Database error: database is locked"]),
    ("sync runtime lock", QUIET, "",
     ["RuntimeError",
      "Failed to record sync event: interrupted while waiting for the sync runtime"]),
])
def test_the_host_handler_decides_what_the_interrupted_call_raises(tmp_path, wait, setup,
                                                                   setup_after, raised):
    [[outcome, written, seen]] = run_hosts(tmp_path, [(wait, setup, setup_after)])
    assert outcome[:2] == raised
    assert outcome[2] < 5
    assert written == WRITTEN_BEFORE.get(wait, [])
    if seen is not None:
        assert seen == [2]  # the quiet handler ran once, for SIGINT
