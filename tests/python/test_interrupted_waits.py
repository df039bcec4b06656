"""How a signal for the host's main thread meets that thread's wait in an engine call.

A handler that raises (Ctrl-C) ends the wait: the call fails, writes nothing, and the handler's
exception is what it raises; other threads' waits go on. A handler that raises nothing changes
no call's outcome: the call waits on and returns what it would have, as Python's own blocking
calls do.

Each host is a child process under a deadline. Its main thread calls into a wait that another
party decides the end of: another process holds SQLite's write lock, or a server answers, once
told to (or after 20 s); a thread of the host sends the signal to the process once the call
waits.
"""

import json
import os
import signal
import sys
import textwrap

import pytest

from built_programs import preload
from child_processes import run_children

PRELUDE = textwrap.dedent("""
    import json, os, signal, socket, sqlite3, subprocess, sys, threading, time, urllib.request, uuid
    # As an interactive Python handles it, also when this host inherited it ignored (a shell's
    # background jobs ignore SIGINT, and Python then installs no handler for it).
    signal.signal(signal.SIGINT, signal.default_int_handler)

    # What a host's signal set-up may change: in `signalled`, the holder lets go HOLD s after the
    # call began, `send` runs SIGNAL_AT s in, `begin` and `end` run just before and after the call
    # on the main thread, and `in_host` is how the host makes it.
    HOLD, SIGNAL_AT = 2.5, 0.7

    def send():
        os.kill(os.getpid(), SIGNAL)

    def begin():
        pass

    def end():
        pass

    def in_host(call):
        return call()

    def observed():
        # What the host reports besides the call's outcome and what it wrote.
        return globals().get("seen")

    exec(sys.argv[2])  # the host's signal set-up, some of it before the module is imported
    from veltrane_embedded import Commerce, SyncRuntime
    from veltrane_embedded import _test_hooks as hooks

    path = sys.argv[1]
    Commerce(path)  # made and migrated before anyone holds a lock

    def hold(file=path, begin="BEGIN IMMEDIATE", seconds=20):
        # Another process holds the write lock until told to let go (its input closes), or for
        # `seconds`.
        global holder
        holder = subprocess.Popen(
            [sys.executable, "-c", "import sqlite3, select, sys; "
             "con = sqlite3.connect(sys.argv[1], isolation_level=None); "
             "con.execute(sys.argv[2]); print('held', flush=True); "
             "select.select([sys.stdin], [], [], float(sys.argv[3])); con.execute('ROLLBACK'); "
             "sys.stdin.read()", file, begin, str(seconds)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert holder.stdout.readline() == "held\\n"

    LATE_SERVER = '''
    import http.server, json, select, sys, threading
    told, prompt, asked = threading.Event(), [int(sys.argv[1])], [0]

    class Late(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if self.path == "/asked":  # how many requests came, at once
                return self.send(str(asked[0]).encode())
            self.answer(b"ok")

        def do_POST(self):
            texts = json.loads(self.rfile.read(int(self.headers["Content-Length"])))["input"]
            self.answer(json.dumps({
                "object": "list", "model": "fake",
                "usage": {"prompt_tokens": len(texts), "total_tokens": len(texts)},
                "data": [{"object": "embedding", "index": i, "embedding": [1.0, len(t), 0.5]}
                         for i, t in enumerate(texts)]}).encode())

        def answer(self, body):
            asked[0] += 1
            if prompt[0] > 0:
                prompt[0] -= 1
            else:
                told.wait()
            self.send(body)

        def send(self, body):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Late)
    server.handle_error = lambda request, address: None  # a client that went away
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    select.select([sys.stdin], [], [], 20)
    told.set()
    select.select([], [], [], 30)  # answering at once, while the host may still ask
    '''

    def serve_late(prompt=0):
        # A server on the loopback that answers the first `prompt` requests at once and the
        # others once told to (its input closes), or after 20 s; returns its base URL.
        global holder
        holder = subprocess.Popen([sys.executable, "-c", LATE_SERVER, str(prompt)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        holder.serves = True
        return "http://127.0.0.1:%d" % int(holder.stdout.readline())

    def asked(base):
        # How many requests the server from serve_late has had.
        return int(urllib.request.urlopen(base + "/asked", timeout=5).read())

    def let_go():
        if not holder.stdin.closed:
            holder.stdin.close()
        if not getattr(holder, "serves", False):
            holder.wait()

    def wait_until_in(call, ident, done=None):
        # Once the thread runs `call` and has had the time to reach its wait in the engine (or
        # once `done` is set).
        while sys._current_frames().get(ident, None) is None or \\
                sys._current_frames()[ident].f_code is not call.__code__:
            if done is not None and done.is_set():
                return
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

        def signal_in_wait():
            wait_until_in(call, main)
            sent.append(time.monotonic())
            send()

        threading.Thread(target=signal_in_wait, daemon=True).start()
        try:
            in_host(call)
        except BaseException as e:
            return [type(e).__name__, str(e), time.monotonic() - sent[0]]
        return ["returned", "", time.monotonic() - sent[0]]

    def summary(value):
        try:
            json.dumps(value)
            return value
        except TypeError:
            return type(value).__name__

    def signalled(call):
        # What `call` returned on the main thread (or the exception it raised) and the seconds it
        # took, when the holder lets go HOLD s after it began and `send` runs SIGNAL_AT s in.
        main, began, done = threading.get_ident(), time.monotonic(), threading.Event()

        def signal_in_wait():
            wait_until_in(call, main, done)
            time.sleep(max(0.0, began + SIGNAL_AT - time.monotonic()))
            send()

        def let_go_in_time():
            time.sleep(HOLD)
            let_go()

        helpers = [threading.Thread(target=signal_in_wait), threading.Thread(target=let_go_in_time)]
        for helper in helpers:
            helper.start()
        begin()
        try:
            outcome = ["returned", summary(in_host(call))]
        except BaseException as e:
            outcome = [type(e).__name__, str(e)]
        outcome.append(time.monotonic() - began)
        done.set()
        end()
        for helper in helpers:
            helper.join()
        return outcome
""")

SEQUENCER = """
        runtime = SyncRuntime(json.dumps({
            "engine": {"agent_id": "a", "tenant_id": "t", "store_id": "s",
                       "buffer_capacity": 10, "batch_size": 10, "outbox_capacity": 10},
            "sequencer_base_url": serve_late(),
            "agent_key_id": 7}))
"""

# Each sets `outcome` from `waited(call)` (interrupted or signalled) and `written` from the store
# afterwards, the holder let go of.
WAITS = {
    # SQLite's busy wait and the pauses of a retrying write.
    "retrying write": """
        store = Commerce(path)
        hold()
        outcome = waited(lambda: store.customers.create("main@example.com", "Ada", "L").email)
        let_go()
        written = [c.email for c in store.customers.list()]
    """,
    # SQLite's busy wait of a single statement.
    "plain write": """
        store = Commerce(path)
        hold()
        outcome = waited(lambda: store.activity_logs.record(
            "order", str(uuid.uuid4()), "created", "made").action)
        let_go()
        written = [e.action for e in store.activity_logs.list()]
    """,
    # The store's own lock, held by another thread whose call waits in SQLite: that call is
    # untouched, still waits as the main thread's ends, and completes once the lock is let go of.
    "store lock": """
        store = Commerce(path)
        hold()
        other = waiting_in(lambda: store.customers.create("other@example.com", "Ada", "L"))
        outcome = waited(lambda: store.customers.create("main@example.com", "Ada", "L").email)
        outcome.append(other.is_alive())
        let_go()
        other.join()
        written = sorted(c.email for c in store.customers.list())
    """,
    # In a child forked by a thread other than the main one: the forking thread is the child's
    # main thread.
    "retrying write in a child forked by a thread": """
        report, reported = os.pipe()

        def fork():
            if os.fork() == 0:
                store = Commerce(path)
                hold()
                outcome = waited(
                    lambda: store.customers.create("main@example.com", "Ada", "L").email)
                let_go()
                os.write(reported, json.dumps(
                    [outcome, [c.email for c in store.customers.list()],
                     globals().get("seen")]).encode())
                os._exit(0)

        forker = threading.Thread(target=fork)
        forker.start()
        forker.join()
        os.close(reported)
        outcome, written, seen = json.loads(os.read(report, 65536))
    """,
    # A pooled connection that cannot open while another process holds the file's lock.
    "pool": """
        host = path + "-host.db"
        sqlite3.connect(host).execute("CREATE TABLE notes (note TEXT)").connection.close()
        hold(host, "BEGIN EXCLUSIVE")
        outcome = waited(lambda: Commerce(host))
        let_go()
        written = sorted({"notes", "customers"} & {
            r[0] for r in sqlite3.connect(host).execute("SELECT name FROM sqlite_master")})
    """,
    # A pooled connection: the store's five are lent to other threads' calls that wait for the
    # write lock.
    "pooled connection": """
        store = Commerce(path)
        search = hooks.vector_search_at(store, "sk-test", "http://127.0.0.1:9/v1/embeddings")
        hold()
        others = [waiting_in(lambda: search.clear("product"), daemon=True) for _ in range(5)]
        outcome = waited(lambda: search.clear("customer"))
        let_go()
        for other in others:
            other.join()
        written = []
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
        outcome = waited(lambda: Commerce(host))
        let_go()
        written = sorted({"notes", "customers"} & {
            r[0] for r in sqlite3.connect(host).execute("SELECT name FROM sqlite_master")})
    """,
    # The network.
    "healthcheck": SEQUENCER + """
        outcome = waited(lambda: runtime.healthcheck())
        let_go()
        written = []
    """,
    # The sync runtime's lock, held by another thread's healthcheck, which goes on waiting.
    "sync runtime lock": SEQUENCER + """
        other = waiting_in(lambda: runtime.healthcheck(), daemon=True)
        outcome = waited(lambda: runtime.record("created", "order", "o1", "{}",
                                                signature="sig"))
        outcome.append(other.is_alive())
        let_go()
        other.join()
        written = [runtime.pending_count]
    """,
    # The embeddings service, asked for the query's vector once the store is indexed.
    "vector search": """
        store = Commerce(path)
        store.products.create("Mug")
        search = hooks.vector_search_at(store, "sk-test", serve_late(prompt=1) + "/v1/embeddings")
        search.index_all_products()
        outcome = waited(lambda: [r.name for r in search.search_products("mug")])
        let_go()
        written = []
    """,
}

# What the host finds written when the main thread's call was interrupted.
WRITTEN_BEFORE = {"store lock": ["other@example.com"], "pool": ["notes"], "migration": ["notes"],
                  "sync runtime lock": [0]}

DEFAULT = "SIGNAL = signal.SIGINT\n"

# Items of a batch whose conversion takes a good part of a second.
BULK_ITEMS = 400000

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

# The same, the handler set only once the store is open, just before the call.
RAISING_AFTER_OPEN = RAISING + """
signal.signal(signal.SIGINT, signal.SIG_IGN)
SIGNAL = signal.SIGTERM
def in_host(call):
    signal.signal(signal.SIGTERM, stop)
    return call()
"""

# The same, where faulthandler was set in front of Python's action on another signal that has a
# Python handler: its function is not Python's.
RAISING_BESIDE_FAULTHANDLER = RAISING_AFTER_OPEN + """
import faulthandler
signal.signal(signal.SIGUSR1, lambda number, frame: None)
faulthandler.register(signal.SIGUSR1, chain=True)
"""

# A service's way to stop on SIGTERM.
EXITING = """
SIGNAL = signal.SIGTERM
signal.signal(SIGNAL, lambda number, frame: sys.exit("terminated"))
"""

# Where the host's set-up changes the action of Python's own C handler or stands another
# library's in front of it: before the import, or just before the call (in_host), once the store
# is open and its actions are chained.
NOT_INTERRUPTING = "signal.siginterrupt(SIGNAL, False)\n"  # SA_RESTART, as asyncio sets it
EXITING_UNINTERRUPTED = "signal.signal(signal.SIGINT, signal.SIG_IGN)\n" + EXITING + \
    NOT_INTERRUPTING
# faulthandler in front of SIGNAL's action dumps the stack and, with chain, then calls that
# action; dumped() says whether it dumped. The receiving thread's stack alone: a dump of every
# thread reads their states with no lock, and crashes on one freed meanwhile by a thread that ends
# (the host's sender).
FAULTHANDLER = """
import faulthandler, tempfile
dump = tempfile.TemporaryFile("w+")
faulthandler.register(SIGNAL, file=dump, all_threads=False, chain=%s)
def dumped():
    dump.seek(0)
    return "most recent call first" in dump.read()
"""
# The host reports whether it dumped.
DUMPING = FAULTHANDLER % True + "def observed():\n    return dumped()\n"
# A C action as a C library sets one, with libc's sigaction: its function is libc's getpid,
# which does nothing to the signal, called with whatever it is given.
C_ACTION = """
import ctypes
class Action(ctypes.Structure):
    _fields_ = [("handler", ctypes.c_void_p), ("mask", ctypes.c_ubyte * 128),
                ("flags", ctypes.c_int), ("restorer", ctypes.c_void_p)]
libc = ctypes.CDLL(None, use_errno=True)
def foreign(flags=0):
    return Action(ctypes.cast(libc.getpid, ctypes.c_void_p).value, flags=flags)
"""
# Another library's C action, flags 0, over a signal that keeps its Python handler: it is not
# Python's, though it looks as Python's does.
FOREIGN_OVER_PYTHON = C_ACTION + """
signal.signal(signal.SIGHUP, lambda number, frame: None)
assert libc.sigaction(signal.SIGHUP, ctypes.byref(foreign()), None) == 0, ctypes.get_errno()
"""

# The same, an action that asks for the signal's details (SA_SIGINFO) and for SIGUSR2 to be
# blocked while it runs: the host reports whether it was given the sender, with SIGUSR2 blocked.
RECORDING_THE_SENDER = """
hooks.stand_in_front_with_info(SIGNAL)
def observed():
    return hooks.recorded_sender() == os.getpid() and hooks.recorded_masked()
"""


def just_before_the_call(setup):
    """`setup` run by the host once its store is open, just before the call."""
    return "def in_host(call):\n    exec(%r, globals())\n    return call()\n" % setup


# A time limit set on the call once it waits.
TIMING_OUT = """
SIGNAL = signal.SIGALRM
def time_out(number, frame):
    raise TimeoutError("the call took too long")
signal.signal(SIGNAL, time_out)
def send():
    signal.setitimer(signal.ITIMER_REAL, 0.05)
"""


def run_scripts(tmp_path, cases, **deadline):
    """Runs a host for each (setup, body) in parallel: what each printed last, as JSON."""
    commands = [[sys.executable, "-c", PRELUDE + textwrap.dedent(body),
                 str(tmp_path / f"store-{n}.db"), setup]
                for n, (setup, body) in enumerate(cases)]
    outcomes = run_children(tmp_path, commands, **deadline)
    for status, out, err in outcomes:
        assert status == 0, err
    return [json.loads(out.splitlines()[-1]) for _, out, _ in outcomes]


def run_hosts(tmp_path, cases, waited="interrupted"):
    """Runs a host for each (wait, setup, setup_after) in parallel, its call made through
    `waited`: [outcome, written, seen] of each."""
    return run_scripts(tmp_path, [
        (setup, f"waited = {waited}\n" + textwrap.dedent(setup_after) +
         textwrap.dedent(WAITS[wait]) +
         "\nprint(json.dumps([outcome, written, observed()]))\n")
        for wait, setup, setup_after in cases])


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
    ("retrying write", RAISING_AFTER_OPEN, "", ["Stop", "stopped by SIGTERM"]),
    ("store lock", RAISING_AFTER_OPEN, "", ["Stop", "stopped by SIGTERM"]),
    ("retrying write", RAISING_BESIDE_FAULTHANDLER, "", ["Stop", "stopped by SIGTERM"]),
    ("retrying write", DEFAULT + NOT_INTERRUPTING, "", ["KeyboardInterrupt", ""]),
    ("retrying write", DEFAULT + just_before_the_call(NOT_INTERRUPTING), "",
     ["KeyboardInterrupt", ""]),
    ("store lock", EXITING_UNINTERRUPTED, "", ["SystemExit", "terminated"]),
    ("retrying write", EXITING_UNINTERRUPTED, "", ["SystemExit", "terminated"]),
    ("retrying write", DEFAULT + DUMPING, "", ["KeyboardInterrupt", ""]),
    ("retrying write", DEFAULT + just_before_the_call(DUMPING), "", ["KeyboardInterrupt", ""]),
    ("store lock", DEFAULT + DUMPING, "", ["KeyboardInterrupt", ""]),
    ("retrying write", DEFAULT + FOREIGN_OVER_PYTHON, "", ["KeyboardInterrupt", ""]),
    ("retrying write", DEFAULT + just_before_the_call(RECORDING_THE_SENDER), "",
     ["KeyboardInterrupt", ""]),
    ("retrying write", EXITING + FOREIGN_OVER_PYTHON, "", ["SystemExit", "terminated"]),
    # Three distinct actions chained: another library's on SIGHUP, Python's own on SIGINT, and
    # faulthandler's on SIGTERM.
    ("retrying write", EXITING + FOREIGN_OVER_PYTHON + DUMPING, "", ["SystemExit", "terminated"]),
    ("retrying write", EXITING, "", ["SystemExit", "terminated"]),
    ("pool", EXITING, "", ["SystemExit", "terminated"]),
    # The last signal there is.
    ("store lock", EXITING.replace("SIGTERM", "SIGRTMAX"), "", ["SystemExit", "terminated"]),
    ("plain write", TIMING_OUT, "", ["TimeoutError", "the call took too long"]),
    ("sync runtime lock", TIMING_OUT, "", ["TimeoutError", "the call took too long"]),
])
def test_the_host_handler_decides_what_the_interrupted_call_raises(tmp_path, wait, setup,
                                                                   setup_after, raised):
    [[outcome, written, observed]] = run_hosts(tmp_path, [(wait, setup, setup_after)])
    assert outcome[:2] == raised
    assert outcome[2] < 5
    assert written == WRITTEN_BEFORE.get(wait, [])
    # faulthandler dumped, or an action asking for the signal's details was given them.
    assert observed == ("file=dump" in setup or "recorded_sender" in setup or None)


# Where a signal's action changes while the call waits, its signals still end the wait: each
# setup's `send` changes it, or sends a first signal whose handling changes it, then sends SIGNAL.
TWICE = """
def send():
    os.kill(os.getpid(), SIGNAL)
    time.sleep(0.5)
    os.kill(os.getpid(), SIGNAL)
"""


def graceful_then_forced(name, forced):
    """A service that stops gracefully on a first signal, whose handler sets with signal.signal
    one that stops at once on a second."""
    return f"""
SIGNAL = signal.{name}
def graceful(number, frame):
    signal.signal(number, {forced})
signal.signal(SIGNAL, graceful)
""" + TWICE


# A reload: SIGUSR1's handler sets SIGTERM's handler, which had none.
RELOADING = """
SIGNAL = signal.SIGTERM
def reload(number, frame):
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit("terminated"))
signal.signal(signal.SIGUSR1, reload)
def send():
    os.kill(os.getpid(), signal.SIGUSR1)
    time.sleep(0.5)
    os.kill(os.getpid(), SIGNAL)
"""

# faulthandler chained on SIGINT before the import, which puts its own action back each time it
# passed a signal on; the handler stops on the second Ctrl-C.
SECOND_CTRL_C = """
SIGNAL = signal.SIGINT
pressed = []
def second_stops(number, frame):
    pressed.append(number)
    if len(pressed) == 2:
        raise KeyboardInterrupt
signal.signal(SIGNAL, second_stops)
""" + DUMPING + TWICE

# faulthandler chained on SIGTERM before the import, unregistered by another thread during the
# wait: Python's own action is back.
UNREGISTERED = EXITING + DUMPING + """
def send():
    faulthandler.unregister(SIGNAL)
    time.sleep(0.25)
    os.kill(os.getpid(), SIGNAL)
"""


SA_SIGINFO = 4  # Linux's; the signal module does not name it

# Python's own action on SIGTERM, set again by a C library before the import with a real-time
# signal (40) in its mask as well: the engine reads and writes the action whole.
HIGH_SIGNAL_IN_THE_MASK = EXITING + C_ACTION + """
python_action = Action()
assert libc.sigaction(SIGNAL, None, ctypes.byref(python_action)) == 0
python_action.mask[(40 - 1) // 8] |= 1 << (40 - 1) % 8
assert libc.sigaction(SIGNAL, ctypes.byref(python_action), None) == 0
"""


def put_back_by_a_library(flags):
    """A C library's action over Python's before the import, with `flags`, which the library
    puts back from another thread during the wait."""
    return EXITING + C_ACTION + f"""
replaced = Action()
assert libc.sigaction(SIGNAL, ctypes.byref(foreign({flags})), ctypes.byref(replaced)) == 0
def send():
    assert libc.sigaction(SIGNAL, ctypes.byref(replaced), None) == 0
    time.sleep(0.25)
    os.kill(os.getpid(), SIGNAL)
"""


@pytest.mark.parametrize("wait, setup, raised, observed", [
    ("store lock", graceful_then_forced("SIGTERM", 'lambda number, frame: sys.exit("forced")'),
     ["SystemExit", "forced"], None),
    ("store lock", graceful_then_forced("SIGINT", "signal.default_int_handler"),
     ["KeyboardInterrupt", ""], None),
    ("healthcheck", graceful_then_forced("SIGTERM", 'lambda number, frame: sys.exit("forced")'),
     ["SystemExit", "forced"], None),
    ("store lock", RELOADING, ["SystemExit", "terminated"], None),
    ("healthcheck", RELOADING, ["SystemExit", "terminated"], None),
    ("store lock", SECOND_CTRL_C, ["KeyboardInterrupt", ""], True),
    ("retrying write", SECOND_CTRL_C, ["KeyboardInterrupt", ""], True),
    ("retrying write", UNREGISTERED, ["SystemExit", "terminated"], False),
    ("healthcheck", UNREGISTERED, ["SystemExit", "terminated"], False),
    ("retrying write", put_back_by_a_library(0), ["SystemExit", "terminated"], None),
    ("retrying write", put_back_by_a_library(SA_SIGINFO), ["SystemExit", "terminated"], None),
    ("store lock", put_back_by_a_library(SA_SIGINFO), ["SystemExit", "terminated"], None),
    ("retrying write", HIGH_SIGNAL_IN_THE_MASK, ["SystemExit", "terminated"], None),
], ids=["graceful SIGTERM, store lock", "graceful Ctrl-C, store lock",
        "graceful SIGTERM, healthcheck", "reload, store lock", "reload, healthcheck",
        "faulthandler chained, store lock", "faulthandler chained, retrying write",
        "faulthandler unregistered, retrying write", "faulthandler unregistered, healthcheck",
        "library puts back, flags 0", "library puts back, SA_SIGINFO",
        "library puts back, SA_SIGINFO, store lock", "a real-time signal in the mask"])
def test_a_signal_ends_the_wait_whatever_set_its_action_during_it(tmp_path, wait, setup, raised,
                                                                   observed):
    [[outcome, written, seen]] = run_hosts(tmp_path, [(wait, setup, "")])
    assert outcome[:2] == raised
    assert outcome[2] < 5  # the holder holds 20 s; the last signal comes 0.25-0.5 s in
    assert written == WRITTEN_BEFORE.get(wait, [])
    assert seen == observed  # whether faulthandler dumped


# Handlers that raise nothing, by what a host uses them for. Each records what it saw in `seen`.
RECORDING = """
seen = []
def record(number, frame):
    seen.append(number)
signal.signal(SIGNAL, record)
"""


def set_in_c_during_the_wait(name, handler):
    """A Python handler on signal `name`, whose action another thread sets with libc to
    `handler` (SIG_DFL or SIG_IGN) once the call waits, then sends the signal: the host reports
    that the handler never ran and the action is still `handler`."""
    return f"SIGNAL = signal.{name}\n" + RECORDING + C_ACTION + f"""
def send():
    assert libc.sigaction(SIGNAL, ctypes.byref(Action({handler})), None) == 0
    os.kill(os.getpid(), SIGNAL)
def observed():
    found = Action()
    assert libc.sigaction(SIGNAL, None, ctypes.byref(found)) == 0
    return not seen and (found.handler or 0) == {handler}
"""


# The host's set-up for a cycle through faulthandler: faulthandler chained on SIGTERM, then
# unregistered, the engine's function in front of its action put back in its place (as a writer
# that raced with the unregister may leave it), and faulthandler registered again: it saves that
# function as the action it passes signals on to, which calls faulthandler's action again. A
# second store's opening chains it, and a signal comes between calls, another during the wait.
# `first` runs before, `after` once the call returned. The host reports that faulthandler dumped
# and no Python handler ran.
FAULTHANDLER_CYCLE = """
def make_the_cycle():
    chained = Action()
    assert libc.sigaction(SIGNAL, None, ctypes.byref(chained)) == 0
    faulthandler.unregister(SIGNAL)
    assert libc.sigaction(SIGNAL, ctypes.byref(chained), None) == 0
    faulthandler.register(SIGNAL, file=dump, all_threads=False, chain=True)
    Commerce(path)
    os.kill(os.getpid(), SIGNAL)
    time.sleep(0.2)
"""


QUIET_SIGUSR2 = "signal.signal(signal.SIGUSR2, lambda number, frame: None)"


def cycle_after(*first, after=()):
    return "SIGNAL = signal.SIGTERM\n" + RECORDING + FAULTHANDLER % True + C_ACTION + \
        FAULTHANDLER_CYCLE + "def in_host(call):\n" + \
        "".join(f"    {line}\n" for line in [*first, "make_the_cycle()", "value = call()",
                                             *after, "return value"]) + """
def observed():
    return dumped() and not seen
"""


# Whether each signal's cycle ended as it should: within 64 turns, and where 8 turns in a row
# came within 10 ms (a quick cycle), with the 8th; `ends` are the counts of turns at which each
# signal's turns end. The turns are timed as the action began, a little after the engine's
# function did: 5 ms leaves room for that.
CYCLE_ENDED = """
def cycle_ended(ends):
    times = hooks.passed_on_times()
    for start, end in zip([0] + ends, ends):
        turns = times[start:end]
        if not 0 < len(turns) <= 64 or \\
                any(turns[k] - turns[k - 8] < 0.005 for k in range(8, len(turns))):
            return False
    return True
"""


# A call some calls deep on the stack.
DEEP = """
def deep(calls, then):
    return deep(calls - 1, then) if calls else then()
"""

# A side thread blocked in a read `calls` calls deep (block_a_side_thread), which the signal
# during the wait is sent to; let go of once the call returned.
ON_A_SIDE_THREAD = DEEP + """
blocked_on, unblock = os.pipe()
def blocked():
    os.read(blocked_on, 1)
def block_a_side_thread(calls=0):
    global side
    side = threading.Thread(target=deep, args=(calls, blocked), daemon=True)
    side.start()
    wait_until_in(blocked, side.ident)
def send():
    signal.pthread_kill(side.ident, SIGNAL)
def end():
    os.write(unblock, b"!")
    side.join()  # its action ran before its read could end
"""


def passing_on_in_a_cycle(how, spin_ms=0, side_thread=False):
    """A C library's action that passes the signal on `how`, each time after working `spin_ms`,
    set in front of a Python handler, chained, and set again: it saves the engine's function as
    the one it passes on to, which calls it again. A signal comes between calls, another during
    the wait; on a side thread blocked in a read, the one during the wait only. The host reports
    that the Python handler never ran and that each signal's cycle ended in time."""
    setup = "SIGNAL = signal.SIGUSR1\n" + RECORDING + CYCLE_ENDED + f"""
ends = []
def in_host(call):
    hooks.stand_in_front_passing_on(SIGNAL, "{how}", {spin_ms})
    Commerce(path)
    hooks.stand_in_front_passing_on(SIGNAL, "{how}", {spin_ms})
    Commerce(path)
    FIRST
    return call()
def observed():
    ends.append(hooks.passed_on())
    return cycle_ended(ends) and not seen
"""
    if not side_thread:
        return setup.replace("FIRST", "signal.pthread_kill(threading.get_ident(), SIGNAL)\n"
                             "    ends.append(hooks.passed_on())")
    return setup.replace("FIRST", "block_a_side_thread()") + ON_A_SIDE_THREAD


# faulthandler in a cycle, as cycle_after makes it but whose every turn is slow: each dumps a
# stack some 90 calls deep into a pipe of one page that another process drains 512 bytes a
# millisecond. The one signal comes during the wait, to the main thread on an alternate signal
# stack of 1 MiB that a C library set, or to a side thread (none has one) blocked in a read. The
# host reports that the Python handler never ran and that faulthandler dumped more than 8 times
# and at most 64.
SLOW_FAULTHANDLER_CYCLE = """
import fcntl
SIGNAL = signal.SIGTERM
seen = []
signal.signal(SIGNAL, lambda number, frame: seen.append(number))
dumps = sys.argv[1] + ".dumps"
drain = subprocess.Popen([sys.executable, "-c",
    "import sys, time\\nwith open(sys.argv[1], 'wb') as out:\\n"
    "    while block := sys.stdin.buffer.raw.read(512):\\n"
    "        out.write(block)\\n        time.sleep(0.001)\\n", dumps], stdin=subprocess.PIPE)
fcntl.fcntl(drain.stdin.fileno(), fcntl.F_SETPIPE_SZ, 4096)
def observed():
    drain.stdin.close()
    drain.wait()
    with open(dumps) as written:
        count = written.read().count("most recent call first")
    return not seen and 8 < count <= 64
""" + C_ACTION + """
import faulthandler
dump = drain.stdin
faulthandler.register(SIGNAL, file=dump, all_threads=False, chain=True)
""" + FAULTHANDLER_CYCLE.replace("    os.kill(os.getpid(), SIGNAL)\n    time.sleep(0.2)\n", "")

SLOW_FAULTHANDLER_ON_A_LARGE_STACK = SLOW_FAULTHANDLER_CYCLE + DEEP + """
def in_host(call):
    make_the_cycle()
    hooks.set_alternate_stack(1 << 20)
    return deep(90, call)
def send():
    signal.pthread_kill(threading.main_thread().ident, SIGNAL)
"""

SLOW_FAULTHANDLER_ON_A_SIDE_THREAD = SLOW_FAULTHANDLER_CYCLE + ON_A_SIDE_THREAD + """
def in_host(call):
    make_the_cycle()
    block_a_side_thread(90)
    return call()
"""


QUIET_SIGNALS = {
    "SIGUSR1": "SIGNAL = signal.SIGUSR1\n" + RECORDING,
    "SIGHUP": "SIGNAL = signal.SIGHUP\n" + RECORDING,  # a log file to reopen
    "SIGWINCH": "SIGNAL = signal.SIGWINCH\n" + RECORDING,  # a terminal resized
    "SIGCHLD": "SIGNAL = signal.SIGCHLD\n" + RECORDING,
    "SIGTERM": "SIGNAL = signal.SIGTERM\n" + RECORDING,  # a shutdown noted for later
    "SIGINT": "SIGNAL = signal.SIGINT\n" + RECORDING,  # a Ctrl-C noted for later
    # The kernel's SIGCHLD as a child of the host ends.
    "a child's end": "SIGNAL = signal.SIGCHLD\n" + RECORDING + """
children = []
def send():
    children.append(subprocess.Popen(["true"]))
def end():
    for child in children:
        child.wait()
""",
    # asyncio's own handler (Python's handler is a no-op and the signal's number goes to the
    # loop's wakeup descriptor); the call is made from a coroutine on the loop's thread, and the
    # loop's callback runs once the loop runs again.
    "asyncio": """
import asyncio
SIGNAL = signal.SIGTERM
seen = []
loop = asyncio.new_event_loop()
loop.add_signal_handler(SIGNAL, lambda: seen.append(SIGNAL))
def in_host(call):
    async def main():
        value = call()
        for _ in range(200):
            if seen:
                break
            await asyncio.sleep(0.01)
        return value
    return loop.run_until_complete(main())
""",
    # faulthandler in front of the Python handler, without chain: the signal never reaches
    # Python, as for time.sleep. The host reports that it dumped and the handler never ran.
    "faulthandler": "SIGNAL = signal.SIGUSR1\n" + RECORDING + FAULTHANDLER % False +
                    "def observed():\n    return dumped() and not seen\n",
    # A Python handler under a C-level SIG_IGN (a C library ignores the signal): nothing is
    # chained in front of an ignoring action, which is no function to call, and the signal
    # stays ignored.
    "ignored in C": "SIGNAL = signal.SIGHUP\n" + RECORDING + C_ACTION + """
assert libc.sigaction(SIGNAL, ctypes.byref(Action(1)), None) == 0  # SIG_IGN
def observed():
    return not seen
""",
    # The same, set by another thread once the call waits, and the signal sent then: the action
    # stays ignoring. And the default action of a signal whose default is to ignore it.
    "ignored in C during the wait": set_in_c_during_the_wait("SIGUSR1", 1),  # SIG_IGN
    "default in C during the wait": set_in_c_during_the_wait("SIGWINCH", 0),  # SIG_DFL
    # faulthandler chained on SIGTERM, then unregistered, the engine's function in front of its
    # action put back in its place (as a writer that raced with the unregister may leave it),
    # and faulthandler registered again: it saves that function as the action it passes signals
    # on to, which calls faulthandler's action again. A second store's opening chains it, and a
    # signal comes between calls, another during the wait. Python's handler is no longer on the
    # signal's way until the host sets one again.
    "faulthandler in a cycle": cycle_after(),
    # The same of a C library's action that calls the action it replaced directly, registered
    # again once the engine's function stands in front of it: it saves that function.
    "a library's action in a cycle": "SIGNAL = signal.SIGUSR1\n" + RECORDING + """
def in_host(call):
    hooks.stand_in_front_with_info(SIGNAL)
    Commerce(path)
    hooks.stand_in_front_with_info(SIGNAL)
    Commerce(path)
    os.kill(os.getpid(), SIGNAL)
    time.sleep(0.2)
    return call()
def observed():
    return hooks.recorded_sender() == os.getpid() and not seen
""",
    # The same of an action that passes the signal on in another way: with a copy of the details
    # it was given, or sent anew once the action it replaced is put back (as faulthandler does).
    **{f"a library's action in a cycle, passing it on by {how}": passing_on_in_a_cycle(how)
       for how in ["copy", "raise", "pthread_kill", "kill"]},
    # The same where the action works 2 ms each time before it passes the signal on: a cycle
    # whose turns are slow, on the main thread and on a side thread.
    **{f"a slow action in a cycle, passing it on by {how}{where}":
       passing_on_in_a_cycle(way, spin_ms=2, side_thread=bool(where))
       for how, way in [("a direct call", "same"), ("raise", "raise")]
       for where in ["", ", on a side thread"]},
    "faulthandler in a slow cycle on a large alternate stack": SLOW_FAULTHANDLER_ON_A_LARGE_STACK,
    "faulthandler in a slow cycle on a side thread": SLOW_FAULTHANDLER_ON_A_SIDE_THREAD,
    # faulthandler in a cycle while another thread is inside a chained action of its own.
    "faulthandler in a cycle beside a thread in a chained action": cycle_after(
        QUIET_SIGUSR2, "hooks.stand_in_front_holding(signal.SIGUSR2)", "Commerce(path)",
        "assert hooks.park_threads(signal.SIGUSR2, 1) == 1",
        after=["hooks.let_go_held()"]),
    # faulthandler in a cycle once more threads than the engine keeps frames for have each left
    # a chained action by siglongjmp and ended.
    "faulthandler in a cycle after threads jumped out and ended": cycle_after(
        QUIET_SIGUSR2, "hooks.stand_in_front_jumping(signal.SIGUSR2)", "Commerce(path)",
        "assert hooks.jump_out_on_ended_threads(signal.SIGUSR2, 300) == 300"),
    # A handler that sets handlers, its own among them, and raises nothing.
    "setting handlers": "SIGNAL = signal.SIGTERM\n" + RECORDING + """
def rearm(number, frame):
    record(number, frame)
    signal.signal(signal.SIGUSR2, lambda number, frame: None)
    signal.signal(number, rearm)
signal.signal(SIGNAL, rearm)
""",
    # A heartbeat timer ticking every 50 ms through the whole call, against a lock held 0.2 s.
    "heartbeat": """
HOLD = 0.2
seen = []
signal.signal(signal.SIGALRM, lambda number, frame: seen.append(number))
def begin():
    signal.setitimer(signal.ITIMER_REAL, 0.05, 0.05)
def end():
    signal.setitimer(signal.ITIMER_REAL, 0)
def send():
    pass
""",
    # A handler that uses the store the call waits on.
    "store user": "SIGNAL = signal.SIGUSR1\nseen = []\n" + """
def use_the_store(number, frame):
    seen.append(len(store.customers.list()))
signal.signal(SIGNAL, use_the_store)
""",
}

# What the call returns and what the host then finds written, once.
RETURNED = {
    "retrying write": ("main@example.com", ["main@example.com"]),
    "plain write": ("created", ["created"]),
    "store lock": ("main@example.com", ["main@example.com", "other@example.com"]),
    "retrying write in a child forked by a thread": ("main@example.com", ["main@example.com"]),
    "pool": ("Commerce", ["customers", "notes"]),
    "pooled connection": (0, []),
    "migration": ("Commerce", ["customers", "notes"]),
    "healthcheck": (True, []),
    "sync runtime lock": (1, [1]),
    "vector search": (["Mug"], []),
}

# Every wait meets SIGUSR1 and the heartbeat; the other shapes meet a wait in SQLite, the store's
# lock and the network.
SOME_WAITS = ["retrying write", "store lock", "healthcheck"]
QUIET_TABLE = {
    "SIGUSR1": list(WAITS),
    "heartbeat": list(WAITS),
    "SIGHUP": SOME_WAITS,
    "SIGWINCH": SOME_WAITS,
    "SIGCHLD": SOME_WAITS,
    "a child's end": SOME_WAITS,
    "SIGTERM": SOME_WAITS,
    "SIGINT": ["retrying write", "plain write", "store lock", "sync runtime lock"],
    "asyncio": ["retrying write", "store lock", "vector search"],
    "store user": ["retrying write", "store lock", "pooled connection", "vector search"],
    "faulthandler": SOME_WAITS,
    "ignored in C": SOME_WAITS,
    "ignored in C during the wait": SOME_WAITS,
    "default in C during the wait": SOME_WAITS,
    "faulthandler in a cycle": SOME_WAITS,
    "a library's action in a cycle": SOME_WAITS,
    "a library's action in a cycle, passing it on by copy": SOME_WAITS,
    "a library's action in a cycle, passing it on by kill": SOME_WAITS,
    "a library's action in a cycle, passing it on by raise": ["retrying write"],
    "a library's action in a cycle, passing it on by pthread_kill": ["retrying write"],
    "faulthandler in a cycle beside a thread in a chained action": ["store lock"],
    "a slow action in a cycle, passing it on by a direct call": ["retrying write", "store lock"],
    "a slow action in a cycle, passing it on by a direct call, on a side thread":
        ["retrying write"],
    "a slow action in a cycle, passing it on by raise": ["retrying write", "store lock"],
    "a slow action in a cycle, passing it on by raise, on a side thread": ["store lock"],
    "faulthandler in a slow cycle on a large alternate stack": ["retrying write", "store lock"],
    "faulthandler in a slow cycle on a side thread": ["retrying write"],
    "faulthandler in a cycle after threads jumped out and ended": ["retrying write"],
    "setting handlers": SOME_WAITS,
}


@pytest.mark.parametrize("shape", list(QUIET_TABLE))
def test_a_handler_that_raises_nothing_changes_no_call_outcome(tmp_path, shape):
    waits = QUIET_TABLE[shape]
    setup = QUIET_SIGNALS[shape]
    hold = 0.2 if shape == "heartbeat" else 2.5
    results = run_hosts(tmp_path, [(wait, setup, "") for wait in waits], waited="signalled")
    assert {wait: (outcome[:2], written) for wait, (outcome, written, _) in zip(waits, results)} \
        == {wait: (["returned", RETURNED[wait][0]], RETURNED[wait][1]) for wait in waits}
    # The wait lasted as long as the holder held on: neither cut short nor drawn out to a
    # time-out, 20 s and more away. A loaded machine takes seconds to notice the holder let go:
    # a pool tries to open its connection once a second by then.
    assert {wait: outcome[2] < hold + 10 for wait, (outcome, _, _) in zip(waits, results)} \
        == dict.fromkeys(waits, True)
    assert {wait: bool(seen) for wait, (_, _, seen) in zip(waits, results)} \
        == dict.fromkeys(waits, True)


# Python's default Ctrl-C, a service's SIGTERM, and a Ctrl-C whose handler raises nothing: the
# call's wait under the store's lock ends for the handler and the call is made again, converting
# anew, the handler run once for the one signal. `held`: for how long the lock is held past the
# first conversion's time, or None for until the call has ended.
OPEN = ["store = Commerce(path)"]


@pytest.mark.parametrize("setup, opening, held, raised, written, seen", [
    (DEFAULT, OPEN, None, "KeyboardInterrupt", 0, None),
    (EXITING, OPEN, None, "SystemExit", 0, None),
    ("SIGNAL = signal.SIGINT\n" + RECORDING, OPEN, 2.5, "returned", 1, [2]),
    # The handler set once the module was imported, before the store opens.
    ("SIGNAL = signal.SIGTERM\n",
     ["signal.signal(SIGNAL, lambda n, f: sys.exit('terminated'))"] + OPEN,
     None, "SystemExit", 0, None),
    # faulthandler chained on SIGTERM, whose action puts itself back as it passes on a first
    # SIGTERM that comes while no call runs; the handler stops on the second.
    ("""
SIGNAL = signal.SIGTERM
terms = []
def second_stops(number, frame):
    terms.append(number)
    if len(terms) == 2:
        sys.exit("terminated")
signal.signal(SIGNAL, second_stops)
""" + FAULTHANDLER % True, OPEN + ["os.kill(os.getpid(), SIGNAL)", "time.sleep(0.2)", "assert terms"],
     None, "SystemExit", 0, None),
], ids=["SIGINT", "SIGTERM", "quiet SIGINT", "SIGTERM handled after the import",
        "second SIGTERM through faulthandler"])
def test_a_signal_that_comes_while_the_call_works_meets_its_first_wait(
        tmp_path, setup, opening, held, raised, written, seen):
    # The call converts a large batch before it goes for the write lock, which another process
    # holds; the signal comes 0.01 s in, from a process standing by. `opening`, the lines that
    # open the store, runs first. Where the signal ends the call, the lock is held until it has
    # ended, and the store's busy time-out is an hour: a call that did not meet the signal at its
    # first wait would wait there until its host counts as hung, however loaded the machine.
    [[outcome, sent, working, found, handled]] = run_scripts(tmp_path, [(setup, """
        OPENING
        from veltrane_embedded import SupplierSkuBulkItemInput as Item
        supplier = str(uuid.uuid4())
        items = [Item(str(uuid.uuid4()), "SKU-1", "12.50")] * ITEMS
        # How long the call works before it writes: the same items and one whose product is no
        # UUID after them, refused once all the others are read.
        began = time.monotonic()
        try:
            store.supplier_skus.bulk_upsert(supplier, items + [Item("no uuid", "SKU-2")])
        except ValueError:
            pass
        working = time.monotonic() - began
        if HELD is None:
            hooks.set_busy_timeout(store, 3_600_000)
            hold(seconds=3600)
        else:
            hold(seconds=working + HELD)  # ASan may work longer than HELD
        interrupter = subprocess.Popen(
            [sys.executable, "-c", "import os, signal, sys, time; print('ready', flush=True); "
             "sys.stdin.read(1); time.sleep(0.01); os.kill(int(sys.argv[1]), int(sys.argv[2])); "
             "print(time.monotonic(), flush=True)", str(os.getpid()), str(int(SIGNAL))],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert interrupter.stdout.readline() == "ready\\n"
        began = time.monotonic()
        interrupter.stdin.write("!")
        interrupter.stdin.flush()
        try:
            store.supplier_skus.bulk_upsert(supplier, items)
            outcome = "returned"
        except BaseException as e:
            outcome = type(e).__name__
        sent = float(interrupter.stdout.readline()) - began
        found = sqlite3.connect(path).execute(
            "SELECT count(*) FROM supplier_skus").fetchone()[0]
        let_go()
        print(json.dumps([outcome, sent, working, found, globals().get("seen")]))
    """.replace("ITEMS", str(BULK_ITEMS)).replace("HELD", str(held))
        .replace("OPENING", "\n        ".join(opening)))],
        # The host converts the batch twice or more and writes it once: under ASan on a loaded
        # machine that alone has taken longer than a minute.
        deadline=600)
    assert sent < working  # the signal came before the call began to wait
    assert (outcome, found, handled) == (raised, written, seen)



# Signals that reach a C library's action in plain Python, with the engine's function in front of
# that action (the store's opening sets it there): what the host reports, and what it must be.
REACHED = {
    # An action that leaves by siglongjmp never returns to that function; each later signal,
    # raised from above, at or below where the last one jumped out from, still reaches it.
    "jumping out, from ever deeper": ("""
        signal.signal(signal.SIGUSR1, lambda number, frame: None)
        hooks.stand_in_front_jumping(signal.SIGUSR1)
        Commerce(path)
        print(json.dumps(hooks.raise_jumped_out(signal.SIGUSR1, 8)))
    """, 8),
    # A signal sent to a thread busy in an action that lets it nest (SA_NODEFER), again and
    # again while it is, 20 ms apart: each nests in the last, as deep as the sender goes on.
    "nested in a busy action": ("""
        signal.signal(signal.SIGUSR1, lambda number, frame: None)
        hooks.stand_in_front_holding(signal.SIGUSR1)
        Commerce(path)
        print(json.dumps(hooks.nest_on_a_thread(signal.SIGUSR1, 20, 20)))
    """, 20),
    # More threads than the engine keeps frames for, each inside a chained action at once: a
    # signal on the main thread is passed on without one. In a child forked then, whose only
    # thread is the forking one, a cycle through faulthandler still ends, and the child dumps and
    # lives.
    "with every frame taken, and in a fork child": ("""
        signal.signal(signal.SIGUSR2, lambda number, frame: None)
        hooks.stand_in_front_holding(signal.SIGUSR2)
        signal.signal(signal.SIGUSR1, lambda number, frame: None)
        hooks.stand_in_front_passing_on(signal.SIGUSR1, "same")
        Commerce(path)
        parked = hooks.park_threads(signal.SIGUSR2, 300)
        signal.raise_signal(signal.SIGUSR1)
        child = os.fork()
        if child == 0:
            SIGNAL = signal.SIGTERM
            seen = []
            signal.signal(SIGNAL, lambda number, frame: seen.append(number))
            exec(CYCLE)
            Commerce(path)
            make_the_cycle()
            os._exit(0 if dumped() and not seen else 3)
        status = os.waitpid(child, 0)[1]
        hooks.let_go_held()
        print(json.dumps([parked, hooks.passed_on(), status]))
    """.replace("CYCLE", repr(C_ACTION + FAULTHANDLER % True + FAULTHANDLER_CYCLE)), [300, 1, 0]),
    # Another signal through the same chained function, raised from deeper than the 64 frames an
    # action jumped out of for the first left (a few milliseconds apart, as nesting would be):
    # those are the first signal's and never count against it.
    "jumping out of one signal, then another through the same function": ("""
        for number in (signal.SIGUSR1, signal.SIGUSR2):
            signal.signal(number, lambda number, frame: None)
            hooks.stand_in_front_jumping(number)
        Commerce(path)
        jumped = 0
        for depth in range(64):
            jumped += hooks.raise_jumped_out_at(signal.SIGUSR1, depth)
            time.sleep(0.002)
        print(json.dumps([jumped, hooks.raise_jumped_out_at(signal.SIGUSR2, 64)]))
    """, [64, True]),
    # Jumps out of the action from the very same place, again and again, at once: each frame
    # left there is taken back by the next signal entering at that point.
    "jumping out from one place, again and again": ("""
        signal.signal(signal.SIGUSR1, lambda number, frame: None)
        hooks.stand_in_front_jumping(signal.SIGUSR1)
        Commerce(path)
        jumped = 0
        for _ in range(80):
            jumped += hooks.raise_jumped_out_at(signal.SIGUSR1, 0)
        print(json.dumps(jumped))
    """, 80),
}


@pytest.mark.parametrize("shape", list(REACHED))
def test_a_signal_plain_python_passes_on_reaches_the_action_behind_the_engine(tmp_path, shape):
    body, expected = REACHED[shape]
    assert run_scripts(tmp_path, [("", body)]) == [expected]


# Another writer's action that lands between the engine's read of SIGUSR1's action and its write
# (a preloaded sigaction that puts it there): its own function, with SA_RESTART and SIGUSR2 in its
# mask, or the function that stood with SA_RESTART turned over, SIGUSR2 added to its mask or
# SA_ONSTACK turned over, each alone or some at once. The host reports whether the engine's
# function stands in front, with the other writer's flags and mask, and whether a signal reaches
# the other writer's function (with SIGUSR2 blocked) or, where it kept Python's, the handler.
WRITER_RACE = C_ACTION + """
SA_RESTART, SA_ONSTACK = 0x10000000, 0x08000000
seen = []
signal.signal(signal.SIGUSR1, lambda number, frame: seen.append(number))
race = ctypes.CDLL(None)
race.veltrane_other_writer.restype = ctypes.c_void_p
before = Action()
assert libc.sigaction(signal.SIGUSR1, None, ctypes.byref(before)) == 0
race.veltrane_arm_sigaction_race(signal.SIGUSR1, MODE)
Commerce(path)
after = Action()
assert libc.sigaction(signal.SIGUSR1, None, ctypes.byref(after)) == 0
signal.raise_signal(signal.SIGUSR1)
print(json.dumps({
    "in front": after.handler not in (before.handler, race.veltrane_other_writer()),
    "restart turned": bool(after.flags & SA_RESTART) != bool(before.flags & SA_RESTART),
    "onstack turned": bool(after.flags & SA_ONSTACK) != bool(before.flags & SA_ONSTACK),
    "SIGUSR2 masked": bool(int.from_bytes(bytes(after.mask[:8]), "little")
                           >> (signal.SIGUSR2 - 1) & 1),
    "reached": [race.veltrane_other_writer_calls(), race.veltrane_other_writer_masked(), seen]}))
"""


# The preload's modes: what the other writer changes of the action that stands.
RESTART, MASK, ONSTACK = 2, 4, 8


@pytest.mark.parametrize("mode, changed, reached", [
    # Python's action has SA_ONSTACK; the other writer's own function does not.
    (1, {"restart turned", "SIGUSR2 masked", "onstack turned"}, [1, 1, []]),
    (RESTART | MASK, {"restart turned", "SIGUSR2 masked"}, [0, 0, [signal.SIGUSR1]]),
    (RESTART, {"restart turned"}, [0, 0, [signal.SIGUSR1]]),
    (MASK, {"SIGUSR2 masked"}, [0, 0, [signal.SIGUSR1]]),
    (ONSTACK, {"onstack turned"}, [0, 0, [signal.SIGUSR1]]),
], ids=["its own function", "the same function, other flags and mask",
        "the same function, SA_RESTART alone", "the same function, the mask alone",
        "the same function, SA_ONSTACK alone"])
def test_another_writer_between_the_engines_read_and_write_keeps_its_action(tmp_path, mode,
                                                                            changed, reached):
    command = [sys.executable, "-c", PRELUDE + WRITER_RACE.replace("MODE", str(mode)),
               str(tmp_path / "store.db"), ""]
    env = dict(os.environ, LD_PRELOAD=preload("libsigaction_race.so"))
    [(status, out, err)] = run_children(tmp_path, [command], env=env)
    assert status == 0, err
    turned = ["restart turned", "SIGUSR2 masked", "onstack turned"]
    assert json.loads(out.splitlines()[-1]) == {
        "in front": True, **{name: name in changed for name in turned}, "reached": reached}


def test_what_a_handler_run_in_place_commits_is_not_the_calls(tmp_path):
    # The call waits for its store's lock, which a thread of the host holds: a SIGUSR1 handler
    # run there writes to another store. The lock let go of, the call waits in SQLite for another
    # process's lock, and a SIGUSR2 handler raises: the call ends then, and writes nothing.
    [[outcome, written, others]] = run_scripts(tmp_path, [(RAISING, """
        store, other = Commerce(path), Commerce(path + "-other.db")
        signal.signal(signal.SIGUSR1, lambda number, frame: other.customers.create(
            "handler@example.com", "Ada", "L"))
        signal.signal(signal.SIGUSR2, stop)
        hold(seconds=6)
        release, released = os.pipe()
        holding = threading.Thread(target=hooks.hold_store_mutex, args=(store, release))
        holding.start()
        time.sleep(0.2)
        call = lambda: store.customers.create("main@example.com", "Ada", "L")
        sent = []

        def signals():
            wait_until_in(call, threading.main_thread().ident)
            os.kill(os.getpid(), signal.SIGUSR1)
            time.sleep(0.5)
            os.write(released, b"x")
            time.sleep(0.5)
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGUSR2)

        threading.Thread(target=signals).start()
        try:
            call()
            outcome = ["returned"]
        except BaseException as e:
            outcome = [str(e)]
        outcome.append(time.monotonic() - sent[0])
        holding.join()
        let_go()
        print(json.dumps([outcome, [c.email for c in store.customers.list()],
                          [c.email for c in other.customers.list()]]))
    """)])
    assert outcome[0] == "stopped by SIGUSR2"
    assert outcome[1] < 2  # not once the holder let go, 5 s later
    assert (written, others) == ([], ["handler@example.com"])


# A handler that forks (a worker respawned as SIGUSR1 or SIGCHLD asks): the child finds itself
# back in its parent's call, which it leaves at once, and reports how; the parent's call goes on.
FORKING = """
import select
SIGNAL = signal.SIGUSR1
parent, (report, reported) = os.getpid(), os.pipe()
children = []
def respawn(number, frame):
    pid = os.fork()
    if pid:
        children.append(pid)
signal.signal(SIGNAL, respawn)
def in_host(call):
    try:
        return call()
    except BaseException as e:
        if os.getpid() == parent:
            raise
        os.write(reported, json.dumps([type(e).__name__, str(e)]).encode())
    finally:
        if os.getpid() != parent:
            os._exit(0)
def end():
    global seen
    ready = select.select([report], [], [], 10)[0]
    seen = json.loads(os.read(report, 65536)) if ready else "the child is still in the call"
    for child in children:
        os.kill(child, signal.SIGKILL)
        os.waitpid(child, 0)
"""

FORK_WAITS = ["store lock", "sync runtime lock", "healthcheck", "vector search", "retrying write"]


def test_a_child_a_handler_forked_leaves_its_parents_call(tmp_path):
    results = run_hosts(tmp_path, [(wait, FORKING, "") for wait in FORK_WAITS],
                        waited="signalled")
    assert {wait: (outcome[:2], written) for wait, (outcome, written, _) in
            zip(FORK_WAITS, results)} == \
        {wait: (["returned", RETURNED[wait][0]], RETURNED[wait][1]) for wait in FORK_WAITS}
    children = {wait: seen for wait, (_, _, seen) in zip(FORK_WAITS, results)}
    assert {wait: seen[0] for wait, seen in children.items()} == \
        dict.fromkeys(FORK_WAITS, "RuntimeError")
    assert {wait: seen[1].startswith("Fork error: ") for wait, seen in children.items()} == \
        dict.fromkeys(FORK_WAITS, True)
    # Those that waited where the handler ran in place leave the call at once; the retrying
    # write's handler ran as it let go of the store, and made again it finds the store the
    # parent's.
    assert {wait: seen[1] for wait, seen in children.items() if wait != "retrying write"} == \
        dict.fromkeys(FORK_WAITS[:-1], "Fork error: a signal handler forked this process while "
                      "the call waited: the call goes on in the process that made it")


def test_a_child_whose_forking_handler_raised_leaves_the_call_with_that(tmp_path):
    # The respawned worker ends itself in the handler (sys.exit): the child leaves the call with
    # SystemExit, as it would leave Python's own waits, not with an error a host's catch-all
    # would take, going on with its parent's work.
    exiting = FORKING.replace("        children.append(pid)\n",
                              "        children.append(pid)\n    else:\n        sys.exit(7)\n")
    assert exiting != FORKING
    results = run_hosts(tmp_path, [(wait, exiting, "") for wait in FORK_WAITS],
                        waited="signalled")
    assert {wait: outcome[:2] for wait, (outcome, _, _) in zip(FORK_WAITS, results)} == \
        {wait: ["returned", RETURNED[wait][0]] for wait in FORK_WAITS}
    assert {wait: seen for wait, (_, _, seen) in zip(FORK_WAITS, results)} == \
        dict.fromkeys(FORK_WAITS, ["SystemExit", "7"])


# A write against a lock never let go of, with SQLite's busy time-out BUSY_MS (30 s in a store as
# made) and a quiet timer ticking every TICK s (none for 0): [outcome, seconds], and the seconds
# of each tick.
LOCKED_WRITE = """
    store = Commerce(path)
    hooks.set_busy_timeout(store, BUSY_MS)
    ticks = []
    signal.signal(signal.SIGALRM, lambda number, frame: ticks.append(time.monotonic()))
    hold(seconds=45)
    began = time.monotonic()
    if TICK:
        signal.setitimer(signal.ITIMER_REAL, TICK, TICK)
    try:
        write(store)
        outcome = ["returned"]
    except BaseException as e:
        outcome = [str(e)]
    outcome.append(time.monotonic() - began)
    signal.setitimer(signal.ITIMER_REAL, 0)
    let_go()
    print(json.dumps([outcome, [tick - began for tick in ticks]]))
"""


def test_a_heartbeat_keeps_ticking_and_a_locked_write_fails_when_it_would_without_it(tmp_path):
    # A write fails as busy once its busy time-out, 3 s here, has passed, however often the ticks
    # make it again; a 0.25 s timer ticks throughout, each tick handled as it comes.
    [[outcome, ticks]] = run_scripts(tmp_path, [(DEFAULT + """
TICK, BUSY_MS = 0.25, 3000
write = lambda store: store.activity_logs.record("order", str(uuid.uuid4()), "created", "made")
""", LOCKED_WRITE)])
    assert "database is locked" in outcome[0]
    assert 2.9 < outcome[1] < 5
    gaps = [later - earlier for earlier, later in zip([0] + ticks, ticks + [outcome[1]])]
    assert max(gaps) < 1.5


def test_a_retrying_write_made_again_at_every_tick_fails_when_it_would_without_them(tmp_path):
    # A write retried against a lock never let go of fails as busy after its 51st attempt, about
    # 15 s in with a busy time-out of 100 ms. Made again at every tick of a quiet timer, whatever
    # wait the tick ends (a busy wait, the last one's too, or a pause between attempts), it resumes
    # its attempts and what was left of its pause, and fails then too; the holder lets go at 45 s.
    ticks = [0, 0.01, 0.1, 1]
    results = run_scripts(tmp_path, [(f"""
TICK, BUSY_MS = {tick}, 100
write = lambda store: store.customers.create("ada@example.com", "Ada", "Lovelace")
""", LOCKED_WRITE) for tick in ticks])
    [[[text, unsignalled], _], *signalled] = results
    assert text == "Failed to create customer: Database error: database is locked"
    assert 12 < unsignalled < 30
    assert {tick: outcome[0] for tick, (outcome, _) in zip(ticks[1:], signalled)} == \
        dict.fromkeys(ticks[1:], text)
    for tick, ((_, took), handled) in zip(ticks[1:], signalled):
        assert unsignalled - 2 < took < unsignalled + 5, tick
        assert len(handled) > took / tick / 4, tick


# How the host's handlers stand once engine calls that waited returned.

def test_waiting_calls_leave_one_signal_action_for_every_python_handler(tmp_path):
    # Python's handling is one C function, whatever the Python handler, and so is the engine's
    # in front of it: a call that waited leaves no other behind (none chained to another). It is
    # seen nowhere else until C code of the host (faulthandler, another extension) reads it, so
    # the test reads it.
    [[before, after]] = run_scripts(tmp_path, [("SIGNAL = signal.SIGUSR1\n" + RECORDING, """
        store = Commerce(path)
        watched = [signal.SIGINT, signal.SIGUSR1]
        actions = lambda: [hooks.signal_action(number) for number in watched]
        before = actions()
        HOLD, SIGNAL_AT = 0.6, 0.3
        after = []
        for coming in (None, signal.SIGINT, signal.SIGUSR1):
            hold()
            send = lambda: coming and os.kill(os.getpid(), coming)
            outcome = signalled(
                lambda: store.customers.create(str(uuid.uuid4()) + "@example.com", "A", "L"))
            after.append([outcome[0], actions()])
        print(json.dumps([before, after]))
    """)])
    assert before[0] == before[1] != 0
    assert [name for name, _ in after[:2]] == ["returned", "KeyboardInterrupt"]
    assert [actions for _, actions in after] == [before] * 3


def test_a_chained_action_keeps_the_flags_the_interrupted_code_relies_on(tmp_path):
    # siginterrupt(SIGUSR1, False) asks that a system call the signal interrupts go on: a thread
    # blocked in C's read() when the signal lands on it gets its byte, not EINTR.
    [[got, seen]] = run_scripts(tmp_path, [(
        "SIGNAL = signal.SIGUSR1\n" + RECORDING + NOT_INTERRUPTING, """
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        store = Commerce(path)
        readable, writable = os.pipe()
        got = []

        def read_one():
            buffer = ctypes.create_string_buffer(1)
            n = libc.read(readable, buffer, 1)
            got.append([n, buffer.raw.decode() if n == 1 else ctypes.get_errno()])

        reader = threading.Thread(target=read_one)
        reader.start()
        wait_until_in(read_one, reader.ident)
        signal.pthread_kill(reader.ident, SIGNAL)
        time.sleep(0.2)
        os.write(writable, b"x")
        reader.join()
        print(json.dumps([got[0], seen]))
    """)])
    assert got == [1, "x"]
    assert seen == [signal.SIGUSR1]


def test_an_action_the_host_set_during_a_call_stays(tmp_path):
    # Another thread hands SIGUSR1 to faulthandler while the main thread's call waits.
    [[outcome, dumped, seen]] = run_scripts(tmp_path, [("SIGNAL = signal.SIGUSR1\n" + RECORDING, """
        import faulthandler
        store = Commerce(path)
        traceback = open(path + "-traceback", "w+")
        HOLD, SIGNAL_AT = 1.0, 0.4
        send = lambda: faulthandler.register(signal.SIGUSR1, file=traceback, chain=False)
        hold()
        outcome = signalled(lambda: store.customers.create("main@example.com", "Ada", "L").email)
        os.kill(os.getpid(), signal.SIGUSR1)
        traceback.seek(0)
        print(json.dumps([outcome[:2], "most recent call first" in traceback.read(), seen]))
    """)])
    assert outcome == ["returned", "main@example.com"]
    assert (dumped, seen) == (True, [])  # faulthandler's, not chained to Python's


def test_a_signal_handled_in_an_earlier_call_ends_no_later_wait(tmp_path):
    [[first, later, written]] = run_scripts(tmp_path, [(DEFAULT, """
        store = Commerce(path)
        hold()
        first = interrupted(lambda: store.customers.create("first@example.com", "Ada", "L"))
        let_go()
        hold()
        HOLD, send = 0.5, lambda: None
        later = signalled(lambda: store.customers.create("later@example.com", "Ada", "L").email)
        written = [c.email for c in store.customers.list()]
        print(json.dumps([first, later, written]))
    """)])
    assert first[0] == "KeyboardInterrupt"
    assert later[:2] == ["returned", "later@example.com"]
    assert written == ["later@example.com"]


def test_a_ctrl_c_an_earlier_call_never_met_ends_no_later_wait(tmp_path):
    # The first call's Ctrl-C comes while it waits between its two writes, a wait that asks about
    # no signal: the call returns, and the host handles the Ctrl-C after it. The later call waits
    # for the write lock once it has committed: only a Ctrl-C of its own would end that wait.
    [[first, later, written]] = run_scripts(tmp_path, [(DEFAULT, """
        store = Commerce(path)
        report, reported = os.pipe()
        go, going = os.pipe()

        def first_step(between):
            os.read(report, 1)
            between()
            os.write(going, b"g")

        def ctrl_c():
            time.sleep(0.3)
            os.kill(os.getpid(), signal.SIGINT)
            time.sleep(0.3)

        calls = []
        for between in (ctrl_c, lambda: hold(seconds=1.5)):
            helper = threading.Thread(target=first_step, args=(between,))
            helper.start()
            n = len(calls)
            try:
                hooks.create_two_customers(store, "%da@example.com" % n, "%db@example.com" % n,
                                           reported, go)
                time.sleep(0.05)  # the host's handler runs by now
                calls.append("returned")
            except BaseException as e:
                calls.append(type(e).__name__)
            helper.join()
        let_go()
        print(json.dumps(calls + [sorted(c.email for c in store.customers.list())]))
    """)])
    assert first == "KeyboardInterrupt"
    assert later == "returned"
    assert written == ["0a@example.com", "0b@example.com", "1a@example.com", "1b@example.com"]


def test_ctrl_c_ends_the_pool_pause_between_open_attempts(tmp_path):
    # The pause after the eighth attempt is the pool's longest, 1 s: the Ctrl-C comes 0.1 s into
    # it, once the pause has surely begun (a signal at its very start may be seen before a pause
    # slept in one piece begins), and ends it within a slice, long before its 0.9 s left.
    [[outcome, attempts]] = run_scripts(tmp_path, [(DEFAULT, """
        report, reported = os.pipe()
        attempts, sent = [], []

        def count_attempts():
            while os.read(report, 1):
                attempts.append(time.monotonic())
                if len(attempts) == 8:
                    time.sleep(0.1)
                    sent.append(time.monotonic())
                    os.kill(os.getpid(), signal.SIGINT)

        counter = threading.Thread(target=count_attempts)
        counter.start()
        try:
            hooks.open_busy_pool(reported, 20000)
            outcome = ["returned", ""]
        except BaseException as e:
            outcome = [type(e).__name__, str(e)]
        outcome.append(time.monotonic() - sent[0])
        os.close(reported)
        counter.join()
        print(json.dumps([outcome, len(attempts)]))
    """)])
    assert outcome[:2] == ["KeyboardInterrupt", ""]
    assert attempts == 8  # none after the signal
    assert outcome[2] < 0.5


# A call that committed part of its work before it waits cannot be made again: a handler that
# raises nothing leaves it waiting; Ctrl-C's, known to raise, ends it all the same.
@pytest.mark.parametrize("setup, expected, written", [
    ("SIGNAL = signal.SIGUSR1\n" + RECORDING, "returned",
     ["first@example.com", "second@example.com"]),
    (DEFAULT, "KeyboardInterrupt", ["first@example.com"]),
    # Only Python's own handler is known to raise: a Ctrl-C the host handles quietly waits on.
    ("SIGNAL = signal.SIGINT\n" + RECORDING, "returned",
     ["first@example.com", "second@example.com"]),
], ids=["quiet", "Ctrl-C", "quiet Ctrl-C"])
def test_a_call_that_committed_before_its_wait_is_never_made_again(tmp_path, setup, expected,
                                                                   written):
    [[outcome, found]] = run_scripts(tmp_path, [(setup, """
        store = Commerce(path)
        report, reported = os.pipe()
        go, going = os.pipe()

        def lock_after_the_first_commit():
            os.read(report, 1)
            hold(seconds=3)
            os.write(going, b"g")
            time.sleep(0.7)
            os.kill(os.getpid(), SIGNAL)

        threading.Thread(target=lock_after_the_first_commit, daemon=True).start()
        began = time.monotonic()
        try:
            hooks.create_two_customers(store, "first@example.com", "second@example.com",
                                       reported, go)
            outcome = ["returned"]
        except BaseException as e:
            outcome = [type(e).__name__]
        outcome.append(time.monotonic() - began)
        let_go()
        print(json.dumps([outcome, sorted(c.email for c in store.customers.list())]))
    """)])
    assert (outcome[0], found) == (expected, written)
    # The quiet case waited for the holder's 3 s; Ctrl-C ended the wait well before.
    assert (outcome[1] > 2.5) == (expected == "returned")



def test_a_ctrl_c_the_host_caught_earlier_ends_no_wait_of_a_call_that_committed(tmp_path):
    # The host caught a Ctrl-C while no call ran. Its next call commits, then waits for the write
    # lock another process holds 1.5 s; a quiet SIGUSR1 came as the call read its arguments. Only
    # a Ctrl-C of the call's own would end that wait: the call returns, both written.
    [[outcome, found, seen]] = run_scripts(tmp_path, [("SIGNAL = signal.SIGUSR1\n" + RECORDING, """
        store = Commerce(path)
        try:
            os.kill(os.getpid(), signal.SIGINT)
            time.sleep(1)
        except KeyboardInterrupt:
            pass
        report, reported = os.pipe()
        go, going = os.pipe()

        class Go:
            def __index__(self):
                os.kill(os.getpid(), signal.SIGUSR1)
                return go

        def lock_after_the_first_commit():
            os.read(report, 1)
            hold(seconds=1.5)
            os.write(going, b"g")

        threading.Thread(target=lock_after_the_first_commit, daemon=True).start()
        began = time.monotonic()
        try:
            hooks.create_two_customers(store, "first@example.com", "second@example.com",
                                       reported, Go())
            outcome = ["returned"]
        except BaseException as e:
            outcome = [str(e)]
        outcome.append(time.monotonic() - began)
        let_go()
        print(json.dumps([outcome, sorted(c.email for c in store.customers.list()), seen]))
    """)])
    assert (outcome[0], found, seen) == \
        ("returned", ["first@example.com", "second@example.com"], [signal.SIGUSR1])
    assert outcome[1] > 1.2  # it waited for the holder

# Exchanges that wait on a server that answers once told: each sets `base` (the server's URL),
# `handle` (the handler, which records what it saw in `seen`) and `exchange` (the call).
EXCHANGES = {
    # The handler calls the runtime whose healthcheck it interrupted, and another runtime.
    "healthcheck": """
        base = serve_late()
        config = {"engine": {"agent_id": "a", "tenant_id": "t", "store_id": "s",
                             "buffer_capacity": 10, "batch_size": 10, "outbox_capacity": 10},
                  "sequencer_base_url": base, "agent_key_id": 7}
        runtime, other = SyncRuntime(json.dumps(config)), SyncRuntime(json.dumps(config))
        seen = []

        def handle(number, frame):
            for each in (runtime, other):
                try:
                    seen.append(each.record("created", "order", "o1", "{}", signature="sig"))
                except RuntimeError as e:
                    seen.append(str(e))

        exchange = lambda: runtime.healthcheck()
    """,
    # The query's vector, asked once the store is indexed; the handler uses the store.
    "vector search": """
        store = Commerce(path)
        store.products.create("Mug")
        base = serve_late(prompt=1)
        search = hooks.vector_search_at(store, "sk-test", base + "/v1/embeddings")
        search.index_all_products()
        seen = []

        def handle(number, frame):
            seen.append(len(store.products.list()))

        exchange = lambda: [r.name for r in search.search_products("mug")]
    """,
}


# The exchange goes on where it was, its request sent once: made again, a request the server
# may have taken already would be sent twice.
@pytest.mark.parametrize("exchange, returned, seen", [
    ("healthcheck", True, ["Failed to record sync event: the sync runtime is busy with the call "
                           "this signal handler interrupted", 1]),
    ("vector search", ["Mug"], [1]),
], ids=["healthcheck", "vector search"])
def test_a_network_exchange_runs_the_handler_where_it_waits_and_is_sent_once(tmp_path, exchange,
                                                                            returned, seen):
    [[outcome, requests, found]] = run_scripts(tmp_path, [("SIGNAL = signal.SIGUSR1",
                                                           EXCHANGES[exchange] + """
        before = asked(base)
        signal.signal(SIGNAL, handle)
        outcome = signalled(exchange)
        print(json.dumps([outcome[:2], asked(base) - before, seen]))
    """)])
    assert outcome == ["returned", returned]
    assert requests == 1
    assert found == seen


def test_a_call_whose_wait_ended_for_a_quiet_handler_commits_nothing_more(tmp_path):
    # A batch of items each written on its own, the next after a failed one: the first item's wait
    # for the write lock ends for the handler, and the lock is let go of before the second.
    [[outcome, written]] = run_scripts(tmp_path, [("SIGNAL = signal.SIGUSR1\n" + RECORDING, """
        store = Commerce(path)
        report, reported = os.pipe()
        go, going = os.pipe()

        def between_items():
            while os.read(report, 1):
                let_go()
                os.write(going, b"g")

        threading.Thread(target=between_items, daemon=True).start()
        hold()
        outcome = signalled(lambda: hooks.create_customers_one_by_one(
            store, ["first@example.com", "second@example.com"], reported, go))
        print(json.dumps([outcome[:2], sorted(c.email for c in store.customers.list())]))
    """)])
    assert outcome == ["returned", []]
    assert written == ["first@example.com", "second@example.com"]


def test_a_wait_a_call_made_again_never_came_to_is_no_later_calls(tmp_path):
    # The first write waits 2 s of its 3 s busy time-out; its handler lets go of the lock, so the
    # write made again meets no busy wait to resume them in. The next write, against a lock never
    # let go of, waits its own 3 s.
    [[first, later]] = run_scripts(tmp_path, [("SIGNAL = signal.SIGUSR1", """
        store = Commerce(path)
        hooks.set_busy_timeout(store, 3000)
        signal.signal(SIGNAL, lambda number, frame: let_go())

        def send():
            time.sleep(1.8)
            os.kill(os.getpid(), SIGNAL)

        def write():
            return store.activity_logs.record("order", str(uuid.uuid4()), "created", "made").action

        hold()
        first = interrupted(write)
        hold()
        began = time.monotonic()
        try:
            later = ["returned", write()]
        except BaseException as e:
            later = [type(e).__name__, str(e)]
        later.append(time.monotonic() - began)
        let_go()
        print(json.dumps([first[:2] + [len(store.activity_logs.list())], later]))
    """)])
    assert first == ["returned", "", 1]
    assert later[:2] == ["RuntimeError",
                         "Failed to record activity: Database error: database is locked"]
    assert 2.8 < later[2] < 10  # not the 1 s the first call left of its time-out


def test_a_call_made_again_after_its_handler_committed_gives_way_to_the_next_handler(tmp_path):
    # The first SIGUSR1's handler, run as the call's wait for the write lock ends for it, writes
    # to another store. The call, made again, has committed nothing: the second SIGUSR1, a second
    # later, ends its wait too and runs within about a second, not once the lock goes 5 s in.
    [[outcome, others, seen]] = run_scripts(tmp_path, [(TIMED + """
HOLD = 5.0
SIGNAL = signal.SIGUSR1
def commit_then_record(number, frame):
    if not seen:
        other.customers.create("handler@example.com", "Ada", "L")
    record(number, frame)
signal.signal(SIGNAL, commit_then_record)
def send():
    os.kill(os.getpid(), SIGNAL)
    time.sleep(1.0)
    os.kill(os.getpid(), SIGNAL)
""", """
        store, other = Commerce(path), Commerce(path + "-other.db")
        hold()
        outcome = signalled(lambda: store.customers.create("main@example.com", "Ada", "L").email)
        print(json.dumps([outcome, [c.email for c in other.customers.list()], seen]))
    """)])
    assert outcome[:2] == ["returned", "main@example.com"]
    assert outcome[2] > 4.5
    assert others == ["handler@example.com"]
    assert len(seen) == 2 and seen[1] < 3.2, seen  # sent 1.7 s in


def test_a_waiting_call_runs_no_import_hook_of_the_host(tmp_path):
    # A host's __import__ is Python code: run under the store's lock, a signal's handler could
    # run inside it, and the thread could wait there for the interpreter lock.
    [[outcome, imported]] = run_scripts(tmp_path, [("SIGNAL = signal.SIGUSR1\n" + RECORDING, """
        import builtins
        store = Commerce(path)
        imported, plain, main = [], builtins.__import__, threading.get_ident()

        def recording(name, *args, **kwargs):
            if threading.get_ident() == main:
                imported.append(name)
            return plain(name, *args, **kwargs)

        hold()
        builtins.__import__ = recording
        outcome = signalled(lambda: store.customers.create("main@example.com", "Ada", "L").email)
        builtins.__import__ = plain
        print(json.dumps([outcome[:2], imported]))
    """)])
    assert outcome == ["returned", "main@example.com"]
    assert imported == []


@pytest.mark.parametrize("setup, opened, raised", [
    (DEFAULT, "pass", ["KeyboardInterrupt", ""]),
    # Set once the child's store is open, the handler is chained by its call's first wait, as in
    # a host that never forked: no call of the child's watches yet.
    (RAISING + "SIGNAL = signal.SIGTERM\n", "signal.signal(SIGNAL, stop)",
     ["Stop", "stopped by SIGTERM"]),
], ids=["Ctrl-C", "a raising handler the child set"])
def test_a_child_forked_while_the_main_thread_waits_in_a_call_handles_its_own_signals(
        tmp_path, setup, opened, raised):
    # Another thread forks while the main thread's call waits for the write lock: the forking
    # thread is the child's main thread, whose own call, waiting for another lock, ends for its
    # signal as any host's does, however the parent's main thread stood. `opened` runs in the
    # child once its store is open.
    [[child, parent]] = run_scripts(tmp_path, [(setup, """
        store = Commerce(path)
        report, reported = os.pipe()
        call = lambda: store.customers.create("parent@example.com", "Ada", "L").email
        child = []

        def fork():
            wait_until_in(call, main)
            if os.fork() == 0:
                try:
                    mine = path + "-child.db"
                    own = Commerce(mine)
                    OPENED
                    hold(mine, seconds=4)
                    outcome = interrupted(
                        lambda: own.customers.create("child@example.com", "Ada", "L"))
                    let_go()
                    os.write(reported, json.dumps(
                        [outcome, [c.email for c in own.customers.list()]]).encode())
                finally:
                    os._exit(0)
            os.close(reported)
            child.append(json.loads(os.read(report, 65536)))
            let_go()

        main = threading.get_ident()
        hold()
        forker = threading.Thread(target=fork)
        forker.start()
        parent = call()
        forker.join()
        print(json.dumps([child[0], parent]))
    """.replace("OPENED", opened))])
    [name, text, seconds], written = child
    assert [name, text] == raised
    assert seconds < 2  # the child's lock was let go of after 4 s
    assert written == []
    assert parent == "parent@example.com"


def test_a_worker_a_handler_forked_opens_a_store_of_its_own_and_writes(tmp_path):
    # The respawned worker leaves its parent's call with the fork error and goes on to its own
    # work, as a worker does: a store of its own, whose commits are its own again.
    working = FORKING.replace(
        "os.write(reported, json.dumps([type(e).__name__, str(e)]).encode())",
        "os.write(reported, json.dumps([type(e).__name__, work()]).encode())")
    assert working != FORKING
    working += """
def work():
    try:
        own = Commerce(path + "-worker.db")
        own.customers.create("worker@example.com", "Ada", "L")
        return [c.email for c in own.customers.list()]
    except RuntimeError as e:
        return str(e)
"""
    results = run_hosts(tmp_path, [(wait, working, "") for wait in FORK_WAITS],
                        waited="signalled")
    assert {wait: seen for wait, (_, _, seen) in zip(FORK_WAITS, results)} == \
        dict.fromkeys(FORK_WAITS, ["RuntimeError", ["worker@example.com"]])


# When a handler that raises nothing runs: each records the seconds since the call began.
# The lock is let go of HOLD s in, long after the signal at SIGNAL_AT s.
TIMED = """
HOLD = 4.0
seen, began_at = [], []
def record(number, frame):
    seen.append(time.monotonic() - began_at[0])
def begin():
    began_at.append(time.monotonic())
"""

ONCE = TIMED + "SIGNAL = signal.SIGUSR1\nsignal.signal(SIGNAL, record)\n"

# Every 50 ms through the whole call.
HEARTBEAT = TIMED + """
signal.signal(signal.SIGALRM, record)
def begin():
    began_at.append(time.monotonic())
    signal.setitimer(signal.ITIMER_REAL, 0.05, 0.05)
def end():
    signal.setitimer(signal.ITIMER_REAL, 0)
def send():
    pass
"""

# Another thread of the host commits to a store of its own all along: none of that is the
# waiting call's.
WRITING = """
writes_store, writes_stop = Commerce(path + "-other.db"), threading.Event()
def keep_writing():
    while not writes_stop.wait(0.02):
        writes_store.activity_logs.record("order", str(uuid.uuid4()), "created", "made")
threading.Thread(target=keep_writing).start()
end = writes_stop.set
"""

# A per-item batch whose first item fails, rolled back, before the second waits for the write
# lock: a rollback commits nothing.
AFTER_A_ROLLBACK = """
    store = Commerce(path)
    store.customers.create("taken@example.com", "Ada", "L")
    report, reported = os.pipe()
    go, going = os.pipe()

    def between_items():
        while os.read(report, 1):
            if "holder" not in globals():
                hold()
            os.write(going, b"g")

    threading.Thread(target=between_items, daemon=True).start()
    outcome = waited(lambda: len(hooks.create_customers_one_by_one(
        store, ["taken@example.com", "main@example.com"], reported, go)))
    let_go()
    written = sorted(c.email for c in store.customers.list())
"""
TIMED_WAITS = dict(WAITS, **{"batch after a rollback": AFTER_A_ROLLBACK})
TIMED_RETURNED = dict(RETURNED, **{
    "batch after a rollback": (1, ["main@example.com", "taken@example.com"])})

# shape: (setup, setup_after, waits)
TIMED_SHAPES = {
    "SIGUSR1": (ONCE, "", ["retrying write", "plain write", "store lock", "pool", "healthcheck",
                           "vector search", "batch after a rollback"]),
    "SIGUSR1, another thread writing": (ONCE, WRITING, ["retrying write", "plain write",
                                                        "store lock"]),
    "heartbeat": (HEARTBEAT, "", ["retrying write", "plain write", "store lock", "healthcheck"]),
}


# Within about a second of its signal, whichever wait the call is in, and not only as the call
# returns: the call waits on until the holder lets go, its outcome the one it would have had.
@pytest.mark.parametrize("shape", list(TIMED_SHAPES))
def test_a_handler_that_raises_nothing_runs_while_the_call_waits(tmp_path, shape):
    setup, setup_after, waits = TIMED_SHAPES[shape]
    results = run_scripts(tmp_path, [
        (setup, "waited = signalled\n" + textwrap.dedent(setup_after) +
         textwrap.dedent(TIMED_WAITS[wait]) + "\nprint(json.dumps([outcome, written, seen]))\n")
        for wait in waits])
    assert {wait: (outcome[:2], written) for wait, (outcome, written, _) in zip(waits, results)} \
        == {wait: (["returned", TIMED_RETURNED[wait][0]], TIMED_RETURNED[wait][1])
            for wait in waits}
    assert {wait: outcome[2] > 3.5 for wait, (outcome, _, _) in zip(waits, results)} \
        == dict.fromkeys(waits, True)
    if shape == "heartbeat":
        # No stretch of a second and a half without a tick, from the call's start to its end.
        gaps = {wait: max(b - a for a, b in zip([0.0] + seen, seen + [outcome[2]]))
                for wait, (outcome, _, seen) in zip(waits, results)}
        assert {wait: gap < 1.5 for wait, gap in gaps.items()} == dict.fromkeys(waits, True), gaps
    else:
        # The signal comes 0.7 s in.
        assert {wait: len(seen) == 1 and seen[0] < 2.2 for wait, (_, _, seen) in
                zip(waits, results)} == dict.fromkeys(waits, True), results
