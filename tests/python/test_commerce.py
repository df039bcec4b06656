import gc
import glob
import os
import tempfile

import pytest

import veltrane_embedded
from veltrane_embedded import Commerce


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
