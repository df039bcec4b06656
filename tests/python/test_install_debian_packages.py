"""tools/install_debian_packages.sh, which `make demo` and `make test` run first: it waits while
another apt run holds apt's locks (a fresh machine upgrades itself as it first boots), where
apt-get would fail at once, and installs through sudo whether sudo lets it set the variable that
keeps debconf from asking or allows apt-get alone.

dpkg-query, apt-get, sudo, id, date and (where a test has it miss locks) grep are stand-ins on
PATH; the lock files are temporary files named in APT_LOCK_FILES, locked as apt locks its own (an
fcntl lock) by another process."""

import collections
import json
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "tools" / "install_debian_packages.sh"

# Holds an fcntl lock on the file argv[1] for argv[2] seconds, or until the file argv[4] is made
# where one is named, says "held" once it does, and notes in argv[3] when it lets go (its exit
# lets go of the lock just after).
HOLDER = """
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX)
print("held", flush=True)
until = time.monotonic() + float(sys.argv[2])
while time.monotonic() < until and not (sys.argv[4:] and os.path.exists(sys.argv[4])):
    time.sleep(0.01)
with open(sys.argv[3], "a") as released:
    released.write(f"{time.monotonic()}\\n")
"""

# Installed: the packages INSTALLED names. apt-get notes each call; on the call RACE numbers
# (from 1, `apt-get --version` not counted) another apt run takes the lock just before it fails,
# and holds it until the file LET_GO is made (a hold of some seconds was too short for a script
# slowed by the sanitizers' preload on a loaded machine, which then found the lock let go of
# before it waited), and on the call FAIL numbers it fails as a repository that cannot be
# reached makes it. Not told to be noninteractive, it notes whether debconf's last resort would
# wait there for an answer: whether its input has none to read yet.
STAND_INS = {
    "dpkg-query": """
        if sys.argv[-1] in os.environ["INSTALLED"].split():
            print("install ok installed", end="")
        else:
            sys.exit(1)
    """,
    "apt-get": """
        import json, select, subprocess, time
        frontend = os.environ.get("DEBIAN_FRONTEND")
        waits = frontend != "noninteractive" and not select.select([0], [], [], 0)[0]
        with open(os.environ["CALLS"], "a") as calls:
            calls.write(json.dumps([time.monotonic(), frontend, sys.argv[1:],
                                    "SUDO_COMMAND" in os.environ, waits]) + "\\n")
        if sys.argv[1:] == ["--version"]:
            sys.exit(print("apt 2.6.1 (amd64)"))
        with open(os.environ["CALLS"]) as calls:
            number = str(sum(json.loads(line)[2] != ["--version"] for line in calls))
        if number == os.environ["RACE"]:
            holder = subprocess.Popen([sys.executable, os.environ["HOLDER"], os.environ["LOCK"],
                                       "120", os.environ["RELEASED"], os.environ["LET_GO"]],
                                      stdout=subprocess.PIPE)
            holder.stdout.readline()
            sys.exit("E: Could not get lock " + os.environ["LOCK"])
        if number == os.environ["FAIL"]:
            sys.exit("E: The repository 'http://deb.example bookworm Release' does not have a "
                     "Release file.")
    """,
    # As sudo's env_reset does, the caller's environment goes, but for PATH and the stand-ins'
    # own settings (KEPT_BY_SUDO names them); NAME=value words before the command set one, and
    # SUDO_COMMAND says the command ran through sudo. SUDO_ALLOWS is the user's rule: "all"
    # commands, "apt-get" alone (where sudo refuses to set any variable), "apt-get update" alone,
    # or "nothing". Where the rule wants the password, SUDO_TIMESTAMP names the file in which
    # sudo, as real sudo keeps a time stamp, notes that it was given, with the words it was asked
    # for at: until then, -n fails as real sudo's does, and without -n sudo asks at the terminal,
    # where the user answers. As real sudo's, -l answers for the command and its arguments: the
    # command with its path, or nothing and status 1, whatever variables are set before it.
    "sudo": """
        import shutil
        command = sys.argv[1:]
        options = []
        while command[0].startswith("-"):
            options.append(command.pop(0))
        assert set(options) <= {"-l", "-n"}, options
        variables = {}
        while "=" in command[0]:
            name, value = command.pop(0).split("=", 1)
            variables[name] = value
        timestamp = os.environ["SUDO_TIMESTAMP"]
        if timestamp and not os.path.exists(timestamp):
            if "-n" in options:
                sys.exit("sudo: a password is required")
            with open(timestamp, "w") as given:
                given.write(" ".join(sys.argv[1:]))
        allows = os.environ["SUDO_ALLOWS"]
        allowed = (allows == "all" or allows == "apt-get" and command[0] == "apt-get" or
                   allows == "apt-get update" and command[0] == "apt-get" and "update" in command)
        if "-l" in options:
            if not allowed:
                sys.exit(1)
            print(" ".join([shutil.which(command[0]), *command[1:]]))
            sys.exit(0)
        if not allowed:
            sys.exit(f"Sorry, user developer is not allowed to execute '{' '.join(command)}' as "
                     "root on host.")
        if variables and allows != "all":
            sys.exit("sudo: sorry, you are not allowed to set the following environment "
                     "variables: " + ", ".join(variables))
        env = {name: os.environ[name] for name in os.environ["KEPT_BY_SUDO"].split()}
        env.update(variables, SUDO_COMMAND=" ".join(command))
        os.execvpe(command[0], command, env)
    """,
    "id": """
        print(os.environ["USER_ID"] if sys.argv[1:] == ["-u"] else "uid=0(root)")
    """,
    # The table of locks read as the kernel may hand it out while other processes lock and
    # unlock files: of the readings that find a lock, those MISSES numbers (from 1) miss it.
    "grep": """
        import subprocess
        found = subprocess.run([os.environ["REAL_GREP"], *sys.argv[1:]]).returncode
        if found == 0 and sys.argv[-1] == os.environ.get("PROC_LOCKS", "/proc/locks"):
            with open(os.environ["FINDINGS"], "a") as findings:
                findings.write("found\\n")
            with open(os.environ["FINDINGS"]) as findings:
                if str(len(findings.readlines())) in os.environ["MISSES"].split():
                    sys.exit(1)
        sys.exit(found)
    """,
    # The clock, running CLOCK_RATE times as fast as it does.
    "date": """
        import time
        assert sys.argv[1:] == ["+%s"], sys.argv
        print(int(time.time() * float(os.environ["CLOCK_RATE"])))
    """,
}

UPDATE = ["-o", "DPkg::Lock::Timeout=60", "update", "-qq"]
INSTALL = ["-o", "DPkg::Lock::Timeout=60", "install", "-y", "-qq"]

# An apt-get run: when (by the monotonic clock), its DEBIAN_FRONTEND, its arguments, whether it
# ran through sudo, and whether debconf would have waited there for an answer.
Call = collections.namedtuple("Call", "at frontend arguments through_sudo waits_for_answer")


# What the script runs besides the stand-ins, for a PATH that has no sudo.
SYSTEM_TOOLS = ["sh", "grep", "stat", "findmnt", "tr", "sleep"]


def install(tmp_path, packages, installed="", user_id="0", race="", fail="", hold=None,
            clock_rate=1, proc_locks=None, sudo="all", password=False, misses=""):
    """Runs the script, the lock held as it starts when `hold` says for how long: "until waited
    for" (until the script says it waits for it) or "throughout"; on the apt-get call `race`
    numbers, another run takes the lock as apt-get fails and holds it until the script says it
    waits for it; `proc_locks` names the table of locks it reads in place of the kernel's, and of
    the readings of it that find a lock, those `misses` numbers miss it; `sudo` is what sudo
    allows the user (SUDO_ALLOWS), or None for no sudo on PATH; with `password`, the rule wants
    the password, and the file tmp_path/"sudo-timestamp" notes the words sudo was given as it
    asked for it. Its input is a pipe held open, as a caller without a terminal may leave
    it. Its run, the apt-get calls but `apt-get --version`, the lock file and the times the lock
    was let go of."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    for name, code in STAND_INS.items():
        if name == "sudo" and sudo is None or name == "grep" and not misses:
            continue
        (bin_dir / name).write_text(f"#!{sys.executable}\nimport os, sys\n" +
                                    textwrap.dedent(code))
        (bin_dir / name).chmod(0o755)
    lock, lists_lock = tmp_path / "lock-frontend", tmp_path / "lists-lock"
    lock.touch()
    lists_lock.touch()
    holder_py, calls, released = tmp_path / "holder.py", tmp_path / "calls", tmp_path / "released"
    let_go = tmp_path / "let-go"
    holder_py.write_text(HOLDER)
    path = f"{bin_dir}:{os.environ['PATH']}"
    if sudo is None:
        system_dir = tmp_path / "system"
        system_dir.mkdir()
        for tool in SYSTEM_TOOLS:
            if shutil.which(tool):
                (system_dir / tool).symlink_to(shutil.which(tool))
        path = f"{bin_dir}:{system_dir}"
    settings = dict(PATH=path, INSTALLED=installed, USER_ID=user_id, RACE=race, FAIL=fail,
                    CALLS=str(calls), LOCK=str(lock), HOLDER=str(holder_py),
                    RELEASED=str(released), LET_GO=str(let_go), CLOCK_RATE=str(clock_rate),
                    APT_LOCK_FILES=f"{lists_lock} {lock}", SUDO_ALLOWS=str(sudo),
                    SUDO_TIMESTAMP=str(tmp_path / "sudo-timestamp") if password else "",
                    MISSES=misses, FINDINGS=str(tmp_path / "findings"),
                    REAL_GREP=shutil.which("grep"))
    env = dict(os.environ, **settings, KEPT_BY_SUDO=" ".join(settings))
    env.pop("DEBIAN_FRONTEND", None)
    env.pop("SUDO_COMMAND", None)
    if proc_locks:
        env["PROC_LOCKS"] = str(proc_locks)
    holder = script = None
    input_reader, input_writer = os.pipe()
    if hold:
        until = [let_go] if hold == "until waited for" else []
        holder = subprocess.Popen([sys.executable, holder_py, lock, "120", released, *until],
                                  stdout=subprocess.PIPE)
        assert holder.stdout.readline() == b"held\n"
    try:
        script = subprocess.Popen(["sh", SCRIPT, *packages], env=env, stdin=input_reader,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        said = []
        if hold == "until waited for" or race:
            # However slowly the script comes to the lock, it finds it held.
            for line in script.stdout:
                said.append(line)
                if line.startswith("another apt run holds"):
                    break
            let_go.touch()
            if holder:
                holder.wait(timeout=60)
        out, err = script.communicate(timeout=60)
        done = subprocess.CompletedProcess(script.args, script.returncode, "".join(said) + out, err)
    finally:
        let_go.touch()  # a lock taken in a race is let go of, whatever happened
        if script and script.poll() is None:
            script.kill()
            script.communicate()
        if holder:
            holder.kill()
            holder.wait()
            holder.stdout.close()
        os.close(input_reader)
        os.close(input_writer)
    made = [call for call in (Call(*json.loads(line)) for line in
                              (calls.read_text().splitlines() if calls.exists() else []))
            if call.arguments != ["--version"]]
    let_go = [float(t) for t in released.read_text().split()] if released.exists() else []
    return done, made, lock, let_go


def test_nothing_missing_runs_no_apt(tmp_path):
    done, made, _, _ = install(tmp_path, ["gcc", "make"], installed="gcc make")
    assert (done.returncode, done.stdout, made) == (0, "", [])


@pytest.mark.parametrize("user_id, through_sudo", [("0", False), ("1000", True)])
def test_apt_waits_until_another_run_lets_go_of_its_lock(tmp_path, user_id, through_sudo):
    done, made, lock, let_go = install(tmp_path, ["gcc", "make", "ccache"], installed="make",
                                       user_id=user_id, hold="until waited for")
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "installing Debian packages: gcc ccache",
        f"another apt run holds {lock}: waiting for it (up to 900 s)"]
    assert [(call.arguments, call.through_sudo) for call in made] == [
        (UPDATE, through_sudo), (INSTALL + ["gcc", "ccache"], through_sudo)]
    [released] = let_go
    assert all(call.at > released for call in made)
    # Through sudo too, which resets the environment, debconf is told not to ask.
    assert [call.frontend for call in made] == ["noninteractive"] * 2


def test_sudo_that_allows_apt_get_alone_installs_and_debconf_waits_for_no_answer(tmp_path):
    # Such sudo refuses to set DEBIAN_FRONTEND; the script's input is a pipe held open.
    done, made, _, _ = install(tmp_path, ["gcc", "make", "ccache"], installed="make",
                               user_id="1000", sudo="apt-get")
    assert (done.returncode, done.stderr) == (0, "")
    assert [(call.arguments, call.through_sudo, call.waits_for_answer) for call in made] == [
        (UPDATE, True, False), (INSTALL + ["gcc", "ccache"], True, False)]


# Debian's rule for the sudo group wants the password, which sudo -n would refuse: it is asked
# for by the first sudo -l, and the runs after it need not ask again, the one that tells
# whether sudo sets DEBIAN_FRONTEND among them.
@pytest.mark.parametrize("sudo, frontend", [("all", "noninteractive"), ("apt-get", None)])
def test_sudo_that_wants_the_password_asks_for_it_once_before_anything_runs(tmp_path, sudo,
                                                                             frontend):
    done, made, _, _ = install(tmp_path, ["gcc", "make"], installed="make", user_id="1000",
                               sudo=sudo, password=True)
    assert (done.returncode, done.stderr) == (0, "")
    assert [(call.arguments, call.through_sudo, call.frontend) for call in made] == [
        (UPDATE, True, frontend), (INSTALL + ["gcc"], True, frontend)]
    assert (tmp_path / "sudo-timestamp").read_text() == " ".join(["-l", "apt-get", *UPDATE])


@pytest.mark.parametrize("user_id, sudo, status, ran, said", [
    ("0", None, 0, [UPDATE, INSTALL + ["gcc", "ccache"]], ""),
    ("1000", None, 1, [], "these Debian packages are missing: gcc ccache\n"
                          "installing them needs root or sudo, and sudo is not installed: as root, "
                          "run apt-get install gcc ccache\n"),
    ("1000", "nothing", 1, [], "these Debian packages are missing: gcc ccache\n"
                               "installing them needs root or sudo that may run apt-get, and sudo "
                               "refused it: as root, run apt-get install gcc ccache\n"),
    # Nothing runs, not even the update that sudo would allow.
    ("1000", "apt-get update", 1, [], "these Debian packages are missing: gcc ccache\n"
                                      "installing them needs root or sudo that may run apt-get, "
                                      "and sudo refused it: as root, run apt-get install gcc "
                                      "ccache\n"),
], ids=["root", "an ordinary user without sudo", "an ordinary user whom sudo refuses apt-get",
        "an ordinary user whom sudo allows apt-get update alone"])
def test_without_sudo_that_runs_apt_get_only_root_installs(tmp_path, user_id, sudo, status, ran,
                                                             said):
    done, made, _, _ = install(tmp_path, ["gcc", "make", "ccache"], installed="make",
                               user_id=user_id, sudo=sudo)
    assert (done.returncode, [call.arguments for call in made], done.stderr) == (
        status, ran, said)


def test_a_lock_taken_as_apt_get_starts_is_waited_for_and_apt_get_run_again(tmp_path):
    done, made, lock, let_go = install(tmp_path, ["gcc"], race="1")
    assert done.returncode == 0, done.stderr
    assert [call.arguments for call in made] == [UPDATE, UPDATE, INSTALL + ["gcc"]]
    [released] = let_go
    assert made[1].at > released
    assert f"another apt run holds {lock}: waiting for it (up to 900 s)" in done.stdout


# Through sudo, apt-get's own failure is told in its own words alone, not as sudo's refusal.
@pytest.mark.parametrize("user_id", ["0", "1000"], ids=["root", "through sudo"])
@pytest.mark.parametrize("fail, ran", [("1", [UPDATE]), ("2", [UPDATE, INSTALL + ["gcc"]])])
def test_any_other_failure_is_final(tmp_path, fail, ran, user_id):
    done, made, _, _ = install(tmp_path, ["gcc"], fail=fail, user_id=user_id)
    assert done.returncode != 0
    assert [call.arguments for call in made] == ran
    assert done.stderr == ("E: The repository 'http://deb.example bookworm Release' does not have "
                           "a Release file.\n")
    assert "waiting" not in done.stdout


# A reading of the table of locks may miss a lock held throughout (the kernel hands it out a page
# at a time while other processes lock and unlock files), and the lock is not let go of for that.
@pytest.mark.parametrize("misses", ["", "2", "2 3"],
                         ids=["every reading finds it", "a reading misses it",
                              "two readings in a row miss it"])
def test_the_wait_is_counted_by_the_clock(tmp_path, misses):
    # The lock is held throughout, and the clock runs 300 times as fast: each turn of the wait
    # takes 300 s by the clock, and the script gives up once 900 s have passed.
    done, made, lock, _ = install(tmp_path, ["gcc"], hold="throughout", clock_rate=300,
                                  misses=misses)
    assert done.returncode == 1
    assert done.stdout.splitlines() == [
        "installing Debian packages: gcc",
        f"another apt run holds {lock}: waiting for it (up to 900 s)"]
    assert done.stderr == f"another apt run still holds {lock} after 900 s: giving up\n"
    assert made == []


# Where the table of locks has another process's lock, from the lock file's device and inode.
@pytest.mark.parametrize("locked, held", [
    (lambda major, minor, inode: (major, minor, inode), True),
    (lambda major, minor, inode: (major, minor, inode * 10 + 5), False),
    (lambda major, minor, inode: (0xfff, 0xfffff, inode), False),
], ids=["its device and inode", "an inode whose number begins with its", "another device"])
def test_a_lock_is_the_files_by_its_device_and_inode(tmp_path, locked, held):
    lock = tmp_path / "lock-frontend"
    lock.touch()
    st = lock.stat()
    major, minor, inode = locked(os.major(st.st_dev), os.minor(st.st_dev), st.st_ino)
    table = tmp_path / "locks"
    table.write_text(f"1: POSIX  ADVISORY  WRITE 4321 {major:02x}:{minor:02x}:{inode} 0 EOF\n")
    # On a clock 300 times as fast, a lock held is given up on within seconds.
    done, made, _, _ = install(tmp_path, ["gcc"], clock_rate=300, proc_locks=table)
    assert (done.returncode, "waiting for it" in done.stdout) == (int(held), held)
    assert [call.arguments for call in made] == ([] if held else [UPDATE, INSTALL + ["gcc"]])
