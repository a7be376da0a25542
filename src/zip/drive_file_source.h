// An archive that is a file on a DOS drive, read where the archive reader
// asks: straight from the host file where the drive has one (and then from
// several threads at once), else through the DOS file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "dos/dos_drive.h"
#include "dos/drive.h"
#include "zip/archive.h"

namespace updisk::zip {

class DriveFileSource : public ArchiveSource {
 public:
  DriveFileSource(dos::DriveFile& file, std::uint32_t size)
      : file_(file), host_(file.HostDescriptor()), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool SafeFromThreads() const override { return host_.has_value(); }
  dos::StatusOf<dos::ErrorText> ReadAt(std::uint64_t offset, std::span<char> buffer) override;

 private:
  dos::DriveFile& file_;
  std::optional<int> host_;
  std::uint64_t size_;
};

// An archive on a DOS drive as zip2exe takes it: open, its layout read and
// every entry unpacked and checked.
struct CheckedArchive {
  std::unique_ptr<dos::DriveFile> file;
  ZipLayout layout;
  std::uint32_t size = 0;  // the file's
};

// Opens the archive at `path` of `drive` and reads its layout, with the
// errors of OpenCheckedArchive, but does not unpack its entries.
dos::Result<CheckedArchive, dos::ErrorText> OpenArchiveLayout(dos::DosDrive& drive,
                                                              const dos::PathComponents& path,
                                                              const std::string& name);

// Opens the archive at `path` of `drive` and checks it, naming it `name` in
// the error: "cannot find NAME" when it is not there, else "NAME: " and why.
dos::Result<CheckedArchive, dos::ErrorText> OpenCheckedArchive(dos::DosDrive& drive,
                                                               const dos::PathComponents& path,
                                                               const std::string& name);

}  // namespace updisk::zip
