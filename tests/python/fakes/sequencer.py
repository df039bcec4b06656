"""A loopback sequencer for the sync tests.

It listens on 127.0.0.1 only, records every request it gets and answers each endpoint from a
script of replies (the last reply of a script repeats); without a script it acts as a small
honest sequencer: it numbers ingested events, reports its head and serves pulled pages.
"""

import datetime
import hashlib
import http.server
import json
import ssl
import struct
import threading
import urllib.parse
from dataclasses import dataclass, field

INGEST = "/api/v1/qob/events/ingest"
HEAD = "/api/v1/head"
EVENTS = "/api/v1/events"
HEALTH = "/health"


@dataclass
class Reply:
    status: int = 200
    body: object = b""  # bytes, str, or anything json.dumps takes
    headers: dict = field(default_factory=dict)
    # A threading.Event the answer waits for: the test decides when the answer goes out. One
    # that is never set fails the request after a minute instead of hanging the run.
    hold: object = None
    # Announce this many more bytes than are sent, then close: a body cut short.
    missing_bytes: int = 0

    def payload(self):
        if isinstance(self.body, bytes):
            return self.body
        if isinstance(self.body, str):
            return self.body.encode()
        return json.dumps(self.body).encode()


@dataclass
class Request:
    method: str
    path: str
    query: dict
    headers: dict
    body: bytes

    def json(self):
        return json.loads(self.body)


class FakeSequencer:
    def __init__(self, tls_context=None):
        self.requests = []
        self.scripts = {}
        self.events = []  # what an honest sequencer has numbered
        self._lock = threading.Lock()
        self._arrived = threading.Condition(self._lock)
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                owner._serve(self)

            def do_POST(self):
                owner._serve(self)

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        if tls_context is not None:
            self._server.socket = tls_context.wrap_socket(self._server.socket, server_side=True)
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()
        scheme = "https" if tls_context is not None else "http"
        self.url = f"{scheme}://127.0.0.1:{self._server.server_address[1]}"

    def close(self):
        self._server.shutdown()
        self._server.server_close()

    def script(self, path, *replies):
        with self._lock:
            self.scripts[path] = list(replies)

    def requests_to(self, path):
        with self._lock:
            return [r for r in self.requests if r.path == path]

    def wait_for_request(self, path, timeout=60):
        """Waits until a request to `path` has arrived; the time-out only guards against a hang."""
        with self._arrived:
            assert self._arrived.wait_for(lambda: any(r.path == path for r in self.requests),
                                          timeout), f"no request to {path}"

    def _next_reply(self, path):
        with self._lock:
            replies = self.scripts.get(path)
            if not replies:
                return None
            return replies.pop(0) if len(replies) > 1 else replies[0]

    def _serve(self, handler):
        parsed = urllib.parse.urlsplit(handler.path)
        length = int(handler.headers.get("content-length") or 0)
        body = handler.rfile.read(length) if length else b""
        request = Request(handler.command, parsed.path,
                          dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True)),
                          {k.lower(): v for k, v in handler.headers.items()}, body)
        with self._lock:
            self.requests.append(request)
            self._arrived.notify_all()
        reply = self._next_reply(parsed.path) or self._honest(request)
        if reply.hold is not None and not reply.hold.wait(60):
            reply = Reply(503, "held answer never released")
        payload = reply.payload()
        handler.send_response(reply.status)
        for name, value in reply.headers.items():
            handler.send_header(name, value)
        handler.send_header("content-length", str(len(payload) + reply.missing_bytes))
        if reply.missing_bytes:
            handler.send_header("connection", "close")
        handler.end_headers()
        handler.wfile.write(payload)
        handler.wfile.flush()
        if reply.missing_bytes:
            handler.close_connection = True

    def _honest(self, request):
        if request.path.endswith(HEALTH):
            return Reply(200)
        if request.path == INGEST:
            batch = request.json()["events"]
            with self._lock:
                start = len(self.events) + 1
                self.events.extend(batch)
                head = len(self.events)
            receipts = [{"eventId": e["event_id"], "sequenceNumber": start + i,
                         "receiptHash": f"r{start + i}"} for i, e in enumerate(batch)]
            return Reply(body={"batchId": "b", "eventsAccepted": len(batch),
                               "eventsRejected": 0, "sequenceStart": start,
                               "sequenceEnd": head, "headSequence": head,
                               "receipts": receipts})
        if request.path == HEAD:
            with self._lock:
                return Reply(body={"headSequence": len(self.events)})
        if request.path == EVENTS:
            first = int(request.query.get("from", "1"))  # the first sequence wanted
            limit = int(request.query.get("limit", "100"))
            with self._lock:
                numbered = list(enumerate(self.events, 1))[first - 1:first - 1 + limit]
                head = len(self.events)
            page = [envelope(seq, e) for seq, e in numbered]
            last = numbered[-1][0] if numbered else first - 1
            return Reply(body={"events": page, "headSequence": head,
                               "hasMore": last < head, "nextSequence": last})
        return Reply(404, "no such endpoint")


def envelope(sequence, event):
    """The pulled form of an ingested event (or of a dict shaped like one)."""
    inner = {k: v for k, v in event.items() if k != "sequence_number"}
    inner["sequence_number"] = sequence
    inner.setdefault("created_at", "2026-01-02T03:04:05Z")
    return {"envelope": inner}


def remote_event(sequence, entity_id, event_type="updated", entity_type="order", payload=None,
                 event_id=None):
    """A canonical event as the sequencer serves it."""
    import uuid

    return envelope(sequence, {
        "event_id": event_id or str(uuid.uuid4()),
        "entity_type": entity_type,
        "entity_id": entity_id,
        "event_type": event_type,
        "payload": payload if payload is not None else {"n": sequence},
        "created_at": "2026-01-02T03:04:05Z",
    })


def _u64(value):
    return struct.pack(">Q", value)


def _text(value):
    data = value.encode()
    return _u64(len(data)) + data


def manifest_digest(commitment_id, previous, state_root_hex, remote_head, signer_id, issued_at):
    h = hashlib.sha256(b"VELTRANE_COMMITMENT_MANIFEST_V1")
    h.update(_text(commitment_id))
    h.update(b"\x01" + _text(previous) if previous is not None else b"\x00")
    h.update(bytes.fromhex(state_root_hex))
    h.update(_u64(remote_head))
    h.update(_text(signer_id))
    h.update(_text("ed25519"))
    h.update(_text(issued_at))
    return h.digest()


def signed_head(private_key, remote_head, state_root_hex, commitment_id, signer_id="seq-1",
                issued_at="2026-01-02T03:04:05+00:00", previous=None):
    """A head answer whose latest commitment is signed with `private_key` (Ed25519)."""
    from cryptography.hazmat.primitives import serialization

    digest = manifest_digest(commitment_id, previous, state_root_hex, remote_head, signer_id,
                             issued_at)
    public = private_key.public_key().public_bytes(serialization.Encoding.Raw,
                                                   serialization.PublicFormat.Raw)
    commitment = {"batchId": commitment_id, "stateRoot": state_root_hex,
                  "remoteHead": remote_head, "signerId": signer_id,
                  "signatureScheme": "ed25519", "signerPublicKey": public.hex(),
                  "signature": private_key.sign(digest).hex(), "issuedAt": issued_at}
    if previous is not None:
        commitment["previousBatchId"] = previous
    return {"headSequence": remote_head, "stateRoot": state_root_hex,
            "latestCommitment": commitment}


def self_signed_tls_context(tmp_path):
    """A server context with a fresh self-signed certificate for 127.0.0.1."""
    import ipaddress

    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=1))
            .add_extension(x509.SubjectAlternativeName(
                [x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), critical=False)
            .sign(key, hashes.SHA256()))
    cert_path, key_path = tmp_path / "cert.pem", tmp_path / "key.pem"
    cert_path.write_bytes(cert.public_bytes(serialization.Encoding.PEM))
    key_path.write_bytes(key.private_bytes(serialization.Encoding.PEM,
                                           serialization.PrivateFormat.PKCS8,
                                           serialization.NoEncryption()))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_path, key_path)
    return context
