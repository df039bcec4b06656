"""The Makefile's virtualenv rule, run for real (`make venv`) in a copy of the Makefile and tools/
with pip kept offline: a user's `.venv` is never touched, a directory make did not make is never
removed, the ways of reaching one interpreter share the build, and another interpreter makes
the build's venv and its builds again. Nothing of the project is built."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
DEADLINE = 300  # seconds for one `make venv`, making a venv with pip on a loaded machine


def run_make(repo, python=None, path=None, virtual_env=None):
    # A clean environment: the MAKEFLAGS of an outer `make test` (its PYTHON=..., its -j) must not
    # reach this make, and pip installs nothing from the network (pip itself is there already).
    env = {"HOME": os.environ.get("HOME", "/"), "PATH": path or os.defpath,
           "PIP_NO_INDEX": "1", "PIP_DISABLE_PIP_VERSION_CHECK": "1"}
    if virtual_env:
        env["VIRTUAL_ENV"] = str(virtual_env)
    args = ["make", "--no-print-directory", "-o", "system-deps", "venv", "PY_PACKAGES=pip"]
    if python:
        args.append(f"PYTHON={python}")
    return subprocess.run(args, cwd=repo, env=env, capture_output=True, text=True,
                          timeout=DEADLINE)


def identity(python, repo):
    return subprocess.run([str(python), str(repo / "tools" / "python_identity.py")],
                          capture_output=True, text=True, timeout=60, check=True).stdout


def state(path):
    st = path.stat()
    return st.st_ino, st.st_mtime_ns


def copy_of_the_makefile(tmp_path):
    repo = tmp_path / "repo"
    repo.mkdir()
    shutil.copy2(ROOT / "Makefile", repo / "Makefile")
    shutil.copytree(ROOT / "tools", repo / "tools")
    return repo


# The interpreter running the tests, whatever venv it runs in.
BASE = pathlib.Path(os.path.realpath(getattr(sys, "_base_executable", sys.executable)))


def test_a_build_venv_make_did_not_make_stops_it_and_stays(tmp_path):
    repo = copy_of_the_makefile(tmp_path)
    build_venv = repo / "build" / "venv"
    build_venv.mkdir(parents=True)
    (build_venv / "someone-elses").write_text("theirs")
    made = run_make(repo, python=BASE)
    assert made.returncode != 0
    assert "build/venv was not made by make" in made.stderr
    assert [p.name for p in build_venv.iterdir()] == ["someone-elses"]
    assert (build_venv / "someone-elses").read_text() == "theirs"


def test_the_build_venv_follows_the_interpreter_and_leaves_the_users_alone(tmp_path):
    repo = copy_of_the_makefile(tmp_path)
    build_venv = repo / "build" / "venv"
    build_mark = repo / "build" / "py" / "built"
    base = BASE
    # Another interpreter: the same program at another real path, as a second install is.
    other = tmp_path / "other" / "bin" / base.name
    other.parent.mkdir(parents=True)
    shutil.copy2(base, other)
    # Three more ways of reaching `base`: a symlink, a shim that runs it, and a venv made from
    # it, activated. That venv is also the user's own, as docs/building.md's pip section makes it.
    link = tmp_path / "link" / "python3"
    link.parent.mkdir()
    link.symlink_to(base)
    shim = tmp_path / "shim" / "python3"
    shim.parent.mkdir()
    shim.write_text(f'#!/bin/sh\nexec "{base}" "$@"\n')
    shim.chmod(0o755)
    users = repo / ".venv"
    subprocess.run([str(base), "-m", "venv", "--without-pip", str(users)], check=True,
                   timeout=DEADLINE)
    (users / "installed-by-the-user").write_text("mine")

    def users_venv_kept():
        assert (users / "installed-by-the-user").read_text() == "mine"
        assert (users / "pyvenv.cfg").is_file()

    made = run_make(repo, python=other)
    assert made.returncode == 0, made.stdout + made.stderr
    users_venv_kept()
    assert identity(build_venv / "bin" / "python", repo) == identity(other, repo)

    # Another interpreter: the venv is made again, and the builds made with the old one go.
    build_mark.parent.mkdir(parents=True)
    build_mark.write_text("")
    made = run_make(repo, python=base)
    assert made.returncode == 0, made.stdout + made.stderr
    assert not build_mark.exists()
    assert identity(build_venv / "bin" / "python", repo) == identity(base, repo)
    users_venv_kept()

    # The same interpreter reached another way: nothing is made again.
    build_mark.parent.mkdir(parents=True)
    build_mark.write_text("")
    venv_state = state(build_venv / "pyvenv.cfg")
    ways = {
        "the interpreter itself": dict(python=base),
        "a symlink": dict(python=link),
        "a shim": dict(python=shim),
        "the user's venv, activated": dict(path=f"{users / 'bin'}:{os.defpath}",
                                           virtual_env=users),
    }
    for way, how in ways.items():
        made = run_make(repo, **how)
        assert made.returncode == 0, (way, made.stdout + made.stderr)
        assert build_mark.exists(), way
        assert state(build_venv / "pyvenv.cfg") == venv_state, way
        users_venv_kept()


# The venv is keyed on the interpreter's line. One replaced in place (another release built into
# the same prefix, say): at the same real path, another minor version is another interpreter,
# another patch release the same one.
@pytest.mark.parametrize("version, same", [
    ((sys.version_info[0], sys.version_info[1] + 1, 0, "final", 0), False),
    ((sys.version_info[0], sys.version_info[1], sys.version_info[2] + 7, "final", 0), True),
], ids=["another minor version", "another patch release"])
def test_the_interpreter_at_one_path_is_another_with_another_version(version, same):
    as_version = subprocess.run(
        [str(BASE), "-c", f"import runpy, sys; sys.version_info = {version!r}; "
         f"runpy.run_path({str(ROOT / 'tools' / 'python_identity.py')!r}, run_name='__main__')"],
        capture_output=True, text=True, timeout=60, check=True).stdout
    assert (as_version == identity(BASE, ROOT)) == same
