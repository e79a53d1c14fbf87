#!/usr/bin/env bash
# format.sh [--check]: lays out the C++ of the library's folders and the
# host by .clang-format (tests and benchmarks keep their own table layouts).
# With --check it changes nothing and fails where a file would change.
. "$(dirname "$0")/lib/preamble.sh"
cd "$root"
mapfile -t files < <(git ls-files -- base portable filesystem memory drives trees files extension host |
                     grep -E '\.(cpp|h|inc)$')
if [ "${1:-}" = --check ]; then
  exec clang-format --dry-run --Werror "${files[@]}"
fi
exec clang-format -i "${files[@]}"
