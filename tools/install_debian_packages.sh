#!/bin/sh
# Installs those of the Debian packages named that are missing, through sudo unless run as root
# (where sudo is missing or will not run apt-get for this user, it names them and fails).
# Another apt run (the upgrades a fresh machine makes as it first boots) may hold apt's locks:
# each apt-get waits until they are free, for up to LOCK_WAIT seconds, where apt would fail at
# once. apt's own DPkg::Lock::Timeout covers only the dpkg locks, not the lists lock of
# `apt-get update` nor the archives lock of a download (apt 2.6 to 3.3), and waits without a word.
#
#   tools/install_debian_packages.sh PACKAGE...
#
# APT_LOCK_FILES (default: apt's lock files) names the files whose locks are waited for, and
# PROC_LOCKS (default: /proc/locks) the kernel's table of the locks held.
set -u

LOCK_WAIT=900
locks=${APT_LOCK_FILES:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock \
/var/cache/apt/archives/lock}
proc_locks=${PROC_LOCKS:-/proc/locks}

missing=""
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -n "$missing" ] || exit 0
update="apt-get -o DPkg::Lock::Timeout=60 update -qq"
install="apt-get -o DPkg::Lock::Timeout=60 install -y -qq$missing"
SUDO=""
# Names what is missing and why it cannot be installed here, and fails.
cannot_install() {
  echo "these Debian packages are missing:$missing" >&2
  echo "installing them needs root or sudo$1: as root, run apt-get install$missing" >&2
  exit 1
}
uid=$(id -u)
if [ "$uid" != 0 ] && ! command -v sudo >/dev/null; then
  cannot_install ", and sudo is not installed"
fi
echo "installing Debian packages:$missing"
export DEBIAN_FRONTEND=noninteractive
if [ "$uid" != 0 ]; then
  # sudo -l asks the policy whether it runs these very commands for this user, running nothing
  # (and asking for the password where the rule wants one, which the runs below then need not):
  # its refusal cannot be taken for apt-get's own failure, and is not left to sudo's words alone
  # (it says nothing when the user may run other commands).
  if ! { sudo -l $update && sudo -l $install; } >/dev/null; then
    cannot_install " that may run apt-get, and sudo refused it"
  fi
  # sudo resets the environment, so the setting that keeps debconf from asking goes on its
  # command line; but a rule that names the command alone (`user ALL=(root) NOPASSWD:
  # /usr/bin/apt-get`, common in companies) refuses to set any variable, and sudo -l does not
  # tell, as it ignores them. A harmless run of apt-get tells, whatever words sudo says; where it
  # fails, for that or any reason, apt-get runs without the setting and with its input from
  # /dev/null, as debconf's last resort reads the answers from its input and would wait on a pipe
  # held open. Where no one is at a terminal, debconf then prints a package's question, reads the
  # end of its input and stores an empty answer, not the default (apt-get has no option for
  # debconf's frontend; the project's own packages ask nothing); at a terminal it may ask the
  # person there. (-n: a password, if any, was asked for above.)
  if sudo -n DEBIAN_FRONTEND=noninteractive apt-get --version >/dev/null 2>&1; then
    SUDO="sudo DEBIAN_FRONTEND=noninteractive"
  else
    SUDO="sudo"
    exec </dev/null
  fi
fi

# The first of the lock files a process holds a lock on, found in the table of locks by its
# device and inode (the files are root's to open, and apt's lock is an fcntl lock that flock(1)
# does not see). The table names the device of the file's mount, which stat gives for the file
# on most file systems, only for its directory on an overlay of several, and for neither on btrfs
# (a subvolume's own): the three are taken. The kernel hands the table out a page at a time, and
# a lock let go of meanwhile moves the later ones back a line: where other processes lock and
# unlock many files, as SQLite's do, one reading in some tens missed a lock held throughout. A
# file counts as free only when three readings in a row find no lock on it.
held_lock() {
  [ -r "$proc_locks" ] || return 1
  for file in $locks; do
    inode=$(stat -c %i "$file" 2>/dev/null) || continue
    devices=$({ stat -c '%Hd %Ld' "$file" "${file%/*}"; findmnt -no MAJ:MIN -T "$file" | tr : ' '
      } 2>/dev/null | while read -r major minor; do printf '|%02x:%02x' "$major" "$minor"; done)
    for reading in 1 2 3; do
      if grep -Eq " (${devices#|}):$inode " "$proc_locks"; then
        echo "$file"
        return 0
      fi
    done
  done
  return 1
}

# The seconds waited, by the clock: a turn of the loop takes more than the second it sleeps.
waited=0
wait_for_locks() {
  began=$(($(date +%s) - waited))
  while file=$(held_lock); do
    if [ "$waited" -ge "$LOCK_WAIT" ]; then
      echo "another apt run still holds $file after $LOCK_WAIT s: giving up" >&2
      return 1
    fi
    [ -n "${told:-}" ] || echo "another apt run holds $file: waiting for it (up to $LOCK_WAIT s)"
    told=1
    sleep 1
    waited=$(($(date +%s) - began))
  done
}

# Runs apt-get once no lock is held, and again when it failed because another run took one
# meanwhile; any other failure is final.
apt_get() {
  while :; do
    wait_for_locks || return 1
    $SUDO "$@" && return 0
    held_lock >/dev/null || return 1
  done
}

apt_get $update && apt_get $install
