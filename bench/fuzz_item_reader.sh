#!/usr/bin/env bash
# Fuzzes the reading of "\update.rem" with libFuzzer (clang, AddressSanitizer
# and UndefinedBehaviorSanitizer). Not part of the tests, which only build the target.
#   bench/fuzz_item_reader.sh [seconds]     (default 180)
set -euo pipefail
source "$(dirname "$0")/fuzz_common.sh"
seconds=${1:-180}
install_needed

fuzz_build fuzz_item_reader

corpus="$out/item_reader_corpus"
mkdir -p "$corpus"
printf '"C:","A:","\\APP",3.3,"NAME","Y",2,1,1\r\n' >"$corpus/example"
printf 'C:,A:,\\APP,3.3,NAME,Y,2,1,1' >"$corpus/unquoted"
printf '"C:"\r\n"A:"\r\n"\\APP"\r\n3.3\r\n"NAME"\r\n"Y"\r\n2\r\n1\r\n1\r\n' >"$corpus/lines"
printf '"C:","A:","\\A"P",3.3,"NAME","Y",2,1,1\r\n' >"$corpus/quote"
printf ' C\0: ,\tA:\n\r,,&H10,1e3,2.5,3.5,-32768\x1a' >"$corpus/mixed"

"$out/bin/fuzz_item_reader" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 \
  -print_final_stats=1 "$corpus"
