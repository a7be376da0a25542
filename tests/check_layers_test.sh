#!/usr/bin/env bash
# The layer check passes on the source tree as it is, and stops the build
# when a lower layer's header includes a higher layer's, naming the file.
#   check_layers_test.sh SOURCE_DIR RULES
set -euo pipefail
source_dir=$1
rules=$2
check=$source_dir/scripts/check_layers.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake "-DSOURCE_DIR=$source_dir/src" "-DRULES=$rules" "-DSTAMP=$work/clean.stamp" -P "$check"
[ -f "$work/clean.stamp" ] || { echo "the clean tree wrote no stamp"; exit 1; }

cp -r "$source_dir/src" "$work/src"
echo '#include "control/run_flow.h"' >>"$work/src/dos/drive.h"
if cmake "-DSOURCE_DIR=$work/src" "-DRULES=$rules" "-DSTAMP=$work/wrong.stamp" -P "$check" \
  >"$work/out" 2>&1; then
  echo "an include of control/ from dos/ passed the check"
  exit 1
fi
grep -q 'dos/drive.h: dos/ does not build on control/' "$work/out" ||
  { cat "$work/out"; echo "the check did not name the wrong include"; exit 1; }
[ ! -f "$work/wrong.stamp" ] || { echo "a failed check wrote its stamp"; exit 1; }
echo "1 passed, 0 failed"
