#!/usr/bin/env bash
# CI: the Windows editions, cross-built with MinGW-w64 and tested under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-mingw-w64-x86-64-posix wine wine64 googletest)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Wine makes its prefix (the Windows installation the programs run in, in
# the build folder) on first use and goes on updating it in the background
# for a while; a test started meanwhile may fail to start. So the prefix is
# made and settled before the build runs any program in it, and settled
# again before the tests.
export WINEPREFIX="$PWD/build/windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
settle() {
  wineboot --init >/dev/null 2>&1 || true
  wineserver --wait
}
cmake --preset windows
settle
cmake --build --preset windows
settle
ctest --preset windows
