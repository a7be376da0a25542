/*
 * Reads archives from a DOS drive and opens them to two depths. DriveFileSource::ReadAt either
 * fills the whole buffer or fails, using pread where a host descriptor exists and seek and read
 * otherwise. OpenArchiveLayout opens the file, takes its length and has ReadZipLayout check the
 * structure through such a source; OpenCheckedArchive then adds the unpacking test. Sources are
 * temporary, while the returned CheckedArchive owns the open file.
 */
#include "zip/drive_file_source.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "dos/dos_error.h"
#include "zip/entry_data.h"

namespace updisk::zip {

namespace {

std::string Message(dos::DosError error) {
  return std::string(dos::DosErrorMessage(error));
}

// Fills `buffer` from a host file at `offset` with pread, which several
// threads may do at once.
dos::StatusOf<dos::ErrorText> FillFromHostFile(int fd, std::uint64_t offset,
                                               std::span<char> buffer) {
  // pread may deliver less than asked, so buffer and offset advance together until nothing is left
  // to fill.
  while (!buffer.empty()) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    // A signal interrupted the call before any data came; the same range is asked for again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return dos::ErrorText{Message(dos::DosError::kReadFault) + " reading the archive"};
    // Zero means the end of the file, although the range was inside the size taken at opening.
    if (got == 0) return dos::ErrorText{"the archive became shorter while it was read"};
    buffer = buffer.subspan(static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  return dos::Done{};
}

}  // namespace

dos::StatusOf<dos::ErrorText> DriveFileSource::ReadAt(std::uint64_t offset,
                                                      std::span<char> buffer) {
  if (host_) return FillFromHostFile(*host_, offset, buffer);
  // Seek and Read share the file's one position, so this path must not run in two threads at once.
  if (auto sought = file_.Seek(static_cast<std::uint32_t>(offset)); !sought.ok()) {
    return dos::ErrorText{Message(sought.error()) + " reading the archive"};
  }
  while (!buffer.empty()) {
    const auto got = file_.Read(buffer);
    if (!got.ok()) return dos::ErrorText{Message(got.error()) + " reading the archive"};
    if (got.value() == 0) return dos::ErrorText{"the archive became shorter while it was read"};
    buffer = buffer.subspan(got.value());
  }
  return dos::Done{};
}

dos::Result<CheckedArchive, dos::ErrorText> OpenArchiveLayout(dos::DosDrive& drive,
                                                              const dos::PathComponents& path,
                                                              const std::string& name) {
  auto file = drive.Open(path, dos::OpenMode::kRead);
  if (!file.ok()) {
    // A missing directory on the path is reported like a missing file.
    if (file.error() == dos::DosError::kFileNotFound ||
        file.error() == dos::DosError::kPathNotFound) {
      return dos::ErrorText{"cannot find " + name};
    }
    return dos::ErrorText{name + ": " + Message(file.error())};
  }
  CheckedArchive archive{std::move(file).value(), {}, 0};
  const auto length = archive.file->Length();
  if (!length.ok()) return dos::ErrorText{name + ": " + Message(length.error())};
  archive.size = length.value();
  DriveFileSource source(*archive.file, archive.size);
  auto layout = ReadZipLayout(source);
  if (!layout.ok()) return dos::ErrorText{name + ": " + layout.error().message};
  archive.layout = std::move(layout).value();
  return archive;
}

dos::Result<CheckedArchive, dos::ErrorText> OpenCheckedArchive(dos::DosDrive& drive,
                                                               const dos::PathComponents& path,
                                                               const std::string& name) {
  auto archive = OpenArchiveLayout(drive, path, name);
  if (!archive.ok()) return archive.error();
  // The source used for the layout ended with OpenArchiveLayout, so a new one is made over the
  // same open file.
  DriveFileSource source(*archive->file, archive->size);
  if (auto tested = TestZipEntries(source, archive->layout); !tested.ok()) {
    return dos::ErrorText{name + ": " + tested.error().message};
  }
  return archive;
}

}  // namespace updisk::zip
