#!/usr/bin/env bash
# package.sh: installs what is missing, builds the Windows tree and packs the
# release in build/win/release/: halvorix-VERSION-win32.zip (stripped library
# and host, read-me, function reference), halvorix-VERSION-win32-symbols.zip
# (their symbols files) and SHA256SUMS; prints where they are. The same commit
# packs to the same bytes in every clone (tools/repro-check.sh shows it).
. "$(dirname "$0")/lib/preamble.sh"
set_up win release_package
release=$build/win/release
ls "$release"/halvorix-*-win32.zip "$release"/halvorix-*-win32-symbols.zip "$release"/SHA256SUMS
