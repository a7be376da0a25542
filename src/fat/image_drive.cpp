/*
 * Carries out the drive's primitives on a FAT volume: each gets a shared mount, makes the matching
 * volume call and lets the outcome decide whether a command's mount is kept. Use finds a live
 * mount through a weak pointer or builds one, and UseForWriting adds the damage check. OnVolume
 * drops its own reference before Settled sees the result, an order on which Settled's test for
 * remaining holders rests. Files handed out carry a reference of their own, so a mount can outlast
 * both the primitive and the command. Format and ForeignContents work on the medium itself and
 * mount nothing.
 */
#include "fat/image_drive.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "fat/consistency.h"
#include "fat/format.h"
#include "fat/medium.h"
#include "fat/volume.h"

namespace updisk::fat {

// An open, locked medium and the file system mounted on it.
struct ImageDrive::Mount {
  std::unique_ptr<Medium> medium;
  std::unique_ptr<FatVolume> volume;  // goes before the medium it reads
  // Whether the volume may be written, found at the first write.
  std::optional<dos::Status> writable;
};

namespace {

// A file of the drive: keeps the mount (and so the lock) while open. As a
// Replacement it is a FatVolume replacement that Commit puts in place.
class ImageFile : public dos::Replacement {
 public:
  ImageFile(std::shared_ptr<ImageDrive::Mount> mount, std::unique_ptr<FatFile> file)
      : mount_(std::move(mount)), file_(std::move(file)) {}

  dos::Result<std::size_t> Read(std::span<char> buffer) override {
    auto got = file_->Read(position_, buffer);
    if (got) position_ += static_cast<std::uint32_t>(*got);
    return got;
  }

  // The end is computed in 64 bits so that a position near 4 GiB cannot wrap before it is compared
  // with the file's length. Writing 500 bytes at position 1000 moves to 1500; if the write fails
  // and leaves the file 1200 bytes long, the position becomes 1200.
  dos::Status Write(std::string_view bytes) override {
    const dos::Status written = file_->Write(position_, bytes);
    const std::uint64_t end = std::uint64_t{position_} + bytes.size();
    if (written) {
      position_ = static_cast<std::uint32_t>(end);
    } else {
      // On a full disk what fitted is written; the position follows it.
      position_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, file_->length()));
      failure_ = written.error();
    }
    return written;
  }

  // Accepts any position without comparing it with the length; the next Read or Write hands it to
  // the FatFile as it is.
  dos::Status Seek(std::uint32_t position) override {
    position_ = position;
    return dos::Done{};
  }

  dos::Result<std::uint32_t> Length() override { return file_->length(); }

  // The FatFile is closed in either case, but an earlier failed write outranks the result of
  // closing, so a caller that ignored Write's status still learns of it here.
  dos::Status Close() override {
    dos::Status closed = file_->Close();
    if (failure_ != dos::DosError::kNone) return failure_;
    return closed;
  }

  // After a failed write the replacement is only closed, not committed, so incomplete contents are
  // not put in place; the caller gets the write's error.
  dos::Status Commit(std::optional<dos::DosTimestamp> written) override {
    if (failure_ != dos::DosError::kNone) {
      (void)file_->Close();
      return failure_;
    }
    return file_->Commit(written);
  }

  dos::Result<bool> ReadBackFromMedium(const std::function<bool(std::string_view)>& take) override {
    if (failure_ != dos::DosError::kNone) return failure_;
    return file_->ReadBackFromMedium(take);
  }

  bool readOnly() const override { return file_->readOnly(); }

 private:
  std::shared_ptr<ImageDrive::Mount> mount_;
  std::unique_ptr<FatFile> file_;  // closed before the mount goes
  std::uint32_t position_ = 0;
  // The error of the latest failed Write. A later successful write does not clear it, so Close,
  // Commit and ReadBackFromMedium go on reporting it.
  dos::DosError failure_ = dos::DosError::kNone;
};

dos::Result<std::unique_ptr<dos::DriveFile>> Wrap(std::shared_ptr<ImageDrive::Mount> mount,
                                                  dos::Result<std::unique_ptr<FatFile>> file) {
  if (!file) return file.error();
  return std::unique_ptr<dos::DriveFile>(
      std::make_unique<ImageFile>(std::move(mount), std::move(*file)));
}

// The conditions of the medium itself, as against the file system's
// answers (a name missing, a file read-only, the disk full).
bool IsMediumCondition(dos::DosError error) {
  switch (error) {
    case dos::DosError::kNotReady:
    case dos::DosError::kReadFault:
    case dos::DosError::kWriteFault:
    case dos::DosError::kWriteProtected:
    case dos::DosError::kGeneralFailure:
    case dos::DosError::kUnknownMedia:
      return true;
    default:
      return false;
  }
}

// Runs `op` on the mounted volume, or says why there is none; the mount
// is let go of before the result is given.
template <typename Op>
auto OnVolume(dos::Result<std::shared_ptr<ImageDrive::Mount>> mount, Op op)
    -> decltype(op(std::declval<FatVolume&>())) {
  if (!mount) return mount.error();
  auto result = op(*(*mount)->volume);
  // The reference must go here and not with the parameter, which may live until the end of the
  // caller's full expression. That expression includes the call of Settled, whose expired() test
  // would then still count this reference.
  mount->reset();
  return result;
}

}  // namespace

ImageDrive::ImageDrive(std::filesystem::path path, Kind kind)
    : path_(std::move(path)), kind_(kind) {}

// An ImageFile refers to the mount and not to the drive, so this ends the command's hold only; a
// file still open keeps its mount.
ImageDrive::~ImageDrive() {
  LetGo();
}

dos::Result<std::shared_ptr<ImageDrive::Mount>> ImageDrive::Use() {
  if (auto shared = mounted_.lock()) {
    // Read before the next line sets held_: only a mount the command already had counts as kept.
    // One found through an open file alone does not, though the command holds it from now on.
    usedKept_ = held_ != nullptr;
    if (commands_ > 0) held_ = shared;
    return shared;
  }
  usedKept_ = false;
  auto medium = OpenMedium(0);
  if (!medium) return medium.error();
  auto volume = FatVolume::Mount(**medium);
  if (!volume) return volume.error();
  // Moving the unique_ptrs leaves the Medium at its address, so the volume mounted on it just
  // above still refers to a live object.
  auto mount = std::make_shared<Mount>(Mount{std::move(*medium), std::move(*volume), std::nullopt});
  // Only a weak reference stays with the drive: outside a command the mount goes with the caller's
  // pointer, unless a file takes it over.
  mounted_ = mount;
  if (commands_ > 0) held_ = mount;
  return mount;
}

void ImageDrive::LetGo() {
  if (!held_) return;
  // Each step flushed what it wrote and said how that went; this flush
  // finds nothing left, unless a step stopped half way.
  (void)held_->volume->Flush();
  held_.reset();
}

// A success, or an answer of the file system such as a missing name, passes through and the mount
// stays. The medium is opened again only if the failing mount was kept from before and letting go
// really ended it; while an open file holds it, the first error stands. The fresh medium is closed
// at once, and if it opens, the original error is returned.
template <typename R>
R ImageDrive::Settled(R result) {
  const bool kept = std::exchange(usedKept_, false);
  if (result || !IsMediumCondition(result.error())) return result;
  LetGo();
  if (!kept || !mounted_.expired()) return result;
  auto fresh = OpenMedium(0);
  if (!fresh) return fresh.error();
  return result;
}

void ImageDrive::MediumMayHaveChanged() {
  LetGo();
}

void ImageDrive::BeginCommand() {
  ++commands_;
}

// Only the outermost call lets go: after two BeginCommand calls the first EndCommand leaves the
// depth at 1 and the second brings it to 0. A call without a matching BeginCommand does nothing.
void ImageDrive::EndCommand() {
  if (commands_ > 0 && --commands_ == 0) LetGo();
}

// A createBytes of 0 means open only what exists; a block device ignores the value. accessRefused_
// stays set once a device was refused, even if a later open succeeds.
dos::Result<std::unique_ptr<Medium>> ImageDrive::OpenMedium(std::uint64_t createBytes) {
  if (kind_ == Kind::kImageFile) {
    return createBytes != 0 ? CreateImageMedium(path_, createBytes) : OpenImageMedium(path_);
  }
  auto device = OpenDeviceMedium(path_);
  if (device) return std::move(*device);
  accessRefused_ = accessRefused_ || device.error().accessRefused;
  return device.error().error;
}

dos::Result<std::shared_ptr<ImageDrive::Mount>> ImageDrive::UseForWriting() {
  auto mount = Use();
  if (!mount) return mount;
  Mount& used = **mount;
  if (!used.writable) {
    // A damaged volume is refused whole, before a byte is written: our
    // writes would spread the damage to files they do not name.
    auto damage = FindDamage(*used.medium, used.volume->layout());
    // The verdict, including a failure of the check itself, is stored in the mount, so later
    // writes on it get the same answer without another scan. kGeneralFailure counts as a medium
    // condition, so Settled makes a command drop a damaged mount, and its next write checks afresh
    // unless an open file keeps the old one.
    used.writable = !damage   ? dos::Status(damage.error())
                    : *damage ? dos::Status(dos::DosError::kGeneralFailure)
                              : dos::Status(dos::Done{});
  }
  if (!*used.writable) return used.writable->error();
  return mount;
}

// Use can fail only while mounting afresh, so there is no kept mount to settle. With a mount
// already in use this succeeds without reading the medium.
dos::Status ImageDrive::CheckMedium() {
  auto mount = Use();
  if (!mount) return mount.error();
  usedKept_ = false;
  return dos::Done{};
}

dos::Result<dos::DirEntry> ImageDrive::Find(const dos::PathComponents& path) {
  return Settled(OnVolume(Use(), [&](FatVolume& volume) { return volume.Find(path); }));
}

dos::Result<std::vector<dos::DirEntry>> ImageDrive::List(const dos::PathComponents& directory) {
  auto entries =
      Settled(OnVolume(Use(), [&](FatVolume& volume) { return volume.List(directory); }));
  if (!entries) return entries;
  std::erase_if(*entries, [](const dos::DirEntry& entry) {
    return !entry.volumeLabel && (entry.name == "." || entry.name == "..");
  });
  return entries;
}

dos::Result<std::unique_ptr<dos::DriveFile>> ImageDrive::Open(const dos::PathComponents& path,
                                                              dos::OpenMode mode) {
  return Settled(OpenFile(path, mode));
}

dos::Result<std::unique_ptr<dos::DriveFile>> ImageDrive::OpenFile(const dos::PathComponents& path,
                                                                  dos::OpenMode mode) {
  auto mount = mode == dos::OpenMode::kRead ? Use() : UseForWriting();
  if (!mount) return mount.error();
  FatVolume& volume = *(*mount)->volume;
  bool forWriting = mode != dos::OpenMode::kRead;
  if (mode == dos::OpenMode::kReadWrite) {
    // A read-only file opens for reading only.
    auto entry = volume.Find(path);
    if (!entry) return entry.error();
    forWriting = !entry->readOnly;
  }
  // A read-only file opened with kReadWrite arrives here with forWriting false. For kWrite the old
  // contents are cut to length 0 before the caller gets the file, and a failure to do so fails the
  // open.
  auto file = volume.Open(path, forWriting);
  if (file && mode == dos::OpenMode::kWrite) {
    if (auto emptied = (*file)->Truncate(0); !emptied) return emptied.error();
  }
  return Wrap(std::move(*mount), std::move(file));
}

dos::Result<std::unique_ptr<dos::DriveFile>> ImageDrive::Create(const dos::PathComponents& path) {
  auto mount = UseForWriting();
  if (!mount) return Settled(dos::Result<std::unique_ptr<dos::DriveFile>>(mount.error()));
  auto file = (*mount)->volume->Create(path);
  if (!file) {
    // Settled runs while this local is still in scope, so its reference has to be dropped first or
    // the mount would never look expired.
    mount->reset();
    return Settled(dos::Result<std::unique_ptr<dos::DriveFile>>(file.error()));
  }
  // Success does not pass through Settled, which otherwise clears this flag.
  usedKept_ = false;
  return Wrap(std::move(*mount), std::move(file));
}

dos::Result<std::unique_ptr<dos::Replacement>> ImageDrive::OpenReplacement(
    const dos::PathComponents& path, std::optional<std::uint32_t> expectedSize) {
  auto mount = UseForWriting();
  if (!mount) return Settled(dos::Result<std::unique_ptr<dos::Replacement>>(mount.error()));
  auto file = (*mount)->volume->OpenReplacement(path, expectedSize);
  if (!file) {
    mount->reset();
    return Settled(dos::Result<std::unique_ptr<dos::Replacement>>(file.error()));
  }
  usedKept_ = false;
  return std::unique_ptr<dos::Replacement>(
      std::make_unique<ImageFile>(std::move(*mount), std::move(*file)));
}

dos::Status ImageDrive::Remove(const dos::PathComponents& path) {
  return Settled(OnVolume(UseForWriting(), [&](FatVolume& volume) { return volume.Remove(path); }));
}

dos::Status ImageDrive::Rename(const dos::PathComponents& from, const dos::PathComponents& to) {
  return Settled(
      OnVolume(UseForWriting(), [&](FatVolume& volume) { return volume.Rename(from, to); }));
}

dos::Status ImageDrive::Replace(const dos::PathComponents& from, const dos::PathComponents& to) {
  return Settled(
      OnVolume(UseForWriting(), [&](FatVolume& volume) { return volume.Replace(from, to); }));
}

dos::Status ImageDrive::MakeDirectory(const dos::PathComponents& path) {
  return Settled(
      OnVolume(UseForWriting(), [&](FatVolume& volume) { return volume.MakeDirectory(path); }));
}

dos::Status ImageDrive::RemoveFiles(const dos::PathComponents& directory,
                                    std::span<const std::string> names) {
  return Settled(OnVolume(UseForWriting(),
                          [&](FatVolume& volume) { return volume.RemoveFiles(directory, names); }));
}

dos::Status ImageDrive::RemoveDirectory(const dos::PathComponents& path) {
  return Settled(
      OnVolume(UseForWriting(), [&](FatVolume& volume) { return volume.RemoveDirectory(path); }));
}

dos::Result<std::uint64_t> ImageDrive::FreeBytes() {
  // The volume gives a plain number; it is wrapped in a Result because OnVolume must be able to
  // return a mount error through the same type.
  return Settled(OnVolume(
      Use(), [](FatVolume& volume) { return dos::Result<std::uint64_t>(volume.FreeBytes()); }));
}

dos::Result<std::uint64_t> ImageDrive::LostBytes() {
  return Settled(OnVolume(Use(), [](FatVolume& volume) { return volume.LostBytes(); }));
}

dos::Result<std::uint64_t> ImageDrive::FreeLostClusters() {
  return Settled(
      OnVolume(UseForWriting(), [](FatVolume& volume) { return volume.FreeLostClusters(); }));
}

dos::Status ImageDrive::Format(const dos::FormatOptions& options) {
  // The command's own hold goes first, so that a mount still alive on the next line can only
  // belong to an open file. A command's next primitive then mounts the new file system.
  LetGo();
  if (!mounted_.expired()) return dos::DosError::kSharingViolation;
  auto medium = OpenMedium(kDefaultImageBytes);
  // No folder to make the image in: no diskette in the drive.
  if (!medium)
    return medium.error() == dos::DosError::kPathNotFound ? dos::DosError::kNotReady
                                                          : medium.error();
  return FormatMedium(**medium, options);
}

// An empty answer also covers a medium that could not be opened or examined; the error itself is
// not passed on.
std::optional<std::string> ImageDrive::ForeignContents() {
  // The medium is opened once at a time: a mount in use is asked.
  if (auto shared = mounted_.lock()) {
    auto foreign = shared->medium->ForeignContents();
    return foreign ? *foreign : std::nullopt;
  }
  auto medium = OpenMedium(0);
  if (!medium) return std::nullopt;
  auto foreign = (*medium)->ForeignContents();
  return foreign ? *foreign : std::nullopt;
}

bool HasImageExtension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // Taking the character as unsigned char matters: tolower is undefined for negative values, which
  // bytes above 127 can be in a plain char. "DISK.IMG" gives ".img" and matches, while a file
  // named just ".img" has no extension and does not.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".img" || extension == ".ima" || extension == ".vfd" || extension == ".dsk";
}

}  // namespace updisk::fat
