#!/usr/bin/env bash
# The Debian package of a Release build (package_test.sh BUILD): cpack makes
# it and lintian --pedantic finds nothing in it (overrides carry their
# reasons); a build without the DOS extractor refuses with one message. As
# root (or with sudo), where updisk is not installed already, the package
# is installed with apt-get, the examples of the README, of docs/ and of
# the manual pages run with its programs from the PATH (a two-set job among
# them), `zip2exe --version` and `man updisk-cmd` answer, and the package is
# removed again.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: package_test.sh BUILD}" && pwd)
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

(cd "$build" && cpack -G DEB -B "$scratch/package") >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
debs=("$scratch"/package/updisk_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no .deb"
deb=${debs[0]}
echo "package: ${deb##*/}"

if command -v lintian >/dev/null; then
  tags=$(lintian --pedantic --info --tag-display-limit 0 "$deb" 2>&1 |
    grep -v '^running with root privileges' || true)
  [ -z "$tags" ] || fail "lintian finds: $tags"
  echo "lintian: clean (--pedantic --info)"
else
  echo "skipped: lintian is not installed"
fi

# Without the DOS extractor: one message, and no package.
cmake -S "$repo" -B "$scratch/without" -G Ninja -DUPDISK_TESTS=OFF -DUPDISK_DOS_STUB=OFF \
  >/dev/null
if output=$(cd "$scratch/without" && cpack -G DEB 2>&1); then
  fail "a build without the DOS extractor made a package"
fi
grep -q "No package: it needs zip2exe's DOS extractor" <<<"$output" ||
  fail "cpack without the DOS extractor: $output"
! grep -q 'Problem compressing' <<<"$output" || fail "cpack went on without the extractor"
echo "package: refused without the DOS extractor"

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
version=$(zip2exe --version) || fail "zip2exe --version: status $?"
grep -q '^zip2exe [0-9]' <<<"$version" || fail "zip2exe --version: $version"
(cd "$scratch" && updisk-cmd /C DIR >/dev/null) || fail "updisk-cmd /C DIR: status $?"
page=$(MANPAGER=cat MANWIDTH=80 man updisk-cmd 2>/dev/null) || fail "man updisk-cmd: status $?"
grep -q 'updisk-cmd' <<<"$page" || fail "man updisk-cmd shows no page"
bash "$repo/tests/e2e/readme_examples_test.sh" || fail "the examples with the installed programs"
