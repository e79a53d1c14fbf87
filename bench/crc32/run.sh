#!/usr/bin/env bash
# run.sh BUILD_WIN_DIR: in one native 64-bit process, the library's kernel
# (the same source built natively) beside ISA-L's and libdeflate's crc32,
# from the distribution's libisal-dev and libdeflate-dev, on one block in
# cache, and the 512-bit carry-less multiply ceiling; then CRC32 of a cached
# 1 GiB file under Wine, the keyword and each kernel against zlib's crc32 and
# the bare read loop, and each 32-bit kernel on the block beside the native
# figures.
. "$(dirname "$0")/../../tools/lib/preamble.sh"
bench_tree "$1" crc32_bench

# The file is made once in this benchmark's build folder and kept; the
# default test prefix reaches it through a link on its sandbox drive S:,
# which is remade whenever the prefixes are.
data=$build/bench/crc32/data.bin
size=$((1 << 30))
if [ ! -f "$data" ] || [ "$(stat -c %s "$data")" -ne "$size" ]; then
  echo "generating $data (1 GiB)"
  head -c "$size" /dev/urandom > "$data.tmp"
  mv -f "$data.tmp" "$data"
fi
link_folder=$build/wine/sandbox-default/crc32-bench
mkdir -p "$link_folder"
ln -sfn "$data" "$link_folder/data.bin"
cat "$data" > /dev/null  # into the page cache

passes=${PASSES:-7}
# The native process on the same block, in as many passes of as many rounds
# as crc32_bench makes in cache; its figures go to crc32_bench too, which
# prints them with its own. Rebuilt on every run: the kernel source changes.
native=$build/bench/crc32/native_crc32
"${CXX:-clang++}" -O2 -std=c++20 -Wall -Wextra -I "$root" "$root/bench/crc32/NativeCrc32.cpp" \
  "$root/portable/Crc32.cpp" "$root/portable/CpuFeatures.cpp" "$root/base/OsXmmState.cpp" -o "$native" -lisal -ldeflate
figures=()
while IFS=$'\t' read -r name rate best crc; do
  figures+=("$name" "$rate" "$best" "$crc")
done < <("$native" 4096 15)

"$root/tools/wine-run" "$build/bin/crc32_bench.exe" 'S:\crc32-bench\data.bin' "$passes" "${figures[@]}"

# The 32-bit build of the selected kernel against the native build of the
# same source: separate processes, so they take turns, a run of each a round;
# the median of the rounds' ratios counts, the best passes beside it.
# Both measure on the same processor, the last this shell may use, so that
# neither gains from a quieter core of a busy machine (only the measuring
# thread is held there, not the rest of the Wine session).
rounds=${ROUNDS:-11}
cpu=$(taskset -cp $$ | sed 's/.*: //; s/.*[,-]//')
natives=() wines=()
for ((i = 0; i < rounds; ++i)); do
  natives+=("$("$native" 4096 15 selected "$cpu" | cut -f1,2 | tr '\t' ,)")
  wines+=("$("$root/tools/wine-run" "$build/bin/crc32_bench.exe" --block "$cpu" | tr -d '\r' | cut -f1,2 | tr '\t' ,)")
done
python3 - "${natives[*]}" "${wines[*]}" <<'PY'
import statistics, sys
def rounds(text):
    pairs = [tuple(float(v) for v in r.split(",")) for r in text.split()]
    return [m for m, _ in pairs], [b for _, b in pairs]
native, native_best = rounds(sys.argv[1])
wine, wine_best = rounds(sys.argv[2])
n, w = statistics.median(native), statistics.median(wine)
ratio = statistics.median(b / a for a, b in zip(native, wine))
print(f"\nselected kernel on the block, {len(native)} rounds in turns (median of the rounds' medians; their range; "
      f"best pass):")
print(f"  native 64-bit      {n:6.2f} GB/s  ({min(native):.2f}-{max(native):.2f})  best {max(native_best):.2f}")
print(f"  32-bit under Wine  {w:6.2f} GB/s  ({min(wine):.2f}-{max(wine):.2f})  best {max(wine_best):.2f}")
print(f"goal 32-bit kernel within 2% of the native build, median of the rounds' ratios: "
      f"{'met' if ratio >= 0.98 else 'NOT met'} ({ratio:.3f}x; best against best {max(wine_best) / max(native_best):.3f}x)")
PY
