#!/usr/bin/env bash
# Compares what two builds of tamup make of the same data, kind by kind:
# every file byte for byte (users.dat but for each user's first and last
# call, the time of the run), standard output, standard error and the exit
# status. Each kind converts COUNT (default 50,000) records into existing
# files of as many, into an empty folder, and (msg and file) under -N.
#
#   bench/same_bytes.sh OLD_BUILD_DIR NEW_BUILD_DIR [WORK_DIR]
#
# WORK_DIR (default NEW_BUILD_DIR/same-bytes) is emptied first. KINDS picks
# the kinds. The exit status is 1 when anything differs.
set -uo pipefail

old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
work=${3:-$new/same-bytes}
helper=$old/bench/tamup-bench
for tool in "$old/tamup" "$new/tamup" "$helper"; do
  [[ -x $tool ]] || { echo "same_bytes.sh: $tool is missing" >&2; exit 2; }
done
rm -rf "$work"
mkdir -p "$work"

declare -A set_of=([users]=users [msg]=msg [echolink]=msg [file]=file [filelink]=file [sched]=sched
                   [limits]=config [nodes]=nodes [packers]=config)
# The time stamps of a user: bytes 284 to 291 of each 748-byte record.
only_call_times_differ() {
  # cmp says 1 for files that differ, which pipefail would take for the verdict.
  { cmp -l "$1" "$2" || true; } | awk '{ at = ($1 - 1) % 748; if (at < 284 || at > 291) bad = 1 } END { exit bad }' &&
    [[ $(stat -c %s "$1") == $(stat -c %s "$2") ]]
}
same_folders() {
  local a=$1 b=$2 f
  diff -rq "$a" "$b" >/dev/null && return 0
  while read -r f; do
    [[ -f $a/$f && -f $b/$f ]] || return 1
    cmp -s "$a/$f" "$b/$f" && continue
    [[ ${f##*/} == users.dat ]] && only_call_times_differ "$a/$f" "$b/$f" && continue
    return 1
  done < <({ cd "$a" && find . -type f; cd "$b" && find . -type f; } | sort -u)
  return 0
}

failed=0
for kind in ${KINDS:-users msg file sched limits packers nodes echolink filelink}; do
  for variant in into-existing into-empty short-names; do
    [[ $variant == short-names && $kind != msg && $kind != file ]] && continue
    d=$work/$kind-$variant
    mkdir -p "$d/old" "$d/prior" "$d/base/new"
    "$helper" make "${set_of[$kind]}" "${COUNT:-50000}" 1 "$d/old" >/dev/null
    if [[ $variant != into-empty ]]; then
      "$helper" make "${set_of[$kind]}" "${COUNT:-50000}" 2 "$d/prior" >/dev/null
      (cd "$d/base" && "$old/tamup" "$kind" ../prior/ new/ >/dev/null 2>&1)
    fi
    args=("$kind" ../old/ new/)
    [[ $variant == short-names ]] && args=("$kind" -N ../old/ new/)
    for build in old new; do
      program=$old/tamup
      [[ $build == new ]] && program=$new/tamup
      # Both run in a folder of one name, as what a run says names its
      # files in full where the sysop named no folder (stats.dat).
      rm -rf "$d/run" "$d/run-$build"
      cp -a "$d/base" "$d/run"
      (cd "$d/run" && "$program" "${args[@]}" >"../$build.out" 2>"../$build.err"; echo $? >"../$build.status")
      mv "$d/run" "$d/run-$build"
    done
    verdict=same
    for f in out err status; do cmp -s "$d/old.$f" "$d/new.$f" || verdict="differs ($f)"; done
    same_folders "$d/run-old" "$d/run-new" || verdict="differs (files)"
    [[ $verdict == same ]] || failed=1
    echo "$kind $variant: $verdict (exit status $(cat "$d/new.status"), $(wc -l <"$d/new.err") lines on stderr)"
    rm -rf "$d"
  done
done
exit $failed
