#include "records/diskette_contents.h"

#include <array>
#include <cstdio>
#include <span>

#include "portable/crc32.h"
#include "portable/zipdir.h"

namespace updisk::records {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
// The longest path DOS reaches below the root; a damaged diskette whose
// directory holds one of its own parents would lead deeper without end.
constexpr std::size_t kMaxPathLength = 63;
// The most directories read on one diskette: where a damaged one's
// directories hold several of their parents, the tree grows without bound
// long before its paths are too long.
constexpr int kMaxDirectories = 512;

const unsigned char* Bytes(std::string_view text, std::size_t at) {
  return reinterpret_cast<const unsigned char*>(text.data()) + at;
}

std::string PathText(const dos::PathComponents& path) {
  std::string text;
  for (const std::string& part : path) text += (text.empty() ? "" : "\\") + part;
  return text;
}

// Reads one file for its CRC-32; `kept` gets its bytes when given.
dos::Result<std::uint32_t> FileCrc(dos::DosDrive& drive, const dos::PathComponents& path,
                                   std::string* kept) {
  auto opened = drive.Open(path, dos::OpenMode::kRead);
  if (!opened.ok()) return opened.error();
  std::unique_ptr<dos::DriveFile> file = std::move(opened).value();
  std::string block(kBlockSize, '\0');
  unsigned long crc = 0;
  for (;;) {
    auto read = file->Read(std::span<char>(block.data(), block.size()));
    if (!read.ok()) {
      (void)file->Close();
      return read.error();
    }
    if (*read == 0) break;
    crc = upd_crc32(crc, Bytes(block, 0), static_cast<unsigned int>(*read));
    if (kept != nullptr) kept->append(block.data(), *read);
  }
  (void)file->Close();
  return static_cast<std::uint32_t>(crc);
}

void ReadDirectory(dos::DosDrive& drive, const dos::PathComponents& directory,
                   DisketteContents& contents, int& directoriesLeft) {
  if (directoriesLeft-- <= 0) {
    if (contents.error.empty()) contents.error = "more directories than a diskette holds";
    return;
  }
  auto listing = drive.List(directory);
  if (!listing.ok()) {
    if (contents.error.empty()) {
      contents.error = (directory.empty() ? std::string("\\") : PathText(directory)) + ": " +
                       std::string(dos::DosErrorMessage(listing.error()));
    }
    return;
  }
  for (const dos::DirEntry& entry : *listing) {
    // A subdirectory's own entries, as DOS lists them, are no files.
    if (entry.volumeLabel || entry.name == "." || entry.name == "..") continue;
    dos::PathComponents path = directory;
    path.push_back(entry.name);
    if (entry.directory) {
      if (PathText(path).size() > kMaxPathLength) {
        if (contents.error.empty()) contents.error = PathText(path) + ": path too long";
        continue;
      }
      ReadDirectory(drive, path, contents, directoriesLeft);
      continue;
    }
    std::string program;
    const bool isProgram = directory.empty() && entry.name == kUpdateProgram;
    auto crc = FileCrc(drive, path, isProgram ? &program : nullptr);
    if (!crc.ok()) {
      if (contents.error.empty()) {
        contents.error = PathText(path) + ": " + std::string(dos::DosErrorMessage(crc.error()));
      }
      continue;
    }
    contents.files.push_back({PathText(path), entry.size,
                              entry.written ? DateText(*entry.written) : std::string(), *crc});
    if (isProgram) contents.archive = ArchiveMembers(program);
  }
}

}  // namespace

DisketteContents ReadDisketteContents(dos::DosDrive& drive) {
  DisketteContents contents;
  if (dos::Status medium = drive.CheckMedium(); !medium) {
    contents.error = std::string(dos::DosErrorMessage(medium.error()));
    return contents;
  }
  int directoriesLeft = kMaxDirectories;
  ReadDirectory(drive, {}, contents, directoriesLeft);
  return contents;
}

std::vector<ArchiveMember> ArchiveMembers(std::string_view program) {
  std::vector<ArchiveMember> members;
  if (program.size() < UPD_END_SIZE) return members;
  // The end record is the last place that can be one, as the extractor
  // looks for it.
  const std::size_t lowest = program.size() > UPD_END_REACH ? program.size() - UPD_END_REACH : 0;
  std::size_t position = program.size() - UPD_END_SIZE;
  for (;; --position) {
    if (upd_is_end_record(Bytes(program, position), program.size() - position)) break;
    if (position == lowest) return members;
  }
  upd_end end{};
  unsigned long start = 0;
  unsigned long shift = 0;
  if (upd_read_end(Bytes(program, position), &end) != UPD_ZIP_OK ||
      upd_place_directory(&end, position, &start, &shift) != UPD_ZIP_OK) {
    return members;
  }
  std::size_t at = start;
  for (unsigned int i = 0; i < end.count; ++i) {
    if (at + UPD_CENTRAL_SIZE > position) break;
    upd_central entry{};
    upd_read_central(Bytes(program, at), &entry);
    if (entry.record_length == 0 || at + UPD_CENTRAL_SIZE + entry.name_length > position) break;
    std::array<char, UPD_MAX_NAME + 1> dosName{};
    std::string name;
    if (upd_make_dos_name(Bytes(program, at + UPD_CENTRAL_SIZE), entry.name_length, &entry,
                          dosName.data()) == UPD_ZIP_OK) {
      name = dosName.data();
    } else {
      name.assign(program.substr(at + UPD_CENTRAL_SIZE, entry.name_length));
    }
    at += entry.record_length;
    // A directory entry holds nothing to check; the extractor makes the
    // directories its files need.
    if (name.ends_with('\\')) continue;
    members.push_back(
        {name, static_cast<std::uint32_t>(entry.size), static_cast<std::uint32_t>(entry.crc)});
  }
  return members;
}

std::string CrcText(std::uint32_t crc) {
  std::array<char, 9> text{};
  std::snprintf(text.data(), text.size(), "%08x", static_cast<unsigned>(crc));
  return text.data();
}

std::string DateText(dos::DosTimestamp timestamp) {
  std::array<char, 20> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d",
                1980 + (timestamp.date >> 9), (timestamp.date >> 5) & 15, timestamp.date & 31,
                timestamp.time >> 11, (timestamp.time >> 5) & 63, (timestamp.time & 31) * 2);
  return text.data();
}

}  // namespace updisk::records
