"""The ActivityLogs API: append-only entries, their filters and the order of argument checks."""

import sqlite3
import uuid

import pytest

from veltrane_embedded import ActivityLogs, Commerce


@pytest.fixture
def logs():
    return Commerce(":memory:").activity_logs


def raised(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return str(info.value)


def test_signatures_and_class_doc():
    assert ActivityLogs.__doc__ == ("Activity log operations. Metadata crosses as a JSON string, "
                                    "enums as\nsnake_case strings, timestamps as RFC3339 strings.")
    assert ActivityLogs.record.__text_signature__ == (
        "($self, subject_type, subject_id, action, summary, actor_kind=None, actor=None, "
        "metadata=None)")
    assert ActivityLogs.record.__doc__ == (
        "Record an activity log entry.\n\n"
        "`actor_kind` is one of user, system, integration, agent (default user).")
    assert ActivityLogs.list.__text_signature__ == (
        "($self, subject_type=None, subject_id=None, action=None, actor_kind=None, limit=None, "
        "offset=None)")


def test_record_and_read_back(logs):
    subject = str(uuid.uuid4()).upper()
    entry = logs.record("sales_order", subject, "status_changed", "Shipped", "AGENT", "bot-7",
                        '{"to": "shipped", "from": [1, 2.5]}')
    assert (entry.subject_type, entry.subject_id, entry.action, entry.summary) == (
        "sales_order", subject.lower(), "status_changed", "Shipped")
    assert (entry.actor_kind, entry.actor) == ("agent", "bot-7")
    assert entry.metadata == '{"from":[1,2.5],"to":"shipped"}'
    assert entry.created_at.endswith("+00:00")
    assert logs.get(entry.id).id == entry.id
    plain = logs.record("sales_order", subject, "note", "n")
    assert (plain.actor_kind, plain.actor, plain.metadata) == ("user", None, "null")
    assert logs.get(str(uuid.uuid4())) is None
    assert logs.is_supported() is True


def test_list_filters_and_history(logs):
    a, b = str(uuid.uuid4()), str(uuid.uuid4())
    first = logs.record("order", a, "created", "s", "system")
    second = logs.record("order", a, "paid", "s")
    logs.record("shipment", b, "created", "s")
    assert [e.id for e in logs.history_for_subject("order", a)] == [second.id, first.id]
    assert logs.history_for_subject("order", b) == []
    assert [e.id for e in logs.list(subject_id=a, actor_kind="SYSTEM")] == [first.id]
    assert [e.action for e in logs.list(subject_type="shipment")] == ["created"]
    assert [e.id for e in logs.list(action="paid")] == [second.id]
    assert len(logs.list(limit=2)) == 2
    assert len(logs.list(offset=2)) == 1


def test_paging_caps(logs):
    subject = str(uuid.uuid4())
    for i in range(1005):
        logs.record("order", subject, "a", str(i))
    assert len(logs.list()) == 500
    assert len(logs.list(limit=5000)) == 1000
    assert len(logs.history_for_subject("order", subject)) == 1005


@pytest.mark.parametrize(
    "call, exc_type, text",
    [
        # actor kind, then metadata, then subject id
        (lambda l: l.record("o", "bad", "a", "s", " user", None, "{"), ValueError,
         "Invalid actor kind:  user"),
        (lambda l: l.record("o", "bad", "a", "s", None, None, "{"), ValueError,
         "Invalid metadata JSON: "),
        (lambda l: l.record("o", "bad", "a", "s"), ValueError, "Invalid subject_id UUID: "),
        (lambda l: l.get("abc"), ValueError, "Invalid activity_log UUID: "),
        (lambda l: l.history_for_subject("o", "abc"), ValueError, "Invalid subject_id UUID: "),
        (lambda l: l.list(actor_kind="robot"), ValueError, "Invalid actor kind: robot"),
        (lambda l: l.list(limit=-1), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda l: l.list(offset=4294967296), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda l: l.record("o", "bad", "a", "s", None, None, {"k": 1}), TypeError,
         "'dict' object is not an instance of 'str'"),
    ],
)
def test_argument_errors(logs, call, exc_type, text):
    assert raised(exc_type, lambda: call(logs)).startswith(text)
    assert logs.list() == []


def test_list_subject_id_error_has_no_detail(logs):
    assert raised(ValueError, lambda: logs.list(subject_id="nope")) == "Invalid subject_id UUID"


def test_storage_failure_carries_the_method_prefix(tmp_path):
    path = str(tmp_path / "store.db")
    logs = Commerce(path).activity_logs
    with sqlite3.connect(path) as db:
        db.execute("DROP TABLE activity_logs")
    text = raised(RuntimeError, lambda: logs.record("o", str(uuid.uuid4()), "a", "s"))
    assert text.startswith("Failed to record activity: Database error: ")
    # a bad argument is still reported as such before storage is touched
    assert raised(ValueError, lambda: logs.get("x")).startswith("Invalid activity_log UUID")
    assert raised(RuntimeError, lambda: logs.list()).startswith("Failed to list activity logs: ")
