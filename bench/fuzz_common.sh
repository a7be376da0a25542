# Sourced by the fuzz scripts: makes the repository the current folder and
# sets the build folder and the compiler. Each script adds to `need` the
# Debian packages it misses, calls install_needed, then fuzz_build with its
# target's name.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
out=build-fuzz
# The program's source locations need clang 16 or later (std::source_location).
need=()
command -v clang++-16 >/dev/null && [ -d /usr/lib/llvm-16/lib/clang/16/lib/linux ] ||
  need+=(clang-16 libclang-rt-16-dev)
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v pkg-config >/dev/null || need+=(pkg-config)
[ -f /usr/include/blkid/blkid.h ] || need+=(libblkid-dev)

install_needed() {
  [ ${#need[@]} -gt 0 ] || return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${need[@]}"
}

# fuzz_build TARGET: builds $out/bin/TARGET from the targets the tests build
# (CMakeLists.txt), with every layer under libFuzzer's coverage,
# AddressSanitizer and UndefinedBehaviorSanitizer.
fuzz_build() {
  mkdir -p "$out"
  cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DUPDISK_SANITIZE=ON -DUPDISK_FUZZ_COVERAGE=ON -DUPDISK_TESTS=OFF -DUPDISK_DOS_STUB=OFF \
    >"$out/configure.log" || { cat "$out/configure.log"; return 1; }
  cmake --build "$out" -j "${FUZZ_BUILD_JOBS:-4}" --target "$1"
}
