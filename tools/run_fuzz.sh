#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a set time, some at a time, and prints one line per
# target: seconds run, inputs executed, coverage and outcome. Exits non-zero when any target
# found something (its input is kept under <build>/findings/<target>/).
#
#   tools/run_fuzz.sh <fuzz build dir> <seconds per target> <targets at once>
set -euo pipefail

build=$(cd "$1" && pwd)
seconds=$2
parallel=$3
seeds=$(cd "$(dirname "$0")/../fuzz/corpus" && pwd)

run_one() {
  local binary=$1 name
  name=$(basename "$binary")
  name=${name#fuzz_}
  # Inputs the fuzzer finds go to the build's corpus; the seeds in the repository stay as they are.
  mkdir -p "$build/corpus/$name" "$build/findings/$name" "$build/logs"
  local log=$build/logs/$name.log start end status=0
  start=$(date +%s)
  "$binary" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name/" "$build/corpus/$name" "$seeds/$name" \
    >"$log" 2>&1 || status=$?
  end=$(date +%s)
  local execs cov outcome
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  if [ "$status" = 0 ]; then outcome=clean; else outcome="FINDING (see $log)"; fi
  printf '%-22s %6ss %12s execs  cov %6s  %s\n' "$name" "$((end - start))" "${execs:-?}" \
    "${cov:-?}" "$outcome" >"$build/logs/$name.summary"
  return "$status"
}
export -f run_one
export build seconds seeds

rm -f "$build"/logs/*.summary
status=0
find "$build/fuzz" -maxdepth 1 -name 'fuzz_*' -type f -executable | sort |
  xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {} || status=$?
cat "$build"/logs/*.summary
exit "$status"
