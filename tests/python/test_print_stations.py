"""PrintStations: pairing with a one-time token, revocation, and per-station job queues."""

import hashlib
import json
import re
import sqlite3
import uuid

import pytest

from veltrane_embedded import Commerce, PairStationResult, PrintJob, PrintStation

from together import run_together

TOKEN = re.compile(r"^[0-9a-f]{64}$")


@pytest.fixture
def stations():
    return Commerce(":memory:").print_stations


def raised(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return info.value


def test_pairing_tokens_are_shown_once_and_stored_as_digests(tmp_path):
    path = str(tmp_path / "store.db")
    stations = Commerce(path).print_stations
    first = stations.pair("Dock", ["zebra-1", "laser"])
    second = stations.pair("Dock")
    assert type(first) is PairStationResult
    assert TOKEN.match(first.token) and TOKEN.match(second.token) and first.token != second.token
    assert PairStationResult.token.__doc__ == "One-time pairing token; shown only at pairing time."
    station = first.station
    assert type(station) is PrintStation and station is not first.station
    assert (station.name, station.printers, station.revoked, station.last_seen_at) == (
        "Dock", ["zebra-1", "laser"], False, None)
    assert second.station.printers == []
    with sqlite3.connect(path) as db:
        digests = dict(db.execute("SELECT id, token_hash FROM print_stations"))
    db.close()
    for result in (first, second):
        assert digests[result.station.id] == hashlib.sha256(result.token.encode()).hexdigest()
    shown = [repr(first), str(first), repr(station), str(station)]
    shown += [repr(s) for s in stations.list_stations()]
    shown += [repr(stations.revoke_station(station.id)), repr(stations.get_station(station.id))]
    assert repr(first).startswith("<builtins.PairStationResult object at 0x")
    assert repr(station).startswith("<builtins.PrintStation object at 0x")
    for token in (first.token, second.token):
        assert not any(token in text for text in shown)
        listed = [getattr(s, name) for s in stations.list_stations() for name in dir(s)
                  if not name.startswith("_")]
        assert not any(token in str(value) or digests[first.station.id] in str(value)
                       for value in listed)


def test_station_reads_and_revocation(stations):
    a = stations.pair("A").station
    b = stations.pair("B").station
    assert [s.id for s in stations.list_stations()] == [b.id, a.id]
    assert stations.get_station(a.id.upper()).name == "A"
    assert stations.get_station(str(uuid.uuid4())) is None
    error = raised(ValueError, lambda: stations.get_station("x"))
    assert str(error).startswith("Invalid print_station UUID: ")
    revoked = stations.revoke_station(a.id)
    assert revoked.revoked is True and revoked.updated_at >= a.updated_at
    assert stations.revoke_station(a.id).revoked is True
    assert [s.revoked for s in stations.list_stations()] == [False, True]
    assert str(raised(RuntimeError, lambda: stations.revoke_station(str(uuid.uuid4())))) == \
        "Failed to revoke print station: Record not found"


def test_jobs_come_oldest_first_then_none(stations):
    station = stations.pair("Dock", ["z"]).station
    first = stations.enqueue_job(station.id, "^XA^XZ", printer_name="other")
    second = stations.enqueue_job(station.id, "", payload_kind="PDF")
    assert type(first) is PrintJob
    assert (first.payload_kind, first.status, first.picked_up_at, first.printer_name) == (
        "zpl", "queued", None, "other")
    assert (second.payload_kind, second.payload) == ("pdf", "")
    got = stations.next_job(station.id)
    assert (got.id, got.status) == (first.id, "picked_up") and got.picked_up_at is not None
    assert stations.get_station(station.id).last_seen_at is not None
    assert stations.next_job(station.id).id == second.id
    assert stations.next_job(station.id) is None
    assert [j.id for j in stations.list_jobs(station.id)] == [second.id, first.id]
    assert [j.id for j in stations.list_jobs(station.id, status="PICKED_UP", limit=1)] == [
        second.id]
    assert stations.list_jobs(str(uuid.uuid4())) == []
    assert stations.next_job(str(uuid.uuid4())) is None


@pytest.mark.parametrize("call, text", [
    (lambda s, id: s.enqueue_job(id, "x", payload_kind="ZPL2"),
     "Invalid print payload kind: ZPL2"),
    (lambda s, id: s.enqueue_job(id, "x", payload_kind=" zpl"),
     "Invalid print payload kind:  zpl"),
    (lambda s, id: s.enqueue_job("x", "x", payload_kind="ZPL2"), None),
    (lambda s, id: s.list_jobs(id, status="done"), "Invalid print job status: done"),
    (lambda s, id: s.complete_job("j", True), None),
])
def test_refusals(stations, call, text):
    station = stations.pair("Dock").station
    error = raised(ValueError, lambda: call(stations, station.id))
    if text is None:
        assert re.match(r"Invalid print_(station|job) UUID: ", str(error))
    else:
        assert str(error) == text
    assert stations.list_jobs(station.id) == []


def test_revoked_station_keeps_its_queue(stations):
    station = stations.pair("Dock").station
    queued = stations.enqueue_job(station.id, "a")
    stations.revoke_station(station.id)
    assert str(raised(RuntimeError, lambda: stations.enqueue_job(station.id, "b"))) == \
        "Failed to enqueue print job: Conflict: station is revoked"
    assert str(raised(RuntimeError, lambda: stations.enqueue_job(str(uuid.uuid4()), "b"))) == \
        "Failed to enqueue print job: Record not found"
    assert stations.next_job(station.id).id == queued.id


def test_complete_job_in_any_status(stations):
    station = stations.pair("Dock").station
    job = stations.enqueue_job(station.id, "a")
    assert stations.complete_job(job.id, success=False).status == "failed"
    assert stations.complete_job(job.id.upper(), True).status == "printed"
    assert [j.id for j in stations.list_jobs(station.id, status="printed")] == [job.id]
    assert str(raised(RuntimeError, lambda: stations.complete_job(str(uuid.uuid4()), True))) == \
        "Failed to complete print job: Record not found"


POLLER = r"""
import json, sys
from veltrane_embedded import Commerce
path, station = sys.argv[1:3]
api = Commerce(path).print_stations
print("ready", flush=True)
sys.stdin.readline()
claimed = []
while True:
    job = api.next_job(station)
    if job is None:
        break
    claimed.append(job.id)
print(json.dumps(claimed))
"""


def test_two_processes_claim_each_job_once(tmp_path):
    path = str(tmp_path / "store.db")
    stations = Commerce(path).print_stations
    station = stations.pair("Dock").station
    queued = {stations.enqueue_job(station.id, f"job {i}").id for i in range(60)}
    claimed = [job for out in run_together([(POLLER, [path, station.id])] * 2)
               for job in json.loads(out)]
    assert sorted(claimed) == sorted(queued)
    assert stations.list_jobs(station.id, status="queued") == []
