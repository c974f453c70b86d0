#!/bin/sh
# migrate.sh OLD NEW: converts every kind of data of a 2.41 system in OLD
# into NEW, in the order the README gives, then checks NEW with tamdump.
# It runs from inside NEW, so that limits.dat and stats.dat, which tamup
# writes to the current folder, land in the new system too. It stops at the
# first conversion that fails, with that conversion's exit status.
#
# TAMUP and TAMDUMP name the programs (default tamup and tamdump, found on
# the PATH); TAMUP=tamup240 converts a 2.40 system.

if [ $# -ne 2 ]; then
  echo "usage: migrate.sh OLD NEW" >&2
  exit 1
fi
TAMUP=${TAMUP:-tamup}
TAMDUMP=${TAMDUMP:-tamdump}

# OLD is named in full, as the conversions run from inside NEW.
old=$(cd "$1" && pwd) || exit 2
mkdir -p "$2" && cd "$2" || exit 2

for kind in msg echolink file filelink sched users limits nodes packers; do
  echo "$TAMUP $kind $old/"
  "$TAMUP" "$kind" "$old/"
  status=$?
  if [ $status -ne 0 ]; then
    echo "migrate.sh: $TAMUP $kind ended with exit status $status; the kinds after it were not converted" >&2
    exit $status
  fi
done

echo "$TAMDUMP --check ./"
"$TAMDUMP" --check ./
