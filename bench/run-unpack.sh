#!/usr/bin/env bash
# Builds the unpack benchmark (win64 preset) and prints its figures:
# the unpacking of SETUP.DA_ as the runtime does it (into a temporary file
# kept open, the archive's checksum taken on the way): throughput and peak
# memory under Wine for a large and a small archive; zlib's own in-memory
# inflate of the same stream (whole, and in the unpacker's slices), and
# for comparison the peak memory of unpacking with the whole stream and
# the whole output in memory.
#
#   bench/run-unpack.sh [MIB]      (default 256; the small archive is 16 MiB)
set -eu
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
mib=${1:-256}
[ -f build/win64/build.ninja ] || cmake --preset win64 >/dev/null
cmake --build --preset win64 --target unpack_bench >/dev/null
export SETUP_WINE_DIR=$root/build/win64/wine
exe=build/win64/bench/unpack_bench.exe
data=$root/build/win64/bench
run() { scripts/wine-run.sh "$exe" "$@" | tr -d '\r'; }

for size in "$mib" 16; do
  archive="$data/bench-$size.DA_"
  echo "== archive of $size MiB"
  [ -f "$archive" ] || run make "Z:$archive" "$size" >"$archive.txt"
  cat "$archive.txt"
  run unpack "Z:$archive"
  [ "$size" = "$mib" ] || continue
  run inflate "Z:$archive"
  run sliced "Z:$archive"
  run wholebuffer "Z:$archive"
done
