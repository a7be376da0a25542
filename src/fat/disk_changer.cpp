/*
 * Presents a series of numbered images as one drive. ParseChangerPath turns a path into the naming
 * scheme, and DiskChanger passes its file operations to the drive of the number now inserted.
 * Nearly all of them go through Current(), which notices a changed number, lets go of the old
 * drive, makes a blank where an image is missing and then makes the new drive. The number itself
 * comes from the callback given to FollowInserted, so a switch takes effect at the next use. A
 * command's hold follows the drive across such a switch, and open files keep the drive they came
 * from.
 */
#include "fat/disk_changer.h"

#include <algorithm>

#include "host/shared_state.h"

namespace updisk::system {

namespace fs = std::filesystem;

namespace {

// An open file of a changer's diskette keeps that diskette's drive alive,
// should the changer move on to another number while the file is open;
// a replacement stays one.
class ChangerFile : public Replacement {
 public:
  ChangerFile(std::shared_ptr<Drive> drive, std::unique_ptr<DriveFile> file)
      : drive_(std::move(drive)), file_(std::move(file)) {}
  // `replacement_` is declared before `file_` and so is set first, while `file` still owns the
  // object; in the opposite order file.get() would return null after the move.
  ChangerFile(std::shared_ptr<Drive> drive, std::unique_ptr<Replacement> file)
      : drive_(std::move(drive)), replacement_(file.get()), file_(std::move(file)) {}

  Result<std::size_t> Read(std::span<char> buffer) override { return file_->Read(buffer); }
  Status Write(std::string_view bytes) override { return file_->Write(bytes); }
  Status Seek(std::uint32_t position) override { return file_->Seek(position); }
  Result<std::uint32_t> Length() override { return file_->Length(); }
  Status Close() override { return file_->Close(); }
  bool readOnly() const override { return file_->readOnly(); }
  std::optional<int> HostDescriptor() const override { return file_->HostDescriptor(); }
  Status Commit(std::optional<DosTimestamp> written) override {
    // Only files from OpenReplacement have `replacement_` set; one from Open or Create is refused
    // here.
    if (replacement_ == nullptr) return DosError::kAccessDenied;
    return replacement_->Commit(written);
  }
  Result<bool> ReadBackFromMedium(const std::function<bool(std::string_view)>& take) override {
    if (replacement_ == nullptr) return DosError::kAccessDenied;
    return replacement_->ReadBackFromMedium(take);
  }
  std::optional<std::filesystem::path> HostTemporaryFile() const override {
    if (replacement_ == nullptr) return std::nullopt;
    return replacement_->HostTemporaryFile();
  }

 private:
  std::shared_ptr<Drive> drive_;
  Replacement* replacement_ = nullptr;  // file_, when it is a replacement
  std::unique_ptr<DriveFile> file_;     // destroyed before the drive
};

Result<std::unique_ptr<DriveFile>> KeepingDrive(const std::shared_ptr<Drive>& drive,
                                                Result<std::unique_ptr<DriveFile>> file) {
  if (!file) return file.error();
  return std::unique_ptr<DriveFile>(std::make_unique<ChangerFile>(drive, std::move(file).value()));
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

// For usb/DSKA####.IMG@0 the file name starts at 4, and within it the run goes from 4 to 8. That
// gives width 4 and start 0; `before` ends in usb/DSKA and `after` is .IMG.
Result<std::optional<ChangerImages>, ErrorText> ParseChangerPath(std::string_view pathText,
                                                                 const fs::path& startDirectory) {
  const std::size_t slash = pathText.rfind('/');
  const std::size_t nameAt = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view name = pathText.substr(nameAt);
  const std::size_t run = name.find('#');
  if (run == std::string_view::npos) return std::optional<ChangerImages>();

  // When the run ends the name, the search returns npos, and the minimum turns that into the
  // name's length.
  const std::size_t runEnd = std::min(name.find_first_not_of('#', run), name.size());
  if (name.find('#', runEnd) != std::string_view::npos) {
    return ErrorText{"holds several runs of \"#\" (one run stands for the diskette number)"};
  }
  ChangerImages images;
  const std::size_t at = name.rfind('@');
  std::string_view startText;
  // An "@" in front of the run belongs to the name, as in A@B##.IMG. Of several behind it only the
  // last is split off, and the others stay in `after`.
  if (at != std::string_view::npos && at > run) {
    startText = name.substr(at + 1);
    name = name.substr(0, at);
  }
  images.width = static_cast<int>(runEnd - run);
  // This has to come before the start number is checked, as Last() would overflow with a longer
  // run.
  if (images.width > kMaxChangerDigits) {
    return ErrorText{"has a run of more than " + std::to_string(kMaxChangerDigits) + " \"#\""};
  }
  if (at != std::string_view::npos && at > run) {
    const auto start = ParseDisketteNumber(startText);
    if (!start) {
      return ErrorText{"has no number after \"@\" (expected a start number such as @0)"};
    }
    if (*start > images.Last()) {
      return ErrorText{"starts at " + std::string(startText) + ", which does not fit in " +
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

// Every early return below leaves `drive_` empty and `driveNumber_` at -1, so the next call tries
// again from the start.
Result<Drive*> DiskChanger::Current() {
  const int wanted = number();
  if (drive_ && driveNumber_ == wanted) return drive_.get();
  drive_.reset();
  driveNumber_ = -1;
  // The diskette taken out is let go of, whatever holds it.
  if (held_) Hold();
  if (wanted < 0 || wanted > images_.Last()) return DosError::kNotReady;
  const fs::path image = images_.ImagePath(wanted);
  // What blanks broken off earlier left in the folder goes first, so an
  // unfinished image is made anew and never taken for a diskette.
  RemoveLeftoverBlanks(image.parent_path());
  std::error_code error;
  // symlink_status does not follow links, so a link whose target is missing counts as present and
  // goes to makeDrive_; no blank is made in its place.
  const fs::file_type type = fs::symlink_status(image, error).type();
  if (type == fs::file_type::not_found ||
      (type == fs::file_type::regular && RemoveUnfinishedBlank(image))) {
    // Without the images' folder there is no diskette to make.
    if (!fs::is_directory(image.parent_path(), error)) return DosError::kNotReady;
    const Status made = makeBlank_(image);
    // kFileExists means that an image appeared between the check above and this call; that image
    // is then used as it is.
    if (!made && made.error() != DosError::kFileExists) return made.error();
  }
  drive_ = makeDrive_(image);
  driveNumber_ = wanted;
  // The number changed, or the first drive was made, in the middle of a command, so the new drive
  // must be told of the command as well.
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

// The result has the type that `call` returns, which must be constructible from a DosError for the
// case without a drive.
template <typename Call>
auto DiskChanger::Forward(Call call) -> decltype(call(std::declval<Drive&>())) {
  auto drive = Current();
  if (!drive) return drive.error();
  return call(**drive);
}

Status DiskChanger::CheckMedium() {
  return Forward([](Drive& drive) { return drive.CheckMedium(); });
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

Result<DirEntry> DiskChanger::Find(const PathComponents& path) {
  return Forward([&](Drive& drive) { return drive.Find(path); });
}

Result<std::vector<DirEntry>> DiskChanger::List(const PathComponents& directory) {
  return Forward([&](Drive& drive) { return drive.List(directory); });
}

Result<std::unique_ptr<DriveFile>> DiskChanger::Open(const PathComponents& path, OpenMode mode) {
  // `drive_` is read inside the call, after Current() has settled it, so the file keeps the very
  // drive that opened it.
  return Forward([&](Drive& drive) { return KeepingDrive(drive_, drive.Open(path, mode)); });
}

Result<std::unique_ptr<DriveFile>> DiskChanger::Create(const PathComponents& path) {
  return Forward([&](Drive& drive) { return KeepingDrive(drive_, drive.Create(path)); });
}

Result<std::unique_ptr<Replacement>> DiskChanger::OpenReplacement(
    const PathComponents& path, std::optional<std::uint32_t> expectedSize) {
  return Forward([&](Drive& drive) -> Result<std::unique_ptr<Replacement>> {
    auto file = drive.OpenReplacement(path, expectedSize);
    if (!file) return file.error();
    // KeepingDrive would return a plain DriveFile. Passing a Replacement pointer picks the other
    // ChangerFile constructor, the one that makes Commit and ReadBackFromMedium work.
    return std::unique_ptr<Replacement>(std::make_unique<ChangerFile>(drive_, std::move(*file)));
  });
}

Status DiskChanger::Remove(const PathComponents& path) {
  return Forward([&](Drive& drive) { return drive.Remove(path); });
}

Status DiskChanger::Rename(const PathComponents& from, const PathComponents& to) {
  return Forward([&](Drive& drive) { return drive.Rename(from, to); });
}

Status DiskChanger::Replace(const PathComponents& from, const PathComponents& to) {
  return Forward([&](Drive& drive) { return drive.Replace(from, to); });
}

Status DiskChanger::MakeDirectory(const PathComponents& path) {
  return Forward([&](Drive& drive) { return drive.MakeDirectory(path); });
}

Status DiskChanger::RemoveDirectory(const PathComponents& path) {
  return Forward([&](Drive& drive) { return drive.RemoveDirectory(path); });
}

Result<std::uint64_t> DiskChanger::FreeBytes() {
  return Forward([](Drive& drive) { return drive.FreeBytes(); });
}

Status DiskChanger::Format(const FormatOptions& options) {
  // A number without an image first gets its blank through Current(), and the format then runs on
  // that.
  return Forward([&](Drive& drive) { return drive.Format(options); });
}

// This result and those of the queries below have no room for an error, so a missing drive reads
// as nothing or false. Asking can still create a blank image, as Current() is called here too.
std::optional<std::string> DiskChanger::ForeignContents() {
  auto drive = Current();
  if (!drive) return std::nullopt;
  return (*drive)->ForeignContents();
}

std::optional<fs::path> DiskChanger::HostFolder(const PathComponents& directory) {
  auto drive = Current();
  return drive ? (*drive)->HostFolder(directory) : std::nullopt;
}

std::optional<FileIdentity> DiskChanger::Identity(const PathComponents& path) {
  auto drive = Current();
  return drive ? (*drive)->Identity(path) : std::nullopt;
}

bool DiskChanger::IsSlowMedium() {
  auto drive = Current();
  return drive && (*drive)->IsSlowMedium();
}

}  // namespace updisk::system
