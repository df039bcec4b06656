"""`make stress FORKS=n`: a count that is not a whole number above 0 is refused before anything is
built or forked, where a run of no forks would report that no child hung.

make runs the recipe as written on the built fork_stress program (`-o build` keeps it from
building; BUILD_DIR names the tree the tests use)."""

import os
import pathlib
import shutil
import subprocess

import pytest

from built_programs import build_dir, built_test_file
from child_processes import run_children

ROOT = pathlib.Path(__file__).resolve().parents[2]

pytestmark = pytest.mark.skipif(shutil.which("make") is None, reason="needs make")


def make(tmp_path, directory, *arguments):
    """make's status, output and error output; a run that forks on past the deadline fails the
    test, and the forking program goes with make's session."""
    # Not a make run's own settings: this one is a make of its own.
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    [done] = run_children(tmp_path, [["make", "-C", str(directory), "--no-print-directory",
                                      *arguments]], env=env)
    return done


def make_stress(tmp_path, forks):
    built_test_file("fork_stress")
    return make(tmp_path, ROOT, "-o", "build", "stress", f"FORKS={forks}",
                f"BUILD_DIR={build_dir()}")


@pytest.mark.parametrize("forks", ["abc", "0", "-5", "", "3 4", "12abc", "+3", "99999999999"])
def test_a_count_that_is_not_above_zero_is_refused_before_anything_is_built(tmp_path, forks):
    # A copy of the Makefile with nothing built, the system's packages taken as there and a
    # PYTHON that makes nothing: a build begun would leave build/ behind.
    repo = tmp_path / "repo"
    repo.mkdir()
    shutil.copy2(ROOT / "Makefile", repo / "Makefile")
    status, out, err = make(tmp_path, repo, "-o", "system-deps", "stress", f"FORKS={forks}",
                            "PYTHON=false")
    assert status != 0
    assert ("FORKS, the number of forks of make stress, must be a whole number above 0, "
            f"not '{forks}'") in err
    assert not (repo / "build").exists()
    # The program, run as it is, refuses it too.
    done = subprocess.run([built_test_file("fork_stress"), forks], capture_output=True,
                          text=True, timeout=60)
    assert (done.returncode, done.stdout, done.stderr) == (
        2, "", f"fork_stress: the number of forks must be a whole number above 0, not '{forks}'\n")


def test_a_count_above_zero_forks_that_many_times(tmp_path):
    status, out, err = make_stress(tmp_path, "3")
    assert status == 0, err
    assert out.splitlines()[-1] == "3 forks, 0 children hung"


def test_more_than_one_argument_is_refused():
    done = subprocess.run([built_test_file("fork_stress"), "3", "4"], capture_output=True,
                          text=True, timeout=60)
    assert (done.returncode, done.stdout, done.stderr) == (2, "", "usage: fork_stress [forks]\n")
