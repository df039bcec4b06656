"""Recording sync events, timed: SyncRuntime.record into a file-backed outbox that already holds
0, 1,000, 5,000 and 20,000 waiting events, against the bare rewrite of the same bytes (write a
temporary file, fsync it, rename it over the target, fsync the directory), which is the least
any recording that keeps the outbox as one whole file must do.

    python bench/sync_record.py [WAITING ...]

The floor rewrites the bytes the outbox file holds after the warm-up block; each engine block
adds a few events to it, too few to change the size noticeably (at 0 waiting the file grows to
a few dozen events). Besides the harness's speed (engine records/s over floor rewrites/s),
each row shows the median per-operation wall and CPU time of both sides and their wall ratio.
The runtime never reaches the sequencer (its URL points at a closed port). It measures and
prints; it asserts nothing.
"""
import argparse
import json
import os
import statistics
import tempfile
import time
import uuid

import harness
from veltrane_embedded import SyncRuntime

WAITING = (0, 1_000, 5_000, 20_000)
BLOCKS = harness.DEFAULT_BLOCKS


def payload(i):
    return {"order": i, "lines": [{"sku": f"SKU-{i % 97}", "qty": 1 + i % 3}]}


def waiting_outbox(path, n):
    """An outbox file holding n events, written directly: recording them one by one would take
    longer than the measurement."""
    events = [{"id": str(uuid.uuid4()), "sequence": i + 1, "sequence_authority": "local_outbox",
               "event_type": "created", "entity_type": "order", "entity_id": f"o{i}",
               "payload": payload(i), "hash": f"{i:064x}", "signature": "sig",
               "timestamp": "2026-01-01T00:00:00.123456Z"} for i in range(n)]
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"events": events, "next_sequence": n + 1}, f, indent=2)


def runtime(directory, n):
    outbox = os.path.join(directory, "outbox.json")
    waiting_outbox(outbox, n)
    config = {"engine": {"agent_id": "bench", "tenant_id": "t", "store_id": "s",
                         "buffer_capacity": 16, "batch_size": 100,
                         "outbox_capacity": n + 100_000, "outbox_path": outbox},
              "sequencer_base_url": "http://127.0.0.1:9", "agent_key_id": 1}
    return SyncRuntime(json.dumps(config)), outbox


def bare_rewrite(directory, target, data):
    temporary = target + ".tmp"
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666)
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
        os.fsync(fd)
    finally:
        os.close(fd)
    os.rename(temporary, target)
    dir_fd = os.open(directory, os.O_RDONLY)
    try:
        os.fsync(dir_fd)
    finally:
        os.close(dir_fd)


def cpu_timed(block, cpu, ops):
    """The block, with its CPU time per operation appended to `cpu`."""
    def run():
        start = time.process_time()
        block()
        cpu.append((time.process_time() - start) / ops)
    return run


def measure(n):
    ops = 20 if n <= 1_000 else 5
    with tempfile.TemporaryDirectory() as directory:
        sync, outbox = runtime(directory, n)
        counter = [n]

        def engine_block():
            for _ in range(ops):
                i = counter[0]
                counter[0] += 1
                sync.record("created", "order", f"o{i}", json.dumps(payload(i)), signature="sig")

        engine_block()  # warm-up, and the file the floor rewrites
        with open(outbox, "rb") as f:
            data = f.read()
        floor_target = os.path.join(directory, "floor.json")
        bare_rewrite(directory, floor_target, data)

        def floor_block():
            for _ in range(ops):
                bare_rewrite(directory, floor_target, data)

        engine_cpu, floor_cpu = [], []
        result = harness.compare(f"sync/record, {n:,} waiting",
                                 cpu_timed(engine_block, engine_cpu, ops),
                                 cpu_timed(floor_block, floor_cpu, ops), ops,
                                 blocks=BLOCKS, warmup=False)
    return result, len(data), statistics.median(engine_cpu), statistics.median(floor_cpu)


def whole_number(text):
    try:
        n = int(text)
    except ValueError:
        n = -1
    if n < 0:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}")
    return n


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("waiting", nargs="*", type=whole_number, metavar="WAITING",
                        help="events already waiting in the outbox, one run each "
                             f"(default: {' '.join(map(str, WAITING))})")
    waiting = parser.parse_args().waiting or list(WAITING)
    print(harness.header())
    rows = [(n, *measure(n)) for n in waiting]
    print(f"\n{'waiting':>8} {'file':>9} {'record wall':>12} {'record cpu':>11} "
          f"{'rewrite wall':>13} {'rewrite cpu':>12} {'wall ratio':>11} {'speed':>7}")
    for n, result, size, engine_cpu, floor_cpu in rows:
        engine_wall = 1e3 / result.engine.median
        floor_wall = 1e3 / result.floor.median
        print(f"{n:>8,} {size / 1e6:>7.2f}MB {engine_wall:>10.2f}ms {engine_cpu * 1e3:>9.2f}ms "
              f"{floor_wall:>11.2f}ms {floor_cpu * 1e3:>10.2f}ms {engine_wall / floor_wall:>10.2f}x "
              f"{result.speed:>6.2f}x")


if __name__ == "__main__":
    main()
