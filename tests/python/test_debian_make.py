"""tools/debian_make.sh, which runs `make` in a fresh clone inside a Debian root in a chroot: as
root, or with AS_USER=1 as an ordinary user with sudo, whom the clone belongs to and who runs
make; either way with /proc, /sys, /dev, /dev/pts and /dev/shm (a mount of its own, which
Python's multiprocessing needs) bound into the root while make runs, and let go of after.

It runs without root: id says 0 (or STAND_IN_UID), and id, git, mount, umount, chroot,
runuser, taskset, debootstrap and apt-get are stand-ins that note their arguments in turn
(chroot runs nothing inside the root). PATH holds them and, besides, only the harmless tools
the script uses, so that nothing touches this machine's mounts: any other command is not found,
and bash notes it (in its command_not_found_handle), which fails the test. A tarball made beforehand in the cache
stands for the root, which is then not made."""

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
# script counts on, or fails where FAILING names it.
STAND_IN = f"""#!{sys.executable} -IS
import json, os, sys
name, arguments = os.path.basename(sys.argv[0]), sys.argv[1:]
with open(os.environ["CALLS"], "a") as calls:
    calls.write(json.dumps([name, arguments]) + "\\n")
if name in os.environ["FAILING"].split():
    sys.exit(f"{{name}}: No space left on device")
elif name == "id":  # root, unless STAND_IN_UID names another user
    uid = os.environ.get("STAND_IN_UID", "0")
    print(uid if arguments == ["-u"] else f"uid={{uid}} gid={{uid}} groups={{uid}}")
elif name == "git" and arguments[:2] == ["rev-parse", "HEAD"]:
    print("{HEAD}")
elif name == "git" and arguments[:1] == ["clone"]:
    if arguments[-1].startswith(os.environ["TMPDIR"] + "/"):  # never outside the test's folder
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

# What bash runs for a command found nowhere on PATH: it notes the command's words, and the
# command fails as bash's own "command not found" does.
NOT_FOUND_HANDLE = '() { printf "%s\\n" "$*" >>"$NOT_FOUND"; return 127; }'


def debian_make(tmp_path, without=(), failing=(), noting=(), argv=("bookworm",),
                **settings):
    """Runs the script with `argv` and `settings` in its environment, the stand-ins named in
    `without` left out, those in `failing` (tools of this machine's among them) failing, and
    tools of this machine's named in `noting` replaced by stand-ins that only note: its
    run, the commands the stand-ins were given (name, arguments), those found nowhere (their
    words), the root (None where none was entered) and the cache."""
    bin_dir, system_dir, tmp = tmp_path / "bin", tmp_path / "system", tmp_path / "tmp"
    for directory in (bin_dir, system_dir, tmp):
        directory.mkdir()
    (bin_dir / "stand-in").write_text(STAND_IN)
    (bin_dir / "stand-in").chmod(0o755)
    for name in {*STAND_INS, *failing, *noting}:
        if name not in without:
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
    calls, not_found = tmp_path / "calls", tmp_path / "not-found"
    env = dict(PATH=f"{bin_dir}:{system_dir}", HOME=str(tmp_path / "home"), TMPDIR=str(tmp),
               XDG_CACHE_HOME=str(tmp_path / "cache"), CALLS=str(calls),
               NOT_FOUND=str(not_found), FAILING=" ".join(failing), **settings)
    env["BASH_FUNC_command_not_found_handle%%"] = NOT_FOUND_HANDLE
    done = subprocess.run([shutil.which("bash"), SCRIPT, *argv], env=env, cwd=tmp_path,
                          capture_output=True, text=True, timeout=60)
    made = ([tuple(json.loads(line)) for line in calls.read_text().splitlines()]
            if calls.exists() else [])
    missing = not_found.read_text().splitlines() if not_found.exists() else []
    [root] = {arguments[0] for name, arguments in made if name == "chroot"} or {None}
    assert root is None or root.startswith(f"{tmp}/")
    return done, made, missing, root, cache


# One run as root and one with AS_USER=1, which the tests share.
@pytest.fixture(scope="module", params=[False, True], ids=["as root", "as an ordinary user"])
def run(request, tmp_path_factory):
    as_user = request.param
    done, made, not_found, root, cache = debian_make(tmp_path_factory.mktemp("debian_make"),
                                                     **({"AS_USER": "1"} if as_user else {}))
    assert done.returncode == 0, done.stdout + done.stderr
    assert not_found == [], "commands with no stand-in"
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


def test_a_command_with_no_stand_in_is_found_nowhere_rather_than_run(tmp_path):
    # umount, left without its stand-in, would otherwise be this machine's own.
    _, _, not_found, root, _ = debian_make(tmp_path, without=["umount"])
    assert [words for words in not_found if not words.startswith(f"umount -l {root}/opt/")] == [
        f"umount -l {root}{m}" for m in reversed(MOUNTS)]


def test_where_mktemp_fails_nothing_is_unpacked_mounted_or_entered(tmp_path):
    # Were the script to go on, its root would be /root: the tools that would write there only
    # note their calls here, so that a script that goes on fails this test and harms nothing.
    done, made, not_found, _, cache = debian_make(
        tmp_path, failing=["mktemp"], noting=["mkdir", "tar", "chmod", "cp", "rm"])
    assert (done.returncode, done.stdout, not_found) == (2, "", [])
    assert made == [("id", ["-u"]), ("git", ["rev-parse", "HEAD"]), ("mkdir", ["-p", str(cache)]),
                    ("mktemp", ["-d"])]


@pytest.mark.parametrize("argv", [(), ("",)], ids=["no suite", "an empty suite"])
def test_without_a_suite_it_prints_its_usage_and_runs_nothing(tmp_path, argv):
    done, made, not_found, _, _ = debian_make(tmp_path, argv=argv)
    assert (done.returncode, done.stdout, done.stderr) == (
        2, "", "usage: tools/debian_make.sh SUITE [TARGET...]\n")
    assert (made, not_found) == ([], [])


# Where it cannot work, it says why on stderr, as for its usage, and stops before it touches
# anything.
@pytest.mark.parametrize("settings, message, made_before", [
    ({"STAND_IN_UID": "1000"}, "run it as root: it makes and enters a chroot",
     [("id", ["-u"])]),
    ({"failing": ["git"]}, "run it inside the project's checkout",
     [("id", ["-u"]), ("git", ["rev-parse", "HEAD"])]),
], ids=["not root", "outside a checkout"])
def test_where_it_cannot_run_it_says_why_on_stderr_and_runs_nothing(tmp_path, settings,
                                                                    message, made_before):
    done, made, not_found, _, cache = debian_make(tmp_path, **settings)
    assert (done.returncode, done.stdout, done.stderr) == (2, "", message + "\n")
    assert (made, not_found, list(cache.iterdir())) == (made_before, [], [
        cache / "bookworm-minbase.tar"])
