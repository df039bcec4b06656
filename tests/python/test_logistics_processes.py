"""Processes receiving one transfer-order line and one inbound line, and completing one cycle
count, at once."""

import json
import uuid

import pytest

import veltrane_embedded
from veltrane_embedded import (Commerce, CycleCountLineInput, InboundShipmentItemInput,
                               RecordCycleCountLineInput, TransferOrderItemInput)

from together import run_together

hooks = getattr(veltrane_embedded, "_test_hooks", None)

WORKER = r"""
import json, sys
import veltrane_embedded
from veltrane_embedded import Commerce
path, order, line, count, asn, asn_line = sys.argv[1:7]
store = Commerce(path)
print("ready", flush=True)
sys.stdin.readline()
received, inbound, completed, errors = 0, 0, 0, []
for _ in range(10):
    try:
        store.transfer_orders.receive_line(order, line, "1")
        received += 1
    except RuntimeError as e:
        errors.append(str(e))
    try:
        store.inbound_shipments.receive_line(asn, asn_line, "1")
        inbound += 1
    except RuntimeError as e:
        errors.append(str(e))
try:
    store.cycle_counts.complete(count)
    completed += 1
except RuntimeError as e:
    errors.append(str(e))
events = [json.loads(e)["type"] for e in veltrane_embedded._test_hooks.published_events(store)]
print(json.dumps(dict(received=received, inbound=inbound, completed=completed, errors=errors,
                      events=events.count("cycle_count_completed"))))
"""

OVERFLOW = ("Failed to receive transfer order line: Validation error: receiving 1 would exceed "
            "the 25 expected on this line (25 already received)")
INBOUND_OVERFLOW = ("Failed to receive inbound shipment line: Validation error: receiving 1 "
                    "would exceed the 20 expected on this line")
TWICE = ("Failed to complete cycle count: Validation error: cannot complete cycle count in "
         "status completed")


@pytest.mark.skipif(hooks is None, reason="test hooks are not built in")
def test_processes_receive_within_the_lines_and_complete_a_count_once(tmp_path):
    path = str(tmp_path / "store.db")
    store = Commerce(path)
    order = store.transfer_orders.create(str(uuid.uuid4()), str(uuid.uuid4()),
                                         [TransferOrderItemInput(str(uuid.uuid4()), "25")])
    asn = store.inbound_shipments.create(str(uuid.uuid4()), [
        InboundShipmentItemInput(str(uuid.uuid4()), "SKU", "20")])
    warehouse = store.warehouse.create_warehouse("W1", "Main")
    location = int(store.warehouse.create_location(warehouse.id, "L-1").id)
    count = store.cycle_counts.create(int(warehouse.id), [CycleCountLineInput("SKU", "0")],
                                      location_id=location)
    store.cycle_counts.start(count.id)
    store.cycle_counts.record_counts(count.id, [RecordCycleCountLineInput("SKU", "4")])
    reports = [json.loads(out) for out in run_together(
        [(WORKER, [path, order.id, order.items[0].id, count.id, asn.id, asn.items[0].id])] * 4)]
    assert {e for r in reports for e in r["errors"]} <= {OVERFLOW, INBOUND_OVERFLOW, TWICE}
    assert sum(r["received"] for r in reports) == 25
    assert sum(r["inbound"] for r in reports) == 20
    assert sum(r["errors"].count(INBOUND_OVERFLOW) for r in reports) == 20
    assert sum(r["completed"] for r in reports) == 1
    assert sum(r["events"] for r in reports) == 1
    stored = store.transfer_orders.get(order.id)
    assert (stored.status, stored.items[0].quantity_received) == ("received", "25")
    landed = store.inbound_shipments.get(asn.id)
    assert (landed.status, landed.items[0].quantity_received) == ("received", "20")
    assert store.cycle_counts.get(count.id).status == "completed"
    assert hooks.location_stock(store, location, "SKU") == "4"
