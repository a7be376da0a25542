#include "production/archive_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <span>

#include "fat/image_drive.h"
#include "fat/layout.h"
#include "host/host_process.h"
#include "production/disk_production.h"
#include "runtime/host_command_runner.h"
#include "zip/drive_file_source.h"
#include "zip/entry_data.h"

namespace updisk::production {

namespace {

namespace fs = std::filesystem;

// The diskette a disk changer makes, and format makes of a missing image.
constexpr std::uint64_t kBlankDisketteBytes = 1474560;
// The extractor's name beside zip2exe, and the variable that names another.
constexpr const char* kStubName = "zip2exe-stub.exe";
constexpr const char* kStubVariable = "ZIP2EXE_STUB";

std::optional<DisketteRoom> RoomOfFormatted(std::uint64_t bytes) {
  const auto layout = fat::FormatLayout(bytes);
  if (!layout.ok()) return std::nullopt;
  return DisketteRoom{layout->ClusterCount(), layout->ClusterBytes()};
}

// The size of an image file or a block device; nothing when it cannot be
// opened.
std::optional<std::uint64_t> MediumBytes(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  const off_t end = ::lseek(fd, 0, SEEK_END);
  ::close(fd);
  if (end <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(end);
}

// `blankWhenMissing`: a changer makes a blank of a number not there yet.
std::optional<DisketteRoom> RoomOfPath(const fs::path& path, bool blankWhenMissing) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (fs::is_directory(status)) return std::nullopt;
  if (fs::is_regular_file(status) || fs::is_block_file(status)) {
    const auto bytes = MediumBytes(path);
    // An empty image file is made a 1.44M diskette.
    if (fs::is_regular_file(status) && (!bytes || *bytes == 0)) {
      return RoomOfFormatted(kBlankDisketteBytes);
    }
    return bytes ? RoomOfFormatted(*bytes) : std::nullopt;
  }
  if (!fs::exists(status) && (blankWhenMissing || fat::HasImageExtension(path))) {
    return RoomOfFormatted(kBlankDisketteBytes);
  }
  return std::nullopt;
}

std::uint64_t ClustersFor(std::uint64_t bytes, std::uint64_t clusterBytes) {
  return (bytes + clusterBytes - 1) / clusterBytes;
}

// The disk number texts of the run, each once, in the order the run makes
// them: -3 and 3 are one name.
std::vector<std::string> DiskNumberTexts(const records::RememberedAnswers& answers) {
  std::vector<std::string> texts;
  if (answers.setCount < 1) return texts;
  std::set<std::string> seen;
  for (int disk = answers.startDisk; disk <= answers.diskCount; ++disk) {
    std::string text = DiskNumberText(static_cast<std::int16_t>(disk));
    if (seen.insert(text).second) texts.push_back(std::move(text));
  }
  return texts;
}

// The size of "\U.BAT" on the current drive, 0 when it cannot be found.
std::uint64_t BatchFileBytes(const system::DosSystem& dos) {
  const auto resolved = dos.Resolve("\\U.BAT");
  if (!resolved.ok()) return 0;
  const auto entry = resolved->drive->Find(resolved->path.components);
  return entry.ok() ? entry->size : 0;
}

// Whether the program of an archive of `layout` fits an empty diskette
// beside U.BAT; why not when it does not.
std::optional<std::string> FitProblem(const std::string& name, const zip::ZipLayout& layout,
                                      const std::optional<DisketteRoom>& room,
                                      std::uint64_t stubSize, std::uint64_t batchBytes) {
  if (!room) return std::nullopt;
  // The program is the extractor followed by the archive (zip2exe).
  const std::uint64_t program = stubSize + layout.centralDirectoryOffset + layout.directory.size();
  const std::uint64_t clusters =
      ClustersFor(program, room->clusterBytes) + ClustersFor(batchBytes, room->clusterBytes);
  if (clusters <= room->clusters) return std::nullopt;
  return name + ": its UPDATE.EXE of " + std::to_string(program) +
         " bytes does not fit on an empty diskette of " + std::to_string(room->Bytes()) +
         " bytes beside U.BAT";
}

// What zip2exe would say of each of `names`, and whether its program fits,
// in their order. The archives are opened and their layouts read one after
// the other; then the entries of all of them are unpacked side by side.
void CheckArchives(const system::DosSystem& dos, std::span<const std::string> names,
                   const std::optional<DisketteRoom>& room, std::uint64_t stubSize,
                   std::uint64_t batchBytes, std::vector<std::string>& problems) {
  struct Opened {
    std::string name;
    zip::CheckedArchive archive;
    std::unique_ptr<zip::DriveFileSource> source;
  };
  std::vector<std::optional<std::string>> found(names.size());
  std::vector<std::optional<Opened>> opened(names.size());
  std::vector<zip::ArchiveToTest> tests;
  std::vector<std::size_t> tested;  // the index of each test's archive
  const system::CommandOnDrives command(dos);
  for (std::size_t n = 0; n < names.size(); ++n) {
    const std::string& name = names[n];
    const auto resolved = dos.Resolve(name);
    if (!resolved.ok()) {
      found[n] = name + ": " + std::string(dos::DosErrorMessage(resolved.error()));
      continue;
    }
    auto archive = zip::OpenArchiveLayout(*resolved->drive, resolved->path.components, name);
    if (!archive.ok()) {
      found[n] = archive.error().message;
      continue;
    }
    Opened& held = opened[n].emplace(Opened{name, std::move(archive).value(), nullptr});
    held.source = std::make_unique<zip::DriveFileSource>(*held.archive.file, held.archive.size);
    tests.push_back({held.source.get(), &held.archive.layout});
    tested.push_back(n);
  }
  const auto outcomes = zip::TestZipArchives(tests);
  for (std::size_t t = 0; t < tests.size(); ++t) {
    const std::size_t n = tested[t];
    Opened& held = *opened[n];
    if (!outcomes[t].ok()) {
      found[n] = held.name + ": " + outcomes[t].error().message;
    } else {
      found[n] = FitProblem(held.name, held.archive.layout, room, stubSize, batchBytes);
    }
    (void)held.archive.file->Close();
  }
  for (auto& problem : found) {
    if (problem) problems.push_back(std::move(*problem));
  }
}

}  // namespace

std::optional<DisketteRoom> EmptyDisketteRoom(const system::DosSystem& dos, char letter) {
  const system::DriveTable& drives = dos.drives();
  if (const fat::DiskChanger* changer = drives.Changer(letter)) {
    return RoomOfPath(changer->images().ImagePath(changer->NextNumber()), true);
  }
  if (!drives.Find(letter)) return std::nullopt;
  return RoomOfPath(drives.HostPath(letter), false);
}

std::optional<std::uint64_t> ExtractorStubSize() {
  std::vector<fs::path> candidates;
  const char* chosen = std::getenv(kStubVariable);
  if (chosen != nullptr && *chosen != '\0') {
    candidates.emplace_back(chosen);
  } else {
    candidates.push_back(host::RunningProgramFolder() / kStubName);
    candidates.push_back(runtime::CommandInterpreter().parent_path() / kStubName);
  }
  for (const fs::path& candidate : candidates) {
    std::error_code error;
    if (!fs::is_regular_file(candidate, error)) continue;
    const auto size = fs::file_size(candidate, error);
    if (!error) return size;
  }
  return std::nullopt;
}

std::vector<std::string> CheckRunArchives(runtime::Services& services,
                                          const records::RememberedAnswers& answers,
                                          std::optional<DisketteRoom> room,
                                          std::uint64_t stubSize) {
  std::vector<std::string> problems;
  const std::uint64_t batchBytes = BatchFileBytes(services.dos);
  std::vector<std::string> names;
  for (const std::string& number : DiskNumberTexts(answers)) {
    names.push_back(answers.zipMainName + number + ".ZIP");
  }
  // So many archives are held open at a time.
  constexpr std::size_t kArchivesAtOnce = 16;
  for (std::size_t from = 0; from < names.size(); from += kArchivesAtOnce) {
    const std::size_t count = std::min(kArchivesAtOnce, names.size() - from);
    CheckArchives(services.dos, std::span(names).subspan(from, count), room, stubSize, batchBytes,
                  problems);
  }
  return problems;
}

}  // namespace updisk::production
