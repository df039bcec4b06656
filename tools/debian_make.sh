#!/usr/bin/env bash
# tools/debian_make.sh SUITE [TARGET...]: runs `make TARGET...` (default: test) on a stock Debian
# system of SUITE, as a newcomer would: in a fresh clone of this checkout's HEAD (commit first:
# uncommitted changes are not in it), inside a minimal Debian root that holds only git, make,
# g++, python3 and ca-certificates, in a chroot: as root, or with AS_USER=1 as an ordinary user
# in the sudo group (without a password, as on a developer's own machine) in a clone of their
# own, the way most people run it. docs/building.md names the suites it is tested on; run each,
# both ways, before a release.
#   SUITE: bookworm (Debian 12), trixie (Debian 13), forky or testing (Debian testing), or any
#   suite debootstrap knows.
# Needs root, debootstrap (installed when missing, with apt-get) and a Debian mirror (the one
# this machine's apt uses, or MIRROR). The root is made once per suite and kept as a tarball in
# ${XDG_CACHE_HOME:-~/.cache}/veltrane-debian-roots/ (delete it to make it again); every run
# unpacks a fresh copy and removes it afterwards.
# Environment: JOBS is passed to make; CORES (e.g. 2-7) runs the build under taskset; KEEP=1
# keeps the root (its path is printed) to look inside; MIRROR names the Debian mirror; AS_USER=1
# runs make as the user `developer`, whom it adds to the root with sudo (installed in the copy).
# The log is <cache>/make-SUITE.log (make-SUITE-user.log with AS_USER=1); its last line, also
# printed, says how the run went and as whom. The exit status is make's (2 when no suite is
# given, or when the root, or the user in it, could not be made).
set -u
[ -n "${1:-}" ] || { echo "usage: tools/debian_make.sh SUITE [TARGET...]" >&2; exit 2; }
suite=$1
shift
targets=${*:-test}
[ "$(id -u)" = 0 ] || { echo "run it as root: it makes and enters a chroot" >&2; exit 2; }
head=$(git rev-parse HEAD 2>/dev/null) ||
  { echo "run it inside the project's checkout" >&2; exit 2; }
cache=${XDG_CACHE_HOME:-$HOME/.cache}/veltrane-debian-roots
mkdir -p "$cache"
tarball=$cache/$suite-minbase.tar
log=$cache/make-$suite.log
as_user=0
[ "${AS_USER:-0}" = 1 ] && as_user=1 log=$cache/make-$suite-user.log

mirror() {
  if [ -n "${MIRROR:-}" ]; then echo "$MIRROR"; return; fi
  local m
  m=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null)
  [ -n "$m" ] || m=$(awk '/^deb / {print $2; exit}' /etc/apt/sources.list 2>/dev/null)
  echo "${m:-http://deb.debian.org/debian}"
}

make_root() {
  command -v debootstrap >/dev/null ||
    { apt-get update -qq && apt-get install -y -qq debootstrap; } >/dev/null 2>&1 ||
    { echo "debootstrap is missing and could not be installed"; return 1; }
  local dir script
  dir=$(mktemp -d)
  script=/usr/share/debootstrap/scripts/$suite
  # A debootstrap older than the suite has no script for it; testing's is sid's.
  [ -e "$script" ] || script=/usr/share/debootstrap/scripts/sid
  echo "making a $suite root with debootstrap (a few minutes, once)"
  if ! debootstrap --variant=minbase "$suite" "$dir" "$(mirror)" "$script" \
      >"$cache/$suite-debootstrap.log" 2>&1; then
    echo "debootstrap $suite failed (see $cache/$suite-debootstrap.log)"
    rm -rf "$dir"
    return 1
  fi
  # A mirror that is a snapshot serves testing's Release file past its Valid-Until date.
  echo 'Acquire::Check-Valid-Until "false";' >"$dir/etc/apt/apt.conf.d/99no-valid-until"
  cp /etc/resolv.conf "$dir/etc/" 2>/dev/null
  mount --bind /proc "$dir/proc"
  mount --bind /dev "$dir/dev"
  chroot "$dir" /bin/sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq git make g++ python3 ca-certificates' >>"$cache/$suite-debootstrap.log" 2>&1
  local rc=$?
  umount "$dir/proc" "$dir/dev"
  if [ $rc -ne 0 ]; then
    echo "git, make, g++ and python3 failed to install in the $suite root"
    rm -rf "$dir"
    return 1
  fi
  chmod 755 "$dir"  # mktemp made it 0700
  tar -C "$dir" -cf "$tarball" .
  rm -rf "$dir"
}

[ -f "$tarball" ] || make_root || exit 2

work=$(mktemp -d) || exit 2
root=$work/root
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}"; done
  if [ "${KEEP:-0}" = 1 ]; then echo "root kept: $root"; else rm -rf "$work"; fi
}
trap cleanup EXIT
bind() {  # bind SOURCE [mount options]: SOURCE at the same path inside the root
  mkdir -p "$root$1" && mount --bind ${2:+-o "$2"} "$1" "$root$1" && mounted+=("$root$1")
}
mkdir -p "$root"
tar -C "$root" -xf "$tarball"
chmod 755 "$root"
# /dev/shm is a mount of its own that /dev's bind leaves out: without it, only root can make
# the semaphores of Python's multiprocessing.
for m in /proc /sys /dev /dev/pts /dev/shm; do bind "$m"; done
# The Python package indexes and settings this machine uses reach the root the same way.
for d in /opt/wheels /opt/pypi /opt/pypi-more; do [ -d "$d" ] && bind "$d" ro; done
cp /etc/pip.conf "$root/etc/pip.conf" 2>/dev/null
cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/" 2>/dev/null
cp /etc/resolv.conf "$root/etc/" 2>/dev/null
: >"$log"
home=/root who="as root"
if [ $as_user = 1 ]; then
  home=/home/developer who="as an ordinary user with sudo"
  chroot "$root" /bin/sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq sudo &&
    useradd -m -s /bin/bash -G sudo developer &&
    echo "developer ALL=(ALL) NOPASSWD:ALL" >/etc/sudoers.d/developer &&
    chmod 440 /etc/sudoers.d/developer' >>"$log" 2>&1 ||
    { echo "sudo or the user could not be set up in the $suite root (see $log)"; exit 2; }
fi
if [ -f "$HOME/.config/pip/pip.conf" ]; then
  mkdir -p "$root$home/.config/pip" && cp "$HOME/.config/pip/pip.conf" "$root$home/.config/pip/"
fi
git clone -q . "$root$home/project" && git -C "$root$home/project" checkout -q "$head" ||
  { echo "clone failed"; exit 2; }
[ $as_user = 0 ] || chroot "$root" chown -R developer:developer "$home" ||
  { echo "the clone could not be given to the user"; exit 2; }

env=(HOME=$home PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin CI=true)
for v in PIP_DEFAULT_TIMEOUT PIP_DISABLE_PIP_VERSION_CHECK PIP_CERT PIP_FIND_LINKS \
         PIP_INDEX_URL PIP_EXTRA_INDEX_URL; do
  [ -n "${!v:-}" ] && env+=("$v=${!v}")
done
jobs=""
[ -n "${JOBS:-}" ] && jobs="JOBS=$JOBS"
run=(chroot "$root")
[ -n "${CORES:-}" ] && run=(taskset -c "$CORES" chroot "$root")
[ $as_user = 0 ] || run+=(runuser -u developer --)
versions=$(chroot "$root" /bin/sh -c 'echo "$(python3 --version 2>&1), g++ $(g++ -dumpversion)"')
start=$(date +%s)
"${run[@]}" /usr/bin/env -i "${env[@]}" \
  /bin/sh -c "cd $home/project && timeout 5400 make $targets $jobs" >>"$log" 2>&1
rc=$?
secs=$(($(date +%s) - start))
if [ $rc -eq 0 ]; then
  echo "stock $suite ($versions), $who: make $targets passed in $secs s" >>"$log"
else
  first=$(grep -m1 -E 'error:|FAILED|Error [0-9]|not found|Timeout' "$log" | cut -c1-200)
  echo "stock $suite ($versions), $who: make $targets failed (rc $rc) after $secs s:" \
    "$first" >>"$log"
fi
echo "log: $log"
tail -n 1 "$log"
exit $rc
