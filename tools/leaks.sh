#!/usr/bin/env bash
# leaks.sh [--calls N] [--as PREFIX] [--gtest_filter=...]: the long leak run.
# Builds the Windows tree, then makes N calls (default 100,000) of every
# keyword and checks that the process's handles, heap blocks, committed
# private memory and error mode come back to where they were: the leak tests
# of the suite with their full count. Takes 40 to 50 minutes under Wine in one
# prefix; a filter splits the keywords over several runs (e.g. one run with
# --as locale for *DRVTYPE*, one in the default prefix for the others).
# DELONREBOOT's run always uses the restart prefix. Honours HALVORIX_BUILD_DIR.
. "$(dirname "$0")/lib/preamble.sh"
calls=100000
as=default
while [ $# -gt 0 ]; do
  case "$1" in
    --calls) calls=$2; shift 2 ;;
    --as) as=$2; shift 2 ;;
    *) break ;;
  esac
done
set_up win
export HALVORIX_LEAK_CALLS=$calls
bin=$build/win/bin
status=0
"$root/tools/wine-run" --as "$as" "$bin/leak_tests.exe" "$@" || status=1
for persona in win98 nt40; do
  "$root/tools/wine-run" --as "$as" --persona "$persona" "$bin/leak_tests.exe" "$@" || status=1
done
case "$*" in
  *gtest_filter*) ;;
  *) "$root/tools/wine-run" --as reboot "$bin/leak_reboot_tests.exe" || status=1 ;;
esac
exit $status
