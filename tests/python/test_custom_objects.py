"""The CustomObjectsApi: schemas and records, their change lists and the events they publish."""

import datetime
import json
import uuid

import pytest

import veltrane_embedded
from veltrane_embedded import Commerce, CustomFieldDefinitionInput as Field, CustomObjectsApi

hooks = getattr(veltrane_embedded, "_test_hooks", None)
needs_hooks = pytest.mark.skipif(hooks is None, reason="needs a test build (VELTRANE_TESTS=ON)")


@pytest.fixture
def store():
    return Commerce(":memory:")


def published(store):
    return [json.loads(text) for text in hooks.published_events(store)]


def moment(text):
    return datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))


def raised(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return str(info.value)


def test_signatures_and_class_doc():
    assert CustomObjectsApi.__doc__ == (
        "Custom objects API for defining schemas and storing typed records.")
    assert CustomObjectsApi.update_object.__text_signature__ == (
        "($self, id, handle=None, owner_type=None, owner_id=None, values_json=None)")
    assert CustomObjectsApi.get_object_by_handle.__doc__ == (
        "Get a custom object record by type handle and object handle.")


@pytest.mark.parametrize("text, shown", [("Bool", "boolean"), ("number", "decimal"),
                                         ("datetime", "date_time"), ("int", "integer"),
                                         ("JSON", "json")])
def test_field_type_aliases(store, text, shown):
    made = store.custom_objects.create_type("t", "T", fields=(Field("k", text, True, True, "d"),))
    field = made.fields[0]
    assert (field.key, field.field_type, field.required, field.list, field.description) == (
        "k", shown, True, True, "d")


@needs_hooks
def test_create_type_and_object_publish(store):
    api = store.custom_objects
    assert api.create_type("bare", "Bare").fields == []
    made = api.create_type("color", "Color", fields=[Field("b", "int"), Field("a", "bool", list=True)])
    assert (made.version, made.description) == (1, "")
    assert made.created_at == made.updated_at
    obj = api.create_object("color", ' {"b": 1, "a": [true]} ', "white", "product", "p-1")
    assert obj.values_json == '{"a":[true],"b":1}'
    assert (obj.type_id, obj.type_handle, obj.handle, obj.owner_type, obj.owner_id) == (
        made.id, "color", "white", "product", "p-1")
    events = published(store)
    assert [e["type"] for e in events] == ["custom_object_type_created"] * 2 + [
        "custom_object_created"]
    events = events[1:]
    assert (events[0]["type_id"], events[0]["handle"]) == (made.id, "color")
    assert moment(events[0]["timestamp"]) == moment(made.created_at)
    assert (events[1]["object_id"], events[1]["type_handle"], events[1]["owner_type"],
            events[1]["owner_id"]) == (obj.id, "color", "product", "p-1")
    assert moment(events[1]["timestamp"]) == moment(obj.created_at)
    assert api.get_type_by_handle("color").id == made.id
    assert api.get_object_by_handle("color", "white").id == obj.id
    assert api.get_object(obj.id.upper()).id == obj.id
    assert api.get_type("{" + made.id + "}").handle == "color"
    assert api.get_type(str(uuid.uuid4())) is None and api.get_object(str(uuid.uuid4())) is None
    assert api.get_object_by_handle("color", "black") is None


@needs_hooks
@pytest.mark.parametrize(
    "kwargs, changes",
    [
        ({}, None),
        ({"display_name": "Colour"}, ["display_name"]),
        ({"display_name": "C", "description": "d", "fields": []},
         ["display_name", "description", "fields"]),
        ({"fields": []}, ["fields"]),
    ],
)
def test_update_type_change_lists(store, kwargs, changes):
    api = store.custom_objects
    made = api.create_type("color", "Color", fields=[Field("hex", "string")])
    before = len(published(store))
    updated = api.update_type(made.id, **kwargs)
    assert updated.version == 2
    events = published(store)[before:]
    if changes is None:
        assert events == []
        return
    assert [(e["type"], e["type_id"], e["handle"], e["fields_changed"]) for e in events] == [
        ("custom_object_type_updated", made.id, "color", changes)]
    assert moment(events[0]["timestamp"]) == moment(updated.updated_at)
    if "fields" in kwargs:
        assert updated.fields == []


@needs_hooks
@pytest.mark.parametrize(
    "kwargs, changes",
    [
        ({}, None),
        ({"owner_type": "variant", "owner_id": "v"}, ["owner"]),
        ({"handle": "h2", "values_json": '{"hex": "#000"}'}, ["handle", "values"]),
        ({"owner_type": "variant", "owner_id": "v", "handle": "h3"}, ["handle", "owner"]),
    ],
)
def test_update_object_change_lists(store, kwargs, changes):
    api = store.custom_objects
    api.create_type("color", "Color", fields=[Field("hex", "string")])
    obj = api.create_object("color", '{"hex": "#fff"}', "h", "product", "p-1")
    before = len(published(store))
    updated = api.update_object(obj.id, **kwargs)
    assert updated.version == 2
    events = published(store)[before:]
    if changes is None:
        assert events == []
        return
    assert [(e["type"], e["object_id"], e["type_handle"], e["fields_changed"])
            for e in events] == [("custom_object_updated", obj.id, "color", changes)]


@needs_hooks
def test_deletes_look_up_publish_once_and_cascade(store):
    api = store.custom_objects
    kept = api.create_type("size", "Size")
    gone = api.create_type("color", "Color")
    first = api.create_object("color", "{}", "a")
    api.create_object("color", "{}", "b")
    own = api.create_object("size", "{}")
    before = len(published(store))
    assert api.delete_object(own.id) is None
    assert raised(RuntimeError, lambda: api.delete_object(own.id)) == (
        "Failed to delete custom object: Record not found")
    assert api.delete_type(gone.id) is None
    assert raised(RuntimeError, lambda: api.delete_type(gone.id)) == (
        "Failed to delete custom object type: Record not found")
    events = published(store)[before:]
    assert [(e["type"], e.get("object_id", e.get("type_id")), e.get("type_handle", e.get("handle")))
            for e in events] == [("custom_object_deleted", own.id, "size"),
                                 ("custom_object_type_deleted", gone.id, "color")]
    assert api.get_object(first.id) is None
    assert api.list_objects() == []
    assert [t.id for t in api.list_types()] == [kept.id]


def test_lists(store):
    api = store.custom_objects
    for handle in ["b_c", "abc", "zed"]:
        api.create_type(handle, handle.upper())
    assert [t.handle for t in api.list_types()] == ["abc", "b_c", "zed"]
    assert [t.handle for t in api.list_types(search=" b_c ")] == ["b_c"]
    assert api.list_types(limit=0) == []
    assert [t.handle for t in api.list_types(limit=1, offset=1)] == ["b_c"]
    one = api.create_object("abc", "{}", "x", "product", "p")
    two = api.create_object("abc", "{}", "y")
    assert [o.id for o in api.list_objects(type_handle="abc")] == [two.id, one.id]
    assert [o.id for o in api.list_objects(owner_type="product", owner_id="p")] == [one.id]
    assert [o.id for o in api.list_objects(handle=" y ")] == [two.id]
    assert store.custom_states.list_types(search="ZED")[0].handle == "zed"


@needs_hooks
@pytest.mark.parametrize(
    "call, exc_type, text",
    [
        (lambda a: a.create_type("t", "T", fields="hex"), TypeError,
         "Can't extract `str` to `Vec`"),
        (lambda a: a.create_type("t", "T", fields=["hex"]), TypeError, ""),
        (lambda a: a.create_type("t", "T", fields=[Field("k", "float")]), ValueError,
         "Invalid custom field type 'float': Matching variant not found"),
        (lambda a: a.update_type("abc", fields=[Field("k", "float")]), ValueError,
         "Invalid UUID"),
        (lambda a: a.get_type("abc"), ValueError, "Invalid UUID"),
        (lambda a: a.get_object("abc"), ValueError, "Invalid UUID"),
        (lambda a: a.delete_type("abc"), ValueError, "Invalid UUID"),
        (lambda a: a.create_object("color", "{"), ValueError, "Invalid values_json: "),
        (lambda a: a.create_object("color", "{} x"), ValueError, "Invalid values_json: "),
        (lambda a: a.update_object("abc", values_json="{"), ValueError, "Invalid UUID"),
        (lambda a: a.list_objects(limit=-1), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda a: a.create_type("bad handle", "T"), RuntimeError,
         "Failed to create custom object type: Validation error: SKU can only contain"),
        (lambda a: a.create_type("t", "T", fields=[Field("k", "int"), Field("k", "uuid")]),
         RuntimeError, "Failed to create custom object type: Invalid input: "
         "custom_object_type.fields - duplicate field key: k"),
        (lambda a: a.create_object("nothing", "{}"), RuntimeError,
         "Failed to create custom object: Record not found"),
        (lambda a: a.create_object("color", "[1]"), RuntimeError,
         "Failed to create custom object: Invalid input: custom_object.values - "
         "must be a JSON object"),
        (lambda a: a.create_object("color", "{}", None, "product"), RuntimeError,
         "Failed to create custom object: Invalid input: custom_object.owner - "
         "owner_type and owner_id must be provided together"),
        (lambda a: a.create_type("color", "Again"), RuntimeError,
         "Failed to create custom object type: Conflict: "
         "custom_object_type.handle already exists: color"),
        (lambda a: a.update_type(str(uuid.uuid4()), display_name="x"), RuntimeError,
         "Failed to update custom object type: Record not found"),
    ],
)
def test_errors_publish_nothing(store, call, exc_type, text):
    api = store.custom_objects
    api.create_type("color", "Color")
    before = published(store)
    assert raised(exc_type, lambda: call(api)).startswith(text)
    assert published(store) == before
    assert [t.handle for t in api.list_types()] == ["color"] and api.list_objects() == []


@needs_hooks
def test_lock_error_comes_after_conversion_and_before_parsing():
    store = Commerce(":memory:")
    api = store.custom_objects
    hooks.poison_lock(store)
    assert raised(TypeError, lambda: api.create_type("t", "T", fields="x")).startswith(
        "Can't extract `str` to `Vec`")
    assert raised(RuntimeError, lambda: api.get_type("abc")).startswith("Lock error: ")


@needs_hooks
def test_an_owner_member_alone_is_refused_on_update(store):
    # the storage wants both owner members together, on updates as well
    api = store.custom_objects
    api.create_type("color", "Color")
    obj = api.create_object("color", "{}", None, "product", "p-1")
    before = published(store)
    assert raised(RuntimeError, lambda: api.update_object(obj.id, owner_id="p-2")) == (
        "Failed to update custom object: Invalid input: custom_object.owner - "
        "owner_type and owner_id must be provided together")
    assert published(store) == before
    assert (api.get_object(obj.id).owner_id, api.get_object(obj.id).version) == ("p-1", 1)
