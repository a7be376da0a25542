#!/usr/bin/env bash
# The README's piped demonstration, run exactly as written there, on a machine
# where the test libraries cannot be found: scripts/demo configures and builds
# a fresh folder of its own, reaches the first question and ends the job with
# "Update creation completed..." and status 0.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

example=$(grep -o "printf '[^']*' | scripts/demo" "$repo/README.md" | head -n 1)
if [ -z "$example" ]; then
  echo "README.md shows no piped demonstration"
  exit 1
fi

# A fresh CMake configuration reads the toolchain file named in the
# environment; this one makes GoogleTest and zlib unfindable.
cat >"$scratch/no-test-libraries.cmake" <<'CMAKE'
set(CMAKE_DISABLE_FIND_PACKAGE_GTest ON)
set(CMAKE_DISABLE_FIND_PACKAGE_ZLIB ON)
CMAKE

cd "$repo"
status=0
output=$(CMAKE_TOOLCHAIN_FILE="$scratch/no-test-libraries.cmake" \
  UPDISK_DEMO_BUILD="$scratch/build" bash -c "$example" 2>&1 | tr -d '\r') || status=$?

fail() {
  printf '%s\n--- the demonstration printed:\n%s\n' "$1" "$output"
  exit 1
}
grep -q '^Source drive \[C:\]' <<<"$output" || fail "the first question did not come"
[ "$(tail -n 1 <<<"$output")" = "Update creation completed..." ] || fail "the job did not end"
[ "$status" -eq 0 ] || fail "status $status"
echo "ok: $example"
