#!/usr/bin/env bash
# run.sh BUILD: DIRSIZE and DELTREE on trees of 100,000 small files in 1,000
# folders, against bare loops in the same Wine process: the loop of the same
# handle-relative opens, checks and deletes the library makes on the NT
# family (the benchmark's default persona), and two path loops, which look
# every entry up by its path (FindFirstFile/FindNextFile walks and
# list-then-delete loops, the ANSI calls on the path as given and the wide
# calls on its "\\?\" form). du -sb and rm -rf on the same trees as
# context. Medians, side by side; the goals are DIRSIZE within 10% of the
# bare FindFirstFileW walk on the "\\?\" form (DIRSIZE reads the sizes from
# the listings and opens only folders) and DELTREE within 10% of the bare
# handle loop; the figures against the faster path loop say what the
# checks cost. A walk takes about a second and swings by 15% from round
# to round on a shared machine, hence 15 rounds of it. The four deletions take turns folder by folder (1,000
# DELTREE calls of 100 files each, then the top folder): on a shared machine
# whole-tree deletions of a minute each swing by a factor of two with other
# programs' disk load.
#
# The trees live in BUILD/bench/trees/data, reached as drive B: of a Wine
# prefix of this benchmark's own (BUILD/bench/trees/prefix, made once; T: is
# BUILD/bin), so that no test prefix or sandbox is touched and no test shares
# its server.
. "$(dirname "$0")/../../tools/lib/preamble.sh"
bench_tree "$1" trees_bench
size_rounds=${TREES_BENCH_SIZE_ROUNDS:-15}
delete_rounds=${TREES_BENCH_DELETE_ROUNDS:-3}
folders=1000
files_per_folder=100

work=$build/bench/trees
data=$work/data
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$data"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "making the benchmark's Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
rm -f "$WINEPREFIX/dosdevices/z:"
ln -sfn "$data" "$WINEPREFIX/dosdevices/b:"
ln -sfn "$build/bin" "$WINEPREFIX/dosdevices/t:"  # the program and Halvorix.dll
trap 'wineserver -k 2>/dev/null || true; rm -rf "$data"/lib-* "$data"/handle-* "$data"/bare-* "$data"/wide-* "$data"/rm-*' EXIT

# One template tree, made once; every contender gets a copy of it.
template=$data/template
if [ ! -f "$data/template.bytes" ]; then
  echo "generating $template ($((folders * files_per_folder)) files in $folders folders)"
  rm -rf "$template"
  python3 - "$template" "$folders" "$files_per_folder" > "$data/template.bytes.tmp" <<'PY'
import os, sys
top, folders, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
total = 0
for f in range(folders):
    folder = os.path.join(top, f"folder{f:04d}")
    os.makedirs(folder)
    for i in range(per):
        size = (f * per + i) * 37 % 2000 + 1
        with open(os.path.join(folder, f"file{i:03d}.dat"), "wb") as out:
            out.write(b"x" * size)
        total += size
print(total)
PY
  mv "$data/template.bytes.tmp" "$data/template.bytes"
fi
expected=$(cat "$data/template.bytes")
du -sb "$template" >/dev/null  # into the caches

bench='T:\trees_bench.exe'
# Its lines end in CR LF.
wine_bench() { wine "$bench" "$@" 2> >(grep -v 'could not open working directory' >&2) | tr -d '\r'; }
ns() { date +%s%N; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.4f", ns / 1e9 }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

size_lines=$(wine_bench size 'B:\template' "$size_rounds")
if awk -v want="$expected" '($1 == "dirsize" || $1 ~ /^barewalk/) && $3 != want { bad = 1 } END { exit !bad }' <<<"$size_lines"; then
  echo "a size walk did not answer $expected:" >&2
  echo "$size_lines" >&2
  exit 1
fi
du_times=()
for ((i = 0; i < size_rounds; i++)); do
  start=$(ns); du -sb "$template" >/dev/null; end=$(ns)
  du_times+=("$(seconds $((end - start)))")
done

delete_lines=""
rm_times=()
for ((i = 0; i < delete_rounds; i++)); do
  for copy in lib handle bare wide rm; do cp -a "$template" "$data/$copy-$i"; done
  sync  # the copies' write-back is not to land on any contender
  delete_lines+=$(wine_bench delete "B:\\lib-$i" "B:\\handle-$i" "B:\\bare-$i" "B:\\wide-$i")$'\n'
  start=$(ns); rm -rf "$data/rm-$i"; end=$(ns)
  rm_times+=("$(seconds $((end - start)))")
  for copy in lib handle bare wide; do
    if [ -e "$data/$copy-$i" ]; then echo "the $copy deletion left $data/$copy-$i" >&2; exit 1; fi
  done
done
if awk '($1 == "deltree" || $1 ~ /^baredelete/) && $3 != "[1]" { bad = 1 } END { exit !bad }' <<<"$delete_lines"; then
  echo "a deletion did not answer 1:" >&2
  echo "$delete_lines" >&2
  exit 1
fi

dirsize_m=$(median $(awk '$1 == "dirsize" { print $2 }' <<<"$size_lines"))
handle_walk_m=$(median $(awk '$1 == "barewalkhandle" { print $2 }' <<<"$size_lines"))
walk_m=$(median $(awk '$1 == "barewalk" { print $2 }' <<<"$size_lines"))
wide_walk_m=$(median $(awk '$1 == "barewalkwide" { print $2 }' <<<"$size_lines"))
du_m=$(median "${du_times[@]}")
# Each round runs DIRSIZE and the wide walk in turn: the median of the
# ratios within rounds leaves out the load of other programs, which swings
# whole rounds by a factor of two on a shared machine.
paired_m=$(median $(awk '$1 == "dirsize" { d[++nd] = $2 } $1 == "barewalkwide" { w[++nw] = $2 }
                         END { for (i = 1; i <= nd && i <= nw; i++) print d[i] / w[i] }' <<<"$size_lines"))
deltree_m=$(median $(awk '$1 == "deltree" { print $2 }' <<<"$delete_lines"))
handle_bare_m=$(median $(awk '$1 == "baredeletehandle" { print $2 }' <<<"$delete_lines"))
bare_m=$(median $(awk '$1 == "baredelete" { print $2 }' <<<"$delete_lines"))
wide_bare_m=$(median $(awk '$1 == "baredeletewide" { print $2 }' <<<"$delete_lines"))
rm_m=$(median "${rm_times[@]}")

echo "rounds (seconds):"
echo "  DIRSIZE    $(awk '$1 == "dirsize" { printf "%s ", $2 }' <<<"$size_lines")"
echo "  handle walk $(awk '$1 == "barewalkhandle" { printf "%s ", $2 }' <<<"$size_lines")"
echo "  bare walk  $(awk '$1 == "barewalk" { printf "%s ", $2 }' <<<"$size_lines")"
echo "  wide walk  $(awk '$1 == "barewalkwide" { printf "%s ", $2 }' <<<"$size_lines")"
echo "  du -sb     ${du_times[*]}"
echo "  DELTREE    $(awk '$1 == "deltree" { printf "%s ", $2 }' <<<"$delete_lines")"
echo "  handle del. $(awk '$1 == "baredeletehandle" { printf "%s ", $2 }' <<<"$delete_lines")"
echo "  bare del.  $(awk '$1 == "baredelete" { printf "%s ", $2 }' <<<"$delete_lines")"
echo "  wide del.  $(awk '$1 == "baredeletewide" { printf "%s ", $2 }' <<<"$delete_lines")"
echo "  rm -rf     ${rm_times[*]}"
awk -v ds="$dirsize_m" -v hw="$handle_walk_m" -v bw="$walk_m" -v ww="$wide_walk_m" -v du="$du_m" \
    -v dt="$deltree_m" -v hd="$handle_bare_m" -v bd="$bare_m" -v wd="$wide_bare_m" -v rm="$rm_m" \
    -v sr="$size_rounds" -v dr="$delete_rounds" -v pr="$paired_m" \
    -v files=$((folders * files_per_folder)) -v folders=$folders -v bytes="$expected" 'BEGIN {
  fw = bw < ww ? bw : ww
  fd = bd < wd ? bd : wd
  printf "Trees of %d small files in %d folders (%d bytes); medians\n", files, folders, bytes
  printf "  %-62s %9s %12s %11s %11s\n", "", "seconds", "files/s", "vs handle", "vs path"
  printf "size, %d rounds:\n", sr
  printf "  %-62s %9.3f %12.0f %10.2fx %10.2fx\n", "Halvorix DIRSIZE (FuncProc, in process)", ds, files / ds, ds / hw, ds / fw
  printf "  %-62s %9.3f %12.0f %10.2fx %10.2fx\n", "bare handle walk: relative opens and checks, same process", hw, files / hw, hw / hw, hw / fw
  printf "  %-62s %9.3f %12.0f %10.2fx %10.2fx\n", "bare FindFirstFileA/FindNextFileA walk, same process", bw, files / bw, bw / hw, bw / fw
  printf "  %-62s %9.3f %12.0f %10.2fx %10.2fx\n", "bare FindFirstFileW/FindNextFileW walk on \\\\?\\, same process", ww, files / ww, ww / hw, ww / fw
  printf "  %-62s %9.3f %12.0f %10.2fx %10.2fx\n", "du -sb (whole process, context)", du, files / du, du / hw, du / fw
  printf "deletion, %d rounds, fresh copies, the four in-process contenders taking turns folder by folder:\n", dr
  printf "  %-62s %9.3f %12.0f %10.2fx %10.2fx\n", "Halvorix DELTREE (FuncProc, a call per folder)", dt, files / dt, dt / hd, dt / fd
  printf "  %-62s %9.3f %12.0f %10.2fx %10.2fx\n", "bare handle loop: relative opens, checks, deletes by handle", hd, files / hd, hd / hd, hd / fd
  printf "  %-62s %9.3f %12.0f %10.2fx %10.2fx\n", "bare list-then-delete loop, ANSI paths, same turns", bd, files / bd, bd / hd, bd / fd
  printf "  %-62s %9.3f %12.0f %10.2fx %10.2fx\n", "bare list-then-delete loop, wide paths on \\\\?\\, same turns", wd, files / wd, wd / hd, wd / fd
  printf "  %-62s %9.3f %12.0f %10.2fx %10.2fx\n", "rm -rf of the whole tree (whole process, context)", rm, files / rm, rm / hd, rm / fd
  printf "goal DIRSIZE within 1.1x of the bare FindFirstFileW walk, as the median of the ratios within rounds: %s (%.3fx; the ratio of the medians %.3fx; %.2fx the bare handle walk)\n", (pr <= 1.1) ? "met" : "NOT met", pr, ds / ww, ds / hw
  printf "goal DELTREE within 1.1x of the bare handle deletion: %s (%.3fx; %.2fx the faster path deletion)\n", (dt <= 1.1 * hd) ? "met" : "NOT met", dt / hd, dt / fd
  printf "context: the checks cost the handle walk %.2fx the faster path walk, the handle deletion %.2fx the faster path deletion; faster path walk %.1fx du -sb, faster path deletion %.1fx rm -rf\n", hw / fw, hd / fd, fw / du, fd / rm
}'
