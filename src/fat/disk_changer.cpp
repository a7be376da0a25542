#include "fat/disk_changer.h"

#include <algorithm>

#include "fat/layout.h"
#include "host/shared_state.h"

namespace updisk::fat {

namespace fs = std::filesystem;

namespace {

// An open file of a changer's diskette keeps that diskette's drive alive,
// should the changer move on to another number while the file is open;
// a replacement stays one.
class ChangerFile : public dos::Replacement {
 public:
  ChangerFile(std::shared_ptr<dos::Drive> drive, std::unique_ptr<dos::DriveFile> file)
      : drive_(std::move(drive)), file_(std::move(file)) {}
  ChangerFile(std::shared_ptr<dos::Drive> drive, std::unique_ptr<dos::Replacement> file)
      : drive_(std::move(drive)), replacement_(file.get()), file_(std::move(file)) {}

  dos::Result<std::size_t> Read(std::span<char> buffer) override { return file_->Read(buffer); }
  dos::Status Write(std::string_view bytes) override { return file_->Write(bytes); }
  dos::Status Seek(std::uint32_t position) override { return file_->Seek(position); }
  dos::Result<std::uint32_t> Length() override { return file_->Length(); }
  dos::Status Close() override { return file_->Close(); }
  bool readOnly() const override { return file_->readOnly(); }
  std::optional<int> HostDescriptor() const override { return file_->HostDescriptor(); }
  dos::Status Commit(std::optional<dos::DosTimestamp> written) override {
    if (replacement_ == nullptr) return dos::DosError::kAccessDenied;
    return replacement_->Commit(written);
  }
  dos::Result<bool> ReadBackFromMedium(const std::function<bool(std::string_view)>& take) override {
    if (replacement_ == nullptr) return dos::DosError::kAccessDenied;
    return replacement_->ReadBackFromMedium(take);
  }
  void LeaveFlushToHost() override {
    if (replacement_ != nullptr) replacement_->LeaveFlushToHost();
  }
  std::optional<std::filesystem::path> HostTemporaryFile() const override {
    if (replacement_ == nullptr) return std::nullopt;
    return replacement_->HostTemporaryFile();
  }

 private:
  std::shared_ptr<dos::Drive> drive_;
  dos::Replacement* replacement_ = nullptr;  // file_, when it is a replacement
  std::unique_ptr<dos::DriveFile> file_;     // destroyed before the drive
};

dos::Result<std::unique_ptr<dos::DriveFile>> KeepingDrive(
    const std::shared_ptr<dos::Drive>& drive, dos::Result<std::unique_ptr<dos::DriveFile>> file) {
  if (!file) return file.error();
  return std::unique_ptr<dos::DriveFile>(
      std::make_unique<ChangerFile>(drive, std::move(file).value()));
}

// Where the diskette of an image's name lies: the name itself, or, for a
// link, what it leads to, which must lie inside the images' folder (not the
// folder itself). Nothing for a link that leads out of the folder, or
// nowhere: the changer never leads out of its folder, so such a number
// holds no diskette.
std::optional<fs::path> DisketteBehind(const fs::path& image) {
  // As many links as the host follows in one path.
  constexpr int kMaxLinks = 40;
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(image, error))) return image;
  const fs::path folder = fs::canonical(image.parent_path(), error);
  if (error) return std::nullopt;
  // Followed link by link, so that one leading nowhere is judged by where
  // it points.
  fs::path target = image;
  for (int links = 0; fs::is_symlink(fs::symlink_status(target, error)); ++links) {
    if (links == kMaxLinks) return std::nullopt;
    const fs::path next = fs::read_symlink(target, error);
    if (error) return std::nullopt;
    target = fs::weakly_canonical(target.parent_path() / next, error);
    if (error) return std::nullopt;
  }
  const auto [folderAt, targetAt] =
      std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
  if (folderAt != folder.end() || targetAt == target.end()) return std::nullopt;
  return target;
}

}  // namespace

// A width of 3 goes 9, 99, 999. The limit of kMaxChangerDigits keeps the result within an int.
int ChangerImages::Last() const {
  int last = 0;
  for (int digit = 0; digit < width; ++digit) last = last * 10 + 9;
  return last;
}

fs::path ChangerImages::ImagePath(int number) const {
  std::string digits = std::to_string(number);
  // Number 7 with width 3 becomes 007. A number with more digits than the width is not cut, so
  // callers compare with Last() first.
  if (digits.size() < static_cast<std::size_t>(width)) digits.insert(0, width - digits.size(), '0');
  return fs::path(before + digits + after).lexically_normal();
}

dos::Result<std::optional<ChangerImages>, dos::ErrorText> ParseChangerPath(
    std::string_view pathText, const fs::path& startDirectory) {
  const std::size_t slash = pathText.rfind('/');
  const std::size_t nameAt = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view name = pathText.substr(nameAt);
  const std::size_t run = name.find('#');
  if (run == std::string_view::npos) return std::optional<ChangerImages>();

  const std::size_t runEnd = std::min(name.find_first_not_of('#', run), name.size());
  if (name.find('#', runEnd) != std::string_view::npos) {
    return dos::ErrorText{"holds several runs of \"#\" (one run stands for the diskette number)"};
  }
  ChangerImages images;
  const std::size_t colon = name.rfind(':');
  if (colon != std::string_view::npos && colon > run) {
    const std::string_view sizeText = name.substr(colon + 1);
    const auto size = ParseDisketteSize(sizeText);
    if (!size) {
      return dos::ErrorText{"has a blank size \":" + std::string(sizeText) +
                            "\" that is no diskette's (expected one of " + DisketteSizeNames() +
                            ")"};
    }
    images.blankBytes = *size;
    name = name.substr(0, colon);
  }
  const std::size_t at = name.rfind('@');
  std::string_view startText;
  if (at != std::string_view::npos && at > run) {
    startText = name.substr(at + 1);
    name = name.substr(0, at);
  }
  images.width = static_cast<int>(runEnd - run);
  if (images.width > kMaxChangerDigits) {
    return dos::ErrorText{"has a run of more than " + std::to_string(kMaxChangerDigits) + " \"#\""};
  }
  if (at != std::string_view::npos && at > run) {
    const auto start = host::ParseDisketteNumber(startText);
    if (!start) {
      return dos::ErrorText{"has no number after \"@\" (expected a start number such as @0)"};
    }
    if (*start > images.Last()) {
      return dos::ErrorText{"starts at " + std::string(startText) + ", which does not fit in " +
                            std::to_string(images.width) + " digits"};
    }
    images.start = *start;
  }
  fs::path folder(pathText.substr(0, nameAt));
  if (fs::path(pathText).is_relative()) folder = startDirectory / folder;
  images.before = (folder / std::string(name.substr(0, run))).string();
  images.after = std::string(name.substr(runEnd));
  return std::optional(std::move(images));
}

DiskChanger::DiskChanger(ChangerImages images, DriveMaker makeDrive, BlankMaker makeBlank)
    : images_(std::move(images)),
      makeDrive_(std::move(makeDrive)),
      makeBlank_(std::move(makeBlank)) {}

int DiskChanger::number() const {
  const std::optional<int> inserted = inserted_ ? inserted_() : std::nullopt;
  return inserted.value_or(images_.start);
}

// The first request gives the start number itself, not the one after it. With width 3, 999 leads
// to 1000, and 1000 leads to 1000 again.
int DiskChanger::NextNumber() const {
  const std::optional<int> inserted = inserted_ ? inserted_() : std::nullopt;
  if (!inserted) return images_.start;
  // Past the last number the changer holds no diskette, and stays so.
  return std::min(*inserted, images_.Last()) + 1;
}

dos::Result<dos::Drive*> DiskChanger::Current() {
  const int wanted = number();
  const bool inRange = wanted >= 0 && wanted <= images_.Last();
  const fs::path image = inRange ? images_.ImagePath(wanted) : fs::path();
  // A link put in the image's place since the drive was made is looked at
  // afresh.
  if (drive_ && driveNumber_ == wanted && DisketteBehind(image) == drivePath_) {
    return drive_.get();
  }
  drive_.reset();
  driveNumber_ = -1;
  // The diskette taken out is let go of, whatever holds it.
  if (held_) Hold();
  if (!inRange) return dos::DosError::kNotReady;
  // What blanks broken off earlier left in the folder goes first, so an
  // unfinished image is made anew and never taken for a diskette.
  RemoveLeftoverBlanks(image.parent_path());
  std::error_code error;
  const fs::file_type type = fs::symlink_status(image, error).type();
  if (type == fs::file_type::not_found ||
      (type == fs::file_type::regular && RemoveUnfinishedBlank(image))) {
    // Without the images' folder there is no diskette to make.
    if (!fs::is_directory(image.parent_path(), error)) return dos::DosError::kNotReady;
    const dos::Status made = makeBlank_(image);
    if (!made && made.error() != dos::DosError::kFileExists) return made.error();
  }
  const std::optional<fs::path> diskette = DisketteBehind(image);
  if (!diskette) return dos::DosError::kNotReady;
  drive_ = makeDrive_(*diskette);
  drivePath_ = *diskette;
  driveNumber_ = wanted;
  if (commands_ > 0) Hold();
  return drive_.get();
}

// Lets go of the old drive before taking the new one. `held_` shares ownership, so EndCommand
// still reaches the old drive after Current() has reset `drive_`; with `drive_` empty this only
// lets go.
void DiskChanger::Hold() {
  if (held_ == drive_) return;
  if (held_) held_->EndCommand();
  held_ = drive_;
  if (held_) held_->BeginCommand();
}

template <typename Call>
auto DiskChanger::Forward(Call call) -> decltype(call(std::declval<dos::Drive&>())) {
  auto drive = Current();
  if (!drive) return drive.error();
  return call(**drive);
}

dos::Status DiskChanger::CheckMedium() {
  return Forward([](dos::Drive& drive) { return drive.CheckMedium(); });
}

// Goes only to a drive that is already made; Current() could create a blank image just to pass the
// notice on.
void DiskChanger::MediumMayHaveChanged() {
  if (drive_) drive_->MediumMayHaveChanged();
}

void DiskChanger::BeginCommand() {
  // Only the outermost command takes the hold. If no drive is made yet, nothing happens here, and
  // Current() takes the hold once it makes one.
  if (commands_++ == 0) Hold();
}

void DiskChanger::EndCommand() {
  // An end without a beginning is ignored, and an inner end only lowers the depth: from 2 to 1 the
  // drive stays held.
  if (commands_ == 0 || --commands_ > 0) return;
  if (held_) held_->EndCommand();
  held_.reset();
}

dos::Result<dos::DirEntry> DiskChanger::Find(const dos::PathComponents& path) {
  return Forward([&](dos::Drive& drive) { return drive.Find(path); });
}

dos::Result<std::vector<dos::DirEntry>> DiskChanger::List(const dos::PathComponents& directory) {
  return Forward([&](dos::Drive& drive) { return drive.List(directory); });
}

dos::Result<std::unique_ptr<dos::DriveFile>> DiskChanger::Open(const dos::PathComponents& path,
                                                               dos::OpenMode mode) {
  return Forward([&](dos::Drive& drive) { return KeepingDrive(drive_, drive.Open(path, mode)); });
}

dos::Result<std::unique_ptr<dos::DriveFile>> DiskChanger::Create(const dos::PathComponents& path) {
  return Forward([&](dos::Drive& drive) { return KeepingDrive(drive_, drive.Create(path)); });
}

dos::Result<std::unique_ptr<dos::Replacement>> DiskChanger::OpenReplacement(
    const dos::PathComponents& path, std::optional<std::uint32_t> expectedSize) {
  return Forward([&](dos::Drive& drive) -> dos::Result<std::unique_ptr<dos::Replacement>> {
    auto file = drive.OpenReplacement(path, expectedSize);
    if (!file) return file.error();
    return std::unique_ptr<dos::Replacement>(
        std::make_unique<ChangerFile>(drive_, std::move(*file)));
  });
}

dos::Status DiskChanger::Remove(const dos::PathComponents& path) {
  return Forward([&](dos::Drive& drive) { return drive.Remove(path); });
}

dos::Status DiskChanger::Rename(const dos::PathComponents& from, const dos::PathComponents& to) {
  return Forward([&](dos::Drive& drive) { return drive.Rename(from, to); });
}

dos::Status DiskChanger::Replace(const dos::PathComponents& from, const dos::PathComponents& to) {
  return Forward([&](dos::Drive& drive) { return drive.Replace(from, to); });
}

dos::Status DiskChanger::MakeDirectory(const dos::PathComponents& path) {
  return Forward([&](dos::Drive& drive) { return drive.MakeDirectory(path); });
}

dos::Status DiskChanger::RemoveDirectory(const dos::PathComponents& path) {
  return Forward([&](dos::Drive& drive) { return drive.RemoveDirectory(path); });
}

dos::Result<std::uint64_t> DiskChanger::FreeBytes() {
  return Forward([](dos::Drive& drive) { return drive.FreeBytes(); });
}

dos::Result<std::uint64_t> DiskChanger::LostBytes() {
  return Forward([](dos::Drive& drive) { return drive.LostBytes(); });
}

dos::Result<std::uint64_t> DiskChanger::FreeLostClusters() {
  return Forward([](dos::Drive& drive) { return drive.FreeLostClusters(); });
}

dos::Status DiskChanger::Format(const dos::FormatOptions& options) {
  return Forward([&](dos::Drive& drive) { return drive.Format(options); });
}

// This result and those of the queries below have no room for an error, so a missing drive reads
// as nothing or false. Asking can still create a blank image, as Current() is called here too.
std::optional<std::string> DiskChanger::ForeignContents() {
  auto drive = Current();
  if (!drive) return std::nullopt;
  return (*drive)->ForeignContents();
}

std::optional<fs::path> DiskChanger::HostFolder(const dos::PathComponents& directory) {
  auto drive = Current();
  return drive ? (*drive)->HostFolder(directory) : std::nullopt;
}

std::optional<dos::FileIdentity> DiskChanger::Identity(const dos::PathComponents& path) {
  auto drive = Current();
  return drive ? (*drive)->Identity(path) : std::nullopt;
}

bool DiskChanger::IsSlowMedium() {
  auto drive = Current();
  return drive && (*drive)->IsSlowMedium();
}

}  // namespace updisk::fat
