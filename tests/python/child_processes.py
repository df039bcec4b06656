"""Child processes under a deadline, each in a session of its own, so that every process a test
started (a child's own helpers too) is ended when the test ends, also when it fails."""

import os
import signal
import subprocess
import time

import pytest

DEADLINE = 60
AT_ONCE = 8


def run_children(tmp_path, commands, env=None, deadline=DEADLINE):
    """Runs the commands, AT_ONCE at a time, each under the deadline (in seconds); the status,
    output and error output of each, in order."""
    outcomes, running, pending = {}, {}, list(enumerate(commands))
    children, files = [], []
    try:
        while pending or running:
            while pending and len(running) < AT_ONCE:
                n, command = pending.pop(0)
                out, err = (open(tmp_path / f"child-{n}.{kind}", "w+") for kind in ("out", "err"))
                files += [out, err]
                child = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=err, start_new_session=True)
                children.append(child)
                running[n] = (child, time.monotonic() + deadline, out, err)
            for n, (child, ends_by, out, err) in list(running.items()):
                if child.poll() is None:
                    if time.monotonic() > ends_by:
                        pytest.fail(f"child {n} ({command_text(commands[n])}) had not exited "
                                    f"after {deadline} s")
                    continue
                del running[n]
                out.seek(0)
                err.seek(0)
                outcomes[n] = (child.returncode, out.read(), err.read())
            time.sleep(0.01)
    finally:
        for child in children:
            try:
                os.killpg(child.pid, signal.SIGKILL)  # the child's session, what it started too
            except (ProcessLookupError, PermissionError):
                pass  # the session is gone
            child.wait()
        for file in files:
            file.close()
    return [outcomes[n] for n in range(len(commands))]


def command_text(command):
    return " ".join(command[3:]) if command[1] == "-c" else " ".join(command)


# Host scripts' own code (they run as `python -c`): hold_write_lock(path) starts a process that
# takes SQLite's write lock on the file and keeps it until its standard input closes.
HOLD_WRITE_LOCK = """
def hold_write_lock(path):
    import subprocess, sys
    holder = subprocess.Popen(
        [sys.executable, "-c", "import sqlite3, sys; "
         "con = sqlite3.connect(sys.argv[1], isolation_level=None); "
         "con.execute('BEGIN IMMEDIATE'); print('held', flush=True); sys.stdin.read()", path],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert holder.stdout.readline() == "held\\n"
    return holder
"""
