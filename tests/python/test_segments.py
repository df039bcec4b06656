"""Segments: rules, explicit memberships and listing."""

import uuid

import pytest

from veltrane_embedded import Commerce, Segment, SegmentMembership, SegmentRule, SegmentRuleInput

ID = str(uuid.uuid4())
CUSTOMER = str(uuid.uuid4())


@pytest.fixture
def segments():
    return Commerce(":memory:").segments


def error(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return str(info.value)


def test_create_defaults_and_rules(segments):
    plain = segments.create("VIP")
    assert type(plain) is Segment
    assert (plain.name, plain.description, plain.segment_type, plain.rules, plain.member_count) == (
        "VIP", None, "static", [], 0)
    made = segments.create(" ", description="d", segment_type="DYNAMIC", rules=[
        SegmentRuleInput("spend", "GTE", "100"), SegmentRuleInput("email", "Starts_With", "a")])
    assert (made.name, made.segment_type) == (" ", "dynamic")
    assert all(type(r) is SegmentRule for r in made.rules)
    assert [(r.field, r.operator, r.value) for r in made.rules] == [
        ("spend", "gte", "100"), ("email", "starts_with", "a")]
    assert made.rules is not made.rules
    assert [(r.field, r.operator) for r in segments.get(made.id).rules] == [
        ("spend", "gte"), ("email", "starts_with")]


@pytest.mark.parametrize("call, exc, message", [
    (lambda s: s.create("x", rules=[SegmentRuleInput("a", "eq", "1"),
                                    SegmentRuleInput("b", "like", "2")]),
     ValueError, "Invalid segment operator 'like'"),
    (lambda s: s.create("x", rules=[SegmentRuleInput("a", " eq", "1")]),
     ValueError, "Invalid segment operator ' eq'"),
    (lambda s: s.create("x", segment_type=" static"),
     ValueError, "Invalid segment_type (use static or dynamic)"),
    (lambda s: s.list(segment_type="smart"), ValueError, "Invalid segment_type"),
    (lambda s: s.get("x"), ValueError, "Invalid UUID"),
    (lambda s: s.delete("x"), ValueError, "Invalid UUID"),
    (lambda s: s.update("x", rules=[SegmentRuleInput("a", "like", "1")]), ValueError,
     "Invalid UUID"),
    (lambda s: s.update(ID, rules=[SegmentRuleInput("a", "like", "1")]), ValueError,
     "Invalid segment operator 'like'"),
    (lambda s: s.add_member("x", "x"), ValueError, "Invalid segment UUID"),
    (lambda s: s.add_member(ID, "x"), ValueError, "Invalid customer UUID"),
    (lambda s: s.remove_member(ID, "x"), ValueError, "Invalid customer UUID"),
    (lambda s: s.is_member("x", ID), ValueError, "Invalid segment UUID"),
    (lambda s: s.list_members("x"), ValueError, "Invalid segment UUID"),
    (lambda s: s.update(ID), RuntimeError, "Failed to update segment: Record not found"),
    (lambda s: s.add_member(ID, CUSTOMER), RuntimeError,
     "Failed to add segment member: Validation error: FOREIGN KEY constraint failed"),
    (lambda s: s.create("x", rules=None), TypeError, None),
    (lambda s: s.create("x", rules="eq"), TypeError, "Can't extract `str` to `Vec`"),
    (lambda s: s.create("x", rules=[("a", "eq", "1")]), TypeError, None),
    (lambda s: s.list(limit=-1), OverflowError, "out of range integral type conversion attempted"),
])
def test_refusals_store_nothing(segments, call, exc, message):
    text = error(exc, lambda: call(segments))
    if message is not None:
        assert text == message
    assert segments.list() == []


def test_update_keeps_what_is_not_given(segments):
    made = segments.create("A", description="first",
                           rules=[SegmentRuleInput("a", "eq", "1")])
    same = segments.update(made.id)
    assert (same.name, same.description, len(same.rules)) == ("A", "first", 1)
    kept = segments.update(made.id, name="B", description=None)
    assert (kept.name, kept.description) == ("B", "first")
    emptied = segments.update(made.id, description="", rules=[])
    assert (emptied.description, emptied.rules) == ("", [])


def test_memberships(segments):
    segment = segments.create("S")
    first = segments.add_member(segment.id, CUSTOMER.upper())
    assert type(first) is SegmentMembership
    assert (first.segment_id, first.customer_id) == (segment.id, CUSTOMER)
    again = segments.add_member(segment.id, CUSTOMER)
    assert again.joined_at == first.joined_at
    other = str(uuid.uuid4())
    segments.add_member(segment.id, other)
    assert segments.get(segment.id).member_count == 2
    assert [m.customer_id for m in segments.list_members(segment.id)] == [other, CUSTOMER]
    assert [m.customer_id for m in segments.list_members(segment.id, limit=1, offset=1)] == [
        CUSTOMER]
    assert segments.is_member(segment.id, CUSTOMER) is True
    assert segments.remove_member(segment.id, CUSTOMER) is None
    assert segments.is_member(segment.id, CUSTOMER) is False
    assert segments.remove_member(segment.id, CUSTOMER) is None
    assert segments.delete(segment.id) is None
    assert segments.get(segment.id) is None and segments.list_members(segment.id) == []
    assert segments.is_member(segment.id, other) is False and segments.delete(ID) is None


def test_list_filters(segments):
    static = segments.create("50% off")
    dynamic = segments.create("big_spenders", segment_type="dynamic")
    assert [s.id for s in segments.list()] == [dynamic.id, static.id]
    assert [s.id for s in segments.list(segment_type="DYNAMIC")] == [dynamic.id]
    assert [s.id for s in segments.list(name="%")] == [static.id]
    assert [s.id for s in segments.list(name="_")] == [dynamic.id]
    assert len(segments.list(name="")) == 2
    assert [s.id for s in segments.list(limit=1, offset=1)] == [static.id]
