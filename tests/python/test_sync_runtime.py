"""SyncRuntime against a loopback sequencer: construction, recording, the network methods and
their documents, the dead-letter, confirmation and buffer methods, locking and processes."""

import hashlib
import json
import os
import random
import signal
import subprocess
import sys
import textwrap
import threading
import time
import uuid

import pytest
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

from built_programs import kill_preload
from fakes.echo import spellings
from fakes.sequencer import (EVENTS, HEAD, HEALTH, INGEST, FakeSequencer, Reply, remote_event,
                             self_signed_tls_context, signed_head)
from veltrane_embedded import (SyncDeadLetter, SyncEvent, SyncFullSyncResult, SyncPullResult,
                               SyncPushResult, SyncRemoteHead, SyncRuntime, SyncSnapshot,
                               SyncStatus, _test_hooks)

LOCK_ERROR = "Lock error: poisoned lock: another task failed inside"
ROOT = "ab" * 32


@pytest.fixture
def seq():
    sequencer = FakeSequencer()
    yield sequencer
    sequencer.close()


def config(seq_or_url, tmp_path=None, outbox=True, **engine):
    url = seq_or_url if isinstance(seq_or_url, str) else seq_or_url.url
    settings = {"agent_id": "agent-1", "tenant_id": "t1", "store_id": "s1",
                "buffer_capacity": 100, "batch_size": 100, "outbox_capacity": 100}
    if outbox and tmp_path is not None:
        settings["outbox_path"] = str(tmp_path / "outbox.json")
    top = {k: engine.pop(k) for k in ("auth", "sequencer_base_url") if k in engine}
    settings.update(engine)
    doc = {"engine": settings, "sequencer_base_url": url, "agent_key_id": 7}
    doc.update(top)
    return json.dumps(doc)


@pytest.fixture
def rt(seq, tmp_path):
    return SyncRuntime(config(seq, tmp_path))


def record(runtime, entity_id="o1", payload='{"n":1}', **kw):
    kw.setdefault("signature", "sig")
    return runtime.record("created", "order", entity_id, payload, **kw)


def state_file(tmp_path):
    return json.loads((tmp_path / "outbox.state.json").read_text())


def block_state_writes(tmp_path):
    (tmp_path / "outbox.state.tmp").mkdir()


def unblock_state_writes(tmp_path):
    (tmp_path / "outbox.state.tmp").rmdir()


# ---- Construction --------------------------------------------------------------------------------

@pytest.mark.parametrize("change, text", [
    ({"agent_id": " ", "batch_size": 0},
     "Failed to parse sync runtime config: invalid config: agent_id must not be empty"),
    ({"sequencer_base_url": "ftp://h"},
     "Failed to initialize sync runtime: invalid config: unsupported sequencer URL scheme `ftp`"),
    ({"sequencer_base_url": "GRPC://h"},
     "Failed to initialize sync runtime: invalid config: unsupported sequencer URL scheme `grpc`"),
    ({"sequencer_base_url": " :: "},
     "Failed to initialize sync runtime: invalid config: invalid sequencer URL `::`: "),
    ({"sequencer_base_url": "   "},
     "Failed to parse sync runtime config: invalid config: sequencer_base_url must not be empty"),
])
def test_construction_failures_carry_their_label(tmp_path, change, text):
    with pytest.raises(RuntimeError) as error:
        SyncRuntime(config("http://127.0.0.1:9", tmp_path / "never", **change))
    assert str(error.value).startswith(text)
    assert not (tmp_path / "never").exists()


def test_config_document_that_is_not_json_and_wrong_types():
    with pytest.raises(RuntimeError, match=r"^Failed to parse sync runtime config: serialization "
                                           r"error: .* at line 1 column \d+$"):
        SyncRuntime("{")
    with pytest.raises(TypeError):
        SyncRuntime(b"{}")
    with pytest.raises(TypeError):
        SyncRuntime.from_file(1)


def test_from_file_missing_and_present(seq, tmp_path):
    missing = str(tmp_path / "absent.json")
    with pytest.raises(RuntimeError) as error:
        SyncRuntime.from_file(missing)
    assert str(error.value).startswith(
        f"Failed to load sync runtime config: storage error: failed to read sync runtime config "
        f"`{missing}`: ")
    path = tmp_path / "config.json"
    path.write_text(config(seq, tmp_path))
    assert SyncRuntime.from_file(path=str(path)).initialized is True


def test_from_env_prefixes(seq, tmp_path, monkeypatch):
    for name in list(os.environ):
        if name.startswith("VELTRANE_SYNC_"):
            monkeypatch.delenv(name)
    with pytest.raises(RuntimeError, match="^Failed to load sync runtime config: invalid config: "
                                           "missing required environment variable "
                                           "`VELTRANE_SYNC_"):
        SyncRuntime.from_env()
    values = {"AGENT_ID": "a", "TENANT_ID": "t", "STORE_ID": "s", "SEQUENCER_BASE_URL": seq.url,
              "OUTBOX_PATH": str(tmp_path / "env" / "outbox.json")}
    for name, value in values.items():
        monkeypatch.setenv("VELTRANE_SYNC_" + name, value)
        monkeypatch.setenv("MY_" + name, value.replace("/env/", "/mine/"))
        monkeypatch.setenv(name, value.replace("/env/", "/bare/"))
    assert SyncRuntime.from_env(None).initialized
    assert (tmp_path / "env" / "outbox.json").exists()
    assert SyncRuntime.from_env(prefix="MY_").initialized
    assert SyncRuntime.from_env("").initialized
    assert (tmp_path / "mine" / "outbox.json").exists() and (tmp_path / "bare").is_dir()
    monkeypatch.setenv("MY_API_KEY", "k")
    monkeypatch.setenv("MY_BEARER_TOKEN", "t")
    with pytest.raises(RuntimeError, match="^Failed to load sync runtime config: "):
        SyncRuntime.from_env("MY_")


@pytest.mark.parametrize("written, path", [
    ("grpc://127.0.0.1:{port}", "/health"),
    ("  http://127.0.0.1:{port}/prefix///  ", "/prefix/health"),
    ("http://127.0.0.1:{port}", "/health"),
])
def test_base_url_normalisation(seq, written, path):
    port = seq.url.rsplit(":", 1)[1]
    runtime = SyncRuntime(config(written.format(port=port)))
    assert runtime.healthcheck() is True
    assert [r.path for r in seq.requests] == [path]


def test_fresh_outbox_bytes_and_no_state_file(tmp_path, seq):
    SyncRuntime(config(seq, tmp_path, outbox_path=str(tmp_path / "deep" / "dir" / "o.json")))
    assert (tmp_path / "deep" / "dir" / "o.json").read_bytes() == (
        b'{\n  "events": [],\n  "next_sequence": 1\n}')
    assert not (tmp_path / "deep" / "dir" / "o.state.json").exists()


def test_broken_state_file_names_its_path(seq, tmp_path):
    (tmp_path / "outbox.state.json").write_text("{broken")
    with pytest.raises(RuntimeError) as error:
        SyncRuntime(config(seq, tmp_path))
    text = str(error.value)
    assert text.startswith("Failed to initialize sync runtime: serialization error: ")
    assert str(tmp_path / "outbox.state.json") in text


def test_a_runtime_owns_its_files(seq, tmp_path):
    first = SyncRuntime(config(seq, tmp_path))
    with pytest.raises(RuntimeError) as error:
        SyncRuntime(config(seq, tmp_path))
    assert str(error.value) == (
        f"Failed to initialize sync runtime: storage error: outbox file "
        f"`{tmp_path / 'outbox.json'}` is in use by another sync runtime")
    del first
    assert SyncRuntime(config(seq, tmp_path)).pending_count == 0


def test_class_surface():
    assert SyncRuntime.__text_signature__ == "(config_json)"
    assert SyncRuntime.__doc__.startswith("Sync runtime for pushing local events")
    assert SyncRuntime.from_env.__doc__.startswith("Create a sync runtime from environment")
    assert SyncRuntime.snapshot_json.__text_signature__ == "($self, pretty=False)"
    assert SyncRuntime.push.__doc__ is None
    assert SyncRuntime.lag.__doc__ == (
        "Canonical lag between the known remote head and the local pull cursor.")
    with pytest.raises(TypeError):
        SyncEvent()


# ---- Recording -----------------------------------------------------------------------------------

def test_recording_numbers_and_status(rt):
    fresh = rt.status()
    assert (rt.initialized, rt.local_head, rt.pending_count, rt.lag, rt.caught_up,
            rt.next_pull_cursor) == (True, 0, 0, 0, True, None)
    assert record(rt) == 1
    assert rt.record_event_json(json.dumps(host_event())) == 2
    assert (rt.local_head, rt.pending_count, rt.caught_up) == (2, 2, False)
    assert fresh.pending == 0 and rt.status().pending == 2
    assert repr(rt.status()) == "SyncStatus(local_head=2, remote_head=0, pending=2, lag=0)"
    assert json.loads(rt.status_json())["last_push"] is None
    assert "next_pull_cursor" not in rt.status_json()
    event = rt.buffered_events()  # nothing pulled yet
    assert event == []
    with pytest.raises(AttributeError):
        rt.local_head = 5


def test_sync_event_fields_and_repr(rt, seq):
    record(rt, "o-9", '{"b": [1, 2], "a": null}', command_id="c1", base_version=3,
           source_agent_id="src", agent_key_id=9)
    rt.push()
    seq.script(EVENTS, Reply(body={"events": [remote_event(5, "o-9", payload={"z": 1})],
                                   "headSequence": 5}))
    event = rt.pull().events[0]
    assert type(event) is SyncEvent
    assert repr(event) == "SyncEvent(event_type='updated', entity_type='order', entity_id='o-9', sequence=5)"
    assert (event.sequence_authority, event.canonical_sequence, event.local_sequence) == (
        "canonical_remote", 5, None)
    assert event.timestamp == "2026-01-02T03:04:05+00:00"
    confirmation = rt.confirmations()[0]
    assert (confirmation.command_id, confirmation.local_sequence, confirmation.remote_sequence,
            confirmation.receipt) == ("c1", 1, 1, "r1")
    assert confirmation.confirmed_at.endswith("+00:00")


def host_event(**changes):
    event = {"id": str(uuid.uuid4()), "sequence": 99, "event_type": "created",
             "entity_type": "order", "entity_id": "o1", "payload": {"n": 1}, "hash": "h",
             "signature": "sig", "timestamp": "2026-01-02T03:04:05Z"}
    event.update(changes)
    return event


def test_record_event_json_ingest_body_byte_for_byte(rt, seq):
    event_id = uuid.UUID("0123abcd-0000-4000-8000-00000000abcd")
    text = ('{"id": "{%s}", "sequence": 99, "event_type": "created", "entity_type": "order",'
            ' "entity_id": "o\\t1", "payload": {"y": 1e16, "x": 100.0}, "hash": "nothing",'
            ' "signature": "sig", "extra": [1, {"deep": true}],'
            ' "timestamp": "2026-01-02T04:04:05.005+01:00"}' % str(event_id).upper())
    assert rt.record_event_json(text) == 1
    rt.push()
    canonical = b'{"x":100,"y":10000000000000000}'
    plain_hash = hashlib.sha256(b"QOB_PAYLOAD_PLAIN_V1" + canonical).hexdigest()
    assert seq.requests_to(INGEST)[0].body.decode() == (
        '{"agentId":"agent-1","events":[{"event_id":"%s","tenant_id":"t1","store_id":"s1",'
        '"entity_type":"order","entity_id":"o\\t1","event_type":"created","qob_version":1,'
        '"payload":{"x":100.0,"y":1e+16},"payload_kind":0,"payload_plain_hash":"%s",'
        '"payload_cipher_hash":"%s","agent_key_id":7,"agent_signature":"sig",'
        '"source_agent_id":"agent-1","created_at":"2026-01-02T03:04:05.005+00:00"}]}'
        % (event_id, plain_hash, "0" * 64))


def sixteen_values():
    event = host_event()
    return [event["id"], 0, "local_outbox", "e", "t", "i", {}, "h", None, None, None, None, None,
            None, None, None]


@pytest.mark.parametrize("event, message", [
    ({k: v for k, v in host_event().items() if k != "timestamp"}, "missing field `timestamp`"),
    ({k: v for k, v in host_event().items() if k not in ("id", "hash")}, "missing field `id`"),
    (sixteen_values(), "invalid length 16, expected struct SyncEvent with 17 elements"),
    (host_event(sequence_authority="remote"), "unknown variant `remote`"),
    (host_event(agent_key_id=-1), "invalid value: integer `-1`, expected u32"),
    (host_event(agent_key_id=2 ** 32), "invalid value: integer `4294967296`, expected u32"),
    (host_event(agent_signature_scheme=2 ** 31), "invalid value: integer `2147483648`"),
    (host_event(sequence=1.0), "invalid type: floating point `1.0`, expected u64"),
    (host_event(timestamp="9999-12-31T23:00:00-05:00"), "input is out of range"),
    (host_event(payload=json.loads("[" * 124 + "]" * 124)), "recursion limit exceeded"),
])
def test_record_event_json_refusals(rt, event, message):
    with pytest.raises(ValueError) as error:
        rt.record_event_json(json.dumps(event))
    assert str(error.value).startswith("Invalid sync event JSON: " + message)
    assert rt.pending_count == 0


def test_depth_limits_and_payload_errors(rt):
    assert record(rt, payload="[" * 123 + "]" * 123) == 1
    assert rt.record_event_json(json.dumps(host_event(payload=json.loads("[" * 123 + "]" * 123)))) == 2
    with pytest.raises(ValueError, match=r"^Invalid payload JSON: recursion limit exceeded at "
                                         r"line 1 column 124$"):
        record(rt, payload="[" * 124 + "]" * 124)
    with pytest.raises(ValueError, match="^Invalid payload JSON: "):
        record(rt, payload="")
    for bad in [{"agent_key_id": -1}, {"agent_key_id": 2 ** 32}, {"base_version": -1}]:
        with pytest.raises(OverflowError):
            record(rt, **bad)
    with pytest.raises(TypeError):
        rt.record("created", "order", 5, "{}")
    with pytest.raises(RuntimeError, match="canonical remote events cannot be appended to the "
                                           "local outbox$"):
        rt.record_event_json(json.dumps(host_event(sequence_authority="canonical_remote")))
    assert rt.pending_count == 2


def test_outbox_full_and_failed_write_give_the_number_back(seq, tmp_path):
    runtime = SyncRuntime(config(seq, tmp_path, outbox_capacity=2))
    assert record(runtime) == 1
    (tmp_path / "outbox.tmp").mkdir()
    with pytest.raises(RuntimeError, match="^Failed to record sync event: storage error: "):
        record(runtime)
    (tmp_path / "outbox.tmp").rmdir()
    assert record(runtime) == 2
    with pytest.raises(RuntimeError, match="^Failed to record sync event: outbox full: "
                                           "capacity 2, current 2$"):
        record(runtime)
    assert len(json.loads((tmp_path / "outbox.json").read_text())["events"]) == 2


# ---- Network -------------------------------------------------------------------------------------

def test_acknowledgements_from_counts_then_restart(seq, tmp_path):
    runtime = SyncRuntime(config(seq, tmp_path))
    ids = [record(runtime, f"o{i}") for i in range(3)]
    assert ids == [1, 2, 3]
    seq.script(INGEST, Reply(body={"batchId": "b-7", "eventsAccepted": 3, "sequenceStart": 41,
                                   "sequenceEnd": 43, "headSequence": 43}))
    document = json.loads(runtime.push_json())
    assert [a["remote_sequence"] for a in document["acknowledgements"]] == [41, 42, 43]
    assert {a["receipt"] for a in document["acknowledgements"]} == {"b-7"}
    assert (document["accepted"], document["remote_head"]) == (3, 43)
    assert "rejections" not in document
    confirmations = runtime.confirmations()
    del runtime
    again = SyncRuntime(config(seq, tmp_path))
    assert [c.event_id for c in again.confirmations()] == [c.event_id for c in confirmations]
    assert again.last_acknowledged_remote_sequence == 43
    assert record(again) == 4


def test_push_objects_and_empty_push(rt, seq):
    empty = rt.push()
    assert type(empty) is SyncPushResult
    assert (empty.accepted, empty.acknowledged_head, empty.acknowledgements, empty.rejections) == (
        0, None, [], [])
    assert json.loads(rt.push_json()) == {"accepted": 0, "remote_head": 0}
    assert seq.requests_to(INGEST) == []
    record(rt, "o1")
    seq.script(INGEST, Reply(body={"eventsAccepted": 1, "headSequence": 1}))
    assert rt.push_json() == '{"accepted":1,"remote_head":1}'
    record(rt, "o2")
    record(rt, "o3")
    batch = learn_batch(rt, seq)
    seq.script(INGEST, Reply(body={"eventsAccepted": 2, "headSequence": 42, "receipts": [
        {"eventId": batch[0]["event_id"], "sequenceNumber": 41, "receiptHash": "x"},
        {"eventId": batch[1]["event_id"], "sequenceNumber": 42}]}))
    assert rt.push_json() == (
        '{"accepted":2,"remote_head":42,"acknowledgements":[{"event_id":"%s",'
        '"remote_sequence":41,"receipt":"x"},{"event_id":"%s","remote_sequence":42}]}'
        % (batch[0]["event_id"], batch[1]["event_id"]))
    record(rt, "o4")
    batch = learn_batch(rt, seq)
    seq.script(INGEST, Reply(body={"eventsAccepted": 1, "headSequence": 43, "receipts": [
        {"eventId": batch[0]["event_id"], "sequenceNumber": 43}]}))
    result = rt.push()
    assert (result.acknowledged_head, result.acknowledgements[0].receipt) == (43, None)


def test_inconsistent_answer_changes_nothing(rt, seq):
    record(rt)
    seq.script(INGEST, Reply(body={"eventsAccepted": 0, "eventsRejected": 2, "rejections": []}))
    with pytest.raises(RuntimeError, match="^Failed to push sync events: transport error: "
                                           "sequencer reported 2 rejected events without enough "
                                           "per-event ids$"):
        rt.push()
    assert (rt.pending_count, rt.confirmation_count, rt.dead_letter_count) == (1, 0, 0)


def test_rejections_become_dead_letters(rt, seq):
    record(rt, "o1")
    record(rt, "o2")
    ids = [e["event_id"] for e in _push_and_batch(rt, seq, lambda batch: {
        "eventsAccepted": 0, "eventsRejected": 2, "rejections": [
            {"eventId": batch[0]["event_id"], "code": "E1", "reason": "bad", "retryable": False},
            {"eventId": batch[1]["event_id"], "code": "E2", "retryable": True}]})]
    assert rt.dead_letter_count == 1 and rt.pending_count == 1
    letter = rt.dead_letter_for_event("urn:uuid:" + ids[0].upper())
    assert type(letter) is SyncDeadLetter
    assert (letter.event.id, letter.rejection.code, letter.rejection.reason,
            letter.rejection.retryable) == (ids[0], "E1", "bad", False)
    assert letter.rejected_at.endswith("+00:00")
    assert rt.dead_letter_for_event(ids[1]) is None


def learn_batch(runtime, seq):
    """The events the next push sends, learnt from a push the sequencer turns away."""
    seq.script(INGEST, Reply(503, "later"))
    with pytest.raises(RuntimeError):
        runtime.push()
    return seq.requests_to(INGEST)[-1].json()["events"]


def _push_and_batch(runtime, seq, answer_for):
    """Pushes once to learn the batch, then again with the scripted answer."""
    batch = learn_batch(runtime, seq)
    seq.script(INGEST, Reply(body=answer_for(batch)))
    runtime.push()
    return batch


@pytest.mark.parametrize("reply, text", [
    (Reply(404, "nope"), "Healthcheck failed: transport error: sequencer request failed: "
                         "404 Not Found nope"),
    (Reply(503), "Healthcheck failed: transport error: sequencer request failed: "
                 "503 Service Unavailable "),
    (Reply(302, "moved", headers={"Location": "http://127.0.0.1:9/health"}),
     "Healthcheck failed: transport error: sequencer request failed: 302 Found moved"),
])
def test_healthcheck_failures(rt, seq, reply, text):
    seq.script(HEALTH, reply)
    with pytest.raises(RuntimeError) as error:
        rt.healthcheck()
    assert str(error.value) == text
    assert len(seq.requests) == 1


def test_healthcheck_204_and_no_state_write(rt, seq, tmp_path):
    seq.script(HEALTH, Reply(204))
    assert rt.healthcheck() is True
    assert not (tmp_path / "outbox.state.json").exists()
    with pytest.raises(TypeError):
        rt.healthcheck(1)


def test_pull_bodies_that_do_not_decode(rt, seq):
    seq.script(EVENTS, Reply(body=b""))
    with pytest.raises(RuntimeError, match="^Failed to pull sync events: transport error: failed "
                                           "to decode sequencer pull response: error decoding "
                                           "response body$"):
        rt.pull()
    seq.script(EVENTS, Reply(body=b'{"events": [', missing_bytes=40))
    with pytest.raises(RuntimeError, match="^Failed to pull sync events: transport error: "):
        rt.pull()
    oversized = b'{"events":[],"pad":"' + b"x" * (64 * 1024 * 1024) + b'"}'
    seq.script(EVENTS, Reply(body=oversized))
    with pytest.raises(RuntimeError, match="^Failed to pull sync events: transport error: failed "
                                           "to decode sequencer pull response: "):
        rt.pull()
    assert rt.buffered_count == 0 and rt.status().last_pull is None


def test_unsigned_event_and_bad_credential_send_nothing(seq, tmp_path):
    runtime = SyncRuntime(config(seq, tmp_path))
    record(runtime, signature=None)
    with pytest.raises(RuntimeError, match="^Failed to push sync events: invalid event: event "
                                           ".* is missing an agent signature"):
        runtime.push()
    assert seq.requests == []
    assert runtime.pending_count == 1


@pytest.mark.parametrize("kind, value", [
    ("api_key", "vs_a\nb"), ("api_key", "vs_a\rb"), ("bearer_token", "t\tb"),
    ("bearer_token", "t\x7fb"), ("api_key", "k\x85b"), ("bearer_token", "t\x00b"),
])
def test_credentials_with_control_characters_are_refused(seq, tmp_path, kind, value, monkeypatch):
    words = "api key" if kind == "api_key" else "bearer token"
    refusal = (f"invalid config: sync runtime {words} must not contain control characters "
               "(such as CR or LF)")
    with pytest.raises(RuntimeError) as info:
        SyncRuntime(config(seq, tmp_path, auth={"type": kind, "value": value}))
    assert str(info.value) == "Failed to parse sync runtime config: " + refusal
    if "\x00" in value:
        return  # no environment variable holds a NUL
    for name, setting in {"AGENT_ID": "a", "TENANT_ID": "t", "STORE_ID": "s",
                          "SEQUENCER_BASE_URL": seq.url, kind.upper(): value}.items():
        monkeypatch.setenv("CTL_" + name, setting)
    with pytest.raises(RuntimeError) as info:
        SyncRuntime.from_env("CTL_")
    assert str(info.value) == "Failed to load sync runtime config: " + refusal
    assert not (tmp_path / "outbox.json").exists()
    assert seq.requests == []


@pytest.mark.parametrize("kind, secret", [
    ("api_key", "vs_k/\u00e9+ y%Z\U0001F511"),
    ("bearer_token", "t0k/\u00e9 +%"),
])
def test_echoed_credentials_never_show(seq, tmp_path, kind, secret):
    echoes = spellings(secret)
    runtime = SyncRuntime(config(seq, tmp_path, auth={"type": kind, "value": secret}))
    record(runtime)
    seq.script(INGEST, Reply(401, " | ".join(echoes)))
    with pytest.raises(RuntimeError) as info:
        runtime.push()
    failed = str(info.value)
    assert failed == ("Failed to push sync events: transport error: sequencer request failed: "
                      "401 Unauthorized " + " | ".join(["<redacted>"] * len(echoes)))
    # Echoed in a rejection, which is kept as a dead letter and written to the state file.
    batch = seq.requests_to(INGEST)[-1].json()["events"]
    seq.script(INGEST, Reply(body={"eventsAccepted": 0, "eventsRejected": 1, "rejections": [
        {"eventId": batch[0]["event_id"], "code": echoes[5], "reason": " ".join(echoes)}]}))
    runtime.push()
    letter = runtime.dead_letters()[0]
    assert letter.rejection.reason == " ".join(["<redacted>"] * len(echoes))
    # A head answer that echoes it in a value the error text quotes.
    seq.script(HEAD, Reply(body={"headSequence": 1, "latestCommitment": {
        "batchId": echoes[2], "signerId": "s"}}))
    with pytest.raises(RuntimeError) as info:
        runtime.refresh_remote_head()
    shown = [failed, str(info.value), letter.rejection.code, repr(runtime), repr(letter),
             runtime.dead_letters_json(), runtime.snapshot_json(),
             (tmp_path / "outbox.state.json").read_text(), (tmp_path / "outbox.json").read_text()]
    for text in shown:
        for echo in echoes:
            assert echo not in text
    assert "<redacted>" in str(info.value)


def outbox_entities(tmp_path):
    return [e["entity_id"] for e in json.loads((tmp_path / "outbox.json").read_text())["events"]]


def test_pull_query_conflict_cursor_and_lag(rt, seq, tmp_path):
    local = record(rt, "o-conflict")
    record(rt, "o-keep")
    seq.script(EVENTS, Reply(body={"events": [remote_event(3, "o-conflict"),
                                              remote_event(4, "o-other")],
                                   "headSequence": 10, "hasMore": True, "nextSequence": 4}),
               Reply(body={"events": [remote_event(5, "o-x")], "headSequence": 10,
                           "hasMore": False}))
    first = rt.pull()
    assert type(first) is SyncPullResult and first.has_more is True
    assert [e.entity_id for e in rt.buffered_events()] == ["o-conflict", "o-other"]
    assert local == 1 and outbox_entities(tmp_path) == ["o-keep"] and rt.pending_count == 1
    assert (rt.next_pull_cursor, rt.remote_head, rt.remote_cursor, rt.lag) == (4, 10, 4, 6)
    assert seq.requests_to(EVENTS)[0].query == {"tenant_id": "t1", "store_id": "s1",
                                                "from": "1", "limit": "100"}
    document = json.loads(rt.pull_json())
    assert seq.requests_to(EVENTS)[1].query["from"] == "5"
    assert list(document) == ["events", "remote_head", "has_more"] and not document["has_more"]
    assert rt.next_pull_cursor is None and rt.lag == 5
    rt.pull()
    assert seq.requests_to(EVENTS)[2].query["from"] == "6"


def test_buffer_overflow_and_drains(seq, tmp_path):
    runtime = SyncRuntime(config(seq, tmp_path, buffer_capacity=2))
    seq.script(EVENTS, Reply(body={"events": [remote_event(i, f"e{i}") for i in (1, 2, 3)],
                                   "headSequence": 3}))
    assert [e.sequence for e in runtime.pull().events] == [1, 2, 3]
    assert [e.sequence for e in runtime.buffered_events()] == [2, 3]
    text = runtime.buffered_events_json()
    assert [e["sequence"] for e in json.loads(text)] == [2, 3]
    assert runtime.drain_buffer_json() == text
    assert runtime.drain_buffer() == [] and runtime.drain_buffer_json() == "[]"


def test_full_sync_over_three_pages(rt, seq):
    record(rt, "mine")
    pages = [Reply(body={"events": [remote_event(i, f"e{i}")], "headSequence": 3,
                         "hasMore": i < 3, "nextSequence": i}) for i in (1, 2, 3)]
    seq.script(EVENTS, *pages)
    result = rt.full_sync()
    assert type(result) is SyncFullSyncResult
    assert [e.entity_id for e in result.pull.events] == ["e1", "e2", "e3"]
    assert (result.pull.remote_head, result.pull.has_more, rt.next_pull_cursor) == (3, False, None)
    assert result.push is not result.push and result.push.accepted == 1
    assert [r.query["from"] for r in seq.requests_to(EVENTS)] == ["1", "2", "3"]
    seq.script(EVENTS, *[Reply(body={"events": [remote_event(i, f"e{i}")], "headSequence": 6,
                                     "hasMore": i < 6, "nextSequence": i}) for i in (4, 5, 6)])
    rt.drain_buffer()
    record(rt, "again")
    text = rt.full_sync_json()
    document = json.loads(text)
    assert list(document) == ["pull", "push"]
    assert list(document["pull"]) == ["events", "has_more", "remote_head"]
    assert list(document["push"]) == ["accepted", "acknowledgements", "remote_head"]
    event = document["pull"]["events"][0]
    assert list(event) == sorted(event) and list(event)[0] == "entity_id"
    assert list(document["push"]["acknowledgements"][0]) == ["event_id", "receipt",
                                                             "remote_sequence"]
    assert " " not in text and document["pull"]["has_more"] is False


def test_full_sync_stalls_without_a_cursor_and_failed_push_pulls_nothing(rt, seq):
    seq.script(EVENTS, Reply(body={"events": [], "headSequence": 3, "hasMore": True}))
    with pytest.raises(RuntimeError, match="^Failed to (pull sync events|perform full sync): "
                                           "transport error: pull pagination stalled"):
        rt.full_sync()
    record(rt)
    seq.script(INGEST, Reply(500, "down"))
    before = len(seq.requests_to(EVENTS))
    with pytest.raises(RuntimeError, match="^Failed to perform full sync: transport error: "
                                           "sequencer request failed: 500 Internal Server Error "
                                           "down$"):
        rt.full_sync_json()
    assert len(seq.requests_to(EVENTS)) == before


def trust_config(seq, tmp_path, mode, key=None, require=True):
    trust = {"signer_trust": mode, "require_manifest": require}
    if key is not None:
        trust["trusted_signer_public_keys"] = [key]
    return config(seq, tmp_path, commitment_trust=trust)


def public_hex(key):
    from cryptography.hazmat.primitives import serialization

    return key.public_key().public_bytes(serialization.Encoding.Raw,
                                         serialization.PublicFormat.Raw).hex()


@pytest.mark.parametrize("mode, pinned, ok", [
    ("pinned_keys", True, True),
    ("pinned_keys", False, False),
    ("trust_on_first_use", False, True),
    ("allow_any_signer", False, True),
])
def test_signed_head_under_each_trust_mode(seq, tmp_path, mode, pinned, ok):
    key = Ed25519PrivateKey.generate()
    runtime = SyncRuntime(trust_config(seq, tmp_path, mode, public_hex(key) if pinned else None))
    seq.script(HEAD, Reply(body=signed_head(key, 5, ROOT, "c-5", previous="c-4")))
    if not ok:
        with pytest.raises(RuntimeError, match="^Failed to refresh remote head: trust error: "):
            runtime.refresh_remote_head()
        assert runtime.remote_head == 0
        return
    document = json.loads(runtime.refresh_remote_head_json())
    manifest = document.pop("commitment_manifest")
    assert document == {"remote_head": 5, "state_root": ROOT, "last_commitment_id": "c-5"}
    assert list(manifest) == ["commitment_id", "previous_commitment_id", "state_root",
                              "remote_head", "signer_id", "signature_scheme",
                              "signer_public_key", "signature", "issued_at"]
    head = runtime.refresh_remote_head()
    assert type(head) is SyncRemoteHead
    assert (head.remote_head, head.state_root, head.last_commitment_id) == (5, ROOT, "c-5")
    assert (runtime.remote_state_root, runtime.last_commitment_id) == (ROOT, "c-5")


def test_unsigned_head_refused_or_warned(seq, tmp_path, capfd):
    seq.script(HEAD, Reply(body={"headSequence": 5, "stateRoot": ROOT}))
    strict = SyncRuntime(trust_config(seq, tmp_path, "pinned_keys"))
    with pytest.raises(RuntimeError, match="^Failed to refresh remote head: trust error: remote "
                                           "head 5 included commitment metadata"):
        strict.refresh_remote_head()
    del strict
    lenient = SyncRuntime(trust_config(seq, tmp_path, "pinned_keys", require=False))
    head = lenient.refresh_remote_head()
    assert (head.remote_head, head.state_root, head.last_commitment_id) == (5, ROOT, None)
    err = capfd.readouterr().err
    assert err.startswith("WARN veltrane_sync: recording UNAUTHENTICATED remote head 5 ")
    seq.script(HEAD, Reply(body={"headSequence": 6}))
    assert lenient.refresh_remote_head_json() == '{"remote_head":6}'


def test_https_to_self_signed_server_is_refused(tmp_path):
    server = FakeSequencer(tls_context=self_signed_tls_context(tmp_path))
    try:
        runtime = SyncRuntime(config(server.url))
        with pytest.raises(RuntimeError, match="^Healthcheck failed: transport error: sequencer "
                                               "request failed: "):
            runtime.healthcheck()
        assert server.requests == []
    finally:
        server.close()


# ---- Lists ---------------------------------------------------------------------------------------

@pytest.fixture
def with_letters(rt, seq):
    """A runtime with two confirmations and two dead letters."""
    for i in range(4):
        record(rt, f"o{i}")
    batch = _push_and_batch(rt, seq, lambda b: {
        "eventsAccepted": 2, "eventsRejected": 2, "headSequence": 2, "receipts": [
            {"eventId": b[0]["event_id"], "sequenceNumber": 1},
            {"eventId": b[1]["event_id"], "sequenceNumber": 2, "receiptHash": "r"}],
        "rejections": [{"eventId": b[2]["event_id"], "code": "X", "retryable": False},
                       {"eventId": b[3]["event_id"], "reason": "why"}]})
    return rt, [e["event_id"] for e in batch]


def test_fresh_lists(rt):
    for name in ["confirmations", "dead_letters", "buffered_events", "drain_buffer",
                 "drain_confirmations", "drain_dead_letters"]:
        assert getattr(rt, name)() == []
        assert getattr(rt, name + "_json")() == "[]"
    snapshot = rt.snapshot()
    assert type(snapshot) is SyncSnapshot and snapshot.status.pending == 0
    assert list(json.loads(rt.snapshot_json())) == [
        "status", "verified_commitment_manifests", "command_attestations",
        "command_convergences", "kernel_receipts", "confirmations", "dead_letters",
        "buffered_events"]


def test_lookups_and_their_json_twins(with_letters):
    rt, ids = with_letters
    for form in [ids[0], ids[0].upper(), ids[0].replace("-", ""), "{%s}" % ids[0],
                 "urn:uuid:" + ids[0]]:
        assert rt.confirmation_for_event(form).event_id == ids[0]
    assert json.loads(rt.confirmation_for_event_json(ids[1]))["receipt"] == "r"
    assert rt.confirmation_for_event(ids[2]) is None
    assert rt.confirmation_for_event_json(ids[2]) == "null"
    assert rt.dead_letter_for_event(ids[2]).rejection.code == "X"
    assert json.loads(rt.dead_letter_for_event_json(ids[3]))["rejection"]["reason"] == "why"
    assert rt.dead_letter_for_event_json(ids[0]) == "null"
    assert [c.event_id for c in rt.confirmations()] == ids[:2]
    assert [json.loads(rt.confirmations_json())[i]["event_id"] for i in (0, 1)] == ids[:2]
    assert [d.event.id for d in rt.dead_letters()] == ids[2:]
    assert [d["event"]["id"] for d in json.loads(rt.dead_letters_json())] == ids[2:]
    snapshot = rt.snapshot()
    assert (snapshot.status.retained_confirmations, snapshot.status.dead_letters,
            snapshot.status.buffered_events) == (len(snapshot.confirmations),
                                                 len(snapshot.dead_letters),
                                                 len(snapshot.buffered_events))
    assert snapshot.confirmations is not snapshot.confirmations
    assert rt.drain_confirmations_json().count("event_id") == 2
    assert len(snapshot.confirmations) == 2 and rt.confirmations() == []
    assert rt.drain_confirmations() == []


@pytest.mark.parametrize("method", ["confirmation_for_event", "dead_letter_for_event",
                                    "discard_dead_letter", "requeue_dead_letter",
                                    "discard_dead_letter_json", "dead_letter_for_event_json"])
def test_uuid_errors_come_before_the_lock(rt, method):
    _test_hooks.poison_sync_runtime(rt)
    with pytest.raises(ValueError, match="^Invalid event_id UUID: "):
        getattr(rt, method)("not-a-uuid")
    with pytest.raises(TypeError):
        getattr(rt, method)(5)
    with pytest.raises(RuntimeError, match="^" + LOCK_ERROR + "$"):
        getattr(rt, method)(str(uuid.uuid4()))


def test_discard_and_drain_dead_letters(with_letters, tmp_path):
    rt, ids = with_letters
    unknown = str(uuid.uuid4())
    for method in (rt.discard_dead_letter, rt.discard_dead_letter_json):
        with pytest.raises(RuntimeError) as error:
            method(unknown.upper())
        assert str(error.value) == ("Failed to discard dead letter: not found: dead-letter "
                                    "event " + unknown)
    block_state_writes(tmp_path)
    with pytest.raises(RuntimeError, match="^Failed to discard dead letter: storage error: "):
        rt.discard_dead_letter(ids[2])
    with pytest.raises(RuntimeError, match="^Failed to drain dead letters: storage error: "):
        rt.drain_dead_letters_json()
    with pytest.raises(RuntimeError, match="^Failed to drain confirmations: storage error: "):
        rt.drain_confirmations()
    assert [d.event.id for d in rt.dead_letters()] == ids[2:] and rt.confirmation_count == 2
    unblock_state_writes(tmp_path)
    assert json.loads(rt.discard_dead_letter_json(ids[2]))["event"]["id"] == ids[2]
    assert [d["event"]["id"] for d in state_file(tmp_path)["dead_letters"]] == [ids[3]]
    assert [d.event.id for d in rt.drain_dead_letters()] == [ids[3]]
    assert state_file(tmp_path).get("dead_letters", []) == []


def test_push_with_an_unwritable_state_file(rt, seq, tmp_path):
    record(rt)
    block_state_writes(tmp_path)
    with pytest.raises(RuntimeError, match="^Failed to push sync events: storage error: write "
                                           "sync-state snapshot failed: "):
        rt.push()
    # Undone: the event waits in memory and in the outbox file, to be sent again.
    assert (rt.pending_count, rt.confirmation_count) == (1, 0)
    assert rt.status().last_acknowledged_remote_sequence is None
    assert len(json.loads((tmp_path / "outbox.json").read_text())["events"]) == 1
    record(rt, "o2")
    unblock_state_writes(tmp_path)
    assert rt.push().accepted == 2
    assert [c["remote_sequence"] for c in state_file(tmp_path)["confirmations"]] == [2, 3]
    assert len(rt.drain_confirmations()) == 2
    assert state_file(tmp_path).get("confirmations", []) == []


def test_requeue_numbering_and_rollback(with_letters, tmp_path):
    rt, ids = with_letters
    assert rt.local_head == 4 and rt.pending_count == 0
    block_state_writes(tmp_path)
    with pytest.raises(RuntimeError, match="^Failed to requeue dead letter: storage error: "):
        rt.requeue_dead_letter(ids[2])
    assert [d.event.id for d in rt.dead_letters()] == ids[2:]
    assert rt.pending_count == 0 and rt.local_head == 5
    assert json.loads((tmp_path / "outbox.json").read_text())["events"] == []
    unblock_state_writes(tmp_path)
    assert rt.requeue_dead_letter(ids[2]) == 6
    assert [d.event.id for d in rt.dead_letters()] == [ids[3]]
    assert (rt.pending_count, rt.status().pending) == (1, 1)
    with pytest.raises(RuntimeError) as error:
        rt.requeue_dead_letter(ids[2])
    assert str(error.value) == "Failed to requeue dead letter: not found: dead-letter event " + ids[2]


def test_requeue_refusals(seq, tmp_path):
    runtime = SyncRuntime(config(seq, tmp_path, outbox_capacity=2))
    record(runtime, "a")
    record(runtime, "b")
    batch = _push_and_batch(runtime, seq, lambda b: {
        "eventsAccepted": 0, "eventsRejected": 1,
        "rejections": [{"eventId": b[0]["event_id"], "retryable": False}]})
    dead = batch[0]["event_id"]
    record(runtime, "c")
    with pytest.raises(RuntimeError, match="^Failed to requeue dead letter: outbox full: "
                                           "capacity 2, current 2$"):
        runtime.requeue_dead_letter(dead)
    assert runtime.dead_letter_count == 1


def test_snapshot_json_layouts_and_pretty_type(rt):
    record(rt)
    compact = rt.snapshot_json()
    assert compact == rt.snapshot_json(False) == rt.snapshot_json(pretty=False)
    pretty = rt.snapshot_json(True)
    assert pretty.startswith('{\n  "status": {\n    "initialized": true,')
    assert json.loads(pretty) == json.loads(compact) and "\n" not in compact
    for bad in (1, None, 0):
        with pytest.raises(TypeError):
            rt.snapshot_json(bad)


# ---- Locks ---------------------------------------------------------------------------------------

def test_other_threads_run_during_a_push_and_a_waiting_status(rt, seq):
    record(rt)
    answer = threading.Event()
    seq.script(INGEST, Reply(body={"eventsAccepted": 1, "sequenceStart": 1,
                                   "headSequence": 1}, hold=answer))
    pusher = threading.Thread(target=rt.push)
    pusher.start()
    # The fake's thread got to record the request while the push waits for its answer.
    seq.wait_for_request(INGEST)

    calling, statuses = threading.Event(), []

    def take_status():
        def watch(frame, event, function):
            if event == "c_call" and getattr(function, "__name__", None) == "status":
                calling.set()
        sys.setprofile(watch)
        try:
            statuses.append(rt.status())  # waits for the push: the runtime is held
        finally:
            sys.setprofile(None)

    status_taker = threading.Thread(target=take_status)
    status_taker.start()
    assert calling.wait(60)
    # A status that waited holding the interpreter lock would keep this thread (and the fake's)
    # from ever releasing the answer; the push would then fail on the fake's guard.
    assert not statuses
    answer.set()
    pusher.join(60)
    status_taker.join(60)
    assert not pusher.is_alive() and not status_taker.is_alive()
    # The status was taken after the push had applied its answer.
    [status] = statuses
    assert status.pending == 0 and status.retained_confirmations == 1


def test_poisoned_lock(rt, seq):
    record(rt)
    _test_hooks.poison_sync_runtime(rt)
    for call in (rt.push, rt.status, rt.snapshot, lambda: record(rt), lambda: rt.pending_count,
                 rt.healthcheck, lambda: rt.snapshot_json(True)):
        with pytest.raises(RuntimeError) as error:
            call()
        assert str(error.value) == LOCK_ERROR
    assert seq.requests == []


# The label each call's failures carry; a method or property missing here fails the test below.
LABELS = {
    "record": "Failed to record sync event",
    "record_event_json": "Failed to record sync event",
    "status": "Failed to read sync status",
    "status_json": "Failed to read sync status",
    "initialized": "Failed to read initialization state",
    "caught_up": "Failed to read catch-up state",
    "local_head": "Failed to read local head",
    "remote_head": "Failed to read remote head",
    "remote_cursor": "Failed to read remote cursor",
    "next_pull_cursor": "Failed to read next pull cursor",
    "remote_state_root": "Failed to read remote state root",
    "last_commitment_id": "Failed to read last commitment id",
    "last_acknowledged_remote_sequence": "Failed to read last acknowledged remote sequence",
    "lag": "Failed to read sync lag",
    "pending_count": "Failed to count pending events",
    "confirmation_count": "Failed to count confirmations",
    "dead_letter_count": "Failed to count dead letters",
    "buffered_count": "Failed to count buffered events",
    "push": "Failed to push sync events",
    "push_json": "Failed to push sync events",
    "pull": "Failed to pull sync events",
    "pull_json": "Failed to pull sync events",
    "full_sync": "Failed to perform full sync",
    "full_sync_json": "Failed to perform full sync",
    "refresh_remote_head": "Failed to refresh remote head",
    "refresh_remote_head_json": "Failed to refresh remote head",
    "healthcheck": "Healthcheck failed",
    "confirmations": "Failed to list confirmations",
    "confirmations_json": "Failed to list confirmations",
    "confirmation_for_event": "Failed to look up confirmation",
    "confirmation_for_event_json": "Failed to look up confirmation",
    "drain_confirmations": "Failed to drain confirmations",
    "drain_confirmations_json": "Failed to drain confirmations",
    "dead_letters": "Failed to list dead letters",
    "dead_letters_json": "Failed to list dead letters",
    "dead_letter_for_event": "Failed to look up dead letter",
    "dead_letter_for_event_json": "Failed to look up dead letter",
    "discard_dead_letter": "Failed to discard dead letter",
    "discard_dead_letter_json": "Failed to discard dead letter",
    "drain_dead_letters": "Failed to drain dead letters",
    "drain_dead_letters_json": "Failed to drain dead letters",
    "requeue_dead_letter": "Failed to requeue dead letter",
    "buffered_events": "Failed to list buffered events",
    "buffered_events_json": "Failed to list buffered events",
    "drain_buffer": "Failed to drain buffered events",
    "drain_buffer_json": "Failed to drain buffered events",
    "snapshot": "Failed to take sync snapshot",
    "snapshot_json": "Failed to take sync snapshot",
}

# A host whose SIGUSR1 handler, run while a healthcheck waits for its answer, calls every method
# and reads every property of that runtime; it prints what each raised once the handler is done.
REENTERING_HANDLER = textwrap.dedent("""
    import json, signal, sys, uuid
    from veltrane_embedded import SyncRuntime
    event = json.dumps({"id": str(uuid.uuid4()), "sequence": 1, "event_type": "created",
                        "entity_type": "order", "entity_id": "o1", "payload": {}, "hash": "h",
                        "signature": "sig", "timestamp": "2026-01-02T03:04:05Z"})
    arguments = {"record": ("created", "order", "o1", "{}", None, None, None, None, "sig"),
                 "record_event_json": (event,)}
    for name in ("confirmation_for_event", "dead_letter_for_event", "discard_dead_letter",
                 "requeue_dead_letter"):
        arguments[name] = arguments[name + "_json"] = (str(uuid.uuid4()),)
    seen = {}

    def handle(number, frame):
        for name, member in vars(SyncRuntime).items():
            if name.startswith("_") or name in ("from_file", "from_env"):
                continue
            try:
                if callable(member):
                    getattr(rt, name)(*arguments.get(name, ()))
                else:
                    getattr(rt, name)  # a property
                seen[name] = "returned"
            except RuntimeError as e:
                seen[name] = str(e)
        print(json.dumps(seen), flush=True)

    signal.signal(signal.SIGUSR1, handle)
    rt = SyncRuntime(sys.argv[1])
    rt.healthcheck()
    print(json.dumps(rt.pending_count))
""")


def test_a_handler_calling_the_runtime_its_exchange_waits_in_is_refused_with_each_call_s_label(
        seq, tmp_path):
    answer = threading.Event()
    seq.script(HEALTH, Reply(hold=answer))
    child = subprocess.Popen([sys.executable, "-c", REENTERING_HANDLER, config(seq, tmp_path)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        seq.wait_for_request(HEALTH)
        child.send_signal(signal.SIGUSR1)
        handled = child.stdout.readline()
        answer.set()
        rest, err = child.communicate(timeout=60)
    finally:
        answer.set()
        child.kill()
        child.wait()
    assert child.returncode == 0, err
    busy = ": the sync runtime is busy with the call this signal handler interrupted"
    assert json.loads(handled) == {name: label + busy for name, label in LABELS.items()}
    # The healthcheck went on once the handler was done, its request sent once; nothing the
    # handler asked for was done.
    assert json.loads(rest) == 0
    assert [r.path for r in seq.requests] == [HEALTH]


# ---- Processes -----------------------------------------------------------------------------------

CHILD = textwrap.dedent("""
    import json, sys
    from veltrane_embedded import SyncRuntime
    rt = SyncRuntime(sys.argv[1])
    n = 0
    while True:
        seq = rt.record("created", "order", "o", "{}", signature="s")
        print(seq, flush=True)
        n += 1
        if n % 5 == 0:
            rt.drain_confirmations()
""")


def test_kill_9_keeps_every_reported_event(seq, tmp_path):
    document = config(seq, tmp_path, outbox_capacity=10 ** 6)
    rng = random.Random(7)
    reported = []
    for _ in range(12):
        child = subprocess.Popen([sys.executable, "-c", CHILD, document], stdout=subprocess.PIPE,
                                 text=True)
        deadline = time.monotonic() + rng.uniform(0.3, 0.8)
        lines = []
        while time.monotonic() < deadline:
            line = child.stdout.readline()
            if not line:
                break
            lines.append(int(line))
        child.send_signal(signal.SIGKILL)
        # Through the same reader: communicate() with a time-out reads the pipe itself and would
        # miss the lines readline() has already buffered.
        rest = child.stdout.read()
        child.wait(timeout=10)
        child.stdout.close()
        lines += [int(x) for x in rest.split()]
        reported += lines
        runtime = SyncRuntime(document)
        stored = [e["sequence"] for e in json.loads((tmp_path / "outbox.json").read_text())["events"]]
        assert stored[:len(reported)] == reported
        assert len(stored) - len(reported) <= 1
        assert stored == sorted(set(stored))
        reported = stored
        assert record(runtime) == (stored[-1] + 1 if stored else 1)
        reported.append(reported[-1] + 1 if reported else 1)
        del runtime
    assert len(reported) > 12


OPENER = textwrap.dedent("""
    import sys, time
    from veltrane_embedded import SyncRuntime
    done, refused = [], 0
    end = time.monotonic() + 1.5
    while time.monotonic() < end:
        try:
            rt = SyncRuntime(sys.argv[1])
        except RuntimeError as e:
            assert "is in use by another sync runtime" in str(e), e
            refused += 1
            continue
        for _ in range(3):
            done.append(rt.record("created", "order", "o", "{}", signature="s"))
        del rt
    print(" ".join(map(str, done)), refused, flush=True)
""")


def test_processes_share_one_outbox_in_turn(seq, tmp_path):
    document = config(seq, tmp_path, outbox_capacity=10 ** 6)
    children = [subprocess.Popen([sys.executable, "-c", OPENER, document], stdout=subprocess.PIPE,
                                 text=True) for _ in range(3)]
    reported = []
    for child in children:
        out, _ = child.communicate(timeout=30)
        assert child.returncode == 0
        *numbers, _refused = out.split()
        reported += [int(n) for n in numbers]
    stored = [e["sequence"] for e in json.loads((tmp_path / "outbox.json").read_text())["events"]]
    assert sorted(reported) == stored == list(range(1, len(stored) + 1))
    assert stored


PUSHER = textwrap.dedent("""
    import os, signal, sys
    from veltrane_embedded import SyncRuntime
    rt = SyncRuntime(sys.argv[1])
    for i in range(3):
        rt.record("created", "order", f"o{i}", "{}", signature="s")
    os.environ["VELTRANE_KILL_WHEN"] = sys.argv[3]
    os.environ["VELTRANE_KILL_AT_RENAME"] = sys.argv[2]
    try:
        rt.push()
    except RuntimeError as e:
        print(e, flush=True)
    os.kill(os.getpid(), signal.SIGKILL)
""")


@pytest.mark.parametrize("kill_at, when, blocked, kept", [
    # After the first write of the acknowledging push: the confirmations are on disk and the
    # events, still in the outbox file, leave it at the restart.
    ("outbox.state.json", "after", False, 0),
    ("outbox.json", "before", False, 0),
    # After both writes.
    ("outbox.json", "after", False, 0),
    # After the answer, before any write: the events wait to be sent again.
    ("outbox.state.json", "before", False, 3),
    # The state write fails (a directory where its temporary file goes), then the process dies.
    (None, "after", True, 3),
])
def test_kill_9_during_an_acknowledged_push_forgets_no_event(seq, tmp_path, kill_at, when,
                                                             blocked, kept):
    preload = kill_preload()
    document = config(seq, tmp_path)
    earlier = SyncRuntime(document)
    record(earlier, "o-earlier")
    record(earlier, "o-earlier-2")
    earlier.push()
    del earlier
    if blocked:
        block_state_writes(tmp_path)
    target = str(tmp_path / kill_at) if kill_at else "-"
    child = subprocess.run([sys.executable, "-c", PUSHER, document, target, when],
                           env={**os.environ, "LD_PRELOAD": preload}, capture_output=True,
                           text=True, timeout=60)
    assert child.returncode == -signal.SIGKILL, child.stderr
    assert child.stdout.startswith("Failed to push sync events: storage error: write "
                                   "sync-state snapshot failed: ") == blocked
    if blocked:
        unblock_state_writes(tmp_path)
    acknowledged = [e["event_id"] for e in seq.events[2:]]
    assert len(acknowledged) == 3

    runtime = SyncRuntime(document)
    in_file = [e["id"] for e in json.loads((tmp_path / "outbox.json").read_text())["events"]]
    confirmed = [i for i in acknowledged if runtime.confirmation_for_event(i) is not None]
    assert all(i in in_file or i in confirmed for i in acknowledged)
    waiting = [i for i in in_file if i not in confirmed]
    assert runtime.pending_count == len(waiting) == kept
    status = runtime.status()
    assert status.last_acknowledged_remote_sequence == (5 if kept == 0 else 2)
    assert status.remote_head == (5 if kept == 0 else 2)
    # Only what has no confirmation is sent again.
    runtime.push()
    resent = [e["event_id"] for r in seq.requests_to(INGEST)[2:] for e in r.json()["events"]]
    assert resent == waiting
    assert runtime.pending_count == 0
    assert runtime.status().last_acknowledged_remote_sequence == 5 + kept


ARMED_PUSHER = textwrap.dedent("""
    import os, sys
    from veltrane_embedded import SyncRuntime
    rt = SyncRuntime(sys.argv[1])
    os.environ["VELTRANE_KILL_AT_RENAME"] = sys.argv[2]
    rt.push()
""")


def test_kill_9_after_a_rejection_is_recorded_sends_the_event_no_more(seq, tmp_path):
    preload = kill_preload()
    document = config(seq, tmp_path)
    earlier = SyncRuntime(document)
    record(earlier)
    del earlier
    event_id = json.loads((tmp_path / "outbox.json").read_text())["events"][0]["id"]
    seq.script(INGEST, Reply(body={"eventsAccepted": 0, "eventsRejected": 1, "rejections": [
        {"eventId": event_id, "code": "E1", "retryable": False}]}))
    # Killed as the dead letter reaches the state file, before the outbox file loses the event.
    child = subprocess.run([sys.executable, "-c", ARMED_PUSHER, document,
                            str(tmp_path / "outbox.state.json")],
                           env={**os.environ, "LD_PRELOAD": preload}, capture_output=True,
                           text=True, timeout=60)
    assert child.returncode == -signal.SIGKILL, child.stderr
    assert len(json.loads((tmp_path / "outbox.json").read_text())["events"]) == 1

    runtime = SyncRuntime(document)
    assert (runtime.pending_count, runtime.dead_letter_count) == (0, 1)
    assert runtime.push().accepted == 0
    assert len(seq.requests_to(INGEST)) == 1
    assert runtime.dead_letter_count == 1


def outbox_ids(tmp_path):
    return [e["id"] for e in json.loads((tmp_path / "outbox.json").read_text())["events"]]


def recorded_ids(document, tmp_path, count=3):
    runtime = SyncRuntime(document)
    for i in range(count):
        record(runtime, f"o{i}")
    del runtime
    return outbox_ids(tmp_path)


def each_sent_once_after_a_restart(seq, document, ids):
    runtime = SyncRuntime(document)
    assert runtime.pending_count == 0
    runtime.push()
    sent = [e["event_id"] for r in seq.requests_to(INGEST) for e in r.json()["events"]]
    assert sorted(sent) == sorted(set(sent)) and set(ids) <= set(sent)


@pytest.mark.parametrize("rejected, capacities, then", [
    (False, (100, 100), lambda runtime, ids: runtime.drain_confirmations()),
    (True, (100, 100), lambda runtime, ids: runtime.drain_dead_letters()),
    (True, (100, 100), lambda runtime, ids: [runtime.discard_dead_letter(i) for i in ids]),
    # The retained confirmations trimmed by the push itself, or at the restart to a lowered
    # capacity; the pull's state write then keeps only what is left.
    (False, (1, 1), lambda runtime, ids: runtime.pull()),
    (False, (3, 1), lambda runtime, ids: runtime.pull()),
])
def test_kill_9_after_the_answers_are_recorded_then_taken_sends_no_event_twice(
        seq, tmp_path, rejected, capacities, then):
    preload = kill_preload()
    document = config(seq, tmp_path, confirmation_capacity=capacities[0])
    ids = recorded_ids(document, tmp_path)
    if rejected:
        seq.script(INGEST, Reply(body={"eventsAccepted": 0, "eventsRejected": 3, "rejections": [
            {"eventId": i, "retryable": False} for i in ids]}))
    # Killed as the answers reach the state file, before the outbox file loses the events.
    child = subprocess.run([sys.executable, "-c", ARMED_PUSHER, document,
                            str(tmp_path / "outbox.state.json")],
                           env={**os.environ, "LD_PRELOAD": preload}, capture_output=True,
                           text=True, timeout=60)
    assert child.returncode == -signal.SIGKILL, child.stderr
    assert outbox_ids(tmp_path) == ids

    document = config(seq, tmp_path, confirmation_capacity=capacities[1])
    runtime = SyncRuntime(document)
    assert runtime.pending_count == 0
    then(runtime, ids)
    del runtime
    each_sent_once_after_a_restart(seq, document, ids)


FAILED_OUTBOX_WRITE = textwrap.dedent("""
    import os, signal, sys
    from veltrane_embedded import SyncRuntime
    rt = SyncRuntime(sys.argv[1])
    for step in ["push", *sys.argv[3:]]:
        if step == "unblock":
            os.rmdir(sys.argv[2])
            continue
        try:
            getattr(rt, step)()
        except RuntimeError as e:
            print(e, flush=True)
    print(rt.pending_count, rt.confirmation_count, flush=True)
    os.kill(os.getpid(), signal.SIGKILL)
""")
OUTBOX_WRITE_FAILED = "storage error: write outbox snapshot failed: Is a directory (os error 21)"


@pytest.mark.parametrize("capacity, steps, printed", [
    (100, ["unblock", "drain_confirmations"], ["0 0"]),
    # Still blocked, the take is refused and keeps the confirmations.
    (100, ["drain_confirmations"], ["Failed to drain confirmations: " + OUTBOX_WRITE_FAILED,
                                    "0 3"]),
    # The confirmations trimmed to capacity by the push; a take of the other list writes the state.
    (1, ["unblock", "drain_dead_letters"], ["0 1"]),
])
def test_failed_outbox_write_then_a_take_then_kill_9_sends_no_event_twice(seq, tmp_path, capacity,
                                                                        steps, printed):
    document = config(seq, tmp_path, confirmation_capacity=capacity)
    ids = recorded_ids(document, tmp_path)
    blocker = tmp_path / "outbox.tmp"
    blocker.mkdir()
    child = subprocess.run([sys.executable, "-c", FAILED_OUTBOX_WRITE, document, str(blocker),
                            *steps], capture_output=True, text=True, timeout=60)
    assert child.returncode == -signal.SIGKILL, child.stderr
    assert child.stdout.splitlines() == ["Failed to push sync events: " + OUTBOX_WRITE_FAILED,
                                         *printed]
    assert len(seq.events) == 3
    each_sent_once_after_a_restart(seq, document, ids)
