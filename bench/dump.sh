#!/usr/bin/env bash
# Times tamdump showing and checking users.dat and users.idx of 100,000,
# 200,000 and 400,000 users, with the peak memory of each process, to show
# that memory stays flat and time grows in step with the file.
#
#   bench/dump.sh [BUILD_DIR [WORK_DIR]]
#
# BUILD_DIR is the build folder (default build/default); WORK_DIR receives
# the data (default BUILD_DIR/bench-dump) and is emptied first. It needs
# about 700 MB free.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
work=${2:-$build/bench-dump}
for tool in "$build/tamup" "$build/tamdump" "$build/bench/tamup-bench"; do
  [[ -x $tool ]] || { echo "dump.sh: $tool is missing; build first (cmake --build --preset default)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "dump.sh: needs /usr/bin/time for the peak memory" >&2; exit 1; }

measure() { /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -1; }

printf '%-8s %-12s %-22s %-22s %-22s\n' users bytes "--json users.dat" "users.idx" "--check"
for count in 100000 200000 400000; do
  rm -rf "$work"
  mkdir -p "$work/old" "$work/new"
  "$build/bench/tamup-bench" make users "$count" 1 "$work/old/"
  (cd "$work/new" && "$build/tamup" users ../old/ ./ >/dev/null)
  cd "$work"
  read -r json_s json_kb < <(measure "$build/tamdump" --json new/users.dat)
  read -r idx_s idx_kb < <(measure "$build/tamdump" new/users.idx)
  read -r check_s check_kb < <(measure "$build/tamdump" --check new/)
  cd - >/dev/null
  printf '%-8s %-12s %-22s %-22s %-22s\n' "$count" "$(stat -c %s "$work/new/users.dat")" \
    "$json_s s, $((json_kb / 1024)) MB" "$idx_s s, $((idx_kb / 1024)) MB" "$check_s s, $((check_kb / 1024)) MB"
done
rm -rf "$work"
