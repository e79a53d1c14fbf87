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
  # A tree configured with another compiler than the toolchain file names
  # (the posix-threads one, before) is configured afresh.
  local compiler
  compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER \(.*\))$/\1/p' "$root/cmake/mingw-i686.cmake")
  if [ -f "$build/win/CMakeCache.txt" ] &&
     ! grep -qs "^set(CMAKE_CXX_COMPILER \".*/$compiler\")" "$build"/win/CMakeFiles/*/CMakeCXXCompiler.cmake; then
    rm -rf "$build/win/CMakeCache.txt" "$build/win/CMakeFiles" "$build/win/build.ninja"
  fi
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
