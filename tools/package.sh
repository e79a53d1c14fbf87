#!/usr/bin/env bash
# package.sh: installs what is missing, builds the Windows tree and packs the
# release, build/win/release/halvorix-VERSION-win32.zip (its path is printed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HALVORIX_BUILD_DIR:-$root/build}
bash "$root/tools/bootstrap.sh"
bash "$root/tools/build.sh" win release_package
ls "$build"/win/release/halvorix-*-win32.zip
