#!/usr/bin/env bash
# Times `make test` from a clean clone the way the smallest CI machine runs it: two cores
# (CORES, default 0,1), JOBS=2, no ccache, and prints the time of each step. REV picks the
# commit (default HEAD); uncommitted changes are not in the clone. Run it on a quiet machine:
# anything else on those cores is counted too.
set -euo pipefail
rev=${REV:-HEAD}
cores=${CORES:-0,1}
jobs=${JOBS:-2}
top=$(git rev-parse --show-toplevel)
work=$(mktemp -d "${TMPDIR:-/tmp}/veltrane_timing_XXXXXX")
git clone -q --no-local "$top" "$work/clone"
git -C "$work/clone" checkout -q "$(git -C "$top" rev-parse "$rev")"
cd "$work/clone"
echo "timing a clean 'make test' of $(git log -1 --format='%h %s' | cut -c1-60) on cores $cores, JOBS=$jobs"
echo "logs in $work"
total=0
step() {
  local name=$1
  shift
  local start end
  start=$(date +%s)
  if ! taskset -c "$cores" env CCACHE_DISABLE=1 "$@" >"$work/$name.log" 2>&1; then
    echo "$name failed: see $work/$name.log" >&2
    exit 1
  fi
  end=$(date +%s)
  total=$((total + end - start))
  printf '%-14s %4d s  (%d:%02d)\n' "$name" $((end - start)) $(((end - start) / 60)) $(((end - start) % 60))
}
# `-o install -o build` keep each test step from building again: the build step has done it.
step setup make deps JOBS="$jobs"
step build make build JOBS="$jobs"
step cpp-tests make -o install -o build test-cpp JOBS="$jobs"
step python-tests make -o install -o build test-python JOBS="$jobs"
printf '%-14s %4d s  (%d:%02d)\n' total $total $((total / 60)) $((total % 60))
