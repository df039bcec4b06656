"""Runs worker processes on one store and lets them start their contended work at one moment.

A worker script does its own setup (imports, opening the store), then calls the start gate:

    print("ready", flush=True)
    sys.stdin.readline()

`run_together` waits until every worker has said it is ready, then releases all of them at
once, so the contention starts as soon as the slowest worker is set up instead of after a
fixed delay that has to cover the slowest start on a loaded machine.
"""

import subprocess
import sys
import threading

READY = "ready"


def run_together(scripts, timeout=120):
    """Starts `python -c script args...` for each (script, args) pair and returns the stdout each
    printed after its ready line; every worker must exit with status 0 within `timeout`."""
    workers = [subprocess.Popen([sys.executable, "-c", script, *map(str, args)],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True) for script, args in scripts]
    # A worker stuck before its ready line would block the read below: kill everything then.
    watchdog = threading.Timer(timeout, lambda: [w.kill() for w in workers if w.poll() is None])
    watchdog.start()
    outputs = []
    try:
        for worker in workers:
            line = worker.stdout.readline()
            if line.strip() != READY:
                out, err = worker.communicate()
                raise AssertionError(f"worker did not get ready (status {worker.returncode}): "
                                     f"{line}{out}{err}")
        for worker in workers:
            worker.stdin.write("go\n")
            worker.stdin.flush()
        for worker in workers:
            out, err = worker.communicate(timeout=timeout)
            assert worker.returncode == 0, err
            outputs.append(out)
    finally:
        watchdog.cancel()
        for worker in workers:
            if worker.poll() is None:
                worker.kill()
                worker.communicate()
    return outputs
