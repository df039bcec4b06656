"""Hosts that write while another thread registers and unregisters faulthandler on a signal that
keeps arriving: none may die of it. Not part of `make test`; run `make build` first.

    build/venv/bin/python tools/signal_action_stress.py [--hosts 16] [--rounds 20000] [--jobs 4]

Each host has a quiet SIGTERM handler; another process sends it SIGTERM at 200 Hz; a thread does
`rounds` rounds of faulthandler.register(SIGTERM, chain=True), a pause of 0-0.2 ms, then
unregister; meanwhile the main thread writes rows, most of which wait for the write lock that a
third process takes and lets go of at random. Each register or unregister may land between the
engine's read and write of SIGTERM's action as its waits go on.

The flipping thread alone takes the signals. faulthandler has a race of its own: an unregister on
one thread while its action passes a signal on on another leaves that action in place, and the
next register saves it as the action it passes signals on to, itself; plain Python dies of that.
Kept to one thread, that race cannot happen, and what is left is the engine's.

Once the flipping is over, each host sends itself SIGTERM and says whether its Python handler
still ran. A writer that lands between two of the engine's adjacent writes can leave the
engine's function both in front of faulthandler's action and saved by it, a cycle: the signal
then reaches no Python handler until the host sets one again (see docs/embedding.md). Such a
host is counted as one whose handler was lost; that is the known limit, not a failure.

Prints how each host ended, and exits 1 when any died of a signal or failed.
"""

import argparse
import collections
import concurrent.futures
import os
import signal
import subprocess
import sys
import tempfile

HOST = r"""
import faulthandler, os, random, signal, subprocess, sys, threading, time, uuid
handled = []
signal.signal(signal.SIGTERM, lambda number, frame: handled.append(number))
# Every thread but the flipping one, the engine's among them, leaves SIGTERM to it.
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
from veltrane_embedded import Commerce

path, rounds = sys.argv[1], int(sys.argv[2])
store = Commerce(path)
# Both end once the host is gone, however it ended; neither holds the host's output open.
sender = subprocess.Popen([sys.executable, "-c",
    "import os, signal, sys, time\n"
    "while os.getppid() == int(sys.argv[1]):\n"
    "    os.kill(int(sys.argv[1]), signal.SIGTERM)\n"
    "    time.sleep(0.005)\n", str(os.getpid())],
    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
holder = subprocess.Popen([sys.executable, "-c",
    "import os, random, sqlite3, sys, time\n"
    "con = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=60)\n"
    "while os.getppid() == int(sys.argv[2]):\n"
    "    con.execute('BEGIN IMMEDIATE')\n"
    "    time.sleep(random.uniform(0, 0.05))\n"
    "    con.execute('ROLLBACK')\n"
    "    time.sleep(random.uniform(0, 0.002))\n", path, str(os.getpid())],
    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
dump = open(os.devnull, "w")

def flip():
    signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTERM})
    for _ in range(rounds):
        faulthandler.register(signal.SIGTERM, file=dump, all_threads=False, chain=True)
        time.sleep(random.uniform(0, 0.0002))
        faulthandler.unregister(signal.SIGTERM)

flipper = threading.Thread(target=flip)
flipper.start()
written = 0
try:
    while flipper.is_alive():
        store.activity_logs.record("order", str(uuid.uuid4()), "created", "made")
        written += 1
finally:
    flipper.join()
    sender.kill()
    holder.kill()
    sender.wait()
    holder.wait()
# Whether a SIGTERM still reaches the Python handler, the store's actions chained anew.
before = len(handled)
Commerce(path)
signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTERM})
os.kill(os.getpid(), signal.SIGTERM)
for _ in range(100):
    if len(handled) > before:
        break
    time.sleep(0.01)
print(written, "kept" if len(handled) > before else "lost")
"""


def run_host(folder, index, rounds):
    path = os.path.join(folder, f"store-{index}.db")
    done = subprocess.run([sys.executable, "-c", HOST, path, str(rounds)],
                          capture_output=True, text=True, timeout=3600)
    return done.returncode, done.stdout.strip(), done.stderr.strip()[-400:]


def outcome(status):
    if status < 0:
        return "died of " + signal.Signals(-status).name
    return "exited 0" if status == 0 else f"exited {status}"


def count(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"a whole number above 0, not {text}")
    return value


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--hosts", type=count, default=16)
    parser.add_argument("--rounds", type=count, default=20000)
    parser.add_argument("--jobs", type=count, default=4)
    args = parser.parse_args()
    ended = collections.Counter()
    with tempfile.TemporaryDirectory() as folder, \
            concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = [pool.submit(run_host, folder, n, args.rounds) for n in range(args.hosts)]
        for future in concurrent.futures.as_completed(futures):
            status, printed, err = future.result()
            written, _, handler = printed.partition(" ")
            ended[outcome(status)] += 1
            if handler == "lost":
                ended["lost its handler"] += 1
            print(f"{outcome(status)}, {written or 'no'} rows written"
                  + (f", handler {handler}" if handler else ""), flush=True)
            if status > 0:
                print(err, file=sys.stderr)
    print(", ".join(f"{what}: {count}" for what, count in sorted(ended.items())))
    return 0 if set(ended) - {"lost its handler"} == {"exited 0"} else 1


if __name__ == "__main__":
    sys.exit(main())
