#!/usr/bin/env bash
# CI: clang-tidy over the programs' sources with the checks of .clang-tidy,
# every finding an error, on the compile commands of the test build. The
# Windows half of the file layer is held to its own compiler's warnings in
# the Windows build, which fails on any.
set -euo pipefail
cd "$(dirname "$0")/.."

test -f build/default/compile_commands.json || cmake --preset default >/dev/null
ls platform/*.cpp record/*.cpp legacy/*.cpp library/*.cpp driver/*.cpp dump/*.cpp sample/*.cpp |
  grep -v '/file_windows\.cpp$' |
  xargs -P "$(nproc)" -n 4 clang-tidy -p build/default --quiet 2> >(grep -v -e 'warnings\? generated\.$' \
    -e '^Suppressed [0-9]* warnings' -e '^Use -header-filter' >&2)
