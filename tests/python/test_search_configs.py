"""The SearchConfigs API: profiles with their parts, the one active profile and the checks."""

import sqlite3
import uuid

import pytest

from veltrane_embedded import (BoostRuleInput, Commerce, FacetConfigInput, SearchConfigs,
                               SearchFieldInput, SynonymGroupInput)


@pytest.fixture
def configs():
    return Commerce(":memory:").search_config


def raised(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return str(info.value)


def test_signatures_and_class_doc():
    assert SearchConfigs.__doc__ == ("Search configuration operations. Enums cross as snake_case "
                                     "strings and\ntimestamps as RFC3339 strings.")
    assert SearchConfigs.update.__text_signature__ == (
        "($self, id, name=None, description=None, searchable_fields=None, facets=None, "
        "synonyms=None, boost_rules=None, is_active=None)")
    assert SearchConfigs.set_active.__doc__ == (
        "Make a configuration active, deactivating the current one.")


def test_create_with_only_a_name(configs):
    made = configs.create("Plain")
    assert (made.name, made.description, made.is_active) == ("Plain", None, False)
    assert (made.searchable_fields, made.facets, made.synonyms, made.boost_rules) == ([], [], [],
                                                                                     [])
    assert configs.get_active() is None
    assert configs.is_supported() is True


def test_parts_are_converted_and_read_back(configs):
    made = configs.create(
        "Catalogue", "tuned",
        searchable_fields=(SearchFieldInput("name", 2.5, "NGram"), SearchFieldInput("sku", 1.0)),
        facets=[FacetConfigInput("price", "Price", "RANGE", -3, 10), FacetConfigInput("b", "B")],
        synonyms=[SynonymGroupInput("tee", ["t-shirt", "tshirt"])],
        boost_rules=[BoostRuleInput("brand", "acme", 1.5)])
    got = configs.get(made.id)
    assert [(f.field_name, f.weight, f.tokenizer, f.enabled) for f in got.searchable_fields] == [
        ("name", 2.5, "ngram", True), ("sku", 1.0, "standard", True)]
    assert [(f.field_name, f.facet_type, f.display_name, f.sort_order, f.max_values)
            for f in got.facets] == [("price", "range", "Price", -3, 10),
                                     ("b", "value", "B", 0, None)]
    assert [(g.canonical, g.synonyms) for g in got.synonyms] == [("tee", ["t-shirt", "tshirt"])]
    assert [(r.field, r.value_match, r.boost_factor) for r in got.boost_rules] == [
        ("brand", "acme", 1.5)]


def test_update_keeps_none_and_replaces_lists(configs):
    made = configs.create("P", "d", facets=[FacetConfigInput("a", "A")],
                          synonyms=[SynonymGroupInput("x", ["y"])])
    kept = configs.update(made.id, description=None, facets=None)
    assert kept.description == "d" and len(kept.facets) == 1
    emptied = configs.update(made.id, name="Q", facets=[])
    assert (emptied.name, emptied.facets, len(emptied.synonyms)) == ("Q", [], 1)


def test_set_active_leaves_only_the_last_active(configs):
    first, second = configs.create("A"), configs.create("B")
    configs.set_active(first.id)
    assert configs.set_active(second.id).is_active is True
    assert [c.id for c in configs.list(is_active=True)] == [second.id]
    assert configs.get(first.id).is_active is False
    assert configs.get_active().id == second.id
    assert [c.name for c in configs.list(name="a")] == ["A"]
    assert configs.delete(second.id) is None
    assert configs.get_active() is None
    assert configs.delete(str(uuid.uuid4())) is None


@pytest.mark.parametrize(
    "call, exc_type, text",
    [
        (lambda c: c.create("n", searchable_fields="name"), TypeError,
         "Can't extract `str` to `Vec`"),
        (lambda c: c.create("n", facets=[SearchFieldInput("a", 1.0)]), TypeError, ""),
        (lambda c: c.create("n", searchable_fields=[SearchFieldInput("a", 1.0, "fuzzy")]),
         ValueError, "Invalid tokenizer 'fuzzy'"),
        (lambda c: c.create("n", facets=[FacetConfigInput("a", "A", "bucket")]), ValueError,
         "Invalid facet type 'bucket'"),
        (lambda c: c.get("abc"), ValueError, "Invalid search_config UUID: "),
        (lambda c: c.update("abc", facets=[FacetConfigInput("a", "A", "bucket")]), ValueError,
         "Invalid search_config UUID: "),
        (lambda c: c.list(limit=-1), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda c: c.list(limit=4294967296), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda c: c.list(is_active=1), TypeError, ""),
        (lambda c: c.update(str(uuid.uuid4()), name="x"), RuntimeError,
         "Failed to update search config: Record not found"),
        (lambda c: c.set_active(str(uuid.uuid4())), RuntimeError,
         "Failed to set active search config: "),
    ],
)
def test_argument_and_storage_errors(configs, call, exc_type, text):
    assert raised(exc_type, lambda: call(configs)).startswith(text)
    assert configs.list() == []


def test_storage_failure_carries_the_method_prefix(tmp_path):
    path = str(tmp_path / "store.db")
    configs = Commerce(path).search_config
    with sqlite3.connect(path) as db:
        db.execute("DROP TABLE search_configs")
    assert raised(RuntimeError, lambda: configs.create("x")).startswith(
        "Failed to create search config: Database error: ")
