#!/usr/bin/env bash
# build.sh [win|native|all] [TARGET...]: configures and builds the build trees
# under build/ (win: the DLL, host and Windows tests; native: the portable
# code with sanitizers, its tests and fuzzers).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
which=${1:-all}
shift || true

build_win() {
  if [ ! -f "$root/build/win/build.ninja" ]; then
    cmake -S "$root" -B "$root/build/win" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release
  fi
  cmake --build "$root/build/win" ${1:+--target "$@"}
}

build_native() {
  if [ ! -f "$root/build/native/build.ninja" ]; then
    cmake -S "$root" -B "$root/build/native" -G Ninja \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug
  fi
  cmake --build "$root/build/native" ${1:+--target "$@"}
}

case "$which" in
  win) build_win "$@" ;;
  native) build_native "$@" ;;
  all) build_win; build_native ;;
  *) echo "usage: build.sh [win|native|all] [TARGET...]" >&2; exit 2 ;;
esac
