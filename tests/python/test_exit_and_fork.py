"""A host that exits, forks or keeps daemon threads ends as it chose, and the folders of its
":memory:" stores go with the process that made them, never with another.

Each case runs in child processes under a deadline, each in a session of its own, so that every
process a case started (a child's own helpers too) is ended when the case ends, also when it
fails. A crash or a hang fails the case.
"""

import json
import os
import socket
import sqlite3
import sys
import textwrap

import pytest

import veltrane_embedded
from veltrane_embedded import Commerce
from built_programs import preload
from child_processes import HOLD_WRITE_LOCK, run_children
from fakes.embeddings import FakeEmbeddings
from fakes.sequencer import FakeSequencer, self_signed_tls_context
from fakes.silent import SilentListener

hooks = getattr(veltrane_embedded, "_test_hooks", None)
pytestmark = pytest.mark.skipif(hooks is None, reason="needs a test build (VELTRANE_TESTS=ON)")


def private_tmp(tmp_path, name):
    """A $TMPDIR of the case's own: what a child's stores leave behind is all there is in it."""
    directory = tmp_path / name
    directory.mkdir()
    return dict(os.environ, TMPDIR=str(directory)), directory


# Daemon threads index products again and again (hashing each text, sending the batch, storing
# what comes back) while the main thread ends: the process exits while they work without the
# interpreter lock. Two index 100 products with 100 kB descriptions against a service that
# refuses every connection, so each batch fails at once and hashing takes up most of their time;
# two index 300 short ones against the loopback service, which answers, and store the vectors.
INDEXING = textwrap.dedent("""
    import sys, threading, time
    import veltrane_embedded as ve
    from veltrane_embedded import Commerce

    linger, targets = float(sys.argv[1]), sys.argv[2:]

    def reindex(vector):
        while True:
            try:
                vector.index_all_products()
            except RuntimeError:
                pass

    for path, endpoint in zip(targets[::2], targets[1::2]):
        vector = ve._test_hooks.vector_search_at(Commerce(path), "sk-test", endpoint)
        threading.Thread(target=reindex, args=(vector,), daemon=True).start()
    time.sleep(linger)
""")

# Before the process waited for such work at its exit, about one run in ten crashed (OpenSSL's
# clean-up under a digest): 100 runs find that at all but once in ten thousand.
INDEXING_RUNS = 100


def catalogue(path, count, description):
    store = Commerce(str(path))
    for n in range(count):
        store.products.create(f"Product {n}", description)
    return str(path)


def test_a_host_exits_cleanly_while_threads_index_products(tmp_path):
    long_texts = catalogue(tmp_path / "long.db", 100, "x" * 100_000)
    short_texts = catalogue(tmp_path / "short.db", 300, "a short description")
    refusing = socket.socket()  # bound, never listening: every connection is refused at once
    refusing.bind(("127.0.0.1", 0))
    refused = f"http://127.0.0.1:{refusing.getsockname()[1]}/v1/embeddings"
    try:
        with FakeEmbeddings(keep=False) as fake:
            targets = [long_texts, refused] * 2 + [short_texts, fake.url] * 2
            outcomes = run_children(tmp_path, [
                [sys.executable, "-c", INDEXING, str(0.02 + n % 10 * 0.04), *targets]
                for n in range(INDEXING_RUNS)])
    finally:
        refusing.close()
    failed = [(n, status, err[-500:]) for n, (status, _, err) in enumerate(outcomes)
              if status != 0 or err]
    assert failed == []
    for path, stored in ((long_texts, 0), (short_texts, 1)):
        with sqlite3.connect(path) as db:
            assert db.execute("PRAGMA integrity_check").fetchone() == ("ok",)
            # Answered batches were stored, up to where their process ended.
            assert min(db.execute("SELECT count(*) FROM product_embeddings").fetchone()[0],
                       1) == stored
        db.close()



# Daemon threads call a sync sequencer and the embeddings service over TLS (a server whose
# self-signed certificate each handshake refuses: OpenSSL's whole handshake and verification,
# and nothing ever answered) while the main thread ends.
OVER_TLS = textwrap.dedent("""
    import json, sys, threading, time
    import veltrane_embedded as ve
    from veltrane_embedded import Commerce, SyncRuntime

    url, folder, linger = sys.argv[1], sys.argv[2], float(sys.argv[3])
    runtime = SyncRuntime(json.dumps({
        "engine": {"agent_id": "agent-1", "tenant_id": "t1", "store_id": "s1",
                   "buffer_capacity": 100, "batch_size": 100, "outbox_capacity": 100,
                   "outbox_path": folder + "/outbox.json"},
        "sequencer_base_url": url, "agent_key_id": 7}))
    vector = ve._test_hooks.vector_search_at(Commerce(folder + "/store.db"), "sk-test",
                                             url + "/v1/embeddings")

    def again(call):
        while True:
            try:
                call()
            except RuntimeError:
                pass

    for call in (runtime.healthcheck, runtime.healthcheck,
                 lambda: vector.search_products("tee"), lambda: vector.search_products("tee")):
        threading.Thread(target=again, args=(call,), daemon=True).start()
    time.sleep(linger)
""")

# About three runs in ten crashed before the exit waited for such work.
OVER_TLS_RUNS = 40


def test_a_host_exits_cleanly_while_threads_talk_tls(tmp_path):
    server = FakeSequencer(tls_context=self_signed_tls_context(tmp_path))
    try:
        folders = [tmp_path / f"host-{n}" for n in range(OVER_TLS_RUNS)]
        for folder in folders:
            folder.mkdir()
        outcomes = run_children(tmp_path, [
            [sys.executable, "-c", OVER_TLS, server.url, str(folder), str(0.05 + n % 10 * 0.03)]
            for n, folder in enumerate(folders)])
    finally:
        server.close()
    assert [(n, status, err[-500:]) for n, (status, _, err) in enumerate(outcomes)
            if status != 0 or err] == []
    assert server.requests == []

# Daemon threads search by vector against a service that never answers while the main thread
# ends: the exit stops their requests in whichever phase they wait, long before the requests' own
# limits (60 s to connect and hand-shake, 120 s in all).
UNANSWERED = textwrap.dedent("""
    import sys, threading, time
    import veltrane_embedded as ve
    from veltrane_embedded import Commerce

    url, folder, linger = sys.argv[1], sys.argv[2], float(sys.argv[3])
    vector = ve._test_hooks.vector_search_at(Commerce(folder + "/store.db"), "sk-test",
                                             url + "/v1/embeddings", 60000)

    def again():
        while True:
            try:
                vector.search_products("tee")
            except RuntimeError:
                pass

    for _ in range(2):
        threading.Thread(target=again, daemon=True).start()
    time.sleep(linger)
""")

# Such a host ends within about a second; a deadline far short of the requests' limits, and far
# above that, tells an exit that waited for them.
UNANSWERED_DEADLINE = 20


@pytest.mark.parametrize("waiting_for, scheme, backlog_full", [
    ("the answer", "http", False),
    ("the TLS handshake", "https", False),
    ("the connection to open", "http", True),
])
def test_the_exit_stops_requests_under_way(tmp_path, waiting_for, scheme, backlog_full):
    folders = [tmp_path / f"host-{n}" for n in range(2)]
    for folder in folders:
        folder.mkdir()
    with SilentListener(backlog_full) as server:
        outcomes = run_children(tmp_path, [
            [sys.executable, "-c", UNANSWERED, server.url(scheme), str(folder), str(linger)]
            for folder, linger in zip(folders, (0.2, 0.6))], deadline=UNANSWERED_DEADLINE)
    assert [(status, err[-500:]) for status, _, err in outcomes] == [(0, "")] * 2


# A request given up (its time-out passed) while libcurl's resolver thread still looks the name
# up: the call returns, leaving the lookup to end on its own, rather than waiting it out. The
# preloaded resolver takes a minute over "slow.invalid"; the deadline is far short of it.
GIVEN_UP = textwrap.dedent("""
    import sys
    import veltrane_embedded as ve
    from veltrane_embedded import Commerce

    vector = ve._test_hooks.vector_search_at(Commerce(sys.argv[1] + "/store.db"), "sk-test",
                                             "http://slow.invalid:9/v1/embeddings", 300)
    try:
        vector.search_products("tee")
    except RuntimeError:
        print("given up")
""")


def test_a_given_up_request_leaves_a_slow_name_lookup_behind(tmp_path):
    env = {**os.environ, "LD_PRELOAD": preload("libslow_getaddrinfo.so")}
    [(code, out, err)] = run_children(tmp_path, [[sys.executable, "-c", GIVEN_UP, str(tmp_path)]],
                                      env=env, deadline=UNANSWERED_DEADLINE)
    assert (code, out, err) == (0, "given up\n", "")


# Requests given up while their lookups go on (300 ms against a resolver that takes 3 s) leave
# nothing behind once the lookups have ended: neither the descriptors of their libcurl handles
# (two a request) nor the resolver's threads; and none waits for its lookup. Nor do requests that
# failed after their name was found (a loopback port bound by nobody listening refuses them).
# The counts are taken once such a request has set up what every request shares.
LEFT_BEHIND = textwrap.dedent("""
    import json, os, socket, sys, time
    import veltrane_embedded as ve
    from veltrane_embedded import Commerce

    def counts():
        return [len(os.listdir("/proc/self/" + entry)) for entry in ("fd", "task")]

    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    store = Commerce(sys.argv[1] + "/store.db")
    at = ve._test_hooks.vector_search_at
    slow = at(store, "sk-test", "http://slow.invalid:9/v1/embeddings", 300)
    near = at(store, "sk-test", "http://127.0.0.1:%d/v1/embeddings" % closed.getsockname()[1], 300)
    try:
        near.search_products("tee")
    except RuntimeError:
        pass
    failures = {"request timed out: ": 0, "connection failed: ": 0}
    before, started = counts(), time.monotonic()
    for _ in range(20):
        for vector in (slow, near):
            try:
                vector.search_products("tee")
            except RuntimeError as error:
                for kind in failures:
                    failures[kind] += kind in str(error)
    took, during = time.monotonic() - started, counts()
    # The last lookup ends 3 s after it began; what outlives it by far more is never freed.
    deadline = time.monotonic() + 20
    while any(now > then for now, then in zip(counts(), before)) and time.monotonic() < deadline:
        time.sleep(0.1)
    print(json.dumps({"before": before, "during": during, "after": counts(),
                      "failures": failures, "took": took}))
""")


def test_given_up_requests_leave_no_descriptor_or_thread_once_their_lookups_end(tmp_path):
    env = {**os.environ, "LD_PRELOAD": preload("libslow_getaddrinfo.so"),
           "VELTRANE_SLOW_LOOKUP_MS": "3000"}
    [(code, out, err)] = run_children(tmp_path, [[sys.executable, "-c", LEFT_BEHIND,
                                                  str(tmp_path)]], env=env, deadline=90)
    assert (code, err) == (0, "")
    seen = json.loads(out)
    assert seen["failures"] == {"request timed out: ": 20, "connection failed: ": 20}
    # 20 requests that waited out their lookups would take a minute.
    assert seen["took"] < 30
    assert seen["during"][1] > seen["before"][1]  # the lookups outlived the requests
    assert seen["after"][0] <= seen["before"][0], seen  # descriptors
    assert seen["after"][1] <= seen["before"][1], seen  # threads


# A ":memory:" store held as the process ends, where CPython never releases it: by a daemon
# thread running a function of __main__ (whose globals CPython then never frees), or by calls
# that wait in the store (in SQLite for a write lock another process holds, and for the store's
# own lock, which a thread keeps) while nothing else holds it.
HOLDING = HOLD_WRITE_LOCK + textwrap.dedent("""
    import glob, os, subprocess, sys, threading, time
    import veltrane_embedded as ve
    from veltrane_embedded import Commerce

    shape, ending = sys.argv[1], sys.argv[2]
    store = Commerce(":memory:")
    store.customers.create("ada@example.com", "Ada", "Lovelace")

    def work():
        while True:
            store.customers.list()

    if shape == "a daemon thread runs a function of __main__":
        threading.Thread(target=work, daemon=True).start()
    else:
        [path] = glob.glob(os.path.join(os.environ["TMPDIR"], "*", "*.db"))
        holder = hold_write_lock(path)
        never, _ = os.pipe()
        threading.Thread(target=ve._test_hooks.hold_store_mutex, args=(store, never),
                         daemon=True).start()
        customers = store.customers
        for n in range(3):
            threading.Thread(target=customers.create, args=(f"c{n}@example.com", "A", "B"),
                             daemon=True).start()
        threading.Thread(target=store.products.create, args=("Tee",), daemon=True).start()
        del store, customers
    time.sleep(0.3)
    exec(ending)
""")


@pytest.mark.parametrize("shape, ending, status", [
    ("a daemon thread runs a function of __main__", "pass", 0),
    ("calls wait in the store", "pass", 0),
    ("calls wait in the store", "sys.exit(3)", 3),
])
def test_a_normal_exit_leaves_no_memory_folder(tmp_path, shape, ending, status):
    env, tmp = private_tmp(tmp_path, "tmp")
    [(code, _, err)] = run_children(tmp_path, [[sys.executable, "-c", HOLDING, shape, ending]], env)
    assert (code, err) == (status, "")
    assert os.listdir(tmp) == []


# A forked child that ends, each way a child may end, touching nothing of its parent's store; or
# after opening a store of its own, whose folder it removes as it ends.
FORKING = textwrap.dedent("""
    import os, sys
    import veltrane_embedded as ve
    from veltrane_embedded import Commerce

    ending = sys.argv[1]
    tmp = os.environ["TMPDIR"]
    store = Commerce(":memory:")
    for n in range(3):
        store.customers.create(f"c{n}@example.com", "Ada", "Lovelace")
    [folder] = os.listdir(tmp)
    files = sorted(os.listdir(os.path.join(tmp, folder)))
    child = os.fork()
    if child == 0:
        exec(ending)
    print(os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]))
    print(os.listdir(tmp) == [folder], sorted(os.listdir(os.path.join(tmp, folder))) == files)
    print(len(store.customers.list()))
    # The pool replaces its connections as 600 s idle would: new ones open the same file.
    ve._test_hooks.age_pooled_connections(store)
    store.customers.create("late@example.com", "Ada", "Lovelace")
    print(len(store.customers.list()))
""")


@pytest.mark.parametrize("ending, status", [
    ("sys.exit(0)", 0),
    ("raise KeyError('the child failed')", 1),
    ("os._exit(0)", 0),
    ("mine = Commerce(':memory:'); mine.customers.list(); sys.exit(0)", 0),
])
def test_a_forked_child_leaves_its_parents_store_alone(tmp_path, ending, status):
    env, tmp = private_tmp(tmp_path, "tmp")
    [(code, out, err)] = run_children(tmp_path, [[sys.executable, "-c", FORKING, ending]], env)
    assert code == 0, err
    assert out.split("\n") == [str(status), "True True", "3", "4", ""]
    assert os.listdir(tmp) == []  # the parent's went as it exited
