#!/usr/bin/env bash
# The README's piped demonstration, run exactly as written there, on a machine
# where the test libraries cannot be found: scripts/demo configures and builds
# a fresh folder of its own, reaches the first question and ends the job with
# "Update creation completed..." and status 0, leaving two diskette images
# that it lists and that fsck.fat finds clean, each with an UPDATE.EXE whose
# load module is the DOS extractor; its closing hints run as printed; with
# --customer, DOSBox installs them on the sample customer's C:\APP.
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
# updisk's own last line comes before the listing of the diskettes, then
# its word on standard error of the images the run made.
run=$(sed '/^The diskettes of this run/,$d' <<<"$output" | sed '/^$/d')
[ "$(tail -n 1 <<<"$run")" = "updisk: A: this run made DISK001.IMG, DISK002.IMG in $repo/demo-workspace/out" ] ||
  fail "no word on the images the run made"
[ "$(tail -n 2 <<<"$run" | head -n 1)" = "Update creation completed..." ] || fail "the job did not end"
[ "$status" -eq 0 ] || fail "status $status"

# Two finished diskette images, each listed with its two files and clean.
fsck=$(command -v fsck.fat || echo /usr/sbin/fsck.fat)
images=("$repo"/demo-workspace/out/*.IMG)
[ "${#images[@]}" -eq 2 ] || fail "not two images: ${images[*]}"
for image in "${images[@]}"; do
  name=out/$(basename "$image")
  listing=$(awk -v head="== $name" '$0 == head { shown = 1 } shown { print } shown && /bytes free/ { exit }' <<<"$output")
  grep -q '^UPDATE   EXE' <<<"$listing" || fail "$name: no UPDATE.EXE listed"
  grep -q '^U        BAT' <<<"$listing" || fail "$name: no U.BAT listed"
  "$fsck" -n "$image" >/dev/null || fail "$name: fsck.fat -n finds faults"
done

# UPDATE.EXE is an MZ program whose load module (the bytes its header
# declares, after the header) is the DOS extractor zip2exe puts in front.
word() { od -An -tu2 -j "$2" -N 2 "$1" | tr -d ' '; }
extractor="$scratch/build/dos/stub.com"
[ -f "$extractor" ] || fail "the DOS extractor was not built"
for image in "${images[@]}"; do
  name=out/$(basename "$image")
  program="$scratch/UPDATE.EXE"
  rm -f "$program"
  MTOOLS_SKIP_CHECK=1 mcopy -n -i "$image" ::UPDATE.EXE "$program" || fail "$name: mcopy"
  [ "$(head -c 2 "$program")" = MZ ] || fail "$name: UPDATE.EXE is no MZ program"
  last=$(word "$program" 2) pages=$(word "$program" 4) header=$(($(word "$program" 8) * 16))
  size=$((pages * 512 - (last == 0 ? 0 : 512 - last)))
  cmp -s <(head -c "$size" "$program" | tail -c +$((header + 1))) "$extractor" ||
    fail "$name: UPDATE.EXE's load module is not the DOS extractor"
done

# The closing hints, typed from another folder: dd and cp (with a scratch
# device and stick in place of the real ones) copy each image whole.
# The release record beside the images, and the check of them against it.
records=("$repo"/demo-workspace/out/updisk-*.json)
[ "${#records[@]}" -eq 1 ] && [ -f "${records[0]}" ] || fail "no one release record beside the images"
[ -f "${records[0]%.json}.html" ] || fail "no label sheet beside the record"
# The README shows the demonstration's record: its members, in order, are
# the ones the demonstration writes.
members() { { grep -o '"[A-Za-z0-9]*": ' || true; } | tr -d '\n'; }
shown=$(awk '/^```/ { inside = !inside; next } inside && /^\{$/ { on = 1 } on && inside { print }
  on && /^\}$/ { exit }' "$repo/README.md" | members)
[ -n "$shown" ] && [ "$shown" = "$(members <"${records[0]}")" ] ||
  fail "the README's record is not of the form the demonstration writes"
grep -q "^  $repo/demo-workspace/out/DISK001.IMG: set 1 disk 1 of NAME\$" <<<"$output" ||
  fail "updisk-check did not find DISK001.IMG in the record"
grep -q "^  $repo/demo-workspace/out/DISK002.IMG: set 1 disk 2 of NAME\$" <<<"$output" ||
  fail "updisk-check did not find DISK002.IMG in the record"
grep -q "^    imgmount a $repo/demo-workspace/out/DISK001.IMG -t floppy\$" <<<"$output" ||
  fail "no word on DOSBox"
mkdir "$scratch/usb"
hints=$(grep -E '^    (dd|cp) ' <<<"$output" | sed -e "s|/dev/sdX|$scratch/floppy|" \
  -e "s|/media/usb|$scratch/usb|")
[ "$(grep -c . <<<"$hints")" -eq 4 ] || fail "not a dd and a cp hint per image"
(cd / && bash -euc "$hints" 2>/dev/null) || fail "the hints do not run: $hints"
cmp -s "$scratch/usb/DSKA0000.IMG" "${images[0]}" || fail "the Gotek hint's DSKA0000.IMG"
cmp -s "$scratch/usb/DSKA0001.IMG" "${images[1]}" || fail "the Gotek hint's DSKA0001.IMG"
cmp -s "$scratch/floppy" "${images[1]}" || fail "the floppy hint did not write the image"

# The same run with --customer: the diskettes installed in DOSBox on the
# sample customer's C:\APP, which then holds the update and no index file.
output=$(UPDISK_DEMO_BUILD="$scratch/build" bash -c "${example/scripts\/demo/scripts/demo --customer}" \
  2>&1 | tr -d '\r') || fail "--customer: status $?"
after=$(sed -n '/^The customer.s C:.APP after/,$p' <<<"$output")
grep -q '^LIBRARY  DAT     30000' <<<"$after" || fail "--customer: disk 2's file is not in C:\\APP"
grep -q '^README   TXT' <<<"$after" || fail "--customer: disk 1's file is not in C:\\APP"
grep -q '^LETTER   TXT' <<<"$after" || fail "--customer: the customer's own file went"
! grep -q '^NAMES    NTX' <<<"$after" || fail "--customer: the index file is still there"
echo "ok: $example"
