// A sector-addressed medium under the FAT file system: a diskette image
// file, a block device (a floppy drive, a USB floppy drive, a loop device) or
// memory (for tests). Sectors are 512 bytes; the file system maps its own
// logical sectors onto them. Every access is checked against the medium's
// size, so nothing outside it is ever read or written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dos/result.h"

namespace updisk::fat {

inline constexpr std::size_t kMediumSectorSize = 512;

class Medium {
 public:
  virtual ~Medium() = default;
  // The number of whole sectors; a partial sector at the end is not used.
  virtual std::uint64_t sectorCount() const = 0;
  // False when the medium may only be read (a write-protected diskette, an
  // image the user may not write); writes then fail with kWriteProtected.
  virtual bool writable() const = 0;
  // Reads buffer.size() / 512 sectors from `first` (a multiple of 512
  // bytes). kReadFault past the end or when the host cannot read.
  virtual dos::Status Read(std::uint64_t first, std::span<std::uint8_t> buffer) = 0;
  // Reads as Read does, but from the medium itself, past every cache the
  // host keeps of it: what a verify reads back, after a Flush. A medium
  // with no cache of its own (memory) reads as Read does.
  virtual dos::Status ReadFromMedium(std::uint64_t first, std::span<std::uint8_t> buffer) {
    return Read(first, buffer);
  }
  // Writes whole sectors from `first`. kWriteProtected, kWriteFault, or
  // kGeneralFailure past the end (which the file system never asks for).
  virtual dos::Status Write(std::uint64_t first, std::span<const std::uint8_t> bytes) = 0;
  // Makes everything written so far durable on the medium.
  virtual dos::Status Flush() = 0;
  // What the medium holds besides a FAT file system, where the host can tell
  // (see fat/medium_probe.h); nothing for a medium in memory.
  virtual dos::Result<std::optional<std::string>> ForeignContents() {
    return std::optional<std::string>();
  }
};

// A medium in memory, for tests and the fuzzer.
class MemoryMedium : public Medium {
 public:
  explicit MemoryMedium(std::vector<std::uint8_t> bytes, bool writable = true);

  std::uint64_t sectorCount() const override;
  bool writable() const override { return writable_; }
  dos::Status Read(std::uint64_t first, std::span<std::uint8_t> buffer) override;
  dos::Status Write(std::uint64_t first, std::span<const std::uint8_t> bytes) override;
  dos::Status Flush() override { return dos::Done{}; }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  bool writable_;
};

// Opens a diskette image file and takes an exclusive lock on it (flock) for
// as long as the medium lives, so two processes never have one image open
// at once. kNotReady when the image is missing (no diskette in the drive),
// kSharingViolation while another process holds it, or while another
// program uses it (a loop device over it, a FUSE mount of it, a program
// writing it: host/file_in_use.h). An image the user may not write, or
// whose mode lets no one write it (0444, root included), is opened for
// reading only: a write-protected diskette.
dos::Result<std::unique_ptr<Medium>> OpenImageMedium(const std::filesystem::path& path);

// As OpenImageMedium, but a missing or empty image is first created with
// `bytes` bytes (all zero); for formatting.
dos::Result<std::unique_ptr<Medium>> CreateImageMedium(const std::filesystem::path& path,
                                                       std::uint64_t bytes);

// Why a block device could not be opened: the condition its drive reports,
// and whether the host refused this user the device itself (its owner,
// group and mode let the user neither read nor write it), which no other
// diskette mends.
struct DeviceOpenError {
  dos::DosError error = dos::DosError::kGeneralFailure;
  bool accessRefused = false;
};

// Opens a block device exclusively (O_EXCL: refused while it is mounted or
// open elsewhere), without readahead; its size comes from the device. kNotReady when the drive
// holds no medium, kSharingViolation while it is busy, kReadFault (with
// accessRefused) when the user may not open it.
dos::Result<std::unique_ptr<Medium>, DeviceOpenError> OpenDeviceMedium(
    const std::filesystem::path& path);

// The line that says why the user may not open `device` and who may:
// "/dev/sdb: permission denied; members of group disk may open it (see
// README, "A USB floppy drive for a user who is not root")", or, where the
// device's group may not read it either, the user who owns it.
std::string DeviceAccessNote(const std::filesystem::path& device);

// While it is set, every medium that OpenImageMedium, CreateImageMedium and
// OpenDeviceMedium give passes through `wrap` first: a model that watches
// the traffic (the benchmarks' floppy drive). Empty for none; not for use
// while another thread opens media.
using MediumWrapper = std::function<std::unique_ptr<Medium>(std::unique_ptr<Medium>)>;
void SetMediumWrapper(MediumWrapper wrap);

}  // namespace updisk::fat
