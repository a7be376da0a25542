#!/usr/bin/env bash
# The layer check passes on the source tree as it is (where the DOS
# extractor includes the portable C), and stops the build when a file
# includes a layer its own does not build on, naming the file: a lower
# layer including a higher one, the portable C including the DOS layer,
# the extractor including the host's layers, a host layer including the
# extractor.
#   check_layers_test.sh SOURCE_DIR RULES
set -euo pipefail
source_dir=$1
rules=$2
check=$source_dir/scripts/check_layers.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake "-DSOURCE_DIR=$source_dir/src" "-DRULES=$rules" "-DSTAMP=$work/clean.stamp" -P "$check"
[ -f "$work/clean.stamp" ] || { echo "the clean tree wrote no stamp"; exit 1; }

passed=1
# refused FILE INCLUDE: a copy of the tree with INCLUDE added to FILE fails
# the check, which names FILE and the layer it reached for.
refused() {
  local file=$1 include=$2
  local folder=${file%%/*} target=${include#*\"}
  target=${target%%/*}
  rm -rf "$work/src" "$work/wrong.stamp"
  cp -r "$source_dir/src" "$work/src"
  echo "$include" >>"$work/src/$file"
  if cmake "-DSOURCE_DIR=$work/src" "-DRULES=$rules" "-DSTAMP=$work/wrong.stamp" -P "$check" \
    >"$work/out" 2>&1; then
    echo "an include of $target/ from $file passed the check"
    exit 1
  fi
  grep -qF "$file: $folder/ does not build on $target/" "$work/out" ||
    { cat "$work/out"; echo "the check did not name the wrong include of $file"; exit 1; }
  [ ! -f "$work/wrong.stamp" ] || { echo "a failed check wrote its stamp"; exit 1; }
  passed=$((passed + 1))
}
refused dos/drive.h '#include "control/run_flow.h"'
refused portable/cp437.h '#include "dos/drive.h"'
refused portable/zipdir.c '#include "sfx/extract.h"'
refused sfx/extract.c '#include "dos/drive.h"'
refused zip/archive.cpp '#include "sfx/extract.h"'
echo "$passed passed, 0 failed"
