#!/usr/bin/env bash
# hostile.sh [--jobs N] [--seconds N] [--calls N] [--seed S|random]... [--dll PATH]
#
# The long hostile-call pass: builds the Windows tree, then runs the driver
# (tests/wine/hostile) in the restart prefix for N seconds (default 600) with
# the seeds given (default: one random seed, printed for replay), and checks
# that nothing outside the driver's folders changed; its F: and O: are a
# nearly full and a read-only small disk, mounted for the run (as root).
# --jobs N runs N drivers side by side, each in a prefix of its own
# (BUILD/win/wine/hostile-1 ...) with its own sandbox, disks and canaries,
# and sums their figures. Honours HALVORIX_BUILD_DIR.
. "$(dirname "$0")/lib/preamble.sh"
set_up win
args=("$@")
has_budget=no
jobs=0
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[$i]}" in
    --seconds|--calls) has_budget=yes ;;
    --jobs) jobs=${args[$((i + 1))]:-0} ;;
  esac
done
[ "$has_budget" = yes ] || args+=(--seconds 600)
run=(python3 "$root/tests/wine/hostile/run_hostile.py"
     --wine-run "$root/tools/wine-run" --test-media "$root/tools/test-media"
     --driver "$build/win/bin/hostile_driver.exe" --host "$build/win/bin/halvorix.exe" "${args[@]}")
if [ "$jobs" -gt 0 ]; then
  # A prefix per job, made once and kept for later runs.
  missing=()
  for ((j = 1; j <= jobs; j++)); do
    [ -f "$build/win/wine/hostile-$j/system.reg" ] || missing+=("hostile-$j")
  done
  [ ${#missing[@]} -eq 0 ] || bash "$root/tools/make-test-prefixes" "$build/win" "${missing[@]}"
  exec flock "$build/win/wine/hostile-jobs.lock" "${run[@]}"
fi
# One pass at a time in the restart prefix, as ctest's RESOURCE_LOCK does.
exec flock "$build/win/wine/reboot.hostile.lock" "${run[@]}"
