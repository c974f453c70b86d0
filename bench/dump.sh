#!/usr/bin/env bash
# Times tamdump on a whole system of the new release, made by tamup migrate,
# against floors that do the reading and writing it must do with nothing in
# between, in calls of 128 KiB (on the machine measured the fastest there
# are: 1 MiB into a buffer of its own takes four times as long), and takes
# the peak memory of every run:
#   --check DIR        against cat reading every file of DIR;
#   --json users.dat   into a new file, against cat reading users.dat and dd
#                      writing as many bytes as the JSON holds into a new
#                      file;
#   --check of a folder that holds a msg.dat of 256 MiB of zeros, whose every
#                      record is wrong three times over (its memory counts).
# The check must stay within 4 times its floor and the JSON within 4 times
# its own; memory under 96 MB for a system of 1,000,000 records and under
# 64 MB for the zeros.
#
#   bench/dump.sh [BUILD_DIR [WORK_DIR]]
#
# BUILD_DIR is the build folder (default build/default); WORK_DIR receives
# the data (default BUILD_DIR/bench-dump) and is emptied first: some 8 GB
# at 1,000,000 records. SIZES (default "100000 1000000") are the users,
# message and file areas (each with three link lists of about five links)
# and nodes of each system, which has 65,000 events besides. ROUNDS (default
# 5) runs of each are made, tamdump and its floor taking turns so that what
# else the machine does falls on both alike; min and median are printed,
# the ratio of the mins. The write calls of --json are counted with strace
# -c when it is there.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
work=${2:-$build/bench-dump}
rounds=${ROUNDS:-5}
tamup=$build/tamup
tamdump=$build/tamdump
helper=$build/bench/tamup-bench
for tool in "$tamup" "$tamdump" "$helper"; do
  [[ -x $tool ]] || { echo "dump.sh: $tool is missing; build first (cmake --build --preset default)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "dump.sh: needs /usr/bin/time for the peak memory" >&2; exit 1; }
have_strace=""
if command -v strace >/dev/null && strace -f -c -o /dev/null true 2>/dev/null; then have_strace=1; fi
rm -rf "$work"
mkdir -p "$work"

now() { echo "${EPOCHREALTIME/,/.}"; }
# "seconds peak_kB" of "$@", its output to the file $1.
measure() {
  local to=$1 start end
  shift
  start=$(now)
  /usr/bin/time -f "%M" -o "$work/time.out" "$@" >"$to" 2>/dev/null || true
  end=$(now)
  awk -v a="$start" -v b="$end" -v kb="$(tail -1 "$work/time.out")" 'BEGIN { printf "%.3f %d\n", b - a, kb }'
}
# "min median" of the numbers given.
min_median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%s %s\n", v[1], v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else printf "-" }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
# The write calls of "$@", its output to the file $1, or "-".
writes() {
  local to=$1
  shift
  [[ -n $have_strace ]] || { echo "-"; return; }
  strace -f -c -o "$work/strace.out" -e trace=write,writev,pwrite64 "$@" >"$to" 2>/dev/null || true
  awk '$NF ~ /^(write|writev|pwrite64)$/ { w += $4 } END { printf "%d", w }' "$work/strace.out"
}

# A system of $2 records of each kind in $1/new.
make_system() {
  local dir=$1 count=$2 set
  mkdir -p "$dir/old"
  for set in users msg file nodes; do "$helper" make "$set" "$count" 1 "$dir/old"; done
  "$helper" make sched 65000 1 "$dir/old"
  "$tamup" migrate "$dir/old" "$dir/new" >/dev/null 2>&1
  rm -rf "$dir/old"
}

printf '%-9s %-8s %-17s %-17s %-6s %-8s | %-8s %-17s %-17s %-6s %-8s %s\n' records "files" "--check s" \
  "read floor s" ratio "peak" "JSON" "--json s" "write floor s" ratio "peak" "writes"
for count in ${SIZES-100000 1000000}; do
  dir=$work/$count
  make_system "$dir" "$count"
  files=("$dir"/new/*)
  bytes=$(cat "${files[@]}" | wc -c)
  check_s=() floor_s=() json_s=() write_s=() check_kb=0 json_kb=0
  for ((round = 0; round < rounds; round++)); do
    read -r s kb < <(measure /dev/null "$tamdump" --check "$dir/new/")
    check_s+=("$s") check_kb=$kb
    read -r s _ < <(measure /dev/null cat "${files[@]}")
    floor_s+=("$s")
    rm -f "$dir/users.json"
    read -r s kb < <(measure "$dir/users.json" "$tamdump" --json "$dir/new/users.dat")
    json_s+=("$s") json_kb=$kb
    json_bytes=$(stat -c %s "$dir/users.json")
    rm -f "$dir/users.json" "$dir/floor.json"
    read -r s _ < <(measure /dev/null sh -c 'cat "$1" >/dev/null && dd if=/dev/zero of="$2" bs=128K count="$3" \
      iflag=count_bytes 2>/dev/null' floor "$dir/new/users.dat" "$dir/floor.json" "$json_bytes")
    write_s+=("$s")
    rm -f "$dir/floor.json"
  done
  json_writes=$(writes "$dir/users.json" "$tamdump" --json "$dir/new/users.dat")
  rm -f "$dir/users.json"
  read -r check_min check_med < <(min_median "${check_s[@]}")
  read -r floor_min floor_med < <(min_median "${floor_s[@]}")
  read -r json_min json_med < <(min_median "${json_s[@]}")
  read -r write_min write_med < <(min_median "${write_s[@]}")
  printf '%-9s %-8s %-17s %-17s %-6s %-8s | %-8s %-17s %-17s %-6s %-8s %s\n' "$count" "$((bytes >> 20)) MB" \
    "$check_min $check_med" "$floor_min $floor_med" "$(ratio "$check_min" "$floor_min")" "$(mb "$check_kb") MB" \
    "$((json_bytes >> 20)) MB" "$json_min $json_med" "$write_min $write_med" "$(ratio "$json_min" "$write_min")" \
    "$(mb "$json_kb") MB" "$json_writes"
  rm -rf "$dir"
done

mkdir -p "$work/zeros"
head -c $((256 << 20)) /dev/zero >"$work/zeros/msg.dat"
read -r s kb < <(measure "$work/zeros.out" "$tamdump" --check "$work/zeros/")
echo
echo "--check of a msg.dat of 256 MiB of zeros: $s s, peak $(mb "$kb") MB, $(wc -l <"$work/zeros.out") lines"
rm -rf "$work"
