#!/usr/bin/env bash
# run.sh BUILD_WIN_DIR: CRC32 of a cached 1 GiB file under Wine, the keyword
# and each kernel against zlib's crc32 and the bare read loop; and each
# kernel on one block in cache beside ISA-L's and libdeflate's crc32, built
# natively from the distribution's libisal-dev and libdeflate-dev.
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
# The native libraries on the same block, in as many passes of as many rounds
# as crc32_bench makes in cache; their figures go to crc32_bench, which
# prints them with its own.
native=$build/bench/crc32/native_crc32
if [ ! -x "$native" ] || [ "$root/bench/crc32/NativeCrc32.cpp" -nt "$native" ]; then
  "${CXX:-clang++}" -O2 -std=c++20 -Wall -Wextra "$root/bench/crc32/NativeCrc32.cpp" -o "$native" -lisal -ldeflate
fi
figures=()
while IFS=$'\t' read -r name rate best crc; do
  figures+=("$name" "$rate" "$best" "$crc")
done < <("$native" 4096 15)

"$root/tools/wine-run" "$build/bin/crc32_bench.exe" 'S:\crc32-bench\data.bin' "$passes" "${figures[@]}"
