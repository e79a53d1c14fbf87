#!/usr/bin/env bash
# repro-check.sh [COMMIT]: clones the commit (HEAD by default; uncommitted
# changes are not part of it) into two temporary folders of different names,
# packs the release in each with tools/package.sh (the second under another
# time zone and umask) and compares the two archives and SHA256SUMS byte for
# byte. Exit status 0 when all three are identical.
. "$(dirname "$0")/lib/preamble.sh"
commit=$(git -C "$root" rev-parse "${1:-HEAD}")
work=$(mktemp -d "${TMPDIR:-/tmp}/halvorix-repro.XXXXXX")
trap 'rm -rf "$work"' EXIT

clones=("$work/a" "$work/second-clone/in-a-longer-folder")
for clone in "${clones[@]}"; do
  git clone --quiet --no-checkout "$root" "$clone"
  git -C "$clone" checkout --quiet --detach "$commit"
done
echo "repro-check: packing $commit in ${clones[0]} and ${clones[1]}"
env -u HALVORIX_BUILD_DIR bash "${clones[0]}/tools/package.sh" >"$work/a.log" 2>&1 ||
  { cat "$work/a.log"; exit 1; }
(umask 077; env -u HALVORIX_BUILD_DIR TZ=Pacific/Kiritimati bash "${clones[1]}/tools/package.sh") >"$work/b.log" 2>&1 ||
  { cat "$work/b.log"; exit 1; }

status=0
first=${clones[0]}/build/win/release
second=${clones[1]}/build/win/release
for file in "$first"/*.zip "$first"/SHA256SUMS; do
  name=$(basename "$file")
  if cmp -s "$file" "$second/$name"; then
    echo "identical  $(sha256sum "$file" | cut -d' ' -f1)  $name"
  else
    echo "DIFFERENT  $name"
    status=1
    case $name in
      *.zip) python3 - "$file" "$second/$name" <<'PY' ;;
import sys, zipfile
a, b = ({i.filename: (i.CRC, i.date_time, i.external_attr) for i in zipfile.ZipFile(p).infolist()} for p in sys.argv[1:])
for entry in sorted(set(a) | set(b)):
    if a.get(entry) != b.get(entry):
        print("           differs:", entry)
PY
    esac
  fi
done
exit $status
