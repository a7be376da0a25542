// An archive that is a file on a DOS drive, read where the archive reader
// asks: straight from the host file where the drive has one (and then from
// several threads at once), else through the DOS file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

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

}  // namespace updisk::zip
