#!/usr/bin/env bash
# Installs what is missing, builds both trees and runs the whole test suite:
# the native tests and fuzzers, then the Windows tests under Wine, in one
# ctest run that ends with its summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HALVORIX_BUILD_DIR:-$root/build}

bash "$root/tools/bootstrap.sh"
bash "$root/tools/build.sh" all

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
for prefix in "$build"/win/wine/default "$build"/win/wine/locale "$build"/win/wine/reboot "$build"/win/wine/unprivileged \
              "$build"/win/wine/faults; do
  [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
done
exit $status
