#!/usr/bin/env bash
# shellcheck disable=SC2317  # the fixtures and checks are called through the table
# Kills the built programs at every write-like system call and checks what a
# kill leaves on the diskette or in the folder.
#
#   tests/e2e/kill_test.sh BIN_DIR [SCENARIO...]
#
# For each scenario the program runs once under strace to find its
# write-like calls (writes, flushes, truncations, renames, links, unlinks);
# then once per call, killed by SIGKILL on entering it, so every state that
# a kill between two calls can leave is met once. After each kill the
# scenario checks the result against independent tools (mtools, fsck.fat);
# the run that is not killed is checked too. A kill point is named by its
# place in the order of the calls (N) and by the call and its count in the
# process (pwrite64#3).
#
# Scenarios:
#   copy-image    COPY of a 1 MB file onto a 1.44M image holding an older,
#                 smaller BIG.DAT: BIG.DAT is the old or the new file, whole;
#                 the image holds nothing else; fsck.fat -n finds lost
#                 clusters at most.
#   copy-folder   the same onto a folder drive; then the next COPY (not
#                 killed) leaves nothing in the folder but BIG.DAT.
#   format-quick  format A: /Q over a used image: fsck.fat -n finds lost
#   format-full   clusters at most (format A: /U for format-full).
#   changer       the first use of a disk changer's number, which makes a
#                 blank: after the next use the images' folder holds only
#                 numbered images, each a whole, fsck-clean 1.44M diskette.
#   changer-720k  the same for a changer whose blanks are 720K (":720K").
#
# A scenario named in expected_to_fail below is one whose writes are not yet
# safe against a kill: its unsound outcomes are listed but do not fail the
# test; once it holds, the test fails until it is taken out of the list.
# UPDISK_KILL_EXPECTED_TO_FAIL overrides the list ("" expects every one to
# hold).
#
# Counts on main at deb7d0b, where this harness was written:
#   copy-image    27 kill points,  5 sound; 22 left UPD~0000.TMP
#   copy-folder   18 kill points,  1 sound; 17 left UPD~0000.TMP after the
#                 next COPY
#   format-quick   9 kill points,  7 sound; 1 "FATs differ", 1 "/BIG.DAT
#                 Contains a free cluster" (FAT copies written one by one,
#                 before the root directory is emptied)
#   format-full   31 kill points, 29 sound; the same two
#   changer        8 kill points,  1 sound; 7 left .updisk-blank-XXXXXX
expected_to_fail=${UPDISK_KILL_EXPECTED_TO_FAIL-""}

set -uo pipefail
bin=$(cd "${1:?usage: kill_test.sh BIN_DIR [SCENARIO...]}" && pwd)
shift
scenarios=("$@")
export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1
unset UPDISK_STATE UPDISK_DRIVES

skip() {
  echo "skipped: $1"
  exit 77
}
for tool in strace mformat mcopy mtype mdir mmd fsck.fat cmp; do
  command -v "$tool" >/dev/null || skip "needs $tool (scripts/test installs it)"
done
strace -qq -o /dev/null true 2>/dev/null || skip "strace cannot trace here (ptrace is refused)"

# The write-like calls; "?" lets an architecture lack the old ones.
calls='write,writev,pwrite64,pwritev,pwritev2,fsync,fdatasync,sync_file_range,ftruncate'
calls+=',fallocate,copy_file_range,sendfile,?rename,renameat,renameat2,?link,linkat'
calls+=',?unlink,unlinkat'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/c     # drive C:, the current drive; never written
run=$work/run   # made afresh from $work/pristine for every run
mkdir -p "$src"
head -c 1000000 /dev/urandom >"$src/BIG.DAT"
head -c 200000 /dev/urandom >"$work/old.dat"
printf '\n' >"$work/enter"

# --- checks: each prints what is wrong, nothing when the state is sound ---

# fsck.fat -n may report lost clusters ("Reclaimed N unused clusters")
# and nothing else.
fsck_problems() {
  local out status
  out=$(fsck.fat -n "$1" 2>&1)
  status=$?
  local rest
  rest=$(grep -Ev '^fsck\.fat [0-9]|: [0-9]+ files, [0-9]+/[0-9]+ clusters$|^Reclaimed [0-9]+ unused clusters? \([0-9]+ bytes\)\.$|^Leaving filesystem unchanged\.$|^$' <<<"$out" | head -n 2 | tr '\n' ' ')
  if [ -n "$rest" ]; then
    echo "fsck.fat: ${rest% }"
  elif [ "$status" -gt 1 ]; then
    echo "fsck.fat ended with status $status"
  fi
}

# Whether file $1 holds the old or the new BIG.DAT ($2: "either" or "new").
content_problem() {
  if cmp -s "$1" "$src/BIG.DAT"; then
    return
  elif [ "$2" = either ] && cmp -s "$1" "$work/old.dat"; then
    return
  fi
  echo "BIG.DAT is $([ "$2" = either ] && echo "neither the old nor the new file" || echo "not the new file")"
}

# Runs the scenario's command once more, not traced; its output goes to
# $work/next.
again() {
  (cd "$src" && UPDISK_DRIVES="C=$src;A=$drive" "${argv[@]}") >"$work/next" 2>&1 </dev/null
}

check_copy_image() {
  local img=$drive
  fsck_problems "$img"
  local name
  for name in $(mdir -/ -b -i "$img" :: 2>/dev/null); do
    [ "$name" = ::/BIG.DAT ] || echo "left ${name#::/}"
  done
  if mtype -i "$img" ::BIG.DAT >"$work/got" 2>/dev/null; then
    content_problem "$work/got" "$1"
  else
    echo "BIG.DAT cannot be read"
  fi
}

# Every entry of folder $1 whose name does not match $2 ("left NAME$3").
leftovers() {
  local name
  find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' | while IFS= read -r name; do
    [[ $name =~ $2 ]] || echo "left $name$3"
  done
}

check_copy_folder() {
  if [ -f "$drive/BIG.DAT" ]; then
    content_problem "$drive/BIG.DAT" "$1"
  else
    echo "BIG.DAT is gone"
  fi
  # The next COPY clears what the killed one left.
  again || echo "the next COPY failed: $(head -n 1 "$work/next")"
  leftovers "$drive" '^BIG\.DAT$' " after the next COPY"
  [ -f "$drive/BIG.DAT" ] && content_problem "$drive/BIG.DAT" new
}

check_format() {
  fsck_problems "$drive"
  if [ "$1" = new ] && [ -n "$(mdir -/ -b -i "$drive" :: 2>/dev/null)" ]; then
    echo "files are left after the format"
  fi
}

check_changer() { check_blanks 1474560 "$@"; }
check_changer_720k() { check_blanks 737280 "$@"; }

# The images' folder after the next use: only numbered images, each a
# whole, fsck-clean diskette of $1 bytes.
check_blanks() {
  local bytes=$1
  again
  grep -q 'Volume in drive A' "$work/next" ||
    echo "the next use found no diskette: $(grep -m 1 . "$work/next")"
  leftovers "$run/out" '^DISK[0-9]{3}\.IMG$' ""
  local img
  for img in "$run"/out/DISK*.IMG; do
    [ -e "$img" ] || continue
    [ "$(stat -c %s "$img")" = "$bytes" ] || echo "${img##*/} holds $(stat -c %s "$img") bytes"
    fsck_problems "$img" | sed "s|^|${img##*/}: |"
  done
}

# --- the fixtures: each makes the state $work/pristine that every run starts from ---

image_with_old() {
  mformat -C -f 1440 -i "$work/pristine/a.img" :: &&
    mcopy -i "$work/pristine/a.img" "$work/old.dat" ::BIG.DAT
}
folder_with_old() { mkdir "$work/pristine/a" && cp "$work/old.dat" "$work/pristine/a/BIG.DAT"; }
# A used diskette: a file, a directory holding one, some free room.
used_image() {
  mformat -C -f 1440 -i "$work/pristine/a.img" :: &&
    mcopy -i "$work/pristine/a.img" "$src/BIG.DAT" ::BIG.DAT &&
    mmd -i "$work/pristine/a.img" ::SUB &&
    mcopy -i "$work/pristine/a.img" "$work/old.dat" ::SUB/OLD.DAT
}
images_folder() { mkdir "$work/pristine/out"; }

# --- the scenarios ---
# name | drive A: in $run | standard input | fixture | check | command (in C:\)
table='
copy-image   | a.img           | none  | image_with_old  | check_copy_image  | updisk-cmd /C "COPY BIG.DAT A:"
copy-folder  | a               | none  | folder_with_old | check_copy_folder | updisk-cmd /C "COPY BIG.DAT A:"
format-quick | a.img           | enter | used_image      | check_format      | format A: /Q
format-full  | a.img           | enter | used_image      | check_format      | format A: /U
changer      | out/DISK###.IMG | none  | images_folder   | check_changer     | updisk-cmd /C "DIR A:"
changer-720k | out/DISK###.IMG:720K | none | images_folder | check_changer_720k | updisk-cmd /C "DIR A:"
'
# The scenario's row: sets drive, input, fixture, checker and argv.
row() {
  local line name command
  line=$(grep -E "^$1 +\|" <<<"$table") || return 1
  IFS='|' read -r name drive input fixture checker command <<<"$line"
  drive=$run/${drive// /}
  input=${input// /}
  fixture=${fixture// /}
  checker=${checker// /}
  eval "argv=($command)"
  argv[0]=$bin/${argv[0]}
}

# Runs the scenario's command under strace in a fresh $run, with the
# injection $1 (none when empty); strace's log goes to $work/strace.log.
traced() {
  local stdin=/dev/null
  [ "$input" = enter ] && stdin=$work/enter
  rm -rf "$run" && cp -a "$work/pristine" "$run"
  # In a subshell of its own, so the shell's note on the killed job goes
  # to the log, not to the test's output. The leak checker of a sanitizer
  # build cannot work under ptrace, and says so: it is left out here.
  (cd "$src" && UPDISK_DRIVES="C=$src;A=$drive" \
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    strace -f -qq -o "$work/strace.log" -e trace="$calls" ${1:+-e inject="$1"} \
    "${argv[@]}"; :) >"$work/output" 2>&1 <"$stdin"
}

# The kill points of a traced run, in order: "call count" per line, the
# count being the call's number in its process.
kill_points() {
  awk '$2 !~ /^</ {
         name = $2; sub(/\(.*/, "", name)
         n = ++seen[$1 " " name]
         if (n > most[name]) { most[name] = n; print name, n }
       }' "$work/strace.log"
}

[ ${#scenarios[@]} -gt 0 ] || read -r -a scenarios <<<"$(awk -F' *[|] *' 'NF > 1 { printf "%s ", $1 }' <<<"$table")"
failed=0
for scenario in "${scenarios[@]}"; do
  row "$scenario" || { echo "no scenario $scenario"; exit 2; }
  rm -rf "$work/pristine" && mkdir "$work/pristine"
  $fixture || { echo "$scenario: the fixture could not be made"; exit 1; }
  problems=()
  traced ""
  points=$(kill_points)
  if grep -q 'killed by' "$work/strace.log"; then
    whole="the run without a kill did not end: $(tail -n 1 "$work/output")"
  else
    whole=$($checker new)
  fi
  total=0
  while read -r call count; do
    [ -n "$call" ] || continue
    total=$((total + 1))
    traced "$call:signal=SIGKILL:when=$count"
    if ! grep -q 'killed by SIGKILL' "$work/strace.log"; then
      problems+=("N=$total ($call#$count): the run did not come to that call")
      continue
    fi
    wrong=$($checker either)
    [ -z "$wrong" ] || problems+=("N=$total ($call#$count): ${wrong//$'\n'/; }")
  done <<<"$points"
  echo "$scenario: $total kill points, $((total - ${#problems[@]})) sound, ${#problems[@]} not sound"
  [ -z "$whole" ] || problems+=("without a kill: ${whole//$'\n'/; }")
  if [ ${#problems[@]} -gt 0 ]; then
    printf '  %s\n' "${problems[@]}"
    printf '  summary:\n'
    printf '%s\n' "${problems[@]}" | sed -E 's/^N=[0-9]+ \([^)]*\): //; s/(\.updisk-blank-)[A-Za-z0-9]{6}/\1XXXXXX/g' |
      sort | uniq -c | sed 's/^/  /'
  fi
  expected=no
  [[ " $expected_to_fail " == *" $scenario "* ]] && expected=yes
  if [ ${#problems[@]} -gt 0 ] && [ $expected = yes ]; then
    echo "  EXPECTED TO FAIL: $scenario is in expected_to_fail (tests/e2e/kill_test.sh)"
  elif [ ${#problems[@]} -gt 0 ]; then
    failed=1
  elif [ $expected = yes ]; then
    echo "  NOW HOLDS: take $scenario out of expected_to_fail (tests/e2e/kill_test.sh)"
    failed=1
  fi
done
exit $failed
