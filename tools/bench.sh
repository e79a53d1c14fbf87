#!/usr/bin/env bash
# bench.sh [NAME ...]: builds the Windows tree and runs the benchmarks
# bench/NAME/run.sh (all of them when none is named). Each prints its figures
# side by side with what it is compared against.
. "$(dirname "$0")/lib/preamble.sh"
set_up win
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for dir in "$root"/bench/*/; do names+=("$(basename "$dir")"); done
fi
for name in "${names[@]}"; do
  echo "== $name"
  bash "$root/bench/$name/run.sh" "$build/win"
done
