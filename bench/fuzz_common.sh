# Sourced by the fuzz scripts: makes the repository the current folder and
# sets the build folder, the compiler and its flags (libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer). Each script adds to
# `need` the Debian packages it misses, then calls install_needed.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
out=build-fuzz
# The program's source locations need clang 16 or later (std::source_location).
compiler=clang++-16
fuzz_flags=(-g -O1 -Isrc -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
need=()
command -v "$compiler" >/dev/null && [ -d /usr/lib/llvm-16/lib/clang/16/lib/linux ] ||
  need+=(clang-16 libclang-rt-16-dev)

install_needed() {
  [ ${#need[@]} -gt 0 ] || return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${need[@]}"
}
