#!/usr/bin/env bash
# Installs what is missing, builds both trees and runs the whole test suite:
# the native tests and fuzzers, then the Windows tests under Wine, in one
# ctest run that ends with its summary.
. "$(dirname "$0")/lib/preamble.sh"
. "$root/tools/lib/test-prefixes.sh"

set_up all

# One ctest run over both trees, so that one summary closes the suite.
cat > "$build/CTestTestfile.cmake" <<'CTEST'
subdirs("native")
subdirs("win")
CTEST

jobs=$(nproc)
[ "$jobs" -lt 4 ] && jobs=4
status=0
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs" "$@" || status=$?

# Leave no Wine server of the test prefixes running.
for name in "${suite_prefixes[@]}"; do
  prefix=$build/win/wine/$name
  [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
done
exit $status
