// zip2exe [-j] NAME: turns NAME.ZIP of the current directory into the
// self-extracting program NAME.EXE beside it. The extractor stub is the host
// file named by ZIP2EXE_STUB (by default /usr/bin/unzipsfx); the archive and
// the program are DOS files, reached through the drive table only.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "commands/zip_archive.h"
#include "system/dos_system.h"

namespace {

using namespace updisk;
using system::DosDrive;
using system::DosError;
using system::PathComponents;

constexpr const char* kStubVariable = "ZIP2EXE_STUB";
constexpr const char* kDefaultStub = "/usr/bin/unzipsfx";
constexpr std::size_t kBlock = 64 * 1024;

int Fail(const std::string& message) {
  std::fprintf(stderr, "zip2exe: %s\r\n", message.c_str());
  return 1;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

system::Result<std::string> ReadDosFile(DosDrive& drive, const PathComponents& path) {
  auto file = drive.Open(path, system::OpenMode::kRead);
  if (!file.ok()) return file.error();
  std::string bytes, block(kBlock, '\0');
  for (;;) {
    auto got = file.value()->Read(block);
    if (!got.ok()) {
      (void)file.value()->Close();
      return got.error();
    }
    if (got.value() == 0) break;
    bytes.append(block, 0, got.value());
  }
  (void)file.value()->Close();
  return bytes;
}

system::Status WriteDosFile(DosDrive& drive, const PathComponents& path, std::string_view bytes) {
  auto file = drive.Open(path, system::OpenMode::kWrite);
  if (!file.ok()) return file.error();
  const auto written = file.value()->Write(bytes);
  const auto closed = file.value()->Close();
  if (!written.ok()) return written;
  return closed;
}

bool ReadHostFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  bytes = text.str();
  return true;
}

// A name for the program while it is written, in the same directory, that
// names no entry there yet.
std::optional<PathComponents> TemporaryPath(DosDrive& drive, PathComponents directory) {
  directory.push_back({});
  const unsigned base = static_cast<unsigned>(::getpid()) % 100000;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char name[16];
    std::snprintf(name, sizeof name, "Z2E%05u.TMP", (base + attempt) % 100000);
    directory.back() = name;
    if (drive.Find(directory).error() == DosError::kFileNotFound) return directory;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "-j" || argument == "-J") continue;  // paths are never stored anyway
    if (argument.starts_with('-')) return Fail("unknown option " + std::string(argument));
    names.emplace_back(argument);
  }
  if (names.size() != 1) return Fail("usage: zip2exe [-j] NAME");

  std::string error;
  auto dos = system::DosSystemFromEnvironment(error);
  if (!dos) return Fail(error);

  std::string base = names.front();
  if (Upper(base).ends_with(".ZIP")) base.resize(base.size() - 4);
  const std::string archiveName = base + ".ZIP";

  const auto archivePath = dos->Resolve(archiveName);
  const auto programPath = dos->Resolve(base + ".EXE");
  if (!archivePath.ok() || !programPath.ok()) {
    const DosError reason = archivePath.ok() ? programPath.error() : archivePath.error();
    return Fail(archiveName + ": " + std::string(system::DosErrorMessage(reason)));
  }
  DosDrive& drive = *archivePath->drive;
  const auto archive = ReadDosFile(drive, archivePath->path.components);
  if (!archive.ok()) {
    if (archive.error() == DosError::kFileNotFound || archive.error() == DosError::kPathNotFound) {
      return Fail("cannot find " + archiveName);
    }
    return Fail(archiveName + ": " + std::string(system::DosErrorMessage(archive.error())));
  }

  const char* stubVariable = std::getenv(kStubVariable);
  const std::string stubPath =
      stubVariable != nullptr && *stubVariable != '\0' ? stubVariable : kDefaultStub;
  std::string stub;
  if (!ReadHostFile(stubPath, stub)) return Fail("cannot read the extractor " + stubPath);

  const auto program = commands::MakeSelfExtracting(stub, archive.value());
  if (!program.ok()) return Fail(archiveName + ": " + program.error());

  // Written under a temporary name first, so that a failure never leaves a
  // partial program under the real one.
  PathComponents directory = programPath->path.components;
  directory.pop_back();
  const auto temporary = TemporaryPath(drive, directory);
  if (!temporary) return Fail("cannot create a temporary file beside " + archiveName);
  if (const auto written = WriteDosFile(drive, *temporary, program.value()); !written.ok()) {
    (void)drive.Remove(*temporary);
    return Fail(std::string(system::DosErrorMessage(written.error())) + " writing " + base +
                ".EXE");
  }
  const PathComponents& target = programPath->path.components;
  if (drive.Find(target).ok()) {
    if (const auto removed = drive.Remove(target); !removed.ok()) {
      (void)drive.Remove(*temporary);
      return Fail("cannot replace " + base +
                  ".EXE: " + std::string(system::DosErrorMessage(removed.error())));
    }
  }
  if (const auto renamed = drive.Rename(*temporary, target); !renamed.ok()) {
    (void)drive.Remove(*temporary);
    return Fail("cannot create " + base +
                ".EXE: " + std::string(system::DosErrorMessage(renamed.error())));
  }
  return 0;
}
