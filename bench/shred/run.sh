#!/usr/bin/env bash
# run.sh BUILD: SHRED of a 256 MiB file with passes "1" against GNU shred
# -n 2 -u on an identical file, and against the bound of its own Windows calls
# (two passes of 4096-byte writes, each flushed, then the delete) in the same
# Wine process. Medians of several rounds, side by side.
. "$(dirname "$0")/../../tools/lib/preamble.sh"
bench_tree "$1" shred_bench
bytes=$((256 * 1024 * 1024))
rounds=${SHRED_BENCH_ROUNDS:-5}

# The sample lives on the default prefix's sandbox drive (S:), inside build/.
bench_sandbox bench-shred
bench=$build/bin/shred_bench.exe
run() { "$root/tools/wine-run" "$bench" "$@" 2> >(grep -v 'could not open working directory' >&2); }

own=$(run time "S:\\$folder\\sample" "$bytes" "$rounds")

gnu=()
for ((i = 0; i < rounds; i++)); do
  run make "S:\\$folder\\gnu" "$bytes"
  start=$(date +%s%N)
  shred -n 2 -u "$unix_folder/gnu"
  end=$(date +%s%N)
  gnu+=("$(awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }')")
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
shred_m=$(median $(awk '$1 == "shred" { print $2 }' <<<"$own"))
bound_m=$(median $(awk '$1 == "bound" { print $2 }' <<<"$own"))
gnu_m=$(median "${gnu[@]}")

awk -v s="$shred_m" -v b="$bound_m" -v g="$gnu_m" -v n="$rounds" -v mib=$((bytes / 1048576)) 'BEGIN {
  printf "SHRED of a %d MiB file, passes \"1\" (2 passes, each flushed), median of %d rounds\n", mib, n
  printf "  %-44s %9s %10s\n", "", "seconds", "MiB/s"
  printf "  %-44s %9.3f %10.0f\n", "Halvorix SHRED (FuncProc, in process)", s, 2 * mib / s
  printf "  %-44s %9.3f %10.0f\n", "bound: its Windows calls, same process", b, 2 * mib / b
  printf "  %-44s %9.3f %10.0f\n", "GNU shred -n 2 -u (whole process)", g, 2 * mib / g
  printf "goal faster than GNU shred: %s (%.2fx its time)\n", (s < g) ? "met" : "NOT met", s / g
  printf "goal within 10%% of the bound: %s (%+.1f%%)\n", (s <= 1.10 * b) ? "met" : "NOT met", 100 * (s / b - 1)
}'
