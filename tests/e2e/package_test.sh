#!/usr/bin/env bash
# The Debian package (package_test.sh): dpkg-buildpackage -us -uc builds the
# source and binary packages from a copy of the checkout's files (what a
# clean checkout holds), once; lintian --pedantic --info finds nothing in
# the .changes, that is in either (overrides carry their reasons); the
# packaged programs link the C library and libblkid shared. As root (or
# with sudo), where updisk is not installed already, the package is
# installed with apt-get, the examples of the README, of docs/ and of the
# manual pages run with its programs from the PATH (the README's two-set
# job among them), each program names itself as it is started, bash
# completes their options, and the package is removed again.
# UPDISK_JOBS sets the build's jobs (DEB_BUILD_OPTIONS=parallel=).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
installed=no
cleanup() {
  if [ "$installed" = yes ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -q updisk >/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "package: $1"
  exit 1
}

version=$(sed -n '1s/^updisk (\([^)]*\)).*/\1/p' "$repo/debian/changelog")
source="$scratch/updisk-$version"
mkdir -p "$source"
# The checkout's files, those not yet committed included, without what git
# ignores (build folders, logs).
git -C "$repo" ls-files -z --cached --others --exclude-standard |
  (cd "$repo" && xargs -0 tar -cf - --no-recursion --ignore-failed-read) |
  tar -xf - -C "$source"
begun=$SECONDS
(cd "$source" &&
  DEB_BUILD_OPTIONS="parallel=${UPDISK_JOBS:-$(nproc)}" dpkg-buildpackage -us -uc) \
  >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; fail "dpkg-buildpackage failed"; }
changes=$(ls "$scratch"/updisk_"$version"_*.changes)
deb=$(ls "$scratch"/updisk_"$version"_*.deb)
echo "package: ${deb##*/} and its source, built by dpkg-buildpackage in $((SECONDS - begun))s"

if command -v lintian >/dev/null; then
  tags=$(lintian --pedantic --info --tag-display-limit 0 "$changes" 2>&1 |
    grep -v '^running with root privileges' || true)
  [ -z "$tags" ] || fail "lintian finds: $tags"
  echo "lintian: clean on ${changes##*/} (--pedantic --info)"
else
  echo "skipped: lintian is not installed"
fi

# Every program of the package links the C library and libblkid shared.
dpkg-deb -x "$deb" "$scratch/unpacked"
programs=$(cd "$scratch/unpacked" && find usr/bin usr/libexec/updisk -type f -perm -u+x | sort)
[ -n "$programs" ] || fail "the package holds no program"
for program in $programs; do
  libraries=$(ldd "$scratch/unpacked/$program" 2>&1) || fail "ldd $program: $libraries"
  for library in libc.so.6 libblkid.so.1; do
    grep -q "^[[:space:]]*$library => " <<<"$libraries" ||
      fail "$program does not link $library shared: $libraries"
  done
  echo "package: ldd /$program:" $(awk '/=>/ { print $1 }' <<<"$libraries")
done

if { [ -n "$sudo" ] && ! sudo -n true 2>/dev/null; } || ! command -v apt-get >/dev/null; then
  echo "skipped: installing the package needs root or sudo and apt-get"
  exit 0
fi
if dpkg-query -W -f '${Status}' updisk 2>/dev/null | grep -q 'ok installed'; then
  echo "skipped: updisk is installed already; the package is not put over it"
  exit 0
fi
installed=yes
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "$deb" >"$scratch/apt.log" 2>&1 ||
  { cat "$scratch/apt.log"; fail "apt-get install failed"; }
echo "installed: $(dpkg-query -W -f '${Package} ${Version}' updisk)"
PATH=/usr/bin:/bin
[ "$(command -v updisk-cmd)" = /usr/bin/updisk-cmd ] || fail "updisk-cmd is not on the PATH"
# Each program on the PATH names itself as it is started there.
for program in $(cd "$scratch/unpacked/usr/bin" && ls); do
  named=$($program --version) || fail "$program --version: status $?"
  grep -q "^$program [0-9]" <<<"$named" || fail "$program --version: $named"
done
(cd "$scratch" && updisk-cmd /C DIR >/dev/null) || fail "updisk-cmd /C DIR: status $?"
page=$(MANPAGER=cat MANWIDTH=80 man updisk-format 2>/dev/null) || fail "man updisk-format: status $?"
grep -q '^ *updisk-format X:' <<<"$page" || fail "man updisk-format: no updisk-format X:"
# bash-completion finds the script by the program's name.
completion=/usr/share/bash-completion/bash_completion
if [ -f "$completion" ]; then
  completed=$(bash -c 'source "$1"; _completion_loader updisk-format
    COMP_WORDS=(updisk-format /); COMP_CWORD=1; _updisk; echo "${COMPREPLY[*]}"' _ "$completion")
  [ "$completed" = "/U /Q /?" ] || fail "updisk-format / completes to: $completed"
  echo "package: bash completes updisk-format / to $completed"
  for program in $(cd "$scratch/unpacked/usr/bin" && ls); do
    bash -c 'source "$1"; _completion_loader "$2"; complete -p "$2"' _ "$completion" "$program" \
      >/dev/null 2>&1 || fail "bash has no completion for $program"
    options=$(bash -c 'source "$1"; _completion_loader "$2"; COMP_WORDS=("$2" --); COMP_CWORD=1
      _updisk; echo "${COMPREPLY[*]}"' _ "$completion" "$program")
    [[ $options == *--help* ]] || fail "$program -- completes to: $options"
  done
else
  echo "skipped: bash-completion is not installed"
fi
bash "$repo/tests/e2e/readme_examples_test.sh" || fail "the examples with the installed programs"
