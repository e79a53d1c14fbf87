#!/usr/bin/env bash
# Installs what is missing, builds both trees and runs the whole test suite:
# the native tests and fuzzers, then the Windows tests under Wine, in one
# ctest run that ends with its summary. Where this kernel runs no 32-bit
# program, only the tests that need no Wine run, and it fails naming that.
. "$(dirname "$0")/lib/preamble.sh"
. "$root/tools/lib/test-prefixes.sh"
. "$root/tools/lib/ia32.sh"

mkdir -p "$build"
if ! ia32_runs "$build"; then
  echo "test.sh: $ia32_cause; only the tests that need no Wine will run" >&2
  set_up all
  ia32_suite_without_wine "$@"
fi
set_up all

# One ctest run over both trees, so that one summary closes the suite.
cat > "$build/CTestTestfile.cmake" <<'CTEST'
subdirs("native")
subdirs("win")
CTEST

# The first Wine process of a prefix's session starts the prefix's server and
# system processes, and they inherit its standard output and error: a test
# that was that process stays "running" for ctest, whose pipe they hold, until
# the session ends with the last test of the prefix, minutes after its own
# end. So the prefixes whose tests run side by side get their session from a
# holder with no test's output, kept open until ctest is done (closing its
# input ends it, also when this script is stopped). The serialised prefixes
# (locale, reboot, faults) keep their sessions as the tests make them: their
# tests restart sessions on purpose.
holders=()
for name in default unprivileged; do
  exec {holder}> >(exec "$root/tools/wine-run" --as "$name" "$build/win/bin/halvorix.exe" --batch >/dev/null 2>&1)
  holders+=("$holder")
  echo MEMLOAD >&"$holder"
  # One call with no test's output either, made once the holder is on its
  # way: the session is up before the first test starts.
  "$root/tools/wine-run" --as "$name" "$build/win/bin/halvorix.exe" MEMLOAD >/dev/null 2>&1 || true
done

jobs=$(nproc)
[ "$jobs" -lt 4 ] && jobs=4
status=0
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs" "$@" || status=$?

for holder in "${holders[@]}"; do exec {holder}>&-; done
# Leave no Wine server of the test prefixes running.
for name in "${suite_prefixes[@]}"; do
  prefix=$build/win/wine/$name
  [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
done
exit $status
