#!/usr/bin/env bash
# Runs the built C++ and Python tests with the wall clock shifted by libfaketime (Debian package
# `faketime`), to find tests that pass only on some days. Monotonic time stays real, so waits and
# time limits keep their length. Not part of `make test`; run `make build` first.
#
#   tools/shifted_clock_test.sh '+3650d'                     # ten years on
#   tools/shifted_clock_test.sh '@2027-12-31 23:59:50' -k x  # from a moment (local time); more
#                                                            # arguments go to pytest
#
# Known artefact of the mechanism: libfaketime's own lock can hang a child forked while other
# threads call into it (test_fork's children forked while threads open stores, now and then).
set -euo pipefail

[ $# -ge 1 ] || { sed -n '6,8p' "$0"; exit 2; }
spec=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/py
faketime=$(ls /usr/lib/*-linux-gnu/faketime/libfaketime.so.1 2>/dev/null | head -n 1)
[ -n "$faketime" ] || { echo "libfaketime is missing: apt-get install faketime" >&2; exit 2; }

# libfaketime 0.9.10 refuses an absolute sleep on the monotonic clock when it leaves that clock
# alone (Python's time.sleep makes one); this shim, preloaded first, hands such sleeps to the kernel.
shim=$root/build/shifted_clock_sleep.so
if [ ! -e "$shim" ] || [ "$0" -nt "$shim" ]; then
  cc -O2 -shared -fPIC -o "$shim" -x c - -ldl <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* req, struct timespec* rem) {
  if (clock == CLOCK_MONOTONIC || clock == CLOCK_BOOTTIME)
    return syscall(SYS_clock_nanosleep, clock, flags, req, rem) == 0 ? 0 : errno;
  static int (*next)(clockid_t, int, const struct timespec*, struct timespec*);
  if (!next) next = (int (*)(clockid_t, int, const struct timespec*, struct timespec*))dlsym(
                 RTLD_NEXT, "clock_nanosleep");
  return next(clock, flags, req, rem);
}
C
fi

export FAKETIME=$spec FAKETIME_DONT_RESET=1 DONT_FAKE_MONOTONIC=1
export LD_PRELOAD="$shim $faketime"
jobs=${JOBS:-2}
# As the tests read it: local time (an '@' moment is one too), with the offset that places it.
echo "the tests' clock: $(date '+%Y-%m-%d %H:%M:%S %z') (${TZ:-local time})"
cpp=0 py=0
rm -rf "$build/tests/cpp/gtest-results"
(cd "$build" && "$root/build/venv/bin/ctest" --output-on-failure -j"$jobs") || cpp=1
VELTRANE_BUILD_DIR=$build "$root/build/venv/bin/python" -m pytest -q -n "$jobs" -p no:cacheprovider \
  "$root/tests/python" "$@" || py=1
[ $cpp = 0 ] || echo "shifted clock: the C++ tests failed"
[ $py = 0 ] || echo "shifted clock: the Python tests failed"
[ $cpp$py = 00 ]
