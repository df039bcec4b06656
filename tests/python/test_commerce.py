import gc
import glob
import os
import shutil
import sqlite3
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


def _make_unopenable(directory, kind):
    path = os.path.join(directory, "store.db")
    if kind == "missing directory":
        return os.path.join(directory, "missing", "store.db")
    if kind == "directory":
        os.mkdir(path)
    elif kind == "not a database":
        with open(path, "wb") as f:
            f.write(b"not a database " * 300)
    else:
        Commerce(path)
        os.chmod(path, 0o444 if kind == "no write permission" else 0)
    return path


def _open_in_child(path):
    """Opens `path` in a child process, as an unprivileged user when this one is root (who may
    read and write any file); returns the failure's text and the seconds the open took."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(read_end)
            if os.geteuid() == 0:
                os.setgid(65534)
                os.setuid(65534)
            start = time.monotonic()
            try:
                Commerce(path)
                text = "opened"
            except RuntimeError as error:
                text = str(error)
            os.write(write_end, f"{time.monotonic() - start}\n{text}".encode())
        finally:
            os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        elapsed, text = pipe.read().decode().split("\n", 1)
    os.waitpid(pid, 0)
    return text, float(elapsed)


@pytest.mark.parametrize(
    "kind, failure",
    [
        ("missing directory", "unable to open database file"),
        ("directory", "unable to open database file"),
        ("not a database", "file is not a database"),
        ("no permission", "unable to open database file"),
        ("no write permission", "attempt to write a readonly database"),
    ],
)
def test_a_path_that_cannot_be_opened_fails_at_once(shared_dir, kind, failure):
    text, elapsed = _open_in_child(_make_unopenable(shared_dir, kind))
    assert text == ("Failed to initialize commerce: Database error: "
                    "timed out waiting for connection: " + failure)
    assert elapsed < 5  # no retries until the 30 s time-out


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
