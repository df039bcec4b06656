import gc
import glob
import hashlib
import os
import re
import select
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

import pytest

import veltrane_embedded
from veltrane_embedded import Commerce, CreateOrderItemInput, CreateProductVariantInput


def test_memory_stores_are_independent_and_properties_are_new_objects():
    a = Commerce(":memory:")
    b = Commerce(":memory:")
    assert a.customers is not a.customers
    assert type(a.customers) is veltrane_embedded.Customers
    assert type(a.custom_objects) is type(a.custom_states) is veltrane_embedded.CustomObjectsApi
    assert type(b.inventory) is veltrane_embedded.Inventory


def test_the_sixty_five_properties_and_their_docs():
    names = [n for n in dir(Commerce) if not n.startswith("_") and n != "vector"]
    assert len(names) == 65
    assert Commerce.customers.__doc__ == "Get the customers API."
    assert Commerce.payment_obligations.__doc__ == (
        "Get the payment obligations API (amounts scheduled to suppliers)."
    )
    store = Commerce(":memory:")
    with pytest.raises(AttributeError):
        store.orders = None
    assert type(store.orders) is veltrane_embedded.Orders


def test_constructor_signature_and_docstring():
    assert Commerce.__text_signature__ == "(db_path)"
    assert Commerce.__doc__.startswith("Main Commerce instance for local commerce operations.")
    assert Commerce(db_path=":memory:") is not None
    with pytest.raises(TypeError):
        Commerce()
    with pytest.raises(TypeError):
        Commerce(":memory:", 1)
    with pytest.raises(TypeError):
        Commerce(None)
    with pytest.raises(TypeError):
        import pathlib

        Commerce(pathlib.Path("x.db"))


@pytest.mark.parametrize(
    "path, text",
    [
        ("", "Failed to initialize commerce: Invalid input: db_path - cannot be empty"),
        ("x\x00y.db", "Failed to initialize commerce: Invalid input: db_path - cannot contain NUL characters"),
    ],
)
def test_unopenable_paths(path, text):
    with pytest.raises(RuntimeError) as info:
        Commerce(path)
    assert str(info.value) == text


def test_missing_directory_fails_with_the_database_error():
    with pytest.raises(RuntimeError) as info:
        Commerce("/nonexistent-veltrane-dir/store.db")
    assert str(info.value).startswith("Failed to initialize commerce: Database error: timed out waiting for connection")


@pytest.fixture
def shared_dir():
    # Reachable by the unprivileged user that the permission cases run as.
    path = tempfile.mkdtemp()
    os.chmod(path, 0o755)
    yield path
    shutil.rmtree(path)


# Root may read and write any file: the permission cases run in a child that drops to nobody
# when this process is root, and otherwise runs as this user.
CHILD_UID = 65534 if os.geteuid() == 0 else os.geteuid()


def _give_to_child(directory):
    """Makes the folder and what is in it the child's own, as they are when a user who is not
    root runs the tests."""
    if os.geteuid() == 0:
        for name in ["", *os.listdir(directory)]:
            os.chown(os.path.join(directory, name), CHILD_UID, CHILD_UID)


def _in_child(use):
    """Runs `use()` in a child process as CHILD_UID; returns the text it returns, or the
    exception it raised."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(read_end)
            if os.geteuid() == 0:
                os.setgid(CHILD_UID)
                os.setuid(CHILD_UID)
            try:
                text = use()
            except Exception as error:
                text = f"{type(error).__name__}: {error}"
            os.write(write_end, text.encode())
        finally:
            os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        text = pipe.read().decode()
    os.waitpid(pid, 0)
    return text


def _open_in_child(path):
    """Opens `path` as CHILD_UID; returns the failure's text and the seconds the open took."""
    def open_store():
        start = time.monotonic()
        try:
            Commerce(path)
            text = "opened"
        except RuntimeError as error:
            text = str(error)
        return f"{time.monotonic() - start}\n{text}"

    elapsed, text = _in_child(open_store).split("\n", 1)
    return text, float(elapsed)


def _make_unopenable(directory, kind):
    path = os.path.join(directory, "store.db")
    if kind == "missing directory":
        return os.path.join(directory, "missing", "store.db")
    if kind == "directory":
        os.mkdir(path)
    elif kind == "not a database":
        with open(path, "wb") as f:
            f.write(b"not a database " * 300)
    elif kind == "foreign file, no write permission":
        db = sqlite3.connect(path)
        db.execute("CREATE TABLE host_notes (id INTEGER PRIMARY KEY, note)")
        db.commit()
        db.close()
        os.chmod(path, 0o444)
    else:
        Commerce(path)
        if kind == "rollback journal, no write permission":
            db = sqlite3.connect(path)
            db.execute("PRAGMA journal_mode = DELETE")
            db.close()
        os.chmod(path, 0 if kind == "no permission" else 0o444)
    return path


@pytest.mark.parametrize(
    "kind, failure",
    [
        ("missing directory", "unable to open database file"),
        ("directory", "unable to open database file"),
        ("not a database", "file is not a database"),
        ("no permission", "unable to open database file"),
        ("rollback journal, no write permission", "attempt to write a readonly database"),
        ("foreign file, no write permission", "attempt to write a readonly database"),
        # Its write-ahead log's index cannot be made in a folder the user cannot write.
        pytest.param("another user's store and folder, no write permission",
                     "attempt to write a readonly database",
                     marks=pytest.mark.skipif(os.geteuid() != 0,
                                              reason="only root can make another user's store")),
    ],
)
def test_a_path_that_cannot_be_opened_fails_at_once(shared_dir, kind, failure):
    path = _make_unopenable(shared_dir, kind)
    if not kind.startswith("another user's"):
        _give_to_child(shared_dir)
    text, elapsed = _open_in_child(path)
    assert text == ("Failed to initialize commerce: Database error: "
                    "timed out waiting for connection: " + failure)
    assert elapsed < 5  # no retries until the 30 s time-out


def test_the_users_own_read_only_store_opens_for_reads_and_refuses_the_first_write(shared_dir):
    path = os.path.join(shared_dir, "store.db")
    Commerce(path).customers.create("kept@example.com", "Ke", "Pt")
    os.chmod(path, 0o444)
    _give_to_child(shared_dir)

    def read_and_write():
        store = Commerce(path)
        emails = [customer.email for customer in store.customers.list()]
        try:
            store.customers.create("new@example.com", "Ne", "W")
            return f"{emails} written"
        except RuntimeError as error:
            return f"{emails} {error}"

    assert _in_child(read_and_write) == ("['kept@example.com'] Failed to create customer: "
                                         "Database error: attempt to write a readonly database")
    os.chmod(path, 0o644)
    assert [customer.email for customer in Commerce(path).customers.list()] == ["kept@example.com"]


def test_an_up_to_date_store_opens_at_once_while_another_connection_holds_the_write_lock(tmp_path):
    path = str(tmp_path / "store.db")
    Commerce(path).customers.create("held@example.com", "He", "Ld")
    holder = sqlite3.connect(path, isolation_level=None)
    try:
        holder.execute("BEGIN IMMEDIATE")
        holder.execute("CREATE TABLE host_notes (note)")
        # Opened in a child, so that an open waiting for the lock is killed at the deadline.
        child = subprocess.run(
            [sys.executable, "-c",
             "import sys, time; from veltrane_embedded import Commerce\n"
             "start = time.monotonic(); store = Commerce(sys.argv[1])\n"
             "print(time.monotonic() - start, store.customers.count())",
             path], capture_output=True, text=True, timeout=20)
        assert child.returncode == 0, child.stderr
        elapsed, customers = child.stdout.split()
        assert customers == "1"
        assert float(elapsed) < 5  # the busy time-out is 30 s
        holder.execute("COMMIT")
    finally:
        holder.close()


def _store_files_state(path):
    db = sqlite3.connect(path)
    try:
        return (
            db.execute("SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master "
                       "ORDER BY name").fetchall(),
            db.execute("SELECT id, name, checksum FROM _migrations ORDER BY id").fetchall(),
            [db.execute(f"PRAGMA {p}").fetchone()[0] for p in
             ("journal_mode", "page_size", "auto_vacuum", "encoding", "user_version",
              "freelist_count", "page_count")],
        )
    finally:
        db.close()


def _short_road(store):
    customer = store.customers.create("road@example.com", "Ro", "Ad")
    store.products.create("Widget", variants=[CreateProductVariantInput("R-1", 19.99)])
    store.inventory.create_item("R-1", "Widget", initial_quantity=10.0)
    order = store.orders.create(customer.id, [CreateOrderItemInput("R-1", "Widget", 3, 19.99)])
    level = store.inventory.get_stock("R-1")
    return (order.status, order.total_amount, order.order_number[:4], level.total_on_hand,
            level.total_available, store.orders.count(), store.customers.count())


def test_a_new_store_is_the_store_migrating_makes(tmp_path):
    copied = str(tmp_path / "copied.db")
    migrated = str(tmp_path / "migrated.db")
    # A journal left beside a missing file is never copied over: that store is migrated.
    open(migrated + "-wal", "wb").close()
    stores = [Commerce(copied), Commerce(migrated), Commerce(":memory:")]
    states = [_store_files_state(path) for path in (copied, migrated)]
    assert states[0] == states[1]
    assert len(states[0][1]) == 66
    assert [_short_road(store) for store in stores] == [
        ("pending", 59.97, "ORD-", 10.0, 7.0, 1, 1)] * 3


def test_file_store_and_a_path_that_only_looks_like_memory(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    Commerce(":MEMORY:")
    assert (tmp_path / ":MEMORY:").exists()
    Commerce(str(tmp_path / "store.db"))
    assert (tmp_path / "store.db").exists()


def test_memory_store_lives_while_an_api_object_holds_it(monkeypatch, tmp_path):
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    api = Commerce(":memory:").orders
    gc.collect()
    assert glob.glob(str(tmp_path / "*" / "veltrane_memdb_*.db"))
    del api
    gc.collect()
    assert not os.listdir(tmp_path)


def test_vector_takes_any_text_key():
    store = Commerce(":memory:")
    assert Commerce.vector.__text_signature__ == "($self, openai_api_key)"
    assert type(store.vector("")) is veltrane_embedded.VectorSearch
    with pytest.raises(TypeError):
        store.vector(None)


# ---- Creating a store leaves nothing behind -----------------------------------------------

OPENER = "import sys; from veltrane_embedded import Commerce; Commerce(sys.argv[1])"


def _dead_pid():
    child = subprocess.run([sys.executable, "-c", "import os; print(os.getpid())"],
                           capture_output=True, text=True, check=True)
    return int(child.stdout)


def _files(directory):
    # The journal files of a store open in this process are not leftovers.
    return sorted(n for n in os.listdir(directory) if not n.endswith(("-wal", "-shm")))


@pytest.mark.parametrize("call, when, left", [
    ("open", "before", None),
    ("open", "after", "empty"),
    ("write", "before", "empty"),
    ("write", "after", "image"),
    ("fdatasync", "before", "image"),
    ("fdatasync", "after", "image"),
    ("link", "before", "image"),
    ("link", "after", "link"),
])
def test_a_creator_killed_while_staging_leaves_at_most_the_store(tmp_path, call, when, left):
    from built_programs import kill_preload

    path = str(tmp_path.resolve() / "store.db")
    env = {**os.environ, "LD_PRELOAD": kill_preload(), "VELTRANE_KILL_AT_CALL": call,
           "VELTRANE_KILL_AT_PATH": path + ".new-", "VELTRANE_KILL_WHEN": when}
    child = subprocess.Popen([sys.executable, "-c", OPENER, path], env=env,
                             stderr=subprocess.PIPE)
    _, err = child.communicate(timeout=60)
    assert child.returncode == -signal.SIGKILL, err
    staged = glob.glob(path + ".new-*")
    assert len(staged) == (left is not None)
    if left is not None:
        assert re.fullmatch(re.escape(path) + rf"\.new-{child.pid}-\d+", staged[0])
        size, links = os.stat(staged[0]).st_size, os.stat(staged[0]).st_nlink
        assert (size == 0, links) == {"empty": (True, 1), "image": (False, 1),
                                      "link": (False, 2)}[left]
        assert os.path.exists(path) == (left == "link")

    store = Commerce(path)
    assert _files(tmp_path) == ["store.db"]
    assert os.stat(path).st_nlink == 1
    assert _short_road(store) == ("pending", 59.97, "ORD-", 10.0, 7.0, 1, 1)


@pytest.mark.parametrize("existing", [False, True])
def test_staged_files_of_dead_processes_go_at_the_next_open(tmp_path, existing):
    path = tmp_path / "store.db"
    if existing:
        Commerce(str(path))
    dead = _dead_pid()
    for n, content in enumerate([b"", b"partial", b"SQLite format 3\0" * 512]):
        (tmp_path / f"store.db.new-{dead}-{n}").write_bytes(content)
    if existing:
        os.link(path, tmp_path / f"store.db.new-{dead}-3")
    Commerce(str(path))
    assert _files(tmp_path) == ["store.db"]


def test_files_not_of_a_dead_creator_are_kept(tmp_path):
    dead = _dead_pid()
    outside = tmp_path / "outside"
    outside.write_bytes(b"kept")
    (tmp_path / "sub").mkdir()
    kept = [
        f"store.db.new-{os.getpid()}-0",  # a creator that runs
        f"store.db.new-{dead}",
        f"store.db.new-{dead}-",
        f"store.db.new-{dead}-1-2",
        f"store.db.new-{dead}-x",
        f"store.db.new--{dead}-1",
        f"store.db.new-0{dead}-1",
        f"store.db.new-0-1",
        f"store.db.new-{dead}-01",
        f"store.db.new-{dead}-99999999999999999999",
        f"store.db.new-{2 ** 31 + dead}-1",
        f"store.db.new-{dead}-1.bak",
        f"store.db.NEW-{dead}-1",
        f"store.db.old-{dead}-1",
        f"xstore.db.new-{dead}-1",
        f"other.db.new-{dead}-1",
        f"sub/store.db.new-{dead}-1",
    ]
    for name in kept:
        (tmp_path / name).write_bytes(b"x")
    (tmp_path / f"store.db.new-{dead}-5").symlink_to(outside)
    (tmp_path / f"store.db.new-{dead}-6").mkdir()
    kept += [f"store.db.new-{dead}-5", f"store.db.new-{dead}-6"]
    Commerce(str(tmp_path / "store.db"))
    assert all(os.path.lexists(tmp_path / name) for name in kept)
    assert outside.read_bytes() == b"kept"


# ---- A killed process leaves no in-memory store behind --------------------------------------

HOLDER = """
import sys
from veltrane_embedded import Commerce
store = Commerce(":memory:")
print("open", flush=True)
sys.stdin.readline()
store.customers.create("live@example.com", "Li", "Ve")
print(store.customers.count(), flush=True)
"""


def _line(child, deadline=60):
    ready, _, _ = select.select([child.stdout], [], [], deadline)
    assert ready, "the child said nothing in time"
    return child.stdout.readline()


def _tree(root):
    """Every name under `root`, links not followed, with a file's bytes or a link's target."""
    found = {}
    for top, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(top, name)
            found[os.path.relpath(path, root)] = (
                "-> " + os.readlink(path) if os.path.islink(path)
                else None if os.path.isdir(path) else open(path, "rb").read())
    return found


def test_memory_stores_of_killed_processes_go_at_the_next_process_s_first_open(tmp_path):
    tmpdir = tmp_path / "tmp"
    outside = tmp_path / "outside"
    tmpdir.mkdir()
    outside.mkdir()
    env = {**os.environ, "TMPDIR": str(tmpdir)}
    children = [subprocess.Popen([sys.executable, "-c", HOLDER], env=env, text=True,
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE)
                for _ in range(2)]
    try:
        killed, live = children
        assert [_line(child) for child in children] == ["open\n"] * 2
        killed.kill()
        assert killed.wait(timeout=60) == -signal.SIGKILL
        [left] = glob.glob(str(tmpdir / f"veltrane_memdb_{killed.pid}_*"))
        assert f"veltrane_memdb_{killed.pid}_0.db" in os.listdir(left)
        [living] = glob.glob(str(tmpdir / f"veltrane_memdb_{live.pid}_*"))

        dead = killed.pid
        store = f"veltrane_memdb_{dead}_0.db"
        (outside / store).write_bytes(b"x")
        planted = {
            f"veltrane_memdb_{dead}_Compa0": [store + "-wal", store + "-shm"],  # killed going
        }
        kept = {
            # An earlier version's store carries no lock: its process may run where its number
            # means nothing (another PID namespace).
            "veltrane_Ab12Cd": [f"veltrane_memdb_{dead}_3.db", f"veltrane_memdb_{dead}_3.db-wal",
                                f"veltrane_memdb_{dead}_3.db-shm"],
            f"veltrane_memdb_{dead}_Empty0": [],  # may be one being made, not yet locked
            f"veltrane_memdb_{dead}_Extra0": [store, "notes.txt"],
            f"veltrane_memdb_{dead}_Subdi0": [store, store + "-wal/"],
            f"veltrane_memdb_{dead}_Twice0": [store, f"veltrane_memdb_{dead}_1.db"],
            f"veltrane_memdb_{dead}_Other0": [f"veltrane_memdb_{live.pid}_0.db"],
            f"veltrane_memdb_{dead}_Links0": [store + "@"],
            f"veltrane_memdb_{dead}_Subdi1": ["sub/", "sub/" + store],
            "veltrane_Live00": [f"veltrane_memdb_{live.pid}_0.db"],  # an earlier version's, running
            "veltrane_Empty0": [],  # an earlier version's, whose process nobody can tell
            f"veltrane_memdb_{dead}_abcde": [store],
            f"veltrane_memdb_{dead}_abcdefg": [store],
            f"veltrane_memdb_{dead}_abc-de": [store],
            f"veltrane_memdb_0{dead}_abcdef": [f"veltrane_memdb_0{dead}_0.db"],
            f"veltrane_memdb_{dead}": [store],
            f"veltrane_memdb__{dead}_abcdef": [store],
            f"veltrane_memdb_0_abcdef": ["veltrane_memdb_0_0.db"],
            f"veltrane_memdb_{2 ** 31 + dead}_abcdef": [f"veltrane_memdb_{2 ** 31 + dead}_0.db"],
            f"Veltrane_memdb_{dead}_abcdef": [store],
            "veltrane_Abcde": [store],
            "veltrane_Abcdefg": [store],
            "veltrane_Ab12Cd.d": [store],
            f"other_{dead}": [store],
        }
        for name, files in {**planted, **kept}.items():
            (tmpdir / name).mkdir()
            for file in files:
                if file.endswith("/"):
                    (tmpdir / name / file).mkdir()
                elif file.endswith("@"):
                    (tmpdir / name / file[:-1]).symlink_to(outside / store)
                else:
                    (tmpdir / name / file).write_bytes(b"x")
        if os.geteuid() == 0:  # only root can give a folder or a file to another user
            for name, given in [(f"veltrane_memdb_{dead}_Their0", ""),
                                (f"veltrane_memdb_{dead}_Their1", store)]:
                (tmpdir / name).mkdir()
                (tmpdir / name / store).write_bytes(b"x")
                os.chown(tmpdir / name / given, 65534, 65534)
        (tmpdir / f"veltrane_memdb_{dead}_Plain0").write_bytes(b"x")  # a file, not a folder
        (tmpdir / f"veltrane_memdb_{dead}_Link00").symlink_to(outside)
        (tmpdir / "veltrane_Link00").symlink_to(outside)
        before = _tree(tmpdir)

        # Its own store goes as it ends, so what stays was there before.
        subprocess.run([sys.executable, "-c", "import veltrane_embedded as v; "
                        "store = v.Commerce(':memory:'); del store"],
                       env=env, timeout=60, check=True)
        after = _tree(tmpdir)
        assert not os.path.lexists(left)
        assert {k: v for k, v in before.items()
                if k.split(os.sep)[0] not in {*planted, os.path.basename(left)}} == after
        assert _tree(outside) == {store: b"x"}

        live.stdin.write("\n")
        live.stdin.flush()
        assert _line(live) == "1\n"
        assert live.wait(timeout=60) == 0
        assert not os.path.lexists(living)
    finally:
        for child in children:
            if child.poll() is None:
                child.kill()
                child.wait(timeout=60)


# ---- Opening another application's database ---------------------------------------------

def _host_database(path, journal_mode, schema):
    db = sqlite3.connect(path)
    db.execute(f"PRAGMA journal_mode = {journal_mode}")
    db.execute("PRAGMA application_id = 1234")
    db.execute("PRAGMA user_version = 7")
    db.execute(schema)
    db.executemany(f"INSERT INTO {schema.split()[2]} VALUES (?, ?)", [(1, "a"), (2, "b")])
    db.commit()
    db.close()


@pytest.mark.parametrize("journal_mode", ["delete", "wal"])
def test_a_foreign_database_whose_tables_clash_is_left_as_it_was(tmp_path, journal_mode):
    path = str(tmp_path / "host.db")
    _host_database(path, journal_mode, "CREATE TABLE customers (id INTEGER PRIMARY KEY, name)")
    before = hashlib.sha256(open(path, "rb").read()).hexdigest()
    with pytest.raises(RuntimeError) as info:
        Commerce(path)
    assert str(info.value) == "Failed to initialize commerce: Database error: no such column: email"
    assert os.listdir(tmp_path) == ["host.db"]
    assert hashlib.sha256(open(path, "rb").read()).hexdigest() == before


def test_a_foreign_database_without_clashes_becomes_a_store_and_keeps_its_tables(tmp_path):
    path = str(tmp_path / "host.db")
    _host_database(path, "delete", "CREATE TABLE host_notes (id INTEGER PRIMARY KEY, note)")
    store = Commerce(path)
    assert _short_road(store) == ("pending", 59.97, "ORD-", 10.0, 7.0, 1, 1)
    db = sqlite3.connect(path)
    assert db.execute("SELECT * FROM host_notes ORDER BY id").fetchall() == [(1, "a"), (2, "b")]
    assert db.execute("SELECT count(*) FROM _migrations").fetchone() == (66,)
    assert [db.execute(f"PRAGMA {p}").fetchone()[0]
            for p in ("journal_mode", "application_id", "user_version")] == ["wal", 1234, 7]
    db.close()
