// A drive on a diskette image file (FAT12/FAT16) or on a block device (a
// floppy drive, a USB floppy drive, a loop device), through our own FAT
// file system.
//
// Several processes use one image one after another (updisk, then the
// commands it starts). So the drive holds the image only while it works:
// a primitive opens the medium (locking an image file, opening a device
// exclusively), mounts it (the boot sector and the FAT read, the damage
// check once before the first write), acts and lets it go. An open file
// keeps the mount, and so does a command (see Drive::BeginCommand) until
// its outermost EndCommand, which flushes it once and lets go; the
// primitives called meanwhile share that one mount, so a command works on
// a diskette in one pass. Nothing read from the medium outlives that, so
// nothing is trusted after a command or a disk prompt.
//
// A diskette changes only at a question to the operator or a program run,
// which no command holds the drive across. Should the drive still be told
// that its medium may have changed while a command holds it, it lets go of
// the command's mount there and then, and the command's next primitive
// mounts the medium afresh: nothing read from one diskette is written to
// another. A medium condition met on a kept mount (a diskette pulled
// meanwhile) lets go of it too, and is reported as what opening the medium
// afresh says, where that fails: the same error as without the hold.
//
// A missing image is a drive without a diskette (kNotReady) until it is
// formatted, which creates it as a 1.44M diskette.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "dos/drive.h"

namespace updisk::fat {

class Medium;

class ImageDrive : public dos::Drive {
 public:
  enum class Kind { kImageFile, kBlockDevice };

  ImageDrive(std::filesystem::path path, Kind kind);
  ~ImageDrive() override;

  const std::filesystem::path& path() const { return path_; }
  // True once the host has refused this user the device (see
  // DeviceOpenError) in this run; the drive reports that as a read fault,
  // as DOS does a diskette it cannot read, and the program says why once it
  // ends.
  bool accessRefused() const { return accessRefused_; }

  dos::Status CheckMedium() override;
  void MediumMayHaveChanged() override;
  void BeginCommand() override;
  void EndCommand() override;
  dos::Result<dos::DirEntry> Find(const dos::PathComponents& path) override;
  // Also the volume label (flagged as such); never "." and "..".
  dos::Result<std::vector<dos::DirEntry>> List(const dos::PathComponents& directory) override;
  dos::Result<std::unique_ptr<dos::DriveFile>> Open(const dos::PathComponents& path,
                                                    dos::OpenMode mode) override;
  dos::Result<std::unique_ptr<dos::DriveFile>> Create(const dos::PathComponents& path) override;
  dos::Result<std::unique_ptr<dos::Replacement>> OpenReplacement(
      const dos::PathComponents& path, std::optional<std::uint32_t> expectedSize) override;
  dos::Status Remove(const dos::PathComponents& path) override;
  // One mount, one write of the FAT and one flush for all of them.
  dos::Status RemoveFiles(const dos::PathComponents& directory,
                          std::span<const std::string> names) override;
  dos::Status Rename(const dos::PathComponents& from, const dos::PathComponents& to) override;
  dos::Status Replace(const dos::PathComponents& from, const dos::PathComponents& to) override;
  dos::Status MakeDirectory(const dos::PathComponents& path) override;
  dos::Status RemoveDirectory(const dos::PathComponents& path) override;
  dos::Result<std::uint64_t> FreeBytes() override;
  // A fresh FAT12 file system sized by the image (a missing or empty image
  // is made a 1.44M diskette) or the device. /U without /Q also clears the
  // data area. A command's mount is let go first. kSharingViolation while
  // a file of the drive is open;
  // kUnknownMedia for a medium that holds another file system or a
  // partition table, left as it was.
  dos::Status Format(const dos::FormatOptions& options) override;
  std::optional<std::string> ForeignContents() override;
  // A block device is a floppy drive or the like, slow to write.
  bool IsSlowMedium() override { return kind_ == Kind::kBlockDevice; }
  dos::Result<std::uint64_t> LostBytes() override;
  dos::Result<std::uint64_t> FreeLostClusters() override;

  struct Mount;

 private:
  // The mount in use (an open file's or the command's), else the medium
  // mounted afresh, which a command then keeps.
  dos::Result<std::shared_ptr<Mount>> Use();
  // Use, for an operation that writes: kGeneralFailure when the volume is
  // damaged (see fat/consistency.h), checked once a mount.
  dos::Result<std::shared_ptr<Mount>> UseForWriting();
  dos::Result<std::unique_ptr<dos::DriveFile>> OpenFile(const dos::PathComponents& path,
                                                        dos::OpenMode mode);
  // Opens the image or the device, noting a device the user may not open.
  dos::Result<std::unique_ptr<Medium>> OpenMedium(std::uint64_t createBytes);
  // Flushes the command's mount and lets go of it.
  void LetGo();
  // What a primitive's result is, seen through the hold: a medium
  // condition lets go of the command's mount, and one met on a mount kept
  // from an earlier primitive is what a fresh open says, where it fails.
  template <typename R>
  R Settled(R result);

  std::filesystem::path path_;
  Kind kind_;
  // The mount that open files and a command hold; expires with the last
  // of them.
  std::weak_ptr<Mount> mounted_;
  std::shared_ptr<Mount> held_;  // the command's
  int commands_ = 0;             // the depth of BeginCommand calls
  bool usedKept_ = false;        // the last Use found a mount of an earlier primitive
  bool accessRefused_ = false;
};

// Whether a path that names nothing yet is meant for a diskette image: its
// extension is one of the image extensions (.IMG, .IMA, .VFD, .DSK, any
// case).
bool HasImageExtension(const std::filesystem::path& path);

}  // namespace updisk::fat
