#!/usr/bin/env bash
# Every example of README.md, of the documents in docs/ and of the manual
# pages (man/*.1, between .EX and .EE), run as written, in the order a
# reader meets them, in one shell with a home folder of its own:
#   readme_examples_test.sh BUILD   as on a checkout after scripts/demo: the
#                                   checkout's build-demo/ is BUILD
#   readme_examples_test.sh         as after the package is installed: the
#                                   programs come from the PATH
# An example that this cannot run (it builds, installs or writes to a
# device) is named below with the test that runs it instead; an example of
# no kind listed here fails the test, so a new one is never left unrun.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if [ -n "$build" ] && [ ! -f "$build/bin/zip2exe-stub.exe" ]; then
  echo "skipped: $build has no DOS extractor, so zip2exe makes no update program"
  exit 77
fi

# The examples, each as one block of lines, a line "#- FILE" before each.
{
  for document in "$repo/README.md" "$repo"/docs/*.md; do
    awk -v file="${document#"$repo"/}" \
      '/^```/ { inside = !inside; if (inside) print "#- " file; next } inside' "$document"
  done
  for page in "$repo"/man/*.1; do
    awk -v file="man/${page##*/}" '/^\.EE/ { inside = 0 } inside { gsub(/\\-/, "-"); gsub(/\\e/, "\\"); print }
      /^\.EX/ { inside = 1; print "#- " file }' "$page"
  done
} >"$scratch/examples"

# A fresh home with the folders the README's job makes its archives from,
# each holding the files of one disk as they are to lie in the customer's
# application directory, and a checkout whose build-demo/ is the build.
home="$scratch/home"
mkdir -p "$home/updisk/disk1/DATA" "$home/updisk/disk2" "$scratch/checkout"
printf 'disk 1\r\n' >"$home/updisk/disk1/DISK1.TXT"
printf 'prices\r\n' >"$home/updisk/disk1/DATA/PRICES.DBF"
printf 'disk 2\r\n' >"$home/updisk/disk2/DISK2.TXT"
[ -z "$build" ] || ln -s "$build" "$scratch/checkout/build-demo"

script="$scratch/examples.sh"
printf 'set -e\n' >"$script"
ran=0
fail() {
  printf '%s\n' "$1"
  exit 1
}
while IFS= read -r -d '' block; do
  origin=${block%%$'\n'*}
  origin=${origin#\#- }
  body=${block#*$'\n'}
  first=${body%%$'\n'*}
  case "$first" in
    scripts/demo*) continue ;;                          # it builds: readme_demo_test.sh
    "printf '"*"| scripts/demo") continue ;;            # readme_demo_test.sh
    "sudo apt-get build-dep "*) continue ;;             # the package step: package_test.sh
    "updisk: "*) continue ;;                            # what a run says: changer_e2e_test
    *": set 1 disk 1 of NAME") continue ;;              # what updisk-check says: release_record_e2e_test
    "{") continue ;;                                    # a release record: readme_demo_test.sh
    UPDISK_DRIVES=*)
      # Drive tables: each one is taken (a malformed table ends with 2).
      while IFS= read -r line; do
        printf '(%s\n export UPDISK_DRIVES; updisk-cmd /C VERIFY >/dev/null || [ $? -ne 2 ]) ||\n' \
          "$line" >>"$script"
        printf '  { echo "%s: a drive table is refused"; exit 1; }\n' "$origin" >>"$script"
      done <<<"$body" ;;
    # Commands of the layer and of the host that touch only the home folder.
    "export "* | "mkdir "* | "cd "* | "(cd "* | "printf "* | "updisk"* | "zip2exe "* | "unzip "* | \
      "mtype "*)
      printf '%s\n' "$body" >>"$script" ;;
    *) fail "$origin: an example of no known kind: $first" ;;
  esac
  ran=$((ran + 1))
done < <(awk 'BEGIN { RS = "#- "; ORS = "" } NR > 1 { print "#- " $0 "\0" }' "$scratch/examples")
[ "$ran" -gt 0 ] || fail "no example found"

# The answers of a first run: the drives, the directory, the DOS version,
# the main name, the index deletion, two disks, two sets from disk 1, then
# Enter for each of the four diskettes.
printf 'C:\nA:\n\\APP\n3.3\nNAME\nY\n2\n2\n1\n\n\n\n\n' >"$scratch/answers"
status=0
output=$(cd "$scratch/checkout" && env -u UPDISK_DRIVES -u UPDISK_STATE -u COMSPEC \
  -u ZIP2EXE_STUB HOME="$home" bash "$script" <"$scratch/answers" 2>&1 | tr -d '\r') ||
  status=$?
show() { printf '%s\n--- the examples printed:\n%s\n' "$1" "$output"; exit 1; }
[ "$status" -eq 0 ] || show "the examples ended with status $status"
! grep -q 'Command failed\|is not complete' <<<"$output" || show "a disk is not complete"
grep -q '^Update creation completed\.\.\.$' <<<"$output" || show "the job did not end"
for disk in DISK001.IMG DISK002.IMG DISK003.IMG DISK004.IMG; do
  [ -f "$home/updisk/out/$disk" ] || show "no $disk"
done
# The state file's two commands: DIR lists C:\APP, where CD went.
grep -q '^ Directory of  *C:\\APP$' <<<"$output" || show "DIR after CD \\APP did not list C:\\APP"
grep -q '^NAME1    ZIP' <<<"$output" || show "DIR did not list NAME1.ZIP"
echo "ok: $ran examples"
