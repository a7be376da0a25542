#!/usr/bin/env bash
# Fuzzes the FAT image reader with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer): every input is a diskette image that is
# mounted, walked, read and written. Not part of the normal build or the
# tests. Seeds are small images made by mkfs.fat and filled with mtools.
#   bench/fuzz_fat_image.sh [seconds] [jobs]     (default 600 seconds, 1 job)
set -euo pipefail
source "$(dirname "$0")/fuzz_common.sh"
seconds=${1:-600}
jobs=${2:-1}
command -v mcopy >/dev/null || need+=(mtools)
command -v mkfs.fat >/dev/null || [ -x /usr/sbin/mkfs.fat ] || need+=(dosfstools)
install_needed
PATH=$PATH:/usr/sbin:/sbin

mkdir -p "$out"
"$compiler" -std=c++20 "${fuzz_flags[@]}" \
  bench/fuzz_fat_image.cpp \
  src/fat/volume.cpp src/fat/volume_operations.cpp src/fat/file.cpp \
  src/fat/entry.cpp src/fat/table.cpp src/fat/layout.cpp src/fat/consistency.cpp src/fat/replacement.cpp \
  src/fat/medium.cpp src/fat/medium_probe.cpp src/host/host_errors.cpp src/host/medium_read.cpp \
  $(pkg-config --cflags --libs blkid) -o "$out/fuzz_fat_image"

corpus="$out/fat_image_corpus"
seeds="$out/fat_image_seeds"
mkdir -p "$corpus" "$seeds"
export MTOOLS_SKIP_CHECK=1
fill() {
  local image=$1
  printf 'one' >"$seeds/one.txt"
  printf 'a long name' >"$seeds/A long file name.text"
  mcopy -i "$image" "$seeds/one.txt" ::ONE.TXT
  mcopy -i "$image" "$seeds/A long file name.text" ::
  mcopy -i "$image" "$seeds/one.txt" ::GONE.TXT
  mdel -i "$image" ::GONE.TXT
  mmd -i "$image" ::SUB
  mmd -i "$image" ::SUB/DEEP
  for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18; do
    mcopy -i "$image" "$seeds/one.txt" "::SUB/F$i.TXT"
  done
  mattrib -i "$image" +h ::ONE.TXT
  mlabel -i "$image" ::SEED
}
rm -f "$seeds"/*.img
mkfs.fat -C "$seeds/tiny12.img" 64 >/dev/null && fill "$seeds/tiny12.img"
mkfs.fat -C -s 2 -S 1024 "$seeds/sector1k.img" 128 >/dev/null && fill "$seeds/sector1k.img"
mkfs.fat -C -F 16 -s 1 "$seeds/small16.img" 2100 >/dev/null && fill "$seeds/small16.img"
cp "$seeds"/*.img "$corpus"/

parallel=()
[ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
# From the build folder: several jobs write their reports (fuzz-N.log) and
# a failing input (crash-...) to the current folder.
cd "$out"
./fuzz_fat_image -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
  -max_len=$((2100 * 1024)) "${parallel[@]}" -print_final_stats=1 fat_image_corpus
