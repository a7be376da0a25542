#!/usr/bin/env bash
# Fuzzes zip2exe's archive reader with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer): no crash, no hang, and no archive taken whose
# program fails `unzip -t`. Not part of the tests, which only build the target.
#   bench/fuzz_zip_reader.sh [seconds] [jobs]     (default 600 seconds, 1 job)
# Prints libFuzzer's figures and the inputs run, taken and refused.
set -euo pipefail
source "$(dirname "$0")/fuzz_common.sh"
seconds=${1:-600}
jobs=${2:-1}
command -v zip >/dev/null || need+=(zip)
command -v unzip >/dev/null || need+=(unzip)
install_needed

fuzz_build fuzz_zip_reader

# Seeds: archives as zip makes them (deflated, stored, directories, a
# comment, data descriptors) and one with a long name to be refused.
corpus="$out/zip_reader_corpus"
seeds="$out/zip_reader_seeds"
rm -rf "$seeds" && mkdir -p "$corpus" "$seeds/SUB"
printf 'hello, hello, hello, hello\r\n' >"$seeds/A.TXT"
head -c 3000 /dev/urandom >"$seeds/SUB/B.BIN"
seq 1 2000 >"$seeds/SUB/C.TXT"
(cd "$seeds" && zip -q -r "../$(basename "$corpus")/deflated.zip" A.TXT SUB)
(cd "$seeds" && zip -q -0 -r "../$(basename "$corpus")/stored.zip" A.TXT SUB)
(cd "$seeds" && zip -q -X - A.TXT SUB/C.TXT >"../$(basename "$corpus")/descriptors.zip")
(cd "$seeds" && zip -q -z "../$(basename "$corpus")/comment.zip" A.TXT <<<"an archive comment")
(cd "$seeds" && cp A.TXT LONGFILENAME.TEXT && zip -q "../$(basename "$corpus")/long.zip" LONGFILENAME.TEXT)

counts="$out/zip_reader_counts"
rm -f "$counts".*
for ((job = 1; job <= jobs; job++)); do
  FUZZ_ZIP_COUNTS="$counts.$job" "$out/bin/fuzz_zip_reader" -max_total_time="$seconds" -timeout=5 \
    -rss_limit_mb=2048 -max_len=20000 -print_final_stats=1 "$corpus" 2>"$out/zip_reader_log.$job" &
done
wait
for ((job = 1; job <= jobs; job++)); do
  grep -E "stat::number_of_executed_units|ERROR|crash|Timeout" "$out/zip_reader_log.$job" || true
  cat "$counts.$job"
done
