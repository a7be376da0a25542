// A disk changer: one drive letter, a numbered image per diskette. A drive
// table path whose file name holds a run of "#" characters, as in
// out/DISK###.IMG, names the images: the run is the number, zero-padded to
// its width (DISK001.IMG, DISK002.IMG, ...). The numbers start at 1, or at
// the one written after "@" at the end of the entry (usb/DSKA####.IMG@0
// gives DSKA0000.IMG first). Which number is in the drive is state of the
// system, shared with every command (SharedState::diskettes): the changer
// moves to the next one each time the operator is asked for a diskette.
//
// The drive for a number is made by what its path names when it is first
// used: an image file or a device is an image drive, a folder a folder
// drive; a number whose image does not exist yet gets a fresh blank
// diskette image of the changer's blank size (fat/blank_diskette.h), and
// what a blank broken off earlier left in the images' folder is cleared
// away first. A number past the last the run can hold is no diskette, and
// neither is a name that is a link leading out of the images' folder (to
// an image, a folder or any file elsewhere): the changer never leads out
// of its folder. A link that stays inside works as what it leads to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dos/drive.h"
#include "fat/blank_diskette.h"
#include "fat/format.h"

namespace updisk::fat {

// The numbered images of a changer.
struct ChangerImages {
  std::string before;  // the host path up to the run of "#"
  std::string after;   // the host path behind it
  int width = 0;       // the run's length: the number's digits
  int start = 1;       // the number of the first diskette
  // The size of a blank made for a missing number: 1.44M, or the size
  // written after ":" at the end of the entry (out/DSKA####.IMG@0:720K).
  std::uint64_t blankBytes = kDefaultImageBytes;

  // The largest number that fits in the width.
  int Last() const;
  // The host path of image `number`, zero-padded to the width.
  std::filesystem::path ImagePath(int number) const;

  bool operator==(const ChangerImages&) const = default;
};

// The most digits a run of "#" may stand for.
inline constexpr int kMaxChangerDigits = 9;

// What a drive table path names: nothing when its file name holds no "#"
// (a plain folder, image or device), or the images of a changer. A
// malformed changer path (several runs of "#", a start after "@" that is
// no number or does not fit in the width, a size after ":" that is no
// diskette's) is an error saying why. A
// relative path is taken from `startDirectory`; "#" and "@" in the folders
// before the file name are ordinary characters.
dos::Result<std::optional<ChangerImages>, dos::ErrorText> ParseChangerPath(
    std::string_view pathText, const std::filesystem::path& startDirectory);

class DiskChanger : public dos::Drive {
 public:
  // Makes the drive for an existing image, device or folder.
  using DriveMaker = std::function<std::unique_ptr<dos::Drive>(const std::filesystem::path&)>;
  // Makes a fresh blank diskette image under a name that is still free;
  // never replaces an existing file.
  using BlankMaker = std::function<dos::Status(const std::filesystem::path&)>;
  // The number of the diskette the operator was last asked for in this
  // drive, nothing before the first request.
  using Inserted = std::function<std::optional<int>()>;

  DiskChanger(ChangerImages images, DriveMaker makeDrive, BlankMaker makeBlank);

  const ChangerImages& images() const { return images_; }
  // Where the changer learns which diskette is in; until it is told, the
  // first one.
  void FollowInserted(Inserted inserted) { inserted_ = std::move(inserted); }
  // The number of the diskette now in the drive.
  int number() const;
  // The number that the next request for a diskette puts in.
  int NextNumber() const;

  dos::Status CheckMedium() override;
  // Forgets the drive of the image, so the next use reads it afresh (and
  // lets go of it meanwhile).
  void MediumMayHaveChanged() override;
  // A command's hold goes to the drive of the diskette in, and to the one
  // made for another number while the command lasts (the drive it leaves
  // is let go of).
  void BeginCommand() override;
  void EndCommand() override;
  dos::Result<dos::DirEntry> Find(const dos::PathComponents& path) override;
  dos::Result<std::vector<dos::DirEntry>> List(const dos::PathComponents& directory) override;
  dos::Result<std::unique_ptr<dos::DriveFile>> Open(const dos::PathComponents& path,
                                                    dos::OpenMode mode) override;
  dos::Result<std::unique_ptr<dos::DriveFile>> Create(const dos::PathComponents& path) override;
  dos::Result<std::unique_ptr<dos::Replacement>> OpenReplacement(
      const dos::PathComponents& path, std::optional<std::uint32_t> expectedSize) override;
  dos::Status Remove(const dos::PathComponents& path) override;
  dos::Status Rename(const dos::PathComponents& from, const dos::PathComponents& to) override;
  dos::Status Replace(const dos::PathComponents& from, const dos::PathComponents& to) override;
  dos::Status MakeDirectory(const dos::PathComponents& path) override;
  dos::Status RemoveDirectory(const dos::PathComponents& path) override;
  dos::Result<std::uint64_t> FreeBytes() override;
  dos::Status Format(const dos::FormatOptions& options) override;
  std::optional<std::string> ForeignContents() override;
  std::optional<std::filesystem::path> HostFolder(const dos::PathComponents& directory) override;
  std::optional<dos::FileIdentity> Identity(const dos::PathComponents& path) override;
  bool IsSlowMedium() override;
  dos::Result<std::uint64_t> LostBytes() override;
  dos::Result<std::uint64_t> FreeLostClusters() override;

 private:
  // The drive of the diskette now in, made (and its blank image created)
  // on first use; kNotReady past the last number or when the images'
  // folder is missing.
  dos::Result<dos::Drive*> Current();
  // Calls `call` with the drive of the diskette now in, or returns why
  // there is none.
  template <typename Call>
  auto Forward(Call call) -> decltype(call(std::declval<dos::Drive&>()));
  // Moves the command's hold onto drive_.
  void Hold();

  ChangerImages images_;
  DriveMaker makeDrive_;
  BlankMaker makeBlank_;
  Inserted inserted_;
  std::shared_ptr<dos::Drive> drive_;  // shared with the files open on it
  int driveNumber_ = -1;               // the number drive_ was made for
  std::filesystem::path drivePath_;    // the image or folder drive_ was made on
  int commands_ = 0;                   // the depth of BeginCommand calls
  std::shared_ptr<dos::Drive> held_;   // the drive a command holds
};

}  // namespace updisk::fat
