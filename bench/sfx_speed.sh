#!/bin/bash
# The DOS extractor's speed on an old PC: DOSBox at cycles=3000 (about a
# slow 286, core=normal) unpacks seven archives from a 1.44M diskette image
# into a mounted folder: 330 tiny files, 320 small ones, text that packs
# about 9:1, mixed and random data (each of these three about 1.33 MB
# unpacked), the random data stored, and 300 small files in three
# subdirectories. Each archive becomes A:\UPDATE.EXE through the built
# zip2exe -j and its stub. Prints per archive the BIOS ticks (18.2 a
# second) the run took, beside it the time a real 1.44M drive takes to read
# UPDATE.EXE (one track of 9 KB a turn of 0.2 s: 46,080 bytes a second) and
# the ratio of the two, and the DOS reads and seeks it made
# (bench/sfx_meter.asm counts them), and checks the output byte for byte.
# Not a test: nothing is asserted about time.
#
#   bench/sfx_speed.sh [BUILD_DIR [CASE...]]   (default build and all seven
#       cases: tiny small text mixed random stored tree; needs dosbox, nasm,
#       mtools, dosfstools, zip, python3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
shift || true
cases=("$@")
[[ ${#cases[@]} -gt 0 ]] || cases=(tiny small text mixed random stored tree)
[[ -x $build/bin/zip2exe && -f $build/bin/zip2exe-stub.exe ]] ||
  { echo "no zip2exe and stub in $build/bin: build first" >&2; exit 2; }
export PATH="$PATH:/usr/sbin" MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

nasm -f bin -o "$work/METER.COM" "$here/sfx_meter.asm"

# The archives' contents, the same on every run (a fixed seed).
python3 - "$work/src" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9)))
         for _ in range(400)]
lines = [' '.join(rng.choice(words) for _ in range(rng.randint(4, 12))) + '\r\n'
         for _ in range(320)]
def text(size):
    out = []
    n = 0
    while n < size:
        line = rng.choice(lines)
        out.append(line)
        n += len(line)
    return ''.join(out).encode()[:size]
def put(case, name, data):
    path = os.path.join(root, case, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)
for i in range(4):
    put('random', 'RANDOM%d.BIN' % i, rng.randbytes(332500))
for i in range(4):
    put('mixed', 'RANDOM%d.BIN' % i, rng.randbytes(180000))
    put('mixed', 'TEXT%d.TXT' % i, text(152500))
for i in range(4):
    put('text', 'TEXT%d.TXT' % i, text(332500))
for i in range(300):
    put('tree', 'D%d/F%03d.TXT' % (i // 100, i), text(rng.randint(100, 360)))
for i in range(330):
    put('tiny', 'T%03d.TXT' % i, text(rng.randint(10, 120)))
for i in range(320):
    data = text(rng.randint(800, 3000)) + rng.randbytes(rng.randint(150, 750))
    put('small', 'S%03d.DAT' % i, data)
for i in range(4):
    put('stored', 'RANDOM%d.BIN' % i, rng.randbytes(332500))
PY

conf() {
  cat <<CONF
[sdl]
fullscreen=false
[dosbox]
memsize=16
[cpu]
core=normal
cycles=3000
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$work/c"
imgmount a "$work/a.img" -t floppy
c:
C:\\METER.COM
cd \\OUT
C:\\METER.COM >> C:\\LOG.TXT
A:\\UPDATE.EXE > C:\\SAID.TXT
C:\\METER.COM >> C:\\LOG.TXT
exit
CONF
}

printf '%-8s %10s %8s %8s %7s %8s %6s %6s %6s\n' archive bytes entries ticks seconds reading ratio reads seeks
for case in "${cases[@]}"; do
  rm -rf "$work/c" "$work/a.img" "$work/exe"
  mkdir -p "$work/c/OUT" "$work/exe"
  cp "$work/METER.COM" "$work/c/"
  level=()
  [[ $case == stored ]] && level=(-0)
  (cd "$work/src/$case" && zip -q -r "${level[@]}" "$work/exe/UPDATE.ZIP" .)
  (cd "$work/exe" && "$build/bin/zip2exe" -j UPDATE >/dev/null)
  mkfs.fat -C "$work/a.img" 1440 >/dev/null
  mcopy -i "$work/a.img" "$work/exe/UPDATE.EXE" ::UPDATE.EXE
  conf >"$work/dosbox.conf"
  mkdir -p "$work/home"
  HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout -k 5 600 dosbox -conf "$work/dosbox.conf" -noconsole >/dev/null 2>&1
  mapfile -t figures < <(tr -d '\r' <"$work/c/LOG.TXT")
  read -r t0 r0 s0 <<<"${figures[0]}"
  read -r t1 r1 s1 <<<"${figures[1]}"
  ticks=$((16#$t1 - 16#$t0))
  verdict=""
  diff -r "$work/src/$case" "$work/c/OUT" >/dev/null || verdict="  OUTPUT DIFFERS: $(head -c 200 "$work/c/SAID.TXT")"
  bytes=$(stat -c %s "$work/exe/UPDATE.EXE")
  seconds=$(echo "$ticks / 18.2065" | bc -l)
  reading=$(echo "$bytes / 46080" | bc -l)
  printf '%-8s %10d %8d %8d %7.1f %8.1f %6.2f %6d %6d%s\n' "$case" "$bytes" \
    "$(unzip -Z1 "$work/exe/UPDATE.ZIP" | wc -l)" "$ticks" "$seconds" "$reading" \
    "$(echo "$seconds / $reading" | bc -l)" $((16#$r1 - 16#$r0)) $((16#$s1 - 16#$s0)) "$verdict"
done
