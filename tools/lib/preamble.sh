# The preamble of the shell scripts in tools/ and bench/*/, sourced by each:
#   . "$(dirname "$0")/lib/preamble.sh"               (tools/)
#   . "$(dirname "$0")/../../tools/lib/preamble.sh"   (bench/NAME/run.sh)
# Strict mode; root: the clone; build: the folder of the build trees
# (HALVORIX_BUILD_DIR, or build/ in the clone).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${HALVORIX_BUILD_DIR:-$root/build}

# set_up [win|native|all] [TARGET...]: installs what is missing and builds.
set_up() {
  bash "$root/tools/bootstrap.sh"
  bash "$root/tools/build.sh" "$@"
}

# bench_tree BUILD_WIN TARGET: for a benchmark's run.sh, the Windows tree it
# was given becomes build, and the benchmark's program is brought up to date.
bench_tree() {
  build=$(cd "$1" && pwd)
  cmake --build "$build" --target "$2" >/dev/null
}

# bench_sandbox NAME: a folder of this run on the default test prefix's
# sandbox drive, S:\NAME-PID (folder) and its Unix path (unix_folder),
# removed when the script ends.
bench_sandbox() {
  folder=$1-$$
  unix_folder=$build/wine/sandbox-default/$folder
  mkdir -p "$unix_folder"
  trap 'rm -rf "$unix_folder"' EXIT
}
