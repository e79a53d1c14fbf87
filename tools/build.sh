#!/usr/bin/env bash
# build.sh [win|native|all] [TARGET...]: configures and builds the build trees
# under build/ (win: the DLL, host and Windows tests; native: the portable
# code with sanitizers, its tests and fuzzers).
# HALVORIX_BUILD_DIR puts the trees elsewhere, e.g. for a second checkout's
# worth of builds side by side; the default is build/ in the clone.
. "$(dirname "$0")/lib/preamble.sh"
which=${1:-all}
shift || true

build_win() {
  if [ ! -f "$build/win/build.ninja" ]; then
    cmake -S "$root" -B "$build/win" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release
  fi
  cmake --build "$build/win" ${1:+--target "$@"}
}

build_native() {
  if [ ! -f "$build/native/build.ninja" ]; then
    cmake -S "$root" -B "$build/native" -G Ninja \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug
  fi
  cmake --build "$build/native" ${1:+--target "$@"}
}

case "$which" in
  win) build_win "$@" ;;
  native) build_native "$@" ;;
  all) build_win; build_native ;;
  *) echo "usage: build.sh [win|native|all] [TARGET...]" >&2; exit 2 ;;
esac
