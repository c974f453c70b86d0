#!/bin/sh
# migrate.sh OLD NEW: the whole system of OLD into NEW, all or nothing; the
# one command below does it all (README, "Converting a whole system").
# TAMUP names the program (default tamup, found on the PATH); TAMUP=tamup240
# migrates a 2.40 system.
exec "${TAMUP:-tamup}" migrate "$@"
