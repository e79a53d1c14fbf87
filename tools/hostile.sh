#!/usr/bin/env bash
# hostile.sh [--seconds N] [--calls N] [--seed S|random]... [--dll PATH]
#
# The long hostile-call pass: builds the Windows tree, then runs the driver
# (tests/wine/hostile) in the restart prefix for N seconds (default 600) with
# the seeds given (default: one random seed, printed for replay), and checks
# that nothing outside the driver's folder changed. Honours HALVORIX_BUILD_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HALVORIX_BUILD_DIR:-$root/build}
bash "$root/tools/bootstrap.sh"
bash "$root/tools/build.sh" win
args=("$@")
has_budget=no
for a in "${args[@]}"; do
  case "$a" in --seconds|--calls) has_budget=yes ;; esac
done
[ "$has_budget" = yes ] || args+=(--seconds 600)
# One pass at a time in the restart prefix, as ctest's RESOURCE_LOCK does.
exec flock "$build/win/wine/reboot.hostile.lock" \
  python3 "$root/tests/wine/hostile/run_hostile.py" \
    --wine-run "$root/tools/wine-run" \
    --driver "$build/win/bin/hostile_driver.exe" \
    --host "$build/win/bin/halvorix.exe" \
    "${args[@]}"
