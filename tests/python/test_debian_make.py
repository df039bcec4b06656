"""tools/debian_make.sh, which runs `make` in a fresh clone inside a Debian root in a chroot: as
root, or with AS_USER=1 as an ordinary user with sudo, whom the clone belongs to and who runs
make; either way with /proc, /sys, /dev, /dev/pts and /dev/shm (a mount of its own, which
Python's multiprocessing needs) bound into the root while make runs, and let go of after.

It runs without root: id says 0, and id, git, mount, umount, chroot, runuser, taskset,
debootstrap and apt-get are stand-ins that note their arguments in turn (chroot runs nothing
inside the root). PATH holds them and, besides, only the harmless tools the script uses, so
that nothing touches this machine's mounts. A tarball made beforehand in the cache stands for
the root, which is then not made."""

import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tarfile

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "tools" / "debian_make.sh"

HEAD = "0123456789abcdef0123456789abcdef01234567"
VERSIONS = "Python 3.11.2, g++ 12"

# One program under each stand-in's name: it notes its name and arguments, then does what the
# script counts on.
STAND_IN = f"""#!{sys.executable} -IS
import json, os, sys
name, arguments = os.path.basename(sys.argv[0]), sys.argv[1:]
with open(os.environ["CALLS"], "a") as calls:
    calls.write(json.dumps([name, arguments]) + "\\n")
if name == "id":
    print("0" if arguments == ["-u"] else "uid=0(root) gid=0(root) groups=0(root)")
elif name == "git" and arguments[:2] == ["rev-parse", "HEAD"]:
    print("{HEAD}")
elif name == "git" and arguments[:1] == ["clone"]:
    os.makedirs(arguments[-1])
elif name == "chroot" and "python3 --version" in arguments[-1]:
    print("{VERSIONS}")
elif name == "chroot" and " make " in arguments[-1]:
    print("make: the build's output")
elif name == "taskset":
    os.execvp(arguments[2], arguments[2:])
elif name in ("debootstrap", "apt-get"):
    sys.exit(1)
"""
STAND_INS = ["id", "git", "mount", "umount", "chroot", "runuser", "taskset", "debootstrap",
             "apt-get"]
# What the script runs on this machine besides the stand-ins.
SYSTEM_TOOLS = ["mkdir", "mktemp", "chmod", "tar", "rm", "cp", "date", "grep", "cut", "tail"]

MOUNTS = ["/proc", "/sys", "/dev", "/dev/pts", "/dev/shm"]


def debian_make(tmp_path, **settings):
    """Runs the script for bookworm with `settings` in its environment: its run, the commands
    the stand-ins were given (name, arguments), the root and the cache."""
    bin_dir, system_dir, tmp = tmp_path / "bin", tmp_path / "system", tmp_path / "tmp"
    for directory in (bin_dir, system_dir, tmp):
        directory.mkdir()
    (bin_dir / "stand-in").write_text(STAND_IN)
    (bin_dir / "stand-in").chmod(0o755)
    for name in STAND_INS:
        (bin_dir / name).symlink_to("stand-in")
    for tool in SYSTEM_TOOLS:
        (system_dir / tool).symlink_to(shutil.which(tool))
    cache = tmp_path / "cache" / "veltrane-debian-roots"
    cache.mkdir(parents=True)
    with tarfile.open(cache / "bookworm-minbase.tar", "w") as tarball:
        for directory in ("etc", "etc/ssl", "etc/ssl/certs", "home", "root"):
            entry = tarfile.TarInfo(directory)
            entry.type, entry.mode = tarfile.DIRTYPE, 0o755
            tarball.addfile(entry)
    calls = tmp_path / "calls"
    env = dict(PATH=f"{bin_dir}:{system_dir}", HOME=str(tmp_path / "home"), TMPDIR=str(tmp),
               XDG_CACHE_HOME=str(tmp_path / "cache"), CALLS=str(calls), **settings)
    done = subprocess.run([shutil.which("bash"), SCRIPT, "bookworm"], env=env, cwd=tmp_path,
                          capture_output=True, text=True, timeout=60)
    made = [tuple(json.loads(line)) for line in calls.read_text().splitlines()]
    [root] = {arguments[0] for name, arguments in made if name == "chroot"}
    assert root.startswith(f"{tmp}/")
    return done, made, root, cache


# One run as root and one with AS_USER=1, which the tests share.
@pytest.fixture(scope="module", params=[False, True], ids=["as root", "as an ordinary user"])
def run(request, tmp_path_factory):
    as_user = request.param
    done, made, root, cache = debian_make(tmp_path_factory.mktemp("debian_make"),
                                          **({"AS_USER": "1"} if as_user else {}))
    assert done.returncode == 0, done.stdout + done.stderr
    return as_user, done, made, root, cache


def test_make_runs_as_whom_it_says_in_a_clone_of_their_own(run):
    as_user, done, made, root, cache = run
    log, who = (("make-bookworm-user.log", "as an ordinary user with sudo") if as_user else
                ("make-bookworm.log", "as root"))
    home = "/home/developer" if as_user else "/root"
    clone = made.index(("git", ["clone", "-q", ".", f"{root}{home}/project"]))
    assert made[clone + 1] == ("git", ["-C", f"{root}{home}/project", "checkout", "-q", HEAD])
    [run_make] = [i for i, (name, arguments) in enumerate(made)
                  if name == "chroot" and " make " in arguments[-1]]
    runuser = ["runuser", "-u", "developer", "--"] if as_user else []
    assert made[run_make][1] == [
        root, *runuser, "/usr/bin/env", "-i", f"HOME={home}",
        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "CI=true",
        "/bin/sh", "-c", f"cd {home}/project && timeout 5400 make test "]
    # The user is given the clone, after it is made and before make runs in it.
    chowns = [i for i, (name, arguments) in enumerate(made)
              if name == "chroot" and "chown" in arguments]
    if as_user:
        assert chowns == [made.index(
            ("chroot", [root, "chown", "-R", "developer:developer", home]))]
        assert clone < chowns[0] < run_make
    else:
        assert chowns == []
    assert not any(name in ("runuser", "debootstrap", "apt-get") for name, _ in made)
    last = rf"stock bookworm \({re.escape(VERSIONS)}\), {who}: make test passed in \d+ s"
    assert re.fullmatch(rf"make: the build's output\n{last}\n", (cache / log).read_text())
    assert re.fullmatch(rf"log: {re.escape(str(cache / log))}\n{last}\n", done.stdout)


def test_the_roots_mounts_are_bound_before_make_and_unmounted_after(run):
    _, _, made, root, _ = run
    [run_make] = [i for i, (name, arguments) in enumerate(made)
                  if name == "chroot" and " make " in arguments[-1]]
    # The Python package indexes of this machine, bound read-only where it has them, are not
    # looked at here.
    mounts = [(i, arguments) for i, (name, arguments) in enumerate(made)
              if name == "mount" and arguments[:2] != ["--bind", "-o"]]
    assert [arguments for _, arguments in mounts] == [
        ["--bind", m, f"{root}{m}"] for m in MOUNTS]
    assert all(i < run_make for i, _ in mounts)
    unmounts = [(i, arguments) for i, (name, arguments) in enumerate(made) if name == "umount"]
    assert [arguments for _, arguments in unmounts if not arguments[1].startswith(
        f"{root}/opt/")] == [["-l", f"{root}{m}"] for m in reversed(MOUNTS)]
    assert all(i > run_make for i, _ in unmounts)
    # Every mount is let go of, those of the package indexes too.
    assert sorted(arguments[-1] for name, arguments in made if name == "mount") == sorted(
        arguments[1] for _, arguments in unmounts)
