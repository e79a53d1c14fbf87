#!/usr/bin/env bash
# run.sh BUILD: MAKEDUMMY of a 256 MiB file against plain 1 MiB WriteFile
# calls of zeros to a new file, in the same Wine process, medians of several
# rounds side by side (DUMMY_BENCH_ROUNDS, 15 unless set).
. "$(dirname "$0")/../../tools/lib/preamble.sh"
bench_tree "$1" dummy_bench
bytes=$((256 * 1024 * 1024))
rounds=${DUMMY_BENCH_ROUNDS:-15}

# The files live on the default prefix's sandbox drive (S:), inside build/.
bench_sandbox bench-dummy
"$root/tools/wine-run" "$build/bin/dummy_bench.exe" "S:\\$folder" "$bytes" "$rounds" \
  2> >(grep -v 'could not open working directory' >&2)
