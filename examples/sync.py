"""Sync on an embedded store: record local events and push them to a sequencer.

A small honest sequencer runs in this process on 127.0.0.1 (it numbers what it is sent and
serves it back), standing in for the remote one. The runtime records three order events into
its outbox file, pushes them (each comes back acknowledged with its sequence number), then
pulls the canonical stream, which another agent has added to meanwhile.
"""
import http.server
import json
import os
import sys
import tempfile
import threading
import urllib.parse

from veltrane_embedded import SyncRuntime


class Sequencer(http.server.BaseHTTPRequestHandler):
    """Ingest, head and event pages: the three endpoints a runtime speaks to."""

    protocol_version = "HTTP/1.1"
    events = []  # every event the sequencer has numbered, in sequence order

    def log_message(self, *args):
        pass

    def reply(self, body):
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header("content-type", "application/json")
        self.send_header("content-length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        batch = json.loads(self.rfile.read(int(self.headers["content-length"])))["events"]
        start = len(self.events) + 1
        self.events.extend(batch)
        head = len(self.events)
        self.reply({"batchId": f"batch-{start}", "eventsAccepted": len(batch),
                    "eventsRejected": 0, "sequenceStart": start, "sequenceEnd": head,
                    "headSequence": head,
                    "receipts": [{"eventId": e["event_id"], "sequenceNumber": start + i,
                                  "receiptHash": f"receipt-{start + i}"}
                                 for i, e in enumerate(batch)]})

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        head = len(self.events)
        if url.path == "/api/v1/head":
            return self.reply({"headSequence": head})
        query = dict(urllib.parse.parse_qsl(url.query))
        first, limit = int(query.get("from", "1")), int(query.get("limit", "100"))
        page = [{"envelope": dict(e, sequence_number=seq, created_at="2026-01-02T03:04:05Z")}
                for seq, e in enumerate(self.events[first - 1:first - 1 + limit], first)]
        last = first - 1 + len(page)
        self.reply({"events": page, "headSequence": head, "hasMore": last < head,
                    "nextSequence": last})


def main(directory):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Sequencer)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}"

    config = {"engine": {"agent_id": "till-1", "tenant_id": "shop", "store_id": "leeds",
                         "buffer_capacity": 100, "batch_size": 50, "outbox_capacity": 1000,
                         "outbox_path": os.path.join(directory, "outbox.json")},
              "sequencer_base_url": url, "agent_key_id": 1}
    runtime = SyncRuntime(json.dumps(config))

    for n, total in enumerate(("19.99", "5.00", "42.50"), 1):
        local = runtime.record("created", "order", f"order-{n}", json.dumps({"total": total}),
                               signature="signed-by-till-1")
        print(f"recorded order-{n} as local event {local}")
    print("pending in the outbox:", runtime.pending_count)

    pushed = runtime.push()
    print(f"pushed: {pushed.accepted} accepted, remote head {pushed.remote_head}")
    print("pending after the push:", runtime.pending_count,
          "- last acknowledged sequence:", runtime.last_acknowledged_remote_sequence)
    for confirmation in runtime.confirmations():
        print(f"  confirmed {confirmation.entity_id}: local {confirmation.local_sequence} -> "
              f"remote {confirmation.remote_sequence} ({confirmation.receipt})")

    # Another agent's event reaches the sequencer; a pull brings the canonical stream back,
    # this runtime's own three events included.
    Sequencer.events.append({"event_id": "7b6c5e2a-8f1d-4c3b-9a0e-2d4f6a8b0c1e",
                             "entity_type": "order", "entity_id": "order-from-till-2",
                             "event_type": "created", "payload": {"total": "8.00"}})
    pulled = runtime.pull()
    print(f"pulled {len(pulled.events)} events, remote head {pulled.remote_head}, "
          f"more: {pulled.has_more}")
    for event in runtime.drain_buffer():
        print(f"  canonical #{event.canonical_sequence}: {event.event_type} {event.entity_type} "
              f"{event.entity_id} {event.payload_json}")
    print("caught up:", runtime.caught_up)
    server.shutdown()
    return 0


if __name__ == "__main__":
    with tempfile.TemporaryDirectory(prefix="veltrane_sync_") as directory:
        sys.exit(main(directory))
