#!/usr/bin/env bash
# Fuzzes the reading of a release record (STEM.json) with libFuzzer (clang,
# AddressSanitizer and UndefinedBehaviorSanitizer). Not part of the tests,
# which only build the target.
#   bench/fuzz_record_json.sh [seconds]     (default 180)
set -euo pipefail
source "$(dirname "$0")/fuzz_common.sh"
seconds=${1:-180}
install_needed

fuzz_build fuzz_record_json

corpus="$out/record_json_corpus"
mkdir -p "$corpus"
cat >"$corpus/record" <<'JSON'
{"updisk": "0.1.0", "started": "2027-01-03T19:08:13+00:00", "ended": null, "end": null,
 "endText": null, "answers": {"zipMainName": "NAME", "diskCount": 2},
 "diskettes": [{"set": 1, "disk": 1, "medium": "DISK001.IMG", "complete": false,
 "reason": "Command failed: zip2exe -j NAME1", "files": [{"name": "U.BAT", "size": 1238,
 "date": "2027-01-03T19:08:12", "crc32": "80e09afc"}], "archive": [{"name": "DATA\\X.DBF",
 "size": 7, "crc32": "208424ae"}]}]}
JSON
printf '["\\u00e9\\ud83d\\ude00", -0.5e+3, true, false, null, {}]' >"$corpus/values"

"$out/bin/fuzz_record_json" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 \
  -print_final_stats=1 "$corpus"
