#!/usr/bin/env bash
# Builds the fuzz targets and runs each for SECONDS (default 60), seeded with
# the sample data set. Prints executions and crashes per target; exits 1 when
# any target found a crash (its input is kept under build/fuzz/findings/).
set -euo pipefail
seconds=${1:-60}
cd "$(dirname "$0")/.."
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
work=$PWD/build/fuzz/run
findings=$PWD/build/fuzz/findings
rm -rf "$work"
mkdir -p "$work/sample" "$findings"
build/fuzz/tamup-sample "$work/sample" >/dev/null

seed() {  # seed KIND FILE...: a corpus folder holding the named sample files
  mkdir -p "$work/corpus/$1"
  local kind=$1
  shift
  for f in "$@"; do
    [ -f "$work/sample/$f" ] && cp "$work/sample/$f" "$work/corpus/$kind/$f"
  done
  return 0
}
seed legacy_records sysmsg.dat sysfile.dat
seed dump sysmsg.dat users.bbs nodes.dat
# A seed per kind of the kind table, each after the byte that picks it.
build/fuzz/fuzz/fuzz_seeds "$work/corpus/conversion"

printf '%-22s %12s %8s\n' target executions crashes
failed=0
for target in legacy_records conversion dump; do
  log="$work/$target.log"
  # The conversion target holds every kind, and gets the time of one each.
  time=$seconds
  [ "$target" = conversion ] && time=$((seconds * $(find "$work/corpus/conversion" -type f | wc -l)))
  status=0
  "build/fuzz/fuzz/fuzz_$target" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/$target-" "$work/corpus/$target" >"$log" 2>&1 || status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  crashes=0
  if [ "$status" -ne 0 ]; then
    crashes=1
    failed=1
    { grep -E "ERROR|SUMMARY|deadly signal|timeout" "$log" | head -5 >&2; } || true
  fi
  printf '%-22s %12s %8s\n' "$target" "${runs:-0}" "$crashes"
done
exit "$failed"
