"""`make test`'s verdict: it runs both suites and fails when either fails, as CI reads it.

The recipe runs as written, with the sub-makes it calls for each suite replaced by a stand-in
that fails when asked to run a suite the case fails; `-o build` keeps make from building."""

import os
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]

pytestmark = pytest.mark.skipif(shutil.which("make") is None, reason="needs make")

STAND_IN = """\
#!/bin/sh
echo "$*" >> "$SUITES_ASKED"
for suite in $FAILING; do
  case " $* " in *" $suite "*) exit 1 ;; esac
done
exit 0
"""

CPP_FAILED = "make test: the C++ tests failed (see above)"
PY_FAILED = "make test: the Python tests failed"


@pytest.mark.parametrize("failing, fails, said", [
    ("", False, []),
    ("test-cpp", True, [CPP_FAILED]),
    ("test-python", True, [PY_FAILED]),
    ("test-cpp test-python", True, [CPP_FAILED, PY_FAILED]),
])
def test_make_test_fails_when_either_suite_fails(tmp_path, failing, fails, said):
    stand_in = tmp_path / "make"
    stand_in.write_text(STAND_IN)
    stand_in.chmod(0o755)
    asked = tmp_path / "asked"
    # Not a make run's own settings: this one is a make of its own.
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    env.update(SUITES_ASKED=str(asked), FAILING=failing)
    done = subprocess.run(["make", "--no-print-directory", "-o", "build", "test",
                           f"MAKE={stand_in}"], cwd=ROOT, env=env, capture_output=True,
                          text=True, timeout=120)
    assert (done.returncode != 0) == fails, done.stdout + done.stderr
    assert [line for line in done.stdout.splitlines() if line.startswith("make test:")] == said
    # Both suites ran, the second also when the first failed.
    ran = asked.read_text().split()
    assert (ran.count("test-cpp"), ran.count("test-python")) == (1, 1)
