#!/usr/bin/env bash
# Times every conversion on large legacy data sets, each into existing output
# files of about the same size, against the floor: tamup-bench floor, one
# process that reads every input file whole and writes each output file's
# bytes (those the conversion wrote: the records that changed or were added,
# or the whole file where it is replaced whole) with calls of 1 MiB, and
# flushes each output file to disk once where the kind must flush (users,
# msg, file, nodes, sched, limits). For the link kinds (echolink, filelink)
# a second floor also reads every link list of the old areas as the format
# requires: marks, zone:net/node.point@domain, the parts left out carried
# over, and the key of every tag. Method and figures: docs/benchmark.md.
#
#   bench/run.sh [BUILD_DIR [WORK_DIR [TMPFS_DIR]]]
#
# BUILD_DIR is the build folder (default build/default), with tamup in it
# and tamup-bench in its bench/; WORK_DIR, on disk, receives the data sets
# (default BUILD_DIR/bench-run) and TMPFS_DIR, on a memory file system, a
# copy of them (default /dev/shm/tamup-bench; none when /dev/shm is not
# there); both are emptied first.
# Every kind is measured where it lies on disk and on tmpfs, ROUNDS (default
# 5) times each, the conversion and its floors taking turns, so that what
# else the machine does falls on all of them alike; min and median are
# printed. SIZES (default "100000 1000000") are the records of users, msg,
# file, nodes, echolink and filelink; sched converts 65,535 events (the most
# events.dat holds), limits and packers what config.dat holds. KINDS picks
# the kinds; TABLES (default "kinds links nodes system") the tables.
# Peak memory (resident) is that of the conversion's process, taken with
# /usr/bin/time; the write and flush calls of the conversion and of the
# floor are counted with strace -c -f, when these are there.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
disk_work=${2:-$build/bench-run}
tmpfs_work=${3:-/dev/shm/tamup-bench}
rounds=${ROUNDS:-5}
tamup=$build/tamup
tamdump=$build/tamdump
helper=$build/bench/tamup-bench
for tool in "$tamup" "$helper"; do
  [[ -x $tool ]] || { echo "run.sh: $tool is missing; build first (cmake --build --preset default)" >&2; exit 1; }
done
places=(disk)
rm -rf "$disk_work"
mkdir -p "$disk_work"
if [[ -d $(dirname "$tmpfs_work") ]]; then
  rm -rf "$tmpfs_work"
  mkdir -p "$tmpfs_work"
  places+=(tmpfs)
fi
declare -A work=([disk]=$disk_work [tmpfs]=$tmpfs_work)

# What each kind reads and writes comes from the program's kind table
# (tamup-bench kinds): the old files it reads, the files it writes (in new/
# or, for limits and stats.dat, the current directory) and how; a file it
# rewrites in place it must read as well, and a file it replaces counts
# whole. The legacy set a kind's data is made from goes by its own old file.
declare -A set_of=([users.bbs]=users [sysmsg.dat]=msg [sysfile.dat]=file [sched.dat]=sched [config.dat]=config
                   [nodes.dat]=nodes)
declare -A make=() reads=() writes=() rereads=() whole=() links=()
table_kinds=()
while read -r line; do
  read -r -a old <<<"${line%%|*}"
  kind=${old[0]}
  table_kinds+=("$kind")
  reads[$kind]="${old[*]:1}"
  make[$kind]=${set_of[${old[1]}]}
  for written in ${line#*|}; do
    path=${written%%:*}
    path=${path#./}
    writes[$kind]+=" $path"
    case ${written##*:} in
      replaced) whole[$path]=1 ;;
      rewritten) rereads[$kind]+=" $path" ;;
    esac
  done
  # The link kinds: their old areas' link lists are what the parsing floor
  # reads.
  if [[ -n ${rereads[$kind]:-} && ${make[$kind]} == @(msg|file) ]]; then links[$kind]="${make[$kind]} ${old[1]}"; fi
done < <("$helper" kinds)
# The kinds that must reach the disk, and so flush: those that append in
# step, replace a file or change one through a journal, but for the link
# kinds and packers, which flush nothing.
declare -A flushes=([users]=1 [msg]=1 [file]=1 [nodes]=1 [sched]=1 [limits]=1)
# sched converts the most events events.dat holds; limits and packers what
# config.dat holds: 11 levels, 3 packers.
declare -A fixed_count=([sched]=65535 [limits]=1 [packers]=1)
declare -A fixed_records=([limits]=11 [packers]=3)

now() { echo "${EPOCHREALTIME/,/.}"; }
gnu_time=""
if [[ -x /usr/bin/time ]] && /usr/bin/time -f %M true >/dev/null 2>&1; then gnu_time=/usr/bin/time; fi
have_strace=""
if command -v strace >/dev/null && strace -f -c -o /dev/null true 2>/dev/null; then have_strace=1; fi
size() { stat -c %s "$1" 2>/dev/null || echo 0; }

# Seconds that "$@" takes, run from the folder $1. What it says on stderr
# (warnings: msg and file of more than 65,535 areas give one for most areas,
# whose 16-bit numbers repeat) goes to a file beside that folder, on the same
# file system, as a sysop's log would.
timed() {
  local folder=$1 start end
  shift
  start=$(now)
  (cd "$folder" && "$@" >/dev/null 2>"$folder/../stderr.out")
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}
# "min median" of the numbers given.
min_median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%s %s", v[1], v[int((NR + 1) / 2)] }'; }

# The data of one kind at one count in $dir of each place: old/ holds the
# legacy set, existing/ the output files that converting another set
# (sharing half the echo tags) gave, run/ is where each timed run starts
# afresh. The sets are made on disk and copied to tmpfs. PREPARE, when set,
# names a function that fills old/ and existing/new/ in its stead.
declare -A dirs=()
prepare() {
  local kind=$1 count=$2 name=$3 place
  for place in "${places[@]}"; do dirs[$place]=${work[$place]}/$name; done
  local dir=${dirs[disk]}
  mkdir -p "$dir/old" "$dir/prior" "$dir/existing/new"
  if [[ -n ${PREPARE:-} ]]; then
    $PREPARE "$dir" "$count"
  else
    "$helper" make "${OLD_SET:-${make[$kind]}}" "$count" 1 "$dir/old"
    "$helper" make "${PRIOR_SET:-${make[$kind]}}" "${PRIOR_COUNT:-$count}" 2 "$dir/prior"
    (cd "$dir/existing" && "$tamup" "$kind" ../prior/ new/ >/dev/null 2>/dev/null)
  fi
  rm -rf "$dir/prior"
  [[ -n ${dirs[tmpfs]:-} ]] && cp -a "$dir" "${dirs[tmpfs]}"
  return 0
}
# The copy is flushed to disk before the clock starts, so that a
# conversion's flush of a file it appends to does not also carry the copy's
# bytes.
fresh_run() {
  local dir=$1
  rm -rf "$dir/run" && cp -a "$dir/existing" "$dir/run"
  find "$dir/run" -type f -exec sync {} + 2>/dev/null || sync
}
floor_outputs_gone() { find "$1/run" -name '*.floor' -delete; sync -f "$1/run" 2>/dev/null || true; }

# "writes flushes" of "$@" run from $1, as strace -c -f counts them (write
# calls of every kind; fsync and fdatasync), or "- -".
calls() {
  local folder=$1
  shift
  [[ -n $have_strace ]] || { echo "- -"; return; }
  (cd "$folder" && strace -f -c -o "$folder/../strace.out" \
     -e trace=write,pwrite64,writev,pwritev,pwritev2,fsync,fdatasync "$@" >/dev/null 2>/dev/null)
  awk '$NF ~ /^(write|pwrite64|writev|pwritev|pwritev2)$/ { w += $4 }
       $NF ~ /^(fsync|fdatasync)$/ { f += $4 }
       END { printf "%d %d", w, f }' "$folder/../strace.out"
}

header() {
  printf "%-5s %-14s %8s %8s %8s %15s %15s %11s %15s %11s %8s %7s %13s %11s\n" where kind records "in MB" "out MB" \
    "tamup s min/med" "floor s min/med" "ratio" "parse s min/med" "ratio" "us/rec" "peak MB" "writes/flush" \
    "floor w/f"
}

declare -A per_record=()
# Measures one kind at one count on every place. LABEL names the row,
# RECORDS counts its records (default: the count).
measure() {
  local kind=$1 count=$2 label=${LABEL:-$1} place
  local name=$label-$count
  prepare "$kind" "$count" "$name"
  local records=${RECORDS:-${fixed_records[$kind]:-$count}}
  # One run untimed first: what it writes is what the floors write.
  local dir=${dirs[disk]} f
  fresh_run "$dir"
  (cd "$dir/run" && "$tamup" "$kind" ../old/ new/ >/dev/null 2>"$dir/stderr.out")
  { echo "== $name"; head -5 "$dir/stderr.out"; tail -1 "$dir/stderr.out"; } >>"$disk_work/stderr.log"
  local in_files=() in_bytes=0 out_bytes=0 outputs=()
  for f in ${reads[$kind]}; do in_files+=("../old/$f"); done
  for f in ${rereads[$kind]:-}; do [[ -f $dir/existing/$f ]] && in_files+=("../existing/$f"); done
  for f in "${in_files[@]}"; do in_bytes=$((in_bytes + $(size "$dir/run/$f"))); done
  for f in ${writes[$kind]}; do
    local n
    if [[ -n ${whole[$f]:-} ]]; then
      n=$(size "$dir/run/$f")
    else
      n=$("$helper" changed "$dir/existing/$f" "$dir/run/$f")
    fi
    out_bytes=$((out_bytes + n))
    outputs+=("$f.floor" "$n")
  done
  local floor=("$helper" floor ${flushes[$kind]:+--flush} "${in_files[@]}" --out "${outputs[@]}")
  local parse=()
  if [[ -n ${links[$kind]:-} ]]; then
    read -r variant area_file <<<"${links[$kind]}"
    local parse_inputs=()
    for f in "${in_files[@]}"; do [[ $f == ../old/$area_file ]] || parse_inputs+=("$f"); done
    parse=("$helper" floor --links "$variant" "../old/$area_file" "${parse_inputs[@]}" --out "${outputs[@]}")
  fi
  local peak="-" counts floor_counts
  if [[ -n $gnu_time ]]; then
    fresh_run "$dir"
    (cd "$dir/run" && "$gnu_time" -f %M -o ../peak "$tamup" "$kind" ../old/ new/ >/dev/null 2>/dev/null)
    peak=$(awk '{ printf "%.1f", $1 / 1024 }' "$dir/peak")
  fi
  fresh_run "$dir"
  counts=$(calls "$dir/run" "$tamup" "$kind" ../old/ new/)
  floor_counts=$(calls "$dir/run" "${floor[@]}")
  floor_outputs_gone "$dir"

  declare -A t_tamup=() t_floor=() t_parse=()
  for ((round = 0; round < rounds; round++)); do
    for place in "${places[@]}"; do
      local d=${dirs[$place]}
      fresh_run "$d"
      t_tamup[$place]+=" $(timed "$d/run" "$tamup" "$kind" ../old/ new/)"
      floor_outputs_gone "$d"
      t_floor[$place]+=" $(timed "$d/run" "${floor[@]}")"
      if ((${#parse[@]} > 0)); then
        floor_outputs_gone "$d"
        t_parse[$place]+=" $(timed "$d/run" "${parse[@]}")"
      fi
    done
  done
  for place in "${places[@]}"; do
    local tm tf tp="" parse_col="-" parse_ratio="-"
    read -r -a tm <<<"$(min_median ${t_tamup[$place]})"
    read -r -a tf <<<"$(min_median ${t_floor[$place]})"
    if [[ -n ${t_parse[$place]:-} ]]; then
      read -r -a tp <<<"$(min_median ${t_parse[$place]})"
      parse_col=$(printf "%.3f/%.3f" "${tp[0]}" "${tp[1]}")
      parse_ratio=$(awk -v a="${tm[0]}" -v b="${tp[0]}" -v c="${tm[1]}" -v d="${tp[1]}" \
        'BEGIN { printf "%.1f/%.1f", a / b, c / d }')
    fi
    per_record[$place:$label:$count]=$(awk -v t="${tm[1]}" -v r="$records" 'BEGIN { printf "%.3f", 1e6 * t / r }')
    awk -v w="$place" -v k="$label" -v r="$records" -v i="$in_bytes" -v o="$out_bytes" -v a="${tm[0]}" \
      -v b="${tm[1]}" -v c="${tf[0]}" -v d="${tf[1]}" -v p="$parse_col" -v q="$parse_ratio" -v m="$peak" \
      -v n="${counts/ //}" -v fl="${floor_counts/ //}" \
      'BEGIN { printf "%-5s %-14s %8d %8.1f %8.1f %7.3f/%-7.3f %7.3f/%-7.3f %5.1f/%-5.1f %15s %11s %8.2f %7s %13s %11s\n",
               w, k, r, i / 1048576, o / 1048576, a, b, c, d, a / c, b / d, p, q, 1e6 * b / r, m, n, fl }'
  done
  local place_dir
  for place_dir in "${dirs[@]}"; do rm -rf "$place_dir"; done
}

echo "Each kind into existing output files of about the same size; min/median of $rounds rounds, tamup and its"
echo "floors taking turns. floor: tamup-bench floor (reads each input, writes each output's bytes, 1 MiB a call;"
echo "flushes each output once for users, msg, file, nodes, sched, limits); parse: the floor that also reads every"
echo "link list. ratio: tamup to the floor, min to min and median to median. writes/flush: the write and"
echo "fsync/fdatasync calls of one run, counted by strace -c -f. us/rec: median microseconds a record."

if [[ " ${TABLES-kinds links nodes system} " == *" kinds "* ]]; then
  header
  sizes=(${SIZES-100000 1000000})
  for count in "${sizes[@]}"; do
    for kind in ${KINDS-${table_kinds[*]}}; do
      # The kinds of a fixed size are measured once.
      [[ -n ${fixed_count[$kind]:-} && $count != "${sizes[0]}" ]] && continue
      measure "$kind" "${fixed_count[$kind]:-$count}"
    done
  done
  echo
  echo "Time per record at the largest size against the smallest (median us a record)"
  if ((${#sizes[@]} > 1)); then
    printf "%-5s %-10s %10s %10s %6s\n" where kind "us small" "us large" ratio
    for place in "${places[@]}"; do
      for kind in ${KINDS-users msg file nodes echolink filelink}; do
        small=${per_record[$place:$kind:${sizes[0]}]:-}
        large=${per_record[$place:$kind:${sizes[-1]}]:-}
        [[ -n $small && -n $large ]] || continue
        awk -v w="$place" -v k="$kind" -v a="$small" -v b="$large" \
          'BEGIN { printf "%-5s %-10s %10.3f %10.3f %6.2f\n", w, k, a, b, b / a }'
      done
    done
  fi
fi

# ---- Link conversions on inputs the first table does not make ----
# scattered: the existing link file has a free slot after every record;
# shuffled: its records lie in a random order; one-tag: every area gives the same tag, its lists alternately full and
# short, into no link file; rerun: the conversion into the file that
# converting the same areas gave. Each at LINK_COUNTS areas.
link_input() {
  local dir=$1 count=$2
  case $input in
    one-tag)
      "$helper" make msg-one-tag "$count" 1 "$dir/old"
      return;;
    rerun)
      "$helper" make msg "$count" 1 "$dir/old"
      (cd "$dir/existing" && "$tamup" echolink ../old/ new/ >/dev/null 2>/dev/null)
      return;;
  esac
  "$helper" make msg "$count" 1 "$dir/old"
  "$helper" make msg "$count" 2 "$dir/prior"
  (cd "$dir/existing" && "$tamup" echolink ../prior/ new/ >/dev/null 2>/dev/null)
  local how=shuffle
  [[ $input == scattered ]] && how=spread
  "$helper" slots "$how" "$dir/existing/new/echolink.dat"
}

if [[ " ${TABLES-kinds links nodes system} " == *" links "* ]]; then
  echo
  echo "echolink on other inputs (kind column: the input)"
  header
  for input in ${LINK_INPUTS:-scattered shuffled one-tag rerun}; do
    for count in ${LINK_COUNTS:-100000 300000}; do PREPARE=link_input LABEL=$input measure echolink "$count"; done
  done
fi

if [[ " ${TABLES-kinds links nodes system} " == *" nodes "* ]]; then
  echo
  echo "Node inputs the first table does not make"
  header
  # One new node before every node of a large nodes.dat, which moves them
  # all; records counts those of nodes.dat.
  for count in ${BEFORE_COUNTS-100000 1000000}; do
    OLD_SET=first-nodes PRIOR_SET=nodes PRIOR_COUNT=$count RECORDS=$count LABEL=nodes-1-first measure nodes 1
  done
fi

# A whole system migrated at once, against the nine runs of single kinds
# into an empty folder (from inside it) and one tamdump --check: the migrate
# does all of that plus its staging, a flush of every file and the moves into
# place; with --add, also a copy of the files already there. On disk only.
if [[ " ${TABLES-kinds links nodes system} " == *" system "* ]]; then
  system=$disk_work/system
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
  # From inside new/, nodes would take the new nodes.dat for the old one.
  existing_kinds_and_check() {
    (cd "$system/new" && for kind in msg echolink file filelink sched users limits packers; do
       "$tamup" "$kind" ../old/ >/dev/null || exit 2
     done) && (cd "$system" && "$tamup" nodes old/ new/ >/dev/null) && "$tamdump" --check "$system/new/" >/dev/null
  }
  "$tamup" migrate "$system/prior" "$system/existing" >/dev/null 2>&1
  t_kinds=() t_migrate=() t_kinds_add=() t_migrate_add=()
  for ((round = 0; round < rounds; round++)); do
    rm -rf "$system/new" && mkdir -p "$system/new"
    t_kinds+=("$(timed "$system" kinds_and_check)")
    rm -rf "$system/new"
    t_migrate+=("$(timed "$system" "$tamup" migrate "$system/old" "$system/new")")
    rm -rf "$system/new" && cp -a "$system/existing" "$system/new" && sync
    t_kinds_add+=("$(timed "$system" existing_kinds_and_check)")
    rm -rf "$system/new" && cp -a "$system/existing" "$system/new" && sync
    t_migrate_add+=("$(timed "$system" "$tamup" migrate "$system/old" "$system/new" --add)")
  done
  echo
  echo "A whole system on disk (100,000 users, message and file areas and nodes, 65,000 events; min/median of $rounds)"
  printf "%-22s %17s %17s %11s\n" "" "nine kinds+check" "migrate s" ratio
  row() {
    local label=$1 k m
    read -r -a k <<<"$(min_median $2)"
    read -r -a m <<<"$(min_median $3)"
    awk -v l="$label" -v a="${k[0]}" -v b="${k[1]}" -v c="${m[0]}" -v d="${m[1]}" \
      'BEGIN { printf "%-22s %8.3f/%-8.3f %8.3f/%-8.3f %5.2f/%-5.2f\n", l, a, b, c, d, c / a, d / b }'
  }
  row "into an empty folder" "${t_kinds[*]}" "${t_migrate[*]}"
  row "--add to a system" "${t_kinds_add[*]}" "${t_migrate_add[*]}"
  rm -rf "$system"
fi
rm -rf "$tmpfs_work"
find "$disk_work" -mindepth 1 -not -name stderr.log -delete
