"""IntegrationMappings and IntegrationFieldMappings: value translation tables and field rules."""

import sqlite3
import uuid

from frame_checks import raised, store
from veltrane_embedded import (Commerce, CreateIntegrationMappingInput, IntegrationFieldMapping,
                               IntegrationMapping, NewIntegrationFieldMapping)


def item(external, internal, field="status"):
    return CreateIntegrationMappingInput("shop", "orders", field, external, internal)


def test_create_get_update_delete(store):
    mappings = store.integration_mappings
    m = mappings.create("shop", "orders", "status", "PAID", "paid")
    assert type(m) is IntegrationMapping
    assert (m.is_active, m.created_at == m.updated_at) == (True, True)
    assert IntegrationMapping.created_at.__doc__ == "RFC3339 timestamp"
    assert mappings.get(m.id.upper()).internal_value == "paid"
    assert str(raised(ValueError, lambda: mappings.get("x"))) == "Invalid UUID"
    assert mappings.get(str(uuid.uuid4())) is None
    same = mappings.update(m.id)
    assert (same.internal_value, same.is_active) == ("paid", True)
    assert mappings.update(m.id, internal_value="settled").internal_value == "settled"
    assert str(raised(RuntimeError, lambda: mappings.update(str(uuid.uuid4())))) == \
        "Failed to update integration mapping: Record not found"
    assert mappings.delete(m.id) is None and mappings.delete(m.id) is None
    assert mappings.get(m.id) is None


def test_duplicate_key_is_a_conflict(store):
    mappings = store.integration_mappings
    m = mappings.create("shop", "orders", "status", "PAID", "paid")
    mappings.update(m.id, is_active=False)
    error = raised(RuntimeError, lambda: mappings.create("shop", "orders", "status", "PAID", "x"))
    assert str(error).startswith("Failed to create integration mapping: Conflict: "
                                 "UNIQUE constraint failed")
    assert [x.internal_value for x in mappings.list()] == ["paid"]


def test_bulk_upsert_and_resolve(store):
    mappings = store.integration_mappings
    assert mappings.bulk_upsert([]) == "0"
    assert mappings.bulk_upsert((item("PAID", "a"), item("PAID", "b"))) == "2"
    (only,) = mappings.list()
    assert only.internal_value == "b"
    assert mappings.resolve("shop", "orders", "status", "PAID") == "b"
    assert mappings.resolve("shop", "orders", "status", "paid") is None
    assert mappings.resolve("shop", "orders", "status", "PAID ") is None
    mappings.update(only.id, is_active=False)
    assert mappings.resolve("shop", "orders", "status", "PAID") is None
    assert mappings.get(only.id).is_active is False
    assert mappings.bulk_upsert([item("PAID", "c")]) == "1"
    again = mappings.get(only.id)
    assert (again.internal_value, again.is_active, again.created_at) == ("c", True,
                                                                         only.created_at)
    assert mappings.resolve("shop", "orders", "status", "PAID") == "c"
    mappings.create("", "", "", "", "")
    assert mappings.resolve("", "", "", "") == ""


def test_list_filters_and_order(store):
    mappings = store.integration_mappings
    mappings.bulk_upsert([item("B", "1", "z"), item("A", "2", "z"), item("C", "3", "a")])
    other = mappings.create("erp", "carriers", "name", "UPS", "ups")
    mappings.update(other.id, is_active=False)
    assert [m.external_value for m in mappings.list()] == ["UPS", "C", "A", "B"]
    assert [m.external_value for m in mappings.list(integration="shop", field_name="z")] == [
        "A", "B"]
    assert [m.external_value for m in mappings.list(is_active=False)] == ["UPS"]
    assert [m.external_value for m in mappings.list(mapping_group="orders", limit=1, offset=1)] \
        == ["A"]
    assert mappings.list(limit=0) == []


def test_field_mapping_create_and_transform(store):
    fields = store.integration_field_mappings
    f = fields.create("acct", "orders", "a.b", "x")
    assert type(f) is IntegrationFieldMapping
    assert (f.transform, f.template, f.fallback, f.is_active) == ("none", None, None, True)
    assert IntegrationFieldMapping.transform.__doc__ == \
        "Snake-case transform: none, uppercase, lowercase, trim"
    g = fields.create("acct", "orders", "a.b", "y", "{{v}}", "UpperCase", "-")
    assert (g.transform, g.template, g.fallback) == ("uppercase", "{{v}}", "-")
    assert g.id != f.id
    for text in (" trim", "upper", ""):
        error = raised(ValueError, lambda: fields.create("acct", "g", "s", "d", transform=text))
        assert str(error) == "Invalid field transform: " + text
    assert len(fields.list()) == 2


def test_field_mapping_update(store):
    fields = store.integration_field_mappings
    f = fields.create("acct", "orders", "src", "dst", "t", "trim", "fb")
    same = fields.update(f.id)
    assert (same.destination_field, same.template, same.transform, same.fallback) == (
        "dst", "t", "trim", "fb")
    changed = fields.update(f.id, destination_field="d2", template="", transform="NONE",
                            fallback="", is_active=False)
    assert (changed.destination_field, changed.template, changed.transform, changed.fallback,
            changed.is_active) == ("d2", "", "none", "", False)
    error = raised(ValueError, lambda: fields.update("x", transform="bad"))
    assert str(error).startswith("Invalid integration_field_mapping UUID: ")
    assert str(raised(RuntimeError, lambda: fields.update(str(uuid.uuid4())))) == \
        "Failed to update integration field mapping: Record not found"
    assert fields.get(str(uuid.uuid4())) is None
    assert fields.delete(str(uuid.uuid4())) is None


def test_field_mapping_bulk_operations(store):
    fields = store.integration_field_mappings
    assert fields.bulk_create([]) == 0
    good = NewIntegrationFieldMapping("acct", "g", "s", "d")
    bad = NewIntegrationFieldMapping("acct", "g", "s", "d", transform="shout")
    assert str(raised(ValueError, lambda: fields.bulk_create([good, bad]))) == \
        "Invalid field transform: shout"
    assert fields.list() == []
    assert fields.bulk_create([good, NewIntegrationFieldMapping("acct", "h", "t", "e",
                                                                transform="lowercase"), good]) == 3
    ids = [f.id for f in fields.list()]
    assert [f.transform for f in fields.list(mapping_group="h")] == ["lowercase"]
    assert fields.bulk_delete([]) == 0
    error = raised(ValueError, lambda: fields.bulk_delete([ids[0], "nope"]))
    assert str(error).startswith("Invalid integration_field_mapping UUID: ")
    assert len(fields.list()) == 3
    assert fields.bulk_delete([ids[0], ids[0], str(uuid.uuid4())]) == 1
    assert len(fields.list()) == 2


def test_distinct_groups(store):
    fields = store.integration_field_mappings
    for group in ("b", "a", "b"):
        fields.create("acct", group, "s", "d")
    hidden = fields.create("acct", "c", "s", "d")
    fields.update(hidden.id, is_active=False)
    fields.create("other", "z", "s", "d")
    assert fields.distinct_groups("acct") == ["a", "b", "c"]
    assert fields.distinct_groups("ACCT") == []
    assert [f.mapping_group for f in fields.list(is_active=False)] == ["c"]
    assert [f.mapping_group for f in fields.list(integration_account="acct", source_field="s",
                                                 limit=2)] == ["a", "b"]


def test_a_failing_lookup_is_an_error_not_a_missing_mapping(tmp_path):
    path = str(tmp_path / "store.db")
    mappings = Commerce(path).integration_mappings
    mappings.create("shop", "orders", "status", "PAID", "paid")
    with sqlite3.connect(path) as db:
        db.execute("DROP TABLE integration_mappings")
    db.close()
    error = raised(RuntimeError, lambda: mappings.resolve("shop", "orders", "status", "PAID"))
    assert str(error).startswith("Failed to resolve integration mapping: Database error: ")
