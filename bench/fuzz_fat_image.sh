#!/usr/bin/env bash
# Fuzzes the FAT image reader with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer): every input is a 160K or 360K diskette image
# that is mounted, walked, read and written (see bench/fuzz_fat_image.cpp).
# Not part of the tests, which only build the target. Seeds are images made
# by mkfs.fat and filled with mtools; the corpus is kept in
# bench/fat_image_corpus/, and what a run finds that adds coverage is merged
# into it at the end.
#   bench/fuzz_fat_image.sh [seconds] [jobs] [runs]
#   (default 600 seconds, 1 job, no limit of runs; each job runs up to
#   `runs` inputs, and every job stops at `seconds`)
set -euo pipefail
source "$(dirname "$0")/fuzz_common.sh"
seconds=${1:-600}
jobs=${2:-1}
runs=${3:--1}
command -v mcopy >/dev/null || need+=(mtools)
command -v mkfs.fat >/dev/null || [ -x /usr/sbin/mkfs.fat ] || need+=(dosfstools)
install_needed
PATH=$PATH:/usr/sbin:/sbin
fuzz_build fuzz_fat_image

kept=$PWD/bench/fat_image_corpus
corpus="$out/fat_image_corpus"
seeds="$out/fat_image_seeds"
files="$out/fat_image_files"
rm -rf "$seeds" "$files"
mkdir -p "$corpus" "$seeds" "$files" "$kept"
export MTOOLS_SKIP_CHECK=1
fill() {
  local image=$1
  printf 'one' >"$files/one.txt"
  printf 'a long name' >"$files/A long file name.text"
  mcopy -i "$image" "$files/one.txt" ::ONE.TXT
  mcopy -i "$image" "$files/A long file name.text" ::
  mcopy -i "$image" "$files/one.txt" ::GONE.TXT
  mdel -i "$image" ::GONE.TXT
  mmd -i "$image" ::SUB
  mmd -i "$image" ::SUB/DEEP
  for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18; do
    mcopy -i "$image" "$files/one.txt" "::SUB/F$i.TXT"
  done
  mattrib -i "$image" +h ::ONE.TXT
  mlabel -i "$image" ::SEED
}
# seed NAME SIZE-SELECTOR KILOBYTES MKFS-OPTIONS...: an input of the
# target's form, the selector byte and the image's first 48 sectors
# without the zeros they end in (the target puts them back).
seed() {
  local name=$1 selector=$2 kilobytes=$3
  shift 3
  local image="$files/$name.img"
  mkfs.fat -C "$@" "$image" "$kilobytes" >/dev/null
  fill "$image"
  { printf "\\x$selector"; head -c $((48 * 512)) "$image"; } | perl -0777 -pe 's/\0+\z//' >"$seeds/$name"
}
seed 160k 00 160 -f 1 -r 64 -s 1
seed 360k 01 360 -f 2 -r 112 -s 2
seed 360k-1k-sectors 01 360 -S 1024 -s 1

parallel=()
[ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
# From the build folder: several jobs write their reports (fuzz-N.log) and
# a failing input (crash-...) to the current folder. New inputs go to the
# first corpus folder.
cd "$out"
./bin/fuzz_fat_image -max_total_time="$seconds" -runs="$runs" -timeout=5 -rss_limit_mb=2048 \
  -max_len=$((1 + 48 * 512)) "${parallel[@]}" -print_final_stats=1 \
  fat_image_corpus "$kept" fat_image_seeds
./bin/fuzz_fat_image -merge=1 "$kept" fat_image_corpus fat_image_seeds 2>merge.log ||
  tail -n 5 merge.log
