// libFuzzer target for zip2exe's archive reader: every input is read, its
// entries tested and, when it is taken, the program made from it must pass
// `unzip -t`. An input that is taken but fails there ends the run as a
// crash, so libFuzzer keeps it. bench/fuzz_zip_reader.sh builds and runs it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "zip/archive.h"
#include "zip/entry_data.h"
#include "zip/self_extracting.h"

extern char** environ;

namespace {

std::uint64_t runs = 0, taken = 0, refused = 0;

// The counts so far, in the file named by FUZZ_ZIP_COUNTS (the script's
// report), every 1000 inputs and at the end.
void SaveCounts() {
  const char* path = std::getenv("FUZZ_ZIP_COUNTS");
  if (path == nullptr) return;
  std::ofstream out(path, std::ios::trunc);
  out << "runs " << runs << " taken " << taken << " refused " << refused << "\n";
}

bool UnzipAccepts(const std::string& program) {
  static const std::string path = "/tmp/fuzz_zip_reader." + std::to_string(::getpid()) + ".exe";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << program;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("unzip"), const_cast<char*>("-tqq"),
                  const_cast<char*>(path.c_str()), nullptr};
  pid_t child = 0;
  int status = -1;
  const int spawned = posix_spawnp(&child, "unzip", &actions, nullptr, argv, environ);
  // libFuzzer's timer signal may break into the wait.
  while (spawned == 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (spawned != 0) {
    std::fprintf(stderr, "cannot start unzip\n");
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace updisk::zip;
  static const bool saved = [] { return std::atexit(SaveCounts) == 0; }();
  (void)saved;
  const std::string_view archive(reinterpret_cast<const char*>(data), size);
  ++runs;
  StringSource source(archive);
  auto layout = ReadZipLayout(source);
  const bool ok = layout.ok() && TestZipEntries(source, layout.value()).ok();
  if (ok) {
    ++taken;
    const auto program = MakeSelfExtracting(std::string(4096, 'S'), archive);
    if (!program.ok()) std::abort();  // taken once, refused the second time
    if (!UnzipAccepts(program.value())) {
      std::fprintf(stderr, "taken, but unzip -t fails on the program\n");
      std::abort();
    }
  } else {
    ++refused;
  }
  if (runs % 1000 == 0) SaveCounts();
  return 0;
}
