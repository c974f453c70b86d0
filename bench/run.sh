#!/usr/bin/env bash
# Times every conversion on large legacy data sets, each into existing output
# files of about the same size, against two floors that do the same reading
# and writing with nothing in between: the shell's
#   sh -c 'cat INPUT... >/dev/null && head -c N /dev/zero >OUT'
# with N the bytes the conversion wrote, and tamup-bench copy, which does the
# same in one process of this program's own file layer. Every time is that of
# a whole process started from here. Peak memory (resident) is that of the
# conversion's process, taken with /usr/bin/time when it is there.
#
#   bench/run.sh [BUILD_DIR [WORK_DIR]]
#
# BUILD_DIR is the build folder (default build/default), with tamup in it
# and tamup-bench in its bench/; WORK_DIR receives the data sets (default
# BUILD_DIR/bench-run) and is emptied first.
# REPEAT (default 2) runs of each are made; the fastest counts. KINDS and
# GROWTH_KINDS pick the kinds of the first two tables; BEFORE_COUNTS and
# MANY_COUNTS the sizes of the node inputs of the third (empty: none).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
work=${2:-$build/bench-run}
repeat=${REPEAT:-2}
tamup=$build/tamup
helper=$build/bench/tamup-bench
for tool in "$tamup" "$helper"; do
  [[ -x $tool ]] || { echo "run.sh: $tool is missing; build first (cmake --build --preset default)" >&2; exit 1; }
done
rm -rf "$work"
mkdir -p "$work"

# kind: legacy set made, the legacy files read, the output files written (in
# new/ or, for limits, the current directory), the output files that must be
# read as well.
declare -A make=([users]=users [msg]=msg [echolink]=msg [file]=file [filelink]=file [sched]=sched
                 [limits]=config [nodes]=nodes [packers]=config)
declare -A reads=([users]=users.bbs [msg]="config.dat sysmsg.dat" [echolink]=sysmsg.dat [file]=sysfile.dat
                  [filelink]=sysfile.dat [sched]=sched.dat [limits]=config.dat [nodes]="config.dat nodes.dat"
                  [packers]=config.dat)
declare -A writes=([users]="new/users.dat new/users.idx" [msg]="new/msg.dat new/msg.idx"
                   [echolink]=new/echolink.dat [file]="new/file.dat new/file.idx" [filelink]=new/fecholnk.dat
                   [sched]=new/events.dat [limits]=limits.dat [nodes]=new/nodes.dat [packers]=new/packer.dat)
declare -A rereads=([echolink]=new/echolink.dat [filelink]=new/fecholnk.dat [nodes]=new/nodes.dat)
# Files written whole count whole; of the others, the records that changed
# or were added count.
declare -A whole=([new/events.dat]=1 [limits.dat]=1)
# limits and packers convert what config.dat holds: 11 levels, 3 packers.
declare -A fixed=([limits]=11 [packers]=3)

now() { echo "${EPOCHREALTIME/,/.}"; }
gnu_time=""
if [[ -x /usr/bin/time ]] && /usr/bin/time -f %M true >/dev/null 2>&1; then gnu_time=/usr/bin/time; fi
size() { stat -c %s "$1" 2>/dev/null || echo 0; }

# Runs "$@" $repeat times, each after `prepare`, and prints the fastest time.
fastest() {
  local prepare=$1 best="" start end t
  shift
  for ((i = 0; i < repeat; i++)); do
    $prepare
    start=$(now)
    "$@" >/dev/null
    end=$(now)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
    if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

# Sets up $dir for one kind at one count: old/ holds the legacy set,
# existing/ the output files that converting another set (sharing half the
# echo tags) gave, run/ is where each timed run starts afresh. The sets are
# the kind's own, COUNT records each, unless OLD_SET and PRIOR_SET (and
# PRIOR_COUNT) say otherwise.
dir=""
prepare_kind() {
  local kind=$1 count=$2
  dir=$work/$kind-$count
  mkdir -p "$dir/old" "$dir/prior" "$dir/existing/new"
  "$helper" make "${OLD_SET:-${make[$kind]}}" "$count" 1 "$dir/old"
  "$helper" make "${PRIOR_SET:-${make[$kind]}}" "${PRIOR_COUNT:-$count}" 2 "$dir/prior"
  (cd "$dir/existing" && "$tamup" "$kind" ../prior/ new/ >/dev/null)
}
# The copy is flushed to disk before the clock starts, so that a conversion's
# flush of a file it appends to does not also carry the copy's bytes (the
# whole cache where sync takes no files).
flush_run() { find "$dir/run" -type f -exec sync {} + 2>/dev/null || sync; }
fresh_run() { rm -rf "$dir/run" && cp -a "$dir/existing" "$dir/run" && flush_run; }
convert() { (cd "$dir/run" && "$tamup" "$kind" ../old/ new/); }

# The peak resident size in MB of one conversion into a fresh folder, or "-".
peak_mb() {
  [[ -n $gnu_time ]] || { echo "-"; return; }
  fresh_run
  (cd "$dir/run" && "$gnu_time" -f %M -o "$work/peak" "$tamup" "$kind" ../old/ new/ >/dev/null)
  awk -v k="$(cat "$work/peak")" 'BEGIN { printf "%.1f", k / 1024 }'
}

# Prints: kind (or LABEL), records (or RECORDS), input and output bytes,
# the conversion's time, the shell floor's and their ratio, the copy floor's
# and that ratio, the peak memory and the conversion's time per record.
measure() {
  local kind=$1 count=$2 records
  prepare_kind "$kind" "$count"
  local t_convert
  t_convert=$(fastest fresh_run convert)
  local in_files=() in_bytes=0 out_bytes=0 f
  for f in ${reads[$kind]}; do in_files+=("$dir/old/$f"); done
  for f in ${rereads[$kind]:-}; do in_files+=("$dir/existing/$f"); done
  for f in "${in_files[@]}"; do in_bytes=$((in_bytes + $(size "$f"))); done
  for f in ${writes[$kind]}; do
    if [[ -n ${whole[$f]:-} ]]; then
      out_bytes=$((out_bytes + $(size "$dir/run/$f")))
    else
      out_bytes=$((out_bytes + $("$helper" changed "$dir/existing/$f" "$dir/run/$f")))
    fi
  done
  local peak t_shell t_copy t_flushed
  peak=$(peak_mb)
  # The file names are plain paths under $work, so they need no quoting
  # inside the shell's command.
  t_shell=$(fastest fresh_run sh -c "cat ${in_files[*]} >/dev/null && head -c $out_bytes /dev/zero >$dir/run/floor.out")
  t_copy=$(fastest fresh_run "$helper" copy "$out_bytes" "$dir/run/floor.out" "${in_files[@]}")
  # What a conversion that must reach the disk cannot beat: the shell's floor
  # with its output flushed once at the end.
  t_flushed=$(fastest fresh_run sh -c "cat ${in_files[*]} >/dev/null && head -c $out_bytes /dev/zero >$dir/run/floor.out \
    && sync $dir/run/floor.out")
  records=${RECORDS:-${fixed[$kind]:-$count}}
  awk -v k="${LABEL:-$kind}" -v r="$records" -v i="$in_bytes" -v o="$out_bytes" -v c="$t_convert" -v f="$t_shell" \
    -v p="$t_copy" -v s="$t_flushed" -v m="$peak" \
    'BEGIN { printf "%-13s %8d %11d %11d %9.3f %8.3f %6.1f %8.3f %6.1f %9.3f %6.1f %8s %9.2f\n", k, r, i, o, c, f,
             (f > 0 ? c / f : 0), p, (p > 0 ? c / p : 0), s, (s > 0 ? c / s : 0), m, 1e6 * c / r }'
  rm -rf "$dir"
}

header() {
  printf "%-13s %8s %11s %11s %9s %8s %6s %8s %6s %9s %6s %8s %9s\n" kind records "in bytes" "out bytes" "convert s" \
    "floor s" ratio "copy s" ratio "flushed s" ratio "peak MB" "us/record"
}

echo "Every kind at its largest input, into existing output files of about the same size (fastest of $repeat runs)"
echo "floor: sh -c 'cat INPUT >/dev/null && head -c N /dev/zero >OUT'; copy: tamup-bench copy; flushed: the floor"
echo "and then sync OUT. users, msg and file flush their records to disk a group at a time, before its index entries"
echo "(groups of 1 MiB doubling to 32 MiB: 7 flushes for 100,000 users), nodes four times, sched and limits once;"
echo "echolink, filelink, packers, floor and copy flush nothing, so for the link kinds the flushed floor is no measure"
header
declare -A scale=([users]=100000 [msg]=100000 [echolink]=100000 [file]=100000 [filelink]=100000 [sched]=65000
                  [limits]=1 [nodes]=100000 [packers]=1)
for kind in ${KINDS-users nodes echolink filelink msg file sched limits packers}; do
  measure "$kind" "${scale[$kind]}"
done

echo
echo "Growth with the number of records"
header
declare -A growth=([sched]="8000 32000 65000")
for kind in ${GROWTH_KINDS-sched nodes echolink filelink}; do
  for count in ${growth[$kind]:-25000 50000 100000}; do measure "$kind" "$count"; done
done

# A whole system migrated at once, against the nine runs of single kinds
# into an empty folder (from inside it, as the README once had it) and one
# tamdump --check: the migrate does all of that plus its staging, a flush of
# every file and the moves into place; with --add, also a copy of the files
# already there.
tamdump=$build/tamdump
system=$work/system
rm -rf "$system"
mkdir -p "$system/old" "$system/prior"
for set in users msg file nodes; do
  "$helper" make "$set" 100000 1 "$system/old"
  "$helper" make "$set" 100000 2 "$system/prior"
done
"$helper" make sched 65000 1 "$system/old"
"$helper" make sched 65000 2 "$system/prior"
kinds_and_check() {
  (cd "$system/new" && for kind in msg echolink file filelink sched users limits nodes packers; do
     "$tamup" "$kind" ../old/ >/dev/null || exit 2
   done) && "$tamdump" --check "$system/new/" >/dev/null
}
empty_new() { rm -rf "$system/new" && mkdir -p "$system/new"; }
no_new() { rm -rf "$system/new"; }
# The folder a migrate with --add adds to: the prior system, migrated.
"$tamup" migrate "$system/prior" "$system/existing" >/dev/null 2>&1
existing_new() { rm -rf "$system/new" && cp -a "$system/existing" "$system/new"; }
# From inside new/, nodes would take the new nodes.dat for the old one.
existing_kinds_and_check() {
  (cd "$system/new" && for kind in msg echolink file filelink sched users limits packers; do
     "$tamup" "$kind" ../old/ >/dev/null || exit 2
   done) && (cd "$system" && "$tamup" nodes old/ new/ >/dev/null) && "$tamdump" --check "$system/new/" >/dev/null
}
t_kinds=$(fastest empty_new kinds_and_check)
t_migrate=$(fastest no_new "$tamup" migrate "$system/old" "$system/new" 2>/dev/null)
t_kinds_add=$(fastest existing_new existing_kinds_and_check)
t_migrate_add=$(fastest existing_new "$tamup" migrate "$system/old" "$system/new" --add 2>/dev/null)

echo
echo "A whole system (100,000 users, message and file areas and nodes, 65,000 events; fastest of $repeat runs)"
printf "%-22s %12s %12s %6s\n" "" "nine kinds +" "migrate s" ratio
printf "%-22s %12s %12s %6s\n" "" "check s" "" ""
awk -v k="$t_kinds" -v m="$t_migrate" 'BEGIN { printf "%-22s %12.3f %12.3f %6.2f\n", "into an empty folder", k, m, m / k }'
awk -v k="$t_kinds_add" -v m="$t_migrate_add" \
  'BEGIN { printf "%-22s %12.3f %12.3f %6.2f\n", "--add to a system", k, m, m / k }'
rm -rf "$system"

# ---- Link conversions on inputs the first table does not make ----
# scattered: the existing link file has a free slot after every record;
# shuffled: its records lie in a random order; one-tag: every area gives the
# same tag, its lists alternately full and short, into no link file; rerun:
# the conversion into the file that converting the same areas gave. Each at
# LINK_COUNTS areas (default 10,000, 100,000 and 300,000), same floor.
prepare_link_input() {
  local input=$1 count=$2
  dir=$work/$input-$count
  mkdir -p "$dir/old" "$dir/prior" "$dir/existing/new"
  case $input in
    one-tag)
      "$helper" make msg-one-tag "$count" 1 "$dir/old"
      return;;
    rerun)
      "$helper" make msg "$count" 1 "$dir/old"
      (cd "$dir/existing" && "$tamup" echolink ../old/ new/ >/dev/null)
      return;;
  esac
  "$helper" make msg "$count" 1 "$dir/old"
  "$helper" make msg "$count" 2 "$dir/prior"
  (cd "$dir/existing" && "$tamup" echolink ../prior/ new/ >/dev/null)
  local how=shuffle
  [[ $input == scattered ]] && how=spread
  "$helper" slots "$how" "$dir/existing/new/echolink.dat"
}

measure_link_input() {
  local input=$1 count=$2 kind=echolink
  prepare_link_input "$input" "$count"
  local t_convert in_files=("$dir/old/sysmsg.dat") in_bytes=0 out_bytes f peak t_shell t_copy
  t_convert=$(fastest fresh_run convert)
  [[ -f $dir/existing/new/echolink.dat ]] && in_files+=("$dir/existing/new/echolink.dat")
  for f in "${in_files[@]}"; do in_bytes=$((in_bytes + $(size "$f"))); done
  out_bytes=$("$helper" changed "$dir/existing/new/echolink.dat" "$dir/run/new/echolink.dat")
  peak=$(peak_mb)
  t_shell=$(fastest fresh_run sh -c "cat ${in_files[*]} >/dev/null && head -c $out_bytes /dev/zero >$dir/run/floor.out")
  t_copy=$(fastest fresh_run "$helper" copy "$out_bytes" "$dir/run/floor.out" "${in_files[@]}")
  awk -v k="$input" -v r="$count" -v i="$in_bytes" -v o="$out_bytes" -v c="$t_convert" -v f="$t_shell" \
    -v p="$t_copy" -v m="$peak" \
    'BEGIN { printf "%-13s %8d %11d %11d %9.3f %8.3f %6.1f %8.3f %6.1f %9s %6s %8s %9.2f\n", k, r, i, o, c, f,
             (f > 0 ? c / f : 0), p, (p > 0 ? c / p : 0), "-", "-", m, 1e6 * c / r }'
  rm -rf "$dir"
}

echo
echo "echolink on other inputs (kind column: the input)"
header
for input in ${LINK_INPUTS:-scattered shuffled one-tag rerun}; do
  for count in ${LINK_COUNTS:-10000 100000 300000}; do measure_link_input "$input" "$count"; done
done

echo
echo "Inputs the first table does not make, against the same floors"
header
# One new node before every node of a large nodes.dat, which moves them all;
# records counts those of nodes.dat.
for count in ${BEFORE_COUNTS-10000 100000 300000 1000000}; do
  OLD_SET=first-nodes PRIOR_SET=nodes PRIOR_COUNT=$count RECORDS=$count LABEL=nodes-1-first measure nodes 1
done
# Many nodes converted into a nodes.dat of as many.
for count in ${MANY_COUNTS-300000 1000000}; do LABEL=nodes-many measure nodes "$count"; done
