#!/usr/bin/env bash
# run.sh BUILD_WIN_DIR: the dummy byte generator's kernels beside memset and
# a plain counter fill, in one native 64-bit process, on a 1 MiB block in
# cache and on 256 MiB; medians of passes taken in turns (GENERATOR_PASSES,
# 9 unless set). The same source built natively at -O2 twice: with GCC, the
# Windows build's compiler, and with clang. The 32-bit kernels under Wine
# are in the dummy benchmark.
. "$(dirname "$0")/../../tools/lib/preamble.sh"
build=$(cd "$1" && pwd)
mkdir -p "$build/bench/generator"
grep -m1 'model name' /proc/cpuinfo | sed 's/.*: /processor: /'
for compiler in g++ clang++; do
  native=$build/bench/generator/generator_bench_$compiler
  "$compiler" -O2 -std=c++20 -Wall -Wextra -I "$root" "$root/bench/generator/GeneratorBench.cpp" \
    "$root/portable/ByteGenerator.cpp" "$root/portable/CpuFeatures.cpp" -o "$native"
  echo "built with $compiler -O2:"
  "$native" "${GENERATOR_PASSES:-9}"
done
